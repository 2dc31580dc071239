/*
 * Runs the renderer on damaged inputs, misused options and unreadable states, and checks that it
 * refuses each with the expected exit code and message while the working folder stays as it was.
 * The fixture fills that folder before every test with good audio, broken variants of it and an
 * existing out.wav that serves as a witness. A table drives the largest test; the others cover
 * input from a pipe, an input overwritten by its own render, and state blobs that strain an XML
 * reader. Each refusal is judged against a listing taken after the inputs are in place and before
 * the first run.
 */
#include "RenderTestSupport.h"

using namespace RenderTest;

namespace
{
// Google Test calls SetUp afresh for every test, so a test may replace in.wav without disturbing
// the next. The file names made here are the arguments the tests pass: rename one and its case
// ends in a missing file instead of the error it is meant to reach.
class RenderErrors : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        writeAudio (file ("in.wav"), drumsAndTone (2, 4410), 44100.0, 24);
        // Plain text, not audio: a render that landed here would change it, so a string comparison
        // is enough to show whether OUT was touched.
        ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier render, to be kept"));
        ASSERT_TRUE (file ("subdir").createDirectory());
        // link.wav points at in.wav, which gives one file two names. The false forbids replacing
        // an existing link.wav, so the set-up counts on a folder without one.
        ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));

        // A fixed seed gives the same 3000 bytes on every run, so no case can fail by chance on
        // noise that happens to resemble a header.
        juce::Random random (7);
        juce::MemoryBlock noise (3000);
        random.fillBitsRandomly (noise.getData(), noise.getSize());

        // The same noise under four names, so the extension and the place on the command line
        // decide the message: garbage.wav is not a valid WAV file, garbage.ogg not a valid OGG
        // file, garbage.bin an unsupported format, and garbage.state no state.
        for (const auto* name : { "garbage.wav", "garbage.ogg", "garbage.bin", "garbage.state" })
            ASSERT_TRUE (file (name).replaceWithData (noise.getData(), noise.getSize()));

        // A state blob's frame around text that is not UTF-8: a lead byte at the very end
        // announces continuation bytes that are not there.
        juce::MemoryOutputStream badText;
        badText.writeInt (0x21324356);
        badText.writeInt (7);
        // E2 opens a three-byte character and 82 is its second byte, so the closing zero falls
        // where the third belongs: a decoder that trusts the lead byte would swallow the
        // terminator and read on.
        badText.write ("<PA\xe2\x82", 5);
        badText.writeByte (0);
        ASSERT_TRUE (file ("bad-text.state").replaceWithData (badText.getData(), badText.getDataSize()));

        juce::AudioBuffer<float> threeChannels (3, 1000);
        // The buffer's memory starts uninitialised; clearing it makes the file the same each time.
        // The content plays no part, as the case is about the channel count.
        threeChannels.clear();
        writeAudio (file ("three.wav"), threeChannels, 44100.0, 24);

        // A valid WAV header around an encoding that has no decoder here: MP3 (tag 0x55).
        juce::MemoryOutputStream mp3Wav;
        mp3Wav.write ("RIFF", 4);
        // 36 bytes follow this field: 4 for WAVE, 24 for the fmt chunk with its header, and 8 for
        // the header of an empty data chunk. The sizes agree, so that the encoding is what gets
        // refused and not the structure.
        mp3Wav.writeInt (36);
        mp3Wav.write ("WAVEfmt ", 8);
        mp3Wav.writeInt (16);
        mp3Wav.writeShort (0x55);
        mp3Wav.writeShort (2);
        mp3Wav.writeInt (44100);
        mp3Wav.writeInt (16000);
        mp3Wav.writeShort (1);
        mp3Wav.writeShort (0);
        mp3Wav.write ("data", 4);
        mp3Wav.writeInt (0);
        ASSERT_TRUE (file ("mp3.wav").replaceWithData (mp3Wav.getData(), mp3Wav.getDataSize()));

        // A LIST entry whose size, 2^32 - 9, is -9 to libsndfile: it seeks back to the entry
        // and reads it again, for ever.
        juce::MemoryOutputStream loops;
        loops.write ("RIFF", 4);
        // The sum is 60: WAVE, the fmt chunk, the LIST header, its 12-byte body, the data header
        // and 4 bytes of samples. The outer sizes are right, which leaves the entry's own size as
        // the false one.
        loops.writeInt (4 + 24 + 8 + 12 + 8 + 4);
        loops.write ("WAVEfmt ", 8);
        loops.writeInt (16);
        loops.writeShort (1);
        loops.writeShort (1);
        loops.writeInt (44100);
        loops.writeInt (88200);
        loops.writeShort (2);
        loops.writeShort (16);
        loops.write ("LIST", 4);
        loops.writeInt (12);
        loops.write ("INFOIXYZ", 8);
        // Lands in the file as F7 FF FF FF. Read as unsigned it is 4294967296 - 9 = 4294967287,
        // the number the error message is expected to quote.
        loops.writeInt (-9);
        loops.write ("data", 4);
        loops.writeInt (4);
        loops.writeInt (0);
        ASSERT_TRUE (file ("loops.wav").replaceWithData (loops.getData(), loops.getDataSize()));

        // A FLAC stream header that states 2^34 stereo samples, and no audio.
        const std::uint8_t absurdFlac[] = { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0,
                                            0x0a, 0xc4, 0x42, 0xf4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        // 2^34 frames of two 4-byte floats come to 2^37 bytes, or 128 GiB, so a reader that
        // reserves memory on the header's word asks for far more than this tiny file could fill.
        ASSERT_TRUE (file ("absurd.flac").replaceWithData (absurdFlac, sizeof (absurdFlac)));

        // 30000 samples last 0.68 s, the 4410 of short.wav 0.1 s. Loudness in LUFS is measured
        // over blocks of 400 ms, 17640 samples at this rate, so second.wav is long enough to
        // measure and short.wav is not.
        writeAudio (file ("second.wav"), drumsAndTone (2, 30000), 44100.0, 24);
        // sox widens in.wav to 32-bit integers and flac encodes that result, so the two steps must
        // keep their order.
        program ({ "sox", "in.wav", "-b", "32", "-e", "signed-integer", "int32.wav" });
        program ({ "flac", "--silent", "--force", "-o", "int32.flac", "int32.wav" });
        writeAudio (file ("short.wav"), drumsAndTone (2, 4410), 44100.0, 24);
        // Puts gain compensation into a state, so that one case can bring it in through --state
        // with no such switch on its own command line.
        ASSERT_EQ (render ({ "--save-state", "gc.state", "--gain-compensation", "on" }).exitCode, 0);

        // Cut short in the middle of the samples: the headers still promise all of them.
        ASSERT_EQ (render ({ "in.wav", "full.flac" }).exitCode, 0);
        truncateCopy (file ("in.wav"), file ("truncated.wav"));
        truncateCopy (file ("full.flac"), file ("truncated.flac"));
    }

    // Google Test's ASSERT macros return from the function they stand in, which is why this one
    // returns void. A failure here is recorded and ends this copy, while SetUp goes on.
    static void truncateCopy (const juce::File& source, const juce::File& target)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (source.loadFileAsData (data));
        // Multiplies before dividing, since 6 / 10 is 0 in integers. in.wav holds 4410 * 2 * 3 =
        // 26460 bytes of samples, so a cut at six tenths falls past the header and among the
        // samples.
        ASSERT_TRUE (target.replaceWithData (data.getData(), data.getSize() * 6 / 10));
    }
};
}

