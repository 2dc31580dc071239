#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>

// The two jobs of the Ardour test that need to read or write audio exactly:
//
//   material FOLDER IN.wav   overwrite the two mono files Ardour bounced into FOLDER
//                            (*%L.wav, *%R.wav) with the test material, at their length,
//                            and write the same material as one stereo file for halvorn-render
//   compare A.wav B.wav      find the offset between two renders and their largest difference
//
// Everything is 32-bit float, so nothing is lost on the way in or out.
namespace
{
constexpr double sampleRate = 44100.0;

// Ardour fades in the first samples of an export and fades a region in and out over
// its first and last 64 samples, so the material starts after half a second of silence
// and ends a quarter of a second before the region does. By the start the plug-in's
// input gain has settled on its target too, in Ardour and in halvorn-render alike. In
// between, drum-like bursts over a low tone, loud enough for the curve to bite.
constexpr int preRollSamples = 22050;
constexpr int postRollSamples = 11025;

float materialSample (int channel, int index, int length)
{
    if (index < preRollSamples || index >= length - postRollSamples)
        return 0.0f;

    const auto t = (index - preRollSamples) / sampleRate;
    const auto phase = std::fmod (t, 0.25);
    const auto burst = std::exp (-phase * 30.0) * std::sin (2.0 * M_PI * (150.0 + 60.0 * channel) * phase);
    const auto tone = 0.35 * std::sin (2.0 * M_PI * 82.5 * t + channel);
    return static_cast<float> (1.1 * burst + tone);
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "halvorn-daw-tool: %s\n", message.toRawUTF8());
    return 1;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return false;

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}

int writeMaterial (const juce::File& folder, const juce::File& stereoFile)
{
    const auto left = folder.findChildFiles (juce::File::findFiles, false, "*%L.wav");
    const auto right = folder.findChildFiles (juce::File::findFiles, false, "*%R.wav");

    if (left.size() != 1 || right.size() != 1)
        return fail ("expected one bounced pair *%L.wav, *%R.wav in " + folder.getFullPathName());

    juce::AudioBuffer<float> bounced;

    if (! readWav (left[0], bounced))
        return fail ("cannot read " + left[0].getFullPathName());

    const auto length = bounced.getNumSamples();

    if (length < preRollSamples * 3)
        return fail ("the region is too short: " + juce::String (length) + " samples");

    juce::AudioBuffer<float> stereo (2, length), mono (1, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            stereo.setSample (c, i, materialSample (c, i, length));

    for (int c = 0; c < 2; ++c)
    {
        mono.copyFrom (0, 0, stereo, c, 0, length);
        const auto& file = c == 0 ? left[0] : right[0];

        if (! writeFloatWav (file, mono))
            return fail ("cannot write " + file.getFullPathName());
    }

    if (! writeFloatWav (stereoFile, stereo))
        return fail ("cannot write " + stereoFile.getFullPathName());

    std::printf ("material: %d samples (%.3f s), %d of them pre-roll\n", length, length / sampleRate, preRollSamples);
    return 0;
}

int compare (const juce::File& aFile, const juce::File& bFile, double tolerance)
{
    juce::AudioBuffer<float> a, b;

    if (! readWav (aFile, a))
        return fail ("cannot read " + aFile.getFullPathName());

    if (! readWav (bFile, b))
        return fail ("cannot read " + bFile.getFullPathName());

    if (a.getNumChannels() != b.getNumChannels())
        return fail ("the channel counts differ: " + juce::String (a.getNumChannels()) + " and " + juce::String (b.getNumChannels()));

    // The offset is where the two agree best; a host that ignored the reported latency
    // would show 5 here. It is found for each half as well, which tells a shift part
    // way through from one over the whole render.
    const auto length = juce::jmin (a.getNumSamples(), b.getNumSamples());

    const auto bestOffsetBetween = [&] (int first, int last) {
        int best = 0;
        double bestDifference = std::numeric_limits<double>::infinity();

        for (int offset = -32; offset <= 32; ++offset)
        {
            double difference = 0.0;

            for (int c = 0; c < a.getNumChannels(); ++c)
                for (int i = first; i < last; ++i)
                    difference = std::max (difference, (double) std::abs (a.getSample (c, i) - b.getSample (c, i + offset)));

            if (difference < bestDifference)
            {
                bestDifference = difference;
                best = offset;
            }
        }

        return best;
    };

    const auto bestOffset = bestOffsetBetween (32, length - 32);
    const auto firstHalfOffset = bestOffsetBetween (32, length / 2);
    const auto secondHalfOffset = bestOffsetBetween (length / 2, length - 32);

    double peak = 0.0, largest = 0.0;
    int where = 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto difference = (double) std::abs (a.getSample (c, i) - b.getSample (c, i));
            peak = std::max (peak, (double) std::abs (a.getSample (c, i)));

            if (difference > largest)
            {
                largest = difference;
                where = i;
            }
        }
    }

    std::printf ("compare %s with %s: %d and %d samples, offset %d (%d in the first half, %d in the second), "
                 "largest difference %.3g (at sample %d), peak %.4f\n",
                 aFile.getFileName().toRawUTF8(), bFile.getFileName().toRawUTF8(), a.getNumSamples(), b.getNumSamples(),
                 bestOffset, firstHalfOffset, secondHalfOffset, largest, where, peak);

    if (a.getNumSamples() != b.getNumSamples())
        return fail ("the lengths differ");

    if (firstHalfOffset != secondHalfOffset)
        return fail ("the renders shift against each other: " + juce::String (firstHalfOffset) + " samples apart in the first half, " + juce::String (secondHalfOffset) + " in the second");

    if (bestOffset != 0)
        return fail ("the renders are " + juce::String (bestOffset) + " samples apart");

    if (! (largest <= tolerance))
        return fail ("they differ by " + juce::String (largest) + ", more than " + juce::String (tolerance));

    if (peak < 0.1)
        return fail ("the renders are (nearly) silent: nothing was compared");

    return 0;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command (argc > 1 ? argv[1] : "");
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (command == "material" && argc == 4)
        return writeMaterial (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    if (command == "compare" && (argc == 4 || argc == 5))
        return compare (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]), argc == 5 ? std::atof (argv[4]) : 0.0);

    std::fprintf (stderr, "usage: %s material FOLDER IN.wav | compare A.wav B.wav [TOLERANCE]\n", argv[0]);
    return 2;
}
