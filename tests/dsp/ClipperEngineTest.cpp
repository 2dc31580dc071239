// The whole chain through its public interface: values in, samples and display points out.

#include "dsp/ClipperEngine.h"
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace halvorn;

namespace
{
using Signal = std::vector<std::vector<float>>;

// The engine works in place, so after the call the Signal holds the output. The pointer array has
// two entries, so a Signal may carry at most two channels; with a mono Signal the second entry
// stays null and the channel count passed on is 1.
void process (ClipperEngine& engine, Signal& signal, int start, int length)
{
    float* channels[2] = {};

    for (size_t c = 0; c < signal.size(); ++c)
        channels[c] = signal[c].data() + start;

    engine.process (channels, (int) signal.size(), length);
}

// The length is taken from the first channel, so a Signal needs at least one channel and all its
// channels must be equally long.
void process (ClipperEngine& engine, Signal& signal)
{
    process (engine, signal, 0, (int) signal[0].size());
}

Signal constant (int channels, int samples, float value)
{
    return Signal ((size_t) channels, std::vector<float> ((size_t) samples, value));
}

// Channel c is shifted by c radians, so left and right never carry the same samples and a mix-up
// between them shows. The offset is the index of the first sample: passing b * blockSize for block
// b makes successive blocks continue one unbroken wave.
Signal sine (int channels, int samples, double frequency, double rate, float amplitude, int offset = 0)
{
    Signal signal ((size_t) channels, std::vector<float> ((size_t) samples));

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            signal[(size_t) c][(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (i + offset) / rate + c);

    return signal;
}

// A negative length means up to the end; otherwise the window is start to start + length, which
// must lie inside the vector. An empty window gives 0.
float peakOf (const std::vector<float>& samples, int start = 0, int length = -1)
{
    const auto end = length < 0 ? samples.size() : (size_t) (start + length);
    float peak = 0.0f;

    for (auto i = (size_t) start; i < end; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}

float peakOf (const Signal& signal)
{
    float peak = 0.0f;

    for (const auto& channel : signal)
        peak = std::max (peak, peakOf (channel));

    return peak;
}

// Finiteness needs a check of its own, because peakOf passes over a NaN: std::max keeps its first
// argument when the comparison with a NaN is false.
bool allFinite (const Signal& signal)
{
    for (const auto& channel : signal)
        for (const auto x : channel)
            if (! std::isfinite (x))
                return false;

    return true;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different, while two NaNs with the same
// bits count as equal. The count n is in floats, not bytes.
bool sameBits (const float* a, const float* b, size_t n)
{
    return std::memcmp (a, b, n * sizeof (float)) == 0;
}

// Empties the queue, oldest point first, until pop reports that nothing is left. Tests that count
// the points of a later block must drain the earlier ones first.
std::vector<LevelPoint> drain (ClipperEngine& engine)
{
    std::vector<LevelPoint> points;

    for (LevelPoint point; engine.getLevelPoints().pop (point);)
        points.push_back (point);

    return points;
}

// Starts from default parameters and lets the callback change a few. The argument is a plain
// function pointer, so only lambdas without captures fit.
EngineParameters with (void (*change) (EngineParameters&))
{
    EngineParameters p;
    change (p);
    return p;
}

// Each test gets a fresh engine at 44.1 kHz, where a point takes 512 samples. No parameters are
// set here, so a test that depends on them must call setParameters itself.
struct Prepared : ::testing::Test
{
    ClipperEngine engine;
    void SetUp() override { engine.prepare (44100.0, 4096, 2); }
};
}

TEST (EngineLifecycle, StartsWithTheTimingOf44100HzAndNothingPrepared)
{
    ClipperEngine engine;
    EXPECT_EQ (engine.getSamplesPerPoint(), 512);
    EXPECT_EQ (engine.getSecondsPerPoint(), 512.0 / 44100.0);
    EXPECT_EQ (engine.getMaxBlockSize(), 0);
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 0);
    EXPECT_TRUE (engine.isSettled());
}

// The first point's input peak over a constant 1.0 is the gain the glide has reached
// after one point's worth of samples.
TEST (EngineLifecycle, DerivesPointTimingAndGlideFromTheSampleRate)
{
    // The counts keep a point at about 11.61 ms (512 / 44100 s), rounded to whole samples: 8000 *
    // 512 / 44100 = 92.9 gives 93, and 96000 * 512 / 44100 = 1114.6 gives 1115.
    struct Case
    {
        double rate;
        int samplesPerPoint;
    };
    const Case cases[] = { { 8000.0, 93 }, { 44100.0, 512 }, { 48000.0, 557 }, { 96000.0, 1115 }, { 192000.0, 2229 } };
    const auto target = std::pow (10.0f, 24.0f / 20.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ClipperEngine engine;
        engine.prepare (c.rate, 256, 2);
        engine.setParameters (with ([] (EngineParameters& p) { p.gainDb = 24.0f; }));

        EXPECT_EQ (engine.getSamplesPerPoint(), c.samplesPerPoint);
        EXPECT_EQ (engine.getSecondsPerPoint(), c.samplesPerPoint / c.rate);
        EXPECT_EQ (engine.getMaxBlockSize(), 256);

        // One point's worth of samples is longer than the 256 prepared at most of these rates, so
        // the glide must also run on across the pieces the engine cuts the block into.
        auto ones = constant (2, c.samplesPerPoint, 1.0f);
        process (engine, ones);

        // The long constant is 0.01f widened to double. The comparison below is exact, so the
        // coefficient has to be computed in double and rounded to float once, just as here.
        const auto coefficient = static_cast<float> (1.0 - std::exp (-1.0 / (c.rate * 0.009999999776482582)));
        auto expected = 1.0f;

        // One-pole glide from a gain of 1 towards 15.85 (+24 dB), stepped before each sample is
        // used. As the gain only rises, the peak of the point is its last value.
        for (int i = 0; i < c.samplesPerPoint; ++i)
            expected = expected + (target - expected) * coefficient;

        const auto points = drain (engine);
        ASSERT_EQ (points.size(), 1u);
        EXPECT_EQ (points[0].input, expected);

        // 10 ms: 63 % of the way after 441 samples at 44.1 kHz.
        if (c.rate == 44100.0)
        {
            EXPECT_NEAR (coefficient, 0.0022650047f, 1.0e-10f);
        }
    }

    ClipperEngine engine;
    engine.prepare (44100.0, 512, 2);
    EXPECT_EQ (engine.getSecondsPerPoint(), 0.011609977324263039);
}

TEST (EngineLifecycle, PreparingAgainRestartsThePeaksButKeepsWaitingPointsAndTheGain)
{
    ClipperEngine engine;
    engine.prepare (44100.0, 2048, 2);
    engine.setParameters (with ([] (EngineParameters& p) { p.gainDb = 12.0f; }));
    // 2148 samples make four points (4 * 512 = 2048) and leave 100 in the counter. They also carry
    // the glide through almost five time constants of 441 samples, so the gain is close to 3.98
    // when prepare is called again.
    auto silence = constant (2, 2048 + 100, 0.0f);
    process (engine, silence);
    ASSERT_EQ (engine.getLevelPoints().getNumReady(), 4);

    engine.prepare (96000.0, 1024, 2);
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 4);
    EXPECT_EQ (engine.getSamplesPerPoint(), 1115);
    drain (engine);

    // The 100 samples counted before are forgotten: a point takes 1115 new ones.
    auto quiet = constant (2, 1114, 0.001f);
    process (engine, quiet);
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 0);

