#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Stands in for libFuzzer's main where there is no libFuzzer (the ordinary GCC build): runs
// every file named, or found in a folder named, once through the fuzz target. Options in
// libFuzzer's "-name=value" form are accepted and ignored, so one test command line serves
// both builds.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
bool runFile (const std::filesystem::path& path)
{
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
    {
        std::fprintf (stderr, "cannot read %s\n", path.c_str());
        return false;
    }

    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    return true;
}
}

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    int inputs = 0;
    bool ok = true;

    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-')
            continue;

        const std::filesystem::path path (argv[i]);

        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator (path))
            {
                if (entry.is_regular_file())
                {
                    ok = runFile (entry.path()) && ok;
                    ++inputs;
                }
            }
        }
        else
        {
            ok = runFile (path) && ok;
            ++inputs;
        }
    }

    std::printf ("replayed %d inputs\n", inputs);
    return ok && inputs > 0 ? 0 : 1;
}
