/*
 * Finds the gain at which a processed file reaches a target loudness. The input is decoded once
 * into memory, and trials then play it through a new processor and measure the result. The search
 * itself does no rendering: it asks a callback for the loudness at a gain, which either form of
 * trial can supply, and picks the next gain from the answers.
 */
#include "render/LoudnessSearch.h"

#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "render/AudioFileReader.h"
#include "render/Bs1770Meter.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"
#include "render/StatedLength.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace halvorn
{
// Collects the file block by block and measures its loudness in the same pass. The stated length
// serves only for reserving memory and for progress; what is kept is what the reader delivers.
DecodedAudio DecodedAudio::read (AudioFileReader& reader, const std::function<void (double)>& progress, const std::atomic<bool>& stopRequested)
{
    constexpr int blockSize = 65536;
    DecodedAudio audio;
    audio.sampleRate = reader.sampleRate;
    audio.channels.resize ((size_t) reader.numChannels);

    for (auto& c : audio.channels)
        reserveForStatedLength (c, reader.lengthInSamples);

    Bs1770Meter loudness (reader.numChannels, reader.sampleRate, true);
    juce::AudioBuffer<float> block (reader.numChannels, blockSize);

    for (;;)
    {
        if (stopRequested.load())
            throw RenderError ("interrupted", RenderError::interrupted);

        const auto count = reader.read (block.getArrayOfWritePointers(), blockSize);
        loudness.process (block.getArrayOfReadPointers(), count);

        for (int c = 0; c < reader.numChannels; ++c)
            audio.channels[(size_t) c].insert (audio.channels[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + count);

        // Capped at 1 because the file may hold more samples than it states. Without a stated
        // length no progress is reported.
        if (progress && reader.lengthInSamples > 0)
            progress (std::min (1.0, (double) audio.length() / (double) reader.lengthInSamples));

        // A short block marks the end. A file of exactly 131072 samples takes a third read, which
        // gives 0.
        if (count < blockSize)
            break;
    }

    audio.integratedLufs = loudness.finish().integratedLufs;
    return audio;
}

OfflineRenderer::Source DecodedAudio::play() const
{
    // Copies of the returned function share this position, while another call to play starts again
    // at 0. The function also keeps a pointer to this object, which must stay alive and in place
    // while it is used.
    auto position = std::make_shared<std::int64_t> (0);

    return { [this, position] (float* const* out, int count) {
                // At the end n falls to 0. For 100000 samples asked for in blocks of 65536, the
                // calls give 65536, 34464 and then 0.
                const auto n = (int) std::min<std::int64_t> (count, length() - *position);

                for (size_t c = 0; c < channels.size(); ++c)
                    std::copy (channels[c].begin() + *position, channels[c].begin() + *position + n, out[c]);

                *position += n;
                return n;
            },
             length() };
}

namespace LoudnessSearch
{
    RenderOptions withGain (const RenderOptions& options, double gainDb)
    {
        auto copy = options;
        // Added after any values the options already hold. Three decimals match the rounding in
        // find, so the gain tried is the gain it calculates with.
        copy.parameterValues.push_back ({ ParameterIds::gain, "--gain", juce::String (gainDb, 3) });
        return copy;
    }

    namespace
    {
        OfflineRenderer::Result run (const RenderOptions& options, double gainDb, const DecodedAudio& audio, int blockSize, const std::atomic<bool>& stopRequested, bool keep)
        {
            // A new processor for each run, so no filter or limiter state from one trial colours
            // the next. It must outlive the renderer below.
            HalvornAudioProcessor processor;
            ProcessorSettings::apply (withGain (options, gainDb), processor);

            OfflineRenderer::Setup setup;
            setup.sampleRate = audio.sampleRate;
            setup.numChannels = (int) audio.channels.size();
            setup.blockSize = blockSize;
            setup.keepLatency = options.keepLatency;
            setup.truePeakCeilingDb = options.truePeakCeilingDb;
            setup.keepOutput = keep;

            OfflineRenderer renderer (processor, setup);
            return renderer.render (audio.play(), nullptr, nullptr, {}, stopRequested);
        }
    }

    double trial (const RenderOptions& options, double gainDb, const DecodedAudio& audio, int blockSize, const std::atomic<bool>& stopRequested)
    {
        return run (options, gainDb, audio, blockSize, stopRequested, false).outputLoudness.integratedLufs;
    }

    double trial (const RenderOptions& options, double gainDb, const DecodedAudio& audio, int blockSize, const std::atomic<bool>& stopRequested, Made& made)
    {
        auto result = run (options, gainDb, audio, blockSize, stopRequested, true);
        const auto loudness = result.outputLoudness.integratedLufs;
        const auto target = *options.targetLufs;

        // Keeps the render nearest the target, by the same rule as find, so one made passed to all
        // trials ends with the gain find settles on. With a target of -14, a held -14.6 gives way
        // to -13.7 but not to -14.4. A loudness that is not finite means nothing is held yet.
        if (! std::isfinite (made.loudnessLufs) || std::abs (loudness - target) < std::abs (made.loudnessLufs - target))
            made = { gainDb, loudness, std::move (result.output), result.limiter, result.zeroGuardHeldSamples, result.zeroGuardLargestHeld };

        return loudness;
    }

    // A secant search: the line through the last two trials predicts the next gain. Needs
    // options.targetLufs to be set. Returns the nearest trial, or throws when the target is out of
    // reach.
    Outcome find (const RenderOptions& options,
                  double inputLufs,
                  const juce::String& inputName,
                  const std::function<double (double)>& measure,
                  const std::function<void (int)>& progress)
    {
        const auto target = *options.targetLufs;
        const auto name = inputName.toStdString();

        if (! std::isfinite (inputLufs))
            throw RenderError (name + " is too quiet or too short for a loudness to be measured (BS.1770 needs 400 ms above -70 LUFS)");

        // Rounds to thousandths of a dB, so 6.28349 becomes 6.283. Steps too small to matter then
        // give the same gain again, which ends the loop below.
        auto clampGain = [] (double g) { return std::round (std::clamp (g, lowestGainDb, highestGainDb) * 1000.0) / 1000.0; };

        Outcome outcome;
        auto run = [&] (double gain) {
            const auto loudness = measure (gain);
            ++outcome.trials;

            if (progress)
                progress (outcome.trials);

            if (! std::isfinite (loudness))
                throw RenderError (name + " is too quiet or too short for a loudness to be measured (BS.1770 needs 400 ms above -70 LUFS)");

            return loudness;
        };

        auto gain = clampGain (target - inputLufs);
        std::optional<std::pair<double, double>> previous; // gain and loudness of the trial before

        while (outcome.trials < maxTrials)
        {
            const auto loudness = run (gain);

            // The nearest trial is kept, not the last, as a step can land further off. The count
            // is carried over because it lives in outcome and bounds the loop.
            if (outcome.trials == 1 || std::abs (loudness - target) < std::abs (outcome.loudnessLufs - target))
                outcome = { gain, loudness, outcome.trials };

            if (std::abs (loudness - target) <= toleranceLu)
                return outcome;

            // Comes after the tolerance test, so a hit at the end of the range still counts. Only
            // a miss that calls for going beyond that end is hopeless.
            if ((gain == highestGainDb && loudness < target) || (gain == lowestGainDb && loudness > target))
            {
                const auto ceiling = options.truePeakCeilingDb ? " with a ceiling of " + juce::String (*options.truePeakCeilingDb, 1).toStdString() + " dBTP" : std::string();
                throw RenderError ("--target-lufs " + juce::String (target, 1).toStdString() + " cannot be reached for " + name + ceiling + ": the nearest is " + juce::String (loudness, 1).toStdString() + " LUFS, at --gain " + juce::String (gain, 0).toStdString() + " (" + juce::String (std::abs (target - loudness), 1).toStdString() + " LU " + (loudness < target ? "short" : "over") + ")");
            }

            // The secant's slope, kept positive and not too flat, so that a step never goes
            // the wrong way nor far past the end of the range; one LU per dB at first, as
            // below the clipper's knee.
            const auto slope = previous ? std::clamp ((loudness - previous->second) / (gain - previous->first), 0.02, 2.0) : 1.0;
            // For a target of -14 and an input of -20, the first gain is 6. If that gives -15,
            // slope 1 leads to 7; if that gives -14.6, the slope is 0.4 and the next gain 7 + 0.6
            // / 0.4 = 8.5.
            const auto next = clampGain (gain + (target - loudness) / slope);

            // Trying the same gain again would teach nothing, and the next slope would divide by
            // zero.
            if (next == gain)
                break;

            previous = std::make_pair (gain, loudness);
            gain = next;
        }

        // Reached when the trials run out or the gain stops moving. A miss of up to twice the
        // tolerance is still accepted.
        if (std::abs (outcome.loudnessLufs - target) > 2.0 * toleranceLu)
            throw RenderError ("--target-lufs " + juce::String (target, 1).toStdString() + " cannot be reached for " + name + ": the nearest is " + juce::String (outcome.loudnessLufs, 2).toStdString() + " LUFS, at --gain " + juce::String (outcome.gainDb, 3).toStdString());

        return outcome;
    }
}
}
