/*
 * Drives the renderer's reader, writer, sample converter and loudness meters in process, with each
 * test building its own signal. The file tests start from testIntegers, scale the integers with
 * asFloats, pass them through a file and fetch them with readAll, so an error of a single step
 * shows as a mismatch. The converter tests feed single samples, with and without dither. The
 * loudness tests hold one meter to figures known in advance, then use it as the reference for the
 * other.
 */
#include "RenderTestSupport.h"

#include "render/AudioFileReader.h"
#include "render/Bs1770Meter.h"
#include "render/AudioFileWriter.h"
#include "render/LoudnessMeter.h"
#include "render/SampleConverter.h"

using namespace halvorn;

using namespace RenderTest;

// The renderer's file and measurement code, linked from its library and checked against
// JUCE's readers (what the plug-in is tested on) and against known figures.
namespace
{
using RenderCore = Fixture;

// Every value of interest at a depth: both ends of the range, zero, one step either
// side of it, and noise.
std::vector<std::int32_t> testIntegers (int bits)
{
    // At 16 bits top is 32767 and the lowest value, -top - 1, is -32768. The shift is done in 64
    // bits so that it cannot overflow.
    const auto top = (std::int32_t) ((1ll << (bits - 1)) - 1);
    std::vector<std::int32_t> values { -top - 1, -top, -1, 0, 1, top - 1, top };
    // Seeding with the depth gives the same noise on every run, so a failure can be repeated.
    juce::Random random (bits);

    // The remainder keeps the sign of the random number, so the noise covers -top to top.
    while (values.size() < 2000)
        values.push_back ((std::int32_t) (random.nextInt64() % (top + 1ll)));

    return values;
}

juce::AudioBuffer<float> asFloats (const std::vector<std::int32_t>& values, int bits)
{
    juce::AudioBuffer<float> buffer (1, (int) values.size());

    // Divides by 2^(bits - 1): at 16 bits, 16384 becomes 0.5 and -32768 becomes -1.0. Up to 24
    // bits the float holds each value exactly.
    for (size_t i = 0; i < values.size(); ++i)
        buffer.setSample (0, (int) i, (float) std::ldexp ((double) values[i], 1 - bits));

    return buffer;
}

juce::AudioBuffer<float> readAll (AudioFileReader& reader, int length)
{
    // Asks for one frame more than expected, so that a reader returning too many is caught as well
    // as one that stops short.
    juce::AudioBuffer<float> buffer (reader.numChannels, length + 1);
    const auto got = reader.read (buffer.getArrayOfWritePointers(), length + 1);
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is recorded
    // and the buffer is then cut to what arrived.
    EXPECT_EQ (got, length);
    buffer.setSize (reader.numChannels, got, true);
    return buffer;
}
}

TEST_F (RenderCore, ReadsIntegerFilesToTheSameFloatsAsJuceReaders)
{
    // JUCE's AIFF writer stops at 24 bits.
    for (const auto* extension : { "wav", "aiff" })
    {
        for (int bits : { 8, 16, 24, 32 })
        {
            if (bits == 32 && juce::String (extension) == "aiff")
                continue;

            SCOPED_TRACE (juce::String (extension) + ", " + juce::String (bits) + " bits");
            const auto name = file ("in." + juce::String (extension));
            // For 32-bit files the 31-bit values still span full scale, but the largest rounds to
            // 1.0f, which is 2^31 steps and one more than a 32-bit integer holds. The gain of
            // 0.999 below keeps the peaks clear of that.
            const auto values = testIntegers (bits == 32 ? 31 : bits);
            auto signal = asFloats (values, bits == 32 ? 31 : bits);
            signal.applyGain (bits == 32 ? 0.999f : 1.0f);
            writeAudio (name, signal, 44100.0, bits);

            const auto expected = readAudio (name);
            auto reader = AudioFileReader::open (name);
            EXPECT_EQ (reader->bits, bits);
            EXPECT_TRUE (identical (readAll (*reader, expected.samples.getNumSamples()), expected.samples));
        }
    }
}

