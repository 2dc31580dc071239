#pragma once

#include <cstdint>

namespace halvorn
{
/** What Zero Guard did: how many samples it held at its limit, and the largest magnitude
    it held down (0 while it held none).
*/
struct ZeroGuardActivity
{
    std::uint64_t heldSamples = 0;
    float largestHeld = 0.0f;
};

/** The processor's per-sample input and output stages for a stretch of samples over which
    the input gain stays the same, in vector lanes: the results, peaks included, are those of
    the sample-by-sample loops (gain * x for the input; trim, Zero Guard, peak, compensation
    and output gain for the output), since with one gain no sample depends on the one before.
*/
namespace SteadyGainStages
{
    /** samples[i] = gain * samples[i]; peak is raised to the largest finite magnitude among
        the products (a NaN or an infinity is left to the clipping stage, which silences it).
    */
    void scaleInput (float* samples, int numSamples, float gain, float& peak) noexcept;

    /** scaleInput() on channels[c][start...start + length) of each channel in turn, with the
        same results as one call per channel, at the cost of about one.
    */
    void scaleInput (float* const* channels, int numChannels, int start, int length, float gain, float& peak) noexcept;

    struct Output
    {
        float trimGain;
        bool zeroGuard;
        float limit; // Zero Guard's limit
        bool compensate;
        float compensationDivisor; // trim * gain, by which a compensated sample is divided
        float outputGain;
    };

    /** The output stage: x = trim * x, limited to +-limit under Zero Guard (which `guard`
        counts); peak is raised to the largest |x|; then x / divisor when compensating,
        times the output gain.
    */
    void finishOutput (float* samples, int numSamples, const Output& stage, float& peak, ZeroGuardActivity& guard) noexcept;

    /** finishOutput() on channels[c][start...start + length) of each channel in turn, as
        scaleInput() above.
    */
    void finishOutput (float* const* channels, int numChannels, int start, int length, const Output& stage, float& peak,
                       ZeroGuardActivity& guard) noexcept;

    /** True if every sample is +0.0 (the bit pattern zero). */
    bool isPositiveZero (const float* samples, int numSamples) noexcept;
}
}
