/*
 * Defines the factory curves; each row gives name, size, shape and crop.
 */
#include "plugin/Presets.h"

namespace halvorn
{
const std::vector<Preset> presets {
    { "Converter 3dB", 3.34f, 0.0f, 10.0f },
    { "Converter 6dB", 6.3f, 0.0f, 4.3f },
    { "Smooth 3dB", 3.0f, -0.4145f, 0.0f },
    { "Smooth 6dB", 6.0f, -0.3339f, 0.0f },
};
}