// Runs every row in one folder against one listing, so a row that leaves a file behind also fails
// the rows after it: look at the first name reported. In the table, 2 goes with a command line
// that is refused, and 1 with a file or its audio that cannot be used.
TEST_F (RenderErrors, FailWithOneLineAndLeaveEveryFileAsItWas)
{
    struct Case
    {
        const char* name;
        // Given without --force, which the loop adds.
        juce::StringArray arguments;
        int exitCode;
        // Fragments that must all occur in the message, in the same case; the wording around them
        // is free to change.
        juce::StringArray messageParts;
    };

    const Case cases[] = {
        { "IN does not exist", { "missing.wav", "out.wav" }, 1, { "missing.wav does not exist" } },
        { "IN is a directory", { "subdir", "out.wav" }, 1, { "is a directory" } },
        { "IN is not audio", { "garbage.wav", "out.wav" }, 1, { "not a valid WAV file" } },
        { "IN is cut short", { "truncated.wav", "out.wav" }, 1, { "cut short" } },
        { "a FLAC IN is cut short", { "truncated.flac", "out.wav" }, 1, { "cut short" } },
        { "IN is not the Ogg file its name says", { "garbage.ogg", "out.wav" }, 1, { "not a valid OGG file" } },
        { "IN is in a format the tool does not read", { "garbage.bin", "out.wav" }, 1, { "garbage.bin", "unsupported audio format" } },
        { "IN is a valid WAV in an encoding with no decoder", { "mp3.wav", "out.wav" }, 1, { "mp3.wav", "MP3 WAV is not supported" } },
        { "IN is FLAC at 32 bits", { "int32.flac", "out.wav" }, 1, { "int32.flac", "32-bit FLAC is not supported" } },
        { "IN's LIST chunk would keep libsndfile reading", { "loops.wav", "out.wav" }, 1, { "loops.wav is damaged", "LIST chunk", "4294967287" } },
        { "IN states more samples than memory holds", { "absurd.flac", "out.wav" }, 1, { "absurd.flac", "damaged or cut short" } },
        { "... with a ceiling, which holds the output", { "absurd.flac", "out.wav", "--true-peak-ceiling", "-1" }, 1, { "absurd.flac", "damaged or cut short" } },
        { "... with a loudness target, which holds the input", { "absurd.flac", "out.wav", "--target-lufs", "-14" }, 1, { "absurd.flac" } },
        { "OUT's format cannot hold IN's rate", { "in.wav", "out.opus" }, 1, { "out.opus", "44100 Hz", "48000" } },
        { "IN - with nothing on standard input", { "-", "out.wav" }, 1, { "standard input", "name the file" } },
        { "IN has three channels", { "three.wav", "out.wav" }, 1, { "3 channels", "mono or stereo" } },
        { "OUT's format is not one the tool writes", { "in.wav", "out.mp3" }, 2, { "\".mp3\"", ".wav, .w64, .aif, .aiff, .flac, .ogg or .opus" } },
        { "OUT's directory does not exist", { "in.wav", "nowhere/out.wav" }, 1, { "nowhere does not exist" } },
        { "OUT is IN", { "in.wav", "in.wav" }, 2, { "--overwrite" } },
        { "OUT is IN under another name", { "in.wav", "link.wav" }, 2, { "--overwrite" } },
        { "a value above its range", { "in.wav", "out.wav", "--gain", "24.5" }, 2, { "--gain 24.5", "-24 to 24 dB" } },
        { "a value below its range", { "in.wav", "out.wav", "--crop", "-1" }, 2, { "0 to 100 %" } },
        { "a value with a unit stuck on", { "in.wav", "out.wav", "--size", "6dB" }, 2, { "--size takes a number" } },
        { "an unknown preset", { "in.wav", "out.wav", "--preset", "Smooth 9dB" }, 2, { "\"Smooth 9dB\"", "\"Converter 3dB\"", "\"Converter 6dB\"", "\"Smooth 3dB\"", "\"Smooth 6dB\"" } },
        { "a switch that is neither on nor off", { "in.wav", "out.wav", "--zero-guard", "maybe" }, 2, { "on or off" } },
        { "float FLAC", { "in.wav", "out.flac", "--bits", "32" }, 2, { "integers only" } },
        { "a depth the tool does not write", { "in.wav", "out.wav", "--bits", "20" }, 2, { "16 or 24 (PCM) or 32 (float)" } },
        { "a dither the tool does not make", { "in.wav", "out.wav", "--bits", "16", "--dither", "rpdf" }, 2, { "tpdf or off" } },
        { "a loudness target with a gain", { "in.wav", "out.wav", "--target-lufs", "-14", "--gain", "3" }, 2, { "--gain" } },
        { "a loudness target with gain compensation", { "in.wav", "out.wav", "--target-lufs", "-14", "--state", "gc.state" }, 2, { "gain compensation" } },
        { "a loudness target that is no number", { "in.wav", "out.wav", "--target-lufs", "loud" }, 2, { "--target-lufs takes" } },
        { "a loudness target out of reach", { "second.wav", "out.wav", "--target-lufs", "-69" }, 1, { "second.wav", "cannot be reached", "the nearest is", "--gain -24" } },
        { "a loudness target for a file too short to measure", { "short.wav", "out.wav", "--target-lufs", "-14" }, 1, { "short.wav", "too short" } },
        { "a delta file that is OUT", { "in.wav", "out.wav", "--delta", "out.wav" }, 2, { "--delta must name" } },
        { "several inputs without a folder", { "in.wav", "second.wav", "out.wav" }, 2, { "--output-dir" } },
        { "a batch format the tool does not write", { "in.wav", "--output-dir", "subdir", "--format", "mp3" }, 2, { "--format takes" } },
        { "no processes", { "in.wav", "--output-dir", "subdir", "-j", "0" }, 2, { "1 to 1024" } },
        { "-j without a batch", { "in.wav", "out.wav", "-j", "2" }, 2, { "--output-dir" } },
        { "a block of nothing", { "in.wav", "out.wav", "--block", "0" }, 2, { "1 to 1048576" } },
        { "a state file that is no state", { "in.wav", "out.wav", "--state", "garbage.state" }, 1, { "not a Halvorn state" } },
        { "a state whose text is not UTF-8", { "in.wav", "out.wav", "--state", "bad-text.state" }, 1, { "not a Halvorn state" } },
        { "an unknown option", { "in.wav", "out.wav", "--loudness", "-14" }, 2, { "unknown option --loudness" } },
        { "no OUT", { "in.wav" }, 2, { "missing OUT" } },
        { "a state file in a missing directory", { "in.wav", "out.wav", "--save-state", "nowhere/s.state" }, 1, { "does not exist" } },
        { "an integer delta that would clip", { "in.wav", "out.wav", "--gain", "24", "--delta", "d.wav", "--delta-bits", "24" }, 1, { "beyond full scale", "--delta-bits 32" } },
        { "a file named like an option, after --", { "--", "-x.wav", "out.wav" }, 1, { "-x.wav does not exist" } },
        { "a tag the table does not know", { "in.wav", "out.wav", "--tag", "MOOD=calm" }, 2, { "KEY=VALUE", "TITLE" } },
        { "--force with --skip-existing", { "in.wav", "out.wav", "--skip-existing" }, 2, { "--skip-existing" } },
    };

    const auto before = listing();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With leave to replace OUT, so that each failure is reached and still keeps it.
        auto arguments = c.arguments;
        // It goes in front because one row starts with --, after which --force would count as a
        // file name. It is also what the last row's --skip-existing collides with.
        arguments.insert (0, "--force");
        const auto run = render (arguments);

        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        // trimEnd drops the closing newline, so a newline that remains means a second line.
        EXPECT_TRUE (run.err.startsWith ("halvorn-render: ") && ! run.err.trimEnd().containsChar ('\n'))
            << "not one line:\n"
            << run.err;

        for (const auto& part : c.messageParts)
            EXPECT_TRUE (run.err.contains (part)) << "\"" << part << "\" missing from: " << run.err;

        EXPECT_EQ (listing(), before) << "files were added, removed or changed";
        // Looks into OUT itself: a render that emptied it before finding the error would show
        // here.
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier render, to be kept");
    }
}

