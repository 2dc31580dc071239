// The clip curve on eight samples in one AVX2 vector: clipSample()'s single-precision
// operations in its order. Included once for each instruction set it is compiled for, by
// a header that defines HALVORN_CURVE_TARGET (the target attribute's string),
// HALVORN_CURVE_NAME (the struct's name) and HALVORN_CURVE_EIGHT_WIDE_MATH: 1 to take the
// exponential or the power of all eight lanes at once (MathLanesAvx512.h), 0 for four at
// a time (MathLanesAvx2.h).

namespace halvorn
{
namespace lanes
{
    struct HALVORN_CURVE_NAME
    {
        __m256 ceiling, knee, softness, shape;
        float exponent;
        bool exponential;

        __attribute__ ((target (HALVORN_CURVE_TARGET))) explicit HALVORN_CURVE_NAME (const ClipSettings& settings) noexcept
            : ceiling (_mm256_set1_ps (settings.ceiling)),
              knee (_mm256_set1_ps (1.0f - settings.softness)),
              softness (_mm256_set1_ps (settings.softness)),
              shape (_mm256_set1_ps (settings.shape)),
              exponent (1.0f / settings.shape),
              exponential (std::abs (static_cast<double> (settings.shape)) < 1e-6)
        {
        }

        /** The curve on eight samples. With inlineCurve the part above the knee is written
            in place too, for tight loops over many vectors, where the processor then overlaps
            the curve of one vector with the next; where the caller keeps many vectors of its
            own live (the filters' memories), the call keeps them out of its way.
        */
        template <bool inlineCurve = false>
        __attribute__ ((target (HALVORN_CURVE_TARGET), always_inline)) inline __m256 clip (__m256 x) const noexcept
        {
            const __m256 one = _mm256_set1_ps (1.0f);
            const __m256 signBit = _mm256_set1_ps (-0.0f);
            const __m256 u = _mm256_div_ps (_mm256_andnot_ps (signBit, x), ceiling);
            const __m256 belowKnee = _mm256_cmp_ps (knee, u, _CMP_GT_OQ);
            __m256 y = u;

            // Most of a master is below the knee: the curve above it is laid out as the
            // exception, so that its constants do not take the registers of the loops around.
            if (__builtin_expect (_mm256_movemask_ps (belowKnee) != 0xff, 0))
                y = _mm256_blendv_ps (inlineCurve ? curvedInPlace (u) : curved (u), u, belowKnee);

            y = _mm256_mul_ps (y, ceiling);
            y = _mm256_min_ps (y, one);
            return _mm256_or_ps (_mm256_andnot_ps (signBit, y), _mm256_and_ps (signBit, x));
        }

    private:
        __attribute__ ((target (HALVORN_CURVE_TARGET), noinline)) __m256 curved (__m256 u) const noexcept { return curvedInPlace (u); }

        // The curve above the knee, in curve units.
        __attribute__ ((target (HALVORN_CURVE_TARGET), always_inline)) inline __m256 curvedInPlace (__m256 u) const noexcept
        {
            const __m256 one = _mm256_set1_ps (1.0f);
            __m256 argument;

            if (exponential)
                argument = _mm256_div_ps (_mm256_xor_ps (_mm256_set1_ps (-0.0f), _mm256_add_ps (_mm256_sub_ps (u, one), softness)), softness);
            else
                argument = _mm256_max_ps (_mm256_sub_ps (one, _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (u, knee), shape), softness)),
                                          _mm256_setzero_ps());

#if HALVORN_CURVE_EIGHT_WIDE_MATH
            const __m256 decay = exponential ? exactExpAvx512 (argument) : exactPowAvx512 (argument, exponent);
#else
            const __m128 low = _mm256_castps256_ps128 (argument), high = _mm256_extractf128_ps (argument, 1);
            const __m128 decayLow = exponential ? exactExpAvx2 (low) : exactPowAvx2 (low, exponent);
            const __m128 decayHigh = exponential ? exactExpAvx2 (high) : exactPowAvx2 (high, exponent);
            const __m256 decay = _mm256_insertf128_ps (_mm256_castps128_ps256 (decayLow), decayHigh, 1);
#endif
            return _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (one, decay), softness), knee);
        }
    };
}
}
