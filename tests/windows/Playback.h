/*
 * Plays audio through a plug-in instance one block at a time. The constructor sends the settings
 * to the controller, takes the processor through setup, bus activation, active and processing, and
 * sizes the buffers. process() then splits an interleaved block into one buffer per channel, has
 * the plug-in render it and interleaves the answer back, and the destructor undoes the last two
 * state changes in reverse. The instance is held by reference, so it must outlive this object.
 */
#pragma once

#include "Instance.h"

namespace probe
{
// The instance playing: the reference settings applied (then any overrides), the buses switched on (a bus carries
// audio only once the host has done so), processing in blocks of the reference size.
class Playback
{
public:
    explicit Playback (Instance& instance, const std::vector<ReferenceRender::Setting>& overrides = {})
        : p (instance)
    {
        using namespace ReferenceRender;

        for (auto& setting : settings)
            p.controller->setParamNormalized (vstParamId (setting.id), setting.normalised);

        // Runs after the loop above, so an override wins over a reference setting with the same id
        // while the other settings stay in force.
        for (auto& setting : overrides)
            p.controller->setParamNormalized (vstParamId (setting.id), setting.normalised);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        p.processor->setupProcessing (setup);
        p.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        p.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        p.component->setActive (true);
        p.processor->setProcessing (true);

        for (size_t c = 0; c < channels; ++c)
        {
            in[c].resize (frames);
            out[c].resize (frames);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }

        inBus.numChannels = outBus.numChannels = numChannels;
        inBus.channelBuffers32 = inPointers.data();
        outBus.channelBuffers32 = outPointers.data();
    }

    ~Playback()
    {
        p.processor->setProcessing (false);
        p.component->setActive (false);
    }

    // Processes one block of interleaved samples in place; false if the plug-in refused it.
    bool process (float* interleaved)
    {
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c)
                in[c][i] = interleaved[i * channels + c];

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = static_cast<int32> (frames);
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        const auto result = p.processor->process (data);

        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c)
                interleaved[i * channels + c] = out[c][i];

        return result == kResultOk;
    }

private:
    static constexpr auto frames = static_cast<size_t> (ReferenceRender::blockSize);
    static constexpr auto channels = static_cast<size_t> (ReferenceRender::numChannels);

    Instance& p;
    // The bus structures point to the pointer arrays and those to the memory of these vectors, so
    // the vectors must not be resized, nor the object copied, once the constructor has linked
    // them.
    std::array<std::vector<float>, channels> in, out;
    std::array<float*, channels> inPointers {}, outPointers {};
    Vst::AudioBusBuffers inBus, outBus;
};
}
