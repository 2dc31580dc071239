// The mono pass of the AVX2 forms, included once for each instruction set it is compiled for:
// the file that includes it defines HALVORN_PASS_TARGET (the target attribute's string) and
// HALVORN_PASS_NAME (the pass's name with that set's suffix), and includes what it needs.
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

    // How many host samples the down direction trails the up direction by: down1 reads
    // the 8x samples that the curve wrote that many iterations before. With two the
    // division and the rest of the curve were still on the way when down1 wanted them.
    constexpr int lag = 3;

    struct Carried
    {
        // Each stage's outputs of the last two iterations, the newer in [0] and the one its
        // next stage takes in [1]: up1's paths (host samples t + 3 and t + 2), up2's two
        // pairs of paths (t + 1 and t), down1's four 4x outputs in time order (t - lag - 1
        // and t - lag - 2) and down2's pair in lanes 2 and 3 (t - lag - 3 and t - lag - 4).
        Float4 upFromA[2], upFromB[2], downFromC[2], downFromB[2];
    };

    /*  One channel up, clipped and down in one pass, with the lanes of the SSE2 mono pass:
        the up stage and the down stage with the same number of sections share one vector,
        (up1 | down3), (up2 | down2) and (up3 | down1). What differs:

        - the curve runs on each host sample's eight 8x samples (one AVX2 vector) as soon
          as up3 has made them, as in the stereo pass, so the down direction trails by a
          few host samples and not by a block of the curve;
        - each stage takes what the stage before it made two iterations before, not one.
          A vector holds both directions, so a stage's up output waits on its down input
          too: with one iteration, C's whole four steps and B's two (or B's two and A's
          four pairs) made one chain per two host samples, longer than C's own recursion;
          with two it is spread over four;
        - down1's four outputs of a host sample are halved in one vector.

        At the ends of the block one half of a vector has no sample yet or any more: its
        lanes are stepped and then given their memories back. Each stage sees its own input
        sequence as in the separate calls, so the results are the same.
    */
    template <bool edge>
    HALVORN_AVX2 __attribute__ ((always_inline)) inline void iteration (int t, int numSamples, StageLanes<8>& stageA, StageLanes<4>& stageB,
                                                                        StageLanes<3>& stageC, float* samples, float* large, Carried& carried,
                                                                        const HALVORN_PASS_NAME (CurveLanes) & curve) noexcept
    {
        const auto has = [numSamples] (int n) { return ! edge || (n >= 0 && n < numSamples); };
        const bool upA = has (t + 4), upB = has (t + 2), upC = has (t);
        const bool downA = has (t - lag - 4), downB = has (t - lag - 2), downC = has (t - lag);
        const Float4 zero = broadcast (0.0f);
        const Mask4 upLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const Mask4 downLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));

        Float4 nextDownC = carried.downFromC[0];

        if (upC || downC)
        {
            const Mask4 keep = upC ? upLanes : downLanes;
            const bool both = upC && downC;
            const Float4 s0 = downC ? load (large + 8 * (t - lag)) : zero;
            const Float4 s1 = downC ? load (large + 8 * (t - lag) + 4) : zero;

            // Up: each 4x sample feeds both paths. Down: input pairs (2k, 2k + 1) go in as
            // (2k + 1, 2k), the later sample feeding path 0.
            const Float4 u = carried.upFromB[1];
            const Float4 inputs[4] = { shuffle<0, 0, 1, 0> (u, s0), shuffle<1, 1, 3, 2> (u, s0), shuffle<2, 2, 1, 0> (u, s1),
                                       shuffle<3, 3, 3, 2> (u, s1) };
            Float4 byPath[4]; // (up path 0, down path 0, up path 1, down path 1) of each step

            for (int k = 0; k < 4; ++k)
            {
                stageC.step (inputs[k], both, keep);
                byPath[k] = stageC.pathsByPath();
            }

            if (upC)
            {
                const __m256 up8 = join (shuffle<0, 2, 0, 2> (byPath[0], byPath[1]), shuffle<0, 2, 0, 2> (byPath[2], byPath[3]));
                _mm256_storeu_ps (large + 8 * t, curve.clip (up8));
            }

            // (path 1 + path 0) * 0.5 of the four steps at once, path 1 first as in halfSum().
            const Float4 early = shuffle<3, 1, 3, 1> (byPath[0], byPath[1]);
            const Float4 late = shuffle<3, 1, 3, 1> (byPath[2], byPath[3]);
            nextDownC = mul (add (shuffle<0, 2, 0, 2> (early, late), shuffle<1, 3, 1, 3> (early, late)), broadcast (0.5f));
        }

        Float4 nextUpB = carried.upFromB[0], nextDownB = carried.downFromB[0];

        if (upB || downB)
        {
            const Mask4 keep = upB ? upLanes : downLanes;
            const bool both = upB && downB;

            // Down: the later of each pair of 4x samples feeds path 0.
            stageB.step (shuffle<0, 0, 1, 0> (carried.upFromA[1], carried.downFromC[1]), both, keep);
            const Float4 first = stageB.paths();
            stageB.step (shuffle<1, 1, 3, 2> (carried.upFromA[1], carried.downFromC[1]), both, keep);
            const Float4 second = stageB.paths();
            nextUpB = shuffle<0, 1, 0, 1> (first, second);

            // Lanes 2 and 3: (second, first) as the next down stage takes them, each
            // (path 1 + path 0) * 0.5 with path 1 first.
            const Float4 paths = shuffle<3, 2, 3, 2> (second, first);
            nextDownB = mul (add (shuffle<0, 0, 0, 2> (paths, paths), shuffle<1, 1, 1, 3> (paths, paths)), broadcast (0.5f));
        }

        Float4 nextUpA = carried.upFromA[0];

        if (upA || downA)
        {
            const Mask4 keep = upA ? upLanes : downLanes;
            stageA.step (shuffle<0, 0, 2, 3> (broadcast (upA ? samples[t + 4] : 0.0f), carried.downFromB[1]), upA && downA, keep);
            nextUpA = stageA.paths();

            if (downA)
                samples[t - lag - 4] = lane2 (stageA.halfSum());
        }

        carried = Carried { { nextUpA, carried.upFromA[0] }, { nextUpB, carried.upFromB[0] }, { nextDownC, carried.downFromC[0] }, { nextDownB, carried.downFromB[0] } };
    }
}

