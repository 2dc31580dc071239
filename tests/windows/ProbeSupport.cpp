/*
 * Keeps the pass and fail counts that check() raises with each line it prints, and supplies the
 * hex and file helpers. Both readers give an empty result for a file that cannot be opened, so a
 * caller notices a missing file by its size.
 */
#include "ProbeSupport.h"

namespace probe
{
namespace
{
    int passed = 0;
    int failed = 0;
}

bool check (bool ok, const std::string& what, const std::string& detail)
{
    std::printf ("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    (ok ? passed : failed)++;
    return ok;
}

int numPassed() { return passed; }
int numFailed() { return failed; }

std::string hexBytes (const char* data, size_t size)
{
    std::string result;
    // Room for a space, two digits and the terminating zero.
    char byte[4];

    for (size_t i = 0; i < size; ++i)
    {
        std::snprintf (byte, sizeof (byte), i == 0 ? "%02X" : " %02X", static_cast<unsigned char> (data[i]));
        result += byte;
    }

    return result;
}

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

std::vector<float> readFloats (const std::string& path)
{
    const auto bytes = readFile (path);
    // Whole floats only: 10 bytes give two samples and the last 2 bytes are dropped.
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}
}
