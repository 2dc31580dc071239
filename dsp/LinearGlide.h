#pragma once

#include <algorithm>

namespace halvorn
{
/** A straight glide to a target over a given number of samples, landing on the target
    exactly. Its value is worked out from the samples left, target - step * left, so it is
    the same however the samples are counted off (one by one or in runs).
*/
class LinearGlide
{
public:
    /** Jumps to the target at once. */
    void snapTo (float newTarget) noexcept
    {
        value = target = newTarget;
        remaining = 0;
    }

    /** Starts a glide from where the value is now; a target it already heads for changes nothing. */
    void glideTo (float newTarget, int length) noexcept
    {
        if (newTarget == target)
            return;

        if (length <= 0)
        {
            snapTo (newTarget);
            return;
        }

        target = newTarget;
        step = (target - value) / static_cast<float> (length);
        remaining = length;
    }

    /** Moves on by numSamples samples and returns the value reached. */
    float advance (int numSamples) noexcept
    {
        if (remaining > 0)
        {
            remaining = std::max (0, remaining - numSamples);
            value = remaining == 0 ? target : target - step * static_cast<float> (remaining);
        }

        return value;
    }

    float getValue() const noexcept { return value; }
    bool isMoving() const noexcept { return remaining > 0; }

private:
    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;
};
}
