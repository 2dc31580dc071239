// The stereo pass of the AVX2 forms, included once for each instruction set it is compiled for:
// the file that includes it defines HALVORN_PASS_TARGET (the target attribute's string),
// HALVORN_PASS_NAME (the pass's name with that set's suffix) and HALVORN_PASS_CLIP_EVERY
// (see iteration()), and includes what it needs.
// Only the functions marked with that target use its instructions, so the rest of the
// library still runs on any x86-64 processor; they are marked alike so that the curve's
// lanes inline into the pass. The filters' operations are the single-precision adds,
// subtracts and multiplies of the SSE2 lanes in the same order, so the results are the
// same bits on every set.

#define HALVORN_AVX2 __attribute__ ((target (HALVORN_PASS_TARGET)))

namespace halvorn
{
namespace
{
    using namespace halvorn::lanes;
    using namespace halvorn::stagelanes;

    /*  An up stage and the down stage with the same number of sections in the two halves
        of eight lanes: the up stage's four stereo lanes low, the down stage's high, as
        the mono pass pairs them in four lanes. Per host sample both take the same number
        of steps, and each step is one vector operation for both.
    */
    template <int NC>
    struct StagePair
    {
        using Half = StageLanes<NC>;
        static constexpr int numPairs = Half::numPairs;

        __m256 coefficients[static_cast<size_t> (numPairs)];
        __m256 memories[static_cast<size_t> (numPairs + 1)];

        // The memories are loaded by loadFrom() when the pair starts to step.
        HALVORN_AVX2 StagePair (const Half& up, const Half& down) noexcept
        {
            for (int j = 0; j < numPairs; ++j)
                coefficients[j] = join (up.coefficients[j], down.coefficients[j]);
        }

        HALVORN_AVX2 void loadFrom (const Half& up, const Half& down) noexcept
        {
            for (int j = 0; j <= numPairs; ++j)
                memories[j] = join (up.memories[j], down.memories[j]);
        }

        HALVORN_AVX2 void storeTo (Half& up, Half& down) const noexcept
        {
            for (int j = 0; j <= numPairs; ++j)
            {
                up.memories[j] = lowHalf (memories[j]);
                down.memories[j] = highHalf (memories[j]);
            }
        }

        // StageLanes::step() in eight lanes.
        HALVORN_AVX2 inline void step (__m256 q) noexcept
        {
            for (int j = 0; j < numPairs; ++j)
            {
                const __m256 y = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (q, memories[j + 1]), coefficients[j]), memories[j]);
                memories[j] = q;
                q = y;
            }

            memories[numPairs] = q;
        }

        // A step of both directions; the pair steps only while both have a sample.
        HALVORN_AVX2 inline void step (Float4 up, Float4 down, bool, bool) noexcept { step (join (up, down)); }

        HALVORN_AVX2 inline Float4 upPaths() const noexcept
        {
            return Half::pathsOf (lowHalf (memories[numPairs]), lowHalf (memories[numPairs - 1]));
        }

        HALVORN_AVX2 inline Float4 upPathsByPath() const noexcept
        {
            return Half::pathsByPathOf (lowHalf (memories[numPairs]), lowHalf (memories[numPairs - 1]));
        }

