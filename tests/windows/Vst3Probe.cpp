// halvorn-vst3-probe: loads the Halvorn VST3 bundle the way a host does and checks what a host
// sees: the module's entry points, the factory and its two classes, buses and layouts, latency,
// parameters, state and the audio of one reference render.
//
//   halvorn-vst3-probe BUNDLE                          identity, buses, parameters, state
//   halvorn-vst3-probe BUNDLE --write-reference DIR    also saves a render and a state blob
//   halvorn-vst3-probe BUNDLE --reference DIR          also compares with a saved render and
//                                                      restores the saved state blob
//   halvorn-vst3-probe BUNDLE --editor DONE_FILE       opens the editor in a window and keeps
//                                                      it open until DONE_FILE exists (Windows)
//
// Each check prints one line; the last line counts them, and the exit code is 1 if any failed.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

#include "common/ReferenceRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

// Gives the interface id of IPlugView its storage, which the SDK header only declares. The macro
// takes the qualified name, so it stands outside the namespaces, and the program may hold just one
// such definition.
DEF_CLASS_IID (Steinberg::IPlugView)

using namespace Steinberg;

namespace
{
int passed = 0;
int failed = 0;

// Prints its line whether the check passed or not, and hands ok back so that a caller can stop
// when later steps depend on it. An empty detail is left out together with its colon.
bool check (bool ok, const std::string& what, const std::string& detail = {})
{
    std::printf ("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    (ok ? passed : failed)++;
    return ok;
}

std::string quoted (const std::string& s)    { return "\"" + s + "\""; }

// Reads up to the terminating zero, or the whole array if there is none. Characters outside ASCII
// become '?' instead of being cut down to some other character.
template <size_t size>
std::string fromString128 (const Vst::TChar (&text)[size])
{
    std::string result;

    for (auto c : text)
    {
        if (c == 0)
            break;

        result += c < 128 ? static_cast<char> (c) : '?';
    }

    return result;
}

std::string hexBytes (const char* data, size_t size)
{
    std::string result;
    char byte[4];

    for (size_t i = 0; i < size; ++i)
    {
        // The cast keeps a byte of 0x80 or above from being sign-extended, which would turn EF
        // into FFFFFFEF. The bytes 01 and EF come out as "01 EF".
        std::snprintf (byte, sizeof (byte), i == 0 ? "%02X" : " %02X", static_cast<unsigned char> (data[i]));
        result += byte;
    }

    return result;
}

// Binary mode keeps Windows from translating line ends. A file that cannot be opened reads as
// empty, which is how callers notice a missing one.
std::vector<char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

bool writeFile (const std::string& path, const void* data, size_t size)
{
    std::ofstream out (path, std::ios::binary);
    out.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));
    return static_cast<bool> (out);
}

