#pragma once

#include <cstdint>
#include <cstring>

namespace halvorn
{
// The IEEE bit patterns of floats and doubles, and back: the exact maths reads and builds
// its numbers through these.
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline float floatOf (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

inline double doubleOf (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}
}
