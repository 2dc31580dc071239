#include "dsp/Oversampler.h"

#include "dsp/ClipCurve.h"
#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "dsp/OutOfLine.h"
#include "dsp/OversamplerAvx2.h"
#include "dsp/OversamplerMonoAvx2.h"
#include "dsp/StageLanes.h"

#include <algorithm>

namespace halvorn
{
namespace
{
    using namespace halvorn::lanes;
    using namespace halvorn::stagelanes;

    /*  Runs the three stages of one direction over a block, skewed: while the third
        stage works on host sample n, the second is on n + 1 and the first on n + 2. Each
        stage still sees exactly its own input sequence, so the results are unchanged;
        what changes is that the independent recursions of the three stages sit next to
        each other in the instruction stream, where the processor can overlap them.
    */
    template <typename First, typename Second, typename Third>
    inline void runSkewed (int numSamples, First& first, Second& second, Third& third) noexcept
    {
        if (numSamples == 1)
            return third (0, second (first (0)));

        auto fromSecond = second (first (0));
        auto fromFirst = first (1);

        for (int n = 0; n + 2 < numSamples; ++n)
        {
            const auto nextFromFirst = first (n + 2);
            const auto nextFromSecond = second (fromFirst);
            third (n, fromSecond);
            fromFirst = nextFromFirst;
            fromSecond = nextFromSecond;
        }

        const auto lastFromSecond = second (fromFirst);
        third (numSamples - 2, fromSecond);
        third (numSamples - 1, lastFromSecond);
    }

    template <bool stereo>
    void upsampleLanes (Oversampler& left, Oversampler& right, const float* leftInput, const float* rightInput, int numSamples) noexcept
    {
        StageLanes<8> stage1 (left.up1, right.up1);
        StageLanes<4> stage2 (left.up2, right.up2);
        StageLanes<3> stage3 (left.up3, right.up3);

        float* leftOut = left.largeBuffer.data();
        float* rightOut = right.largeBuffer.data();

        auto firstStage = [&] (int n) {
            stage1.step (stereo ? set (leftInput[n], leftInput[n], rightInput[n], rightInput[n]) : broadcast (leftInput[n]));
            return stage1.paths();
        };

        // Two consecutive 4x samples (both paths of both channels each).
        auto secondStage = [&] (Float4 x2) {
            stage2.step (shuffle<0, 0, 2, 2> (x2, x2));
            const Float4 x4a = stage2.paths();
            stage2.step (shuffle<1, 1, 3, 3> (x2, x2));
            return Pair { x4a, stage2.paths() };
        };

        auto thirdStage = [&] (int n, Pair x4) {
            stage3.step (shuffle<0, 0, 2, 2> (x4.first, x4.first));
            const Float4 x8a = stage3.pathsByPath();
            stage3.step (shuffle<1, 1, 3, 3> (x4.first, x4.first));
            const Float4 x8b = stage3.pathsByPath();
            stage3.step (shuffle<0, 0, 2, 2> (x4.second, x4.second));
            const Float4 x8c = stage3.pathsByPath();
            stage3.step (shuffle<1, 1, 3, 3> (x4.second, x4.second));
            const Float4 x8d = stage3.pathsByPath();

            store (leftOut + 8 * n, shuffle<0, 2, 0, 2> (x8a, x8b));
            store (leftOut + 8 * n + 4, shuffle<0, 2, 0, 2> (x8c, x8d));

            if (stereo)
            {
                store (rightOut + 8 * n, shuffle<1, 3, 1, 3> (x8a, x8b));
                store (rightOut + 8 * n + 4, shuffle<1, 3, 1, 3> (x8c, x8d));
            }
        };

        runSkewed (numSamples, firstStage, secondStage, thirdStage);

        stage1.storeTo (left.up1, stereo ? &right.up1 : nullptr);
        stage2.storeTo (left.up2, stereo ? &right.up2 : nullptr);
        stage3.storeTo (left.up3, stereo ? &right.up3 : nullptr);
    }