TEST_F (RenderCore, WritesIntegersBackUnchanged)
{
    using Kind = AudioFileFormats::Kind;

    for (const auto kind : { Kind::wav, Kind::aiff, Kind::flac, Kind::w64 })
    {
        for (int bits : { 16, 24 })
        {
            SCOPED_TRACE (AudioFileFormats::describe (kind) + ", " + juce::String (bits) + " bits");
            const auto values = testIntegers (bits);
            const auto signal = asFloats (values, bits);
            // The depth is part of the name because a juce::FileOutputStream opened on an existing
            // file appends to it.
            const auto name = file ("copy" + juce::String (bits) + AudioFileFormats::extension (kind));

            {
                // This scope ends the writer's life, after finish(), before the file is opened for
                // reading.
                AudioFileWriter::OutputFormat outputFormat;
                outputFormat.kind = kind;
                outputFormat.numChannels = 1;
                outputFormat.bits = bits;
                auto stream = std::make_unique<juce::FileOutputStream> (name);
                ASSERT_TRUE (stream->openedOk());
                auto writer = AudioFileWriter::create (outputFormat, std::move (stream), name.getFullPathName(), nullptr);
                writer->write (signal.getArrayOfReadPointers(), signal.getNumSamples());
                writer->finish();
            }

            auto reader = AudioFileReader::open (name);
            const auto back = readAll (*reader, (int) values.size());

            // Scaling by 2^(bits - 1) undoes asFloats, and 24-bit integers fit a float exactly, so
            // the comparison needs no tolerance.
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ (std::ldexp ((double) back.getSample (0, (int) i), bits - 1), (double) values[i]) << "sample " << i;
        }
    }
}

