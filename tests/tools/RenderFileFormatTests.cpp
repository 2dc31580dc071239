/*
 * Checks which audio formats the renderer writes and reads, and that the samples survive the trip.
 * An output is compared with a 32-bit float render of the same input at the same gain, and the
 * render of a FLAC with that of the WAV it was encoded from, so no expected samples need to be
 * stored. The flac program serves as an encoder independent of the renderer. The last test covers
 * the built-in demo signal, which must come out the same on each run.
 */
#include "RenderTestSupport.h"

using namespace RenderTest;

namespace
{
using RenderFileFormats = Fixture;

bool haveFlac()
{
    return flacProgram().existsAsFile();
}

// The arguments go to the process as a list, so paths with spaces need no quoting. --force lets a
// later pass replace in.flac, and the exit code is read after waiting up to 60 seconds for the
// encoder to end.
void encodeFlac (const juce::File& wav, const juce::File& flac)
{
    juce::ChildProcess encoder;
    ASSERT_TRUE (encoder.start (juce::StringArray { flacProgram().getFullPathName(), "--silent", "--force", "-o",
                                                    flac.getFullPathName(), wav.getFullPathName() }));
    encoder.waitForProcessToFinish (60000);
    ASSERT_EQ (encoder.getExitCode(), 0u);
}
}

TEST_F (RenderFileFormats, WritesTheFormatItsExtensionNamesAtTheDepthAskedFor)
{
    struct Case
    {
        const char* name;
        const char* inputName;
        int inputBits;
        int numChannels;
        double sampleRate;
        const char* outputName;
        // Extra arguments that set the depth; where they are empty, the row tests the depth the
        // tool picks by itself.
        juce::StringArray bits;
        const char* format;
        int expectedBits;
        bool expectedFloat;
    };

    const Case cases[] = {
        { "a float input stays float", "in.wav", 32, 2, 48000.0, "out.wav", {}, "WAV", 32, true },
        { "an integer input becomes 24-bit", "in.wav", 16, 1, 44100.0, "out.wav", {}, "WAV", 24, false },
        { "float AIFF", "in.wav", 32, 2, 96000.0, "out.aiff", {}, "AIFF", 32, true },
        { "24-bit AIFF when asked", "in.wav", 32, 1, 32000.0, "out.aif", { "--bits", "24" }, "AIFF", 24, false },
        { "the extension in capitals", "in.aiff", 24, 2, 88200.0, "OUT.WAV", { "--bits", "32" }, "WAV", 32, true },
        { "FLAC is 24-bit whatever the input", "in.wav", 32, 2, 44100.0, "out.flac", {}, "FLAC", 24, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A missing flac program counts as a failure and not as a skip, so the gap cannot go
        // unnoticed, yet the remaining rows still run.
        if (juce::String (c.format) == "FLAC" && ! haveFlac())
        {
            ADD_FAILURE() << "the flac program is needed to check FLAC output (Debian package flac)";
            continue;
        }

        // A tenth of a second: 4800 samples at 48000 Hz, 3200 at 32000 Hz.
        const auto length = (int) (c.sampleRate / 10.0);
        writeAudio (file (c.inputName), drumsAndTone (c.numChannels, length), c.sampleRate, c.inputBits);

        // Same input and gain as the render under test, so only format and depth can set the two
        // apart. --force is there because earlier rows leave their files behind.
        ASSERT_EQ (render ({ c.inputName, "reference.wav", "--bits", "32", "--gain", "6", "--force" }).exitCode, 0);
        auto arguments = juce::StringArray { c.inputName, c.outputName, "--gain", "6", "--force" };
        arguments.addArray (c.bits);
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto output = readAudio (file (c.outputName));
        const auto reference = readAudio (file ("reference.wav"));

        EXPECT_EQ (output.format, c.format);
        EXPECT_EQ (output.bits, c.expectedBits);
        EXPECT_EQ (output.isFloat, c.expectedFloat);
        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_EQ (output.samples.getNumChannels(), c.numChannels);
        EXPECT_EQ (output.samples.getNumSamples(), length);

        // Float keeps every bit; 24 bits may lose up to one step.
        const auto tolerance = c.expectedFloat ? 0.0f : 1.01f / 8388608.0f;
        // 24-bit samples have 2^23 = 8388608 steps on each side of zero, so one step is 1 /
        // 8388608; the extra hundredth leaves room for rounding.
        EXPECT_LE (largestDifference (output.samples, reference.samples), tolerance);
    }
}

// FLAC is lossless, so both inputs hold the same samples and the two renders must match byte for
// byte.
TEST_F (RenderFileFormats, ReadsFlacFromTheReferenceEncoderAsItReadsTheSameWav)
{
    ASSERT_TRUE (haveFlac()) << "the flac program is needed to write FLAC independently (Debian package flac)";

    struct Case
    {
        int bits;
        int numChannels;
        double sampleRate;
    };

    for (const auto& c : { Case { 24, 2, 44100.0 }, Case { 16, 1, 32000.0 } })
    {
        SCOPED_TRACE (juce::String (c.bits) + "-bit, " + juce::String (c.numChannels) + " channels");
        writeAudio (file ("in.wav"), drumsAndTone (c.numChannels, 20000), c.sampleRate, c.bits);
        encodeFlac (file ("in.wav"), file ("in.flac"));

        ASSERT_EQ (render ({ "in.wav", "from-wav.wav", "--gain", "8", "--force" }).exitCode, 0);
        const auto run = render ({ "in.flac", "from-flac.wav", "--gain", "8", "--json", "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // Shows that the input was recognised as FLAC at its own depth, which equal outputs alone
        // would not tell.
        EXPECT_EQ (run.json()["input"]["format"].toString(), "FLAC");
        EXPECT_EQ ((int) run.json()["input"]["bits"], c.bits);
        EXPECT_TRUE (file ("from-wav.wav").hasIdenticalContentTo (file ("from-flac.wav")));
    }
}

// Two separate runs must agree to the byte; the checks after that pin the signal's shape, such as
// 441000 samples at 44100 Hz, or 10 seconds.
TEST_F (RenderFileFormats, MakesTheSameDemoSignalEveryTime)
{
    for (const auto* name : { "demo.wav", "again.wav" })
    {
        const auto run = render ({ "--make-demo", name });
        ASSERT_EQ (run.exitCode, 0) << run.err;
    }

    EXPECT_TRUE (file ("demo.wav").hasIdenticalContentTo (file ("again.wav")));

    const auto demo = readAudio (file ("demo.wav"));
    EXPECT_EQ (demo.sampleRate, 44100.0);
    EXPECT_EQ (demo.samples.getNumChannels(), 2);
    EXPECT_EQ (demo.samples.getNumSamples(), 441000);
    EXPECT_EQ (demo.bits, 24);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (demo.samples.getMagnitude (0, 441000)), -1.0f, 0.01f);

    // Stereo in earnest: the snare and hat sit apart.
    juce::AudioBuffer<float> difference (1, 441000);
    // Left minus right: two equal channels would cancel to silence.
    difference.copyFrom (0, 0, demo.samples, 0, 0, 441000);
    difference.addFrom (0, 0, demo.samples, 1, 0, 441000, -1.0f);
    EXPECT_GT (difference.getMagnitude (0, 441000), 0.05f);

    // Its transients are what the README's render clips.
    const auto run = render ({ "demo.wav", "clipped.wav", "--preset", "Smooth 6dB", "--gain", "6", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_GT ((double) run.json()["clipping"]["peakGainReductionDb"], 3.0);
}