    auto last = constant (2, 1, 0.001f);
    process (engine, last);
    const auto points = drain (engine);
    ASSERT_EQ (points.size(), 1u);

    // From where the glide was (near +12 dB), not from 0 dB again (about 3.06 here).
    EXPECT_GT (points[0].input, 0.0039f);
}

// A rate of 0 must not reach the divisions, or the seconds per point would be infinite; the engine
// falls back to the 512 samples of 44.1 kHz. A block size of 0 has to become at least 1, since a
// longer block is cut into pieces of that size.
TEST (EngineLifecycle, SurvivesHostsThatReportNoUsableRateOrBlockSize)
{
    ClipperEngine engine;
    engine.prepare (0.0, 0, 2);
    EXPECT_EQ (engine.getSamplesPerPoint(), 512);
    EXPECT_TRUE (std::isfinite (engine.getSecondsPerPoint()));
    EXPECT_GE (engine.getMaxBlockSize(), 1);

    auto silence = constant (2, 300, 0.0f);
    process (engine, silence);
    EXPECT_EQ (peakOf (silence), 0.0f);
}

// With no samples the glide must not take a step either: the engine stays unsettled because +12 dB
// has been asked for and nothing has moved towards it yet.
TEST_F (Prepared, AnEmptyBlockChangesNothing)
{
    engine.setParameters (with ([] (EngineParameters& p) { p.gainDb = 12.0f; }));
    auto empty = constant (2, 0, 0.0f);
    process (engine, empty, 0, 0);

    EXPECT_FALSE (engine.isSettled());
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 0);
    EXPECT_TRUE (engine.isAtRest());

    // The first point still takes a whole 512 samples.
    auto block = constant (2, 511, 0.0f);
    process (engine, block);
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 0);
}

