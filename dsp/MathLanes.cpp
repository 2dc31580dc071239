#include "dsp/MathLanes.h"

#include "dsp/ExactMath.h"
#include "dsp/MathLanesAvx2.h"
#include "dsp/MathLanesAvx512.h"
#include "dsp/FloatBits.h"
#include "dsp/MathTables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace halvorn
{
// The SSE2 and portable lanes here run the C library's algorithms with a separate rounding
// after every multiply, the way its build for processors without fused multiply-add does
// (the AVX2 lanes of MathLanesAvx2.h fuse where the library's FMA build does, and need none
// of what follows); only the fused build is exact by definition here, so a lane result is
// kept only where the two builds must round to the same float. Their double results differ
// by less than a bound worked out below for each function; a result further than twice
// that bound from the nearest point half-way between two floats rounds to the same float
// either way. The few lanes closer than that, and every special input (zero, negative,
// subnormal or non-finite bases, results near overflow or in the subnormal range), are
// recomputed by exactExp() and exactPow(). Both forms of the lanes below take those
// decisions from the same doubles.
//
// exp: the unfused build rounds z = x * 32 / ln 2 (|z| < 2^13) before taking off the
// integer k, which moves r by at most 2^-41 and the result by a relative 2^-41 * ln 2 / 32
// < 2^-46; the rounding of the polynomial adds less than 2^-50. In units of the double's
// last place that is under 2^7; the window is 2^12.
//
// pow: log2 (x) = y0 + p (r) with y0 = log2 (c) + k; the two builds round r = z / c - 1
// differently by up to 2^-53 (not at all where c = 1, the entry around 1.0) and each
// rounding of the polynomial by 2^-53 of a value below |y0| + 2 |r|, so the logs differ by
// less than 2^-50 (|y0| + 2 |r| + [c != 1]); times |y|, plus 2^-52 |y log2 x| for the
// product, bounds the difference d in y log2 x. The exponential then differs by a relative
// d ln 2 + 2^-50 as long as both round y log2 x to the same k / 32, which the lanes ensure
// by keeping only |r| < 1/64 - 2 d.

namespace
{
    constexpr double expWindow = 4096.0;
    constexpr std::uint32_t halfWayBits = 0x10000000; // the 29 bits a float drops, at half-way
    constexpr std::uint32_t droppedBitsMask = 0x1fffffff;

    double powWindow (double absExponent, double y0, double r, double entryIsNotOne, double yLogX) noexcept
    {
        return absExponent * 0x1p-50 * (std::fabs (y0) + 2.0 * std::fabs (r) + entryIsNotOne) + 0x1p-52 * std::fabs (yLogX);
    }

    // Distance of a double from the nearest half-way point between two floats, in units of
    // its last place.
    double distanceFromHalfWay (double y) noexcept
    {
        const auto dropped = static_cast<std::int32_t> (static_cast<std::uint32_t> (bitsOf (y)) & droppedBitsMask) - static_cast<std::int32_t> (halfWayBits);
        return std::fabs (static_cast<double> (dropped));
    }

    [[maybe_unused]] float expLane (float x) noexcept
    {
        using namespace MathTables;

        if ((bitsOf (x) & 0x7fffffff) >= bitsOf (87.0f))
            return exactExp (x);

        const double xd = static_cast<double> (x);
        const double z = exp2InvLn2Scaled * xd;
        double kd = z + exp2Shift;
        const auto ki = bitsOf (kd);
        kd -= exp2Shift;
        const double r = z - kd;
        const double s = doubleOf (exp2Table[ki % 32] + (ki << 47));
        const double zz = exp2PolyScaled[0] * r + exp2PolyScaled[1];
        const double r2 = r * r;
        double y = exp2PolyScaled[2] * r + 1.0;
        y = zz * r2 + y;
        y = y * s;

        if (! (distanceFromHalfWay (y) > expWindow))
            return exactExp (x);

        return static_cast<float> (y);
    }

    [[maybe_unused]] float powLane (float x, float exponent) noexcept
    {
        using namespace MathTables;

        const auto ix = bitsOf (x);

        if (ix == 0)
            return exponent > 0.0f ? 0.0f : exactPow (x, exponent);

        if (ix - 0x00800000 >= 0x7f800000 - 0x00800000)
            return exactPow (x, exponent);

        const std::uint32_t tmp = ix - powLogOffset;
        const int i = static_cast<int> ((tmp >> 19) % 16);
        const std::uint32_t top = tmp & 0xff800000;
        const double z = static_cast<double> (floatOf (ix - top));
        const double k = static_cast<double> (static_cast<std::int32_t> (top) >> 23);
        const double invc = powLogTable[i].invc;

        const double r = z * invc - 1.0;
        const double y0 = powLogTable[i].logc + k;
        const double r2 = r * r;
        const double y = powLogPoly[0] * r + powLogPoly[1];
        const double p = powLogPoly[2] * r + powLogPoly[3];
        const double r4 = r2 * r2;
        double q = powLogPoly[4] * r + y0;
        q = p * r2 + q;
        const double logX = y * r4 + q;
        const double exponentD = static_cast<double> (exponent);
        const double yLogX = exponentD * logX;

        if (! (std::fabs (yLogX) < 126.0))
            return exactPow (x, exponent);

        double kd = yLogX + exp2ShiftScaled;
        const auto ki = bitsOf (kd);
        kd -= exp2ShiftScaled;
        const double re = yLogX - kd;
        const double s = doubleOf (exp2Table[ki % 32] + (ki << 47));
        const double zz = exp2Poly[0] * re + exp2Poly[1];
        const double re2 = re * re;
        double result = exp2Poly[2] * re + 1.0;
        result = zz * re2 + result;
        result = result * s;

        const double window = powWindow (std::fabs (exponentD), y0, r, invc != 1.0 ? 1.0 : 0.0, yLogX);

        if (! (std::fabs (re) < 0x1p-6 - 2.0 * window) || ! (distanceFromHalfWay (result) > 0x1p54 * window + 16.0))
            return exactPow (x, exponent);

        return static_cast<float> (result);
    }
}

namespace lanes
{
#if HALVORN_DSP_SSE2
    namespace
    {
        struct Halves
        {
            __m128d low, high;
        };

        Halves widen (__m128 x) noexcept
        {
            return { _mm_cvtps_pd (x), _mm_cvtps_pd (_mm_movehl_ps (x, x)) };
        }

        __m128 narrow (Halves h) noexcept
        {
            return _mm_movelh_ps (_mm_cvtpd_ps (h.low), _mm_cvtpd_ps (h.high));
        }

        // The low 32 bits of each double, in order: lanes 0 and 2 of each half.
        __m128i lowWords (Halves h) noexcept
        {
            return _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (h.low), _mm_castpd_ps (h.high), _MM_SHUFFLE (2, 0, 2, 0)));
        }

        __m128d scaleFromTable (__m128i ki) noexcept
        {
            const auto i0 = static_cast<std::uint32_t> (_mm_cvtsi128_si32 (ki)) % 32;
            const auto i1 = static_cast<std::uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (ki, _MM_SHUFFLE (3, 2, 3, 2)))) % 32;
            const auto entries = _mm_set_epi64x (static_cast<long long> (MathTables::exp2Table[i1]),
                                                 static_cast<long long> (MathTables::exp2Table[i0]));
            return _mm_castsi128_pd (_mm_add_epi64 (entries, _mm_slli_epi64 (ki, 47)));
        }

        // 2^x for the two lanes, by the table of 32 and the cubic, without fusing.
        __m128d expTwoUnfused (__m128d x, double shift, const double* poly) noexcept
        {
            const auto shift2 = _mm_set1_pd (shift);
            auto kd = _mm_add_pd (x, shift2);
            const auto ki = _mm_castpd_si128 (kd);
            kd = _mm_sub_pd (kd, shift2);
            const auto r = _mm_sub_pd (x, kd);
            const auto s = scaleFromTable (ki);
            const auto z = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (poly[0]), r), _mm_set1_pd (poly[1]));
            const auto r2 = _mm_mul_pd (r, r);
            auto y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (poly[2]), r), _mm_set1_pd (1.0));
            y = _mm_add_pd (_mm_mul_pd (z, r2), y);
            return _mm_mul_pd (y, s);
        }

        // Lanes whose dropped bits lie within the window of half-way.
        int nearHalfWay (Halves y, __m128i window) noexcept
        {
            const auto dropped = _mm_sub_epi32 (_mm_and_si128 (lowWords (y), _mm_set1_epi32 ((int) droppedBitsMask)), _mm_set1_epi32 ((int) halfWayBits));
            const auto flip = _mm_set1_epi32 ((int) 0x80000000u);
            const auto shifted = _mm_xor_si128 (_mm_add_epi32 (dropped, window), flip);
            const auto limit = _mm_xor_si128 (_mm_add_epi32 (window, window), flip);
            return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (shifted, limit)));
        }

        __m128d absolute (__m128d v) noexcept
        {
            return _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        }

        __m128d distanceFromHalfWay2 (__m128d y) noexcept
        {
            const auto words = _mm_shuffle_epi32 (_mm_castpd_si128 (y), _MM_SHUFFLE (2, 0, 2, 0));
            const auto dropped = _mm_sub_epi32 (_mm_and_si128 (words, _mm_set1_epi32 ((int) droppedBitsMask)), _mm_set1_epi32 ((int) halfWayBits));
            return absolute (_mm_cvtepi32_pd (dropped));
        }
    }

    static Float4 exactExpSse2 (Float4 x) noexcept
    {
        using namespace MathTables;

        const auto absoluteBits = _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7fffffff));
        const auto special = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (absoluteBits, _mm_set1_epi32 ((int) bitsOf (87.0f) - 1))));

        const auto xd = widen (x);
        const auto invLn2 = _mm_set1_pd (exp2InvLn2Scaled);
        const Halves y { expTwoUnfused (_mm_mul_pd (invLn2, xd.low), exp2Shift, exp2PolyScaled),
                         expTwoUnfused (_mm_mul_pd (invLn2, xd.high), exp2Shift, exp2PolyScaled) };
        auto result = narrow (y);

        const auto redo = special | nearHalfWay (y, _mm_set1_epi32 ((int) expWindow));

        if (redo != 0)
        {
            float in[4], out[4];
            _mm_storeu_ps (in, x);
            _mm_storeu_ps (out, result);

            for (int lane = 0; lane < 4; ++lane)
                if (redo & (1 << lane))
                    out[lane] = halvorn::exactExp (in[lane]);

            result = _mm_loadu_ps (out);
        }

        return result;
    }

    static Float4 exactPowSse2 (Float4 base, float exponent) noexcept
    {
        using namespace MathTables;

        const auto iy = bitsOf (exponent);

        if (2 * iy - 1 >= 2u * 0x7f800000 - 1)
        {
            float in[4];
            _mm_storeu_ps (in, base);
            return _mm_setr_ps (halvorn::exactPow (in[0], exponent), halvorn::exactPow (in[1], exponent),
                                halvorn::exactPow (in[2], exponent), halvorn::exactPow (in[3], exponent));
        }

        const auto ix = _mm_castps_si128 (base);
        const auto flip = _mm_set1_epi32 ((int) 0x80000000u);
        const auto outside = _mm_cmpgt_epi32 (_mm_xor_si128 (_mm_sub_epi32 (ix, _mm_set1_epi32 (0x00800000)), flip),
                                              _mm_xor_si128 (_mm_set1_epi32 (0x7f000000 - 1), flip));
        const auto zero = _mm_cmpeq_epi32 (ix, _mm_setzero_si128());
        const int zeroLanes = _mm_movemask_ps (_mm_castsi128_ps (zero));
        int redo = _mm_movemask_ps (_mm_castsi128_ps (_mm_andnot_si128 (zero, outside)));

        const auto tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 ((int) powLogOffset));
        const auto top = _mm_and_si128 (tmp, _mm_set1_epi32 ((int) 0xff800000u));
        const auto z = widen (_mm_castsi128_ps (_mm_sub_epi32 (ix, top)));
        const auto kInt = _mm_srai_epi32 (top, 23);
        alignas (16) std::int32_t entry[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (entry), _mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15)));

        const auto exponentD = _mm_set1_pd (static_cast<double> (exponent));
        const auto absExponent = absolute (exponentD);
        const auto one = _mm_set1_pd (1.0);
        Halves result;
        int near = 0;

        for (int half = 0; half < 2; ++half)
        {
            const auto& e0 = powLogTable[entry[2 * half]];
            const auto& e1 = powLogTable[entry[2 * half + 1]];
            const auto invc = _mm_set_pd (e1.invc, e0.invc);
            const auto logc = _mm_set_pd (e1.logc, e0.logc);
            const auto zd = half == 0 ? z.low : z.high;
            const auto k = _mm_cvtepi32_pd (half == 0 ? kInt : _mm_shuffle_epi32 (kInt, _MM_SHUFFLE (3, 2, 3, 2)));

            const auto r = _mm_sub_pd (_mm_mul_pd (zd, invc), one);
            const auto y0 = _mm_add_pd (logc, k);
            const auto r2 = _mm_mul_pd (r, r);
            const auto y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (powLogPoly[0]), r), _mm_set1_pd (powLogPoly[1]));
            const auto p = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (powLogPoly[2]), r), _mm_set1_pd (powLogPoly[3]));
            const auto r4 = _mm_mul_pd (r2, r2);
            auto q = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (powLogPoly[4]), r), y0);
            q = _mm_add_pd (_mm_mul_pd (p, r2), q);
            const auto logX = _mm_add_pd (_mm_mul_pd (y, r4), q);
            const auto yLogX = _mm_mul_pd (exponentD, logX);

            const auto shift = _mm_set1_pd (exp2ShiftScaled);
            auto kd = _mm_add_pd (yLogX, shift);
            kd = _mm_sub_pd (kd, shift);
            const auto re = _mm_sub_pd (yLogX, kd);
            const auto power = expTwoUnfused (yLogX, exp2ShiftScaled, exp2Poly);

            const auto entryIsNotOne = _mm_and_pd (_mm_cmpneq_pd (invc, one), one);
            const auto terms = _mm_add_pd (_mm_add_pd (absolute (y0), _mm_add_pd (absolute (r), absolute (r))), entryIsNotOne);
            const auto window = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (absExponent, _mm_set1_pd (0x1p-50)), terms),
                                            _mm_mul_pd (_mm_set1_pd (0x1p-52), absolute (yLogX)));

            const auto inRange = _mm_cmplt_pd (absolute (yLogX), _mm_set1_pd (126.0));
            const auto sameK = _mm_cmplt_pd (absolute (re), _mm_sub_pd (_mm_set1_pd (0x1p-6), _mm_add_pd (window, window)));
            const auto clear = _mm_cmpgt_pd (distanceFromHalfWay2 (power), _mm_add_pd (_mm_mul_pd (_mm_set1_pd (0x1p54), window), _mm_set1_pd (16.0)));
            const auto keep = _mm_and_pd (inRange, _mm_and_pd (sameK, clear));
            near |= (_mm_movemask_pd (keep) ^ 3) << (2 * half);

            (half == 0 ? result.low : result.high) = power;
        }

        redo |= near & ~zeroLanes;
        auto out4 = narrow (result);

        if (zeroLanes != 0)
        {
            const auto zeroResult = exponent > 0.0f ? _mm_setzero_ps() : _mm_set1_ps (halvorn::exactPow (0.0f, exponent));
            const auto zeroMask = _mm_castsi128_ps (zero);
            out4 = _mm_or_ps (_mm_and_ps (zeroMask, zeroResult), _mm_andnot_ps (zeroMask, out4));
        }

        if (redo != 0)
        {
            float in[4], out[4];
            _mm_storeu_ps (in, base);
            _mm_storeu_ps (out, out4);

            for (int lane = 0; lane < 4; ++lane)
                if (redo & (1 << lane))
                    out[lane] = halvorn::exactPow (in[lane], exponent);

            out4 = _mm_loadu_ps (out);
        }

        return out4;
    }
