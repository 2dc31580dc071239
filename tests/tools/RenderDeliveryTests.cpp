#include "RenderTestSupport.h"

#include "render/LoudnessMeter.h"
#include "render/TruePeakMeter.h"

using namespace RenderTest;

// The delivery options through the built tool: the true-peak ceiling, the loudness
// search under it, analysis without writing, and album loudness over a batch. ffmpeg's
// ebur128 filter is the outside reference for what the written files measure.
namespace
{
double decibels (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

struct OutsideReading
{
    double integratedLufs = NAN;
    double truePeakDb = NAN;
};

class Delivery : public Fixture
{
protected:
    // ffmpeg's ebur128 filter with its true-peak meter, read from its metadata (which
    // keeps three decimals, where its summary keeps one).
    OutsideReading ffmpegReading (const juce::String& name) const;
};

using RenderCeiling = Delivery;
using RenderLoudnessSearch = Delivery;
using RenderAnalysis = Delivery;
using RenderAlbum = Delivery;
using RenderDeliveryErrors = Delivery;

OutsideReading Delivery::ffmpegReading (const juce::String& name) const
{
    const auto run = shell ("ffmpeg -hide_banner -nostats -i " + name + " -af 'ebur128=peak=true:metadata=1,ametadata=print:file=-' -f null - 2>/dev/null");
    EXPECT_EQ (run.exitCode, 0) << "ffmpeg (Debian package ffmpeg) could not measure " << name << run.err;

    OutsideReading reading;

    for (const auto& line : juce::StringArray::fromLines (run.out))
    {
        if (line.startsWith ("lavfi.r128.I="))
            reading.integratedLufs = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        else if (line.startsWith ("lavfi.r128.true_peak="))
            reading.truePeakDb = decibels (line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
    }

    return reading;
}

struct OwnReading
{
    double truePeakDb, reconstructedDb, integratedLufs;
};

// The written file read back and measured by the tool's own meters.
OwnReading ownReading (const juce::File& file)
{
    const auto audio = readAudio (file);
    halvorn::TruePeakMeter peaks (audio.samples.getNumChannels(), audio.sampleRate);
    halvorn::LoudnessMeter loudness (audio.samples.getNumChannels(), audio.sampleRate);
    peaks.process (audio.samples.getArrayOfReadPointers(), audio.samples.getNumSamples());
    peaks.finish();
    loudness.process (audio.samples.getArrayOfReadPointers(), audio.samples.getNumSamples());
    return { decibels (peaks.getTruePeak()), decibels (peaks.getReconstructedPeak()), loudness.finish().integratedLufs };
}

juce::AudioBuffer<float> scaled (juce::AudioBuffer<float> buffer, float gain)
{
    buffer.applyGain (gain);
    return buffer;
}
}

// The written file holds the ceiling by both figures and by ffmpeg, after 16-bit dither
// and 24-bit rounding as in float, and the report says what the limiter took.
TEST_F (RenderCeiling, TheWrittenFileHoldsTheCeilingInEveryFormat)
{
    struct Case
    {
        const char* output;
        const char* bits;
        double ceilingDb;
    };

    const Case cases[] = {
        { "out16.wav", "16", -1.0 },
        { "out24.wav", "24", -1.0 },
        { "out32.wav", "32", -1.0 },
        { "out16.flac", "16", -3.0 },
        { "out24-deep.wav", "24", -6.5 },
    };

    const auto length = 44100 * 4;
    writeAudio (file ("loud.wav"), drumsAndTone (2, length, 0.95f), 44100.0, 24);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto run = render ({ "loud.wav", c.output, "--gain", "9", "--bits", c.bits, "--true-peak-ceiling", juce::String (c.ceilingDb), "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto own = ownReading (file (c.output));
        EXPECT_LE (own.reconstructedDb, c.ceilingDb);
        EXPECT_LE (own.truePeakDb, c.ceilingDb);
        EXPECT_GT (own.reconstructedDb, c.ceilingDb - 0.5) << "the limiter took far more than it had to";
        EXPECT_LE (ffmpegReading (c.output).truePeakDb, c.ceilingDb);

        const auto report = run.json();
        const auto limiter = report["limiter"];
        EXPECT_EQ ((double) limiter["ceilingDbtp"], c.ceilingDb);
        EXPECT_GT ((double) limiter["largestReductionDb"], 1.0);
        EXPECT_GT ((juce::int64) limiter["affectedSamples"], 0);
        EXPECT_LE ((juce::int64) limiter["affectedSamples"], (juce::int64) limiter["totalSamples"]);
        EXPECT_EQ ((juce::int64) limiter["totalSamples"], (juce::int64) length * 2);
        EXPECT_GE ((double) limiter["largestReductionSeconds"], 0.0);
        EXPECT_LE ((double) report["output"]["reconstructedPeakDbtp"], c.ceilingDb);
        // The clipper's own figures stay its own.
        EXPECT_GT ((juce::int64) report["clipping"]["changedSamples"], 0);
        EXPECT_EQ ((juce::int64) report["output"]["samples"], (juce::int64) length);
    }
}

// A ceiling the output never reaches changes no sample; one it does changes only the
// gain, so the output minus the delta is still the linear path, and the delta holds what
// the limiter took as well as what the clipper did.
TEST_F (RenderCeiling, TheLimiterOnlyActsAboveTheCeilingAndShowsInTheDelta)
{
    writeAudio (file ("quiet.wav"), drumsAndTone (2, 44100 * 2, 0.3f), 44100.0, 32);

    ASSERT_EQ (render ({ "quiet.wav", "plain.wav", "--bits", "32" }).exitCode, 0);
    const auto above = render ({ "quiet.wav", "above.wav", "--bits", "32", "--true-peak-ceiling", "-1", "--json" });
    ASSERT_EQ (above.exitCode, 0) << above.err;
    EXPECT_TRUE (identical (readAudio (file ("plain.wav")).samples, readAudio (file ("above.wav")).samples));
    EXPECT_EQ ((juce::int64) above.json()["limiter"]["affectedSamples"], 0);

    // Hard clipping at full scale leaves a signal at -10 dBFS alone: all the delta shows
    // is the limiter's work.
    ASSERT_EQ (render ({ "quiet.wav", "linear.wav", "--bits", "32", "--size", "0" }).exitCode, 0);
    const auto limited = render ({ "quiet.wav", "limited.wav", "--bits", "32", "--size", "0", "--true-peak-ceiling", "-16", "--delta", "delta.wav" });
    ASSERT_EQ (limited.exitCode, 0) << limited.err;

    const auto linear = readAudio (file ("linear.wav")).samples;
    const auto output = readAudio (file ("limited.wav")).samples;
    const auto delta = readAudio (file ("delta.wav")).samples;
    ASSERT_EQ (delta.getNumSamples(), output.getNumSamples());

    float largestDelta = 0.0f, largestMismatch = 0.0f;

    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            largestDelta = std::max (largestDelta, std::abs (delta.getSample (c, i)));
            largestMismatch = std::max (largestMismatch, std::abs (output.getSample (c, i) - delta.getSample (c, i) - linear.getSample (c, i)));
        }

    EXPECT_GT (largestDelta, 0.01f);
    EXPECT_LT (largestMismatch, 1.0e-6f);
}

// The search meets the target with the ceiling in place, by the tool's meter and by
// ffmpeg's, in a few trials, and the report's time covers the whole job.
TEST_F (RenderLoudnessSearch, MeetsTheTargetUnderTheCeiling)
{
    writeAudio (file ("music.wav"), drumsAndTone (2, 44100 * 8, 0.5f), 44100.0, 24);

    for (const auto target : { -16.0, -9.0 })
    {
        SCOPED_TRACE (target);
        const auto name = "at" + juce::String ((int) -target) + ".wav";
        const auto run = render ({ "music.wav", name, "--target-lufs", juce::String (target), "--true-peak-ceiling", "-1", "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto report = run.json();
        EXPECT_NEAR ((double) report["output"]["loudness"]["integratedLufs"], target, 0.06);
        EXPECT_LE ((int) report["target"]["trials"], 4);
        EXPECT_LE ((double) report["output"]["reconstructedPeakDbtp"], -1.0);

        const auto outside = ffmpegReading (name);
        EXPECT_NEAR (outside.integratedLufs, target, 0.2);
        EXPECT_LE (outside.truePeakDb, -1.0);

        // The search's output (taken from its best trial) is the render at the gain found.
        const auto direct = render ({ "music.wav", "direct.wav", "--force", "--gain", report["target"]["gainDb"].toString(), "--true-peak-ceiling", "-1" });
        ASSERT_EQ (direct.exitCode, 0) << direct.err;
        EXPECT_TRUE (identical (readAudio (file (name)).samples, readAudio (file ("direct.wav")).samples));
    }
}

// A target the ceiling puts out of reach fails with one line that says by how much, and
// writes nothing.
TEST_F (RenderLoudnessSearch, ATargetTheCeilingForbidsSaysByHowMuch)
{
    writeAudio (file ("music.wav"), drumsAndTone (2, 44100 * 3, 0.5f), 44100.0, 24);
    const auto before = listing();
    const auto run = render ({ "music.wav", "out.wav", "--target-lufs", "-2", "--true-peak-ceiling", "-12" });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("cannot be reached")) << run.err;
    EXPECT_TRUE (run.err.contains ("ceiling of -12.0 dBTP")) << run.err;
    EXPECT_TRUE (run.err.contains ("LU short")) << run.err;
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    EXPECT_EQ (listing(), before);
}

// An analysis writes nothing; alone it reports the input, with settings also what the
// output would measure, the same figures a render reports; in a batch one JSON line each.
TEST_F (RenderAnalysis, MeasuresWithoutWriting)
{
    writeAudio (file ("a.wav"), drumsAndTone (2, 44100 * 2, 0.8f), 44100.0, 24);
    writeAudio (file ("b.wav"), scaled (drumsAndTone (1, 44100 * 2, 0.8f), 0.5f), 48000.0, 16);
    const auto before = listing();

    const auto alone = render ({ "a.wav", "--analyze", "--json" });
    ASSERT_EQ (alone.exitCode, 0) << alone.err;
    const auto input = alone.json();
    EXPECT_TRUE ((bool) input["analysis"]);
    EXPECT_TRUE (input["output"].isVoid());
    EXPECT_TRUE (std::isfinite ((double) input["input"]["loudness"]["integratedLufs"]));

    const auto withSettings = render ({ "a.wav", "--analyze", "--gain", "6", "--true-peak-ceiling", "-1", "--json" });
    ASSERT_EQ (withSettings.exitCode, 0) << withSettings.err;
    EXPECT_EQ (listing(), before);

    const auto rendered = render ({ "a.wav", "out.wav", "--bits", "32", "--gain", "6", "--true-peak-ceiling", "-1", "--json" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;

    for (const auto* figure : { "samplePeakDbfs", "truePeakDbtp", "reconstructedPeakDbtp" })
        EXPECT_EQ ((double) withSettings.json()["output"][figure], (double) rendered.json()["output"][figure]) << figure;

    EXPECT_EQ ((double) withSettings.json()["output"]["loudness"]["integratedLufs"], (double) rendered.json()["output"]["loudness"]["integratedLufs"]);
    EXPECT_EQ ((double) withSettings.json()["input"]["truePeakDbtp"], (double) input["input"]["truePeakDbtp"]);
    EXPECT_EQ ((double) withSettings.json()["input"]["loudness"]["integratedLufs"], (double) input["input"]["loudness"]["integratedLufs"]);
    ASSERT_TRUE (file ("out.wav").deleteFile());

    const auto batch = render ({ "a.wav", "b.wav", "--analyze", "--json", "-j", "2" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    const auto lines = juce::StringArray::fromLines (batch.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << batch.out;
    juce::StringArray files;

    for (const auto& line : lines)
    {
        const auto report = juce::JSON::parse (line);
        EXPECT_TRUE ((bool) report["analysis"]) << line;
        files.add (juce::File (report["input"]["file"].toString()).getFileName());
    }

    files.sort (false);
    EXPECT_EQ (files, juce::StringArray ({ "a.wav", "b.wav" }));
    EXPECT_EQ (listing(), before);
}

// One gain for the set: the files keep their difference in level, and the set, measured as
// one programme, meets the target under the ceiling.
TEST_F (RenderAlbum, OneGainBringsTheSetToTheTarget)
{
    writeAudio (file ("loud.wav"), drumsAndTone (2, 44100 * 4, 0.7f), 44100.0, 24);
    writeAudio (file ("soft.wav"), scaled (drumsAndTone (2, 44100 * 6, 0.7f), 0.35f), 44100.0, 24);

    const auto run = render ({ "loud.wav", "soft.wav", "--output-dir", "out", "--album", "--target-lufs", "-14", "--true-peak-ceiling", "-1", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.out;
    std::map<juce::String, juce::var> reports;

    for (const auto& line : lines)
    {
        const auto report = juce::JSON::parse (line);
        reports[juce::File (report["input"]["file"].toString()).getFileName()] = report;
        EXPECT_TRUE ((bool) report["target"]["album"]) << line;
    }

    EXPECT_EQ ((double) reports["loud.wav"]["target"]["gainDb"], (double) reports["soft.wav"]["target"]["gainDb"]);
    EXPECT_GT ((double) reports["loud.wav"]["output"]["loudness"]["integratedLufs"], (double) reports["soft.wav"]["output"]["loudness"]["integratedLufs"] + 3.0);

    // The two outputs one after the other, as one programme.
    const auto loud = readAudio (file ("out/loud.wav")).samples;
    const auto soft = readAudio (file ("out/soft.wav")).samples;
    halvorn::LoudnessMeter album (2, 44100.0);
    album.process (loud.getArrayOfReadPointers(), loud.getNumSamples());
    album.process (soft.getArrayOfReadPointers(), soft.getNumSamples());
    EXPECT_NEAR (album.finish().integratedLufs, -14.0, 0.1);

    for (const auto* name : { "out/loud.wav", "out/soft.wav" })
        EXPECT_LE (ownReading (file (name)).reconstructedDb, -1.0) << name;
}

TEST_F (RenderDeliveryErrors, BadCombinationsAreRefusedWithOneLine)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 4410, 0.5f), 44100.0, 24);

    struct Case
    {
        juce::StringArray arguments;
        const char* says;
    };

    const Case cases[] = {
        { { "in.wav", "out.wav", "--true-peak-ceiling", "0.5" }, "-20 to 0 dBTP" },
        { { "in.wav", "out.wav", "--true-peak-ceiling", "-21" }, "-20 to 0 dBTP" },
        { { "in.wav", "out.wav", "--true-peak-ceiling", "loud" }, "level in dBTP" },
        { { "in.wav", "out.wav", "--album", "--target-lufs", "-14" }, "add --output-dir" },
        { { "in.wav", "--output-dir", "out", "--album" }, "--album needs --target-lufs" },
        { { "in.wav", "out.wav", "--analyze" }, "--analyze writes no file" },
        { { "in.wav", "--analyze", "--output-dir", "out" }, "--analyze never does" },
        { { "in.wav", "--analyze", "--album", "--target-lufs", "-14" }, "name several INs" },
    };

    const auto before = listing();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = render (c.arguments);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.err.contains (c.says)) << run.err;
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    }

    EXPECT_EQ (listing(), before);
}
