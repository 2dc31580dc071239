/*
 * Finds one gain for a whole batch by trial rendering. The files are first checked for a common
 * layout, then their unprocessed audio goes through one meter, and LoudnessSearch::find() gets
 * that loudness together with a callback that renders the whole set at a proposed gain and returns
 * what it measured. Files are opened anew in each pass, so they have to stay readable and
 * unchanged until the search ends.
 */
#include "render/AlbumLoudness.h"

#include "plugin/HalvornAudioProcessor.h"
#include "render/AudioFileReader.h"
#include "render/Bs1770Meter.h"
#include "render/LoudnessSearch.h"
#include "render/OfflineRenderer.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"

#include <iostream>

namespace halvorn
{
namespace AlbumLoudness
{
    double findGain (const RenderOptions& options, const std::atomic<bool>& stopRequested)
    {
        int numChannels = 0;
        double sampleRate = 0.0;

        // Every header is checked before any audio is read, so a mismatch in the last file is
        // reported before the long passes start.
        for (const auto& file : options.batchInputs)
        {
            const auto reader = AudioFileReader::open (file);

            if (numChannels == 0)
            {
                numChannels = reader->numChannels;
                sampleRate = reader->sampleRate;
            }
            else if (reader->numChannels != numChannels || reader->sampleRate != sampleRate)
            {
                throw usageError ("--album measures the files as one programme, so they need one sample rate and channel count: " + file.getFullPathName().toStdString() + " differs from the first");
            }

            if (numChannels < 1 || numChannels > 2)
                throw RenderError (file.getFullPathName().toStdString() + " has " + std::to_string (numChannels) + " channels: halvorn-render takes mono or stereo files");
        }

        Bs1770Meter input (numChannels, sampleRate, true);
        juce::AudioBuffer<float> block (numChannels, 65536);

        for (const auto& file : options.batchInputs)
        {
            const auto reader = AudioFileReader::open (file);

            // A full block means there may be more, a shorter one ends the file. A file of exactly
            // 131072 frames takes a third read, which returns 0.
            for (int count = block.getNumSamples(); count == block.getNumSamples();)
            {
                count = reader->read (block.getArrayOfWritePointers(), block.getNumSamples());
                input.process (block.getArrayOfReadPointers(), count);
            }
        }

        auto measure = [&] (double gainDb) {
            // Each trial needs a meter of its own, or the loudness of earlier gains would be mixed
            // into the result.
            Bs1770Meter album (numChannels, sampleRate, true);

            for (const auto& file : options.batchInputs)
            {
                auto reader = AudioFileReader::open (file);
                // The processor is new for each file, so no filter or gain state runs from one
                // file into the next; only the album meter carries on.
                HalvornAudioProcessor processor;
                ProcessorSettings::apply (LoudnessSearch::withGain (options, gainDb), processor);

                OfflineRenderer::Setup setup;
                setup.sampleRate = sampleRate;
                setup.numChannels = numChannels;
                setup.blockSize = options.blockSize;
                setup.keepLatency = options.keepLatency;
                setup.truePeakCeilingDb = options.truePeakCeilingDb;
                setup.alsoMeasure = &album;

                OfflineRenderer renderer (processor, setup);
                renderer.render (*reader, nullptr, nullptr, {}, stopRequested);
            }

            return album.finish().integratedLufs;
        };

        const auto outcome = LoudnessSearch::find (options, input.finish().integratedLufs, "the album", measure);
        std::cerr << "halvorn-render: the album reaches " << juce::String (outcome.loudnessLufs, 2) << " LUFS with --gain "
                  << juce::String (outcome.gainDb, 3) << " on every file (" << outcome.trials << " trials)\n";
        return outcome.gainDb;
    }
}
}
