/*
 * Renders six generated recordings at two loudness targets and checks each result with ffmpeg
 * instead of with the tool's own figures. tracks() pairs a file name with the ffmpeg arguments
 * that make it, and padded() builds the filter text for the two tracks joined from short sounds.
 * The test first makes every source in the fixture's work directory, then renders and measures
 * them there, so a failed conversion stops it before any render.
 */
#include "RenderTestSupport.h"

using namespace RenderTest;

// The loudness search with a true-peak ceiling on real recordings: game music (tracker
// modules rendered by ffmpeg), a game's own music file, speech and a loop of percussive
// game sounds, from Debian's pingus-data and chromium-bsu-data, converted with ffmpeg to
// the formats, rates and channel counts people deliver. ffmpeg's ebur128 filter measures
// what was written.
namespace
{
using RenderRealTracks = Fixture;

constexpr const char* sounds = "/usr/share/games/pingus/data/sounds/";
constexpr const char* music = "/usr/share/games/pingus/data/music/";

struct Track
{
    const char* name;
    // Pasted into a shell command unquoted, so a filter graph must bring its own single quotes;
    // otherwise its semicolons would end the command.
    juce::String ffmpegArguments; // inputs and filters; the output name follows
};

// padded ("0", 0.75, "a") gives "[0]aresample=44100,apad=whole_dur=0.75[a]". whole_dur is a
// minimum: a longer sound keeps its length.
juce::String padded (const char* file, double seconds, const char* label)
{
    return juce::String ("[") + file + "]aresample=44100,apad=whole_dur=" + juce::String (seconds) + "[" + label + "]";
}

// aloop's loop counts the extra passes, so loop=2 plays the speech three times.
std::vector<Track> tracks()
{
    const juce::String s (sounds), m (music);
    return {
        { "tracker-44k-16bit.wav", "-i " + m + "pingus-1.it -t 20 -ar 44100 -c:a pcm_s16le" },
        { "tracker-48k-24bit.wav", "-i " + m + "gd-giirm.s3m -t 20 -ar 48000 -c:a pcm_s24le" },
        { "tracker-quiet.flac", "-ss 30 -i " + m + "the_big_march_in_space.it -t 20 -ar 44100 -sample_fmt s32 -c:a flac" },
        { "game-music-mono.wav", "-i /usr/share/games/chromium-bsu/wav/music_game.wav -ar 44100 -c:a pcm_s16le" },
        { "speech-mono.wav", "-i " + s + "letsgo.wav -i " + s + "goodidea.wav -i " + s + "ohno.wav -i " + s + "yipee.wav -filter_complex '" + padded ("0", 0.75, "a") + ";" + padded ("1", 1.55, "b") + ";" + padded ("2", 0.65, "c") + ";" + padded ("3", 0.6, "d") + ";[a][b][c][d]concat=n=4:v=0:a=1,aloop=loop=2:size=158760' -c:a pcm_s16le" },
        { "percussion-loop.wav", "-i " + s + "chink.wav -i " + s + "plop.wav -i " + s + "splash.wav -filter_complex '" + padded ("0", 0.25, "a") + ";" + padded ("1", 0.25, "b") + ";" + padded ("2", 0.5, "c") + ";[a][b][a][c]concat=n=4:v=0:a=1,aloop=loop=7:size=55125' -c:a pcm_s24le" },
    };
}
}

TEST_F (RenderRealTracks, EveryTrackMeetsTheTargetUnderTheCeilingByFfmpeg)
{
    constexpr double ceilingDb = -1.0;

    for (const auto& track : tracks())
    {
        const auto made = shell ("ffmpeg -v error -y " + track.ffmpegArguments + " " + track.name);
        ASSERT_EQ (made.exitCode, 0) << "ffmpeg could not make " << track.name << " (Debian packages ffmpeg, pingus-data, chromium-bsu-data): " << made.err;
    }

    std::cout << "track | target LUFS | trials | ffmpeg LUFS | ffmpeg dBTP\n";

    for (const auto target : { -14.0, -9.0 })
        for (const auto& track : tracks())
        {
            SCOPED_TRACE (juce::String (track.name) + " at " + juce::String (target));
            // Target -14 and "tracker-quiet.flac" give "out14-tracker-quiet.wav". The leading
            // slash only makes an absolute path for juce::File to take the name from.
            const auto output = "out" + juce::String ((int) -target) + "-" + juce::File::createFileWithoutCheckingPath (juce::String ("/") + track.name).getFileNameWithoutExtension() + ".wav";
            const auto run = render ({ track.name, output, "--target-lufs", juce::String (target), "--true-peak-ceiling", juce::String (ceilingDb), "--json" });
            ASSERT_EQ (run.exitCode, 0) << run.err;
            EXPECT_LE ((int) run.json()["target"]["trials"], 4);

            // ametadata prints the figures frame by frame and awk keeps the last of each. The peak
            // is linear, so awk turns it into decibels: 0.5 becomes -6.02.
            const auto measured = shell ("ffmpeg -hide_banner -nostats -i " + output + " -af 'ebur128=peak=true:metadata=1,ametadata=print:file=-' -f null - 2>/dev/null | "
                                                                                       "awk -F= '/lavfi.r128.I=/ { i = $2 } /lavfi.r128.true_peak=/ { p = $2 } END { print i, 20 * log(p) / log(10) }'");
            ASSERT_EQ (measured.exitCode, 0) << measured.err;
            // The pipeline's exit code is awk's, so a failed measurement shows up here, as fewer
            // than two figures.
            const auto figures = juce::StringArray::fromTokens (measured.out.trim(), " ", "");
            ASSERT_EQ (figures.size(), 2) << measured.out;
            const auto lufs = figures[0].getDoubleValue(), dbtp = figures[1].getDoubleValue();

            std::cout << track.name << " | " << target << " | " << (int) run.json()["target"]["trials"] << " | " << juce::String (lufs, 2) << " | " << juce::String (dbtp, 2) << "\n";
            // Loudness may miss by 0.2 either way; the ceiling has no tolerance.
            EXPECT_NEAR (lufs, target, 0.2);
            EXPECT_LE (dbtp, ceilingDb);
        }
}
