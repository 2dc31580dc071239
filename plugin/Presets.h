#pragma once

#include <string>
#include <vector>

namespace halvorn
{
// A factory curve: values for "size", "shape" and "crop" in their own units. Presets
// touch no other parameter.
struct Preset
{
    std::string name;
    float size;
    float shape;
    float crop;
};

// The factory curves in selector order (selector id = index + 1). Read-only, shared by
// every instance.
extern const std::vector<Preset> presets;
}
