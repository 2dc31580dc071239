// Compares exactExp, exactPow and their lane forms with the C library this program is
// linked against, bit for bit:
//   expf   every one of the 2^32 floats through the lanes; with flush-to-zero and
//          denormals-are-zero every input where they can matter and every 16th other; the
//          scalar forms on every 509th input of each run.
//   powf   every positive float base with the exponents of the presets' curves; a grid of
//          shapes over every 127th base; every 64th exponent of 10^(dB/20) within the
//          parameters' ranges; negative, zero, subnormal and non-finite bases.
//   exp    the glide's argument -1/(rate * 0.01) for every whole rate up to 768 kHz and
//          a sweep of fractional and extreme ones.
// Prints each count of differences and exits non-zero if any is not zero.
// Every lane path the processor can run (SSE2, AVX2 with FMA where it has them, and the
// AVX2 forms built for AVX-512VL where it has that too) is checked on every input, in the
// same pass. --quick checks every 256th input only, for a fast look; --threads N sets how
// many threads share the work (default: all the machine's); --chosen-path-only checks only
// the path the plug-in would take here.

#include "dsp/ExactMath.h"
#include "dsp/FloatBits.h"
#include "dsp/MathLanes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace halvorn;

namespace
{
// Through volatile pointers, so that the compiler neither folds nor inlines the calls:
// these are the C library's own functions, as the loader picked them for this machine.
float (*volatile libraryExpf) (float) = ::expf;
float (*volatile libraryPowf) (float, float) = ::powf;
double (*volatile libraryExp) (double) = static_cast<double (*) (double)> (::exp);

bool same (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b));
}

void setFlushToZero (bool on)
{
#if defined(__SSE2__)
    _mm_setcsr (on ? (_mm_getcsr() | 0x8040) : (_mm_getcsr() & ~0x8040u));
#else
    (void) on;
#endif
}

unsigned threadsAsked = 0;

unsigned numThreads()
{
    const auto n = threadsAsked != 0 ? threadsAsked : std::thread::hardware_concurrency();
    return n == 0 ? 2 : std::min (n, 16u);
}

// Runs body (first, last, flushToZero) over [0, count) in pieces on every thread and
// sums the differences it returns.
std::uint64_t inParallel (std::uint64_t count, bool flushToZero,
                          const std::function<std::uint64_t (std::uint64_t, std::uint64_t)>& body)
{
    std::atomic<std::uint64_t> next { 0 }, differences { 0 };
    constexpr std::uint64_t piece = 1 << 20;
    std::vector<std::thread> threads;

    for (unsigned t = 0; t < numThreads(); ++t)
        threads.emplace_back ([&] {
            setFlushToZero (flushToZero);

            for (;;)
            {
                const auto first = next.fetch_add (piece);

                if (first >= count)
                    break;

                differences += body (first, std::min (count, first + piece));
            }
        });

    for (auto& thread : threads)
        thread.join();

    return differences.load();
}

int failures = 0;
std::uint64_t stride = 1;

auto lastReport = std::chrono::steady_clock::now();

void report (const std::string& what, std::uint64_t checked, std::uint64_t differences)
{
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = std::chrono::duration<double> (now - lastReport).count();
    lastReport = now;
    std::printf ("%-62s %12llu inputs  %llu differ  (%.1f s)\n", what.c_str(), (unsigned long long) checked,
                 (unsigned long long) differences, seconds);
    std::fflush (stdout);

    if (differences != 0)
        ++failures;
}

void printDifference (const char* name, float x, float y, float ours, float theirs)
{
    std::printf ("  %s (%a, %a): ours %a, C library %a\n", name, (double) x, (double) y, (double) ours, (double) theirs);
}

// Every lane path this build has and this processor can run is checked in the same pass
// over the inputs, against the same C library results: the inputs and the library's
// values, which cost most of the time, are made once for all of them.
constexpr int maxPaths = 4;
int numPaths = 0;
bool chosenPathOnly = false;

std::string pathLabel (int path, const char* function)
{
    return std::string ("lanes (") + halvorn::lanes::nameOf (halvorn::lanes::mathLanePath (path).path) + ") " + function;
}

