/*
 * Loads the module, takes its factory and builds instances that process stereo blocks, with small
 * host-side objects for whatever the plug-in calls back into. A test creates a Module, then an
 * Instance from its factory, and calls start() before process(). Parameter changes travel as a
 * Changes object holding one Queue per added parameter, and saved state travels through a Stream.
 * Instances must be destroyed before their Module, because their destructors still call into its
 * code, and the HostContext must outlive them.
 */
#pragma once

// The built VST3 module driven through the SDK's interfaces alone, as a host that is not JUCE
// drives it: for what JUCE's hosting classes would change on the way (they send a parameter
// value to the edit controller as well as into the process call, and the controller clamps).

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace RawVst3
{
using namespace Steinberg;

// The framework's VST3 client numbers a parameter by the 31-bit hash of its string id.
inline Vst::ParamID paramId (const char* id)
{
    // Unsigned arithmetic wraps on long ids, as the hash needs. For "out" the steps are 111, then
    // 31 * 111 + 117 = 3558, then 31 * 3558 + 116 = 110414; the final mask clears the top bit.
    uint32_t hash = 0;

    for (auto* c = id; *c != 0; ++c)
        hash = 31u * hash + static_cast<unsigned char> (*c);

    return hash & 0x7FFFFFFFu;
}

inline juce::String toString (const Vst::String128 text)
{
    // The cast only changes the type of the 16-bit units. Reading stops at the terminating zero,
    // so the text must have one.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// Objects that live on the stack of a test: reference counts are not kept.
template <typename Interface>
struct Unowned : Interface
{
    // Only the object's own interface and FUnknown are answered. Other requests get a null pointer
    // along with the error code, so the caller is not left with a stale one.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The constant 1 means release() never deletes anything. The object must therefore outlive the
    // plug-in's use of it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct HostContext : Unowned<Vst::IHostApplication>
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        std::memset (name, 0, sizeof (Vst::String128));
        const char text[] = "halvorn-host raw";

        // sizeof counts the terminating zero, so 17 units are copied for 16 characters, each
        // widened to 16 bits.
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);

        return kResultOk;
    }

    // This host makes no objects, such as messages, for the plug-in; a request gets null and an
    // error code.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

struct Queue : Unowned<Vst::IParamValueQueue>
{
    Vst::ParamID id = 0;
    // Pairs of sample offset and normalised value, kept in the order they were added and not
    // sorted by offset.
    std::vector<std::pair<int32, Vst::ParamValue>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        // An index outside the list leaves both output arguments untouched.
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        // The new point's index is the size before it is appended: 0 for the first, 1 for the
        // second.
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultTrue;
    }
};

struct Changes : Unowned<Vst::IParameterChanges>
{
    // Queues are held by pointer so that an address handed to a caller stays valid when the vector
    // grows.
    std::vector<std::unique_ptr<Queue>> queues;

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // A new queue is made even if one with the same id exists, so one set() per id and block
        // keeps a single queue per parameter.
        index = (int32) queues.size();
        queues.push_back (std::make_unique<Queue>());
        queues.back()->id = id;
        return queues.back().get();
    }

    void set (Vst::ParamID id, double value)
    {
        int32 index = 0;
        // Offset 0 places the change at the first sample of the block. The index variable serves
        // both calls, and its results are not needed.
        addParameterData (id, index)->addPoint (0, value, index);
    }
};

struct Stream : Unowned<IBStream>
{
    std::vector<char> data;
    // Shared by reading, writing and seeking. It must not pass the end of the data, since read()
    // subtracts it from the size in unsigned arithmetic.
    size_t position = 0;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A negative request counts as zero, and a request past the end is cut short: at position
        // 8 of 10 bytes, asking for 5 gives 2. The result is still kResultOk, so a caller sees the
        // end only through the byte count.
        const auto count = std::min ((size_t) std::max (numBytes, 0), data.size() - position);

        if (count > 0)
            std::memcpy (buffer, data.data() + position, count);
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Writing replaces bytes from the position on and grows the data only when it runs past
        // the end: 5 bytes at position 8 of 10 make the size 13.
        data.resize (std::max (data.size(), position + (size_t) numBytes));
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += (size_t) numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position
                                                                      : (int64) data.size();
        // The clamp keeps the position within the data. With 10 bytes, -3 from the end lands on 7,
        // and 20 from the start lands on 10.
        position = (size_t) juce::jlimit ((int64) 0, (int64) data.size(), base + pos);

        if (result != nullptr)
            *result = (int64) position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = (int64) position;
        return kResultOk;
    }
};

// A stream that hands out at most `chunk` bytes a read and fails every read from byte
// `failAt` on, as a damaged disk or a network share does part-way.
struct FailingStream : Stream
{
    // With both defaults left at SIZE_MAX, this reads just like a plain Stream.
    size_t failAt = SIZE_MAX;
    size_t chunk = SIZE_MAX;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Cleared first, so a failing read reports zero bytes instead of leaving an old count in
        // place.
        if (numBytesRead != nullptr)
            *numBytesRead = 0;

        if (position >= failAt)
            return kResultFalse;

        // The check above guarantees that failAt - position is at least 1. With failAt 16 and
        // chunk 7, large requests on a longer stream give 7, 7 and 2 bytes, and the next read
        // fails.
        const auto count = std::min ({ (size_t) std::max (numBytes, 0), chunk, failAt - position });
        return Stream::read (buffer, (int32) count, numBytesRead);
    }
};