TEST_F (Prepared, SilenceGivesSilenceAndZeroPoints)
{
    auto buffer = constant (2, 2048, 0.0f);
    process (engine, buffer);

    EXPECT_EQ (peakOf (buffer), 0.0f);
    const auto points = drain (engine);
    ASSERT_EQ (points.size(), 4u);

    for (const auto& point : points)
    {
        EXPECT_EQ (point.input, 0.0f);
        EXPECT_EQ (point.output, 0.0f);
    }
}

TEST (EngineProcess, PublishesOnePointEvery512SamplesAt44100Hz)
{
    struct Case
    {
        int blockSize;
        int blocks;
        int points;
    };
    // Leftover samples carry over from block to block: 3 * 256 = 768 samples give one point and
    // leave 256, so a fourth block completes the second. 6 * 100 = 600 give one point and leave
    // 88.
    const Case cases[] = { { 512, 3, 3 }, { 256, 3, 1 }, { 256, 4, 2 }, { 2048, 1, 4 }, { 100, 6, 1 } };

    for (const auto& c : cases)
    {
        ClipperEngine engine;
        engine.prepare (44100.0, 4096, 2);
        engine.setParameters ({});

        for (int b = 0; b < c.blocks; ++b)
        {
            auto buffer = sine (2, c.blockSize, 440.0, 44100.0, 0.25f, b * c.blockSize);
            process (engine, buffer);
        }

        const auto points = drain (engine);
        EXPECT_EQ ((int) points.size(), c.points) << c.blockSize << " x " << c.blocks;

        for (const auto& point : points)
        {
            // A period of 440 Hz is about 100 samples, so each point spans some five periods and
            // sees the full 0.25. The output bound is looser because the first point also contains
            // the onset of the filters.
            EXPECT_NEAR (point.input, 0.25f, 0.01f);
            EXPECT_GT (point.output, 0.2f);
        }
    }
}

TEST (EngineProcess, CapsTheInputPointsOfOneBlockAt32)
{
    ClipperEngine engine;
    engine.prepare (8000.0, 4096, 2);
    engine.setParameters ({});
    ASSERT_EQ (engine.getSamplesPerPoint(), 93);

    auto first = constant (2, 4096, 0.5f);
    process (engine, first);

    const auto points = drain (engine);
    // Output points have no such cap: 4096 / 93 gives 44 whole points with 4 samples over. Points
    // past the 32nd still go out, with an input of 0.
    ASSERT_EQ (points.size(), 44u);

    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_EQ (points[i].input, i < 32 ? 0.5f : 0.0f) << "point " << i + 1;
        EXPECT_GT (points[i].output, 0.0f) << "point " << i + 1;
    }

    // The input peak and counter carried over (4096 - 32 * 93 = 1120 samples): the next
    // block's first sample completes an input point at once, and that point's value is
    // still the 0.5 of the first block; the next input point then takes 93 samples.
    auto second = constant (2, 93, 0.0f);
    process (engine, second);
    const auto next = drain (engine);
    // The output counter decides how many points are published: 4 samples left over plus 93 make
    // one point and leave 4 again.
    ASSERT_EQ (next.size(), 1u);
    EXPECT_EQ (next[0].input, 0.5f);

    auto third = constant (2, 92, 0.25f);
    process (engine, third);
    const auto after = drain (engine);
    // The input point needs 93 samples: the 92 zeros left from the second block and the first 0.25
    // of this one. The output point completes at the 89th sample (4 + 89 = 93), by which time the
    // input value is ready.
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after[0].input, 0.25f);
}