HALVORN_AVX2 void HALVORN_PASS_NAME (clipMono) (Oversampler& os, float* samples, int numSamples, const ClipSettings& settings) noexcept
{
    const lanes::HALVORN_PASS_NAME (CurveLanes) curve (settings);
    StageLanes<8> stageA (os.up1, os.down3);
    StageLanes<4> stageB (os.up2, os.down2);
    StageLanes<3> stageC (os.up3, os.down1);
    float* const large = os.largeBuffer.data();
    const Float4 zero = broadcast (0.0f);
    Carried carried { { zero, zero }, { zero, zero }, { zero, zero }, { zero, zero } };

    // Iteration t: stage A takes up1 on host sample t + 4 and down3 on t - lag - 4, stage
    // B up2 on t + 2 and down2 on t - lag - 2, stage C up3 on t and down1 on t - lag. In
    // the middle of a block every stage has its sample.
    const int end = numSamples + lag + 4;
    int t = -4;

    for (; t < end && t < lag + 4; ++t)
        iteration<true> (t, numSamples, stageA, stageB, stageC, samples, large, carried, curve);

    // The middle works on copies that nothing else can see, so that the compiler may keep
    // the memories in registers instead of storing them back on every iteration.
    if (t + 5 <= numSamples)
    {
        StageLanes<8> a = stageA;
        StageLanes<4> b = stageB;
        StageLanes<3> c = stageC;
        Carried middle = carried;

        for (; t + 5 <= numSamples; ++t)
            iteration<false> (t, numSamples, a, b, c, samples, large, middle, curve);

        stageA = a;
        stageB = b;
        stageC = c;
        carried = middle;
    }

    for (; t < end; ++t)
        iteration<true> (t, numSamples, stageA, stageB, stageC, samples, large, carried, curve);

    stageA.storeTo (os.up1, &os.down3);
    stageB.storeTo (os.up2, &os.down2);
    stageC.storeTo (os.up3, &os.down1);
}
}

#undef HALVORN_AVX2