#endif

#if HALVORN_DSP_AVX2
    // The AVX-512VL passes' eight-lane exp and pow in the four-lane form the checks take:
    // the input in both halves, the results of the low one.
    __attribute__ ((target ("avx2,fma,avx512f,avx512vl"))) static Float4 exactExpEightWide (Float4 x) noexcept
    {
        return _mm256_castps256_ps128 (exactExpAvx512 (_mm256_set_m128 (x, x)));
    }

    __attribute__ ((target ("avx2,fma,avx512f,avx512vl"))) static Float4 exactPowEightWide (Float4 base, float exponent) noexcept
    {
        return _mm256_castps256_ps128 (exactPowAvx512 (_mm256_set_m128 (base, base), exponent));
    }
#endif

#if ! HALVORN_DSP_SSE2
    static Float4 exactExpPortable (Float4 x) noexcept
    {
        return { { expLane (x.v[0]), expLane (x.v[1]), expLane (x.v[2]), expLane (x.v[3]) } };
    }

    static Float4 exactPowPortable (Float4 base, float exponent) noexcept
    {
        return { { powLane (base.v[0], exponent), powLane (base.v[1], exponent),
                   powLane (base.v[2], exponent), powLane (base.v[3], exponent) } };
    }
#endif

    namespace
    {
        const MathLanePath allPaths[] = {
#if HALVORN_DSP_SSE2
            { Path::sse2, exactExpSse2, exactPowSse2 },
#else
            { Path::portable, exactExpPortable, exactPowPortable },
#endif
#if HALVORN_DSP_AVX2
            { Path::avx2, exactExpAvx2, exactPowAvx2 },
            { Path::avx512, exactExpEightWide, exactPowEightWide },
#endif
        };

        struct RunnablePaths
        {
            const MathLanePath* paths[std::size (allPaths)] {};
            int count = 0;
            const MathLanePath* chosen = nullptr;
        };

        RunnablePaths findRunnablePaths() noexcept
        {
            RunnablePaths runnable;

            for (const auto& path : allPaths)
                if (path.path == chosenPath())
                    runnable.paths[runnable.count++] = runnable.chosen = &path;

            for (const auto& path : allPaths)
                if (path.path != chosenPath() && canRun (path.path))
                    runnable.paths[runnable.count++] = &path;

            return runnable;
        }

        const RunnablePaths& runnablePaths() noexcept
        {
            static const RunnablePaths runnable = findRunnablePaths();
            return runnable;
        }

        // Made when the library is loaded, so that the audio thread never makes it (a
        // function's static is initialised under a lock).
        [[maybe_unused]] const RunnablePaths& madeAtLoad = runnablePaths();
    }

    int numMathLanePaths() noexcept
    {
        return runnablePaths().count;
    }

    const MathLanePath& mathLanePath (int index) noexcept
    {
        return *runnablePaths().paths[index];
    }

    Float4 exactExp (Float4 x) noexcept
    {
        return runnablePaths().chosen->exp (x);
    }

    Float4 exactPow (Float4 base, float exponent) noexcept
    {
        return runnablePaths().chosen->pow (base, exponent);
    }
}
}