// The module, loaded and entered once for all instances of a test.
class Module
{
public:
    explicit Module (const juce::String& bundle)
    {
        const auto file = juce::File (bundle).getChildFile ("Contents/x86_64-linux/Halvorn.so");

        // Returning early leaves the factory null, which is how callers learn that loading failed.
        if (! library.open (file.getFullPathName()))
            return;

        auto entry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*) ()> (library.getFunction ("GetPluginFactory"));

        // The module's entry function has to succeed before the factory is requested; it receives
        // the native library handle.
        if (entry != nullptr && getFactory != nullptr && entry (library.getNativeHandle()))
            factory = getFactory();
    }

    ~Module()
    {
        // The factory is released while the module is still initialised. The library member closes
        // only after this destructor body, so ModuleExit can still be called.
        if (factory != nullptr)
            factory->release();

        if (auto exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
            exit();
    }

    IPluginFactory* getFactory() const { return factory; }

private:
    juce::DynamicLibrary library;
    IPluginFactory* factory = nullptr;
};

// One instance, component and controller connected, playing stereo blocks of 32-bit
// samples once start() has run.
class Instance
{
public:
    // A failed creation returns early and leaves the remaining pointers null, so isComplete() must
    // be checked before the instance is used.
    Instance (IPluginFactory& factory, HostContext& context)
    {
        PClassInfo info {};
        // The factory's first class is taken as the component; if it cannot be created as one, the
        // instance stays incomplete.
        factory.getClassInfo (0, &info);
        void* object = nullptr;

        if (factory.createInstance (info.cid, Vst::IComponent::iid, &object) != kResultOk)
            return;

        component = static_cast<Vst::IComponent*> (object);
        component->initialize (&context);
        // queryInterface hands out its own reference, so the processor is released separately from
        // the component although both may be one object.
        component->queryInterface (Vst::IAudioProcessor::iid, &object);
        processor = static_cast<Vst::IAudioProcessor*> (object);

        TUID controllerId;
        // The controller is a separate class here, and the component names its id.
        component->getControllerClassId (controllerId);

        if (factory.createInstance (controllerId, Vst::IEditController::iid, &object) != kResultOk)
            return;

        controller = static_cast<Vst::IEditController*> (object);
        controller->initialize (&context);
        component->queryInterface (Vst::IConnectionPoint::iid, &object);
        componentConnection = static_cast<Vst::IConnectionPoint*> (object);
        controller->queryInterface (Vst::IConnectionPoint::iid, &object);
        controllerConnection = static_cast<Vst::IConnectionPoint*> (object);
        // Each side is given the other, so messages can pass in both directions.
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    ~Instance()
    {
        // Teardown reverses the setup: stop processing, deactivate, disconnect, then terminate and
        // release. Only start() sets the flag, so an instance that never started skips the first
        // step.
        if (playing)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (componentConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
            componentConnection->release();
            controllerConnection->release();
        }

        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            processor->release();
            component->terminate();
            component->release();
        }
    }

    bool isComplete() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    // A host that keeps to the SDK activates the buses it uses; one that does not
    // (activateBuses false) leaves them as the plug-in declares them.
    void start (double sampleRate, int blockSize, bool activateBuses = true)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        // The sample rate and largest block size must be set while the component is inactive, so
        // this comes before setActive.
        processor->setupProcessing (setup);

        if (activateBuses)
        {
            component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        }

        // Activation comes before processing is switched on, as VST3 requires.
        component->setActive (true);
        processor->setProcessing (true);
        playing = true;
    }

    // Processes a stereo block in place, with the given parameter changes.
    bool process (juce::AudioBuffer<float>& buffer, Changes* changes = nullptr)
    {
        return processBuses (buffer, changes, 1) == kResultOk;
    }

    // The same, with `numBuses` as the number of input and output buses the call claims to
    // pass; only one of each is there.
    tresult processBuses (juce::AudioBuffer<float>& buffer, Changes* changes, int32 numBuses)
    {
        // The plug-in reads from this copy and writes to the caller's buffer, so writing output
        // cannot overwrite input still to be read. The buffer needs at least two channels.
        juce::AudioBuffer<float> input (buffer);
        float* inputs[2] = { input.getWritePointer (0), input.getWritePointer (1) };
        float* outputs[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        Vst::AudioBusBuffers in, out;
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = inputs;
        out.channelBuffers32 = outputs;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = buffer.getNumSamples();
        data.numInputs = numBuses;
        data.numOutputs = numBuses;
        data.inputs = &in;
        data.outputs = &out;
        // Null means no changes for this block. The structures and pointers passed here are
        // locals, valid only during the call.
        data.inputParameterChanges = changes;
        return processor->process (data);
    }

    std::vector<char> state()
    {
        // Holds the component's state only, not the controller's own, in a new stream so that two
        // results can be compared byte by byte.
        Stream stream;
        component->getState (&stream);
        return stream.data;
    }

    juce::String text (Vst::ParamID id, double normalised)
    {
        // Zero-filled, so the result is an empty string if the controller writes nothing.
        Vst::String128 text {};
        controller->getParamStringByValue (id, normalised, text);
        return toString (text);
    }

    // Public so that tests can call the interfaces directly. The instance owns these references,
    // and its destructor releases them.
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    bool playing = false;
};
}
