/*
 * Loads the plug-in module from its bundle and builds connected component and controller pairs
 * from its factory. Module opens the binary and calls its entry function, and its destructor calls
 * the exit function before unloading. Instance creates the component first, asks it for the
 * controller's class id, initialises both with the shared host object and connects them; its
 * destructor undoes this in reverse. Neither constructor returns a result, so isEntered and
 * isComplete tell whether the object can be used. Instances must be gone before their Module,
 * because their code lives in it.
 */
#pragma once

// The module and a plug-in instance, loaded and wired up as a host does.

#include "ProbeSupport.h"

namespace probe
{
// The host context passed to initialize. It offers its name and no object creation, and its
// lifetime does not depend on reference counts.
class ProbeHost : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Halvorn probe";
        size_t i = 0;

        for (; text[i] != 0; ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);

        // The loop leaves i at the text's length, here 13, so the terminator lands right behind
        // the last character.
        name[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Each macro line returns from the function when the id matches, so the lines below are
        // reached only for other interfaces.
        QUERY_INTERFACE (iid, obj, FUnknown::iid, Vst::IHostApplication)
        QUERY_INTERFACE (iid, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
        *obj = nullptr;
        return kNoInterface;
    }

    // A constant count: the object is static, so a plug-in's release must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Being inline, this is one object for all source files that include the header, and it outlives
// instances with local scope.
inline ProbeHost host;

// The module binary inside the bundle, loaded and entered as a host does on this platform.
class Module
{
public:
    explicit Module (const std::string& bundle)
    {
        // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole
        // string is the name. On Linux "out/Foo.vst3" gives the stem "Foo" and the path
        // "out/Foo.vst3/Contents/x86_64-linux/Foo.so". The bundle path must not end in a
        // separator, as the name would then be empty.
        const auto name = bundle.substr (bundle.find_last_of ("/\\") + 1);
        const auto stem = name.substr (0, name.rfind ('.'));

#if defined(_WIN32)
        path = bundle + "\\Contents\\x86_64-win\\" + stem + ".vst3";
        handle = LoadLibraryA (path.c_str());
        const auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
        // The order matters: the entry function is called only once the library has loaded and the
        // symbol was found.
        entered = handle != nullptr && entry != nullptr && entry();
#else
        path = bundle + "/Contents/x86_64-linux/" + stem + ".so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
        // Unlike InitDll, ModuleEntry takes the library handle as its argument.
        entered = handle != nullptr && entry != nullptr && entry (handle);
#endif
        check (handle != nullptr, "module loads", path);
        check (entered, "module entry succeeds");
    }

    ~Module()
    {
        if (handle == nullptr)
            return;

#if defined(_WIN32)
        // The exit function is part of the module, so it has to run before the library is
        // unloaded.
        const auto exit = reinterpret_cast<bool (*)()> (symbol ("ExitDll"));
        check (exit != nullptr && exit(), "ExitDll succeeds");
        FreeLibrary (static_cast<HMODULE> (handle));
#else
        const auto exit = reinterpret_cast<bool (*)()> (symbol ("ModuleExit"));
        check (exit != nullptr && exit(), "ModuleExit succeeds");
        dlclose (handle);
#endif
    }

    // Returns null both for an unknown name and when the module did not load, so callers need just
    // one test.
    void* symbol (const char* name) const
    {
        if (handle == nullptr)
            return nullptr;

#if defined(_WIN32)
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
#else
        return dlsym (handle, name);
#endif
    }

    // The names in the module's export table, read from the image Windows mapped.
    std::vector<std::string> exportedNames (uint32_t& numFunctions) const
    {
        std::vector<std::string> names;
        numFunctions = 0;

#if defined(_WIN32)
        // A module handle on Windows is the address the image is mapped at, so the offsets in its
        // headers can be added to it directly. The module must have loaded, as the handle is read
        // here without a test.
        const auto* base = static_cast<const unsigned char*> (handle);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
        const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];

        // A size of zero means there is no export table; the list then stays empty and the count
        // 0.
        if (entry.Size != 0)
        {
            const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base + entry.VirtualAddress);
            const auto* nameOffsets = reinterpret_cast<const DWORD*> (base + directory->AddressOfNames);
            // This also counts functions exported by ordinal alone, which have no entry in the
            // name list.
            numFunctions = directory->NumberOfFunctions;

            for (DWORD i = 0; i < directory->NumberOfNames; ++i)
                names.emplace_back (reinterpret_cast<const char*> (base + nameOffsets[i]));
        }
#endif

        // Sorted so that callers can compare against a fixed list.
        std::sort (names.begin(), names.end());
        return names;
    }

