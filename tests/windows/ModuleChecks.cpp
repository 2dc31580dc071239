/*
 * Checks the plug-in binary itself: the functions it exports and, on Windows, its version
 * resource. The export check needs a loaded Module, while the resource check works from the file
 * path alone and stops early when there is no resource to read.
 */
#include "Checks.h"

namespace probe
{
bool checkModuleExports (const Module& module)
{
#if defined(_WIN32)
    uint32_t numFunctions = 0;
    const auto names = module.exportedNames (numFunctions);
    std::string list;

    for (auto& name : names)
        list += (list.empty() ? "" : " ") + name;

    // The names arrive sorted, so the expected list must be in alphabetical order too. The
    // function count is tested separately because an export without a name would not appear in the
    // list.
    return check (numFunctions == 3 && names == std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" },
                  "exports exactly GetPluginFactory, InitDll and ExitDll", list);
#else
    // Only presence is tested here, so additional exports go unnoticed on this platform.
    return check (module.symbol ("GetPluginFactory") != nullptr && module.symbol ("ModuleEntry") != nullptr && module.symbol ("ModuleExit") != nullptr,
                  "exports GetPluginFactory, ModuleEntry and ModuleExit");
#endif
}

#if defined(_WIN32)
// What Explorer's file properties and hosts' plug-in lists read from the module.
void checkVersionResource (const std::string& path)
{
    DWORD ignored = 0;
    std::vector<char> block (GetFileVersionInfoSizeA (path.c_str(), &ignored));

    // A file without version information gives size 0 and an empty block, which fails the first
    // test and skips the read.
    if (! check (! block.empty() && GetFileVersionInfoA (path.c_str(), 0, (DWORD) block.size(), block.data()),
                 "module has a version resource"))
        return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The pointer returned refers to memory inside block, so block must stay alive and unchanged
    // while it is used.
    const auto hasFixed = VerQueryValueA (block.data(), "\\", reinterpret_cast<void**> (&fixed), &size) && fixed != nullptr;
    // Each half packs two 16-bit numbers, the higher one first: 0x00010000 is 1.0, so the two
    // halves together read 1.0.1.0.
    check (hasFixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00010000 && fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00010000,
           "file and product version are 1.0.1.0");

    constexpr std::pair<const char*, const char*> strings[] = {
        { "CompanyName", vendor },
        { "FileDescription", pluginName },
        { "ProductName", pluginName },
        { "FileVersion", version },
        { "ProductVersion", version },
    };

    for (auto [key, expected] : strings)
    {
        char* value = nullptr;
        // The middle part names one language and code page table; strings stored under another
        // table are not found.
        const auto query = std::string ("\\StringFileInfo\\040904B0\\") + key;
        const auto found = VerQueryValueA (block.data(), query.c_str(), reinterpret_cast<void**> (&value), &size);
        // A string that is absent becomes empty text, so it fails the comparison below instead of
        // dereferencing null.
        const auto text = found && value != nullptr ? std::string (value) : std::string();
        check (text == expected, std::string ("version resource ") + key + " is " + quoted (expected), text);
    }
}
#endif
}
