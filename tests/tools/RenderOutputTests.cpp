#include "RenderTestSupport.h"

using namespace RenderTest;

namespace
{
using RenderOutput = Fixture;

int peakIndex (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    from = std::max (from, 0);
    to = std::min (to, buffer.getNumSamples());
    int best = from;

    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;

    return best;
}
}

TEST_F (RenderOutput, IsBitIdenticalToTheProcessorDrivenDirectly)
{
    struct Case
    {
        const char* name;
        int numChannels;
        double sampleRate;
        const char* inputName;
        int inputBits;
        std::vector<Setting> settings;
        juce::StringArray flags;
        bool keepLatency;
    };

    const Case cases[] = {
        { "defaults, stereo float WAV at 44.1 kHz", 2, 44100.0, "in.wav", 32, {}, {}, false },
        { "driven hard, 24-bit stereo WAV at 48 kHz, blocks of 100", 2, 48000.0, "in.wav", 24, { { "gain", 12.0f }, { "shape", -0.5f }, { "size", 6.0f }, { "crop", 20.0f }, { "trim", -1.5f }, { "out", -3.0f } }, { "--gain", "12", "--shape", "-0.5", "--size", "6", "--crop", "20", "--trim", "-1.5", "--out", "-3", "--block", "100" }, false },
        { "compensated without Zero Guard, 16-bit mono AIFF at 96 kHz", 1, 96000.0, "in.aiff", 16, { { "gain", 9.0f }, { "gain_compensation", 1.0f }, { "digital_clip", 0.0f }, { "trim", -3.0f } }, { "--gain", "9", "--gain-compensation", "on", "--zero-guard", "off", "--trim", "-3" }, false },
        { "a preset with the latency kept, mono at 22.05 kHz, blocks of 64", 1, 22050.0, "in.wav", 32, { { "size", 6.3f }, { "shape", 0.0f }, { "crop", 4.3f }, { "gain", 6.0f } }, { "--preset", "Converter 6dB", "--gain", "6", "--keep-latency", "--block", "64" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto length = (int) (c.sampleRate * 0.3);
        writeAudio (file (c.inputName), drumsAndTone (c.numChannels, length), c.sampleRate, c.inputBits);

        auto arguments = juce::StringArray { c.inputName, "out.wav", "--bits", "32", "--force" };
        arguments.addArray (c.flags);
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // The file's samples as the tool decoded them: what the processor must be given.
        const auto input = readAudio (file (c.inputName));
        const auto expected = renderDirectly (input.samples, c.sampleRate, c.settings, c.keepLatency, 256);
        const auto output = readAudio (file ("out.wav"));

        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_TRUE (output.isFloat);
        EXPECT_EQ (output.samples.getNumChannels(), c.numChannels);
        EXPECT_EQ (output.samples.getNumSamples(), length + (c.keepLatency ? 5 : 0));
        EXPECT_TRUE (identical (output.samples, expected)) << "largest difference " << largestDifference (output.samples, expected);
    }
}

TEST_F (RenderOutput, ClicksStayWhereTheyWereUnlessTheLatencyIsKept)
{
    // The half-band filters delay low frequencies by the 5 samples the processor reports and
    // the top octave by more, so a bare one-sample impulse comes out peaking a sample later.
    // A click of 9 samples (a Hann pulse, nearly all below 5 kHz) is what alignment must keep
    // in place. Each channel has its own clicks, below the knee; the last one ends on the
    // final sample, so only the silence flushed in after the input brings its peak out.
    const int length = 4000;
    const int halfWidth = 4;
    const int centres[2][2] = { { halfWidth, 1500 }, { 700, length - 1 - halfWidth } };
    juce::AudioBuffer<float> input (2, length);
    input.clear();

    for (int channel = 0; channel < 2; ++channel)
        for (auto centre : centres[channel])
            for (int k = -halfWidth; k <= halfWidth; ++k)
                input.setSample (channel, centre + k, 0.25f * (0.5f + 0.5f * std::cos ((float) M_PI * k / (halfWidth + 1))));

    writeAudio (file ("clicks.wav"), input, 44100.0, 32);

    for (const auto keepLatency : { false, true })
    {
        SCOPED_TRACE (keepLatency ? "latency kept" : "aligned");
        auto arguments = juce::StringArray { "clicks.wav", "out.wav" };

        if (keepLatency)
            arguments.add ("--keep-latency");

        arguments.add ("--force");
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto output = readAudio (file ("out.wav")).samples;
        const auto shift = keepLatency ? 5 : 0;
        ASSERT_EQ (output.getNumSamples(), length + shift);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (auto centre : centres[channel])
            {
                const auto peak = peakIndex (output, channel, centre - 100, centre + 100);
                EXPECT_EQ (peak, centre + shift) << "channel " << channel << ", click at " << centre;
                EXPECT_NEAR (output.getSample (channel, peak), 0.25f, 0.005f);
            }
        }
    }
}

TEST_F (RenderOutput, DoesNotDependOnTheBlockSize)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 22050, 0.95f), 44100.0, 32);
    const juce::StringArray settings { "--gain", "9", "--shape", "0.4", "--size", "4", "--crop", "30", "--bits", "32" };

    auto renderWithBlock = [&] (const juce::String& blockSize) {
        auto arguments = juce::StringArray { "in.wav", "out-" + blockSize + ".wav", "--block", blockSize };
        arguments.addArray (settings);
        const auto run = render (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return readAudio (file ("out-" + blockSize + ".wav")).samples;
    };

    const auto reference = renderWithBlock ("512");

    // One sample at a time, an odd size, one larger than the processor's usual, and one
    // larger than the whole file.
    for (const auto* blockSize : { "1", "7", "4096", "100000" })
    {
        SCOPED_TRACE (blockSize);
        const auto output = renderWithBlock (blockSize);
        EXPECT_TRUE (identical (output, reference)) << "largest difference " << largestDifference (output, reference);
    }
}
