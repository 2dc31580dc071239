/*
 * Defines the glowing knob's defaulted constructor and destructor; the glow's values come from the
 * member initialiser.
 */
#include "ui/ShadowSlider.h"

namespace halvorn
{
ShadowSlider::ShadowSlider() = default;

ShadowSlider::~ShadowSlider() = default;
}