    bool isEntered() const { return entered; }

    const std::string& getPath() const { return path; }

private:
    std::string path;
    void* handle = nullptr;
    bool entered = false;
};

// One plug-in instance wired up as a host wires it: component and controller created from the
// factory, initialised with the host context and connected to each other.
struct Instance
{
    // Members are released in reverse order after the destructor body: connection points,
    // processor, controller, and the component last.
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;

    Instance (IPluginFactory& factory, const TUID componentId)
    {
        void* object = nullptr;

        if (factory.createInstance (componentId, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
            return;

        // createInstance hands over one reference, which owned adopts without adding another.
        component = owned (static_cast<Vst::IComponent*> (object));

        if (component->initialize (&host) != kResultOk)
        {
            component = nullptr;
            return;
        }

        // The processor is another interface of the component object, not an object of its own.
        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        TUID controllerId;
        // Cleared because it still holds the component's address, which would pass the null test
        // below if the next call left it untouched.
        object = nullptr;

        if (component->getControllerClassId (controllerId) == kResultOk && factory.createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk && object != nullptr)
        {
            controller = owned (static_cast<Vst::IEditController*> (object));

            if (controller->initialize (&host) != kResultOk)
            {
                controller = nullptr;
                // The component and processor stay set here, so isComplete is what reveals the
                // absent controller.
                return;
            }

            componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
            controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                // Each side is told about the other, since a connection point sends only to the
                // peer it was given.
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
            }
        }
    }

    ~Instance()
    {
        // Disconnecting comes before terminate, while both sides are still initialised. The
        // condition is the one used for connecting, so only pairs that were connected are
        // separated.
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    bool isComplete() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    std::string text (Vst::ParamID id, double normalised) const
    {
        // Zeroed, so the result is an empty string if the controller writes nothing.
        Vst::String128 text {};
        controller->getParamStringByValue (id, normalised, text);
        return fromString128 (text);
    }

    // Taking the array by reference fixes its length: a list with another number of values does
    // not compile. The values go to the controller only.
    void setParameters (const double (&values)[numParameters])
    {
        for (int i = 0; i < numParameters; ++i)
            controller->setParamNormalized (vstParamId (expectedParameters[i].id), values[i]);
    }

    std::vector<char> saveState()
    {
        auto stream = owned (new MemoryStream());

        if (component->getState (stream) != kResultOk)
            return {};

        // Copies the bytes out, since the stream and its buffer go away on return. An empty vector
        // stands for failure.
        return { stream->getData(), stream->getData() + stream->getSize() };
    }

    // As a host restores a project: the component first, then the controller from the same data.
    // Only the component's answer counts; the SDK's controller base answers "not implemented".
    bool restoreState (std::vector<char> state)
    {
        // The stream works directly on the vector's memory without copying it, so state has to
        // outlive it; as a by-value parameter it does.
        auto stream = owned (new MemoryStream (state.data(), static_cast<TSize> (state.size())));
        const auto result = component->setState (stream);
        // setState has moved the read position, so without this the controller would start reading
        // where the component stopped.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
        return result == kResultOk;
    }
};
}