// Takes the file's bytes as floats in the machine's own byte order. Bytes beyond the last whole
// float are dropped, so 10 bytes give two samples. The render check compares the count with the
// signal it generates, which is where a truncated file is caught.
std::vector<float> readFloats (const std::string& path)
{
    const auto bytes = readFile (path);
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

// What a host must see. The class ids are JUCE's layout of the manufacturer code 'TlVc' and the
// plug-in code 'HlVn' behind two fixed words per class.
constexpr const char* vendor = "Tolvanic";
constexpr const char* pluginName = "Halvorn";
constexpr const char* version = "1.0.1";
constexpr const char* subCategories = "Fx|Distortion|Mastering";
// The framework's client reports the version of the SDK it was built with: "VST 3.7.2" for the
// SDK in JUCE 7.0.5, "VST 3.8.0" for JUCE 8's; the probe is built against the same SDK.
constexpr const char* sdkVersion = kVstVersionString;

struct ExpectedClass
{
    const char* category;
    std::array<unsigned char, 16> cid;
};

// Looked up by the factory's class index, so the order matters: the audio effect has to be class 0
// and the controller class 1. The ids are written in COM order.
constexpr ExpectedClass expectedClasses[] = {
    { kVstAudioEffectClass,
      { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' } },
    { kVstComponentControllerClass,
      { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' } },
};

// Class ids are stored in COM order on Windows, the first three fields little-endian; elsewhere the
// SDK stores every field big-endian.
std::array<unsigned char, 16> platformByteOrder (std::array<unsigned char, 16> comOrder)
{
   #if ! defined (_WIN32)
    // Off Windows the leading bytes 01 EF CD AB become AB CD EF 01, and the component's next two
    // pairs, 82 91 and EB FA, become 91 82 and FA EB. The last eight bytes are the same in both
    // layouts.
    std::reverse (comOrder.begin(), comOrder.begin() + 4);
    std::reverse (comOrder.begin() + 4, comOrder.begin() + 6);
    std::reverse (comOrder.begin() + 6, comOrder.begin() + 8);
   #endif
    return comOrder;
}

// One parameter as the controller must describe it, with the text it shows at its default and at
// one other normalised value. In VST3 a step count of 0 means a continuous parameter and 1 a
// switch with two states.
struct ExpectedParameter
{
    const char* id;
    const char* title;
    double defaultNormalised;
    const char* defaultText;
    int32 stepCount;
    double otherNormalised;
    const char* otherText;
};

// Listed in the order of the controller's parameter indices. The second values probe the text
// conversion: shape at 0.48 is 0.48 * 2 - 1 = -0.04, shown with one decimal as -0.0, and crop at
// 0.995 is 99.5, shown without decimals as 100. A new row also needs an entry in stateValues, or
// its stored value is 0.0.
constexpr ExpectedParameter expectedParameters[] = {
    { "gain",              "Gain",              0.5,           "0.0",  0, 1.0,   "24.0" },
    { "shape",             "Shape",             0.5,           "0.0",  0, 0.48,  "-0.0" },
    { "size",              "Soft",              3.34f / 12.0f, "3.3",  0, 0.5,   "6.0"  },
    { "crop",              "Hard",              0.1,           "10",   0, 0.995, "100"  },
    { "gain_compensation", "Gain Compensation", 0.0,           "Off",  1, 1.0,   "On"   },
    { "trim",              "Trim",              1.0,           "0.0",  0, 0.5,   "-1.5" },
    { "digital_clip",      "Zero Guard",        1.0,           "On",   1, 0.0,   "Off"  },
    { "out",               "Out",               1.0,           "0.0",  0, 0.5,   "-3.0" },
};

constexpr auto numParameters = static_cast<int> (std::size (expectedParameters));

// Values the state checks store and expect back, in the order of expectedParameters.
constexpr double stateValues[numParameters] = { 0.9, 0.1, 0.7, 0.33, 1.0, 0.2, 0.0, 0.4 };

// The framework's VST3 client numbers a parameter by the 31-bit hash of its string id.
Vst::ParamID vstParamId (const char* id)
{
    // Unsigned arithmetic may wrap on long ids without harm to the result, and the mask at the end
    // clears the top bit. For "out" the steps are 111, then 111 * 31 + 117 = 3558, then 3558 * 31
    // + 116 = 110414.
    uint32_t hash = 0;

    for (auto* c = id; *c != 0; ++c)
        hash = 31u * hash + static_cast<unsigned char> (*c);

    return hash & 0x7FFFFFFFu;
}

constexpr Vst::ParamID bypassParamId = 0x62797073; // 'byps'

// The host context that Instance passes to initialize() of both the component and the controller.
// It answers with a name and offers no other service.
class ProbeHost : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Halvorn probe";
        size_t i = 0;

        for (; text[i] != 0; ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);

        name[i] = 0;
        return kResultOk;
    }

    // Hosts create message and attribute objects for a plug-in here. This one declines, and clears
    // the pointer so that the caller is not left with an undefined one.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Each macro compares the requested id and, on a match, stores the cast pointer, counts a
        // reference and returns. Reaching the lines below therefore means an unknown interface,
        // for which the pointer must be null.
        QUERY_INTERFACE (iid, obj, FUnknown::iid, Vst::IHostApplication)
        QUERY_INTERFACE (iid, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
        *obj = nullptr;
        return kNoInterface;
    }

    // The counts are constant because the one object of this class is a global that outlives the
    // plug-in instances; a release must not delete it.
    uint32 PLUGIN_API addRef() override     { return 1; }
    uint32 PLUGIN_API release() override    { return 1; }
};

ProbeHost host;

// The module binary inside the bundle, loaded and entered as a host does on this platform.
class Module
{
public:
    explicit Module (const std::string& bundle)
    {
        // For a bundle path ending in /Halvorn.vst3 the name is Halvorn.vst3 and the stem Halvorn.
        // A path without a separator works too: find_last_of gives npos, and adding 1 wraps it to
        // 0. The path must not end in a separator, as the name would then be empty.
        const auto name = bundle.substr (bundle.find_last_of ("/\\") + 1);
        const auto stem = name.substr (0, name.rfind ('.'));

       #if defined (_WIN32)
        path = bundle + "\\Contents\\x86_64-win\\" + stem + ".vst3";
        handle = LoadLibraryA (path.c_str());
        // symbol() returns null when the library did not load, so the lookup needs no test of its
        // own; the chain below stops before it would call a null entry.
        const auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
        entered = handle != nullptr && entry != nullptr && entry();
       #else
        path = bundle + "/Contents/x86_64-linux/" + stem + ".so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
        // ModuleEntry receives the library's own handle, unlike InitDll, which takes no argument.
        entered = handle != nullptr && entry != nullptr && entry (handle);
       #endif
        check (handle != nullptr, "module loads", path);
        check (entered, "module entry succeeds");
    }

    // Must run after the last plug-in object is released, because the code of those objects is
    // unloaded here. The exit function's answer is counted as a check, so the module also has to
    // be destroyed before the summary is printed.
    ~Module()
    {
        if (handle == nullptr)
            return;

       #if defined (_WIN32)
        const auto exit = reinterpret_cast<bool (*)()> (symbol ("ExitDll"));
        check (exit != nullptr && exit(), "ExitDll succeeds");
        FreeLibrary (static_cast<HMODULE> (handle));
       #else
        const auto exit = reinterpret_cast<bool (*)()> (symbol ("ModuleExit"));
        check (exit != nullptr && exit(), "ModuleExit succeeds");
        dlclose (handle);
       #endif
    }

    void* symbol (const char* name) const
    {
        if (handle == nullptr)
            return nullptr;

       #if defined (_WIN32)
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

       #if defined (_WIN32)
        // On Windows a module handle is the address at which the image is mapped, and the offsets
        // in its tables are relative to that address. The walk goes from the DOS header to the NT
        // headers and on to the export directory. The handle must not be null; main gets here only
        // once the module is entered.
        const auto* base = static_cast<const unsigned char*> (handle);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
        const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];

        if (entry.Size != 0)
        {
            const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base + entry.VirtualAddress);
            const auto* nameOffsets = reinterpret_cast<const DWORD*> (base + directory->AddressOfNames);
            // This is the size of the address table, which also covers functions exported by
            // ordinal alone, so it can exceed the number of names.
            numFunctions = directory->NumberOfFunctions;

            for (DWORD i = 0; i < directory->NumberOfNames; ++i)
                names.emplace_back (reinterpret_cast<const char*> (base + nameOffsets[i]));
        }
       #endif

        std::sort (names.begin(), names.end());
        return names;
    }

    bool isEntered() const    { return entered; }

    const std::string& getPath() const    { return path; }

private:
    std::string path;
    void* handle = nullptr;
    bool entered = false;
};

// One plug-in instance wired up as a host wires it: component and controller created from the
// factory, initialised with the host context and connected to each other.
struct Instance
{
    // Null members show how far the construction got, and isComplete() sums them up. The smart
    // pointers drop their references only after the destructor's body has run, so terminate()
    // still finds living objects.
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;

    Instance (IPluginFactory& factory, const TUID componentId)
    {
        void* object = nullptr;

        if (factory.createInstance (componentId, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
            return;

        // createInstance hands over an object that already carries a reference, so owned() takes
        // it without adding another.
        component = owned (static_cast<Vst::IComponent*> (object));

        if (component->initialize (&host) != kResultOk)
        {
            // Cleared so that the destructor does not call terminate() on a component that never
            // initialised.
            component = nullptr;
            return;
        }

        // Asks the component for its processor interface. The pointer stays null if there is none,
        // which makes isComplete() false.
        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        TUID controllerId;
        object = nullptr;

        if (component->getControllerClassId (controllerId) == kResultOk
            && factory.createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk
            && object != nullptr)
        {
            controller = owned (static_cast<Vst::IEditController*> (object));

            if (controller->initialize (&host) != kResultOk)
            {
                controller = nullptr;
                return;
            }

            componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
            controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

            // Each side is told only about its peer, so the call has to be made in both
            // directions. The destructor tests the same condition and so disconnects just what was
            // connected.
            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
            }
        }
    }

    // Undoes the constructor backwards: the two sides are disconnected while both are still
    // initialised, then the controller and last the component are terminated.
    ~Instance()
    {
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

    bool isComplete() const    { return component != nullptr && processor != nullptr && controller != nullptr; }

    // Asks the controller how it would show a normalised value, without changing the parameter.
    // The controller must exist.
    std::string text (Vst::ParamID id, double normalised) const
    {
        Vst::String128 text {};
        controller->getParamStringByValue (id, normalised, text);
        return fromString128 (text);
    }

    // Sets the values on the controller only. saveState() asks the component, so a saved blob
    // holds them only if the plug-in carries them from one to the other, which the state checks
    // cover along the way.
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

        // Copied out before the stream is released, because getData() points into the stream's own
        // memory. A component that fails to save gives an empty vector instead.
        return { stream->getData(), stream->getData() + stream->getSize() };
    }

    // As a host restores a project: the component first, then the controller from the same data.
    // Only the component's answer counts; the SDK's controller base answers "not implemented".
    bool restoreState (std::vector<char> state)
    {
        // The stream reads straight from the vector without owning it. That is why the state is
        // taken by value: the stream's constructor wants writable memory, and this copy lives
        // until the function returns.
        auto stream = owned (new MemoryStream (state.data(), static_cast<TSize> (state.size())));
        const auto result = component->setState (stream);
        // The component's reading has moved the position; without the rewind the controller would
        // start where the component stopped.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
        return result == kResultOk;
    }
};

bool checkModuleExports (const Module& module)
{
   #if defined (_WIN32)
    uint32_t numFunctions = 0;
    const auto names = module.exportedNames (numFunctions);
    std::string list;

    for (auto& name : names)
        list += (list.empty() ? "" : " ") + name;

    // The count catches an export that has no name, and the list stands in the sorted order that
    // exportedNames() returns. Because the match is exact, a stray export fails the check just as
    // a missing one does.
    return check (numFunctions == 3 && names == std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" },
                  "exports exactly GetPluginFactory, InitDll and ExitDll", list);
   #else
    // Only the presence of the three is tested here; further exported symbols do not fail the
    // check.
    return check (module.symbol ("GetPluginFactory") != nullptr && module.symbol ("ModuleEntry") != nullptr
                      && module.symbol ("ModuleExit") != nullptr,
                  "exports GetPluginFactory, ModuleEntry and ModuleExit");
   #endif
}

#if defined (_WIN32)
// What Explorer's file properties and hosts' plug-in lists read from the module.
void checkVersionResource (const std::string& path)
{
    DWORD ignored = 0;
    // A module without the resource gives size 0 and thus an empty block, and the check below then
    // ends the function.
    std::vector<char> block (GetFileVersionInfoSizeA (path.c_str(), &ignored));

    if (! check (! block.empty() && GetFileVersionInfoA (path.c_str(), 0, (DWORD) block.size(), block.data()),
                 "module has a version resource"))
        return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    const auto hasFixed = VerQueryValueA (block.data(), "\\", reinterpret_cast<void**> (&fixed), &size) && fixed != nullptr;
    // Each field packs two 16-bit parts. 0x00010000 is the pair 1 and 0, so the high and low
    // fields together read 1.0.1.0. A new version needs new numbers here as well as in the version
    // constant.
    check (hasFixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00010000
               && fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00010000,
           "file and product version are 1.0.1.0");

    constexpr std::pair<const char*, const char*> strings[] = {
        { "CompanyName", vendor },      { "FileDescription", pluginName }, { "ProductName", pluginName },
        { "FileVersion", version },     { "ProductVersion", version },
    };

    for (auto [key, expected] : strings)
    {
        char* value = nullptr;
        // The strings sit in a block named after its language and code page. If the resource uses
        // another block name the query finds nothing, the text stays empty and the check fails. A
        // value that is found points into the block above, so it is copied to a string.
        const auto query = std::string ("\\StringFileInfo\\040904B0\\") + key;
        const auto found = VerQueryValueA (block.data(), query.c_str(), reinterpret_cast<void**> (&value), &size);
        const auto text = found && value != nullptr ? std::string (value) : std::string();
        check (text == expected, std::string ("version resource ") + key + " is " + quoted (expected), text);
    }
}
#endif

// Returns the component's class id when the factory describes both classes as expected.
bool checkFactory (IPluginFactory& factory, TUID componentId)
{
    PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == kResultOk && std::string (info.vendor) == vendor,
           "factory vendor is " + quoted (vendor), info.vendor);
    check (info.flags == PFactoryInfo::kUnicode, "factory flags are 16 (unicode)", std::to_string (info.flags));

    const auto numClasses = factory.countClasses();
    check (numClasses == 2, "factory has two classes", std::to_string (numClasses));

    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    FUnknownPtr<IPluginFactory3> factory3 (&factory);

    if (! check (factory2 != nullptr && factory3 != nullptr, "factory offers IPluginFactory2 and 3"))
        return false;

    // Only a wrong class count, or a wrong category below, makes the result false and stops the
    // run. Other mismatches count as failures, but the remaining checks still go ahead.
    bool classesOk = numClasses == 2;

    // Bounded by the two rows of the expected table, however many classes the factory reports.
    for (int32 i = 0; i < std::min (numClasses, 2); ++i)
    {
        const auto& expected = expectedClasses[i];
        const auto prefix = "class " + std::to_string (i) + " ";
        // Zeroed first, so a call that leaves them untouched yields empty strings, which then fail
        // the comparisons.
        PClassInfo2 c {};
        PClassInfoW w {};
        factory2->getClassInfo2 (i, &c);
        factory3->getClassInfoUnicode (i, &w);

        classesOk &= check (std::string (c.category) == expected.category,
                            prefix + "category is " + quoted (expected.category), c.category);
        const auto cid = platformByteOrder (expected.cid);
        check (std::memcmp (c.cid, cid.data(), 16) == 0,
               prefix + "id is " + hexBytes (reinterpret_cast<const char*> (cid.data()), 16), hexBytes (c.cid, 16));
        check (std::string (c.name) == pluginName && fromString128 (w.name) == pluginName,
               prefix + "name is " + quoted (pluginName), c.name);
        check (std::string (c.vendor) == vendor && fromString128 (w.vendor) == vendor,
               prefix + "vendor is " + quoted (vendor), c.vendor);
        check (std::string (c.version) == version, prefix + "version is " + quoted (version), c.version);
        check (std::string (c.subCategories) == subCategories,
               prefix + "subcategories are " + quoted (subCategories), c.subCategories);
        check (std::string (c.sdkVersion) == sdkVersion, prefix + "SDK version is " + quoted (sdkVersion), c.sdkVersion);
        check (c.cardinality == PClassInfo::kManyInstances, prefix + "cardinality is many instances",
               std::to_string (c.cardinality));
        check (c.classFlags == 0, prefix + "class flags are 0", std::to_string (c.classFlags));
    }

    // Go on with the id the factory gives, so that a wrong id does not hide everything else.
    PClassInfo component {};
    factory.getClassInfo (0, &component);
    // An array parameter is really a pointer, so this writes into the caller's array, and the size
    // has to come from the type: sizeof (TUID) is 16, while sizeof (componentId) would be the size
    // of a pointer.
    std::memcpy (componentId, component.cid, sizeof (TUID));
    return classesOk;
}

void checkBusesAndLayouts (Instance& p)
{
    struct ExpectedBus
    {
        Vst::BusDirection direction;
        const char* name;
    };

    for (auto bus : { ExpectedBus { Vst::kInput, "Input" }, ExpectedBus { Vst::kOutput, "Output" } })
    {
        const auto side = std::string (bus.direction == Vst::kInput ? "input" : "output");
        const auto count = p.component->getBusCount (Vst::kAudio, bus.direction);
        Vst::BusInfo info {};
        p.component->getBusInfo (Vst::kAudio, bus.direction, 0, info);

        check (count == 1, "one audio " + side + " bus", std::to_string (count));
        check (fromString128 (info.name) == bus.name && info.channelCount == 2 && info.busType == Vst::kMain
                   && (info.flags & Vst::BusInfo::kDefaultActive) != 0,
               side + " bus is the active stereo main bus " + quoted (bus.name),
               quoted (fromString128 (info.name)) + ", " + std::to_string (info.channelCount) + " channels");
        check (p.component->getBusCount (Vst::kEvent, bus.direction) == 0, "no event " + side + " bus");
    }

    struct Layout
    {
        const char* name;
        Vst::SpeakerArrangement in, out;
        bool accepted;
    };

    // The accepted layouts come after the refused ones and stereo is the last, so the instance is
    // left with a layout it has accepted.
    constexpr Layout layouts[] = {
        { "mono in, stereo out",   Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kStereo, false },
        { "stereo in, mono out",   Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono,   false },
        { "5.1 in, 5.1 out",       Vst::SpeakerArr::k51,     Vst::SpeakerArr::k51,     false },
        { "mono in, mono out",     Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kMono,   true  },
        { "stereo in, stereo out", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true  },
    };

    for (auto layout : layouts)
    {
        const auto result = p.processor->setBusArrangements (&layout.in, 1, &layout.out, 1);
        Vst::SpeakerArrangement in = 0, out = 0;
        p.processor->getBusArrangement (Vst::kInput, 0, in);
        p.processor->getBusArrangement (Vst::kOutput, 0, out);

        // An accepted layout must also be reported back by both buses. For a refused one only the
        // answer counts, since VST3 lets a plug-in settle on another arrangement of its own.
        if (layout.accepted)
            check (result == kResultTrue && in == layout.in && out == layout.out,
                   std::string (layout.name) + " is accepted");
        else
            check (result != kResultTrue, std::string (layout.name) + " is refused");
    }
}

// Needs an instance that has had no setup and no activation, because the first check is about the
// latency a host reads right after creation. runChecks therefore calls it before the other checks.
void checkProcessorAnswers (Instance& p)
{
    const auto latency = p.processor->getLatencySamples();
    check (latency == 5, "latency is 5 samples right after creation", std::to_string (latency));
    check (p.processor->getTailSamples() == 0, "no tail", std::to_string (p.processor->getTailSamples()));
    check (p.processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "processes 32-bit samples");
    check (p.processor->canProcessSampleSize (Vst::kSample64) != kResultTrue, "refuses 64-bit samples");
}

void checkParameters (Instance& p)
{
    const auto count = p.controller->getParameterCount();
    check (count == numParameters + 1, "eight parameters and the bypass", std::to_string (count));

    // The smaller count keeps the index within both the table and the controller's list. With too
    // few parameters the check above has failed already, and the missing ones are passed over
    // here.
    for (int i = 0; i < std::min (count, numParameters); ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto prefix = "parameter " + std::to_string (i) + " " + quoted (expected.id) + " ";
        Vst::ParameterInfo info {};
        p.controller->getParameterInfo (i, info);

        check (info.id == vstParamId (expected.id) && fromString128 (info.title) == expected.title,
               prefix + "is " + quoted (expected.title), quoted (fromString128 (info.title)) + " id " + std::to_string (info.id));
        // The flags must equal kCanAutomate exactly, so a parameter that is also hidden or
        // read-only fails. The default is compared with a tolerance because a value such as 3.34f
        // / 12.0f is rounded to float before it is widened to double.
        check (info.flags == Vst::ParameterInfo::kCanAutomate && info.stepCount == expected.stepCount
                   && std::abs (info.defaultNormalizedValue - expected.defaultNormalised) < 1.0e-6,
               prefix + "is automatable with its default and step count",
               "flags " + std::to_string (info.flags) + ", steps " + std::to_string (info.stepCount)
                   + ", default " + std::to_string (info.defaultNormalizedValue));

        const auto defaultText = p.text (info.id, info.defaultNormalizedValue);
        const auto otherText = p.text (info.id, expected.otherNormalised);
        check (defaultText == expected.defaultText && otherText == expected.otherText,
               prefix + "reads " + quoted (expected.defaultText) + " at its default and "
                   + quoted (expected.otherText) + " at " + std::to_string (expected.otherNormalised),
               quoted (defaultText) + ", " + quoted (otherText));
    }

    if (count > numParameters)
    {
        Vst::ParameterInfo info {};
        p.controller->getParameterInfo (numParameters, info);
        check (info.id == bypassParamId && (info.flags & Vst::ParameterInfo::kIsBypass) != 0
                   && fromString128 (info.title) == "Bypass",
               "last parameter is the framework's bypass", quoted (fromString128 (info.title)));
    }
}

// Gathers the deviating parameters into one line instead of stopping at the first. The values come
// from the controller, so after restoreState() this shows what the controller took from the state.
// The tolerance covers values that have passed through float: 0.33 is then off by about 1.3e-8.
bool matchesStateValues (Instance& p, const std::string& what)
{
    std::string mismatches;

    for (int i = 0; i < numParameters; ++i)
    {
        const auto id = vstParamId (expectedParameters[i].id);
        const auto value = p.controller->getParamNormalized (id);

        if (std::abs (value - stateValues[i]) > 1.0e-6)
            mismatches += std::string (mismatches.empty() ? "" : ", ") + expectedParameters[i].id + " " + std::to_string (value);
    }

    return check (mismatches.empty(), what, mismatches);
}

// The processor's blob (magic, length, one line of XML, a zero byte) comes first; the framework's
// VST3 client appends its own bypass record behind it.
void checkStateLayout (const std::vector<char>& state)
{
    uint32_t magic = 0, length = 0;

    // A shorter state leaves both numbers at 0, and the size test below then fails as well.
    if (state.size() >= 8)
    {
        std::memcpy (&magic, state.data(), 4);
        std::memcpy (&length, state.data() + 4, 4);
    }

    // Strictly greater, because a zero byte follows the text: with a length of 100 the state needs
    // at least 109 bytes. The same test guards the read of state[8 + length] further down.
    const auto xmlFits = state.size() > 8 + static_cast<size_t> (length);
    const auto xml = xmlFits ? std::string (state.data() + 8, length) : std::string();
    size_t children = 0;

    // The space in the search text keeps the enclosing PARAMS element from being counted as a
    // child.
    for (auto at = xml.find ("<PARAM "); at != std::string::npos; at = xml.find ("<PARAM ", at + 1))
        ++children;

    const std::string trailer = "JUCEPrivateData";

    check (magic == 0x21324356 && xmlFits && state[8 + length] == 0, "state starts with the binary XML header",
           "magic " + std::to_string (magic) + ", length " + std::to_string (length) + " of " + std::to_string (state.size()));
    check (xml.rfind ("<?xml", 0) == 0 && xml.find ("<PARAMS>") != std::string::npos && children == numParameters
               && xml.find ('\n') == std::string::npos,
           "state XML is one line with PARAMS and eight PARAM children", std::to_string (children) + " children");
    // The size test has to come first, since stepping back 15 characters from the end of a shorter
    // state would leave the buffer.
    check (state.size() > trailer.size()
               && std::equal (trailer.begin(), trailer.end(), state.end() - static_cast<long> (trailer.size())),
           "state ends with the framework's bypass record");
}

void checkState (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference)
{
    std::vector<char> saved;

    {
        // Destroyed at the end of this block, so the second instance cannot take its values from
        // one that is still alive.
        Instance first (factory, componentId);
        first.setParameters (stateValues);
        saved = first.saveState();
        checkStateLayout (saved);
    }

    Instance second (factory, componentId);
    check (second.restoreState (saved), "a new instance accepts the saved state");
    matchesStateValues (second, "a new instance restores all eight values");

    // Too short to hold the header: the plug-in ignores it and keeps what it had.
    second.restoreState ({ 'g', 'a', 'r', 'b', 'a', 'g', 'e', '!' });
    // What the call above answered is not looked at; the values restored from the first instance
    // are what must still be there.
    matchesStateValues (second, "an 8-byte blob leaves every value unchanged");

    if (writeReference)
    {
        check (writeFile (referenceDir + "/state.bin", saved.data(), saved.size()), "state written to " + referenceDir);
    }
    else if (! referenceDir.empty())
    {
        const auto foreign = readFile (referenceDir + "/state.bin");
        Instance third (factory, componentId);
        check (! foreign.empty() && third.restoreState (foreign), "the reference state is accepted",
               std::to_string (foreign.size()) + " bytes");
        matchesStateValues (third, "the reference state restores all eight values");
        // Equal bytes prove more than equal values: the order and number format in the XML and the
        // trailing record must come out the same too.
        check (third.saveState() == foreign, "saving it again gives the same bytes");
    }
}

// The instance playing: the reference settings applied, the buses switched on (a bus carries
// audio only once the host has done so), processing in blocks of the reference size.
class Playback
{
public:
    // The settings go to the controller first. The processor is then set up while the component is
    // still inactive, as VST3 requires for setupProcessing, and activation and the start of
    // processing follow in that order. The instance is kept by reference and must outlive this
    // object.
    explicit Playback (Instance& instance) : p (instance)
    {
        using namespace ReferenceRender;

        for (auto& setting : settings)
            p.controller->setParamNormalized (vstParamId (setting.id), setting.normalised);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        p.processor->setupProcessing (setup);
        p.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        p.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        p.component->setActive (true);
        p.processor->setProcessing (true);

        // Sized once and then left alone: the bus structures point to the pointer arrays and those
        // to the vectors' memory, so a later resize, or a copy of this object, would break the
        // links.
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
        // The samples lie frame by frame: with two channels, frame 3 of channel 1 is at 3 * 2 + 1
        // = 7. The caller's block must hold frames * channels floats.
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c)
                in[c][i] = interleaved[i * channels + c];

        // Pointers not set below stay null, so the block brings no parameter changes, events or
        // timing; this class hands settings to the controller alone.
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = static_cast<int32> (frames);
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        const auto result = p.processor->process (data);

        // The copy is made whatever the result was, so a caller has to go by the return value.
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < channels; ++c)
                interleaved[i * channels + c] = out[c][i];

        return result == kResultOk;
    }