// Sends the damaged bytes through a pipe, which cannot be rewound as a file can. The second half
// shows that the refusal is aimed at the damage and not at pipes in general.
TEST_F (RenderErrors, AWavStreamWhoseListChunkWouldKeepLibsndfileReadingIsRefused)
{
    const auto before = listing();
    // A pipeline's exit status is that of its last command, so exitCode is the renderer's and not
    // cat's.
    const auto run = shell ("cat loops.wav | \"$RENDER\" - piped.wav");

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.startsWith ("halvorn-render: standard input is damaged") && ! run.err.trimEnd().containsChar ('\n')) << run.err;
    EXPECT_EQ (listing(), before);

    // A good stream still renders as the file does.
    ASSERT_EQ (shell ("cat in.wav | \"$RENDER\" - piped.wav").exitCode, 0);
    // --force because SetUp has already put text into out.wav.
    ASSERT_EQ (render ({ "--force", "in.wav", "out.wav" }).exitCode, 0);
    EXPECT_TRUE (identical (readAudio (file ("piped.wav")).samples, readAudio (file ("out.wav")).samples));
}

// The original input is gone once it is overwritten, so the expected result is rendered first,
// from a copy and at the same gain.
TEST_F (RenderErrors, OverwriteReplacesTheInputWithItsRender)
{
    ASSERT_TRUE (file ("in.wav").copyFileTo (file ("copy.wav")));
    ASSERT_EQ (render ({ "copy.wav", "expected.wav", "--gain", "9" }).exitCode, 0);

    // The table checks that naming one file twice is refused without --overwrite; with it, --force
    // is not needed.
    const auto run = render ({ "in.wav", "in.wav", "--gain", "9", "--overwrite" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (file ("in.wav").hasIdenticalContentTo (file ("expected.wav")));
}

// Passes each stored blob, and one generated here, to --state beside a good input, so that the
// state is the reason for the refusal.
TEST_F (RenderErrors, AStateThePlugInWouldNotApplyIsRefusedWithOneLine)
{
    // The blobs the state fuzz target kept, on which JUCE's XML reader once hung or read
    // past the end, and a nesting deep enough to overflow any stack in a recursive reader.
    juce::Array<juce::File> states;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (HALVORN_STATE_REGRESSIONS), false))
        states.add (entry.getFile());

    // Without a minimum, an empty folder would leave the loop little to check and the test would
    // still pass.
    ASSERT_GE (states.size(), 8);

    const auto nested = root.getChildFile ("nested.state");
    {
        constexpr int levels = 2000000;
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        // 2000000 opening tags of 3 bytes make 6000000 bytes, well within an int, and the loop
        // below writes exactly that many. None of the tags is closed.
        blob.writeInt (levels * 3);

        for (int i = 0; i < levels; ++i)
            blob.write ("<a>", 3);

        ASSERT_TRUE (nested.replaceWithData (blob.getData(), blob.getDataSize()));
    }
    states.add (nested);

    // nested.state lies in the folder being listed, so the listing has to wait until it is
    // written.
    const auto before = listing();

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.getFileName().toStdString());
        // new.wav does not exist yet, so an output begun before the state is refused would show in
        // the listing.
        const auto run = render ({ "in.wav", "new.wav", "--state", state.getFullPathName() });

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        // Compares the whole text, closing newline included, so this one check covers the prefix,
        // the single line and the wording.
        EXPECT_EQ (run.err, "halvorn-render: --state: " + state.getFullPathName() + " is not a Halvorn state (expected the blob a host stores, as --save-state writes it)\n");
        EXPECT_EQ (listing(), before) << "files were added, removed or changed";
    }
}