    template <bool stereo>
    void downsampleLanes (Oversampler& left, Oversampler& right, float* leftOutput, float* rightOutput, int numSamples) noexcept
    {
        StageLanes<3> stage1 (left.down1, right.down1);
        StageLanes<4> stage2 (left.down2, right.down2);
        StageLanes<8> stage3 (left.down3, right.down3);

        const float* leftIn = left.largeBuffer.data();
        const float* rightIn = right.largeBuffer.data();

        auto firstStage = [&] (int n) {
            const Float4 left0 = load (leftIn + 8 * n);
            const Float4 left1 = load (leftIn + 8 * n + 4);
            const Float4 right0 = stereo ? load (rightIn + 8 * n) : left0;
            const Float4 right1 = stereo ? load (rightIn + 8 * n + 4) : left1;

            // Input pairs (2k, 2k + 1) go in as (2k + 1, 2k): the later sample feeds path 0.
            stage1.step (shuffle<1, 0, 1, 0> (left0, right0));
            const Float4 x4a = stage1.halfSum();
            stage1.step (shuffle<3, 2, 3, 2> (left0, right0));
            const Float4 x4b = stage1.halfSum();
            stage1.step (shuffle<1, 0, 1, 0> (left1, right1));
            const Float4 x4c = stage1.halfSum();
            stage1.step (shuffle<3, 2, 3, 2> (left1, right1));
            const Float4 x4d = stage1.halfSum();

            return Pair { pairForDownStage (x4a, x4b), pairForDownStage (x4c, x4d) };
        };

        auto secondStage = [&] (Pair x4) {
            stage2.step (x4.first);
            const Float4 x2a = stage2.halfSum();
            stage2.step (x4.second);
            return pairForDownStage (x2a, stage2.halfSum());
        };

        auto thirdStage = [&] (int n, Float4 x2) {
            stage3.step (x2);
            const Float4 x1 = stage3.halfSum();
            leftOutput[n] = lane0 (x1);

            if (stereo)
                rightOutput[n] = lane2 (x1);
        };

        runSkewed (numSamples, firstStage, secondStage, thirdStage);

        stage1.storeTo (left.down1, stereo ? &right.down1 : nullptr);
        stage2.storeTo (left.down2, stereo ? &right.down2 : nullptr);
        stage3.storeTo (left.down3, stereo ? &right.down3 : nullptr);
    }
}

namespace
{
    /*  One channel up, clipped and down in a single pass. The up stage and the down stage
        with the same number of sections share the lanes of one vector, (up1 | down3),
        (up2 | down2) and (up3 | down1): up in lanes 0 and 1, down in lanes 2 and 3, where
        the stereo calls put the second channel; per host sample each pair takes the same
        number of steps. Both directions are skewed as in runSkewed(), and the down
        direction trails the up direction by eight host samples, so that the 8x samples it
        reads have been clipped, eight host samples at a time, by clipBlock(). At the ends
        of the block one half of a vector has no sample yet or any more: its lanes are
        stepped and then given their memories back. Each stage sees its own input sequence
        as in the separate calls, so the results are the same.
    */
    void processMonoLanes (Oversampler& os, float* samples, int numSamples, const ClipSettings& settings) noexcept
    {
        constexpr int lag = 8;
        StageLanes<8> stageA (os.up1, os.down3);
        StageLanes<4> stageB (os.up2, os.down2);
        StageLanes<3> stageC (os.up3, os.down1);
        float* const large = os.largeBuffer.data();

        const Float4 zero = broadcast (0.0f);
        const Mask4 upLanes = greaterThan (set (1.0f, 1.0f, 0.0f, 0.0f), zero);
        const Mask4 downLanes = greaterThan (set (0.0f, 0.0f, 1.0f, 1.0f), zero);
        const auto inRange = [numSamples] (int n) { return n >= 0 && n < numSamples; };

        // Carried from one iteration to the next: up1's paths (host sample t + 1), up2's two
        // pairs (t), down1's two pairs (t - lag - 1) and down2's pair (t - lag - 2).
        Float4 upFromA = zero, upFromB1 = zero, upFromB2 = zero;
        Float4 downFromC1 = zero, downFromC2 = zero, downFromB = zero;
        int clipped = 0;

        // Iteration t: stage A takes up1 on host sample t + 2 and down3 on t - lag - 2,
        // stage B up2 on t + 1 and down2 on t - lag - 1, stage C up3 on t and down1 on t - lag.
        // In the middle of a block every stage has its sample; the loop is written once and
        // run with the range checks for the ends and without them for the middle, where
        // the compiler then drops the branches.
        const auto iteration = [&] (int t, bool edge) {
            const auto has = [&] (int n) { return ! edge || inRange (n); };
            const bool upA = has (t + 2), upB = has (t + 1), upC = has (t);
            const bool downA = has (t - lag - 2), downB = has (t - lag - 1), downC = has (t - lag);

            Float4 nextDownC1 = downFromC1, nextDownC2 = downFromC2;

            if (upC || downC)
            {
                const Mask4 keep = upC ? upLanes : downLanes;
                const bool both = upC && downC;
                const Float4 s0 = downC ? load (large + 8 * (t - lag)) : zero;
                const Float4 s1 = downC ? load (large + 8 * (t - lag) + 4) : zero;
                const Float4 inputs[4] = { shuffle<0, 0, 1, 0> (upFromB1, s0), shuffle<1, 1, 3, 2> (upFromB1, s0),
                                           shuffle<0, 0, 1, 0> (upFromB2, s1), shuffle<1, 1, 3, 2> (upFromB2, s1) };
                Float4 byPath[4], halves[4];

                for (int k = 0; k < 4; ++k)
                {
                    stageC.step (inputs[k], both, keep);
                    byPath[k] = stageC.pathsByPath();
                    halves[k] = stageC.halfSum();
                }

                if (upC)
                {
                    store (large + 8 * t, shuffle<0, 2, 0, 2> (byPath[0], byPath[1]));
                    store (large + 8 * t + 4, shuffle<0, 2, 0, 2> (byPath[2], byPath[3]));
                }

                nextDownC1 = pairForDownStage (halves[0], halves[1]);
                nextDownC2 = pairForDownStage (halves[2], halves[3]);
            }

            Float4 nextUpB1 = upFromB1, nextUpB2 = upFromB2, nextDownB = downFromB;

            if (upB || downB)
            {
                const Mask4 keep = upB ? upLanes : downLanes;
                const bool both = upB && downB;

                stageB.step (shuffle<0, 0, 2, 3> (upFromA, downFromC1), both, keep);
                nextUpB1 = stageB.paths();
                const Float4 firstHalf = stageB.halfSum();
                stageB.step (shuffle<1, 1, 2, 3> (upFromA, downFromC2), both, keep);
                nextUpB2 = stageB.paths();
                nextDownB = pairForDownStage (firstHalf, stageB.halfSum());
            }

            Float4 nextUpA = upFromA;

            if (upA || downA)
            {
                const Mask4 keep = upA ? upLanes : downLanes;
                stageA.step (shuffle<0, 0, 2, 3> (broadcast (upA ? samples[t + 2] : 0.0f), downFromB), upA && downA, keep);
                nextUpA = stageA.paths();

                if (downA)
                    samples[t - lag - 2] = lane2 (stageA.halfSum());
            }

            upFromA = nextUpA;
            upFromB1 = nextUpB1;
            upFromB2 = nextUpB2;
            downFromC1 = nextDownC1;
            downFromC2 = nextDownC2;
            downFromB = nextDownB;

            if (upC && ((t + 1) % lag == 0 || t + 1 == numSamples))
            {
                clipBlock (large + 8 * clipped, 8 * (t + 1 - clipped), settings);
                clipped = t + 1;
            }
        };

        const int end = numSamples + lag + 2;
        int t = -2;

        for (; t < end && t < lag + 2; ++t)
            iteration (t, true);

        for (; t + 3 <= numSamples; ++t)
            iteration (t, false);

        for (; t < end; ++t)
            iteration (t, true);

        stageA.storeTo (os.up1, &os.down3);
        stageB.storeTo (os.up2, &os.down2);
        stageC.storeTo (os.up3, &os.down1);
    }
}

namespace
{
#if HALVORN_DSP_AVX2
    // The path is fixed for the life of the process (LanePath.h), so it is asked once, when
    // the library is loaded: a call on every block would also make the wrappers below save
    // their arguments around it.
    const lanes::Path chosenLanes = lanes::chosenPath();
#endif

