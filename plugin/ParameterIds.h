#pragma once

namespace halvorn
{
// The parameter identifiers, in the order the host sees the parameters. Hosts store
// automation and state under these strings: never rename or reorder them.
namespace ParameterIds
{
    inline constexpr const char* gain = "gain";
    inline constexpr const char* shape = "shape";
    inline constexpr const char* size = "size";
    inline constexpr const char* crop = "crop";
    inline constexpr const char* gainCompensation = "gain_compensation";
    inline constexpr const char* trim = "trim";
    inline constexpr const char* digitalClip = "digital_clip";
    inline constexpr const char* out = "out";

    inline constexpr const char* all[] = { gain, shape, size, crop, gainCompensation, trim, digitalClip, out };

    inline constexpr int versionHint = 1;
}
}
