#include "RenderTestSupport.h"

using namespace RenderTest;

namespace
{
using RenderReport = Fixture;

double decibels (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

juce::AudioBuffer<float> faded (juce::AudioBuffer<float> signal)
{
    const int fade = 1000;
    const auto length = signal.getNumSamples();

    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        signal.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
        signal.applyGainRamp (c, length - fade, fade, 1.0f, 0.0f);
    }

    return signal;
}
}

TEST_F (RenderReport, TruePeakFindsThePeaksBetweenTheSamples)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double samplePeakDb;
        double peakDb;
        double trueTolerance; // BS.1770's short filter
        double reconstructedTolerance;
    };

    // A sine at a quarter of the rate, 45 degrees off, has every sample at amplitude / sqrt 2:
    // its true peak lies exactly halfway between two samples, 3.01 dB above them. The sines
    // fade in and out, as a sine that starts at full level overshoots in reconstruction.
    const auto amplitude = 0.5;
    const Case cases[] = {
        { "quarter-rate sine between the samples", faded (sine (1, 8000, 0.25, M_PI / 4.0, (float) amplitude)),
          decibels (amplitude / std::sqrt (2.0)), decibels (amplitude), 0.03, 0.01 },
        { "1 kHz sine, peaks close to the samples", faded (sine (2, 8000, 1000.0 / 44100.0, 0.0, (float) amplitude)),
          decibels (amplitude), decibels (amplitude), 0.03, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeAudio (file ("in.wav"), c.signal, 44100.0, 32);
        const auto run = render ({ "in.wav", "out.wav", "--json", "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto report = run.json();
        EXPECT_NEAR ((double) report["input"]["samplePeakDbfs"], c.samplePeakDb, 0.01);
        EXPECT_NEAR ((double) report["input"]["truePeakDbtp"], c.peakDb, c.trueTolerance);
        EXPECT_NEAR ((double) report["input"]["reconstructedPeakDbtp"], c.peakDb, c.reconstructedTolerance);
    }
}

TEST_F (RenderReport, SilenceHasNoPeakAndNothingClipped)
{
    juce::AudioBuffer<float> silence (2, 4410);
    silence.clear();
    writeAudio (file ("silence.wav"), silence, 44100.0, 24);

    const auto run = render ({ "silence.wav", "out.wav", "--json", "--gain", "24" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto report = run.json();

    for (const auto* side : { "input", "output" })
    {
        EXPECT_TRUE (report[side]["samplePeakDbfs"].isVoid()) << side;
        EXPECT_TRUE (report[side]["truePeakDbtp"].isVoid()) << side;
    }

    EXPECT_EQ ((int) report["clipping"]["changedSamples"], 0);
    EXPECT_EQ ((double) report["clipping"]["peakGainReductionDb"], 0.0);
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
}

TEST_F (RenderReport, ClippingFiguresShowWhatTheCurveDid)
{
    // A 1 kHz sine at half scale, raised 12.04 dB to amplitude 2.0 and clipped hard at 1.0
    // (no soft knee), with Zero Guard holding the output at 0.99999: the peaks come down
    // by 20 log10 (2 / 0.99999) = 6.02 dB.
    const int length = 44100;
    const auto signal = sine (1, length, 1000.0 / 44100.0, 0.0, 0.5f);
    writeAudio (file ("sine.wav"), signal, 44100.0, 32);

    const auto quiet = render ({ "sine.wav", "quiet.wav", "--json", "--gain", "-12" });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ ((int) quiet.json()["clipping"]["changedSamples"], 0);
    EXPECT_EQ ((double) quiet.json()["clipping"]["peakGainReductionDb"], 0.0);

    const auto loud = render ({ "sine.wav", "loud.wav", "--json", "--gain", "12.0412", "--size", "0" });
    ASSERT_EQ (loud.exitCode, 0) << loud.err;
    const auto clipping = loud.json()["clipping"];

    EXPECT_NEAR ((double) clipping["peakGainReductionDb"], decibels (2.0 / 0.99999), 0.05);

    // Zero Guard holds the samples, not what a converter makes of them: hard-clipped
    // peaks come back between the samples above full scale.
    const auto output = loud.json()["output"];
    EXPECT_NEAR ((double) output["samplePeakDbfs"], decibels (0.99999), 0.001);
    EXPECT_GT ((double) output["truePeakDbtp"], 0.1);
    EXPECT_EQ ((juce::int64) clipping["totalSamples"], (juce::int64) length);

    // Every sample the curve cut by more than a hair is counted; none can be counted twice.
    juce::int64 clearlyClipped = 0;

    for (int i = 0; i < length; ++i)
        if (std::abs (4.0f * signal.getSample (0, i)) > 1.01f)
            ++clearlyClipped;

    const juce::int64 changed = clipping["changedSamples"];
    EXPECT_GE (changed, clearlyClipped);
    EXPECT_LE (changed, (juce::int64) length);
    EXPECT_NEAR ((double) clipping["changedPercent"], 100.0 * (double) changed / length, 0.001);
}

TEST_F (RenderReport, WarnsWhenAnIntegerFileClipsWhatAFloatFileKeeps)
{
    // Without Zero Guard the down-sampling filters carry hard-clipped peaks above full
    // scale; a float file keeps them, a 24-bit file cannot.
    writeAudio (file ("sine.wav"), sine (2, 8820, 1000.0 / 44100.0, 0.0, 0.5f), 44100.0, 32);
    const juce::StringArray settings { "--gain", "12", "--size", "0", "--zero-guard", "off", "--json" };

    auto asFloat = juce::StringArray { "sine.wav", "float.wav" };
    asFloat.addArray (settings);
    const auto floatRun = render (asFloat);
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.err;
    EXPECT_EQ (floatRun.json()["warnings"].size(), 0);
    EXPECT_GT (readAudio (file ("float.wav")).samples.getMagnitude (0, 8820), 1.02f);

    auto asInteger = juce::StringArray { "sine.wav", "integer.wav", "--bits", "24" };
    asInteger.addArray (settings);
    const auto integerRun = render (asInteger);
    ASSERT_EQ (integerRun.exitCode, 0) << integerRun.err;

    const auto warnings = integerRun.json()["warnings"];
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].toString().contains ("--bits 32")) << warnings[0].toString();
    EXPECT_TRUE (integerRun.err.contains ("warning")) << "the warning must reach a person too";
    EXPECT_LE (readAudio (file ("integer.wav")).samples.getMagnitude (0, 8820), 1.0f);
}

TEST_F (RenderReport, TheTextReportNamesEveryFigure)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 4410), 44100.0, 24);
    const auto run = render ({ "in.wav", "out.wav", "--preset", "Smooth 6dB", "--gain", "6" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    EXPECT_TRUE (run.out.isEmpty()) << "the text report belongs on stderr";

    for (const auto* expected : { "input peak", "output peak", "dBFS sample", "dBTP true", "clipped", "gain reduction", "time",
                                  "--gain 6 --shape -0.3339 --size 6 --crop 0" })
        EXPECT_TRUE (run.err.contains (expected)) << expected << " missing from:\n"
                                                  << run.err;
}

// Zero Guard clamps at the file's rate, after the down-sampling: the report says how many
// samples it held and how far above its limit the largest of them was, in text and JSON.
// Without the guard those samples leave as they are, so the same render unguarded peaks
// exactly that far above the limit.
TEST_F (RenderReport, ZeroGuardFiguresShowHowOftenAndHowFarItHeld)
{
    writeAudio (file ("sine.wav"), sine (2, 8820, 1000.0 / 44100.0, 0.0, 0.5f), 44100.0, 32);

    struct Case
    {
        const char* name;
        juce::StringArray settings;
        bool holds;
    };
    const Case cases[] = {
        { "below the knee", { "--gain", "-12" }, false },
        { "clipped hard, guarded", { "--gain", "12", "--size", "0" }, true },
        { "clipped hard, unguarded", { "--gain", "12", "--size", "0", "--zero-guard", "off" }, false },
    };

    double guardedOvershoot = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto arguments = juce::StringArray { "sine.wav", "out.wav", "--force" };
        arguments.addArray (c.settings);

        const auto text = render (arguments);
        ASSERT_EQ (text.exitCode, 0) << text.err;
        EXPECT_TRUE (text.err.contains (c.holds ? "Zero Guard      held " : "Zero Guard      held no sample")) << text.err;

        arguments.add ("--json");
        const auto json = render (arguments);
        ASSERT_EQ (json.exitCode, 0) << json.err;
        const auto guard = json.json()["clipping"]["zeroGuard"];
        const juce::int64 held = guard["heldSamples"];
        const double overshoot = guard["largestOvershootDb"];

        if (c.holds)
        {
            // The filters ring above a hard clip on every peak of the sine.
            EXPECT_GT (held, 2 * 40);
            EXPECT_LT (held, 8820 * 2);
            EXPECT_GT (overshoot, 0.0);
            guardedOvershoot = overshoot;
        }
        else
        {
            EXPECT_EQ (held, 0);
            EXPECT_EQ (overshoot, 0.0);
        }

        if (c.settings.contains ("off"))
        {
            EXPECT_NEAR ((double) json.json()["output"]["samplePeakDbfs"] - decibels (0.99999), guardedOvershoot, 0.002);
        }
    }
}