TEST_F (Prepared, GlidesAcrossBlockBoundaries)
{
    engine.setParameters (with ([] (EngineParameters& p) { p.gainDb = 24.0f; }));

    Signal whole = constant (2, 1024, 1.0f);
    ClipperEngine other;
    other.prepare (44100.0, 4096, 2);
    other.setParameters (with ([] (EngineParameters& p) { p.gainDb = 24.0f; }));
    Signal pieces = whole;

    process (engine, whole);

    for (int start = 0, i = 0; start < 1024; ++i)
    {
        // The sizes add up to 448, so no cut falls on the point boundary at 512. After two rounds
        // and another 100 samples the position is 996, and the last piece is shortened from 41 to
        // 28.
        const int sizes[] = { 100, 41, 300, 7 };
        const auto n = std::min (sizes[i % 4], 1024 - start);
        process (other, pieces, start, n);
        start += n;
    }

    // Equality down to the bit holds only if the glide, the filters and the peak counters all
    // carry their state over and nothing is restarted or interpolated per block.
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (sameBits (whole[(size_t) c].data(), pieces[(size_t) c].data(), 1024));

    const auto a = drain (engine);
    const auto b = drain (other);
    ASSERT_EQ (a.size(), 2u);
    ASSERT_EQ (b.size(), 2u);
    EXPECT_EQ (a[1].input, b[1].input);
}

TEST_F (Prepared, CompensationLeavesASignalBelowTheKneeAsTheOversamplerAlone)
{
    engine.setParameters (with ([] (EngineParameters& p) {
        p.gainCompensation = true;
        p.trimDb = -3.0f;
        p.gainDb = -9.0f;
    }));

    // One second is about 100 time constants of the 10 ms glide, so the gain stands still before
    // the sine starts and dividing it out again leaves no ramp. The block exceeds the 4096
    // prepared, so the engine processes it in pieces.
    auto settle = constant (2, 44100, 0.0f);
    process (engine, settle);

    auto buffer = sine (2, 2048, 997.0, 44100.0, 0.4f);
    auto expected = buffer;
    process (engine, buffer);

    // The same signal through a bare oversampler; the silence before left the engine's
    // filters at rest too.
    for (auto& channel : expected)
    {
        // An oversampler holds the filter state of a single channel, so each channel gets its own;
        // sharing one would let the left channel's tail run into the right.
        Oversampler reference;
        reference.prepare (2048);
        reference.upsample (channel.data(), 2048);
        reference.downsample (channel.data(), 2048);
    }

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 2048; ++i)
            ASSERT_NEAR (buffer[c][i], expected[c][i], 2.0e-6f) << c << ", " << i;
}

TEST_F (Prepared, ZeroGuardBoundsTheOutputUnlessCompensationDividesAfterIt)
{
    engine.setParameters (with ([] (EngineParameters& p) {
        p.gainDb = 24.0f;
        p.shape = 1.0f;
        p.softDb = 0.0f;
        p.outDb = -2.0f;
    }));
    const auto outGain = std::pow (10.0f, -2.0f / 20.0f);

    auto hot = sine (2, 4096, 3000.0, 44100.0, 1.0f);
    process (engine, hot);
    // The output gain comes after the guard, so the bound scales with it: 0.99999 * 0.794 for -2
    // dB. The lower bound shows that the signal really reaches the guard.
    EXPECT_LE (peakOf (hot), 0.99999f * outGain);
    EXPECT_GT (peakOf (hot), 0.99f * outGain);

    ClipperEngine compensated;
    compensated.prepare (44100.0, 4096, 2);
    compensated.setParameters (with ([] (EngineParameters& p) {
        p.gainCompensation = true;
        p.gainDb = -12.0f;
        p.softDb = 0.0f;
    }));
    auto settle = constant (2, 8192, 0.0f);
    process (compensated, settle);
    // At -12 dB the peak of 8 enters the clipper at about 2.01 and is held near 1. Dividing by the
    // gain of 0.251 then lifts it to almost 4, far above the guard's limit.
    auto loud = sine (2, 4096, 3000.0, 44100.0, 8.0f);
    process (compensated, loud);
    EXPECT_GT (peakOf (loud), 0.99999f);
}

