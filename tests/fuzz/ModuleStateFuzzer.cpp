#include "FuzzSupport.h"
#include "../host/RawVst3Host.h"

#include <cmath>
#include <memory>

// A host hands the built VST3 module whatever a project file holds: IComponent::setState,
// then IEditController::setComponentState, with the same bytes, as a DAW restores a session.
// Whatever the bytes, nothing crashes; a state the module refuses changes nothing; every
// parameter the controller reports stays a finite normalised value; and the instance goes on
// playing finite audio. Each input starts from the defaults.
//
// With HALVORN_FUZZ_WRITE_SEEDS naming a folder, the target writes its seeds there first:
// states the module saved at several settings.
namespace
{
using namespace Steinberg;

constexpr int blockSize = 64;

struct Host
{
    RawVst3::HostContext context;
    RawVst3::Module module { juce::File (HALVORN_FUZZ_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName() };
    std::unique_ptr<RawVst3::Instance> instance;
    std::vector<char> defaults;
};

Host* host = nullptr;

tresult setState (Vst::IComponent& component, const std::vector<char>& bytes)
{
    RawVst3::Stream stream;
    stream.data = bytes;
    return component.setState (&stream);
}

void play (RawVst3::Instance& instance)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 1.5f * (float) std::sin (i * 0.1 + c));

    HALVORN_FUZZ_CHECK (instance.process (buffer), "a block of %d samples was not processed", blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            HALVORN_FUZZ_CHECK (std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) <= 16.0f,
                                "sample %d of channel %d is %g", i, c, (double) buffer.getSample (c, i));
}

void writeSeeds (const juce::File& folder, RawVst3::Instance& instance)
{
    folder.createDirectory();
    int index = 0;

    for (const auto gain : { 0.5, 0.8, 0.1 })
    {
        RawVst3::Changes changes;
        changes.set (RawVst3::paramId ("gain"), gain);
        changes.set (RawVst3::paramId ("shape"), 1.0 - gain);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        instance.process (buffer, &changes);
        const auto state = instance.state();
        folder.getChildFile ("saved-" + juce::String (index++)).replaceWithData (state.data(), state.size());
    }

    setState (*instance.component, host->defaults);
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    host = new Host();
    HALVORN_FUZZ_CHECK (host->module.getFactory() != nullptr, "cannot load %s", HALVORN_FUZZ_VST3_MODULE);
    host->instance = std::make_unique<RawVst3::Instance> (*host->module.getFactory(), host->context);
    HALVORN_FUZZ_CHECK (host->instance->isComplete(), "cannot make an instance of %s", HALVORN_FUZZ_VST3_MODULE);
    host->instance->start (48000.0, blockSize);
    host->defaults = host->instance->state();

    if (const auto* seeds = std::getenv ("HALVORN_FUZZ_WRITE_SEEDS"))
        writeSeeds (juce::File (seeds), *host->instance);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instance = *host->instance;
    const std::vector<char> bytes (reinterpret_cast<const char*> (data), reinterpret_cast<const char*> (data) + size);
    const auto before = instance.state();

    const auto result = setState (*instance.component, bytes);
    RawVst3::Stream stream;
    stream.data = bytes;
    instance.controller->setComponentState (&stream);

    if (result != kResultOk)
        HALVORN_FUZZ_CHECK (instance.state() == before, "a refused state (result %d) changed the settings", (int) result);

    for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        HALVORN_FUZZ_CHECK (instance.controller->getParameterInfo (i, info) == kResultOk, "no information on parameter %d", i);
        const auto value = instance.controller->getParamNormalized (info.id);
        HALVORN_FUZZ_CHECK (std::isfinite (value) && value >= 0.0 && value <= 1.0, "parameter %u is at %g", info.id, value);
    }

    play (instance);
    HALVORN_FUZZ_CHECK (setState (*instance.component, host->defaults) == kResultOk, "the default state was refused");
    return 0;
}