TEST_F (RenderCore, RoundsAndClipsToTheIntegerRange)
{
    struct Case
    {
        int bits;
        float sample;
        std::int32_t expected;
    };

    // At 24 bits 1.0 would be 8388608, one step above the range, so it clips to 8388607, while
    // -1.0 fits. The inputs of 1.4 and -1.6 steps must give 1 and -2, which tells rounding to
    // nearest from truncation. NaN must come out as silence.
    const Case cases[] = {
        { 24, -1.0f, -8388608 },
        { 24, 1.0f, 8388607 },
        { 24, 2.5f, 8388607 },
        { 24, -3.0f, -8388608 },
        { 24, 0.0f, 0 },
        { 24, std::ldexp (1.4f, -23), 1 },
        { 24, std::ldexp (-1.6f, -23), -2 },
        { 16, -1.0f, -32768 },
        { 16, 1.0f, 32767 },
        { 16, 0.5f, 16384 },
        { 16, std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        SampleConverter converter (c.bits, false, 1);
        EXPECT_EQ (converter.convert (0, c.sample), c.expected) << c.bits << " bits, " << c.sample;
    }
}

TEST_F (RenderCore, DitherIsTriangularNoiseOfOneStepThatRepeatsItself)
{
    // Two converters set up alike and called in the same order must agree sample for sample, which
    // makes a dithered render repeatable.
    SampleConverter first (16, true, 2), second (16, true, 2);
    const auto sample = 1000.25f / 32768.0f;
    std::map<int, int> histogram;
    double sum = 0.0;
    bool channelsDiffer = false;

    for (int i = 0; i < 100000; ++i)
    {
        const auto left = first.convert (0, sample);
        const auto right = first.convert (1, sample);
        EXPECT_EQ (left, second.convert (0, sample));
        EXPECT_EQ (right, second.convert (1, sample));
        channelsDiffer = channelsDiffer || left != right;
        ++histogram[left];
        sum += left;
    }

    // TPDF of +-1 step around 1000.25 reaches 999 to 1001 only, and averages to the input.
    EXPECT_TRUE (channelsDiffer);
    // Noise within one step moves 1000.25 to between 999.25 and 1001.25, which rounds to 999, 1000
    // or 1001.
    EXPECT_EQ (histogram.size(), 3u);
    EXPECT_EQ (histogram.begin()->first, 999);
    // Undithered, each sample would be 1000 and the quarter step lost. TPDF leaves an error of
    // about 0.5 step RMS, so the mean of 100000 samples strays by about 0.0016, well inside the
    // tolerance.
    EXPECT_NEAR (sum / 100000.0, 1000.25, 0.01);
}

TEST_F (RenderCore, MeasuresTheLoudnessOfKnownSignals)
{
    // BS.1770: a 997 Hz sine at 0 dBFS in both channels of a stereo file is 0 LUFS, each
    // 20 dB below it 20 LU less; a steady tone has no loudness range.
    for (const auto level : { -20.0, -6.0 })
    {
        // Five seconds is enough to fill the 3 s short-term window as well as the 400 ms momentary
        // one.
        const auto signal = sine (2, 48000 * 5, 997.0 / 48000.0, 0.0, (float) juce::Decibels::decibelsToGain (level));
        LoudnessMeter meter (2, 48000.0);
        meter.process (signal.getArrayOfReadPointers(), signal.getNumSamples());
        const auto figures = meter.finish();

        EXPECT_NEAR (figures.integratedLufs, level, 0.1);
        EXPECT_NEAR (figures.maxMomentaryLufs, level, 0.1);
        EXPECT_NEAR (figures.maxShortTermLufs, level, 0.1);
        EXPECT_NEAR (figures.rangeLu, 0.0, 0.1);
    }
}

// The renderer's own BS.1770 meter against libebur128 on music-like signals at the common
// rates, mono and stereo, with loud and quiet passages for the gates and the range.
TEST_F (RenderCore, TheOwnLoudnessMeterAgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double sampleRate;
    };

    auto passages = [] (int numChannels, int length) {
        auto signal = drumsAndTone (numChannels, length, 0.8f);

        // Quieter by 6, 20 and 80 dB in turn, so that both gates and the range have work.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
            {
                // Splits the signal into eight parts and runs the four levels twice. With 960000
                // samples, i = 300000 gives 2400000 / 960000 = 2, so the gain there is 0.1.
                const auto part = (i * 8 / length) % 4;
                signal.setSample (c, i, signal.getSample (c, i) * (part == 0 ? 1.0f : part == 1 ? 0.5f
                                                                                  : part == 2   ? 0.1f
                                                                                                : 1.0e-4f));
            }

        return signal;
    };

    const Case cases[] = {
        { "drums and tone, stereo, 44.1 kHz", drumsAndTone (2, 44100 * 12, 0.9f), 44100.0 },
        { "passages, stereo, 48 kHz", passages (2, 48000 * 20), 48000.0 },
        { "passages, mono, 44.1 kHz", passages (1, 44100 * 15), 44100.0 },
        { "997 Hz sine, stereo, 96 kHz", sine (2, 96000 * 5, 997.0 / 96000.0, 0.0, 0.25f), 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter reference (c.signal.getNumChannels(), c.sampleRate);
        Bs1770Meter own (c.signal.getNumChannels(), c.sampleRate);

        // The block length runs 7, 36, 181, 906, 432 and so on, so block edges fall at uneven
        // places in the meters' windows. The + 1 keeps it from reaching zero, which would stall
        // the loop.
        for (int done = 0, block = 7; done < c.signal.getNumSamples(); block = block * 5 % 4099 + 1)
        {
            const auto count = std::min (block, c.signal.getNumSamples() - done);
            // For mono both pointers name channel 0; for stereo they are channels 0 and 1. The
            // array has room for two channels only.
            const float* channels[2] = { c.signal.getReadPointer (0, done), c.signal.getReadPointer (c.signal.getNumChannels() - 1, done) };
            reference.process (channels, count);
            own.process (channels, count);
            done += count;
        }

        const auto a = reference.finish(), b = own.finish();
        std::cout << c.name << ": libebur128 " << a.integratedLufs << " / " << a.rangeLu << " / " << a.maxMomentaryLufs << " / " << a.maxShortTermLufs
                  << ", own " << b.integratedLufs << " / " << b.rangeLu << " / " << b.maxMomentaryLufs << " / " << b.maxShortTermLufs << "\n";
        EXPECT_NEAR (b.integratedLufs, a.integratedLufs, 0.01);
        EXPECT_NEAR (b.maxMomentaryLufs, a.maxMomentaryLufs, 0.01);
        EXPECT_NEAR (b.maxShortTermLufs, a.maxShortTermLufs, 0.01);
        EXPECT_NEAR (b.rangeLu, a.rangeLu, 0.05);
    }
}
