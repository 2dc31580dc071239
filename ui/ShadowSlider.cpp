#include "ui/ShadowSlider.h"

ShadowSlider::ShadowSlider() = default;

ShadowSlider::~ShadowSlider() = default;