private:
    static constexpr auto frames = static_cast<size_t> (ReferenceRender::blockSize);
    static constexpr auto channels = static_cast<size_t> (ReferenceRender::numChannels);

    Instance& p;
    std::array<std::vector<float>, channels> in, out;
    std::array<float*, channels> inPointers {}, outPointers {};
    Vst::AudioBusBuffers inBus, outBus;
};

// Takes the samples by value and overwrites that copy block by block, so the caller's input stays
// intact. The vector must hold numBlocks * blockSize * numChannels floats.
std::vector<float> render (Instance& p, std::vector<float> samples)
{
    using namespace ReferenceRender;
    Playback playback (p);
    bool processed = true;

    // A refused block does not end the loop; it is remembered and reported once for the whole
    // signal.
    for (int block = 0; block < numBlocks; ++block)
        processed &= playback.process (samples.data() + block * blockSize * numChannels);

    check (processed, "every block processes", std::to_string (numBlocks) + " blocks of " + std::to_string (blockSize));
    return samples;
}

// exp, sin and pow come from a different C library on each side, and each may round its last bit
// its own way; this bounds how far the two renders may drift apart (about -120 dB).
constexpr float renderTolerance = 1.0e-6f;

void checkRender (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference)
{
    const auto generated = ReferenceRender::interleavedInput();
    Instance p (factory, componentId);

    if (writeReference)
    {
        const auto output = render (p, generated);
        check (writeFile (referenceDir + "/input.f32", generated.data(), generated.size() * sizeof (float))
                   && writeFile (referenceDir + "/output.f32", output.data(), output.size() * sizeof (float)),
               "render written to " + referenceDir);
        return;
    }

    // Render the very input the other side rendered, so that only the processing is compared.
    const auto input = readFloats (referenceDir + "/input.f32");
    const auto reference = readFloats (referenceDir + "/output.f32");

    // Missing files read as empty, so they end here too, before the reference is indexed by the
    // length of the output.
    if (! check (input.size() == generated.size() && reference.size() == generated.size(), "the reference render is complete",
                 std::to_string (input.size()) + " input and " + std::to_string (reference.size()) + " output samples"))
        return;

    size_t inputDifferences = 0;

    // Compared as bytes, so 0.0 and -0.0 count as different. The number is only reported, to show
    // whether the two sides generate the same signal; it does not decide the check.
    for (size_t i = 0; i < input.size(); ++i)
        inputDifferences += std::memcmp (&input[i], &generated[i], sizeof (float)) != 0 ? 1 : 0;

    const auto output = render (p, input);
    size_t identical = 0;
    float largest = 0.0f;

    for (size_t i = 0; i < output.size(); ++i)
    {
        identical += std::memcmp (&output[i], &reference[i], sizeof (float)) == 0 ? 1 : 0;
        largest = std::max (largest, std::abs (output[i] - reference[i]));
    }

    char detail[200];
    // The condition avoids taking the logarithm of 0 when there is no difference. A difference of
    // 1e-6 prints as 20 * -6 = -120.0 dB.
    std::snprintf (detail, sizeof (detail), "%zu of %zu samples bit-identical, largest difference %.3g (%.1f dB); "
                                            "the input generated here differs in %zu samples",
                   identical, output.size(), (double) largest, largest > 0.0f ? 20.0 * std::log10 (largest) : -INFINITY,
                   inputDifferences);
    check (largest <= renderTolerance, "the render matches the reference within 1e-6", detail);
}