// Inputs first, first + step, ... below last (as bit patterns).
void checkExp (const std::string& what, std::uint64_t firstBits, std::uint64_t lastBits, std::uint64_t step, bool flushToZero)
{
    step *= stride;
    const std::uint64_t count = (lastBits - firstBits) / step / 4;
    const auto differences = inParallel (count, flushToZero, [=] (std::uint64_t first, std::uint64_t last) {
        std::uint64_t n = 0;

        for (auto i = first; i < last; ++i)
        {
            float in[4];

            for (std::uint64_t lane = 0; lane < 4; ++lane)
                in[lane] = floatOf (static_cast<std::uint32_t> (firstBits + (i * 4 + lane) * step));

            float out[maxPaths][4];

            for (int path = 0; path < numPaths; ++path)
                halvorn::lanes::store (out[path], halvorn::lanes::mathLanePath (path).exp (halvorn::lanes::load (in)));

            for (std::uint64_t lane = 0; lane < 4; ++lane)
            {
                const auto expected = libraryExpf (in[lane]);
                bool allSame = true;

                for (int path = 0; path < numPaths; ++path)
                    if (! same (out[path][lane], expected))
                    {
                        allSame = false;

                        if (n++ < 4)
                            printDifference (pathLabel (path, "expf").c_str(), in[lane], 0.0f, out[path][lane], expected);
                    }

                if (! allSame)
                    continue;

                if ((i * 4 + lane) % 509 == 0 && ! same (exactExp (in[lane]), expected))
                {
                    if (n++ < 4)
                        printDifference ("expf", in[lane], 0.0f, exactExp (in[lane]), expected);
                }
            }
        }

        return n;
    });

    report (what, count * 4, differences);
}

// Bases first, first + step, ... below 2^32 (as bit patterns) with one exponent.
void checkPowBases (const std::string& what, float exponent, std::uint64_t firstBits, std::uint64_t lastBits,
                    std::uint64_t step, bool flushToZero)
{
    step *= stride;
    const std::uint64_t count = (lastBits - firstBits) / step / 4;
    const auto differences = inParallel (count, flushToZero, [=] (std::uint64_t first, std::uint64_t last) {
        std::uint64_t n = 0;

        for (auto i = first; i < last; ++i)
        {
            float in[4];

            for (std::uint64_t lane = 0; lane < 4; ++lane)
                in[lane] = floatOf (static_cast<std::uint32_t> (firstBits + (i * 4 + lane) * step));

            float out[maxPaths][4];

            for (int path = 0; path < numPaths; ++path)
                halvorn::lanes::store (out[path], halvorn::lanes::mathLanePath (path).pow (halvorn::lanes::load (in), exponent));

            for (std::uint64_t lane = 0; lane < 4; ++lane)
            {
                const auto expected = libraryPowf (in[lane], exponent);
                bool allSame = true;

                for (int path = 0; path < numPaths; ++path)
                    if (! same (out[path][lane], expected))
                    {
                        allSame = false;

                        if (n++ < 4)
                            printDifference (pathLabel (path, "powf").c_str(), in[lane], exponent, out[path][lane], expected);
                    }

                if (! allSame)
                    continue;

                if ((i * 4 + lane) % 509 == 0 && ! same (exactPow (in[lane], exponent), expected))
                {
                    if (n++ < 4)
                        printDifference ("powf", in[lane], exponent, exactPow (in[lane], exponent), expected);
                }
            }
        }

        return n;
    });

    report (what, count * 4, differences);
}

void checkDecibels()
{
    // 10^e for every 64th float e in [-1.2, 1.2]: the decibel gains (dB / 20) and the
    // curve's ceiling and softness.
    const std::uint64_t top = bitsOf (1.2f);
    const std::uint64_t step = 64 * stride;
    const std::uint64_t count = top / step + 1;
    const auto differences = inParallel (count, true, [=] (std::uint64_t first, std::uint64_t last) {
        std::uint64_t n = 0;

        for (auto i = first; i < last; ++i)
        {
            for (const auto sign : { 0u, 0x80000000u })
            {
                const auto e = floatOf (static_cast<std::uint32_t> (i * step) | sign);
                const auto expected = libraryPowf (10.0f, e);

                if (! same (exactPow (10.0f, e), expected) && n++ < 4)
                    printDifference ("powf", 10.0f, e, exactPow (10.0f, e), expected);
            }
        }

        return n;
    });

    report ("powf (10, e), every 64th e in [-1.2, 1.2]", count * 2, differences);

    // Every decibel value the parameters' steps of 0.1 dB give, as the processor divides them.
    std::uint64_t n = 0, checked = 0;

    for (int tenths = -240; tenths <= 240; ++tenths)
    {
        const auto e = (static_cast<float> (tenths) / 10.0f) / 20.0f;
        ++checked;

        if (! same (exactPow (10.0f, e), libraryPowf (10.0f, e)))
            ++n;
    }

    report ("powf (10, dB / 20), every 0.1 dB in [-24, 24]", checked, n);
}

