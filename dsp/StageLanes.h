#pragma once

#include "dsp/HalfBandStage.h"
#include "dsp/Lanes.h"

namespace halvorn
{
namespace stagelanes
{
    using namespace halvorn::lanes;

    /*  One half-band stage of two channels in four lanes: (left path 0, left path 1,
        right path 0, right path 1). Vector j of the memories holds entries 2j and 2j + 1
        of each channel, so one vector operation advances section 2j of path 0 and
        section 2j + 1 of path 1 for both channels. With an odd number of sections the
        last pair has no path-1 section: its path-1 lanes compute with coefficient 0 on
        values nobody reads, and path 1's result is taken from the pair before.

        For one channel both halves of the lanes are loaded from the same stage and run
        the same computation; only the left half is stored back.
    */
    template <int NC>
    struct StageLanes
    {
        static constexpr int numPairs = (NC + 1) / 2;

        Float4 coefficients[static_cast<size_t> (numPairs)];
        Float4 memories[static_cast<size_t> (numPairs + 1)];

        StageLanes (const HalfBandStage<NC>& left, const HalfBandStage<NC>& right) noexcept
        {
            // The four floats from entry e are (coefficient e, memory e, coefficient e + 1,
            // memory e + 1), so one load per channel fetches a vector's pair of entries.
            // Entries past the last read as 0.
            const float* l = left.entryFloats();
            const float* r = right.entryFloats();
            constexpr int numEntries = NC + 2;

            for (int j = 0; j < numPairs; ++j)
                coefficients[j] = 2 * j + 3 < numEntries ? shuffle<0, 2, 0, 2> (load (l + 4 * j + 4), load (r + 4 * j + 4))
                                                         : set (l[4 * j + 4], 0.0f, r[4 * j + 4], 0.0f);

            for (int j = 0; j <= numPairs; ++j)
                memories[j] = 2 * j + 1 < numEntries ? shuffle<1, 3, 1, 3> (load (l + 4 * j), load (r + 4 * j))
                                                     : set (l[4 * j + 1], 0.0f, r[4 * j + 1], 0.0f);
        }

        void storeTo (HalfBandStage<NC>& left, HalfBandStage<NC>* right) const noexcept
        {
            // A vector's pair of entries is written whole, with the coefficients it holds
            // already: those of the vector before (entries 0 and 1 have none, 0).
            float* l = left.entryFloats();
            float* r = right != nullptr ? right->entryFloats() : nullptr;
            constexpr int numEntries = NC + 2;

            for (int j = 0; j <= numPairs; ++j)
            {
                if (2 * j + 1 < numEntries)
                {
                    const Float4 held = j == 0 ? broadcast (0.0f) : coefficients[j - 1];
                    const Float4 leftPair = shuffle<0, 1, 0, 1> (held, memories[j]); // (c, c', m, m')
                    store (l + 4 * j, shuffle<0, 2, 1, 3> (leftPair, leftPair));

                    if (r != nullptr)
                    {
                        const Float4 rightPair = shuffle<2, 3, 2, 3> (held, memories[j]);
                        store (r + 4 * j, shuffle<0, 2, 1, 3> (rightPair, rightPair));
                    }
                }
                else
                {
                    left.setMemory (2 * j, lane0 (memories[j]));

                    if (right != nullptr)
                        right->setMemory (2 * j, lane2 (memories[j]));
                }
            }
        }

        // The stage step: every all-pass is ((x - y1) * a) + x1, and each memory is read
        // before the step overwrites it.
        inline void step (Float4 q) noexcept
        {
            for (int j = 0; j < numPairs; ++j)
            {
                const Float4 y = add (mul (sub (q, memories[j + 1]), coefficients[j]), memories[j]);
                memories[j] = q;
                q = y;
            }

            memories[numPairs] = q;
        }

        // step() for the lanes of keep only: the other lanes' memories stay as they were.
        inline void stepLanes (Float4 q, Mask4 keep) noexcept
        {
            Float4 before[static_cast<size_t> (numPairs + 1)];

            for (int j = 0; j <= numPairs; ++j)
                before[j] = memories[j];

            step (q);

            for (int j = 0; j <= numPairs; ++j)
                memories[j] = select (keep, memories[j], before[j]);
        }

        inline void step (Float4 q, bool everyLane, Mask4 keep) noexcept
        {
            if (everyLane)
                step (q);
            else
                stepLanes (q, keep);
        }

        // The results of the last step as (left path 0, left path 1, right path 0, right path 1).
        inline Float4 paths() const noexcept { return pathsOf (memories[numPairs], memories[numPairs - 1]); }

        // The results of the last step as (left path 0, right path 0, left path 1, right path 1).
        inline Float4 pathsByPath() const noexcept { return pathsByPathOf (memories[numPairs], memories[numPairs - 1]); }

        // The down-sampled output of the last step, (path 1 + path 0) * 0.5, in lanes 0
        // (left) and 2 (right).
        inline Float4 halfSum() const noexcept { return halfSumOf (memories[numPairs], memories[numPairs - 1]); }

        // The three above from the last two memory vectors, for code that keeps the
        // memories in other vectors (the AVX2 pass holds two stages in one).
        static inline Float4 pathsOf (Float4 last, Float4 beforeLast) noexcept
        {
            if constexpr (NC % 2 == 0)
                return last;
            else
            {
                const Float4 byPath = pathsByPathOf (last, beforeLast);
                return shuffle<0, 2, 1, 3> (byPath, byPath);
            }
        }

        static inline Float4 pathsByPathOf (Float4 last, Float4 beforeLast) noexcept
        {
            if constexpr (NC % 2 == 0)
                return shuffle<0, 2, 1, 3> (last, last);
            else
                return shuffle<0, 2, 1, 3> (last, beforeLast);
        }

        static inline Float4 halfSumOf (Float4 last, Float4 beforeLast) noexcept
        {
            const Float4 path1 = NC % 2 == 0 ? last : beforeLast;
            return mul (add (shuffle<1, 0, 3, 2> (path1, path1), last), broadcast (0.5f));
        }
    };

    // Two consecutive outputs a, b (lanes 0 and 2) as the next down stage's input
    // (left b, left a, right b, right a): the later sample feeds path 0.
    inline Float4 pairForDownStage (Float4 a, Float4 b) noexcept
    {
        const Float4 byChannel = shuffle<0, 2, 0, 2> (b, a); // (left b, right b, left a, right a)
        return shuffle<0, 2, 1, 3> (byChannel, byChannel);
    }

    struct Pair
    {
        Float4 first, second;
    };
}
}