TEST_F (Prepared, WithoutZeroGuardTheFiltersOvershootTheHardClip)
{
    engine.setParameters (with ([] (EngineParameters& p) {
        p.zeroGuard = false;
        p.softDb = 0.0f;
    }));

    auto buffer = sine (2, 4096, 1000.0, 44100.0, 4.0f);
    process (engine, buffer);

    // The clipped sine is nearly a square wave, and cutting its upper harmonics makes the edges
    // ring by about 9 % (the Gibbs phenomenon). The window skips the first 1024 samples, where the
    // filters are still starting up.
    EXPECT_NEAR (peakOf (buffer[0], 1024, 2048), 1.09f, 0.01f);
}

// Mono leaves the second channel's filters alone: silence on it afterwards stays silence.
TEST_F (Prepared, MonoUsesOnlyTheFirstChannelsFilters)
{
    engine.setParameters ({});
    auto mono = sine (1, 512, 440.0, 44100.0, 1.5f);
    process (engine, mono);
    EXPECT_LE (peakOf (mono), 0.99999f);
    EXPECT_FALSE (engine.isAtRest());

    // The silent stereo block flushes what the filters still hold: the left channel lets out the
    // tail of the mono sine, while the right one has nothing stored.
    auto stereo = constant (2, 512, 0.0f);
    process (engine, stereo);
    EXPECT_GT (peakOf (stereo[0]), 0.0f);
    EXPECT_EQ (peakOf (stereo[1]), 0.0f);
}

// Silent blocks skip the filters while those of every channel they carry are at rest.
// Which channels that holds for must follow the layout: after silent mono blocks (left at
// rest), a silent stereo block still lets out the right channel's tail, as it would have
// without the mono blocks in between; and a block with sound brings the check back.
TEST (EngineProcess, SilenceSkipsOnlyTheFiltersOfChannelsAtRest)
{
    // Both engines get the same blocks except for the silent mono ones, so any difference
    // afterwards can only come from those.
    ClipperEngine withMono, without;

    for (auto* engine : { &withMono, &without })
    {
        engine->prepare (44100.0, 512, 2);
        auto rightOnly = sine (2, 512, 440.0, 44100.0, 0.5f);
        std::fill (rightOnly[0].begin(), rightOnly[0].end(), 0.0f);
        process (*engine, rightOnly);
        EXPECT_EQ (peakOf (rightOnly[0]), 0.0f);
    }

    for (int block = 0; block < 3; ++block)
    {
        auto mono = constant (1, 512, 0.0f);
        process (withMono, mono);
        EXPECT_EQ (peakOf (mono), 0.0f);
    }

    // Two blocks, because the tail reaches beyond the first 512 samples: a check that declared the
    // right channel at rest after one silent block would cut it short.
    for (int block = 0; block < 2; ++block)
    {
        auto a = constant (2, 512, 0.0f), b = a;
        process (withMono, a);
        process (without, b);
        EXPECT_EQ (peakOf (a[0]), 0.0f);
        EXPECT_GT (peakOf (a[1]), 0.0f) << block;
        EXPECT_TRUE (sameBits (a[1].data(), b[1].data(), 512)) << block;
    }

    // Left at rest again after sound on the left only.
    auto leftOnly = sine (2, 64, 440.0, 44100.0, 0.5f), leftOnlyToo = leftOnly;
    std::fill (leftOnly[1].begin(), leftOnly[1].end(), 0.0f);
    std::fill (leftOnlyToo[1].begin(), leftOnlyToo[1].end(), 0.0f);
    process (withMono, leftOnly);
    process (without, leftOnlyToo);
    auto monoAfter = constant (1, 64, 0.0f), monoAfterToo = monoAfter;
    process (withMono, monoAfter);
    process (without, monoAfterToo);
    EXPECT_GT (peakOf (monoAfter), 0.0f);
    EXPECT_TRUE (sameBits (monoAfter[0].data(), monoAfterToo[0].data(), 64));
}