    // With four lanes a single pass over both channels and both directions needs more
    // vector registers than SSE2 has: its memories spill, and it measured slower than
    // these separate passes, whose recursions each fit. Kept out of line, so that the
    // wrapper below, which runs on every block, saves no registers for it.
    HALVORN_OUT_OF_LINE void clipStereoLanes (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples, int n,
                                              const ClipSettings& settings) noexcept
    {
        upsampleLanes<true> (left, right, leftSamples, rightSamples, n);
        clipBlock (left.getLargeBuffer(), Oversampler::factor * n, settings);
        clipBlock (right.getLargeBuffer(), Oversampler::factor * n, settings);
        downsampleLanes<true> (left, right, leftSamples, rightSamples, n);
    }
}

void Oversampler::clipStereo (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples,
                              int numSamples, const ClipSettings& settings) noexcept
{
    if (&left == &right)
        return left.clipMono (leftSamples, numSamples, settings);

    const int n = std::min ({ numSamples, left.getMaxBlockSize(), right.getMaxBlockSize() });

    if (n <= 0)
        return;

#if HALVORN_DSP_AVX2
    if (chosenLanes == lanes::Path::avx512)
        return clipStereoAvx512 (left, right, leftSamples, rightSamples, n, settings);

    if (chosenLanes == lanes::Path::avx2)
        return clipStereoAvx2 (left, right, leftSamples, rightSamples, n, settings);
#endif

    clipStereoLanes (left, right, leftSamples, rightSamples, n, settings);
}

void Oversampler::clipMono (float* samples, int numSamples, const ClipSettings& settings) noexcept
{
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

#if HALVORN_DSP_AVX2
    if (chosenLanes == lanes::Path::avx512)
        return clipMonoAvx512 (*this, samples, n, settings);

    if (chosenLanes == lanes::Path::avx2)
        return clipMonoAvx2 (*this, samples, n, settings);
#endif

    processMonoLanes (*this, samples, n, settings);
}

void Oversampler::upsample (const float* input, int numSamples) noexcept
{
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n > 0)
        upsampleLanes<false> (*this, *this, input, input, n);
}

void Oversampler::downsample (float* output, int numSamples) noexcept
{
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n > 0)
        downsampleLanes<false> (*this, *this, output, output, n);
}

void Oversampler::upsampleStereo (Oversampler& left, Oversampler& right,
                                  const float* leftInput, const float* rightInput, int numSamples) noexcept
{
    if (&left == &right)
        return left.upsample (leftInput, numSamples);

    const int n = std::min ({ numSamples, left.getMaxBlockSize(), right.getMaxBlockSize() });

    if (n > 0)
        upsampleLanes<true> (left, right, leftInput, rightInput, n);
}

void Oversampler::downsampleStereo (Oversampler& left, Oversampler& right,
                                    float* leftOutput, float* rightOutput, int numSamples) noexcept
{
    if (&left == &right)
        return left.downsample (leftOutput, numSamples);

    const int n = std::min ({ numSamples, left.getMaxBlockSize(), right.getMaxBlockSize() });

    if (n > 0)
        downsampleLanes<true> (left, right, leftOutput, rightOutput, n);
}
}