        HALVORN_AVX2 inline Float4 downHalfSum() const noexcept
        {
            return Half::halfSumOf (highHalf (memories[numPairs]), highHalf (memories[numPairs - 1]));
        }
    };

    /*  The same stage pair as two StageLanes in four lanes each, for the iterations at a
        block's ends where one direction has no sample yet or any more: the other direction
        is then not stepped at all, instead of stepping all eight lanes and giving half of
        them their memories back.
    */
    template <int NC>
    struct StageSplit
    {
        StageLanes<NC>& up;
        StageLanes<NC>& down;

        HALVORN_AVX2 inline void step (Float4 upInput, Float4 downInput, bool upLive, bool downLive) noexcept
        {
            if (upLive)
                up.step (upInput);

            if (downLive)
                down.step (downInput);
        }

        HALVORN_AVX2 inline Float4 upPaths() const noexcept { return up.paths(); }
        HALVORN_AVX2 inline Float4 upPathsByPath() const noexcept { return up.pathsByPath(); }
        HALVORN_AVX2 inline Float4 downHalfSum() const noexcept { return down.halfSum(); }
    };

    /*  Both channels up, clipped and down in one pass: the stereo stage lanes of the up
        and the down direction share eight lanes, (up1 | down3), (up2 | down2) and
        (up3 | down1), so one instruction steps a section of both directions and both
        channels, and their independent recursions overlap. The schedule is the mono
        pass's, both directions skewed as in runSkewed(), but the curve runs on up3's 8x
        samples every one or two host samples, so the down direction need trail by two host
        samples only. With one, down1's next step would wait on the curve of what up3 made
        just before (the division, the select and the limit on top of the stage's own
        recursion), which measured a third slower. At the ends of the block a stage whose
        one direction has no sample yet or any more steps the other alone, in four lanes.
        Each stage sees its own input sequence as in the separate calls, so the results are
        the same.
    */
    // How many host samples of 8x samples the curve takes at a time (see iteration()).
    constexpr int clipEvery = HALVORN_PASS_CLIP_EVERY;

    // Which of up1, up2, up3, down3, down2 and down1 (bits 0 to 5) take a sample in an
    // iteration, where that is known when compiling; checked at run time otherwise.
    constexpr int checkedLive = -1;
    constexpr int allLive = 63;

    template <int live, typename StageA, typename StageB, typename StageC>
    HALVORN_AVX2 __attribute__ ((always_inline)) inline void iteration (int t, int numSamples, StageA& stageA, StageB& stageB, StageC& stageC,
                                                                        const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                                                                        float* leftLarge, float* rightLarge, Float4& upFromA, Pair& upFromB, Pair& downFromC,
                                                                        Float4& downFromB, const lanes::HALVORN_PASS_NAME (CurveLanes) & curve, int& clipped) noexcept
    {
        constexpr int lag = 2;
        const auto takes = [numSamples] (int bit, int n) {
            return live == checkedLive ? n >= 0 && n < numSamples : ((live >> bit) & 1) != 0;
        };
        const bool upA = takes (0, t + 2), upB = takes (1, t + 1), upC = takes (2, t);
        const bool downA = takes (3, t - lag - 2), downB = takes (4, t - lag - 1), downC = takes (5, t - lag);
        const Float4 zero = broadcast (0.0f);

        Pair nextDownC = downFromC;

        if (upC || downC)
        {
            const Float4 u0 = upFromB.first, u1 = upFromB.second;
            const Float4 left0 = downC ? load (leftLarge + 8 * (t - lag)) : zero;
            const Float4 left1 = downC ? load (leftLarge + 8 * (t - lag) + 4) : zero;
            const Float4 right0 = downC ? load (rightLarge + 8 * (t - lag)) : zero;
            const Float4 right1 = downC ? load (rightLarge + 8 * (t - lag) + 4) : zero;

            // Up: each 4x sample feeds both paths. Down: input pairs (2k, 2k + 1) go in as
            // (2k + 1, 2k), the later sample feeding path 0.
            const Float4 upInputs[4] = { shuffle<0, 0, 2, 2> (u0, u0), shuffle<1, 1, 3, 3> (u0, u0),
                                         shuffle<0, 0, 2, 2> (u1, u1), shuffle<1, 1, 3, 3> (u1, u1) };
            const Float4 downInputs[4] = { shuffle<1, 0, 1, 0> (left0, right0), shuffle<3, 2, 3, 2> (left0, right0),
                                           shuffle<1, 0, 1, 0> (left1, right1), shuffle<3, 2, 3, 2> (left1, right1) };
            Float4 byPath[4], halves[4];

            for (int k = 0; k < 4; ++k)
            {
                stageC.step (upInputs[k], downInputs[k], upC, downC);
                byPath[k] = stageC.upPathsByPath();
                halves[k] = stageC.downHalfSum();
            }

            if (upC)
            {
                const __m256 left8 = join (shuffle<0, 2, 0, 2> (byPath[0], byPath[1]), shuffle<0, 2, 0, 2> (byPath[2], byPath[3]));
                const __m256 right8 = join (shuffle<1, 3, 1, 3> (byPath[0], byPath[1]), shuffle<1, 3, 1, 3> (byPath[2], byPath[3]));
                _mm256_storeu_ps (leftLarge + 8 * t, left8);
                _mm256_storeu_ps (rightLarge + 8 * t, right8);
            }

            nextDownC = Pair { pairForDownStage (halves[0], halves[1]), pairForDownStage (halves[2], halves[3]) };
        }

        Pair nextUpB = upFromB;
        Float4 nextDownB = downFromB;

        if (upB || downB)
        {
            stageB.step (shuffle<0, 0, 2, 2> (upFromA, upFromA), downFromC.first, upB, downB);
            nextUpB.first = stageB.upPaths();
            const Float4 firstHalf = stageB.downHalfSum();
            stageB.step (shuffle<1, 1, 3, 3> (upFromA, upFromA), downFromC.second, upB, downB);
            nextUpB.second = stageB.upPaths();
            nextDownB = pairForDownStage (firstHalf, stageB.downHalfSum());
        }

        Float4 nextUpA = upFromA;

        if (upA || downA)
        {
            const Float4 input = upA ? set (leftIn[t + 2], leftIn[t + 2], rightIn[t + 2], rightIn[t + 2]) : zero;
            stageA.step (input, downFromB, upA, downA);
            nextUpA = stageA.upPaths();

            if (downA)
            {
                const Float4 x1 = stageA.downHalfSum();
                leftOut[t - lag - 2] = lane0 (x1);
                rightOut[t - lag - 2] = lane2 (x1);
            }
        }

        upFromA = nextUpA;
        upFromB = nextUpB;
        downFromC = nextDownC;
        downFromB = nextDownB;

        // The curve on what up3 made, every clipEvery host samples (and at the last one).
        // With AVX2's 16 registers, every two: 32 samples in a loop of their own, where the
        // processor overlaps them, instead of eight in the middle of the filters' recursions,
        // whose memories then go to the stack (heavy clipping measured about a fifth slower
        // so). With AVX-512VL's 32 the memories stay in registers, and every host sample
        // measured faster below the knee. down1 reads host sample t - lag, clipped by then.
        static_assert (clipEvery >= 1 && clipEvery <= lag, "down1 reads what the curve has clipped");

        if (upC && ((t + 1) % clipEvery == 0 || t + 1 == numSamples))
        {
            for (int i = 8 * clipped; i < 8 * (t + 1); i += 8)
            {
                _mm256_storeu_ps (leftLarge + i, curve.clip<true> (_mm256_loadu_ps (leftLarge + i)));
                _mm256_storeu_ps (rightLarge + i, curve.clip<true> (_mm256_loadu_ps (rightLarge + i)));
            }

            clipped = t + 1;
        }
    }

    // Moves a stage's memories into or out of its pair form.
    template <int NC>
    HALVORN_AVX2 inline void pairUp (StagePair<NC>& pair, bool& paired, bool wanted, StageLanes<NC>& up, StageLanes<NC>& down) noexcept
    {
        if (wanted == paired)
            return;

        if (wanted)
            pair.loadFrom (up, down);
        else
            pair.storeTo (up, down);

        paired = wanted;
    }
}