TEST (EngineProcess, SplitsABlockLongerThanPreparedIntoPiecesThatFit)
{
    ClipperEngine whole, pieces;

    for (auto* e : { &whole, &pieces })
    {
        e->prepare (44100.0, 300, 2);
        e->setParameters (with ([] (EngineParameters& p) { p.gainDb = 9.0f; }));
    }

    // 1000 samples with 300 prepared are processed as 300, 300, 300 and 100, and the second engine
    // receives exactly those pieces from the outside. Points must match too, so the counters may
    // not restart at a cut.
    auto a = sine (2, 1000, 220.0, 44100.0, 0.9f);
    auto b = a;
    process (whole, a);

    for (int start = 0; start < 1000; start += 300)
        process (pieces, b, start, std::min (300, 1000 - start));

    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE (sameBits (a[c].data(), b[c].data(), 1000));

    const auto p = drain (whole);
    const auto q = drain (pieces);
    ASSERT_EQ (p.size(), q.size());

    for (size_t i = 0; i < p.size(); ++i)
    {
        EXPECT_EQ (p[i].input, q[i].input);
        EXPECT_EQ (p[i].output, q[i].output);
    }
}

// Setting parameters before prepare is allowed but has no audible effect yet: the +12 dB are not
// applied, and no points are counted.
TEST (EngineProcess, PassesAudioThroughUnchangedBeforePrepare)
{
    ClipperEngine engine;
    engine.setParameters (with ([] (EngineParameters& p) { p.gainDb = 12.0f; }));
    auto buffer = sine (2, 512, 440.0, 44100.0, 0.5f);
    const auto input = buffer;
    process (engine, buffer);

    EXPECT_EQ (buffer, input);
    EXPECT_EQ (engine.getLevelPoints().getNumReady(), 0);
}

TEST_F (Prepared, ABlockWithNonFiniteInputLeavesAsSilenceAndTheNextOneRecovers)
{
    // 3.0e38 is itself finite, but 24 dB of gain, a factor of 15.85, takes it past the largest
    // float of about 3.4e38. One engine takes all the values in turn, so each round also starts
    // from the state the previous one left behind.
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        engine.setParameters (with ([] (EngineParameters& p) {
            p.shape = -0.5f;
            p.gainDb = 24.0f;
        }));
        auto bad = sine (2, 512, 440.0, 44100.0, 0.5f);
        bad[1][100] = poison;
        process (engine, bad);
        EXPECT_EQ (peakOf (bad[1]), 0.0f) << poison;

        auto good = sine (2, 512, 440.0, 44100.0, 0.5f);
        process (engine, good);
        EXPECT_TRUE (allFinite (good)) << poison;
        EXPECT_GT (peakOf (good), 0.5f) << poison;

        // The peaks need the same protection as the audio, since a NaN or infinity kept in a
        // running peak would reach the display through the queue.
        for (const auto& point : drain (engine))
        {
            EXPECT_TRUE (std::isfinite (point.input));
            EXPECT_TRUE (std::isfinite (point.output));
        }
    }
}