#if defined (_WIN32)
// Opens the editor in a window, feeds the plug-in audio and serves the window's messages until the
// done file appears. The order at the end matters: the view is removed and released before the
// window that hosts it is destroyed.
void showEditor (IPluginFactory& factory, const TUID componentId, const std::string& doneFile)
{
    Instance p (factory, componentId);
    auto view = owned (p.controller->createView (Vst::ViewType::kEditor));

    if (! check (view != nullptr, "the controller creates an editor view"))
        return;

    check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "the view supports HWND");

    ViewRect size;
    view->getSize (&size);
    check (size.getWidth() == 900 && size.getHeight() == 475, "the editor is 900 x 475",
           std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight()));

    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
    windowClass.lpszClassName = "HalvornProbeWindow";
    RegisterClassA (&windowClass);

    // The view's size is that of the client area, so the frame is enlarged by the borders and the
    // title bar before the window is created.
    RECT frame { 0, 0, size.getWidth(), size.getHeight() };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const auto window = CreateWindowA (windowClass.lpszClassName, pluginName, WS_OVERLAPPEDWINDOW, 0, 0,
                                       frame.right - frame.left, frame.bottom - frame.top,
                                       nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow (window, SW_SHOWNORMAL);

    if (! check (view->attached (window, kPlatformTypeHWND) == kResultOk, "the view attaches to a window"))
        return;

    UpdateWindow (window);
    std::printf ("editor open\n");
    // Output to a pipe or file is buffered, so without the flush whoever waits for this line might
    // not see it until much later.
    std::fflush (stdout);

    // Serve the window until whoever looks at it is done, giving up after a minute or so, and play
    // the reference signal meanwhile so that the meter has levels to show.
    using namespace ReferenceRender;
    const auto signal = interleavedInput();
    std::vector<float> block ((size_t) (blockSize * numChannels));
    Playback playback (p);

    // 6000 rounds with a sleep of 10 ms take at least 60 seconds. The loop ends earlier once the
    // done file's attributes can be read, that is, once it exists.
    for (int i = 0; i < 6000 && GetFileAttributesA (doneFile.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    {
        // The modulo starts the signal again after its last block. Each block is copied out
        // because process() overwrites what it is given, and the signal has to stay intact for the
        // next pass.
        const auto first = signal.begin() + (i % numBlocks) * blockSize * numChannels;
        std::copy (first, first + blockSize * numChannels, block.begin());
        playback.process (block.data());

        // JUCE passes its repaints on at each vertical blank, which it waits for through DXGI;
        // Wine 8 answers that wait with "not implemented", so have the window repainted whole.
        if (i % 10 == 0)
            RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);

        MSG message;

        // Takes the waiting messages without blocking, so the audio goes on when there are none.
        // The window belongs to this thread, so its messages have to be dispatched here.
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }

        Sleep (10);
    }

    check (view->removed() == kResultOk, "the view detaches");
    view = nullptr;
    DestroyWindow (window);
}
#endif