HALVORN_AVX2 void HALVORN_PASS_NAME (clipStereo) (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples,
                                                  int numSamples, const ClipSettings& settings) noexcept
{
    constexpr int lag = 2;
    const lanes::HALVORN_PASS_NAME (CurveLanes) curve (settings);
    StageLanes<8> up1 (left.up1, right.up1), down3 (left.down3, right.down3);
    StageLanes<4> up2 (left.up2, right.up2), down2 (left.down2, right.down2);
    StageLanes<3> up3 (left.up3, right.up3), down1 (left.down1, right.down1);
    StagePair<8> stageA (up1, down3);
    StagePair<4> stageB (up2, down2);
    StagePair<3> stageC (up3, down1);
    StageSplit<8> splitA { up1, down3 };
    StageSplit<4> splitB { up2, down2 };
    StageSplit<3> splitC { up3, down1 };
    float* const leftLarge = left.largeBuffer.data();
    float* const rightLarge = right.largeBuffer.data();

    // Carried from one iteration to the next: up1's paths (host sample t + 1), up2's two
    // pairs (t), down1's two pairs (t - lag - 1) and down2's pair (t - lag - 2).
    const Float4 zero = broadcast (0.0f);
    Float4 upFromA = zero, downFromB = zero;
    Pair upFromB { zero, zero }, downFromC { zero, zero };
    int clipped = 0;

    // Iteration t: stage A takes up1 on host sample t + 2 and down3 on t - lag - 2, stage
    // B up2 on t + 1 and down2 on t - lag - 1, stage C up3 on t and down1 on t - lag. A
    // stage steps as a pair while both its directions have a sample: C from t = lag, B
    // from lag + 1 and A from lag + 2 (the middle of the block, where every stage has its
    // sample), until A, then B, then C has none left to take up. Since those spans nest,
    // every iteration outside the middle has one of three forms. With seven samples or
    // more the six iterations at each end are the same for every block and are written
    // out, each with its own stages and forms known when compiling: one loop body checking
    // every stage at run time cost four times as much per block (about 1800 instructions
    // against 440), its branches keeping the stages' memories on the stack. Shorter
    // blocks take that loop.
    if (numSamples >= 7)
    {
#define HALVORN_ITERATION(live, a, b, c, t)                                                                                        \
    iteration<live> (t, numSamples, a, b, c, leftSamples, rightSamples, leftSamples, rightSamples, leftLarge, rightLarge, upFromA, \
                     upFromB, downFromC, downFromB, curve, clipped)

        HALVORN_ITERATION (0b000001, splitA, splitB, splitC, -2);
        HALVORN_ITERATION (0b000011, splitA, splitB, splitC, -1);
        HALVORN_ITERATION (0b000111, splitA, splitB, splitC, 0);
        HALVORN_ITERATION (0b000111, splitA, splitB, splitC, 1);
        stageC.loadFrom (up3, down1);
        HALVORN_ITERATION (0b100111, splitA, splitB, stageC, 2);
        stageB.loadFrom (up2, down2);
        HALVORN_ITERATION (0b110111, splitA, stageB, stageC, 3);
        stageA.loadFrom (up1, down3);

        for (int t = lag + 2; t + 3 <= numSamples; ++t)
            HALVORN_ITERATION (allLive, stageA, stageB, stageC, t);

        const int n = numSamples;
        stageA.storeTo (up1, down3);
        HALVORN_ITERATION (0b111110, splitA, stageB, stageC, n - 2);
        stageB.storeTo (up2, down2);
        HALVORN_ITERATION (0b111100, splitA, splitB, stageC, n - 1);
        stageC.storeTo (up3, down1);
        HALVORN_ITERATION (0b111000, splitA, splitB, splitC, n);
        HALVORN_ITERATION (0b111000, splitA, splitB, splitC, n + 1);
        HALVORN_ITERATION (0b011000, splitA, splitB, splitC, n + 2);
        HALVORN_ITERATION (0b001000, splitA, splitB, splitC, n + 3);
#undef HALVORN_ITERATION
    }
    else
    {
        bool pairedA = false, pairedB = false, pairedC = false;

        for (int t = -2; t < numSamples + lag + 2; ++t)
        {
            const bool b = t >= lag + 1 && t < numSamples - 1;
            const bool c = t >= lag && t < numSamples;
            pairUp (stageA, pairedA, false, up1, down3);
            pairUp (stageB, pairedB, b, up2, down2);
            pairUp (stageC, pairedC, c, up3, down1);

            if (b)
                iteration<checkedLive> (t, numSamples, splitA, stageB, stageC, leftSamples, rightSamples, leftSamples, rightSamples,
                                        leftLarge, rightLarge, upFromA, upFromB, downFromC, downFromB, curve, clipped);
            else if (c)
                iteration<checkedLive> (t, numSamples, splitA, splitB, stageC, leftSamples, rightSamples, leftSamples, rightSamples,
                                        leftLarge, rightLarge, upFromA, upFromB, downFromC, downFromB, curve, clipped);
            else
                iteration<checkedLive> (t, numSamples, splitA, splitB, splitC, leftSamples, rightSamples, leftSamples, rightSamples,
                                        leftLarge, rightLarge, upFromA, upFromB, downFromC, downFromB, curve, clipped);
        }

        pairUp (stageB, pairedB, false, up2, down2);
        pairUp (stageC, pairedC, false, up3, down1);
    }

    up1.storeTo (left.up1, &right.up1);
    up2.storeTo (left.up2, &right.up2);
    up3.storeTo (left.up3, &right.up3);
    down1.storeTo (left.down1, &right.down1);
    down2.storeTo (left.down2, &right.down2);
    down3.storeTo (left.down3, &right.down3);
}
}

#undef HALVORN_AVX2