namespace
{
constexpr int fileLength = 44100;
constexpr int hostBlock = 512;

// A whole file from `start` on, in host blocks, through a fresh engine at its default
// settings (where the input gain stands still at 1).
Signal renderFile (const Signal& input, int start = 0)
{
    ClipperEngine engine;
    engine.prepare (44100.0, hostBlock, 2);
    engine.setParameters ({});

    Signal output;

    for (const auto& channel : input)
        output.emplace_back (channel.begin() + start, channel.end());

    const auto length = (int) output[0].size();

    // 44100 is not a multiple of 512: after 86 full blocks the last one holds 68 samples.
    for (int position = 0; position < length; position += hostBlock)
        process (engine, output, position, std::min (hostBlock, length - position));

    return output;
}

// Values the filters cannot hold, written into one host block of one channel.
struct BadBlock
{
    const char* name;
    int channel;
    // Counted in host blocks from 0. The spoil function receives the first sample of that block
    // and may write at indices 0 to 511 only, so sample 1000 of the file is index 488 of block 1.
    int block;
    void (*spoil) (float* blockStart);
};

const BadBlock badBlocks[] = {
    { "3.4e38 at sample 1000", 0, 1, [] (float* b) { b[1000 - hostBlock] = 3.4e38f; } },
    { "-3.4e38 in the right channel", 1, 1, [] (float* b) { b[488] = -3.4e38f; } },
    { "the largest float", 0, 5, [] (float* b) { b[0] = std::numeric_limits<float>::max(); } },
    // Two blocks in three of such noise overflow the filters, this one among them.
    { "random finite bit patterns", 0, 2, [] (float* b) {
         // The fixed seed makes the noise the same on each run and platform, as the standard
         // defines the generator's sequence.
         std::mt19937 random (3);

         for (int i = 0; i < hostBlock; ++i)
         {
             auto bits = static_cast<std::uint32_t> (random());

             // An exponent with all bits set means infinity or NaN. Clearing its lowest bit makes
             // the value finite but still huge: 0x7f800000 becomes 0x7f000000, which is 2^127 or
             // about 1.7e38.
             if ((bits & 0x7f800000u) == 0x7f800000u)
                 bits &= ~0x00800000u;

             std::memcpy (b + i, &bits, sizeof (float));
         }
     } },
    { "a NaN in the left channel", 0, 3, [] (float* b) { b[7] = std::numeric_limits<float>::quiet_NaN(); } },
    { "an infinity in the right channel", 1, 2, [] (float* b) { b[511] = std::numeric_limits<float>::infinity(); } },
};
}

// The bad channel's block is silent and its filters start again from rest, so from the
// next block on it plays exactly what a fresh instance plays; the other channel never
// notices.
TEST (EngineProcess, ABadValueSilencesOnlyItsChannelForOneBlock)
{
    const auto input = sine (2, fileLength, 440.0, 44100.0, 0.9f);
    const auto clean = renderFile (input);

    for (const auto& bad : badBlocks)
    {
        SCOPED_TRACE (bad.name);

        auto spoiledInput = input;
        bad.spoil (spoiledInput[(size_t) bad.channel].data() + bad.block * hostBlock);
        const auto output = renderFile (spoiledInput);

        // The first sample after the bad block, 3072 for block 5. The reference render starts with
        // the same input sample there, so the two can be compared from that point to the end of
        // the file.
        const auto restartAt = (bad.block + 1) * hostBlock;
        const auto restarted = renderFile (input, restartAt);
        const auto* channel = output[(size_t) bad.channel].data();
        const auto other = (size_t) (1 - bad.channel);

        EXPECT_TRUE (allFinite (output));
        EXPECT_TRUE (sameBits (output[other].data(), clean[other].data(), fileLength));
        // Everything ahead of the bad block must be untouched as well, so together the checks
        // cover the bad channel in three stretches: before, during and after the block.
        EXPECT_TRUE (sameBits (channel, clean[(size_t) bad.channel].data(), (size_t) (bad.block * hostBlock)));
        EXPECT_EQ (peakOf (output[(size_t) bad.channel], bad.block * hostBlock, hostBlock), 0.0f);
        EXPECT_TRUE (sameBits (channel + restartAt, restarted[(size_t) bad.channel].data(), (size_t) (fileLength - restartAt)));
    }
}

TEST_F (Prepared, AFullQueueDropsTheNewestPointsAndKeepsTheRestInOrder)
{
    engine.setParameters ({});

    // Each block of 512 samples makes one point whose input peak grows with the block.
    for (int block = 0; block < 200; ++block)
    {
        auto buffer = constant (2, 512, 0.001f * (float) (block + 1));
        process (engine, buffer);
    }

    EXPECT_EQ (engine.getLevelPoints().getNumReady(), LevelPointQueue::capacity);
    const auto points = drain (engine);
    ASSERT_EQ (points.size(), 127u);

    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_FLOAT_EQ (points[i].input, 0.001f * (float) (i + 1));

    // Once drained, new points flow again.
    auto buffer = constant (2, 512, 0.5f);
    process (engine, buffer);
    const auto after = drain (engine);
    ASSERT_EQ (after.size(), 1u);
    EXPECT_FLOAT_EQ (after[0].input, 0.5f);
}