void checkExpDouble()
{
    std::uint64_t n = 0, checked = 0;

    const auto check = [&] (double rate) {
        const double x = -1.0 / (rate * static_cast<double> (0.01f));
        ++checked;

        if (bitsOf (exactExp (x)) != bitsOf (libraryExp (x)))
        {
            if (n++ < 4)
                std::printf ("  exp (%a): ours %a, C library %a\n", x, exactExp (x), libraryExp (x));
        }
    };

    for (int rate = 1; rate <= 768000; ++rate)
        check (rate);

    for (double rate = 1e-3; rate < 1e7; rate *= 1.0000123)
        check (rate);

    for (double x = -800.0; x < 800.0; x += 0.0123)
    {
        ++checked;

        if (bitsOf (exactExp (x)) != bitsOf (libraryExp (x)) && n++ < 4)
            std::printf ("  exp (%a): ours %a, C library %a\n", x, exactExp (x), libraryExp (x));
    }

    report ("exp, glide arguments of whole and swept rates, and [-800, 800]", checked, n);
}
}

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--quick")
            stride = 256;
        else if (argument == "--chosen-path-only")
            chosenPathOnly = true;
        else if (argument == "--threads" && i + 1 < argc)
            threadsAsked = static_cast<unsigned> (std::stoul (argv[++i]));
    }

    std::printf ("threads: %u\n", numThreads());
    numPaths = chosenPathOnly ? 1 : std::min (halvorn::lanes::numMathLanePaths(), maxPaths);
    std::printf ("lane paths:");

    for (int path = 0; path < numPaths; ++path)
        std::printf (" %s%s", halvorn::lanes::nameOf (halvorn::lanes::mathLanePath (path).path), path == 0 ? " (chosen)" : "");

    std::printf ("\n");

    checkExp ("expf, every float", 0, 1ull << 32, 1, false);

    // Flush-to-zero and denormals-are-zero can only change a result whose argument or value
    // is subnormal: every subnormal argument, every argument below -87, every 16th other.
    checkExp ("expf, flush-to-zero: every subnormal argument", 0, 0x00800000, 1, true);
    checkExp ("expf, flush-to-zero: every negative subnormal argument", 0x80000000ull, 0x80800000ull, 1, true);
    checkExp ("expf, flush-to-zero: every argument from -87 down", 0xc2ae0000ull, 0x100000000ull, 1, true);
    checkExp ("expf, flush-to-zero: every 16th float", 0, 1ull << 32, 16, true);

    // Exponents 1 / shape of the presets' curves (the negated shape parameters).
    for (const float shapeParameter : { -0.4145f, -0.3339f })
    {
        const float exponent = 1.0f / -shapeParameter;
        checkPowBases ("powf, every positive base, preset exponent " + std::to_string (exponent), exponent, 0, 0x80000000ull, 1, true);
    }

    // A grid of shapes over the parameter's range, including the ones nearest the switch
    // to the exponential at |shape| = 1e-6.
    for (const float shapeParameter : { -1.0f, -0.9f, -0.75f, -0.5f, -0.25f, -0.1f, -0.05f, -0.01f, -1e-3f, -2e-6f,
                                        2e-6f, 1e-3f, 0.01f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f })
    {
        const float exponent = 1.0f / -shapeParameter;
        checkPowBases ("powf, every 127th positive base, exponent " + std::to_string (exponent), exponent, 0, 0x80000000ull, 127, true);
    }

    checkPowBases ("powf, every 61st negative base, exponent 2.4125", 1.0f / 0.4145f, 0x80000000ull, 0x100000000ull, 61, true);
    checkPowBases ("powf, every 31st positive base, exponent 3, no flush-to-zero", 3.0f, 0, 0x80000000ull, 31, false);
    checkDecibels();
    checkExpDouble();

    std::printf (failures == 0 ? "all equal\n" : "DIFFERENCES FOUND\n");
    return failures == 0 ? 0 : 1;
}