void runChecks (IPluginFactory& factory, const TUID componentId, const std::string& option, const std::string& argument)
{
    // The editor run stands alone: none of the checks below take place, and off Windows it counts
    // as a failure.
    if (option == "--editor")
    {
       #if defined (_WIN32)
        showEditor (factory, componentId, argument);
       #else
        check (false, "the editor check runs on Windows only");
       #endif
        return;
    }

    {
        // The block ends this instance before the state and render checks create their own. An
        // incomplete instance stops the run, because the checks that follow use its interfaces
        // without testing them for null.
        Instance p (factory, componentId);

        if (! check (p.isComplete(), "component and controller are created, initialised and connected"))
            return;

        checkProcessorAnswers (p);
        checkBusesAndLayouts (p);
        checkParameters (p);
    }

    const auto writeReference = option == "--write-reference";
    checkState (factory, componentId, argument, writeReference);

    if (! argument.empty())
        checkRender (factory, componentId, argument, writeReference);
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE [--reference DIR | --write-reference DIR | --editor DONE_FILE]\n", argv[0]);
        return 2;
    }

    // An option counts only together with its value; given alone it is ignored and the plain
    // checks run.
    const std::string option = argc > 3 ? argv[2] : "";
    const std::string argument = argc > 3 ? argv[3] : "";

    {
        // In a block of its own, so that the module is unloaded, and its exit function checked,
        // before the counts are printed.
        Module module (argv[1]);
        const auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (module.symbol ("GetPluginFactory"));

        if (module.isEntered() && check (getFactory != nullptr, "GetPluginFactory is exported"))
        {
            checkModuleExports (module);
           #if defined (_WIN32)
            checkVersionResource (module.getPath());
           #endif

            // Released at the end of the inner block, while the module is still loaded; once it is
            // unloaded, the code that releases the factory would be gone.
            auto factory = owned (getFactory());
            TUID componentId {};

            if (check (factory != nullptr, "GetPluginFactory returns a factory") && checkFactory (*factory, componentId))
                runChecks (*factory, componentId, option, argument);
        }
    }

    std::printf ("%d passed, %d failed\n", passed, failed);
    // At least one passed check is required, so a run that checked nothing does not end as a
    // success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
