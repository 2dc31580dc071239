#include "render/TruePeakLimiter.h"

#include "render/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace halvorn
{
namespace
{
    // The smallest of values[n - radius .. n + radius], for every n.
    std::vector<float> runningMinimum (const std::vector<float>& values, int radius)
    {
        const auto length = (std::int64_t) values.size();
        std::vector<float> result (values.size());
        std::deque<std::int64_t> candidates; // indices of increasing values

        for (std::int64_t i = 0; i < length + radius; ++i)
        {
            if (i < length)
            {
                while (! candidates.empty() && values[(size_t) candidates.back()] >= values[(size_t) i])
                    candidates.pop_back();

                candidates.push_back (i);
            }

            const auto centre = i - radius;

            if (centre < 0)
                continue;

            while (candidates.front() < centre - radius)
                candidates.pop_front();

            result[(size_t) centre] = values[(size_t) candidates.front()];
        }

        return result;
    }

    // The mean of values[n - radius .. n + radius], for every n, values past either end
    // counting as the one at that end: as each value is the smallest of a span that
    // reaches the end, the mean near the ends still never exceeds what any sample needs.
    std::vector<float> runningMean (const std::vector<float>& values, int radius)
    {
        const auto length = (std::int64_t) values.size();
        std::vector<double> sums ((size_t) length + 1, 0.0);

        // Summed as reductions from 1, so that long runs of 1 add no rounding.
        for (std::int64_t i = 0; i < length; ++i)
            sums[(size_t) i + 1] = sums[(size_t) i] + (1.0 - values[(size_t) i]);

        std::vector<float> result (values.size());
        const auto span = 2.0 * radius + 1.0;
        const auto first = 1.0 - values.front(), last = 1.0 - values.back();

        for (std::int64_t i = 0; i < length; ++i)
        {
            const auto from = i - radius, to = i + radius + 1;
            auto sum = sums[(size_t) std::min (to, length)] - sums[(size_t) std::max<std::int64_t> (from, 0)];

            if (from < 0)
                sum += (double) -from * first;

            if (to > length)
                sum += (double) (to - length) * last;

            result[(size_t) i] = (float) (1.0 - sum / span);
        }

        return result;
    }

    struct Padded
    {
        int before, after;
        std::vector<float> samples;

        float* data() { return samples.data() + before; }
    };
}

TruePeakLimiter::TruePeakLimiter (double rate, double ceiling)
    : sampleRate (rate),
      ceilingDb (ceiling)
{
}

TruePeakLimiter::Figures TruePeakLimiter::process (std::vector<std::vector<float>>& channels) const
{
    Figures figures;

    if (channels.empty() || channels[0].empty())
        return figures;

    const auto length = (std::int64_t) channels[0].size();
    const auto count = (int) std::min<std::int64_t> (length, 1 << 30);
    figures.totalSamples = length * (std::int64_t) channels.size();

    const auto reconstruction = TruePeakMeter::makeReconstruction();
    const auto bs1770 = TruePeakMeter::makeTruePeakInterpolator (sampleRate);
    const auto aim = (float) std::pow (10.0, (ceilingDb - aimBelowDb) / 20.0);
    const auto limit = (float) std::pow (10.0, (ceilingDb - checkBelowDb) / 20.0);
    const auto radius = std::max (1, (int) std::lround (attackSeconds * sampleRate));
    const auto release = (float) (1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate)));
    const auto releaseStep = (float) (0.001 / (releaseSeconds * sampleRate));

    // Each channel with zeros either side, as far as the reconstruction reaches.
    std::vector<Padded> padded;

    for (const auto& channel : channels)
    {
        Padded p { reconstruction.lookBehind(), reconstruction.lookAhead() + 1, {} };
        p.samples.assign ((size_t) p.before, 0.0f);
        p.samples.insert (p.samples.end(), channel.begin(), channel.end());
        p.samples.insert (p.samples.end(), (size_t) p.after, 0.0f);
        padded.push_back (std::move (p));
    }

    // The peaks of the segments from `from` to `to` (over all channels), into `peaks`.
    std::vector<float> channelPeaks, grid;
    auto measure = [&] (std::vector<Padded>& signal, float level, float enough, int from, int to, std::vector<float>& peaks) {
        channelPeaks.resize ((size_t) (to - from));
        grid.resize ((size_t) (to - from));
        std::fill (peaks.begin() + from, peaks.begin() + to, 0.0f);

        for (auto& s : signal)
        {
            // BS.1770's short filter can read above the reconstruction on clipped material,
            // and loudness meters report it: the ceiling holds for both. It is no coarse
            // estimate of the reconstruction, though, which its short filter can hide
            // energy close to half the rate from.
            bs1770.gridPeaks (s.data() + from, to - from, grid.data());
            reconstruction.segmentPeaks (s.data() + from, to - from, TwoStageReconstruction::coarseShare * level, enough, channelPeaks.data());

            for (int i = from; i < to; ++i)
                peaks[(size_t) i] = std::max ({ peaks[(size_t) i], channelPeaks[(size_t) (i - from)], grid[(size_t) (i - from)] });
        }
    };

    std::vector<float> needed ((size_t) count, 1.0f), peaks ((size_t) count, 0.0f);
    // The first look only has to find what is over: where the coarse estimate already
    // is, the gain it asks for may fall short, and the check of the limited signal (which
    // measures every segment in full) lowers it further.
    measure (padded, aim, aim, 0, count, peaks);
    bool anyOver = false;

    for (int i = 0; i < count; ++i)
        if (peaks[(size_t) i] > aim)
        {
            needed[(size_t) i] = aim / peaks[(size_t) i];
            anyOver = true;
        }

    if (! anyOver)
        return figures;

    std::vector<float> gain ((size_t) count, 1.0f), previousGain;
    auto limited = padded;
    std::vector<char> dirty ((size_t) count);
    std::vector<float> lowerBy ((size_t) count, 1.0f);

    // Most programmes are held after a pass or two. Each pass lowers the gain of each
    // segment still over; where that has not done it in a few passes (the gains of its
    // neighbours, which its reconstruction reads too, held up by a fast release at a low
    // rate, or by the mean, can leave a segment over whatever its own gain), the later
    // passes lower the gain of every sample the segment's reconstruction reads, which
    // brings it under.
    constexpr int plainPasses = 8, allPasses = 64;

    for (int pass = 0; pass < allPasses; ++pass)
    {
        previousGain.swap (gain);
        gain = runningMean (runningMinimum (needed, radius), radius);

        // The release comes back exponentially, but by at least a small step, so that it
        // ends at 1 instead of creeping toward it for seconds.
        for (int i = 1; i < count; ++i)
        {
            const auto previous = gain[(size_t) i - 1];
            gain[(size_t) i] = std::min ({ gain[(size_t) i], 1.0f, previous + std::max ((1.0f - previous) * release, releaseStep) });
        }

        // Only the segments whose filter span holds a changed gain can have changed, so
        // only those are measured again (after the first pass, a few around each over).
        // The first pass compares with a gain of 1: where that spans a segment's filter,
        // the limited signal is the input, whose first look found the segment below the
        // aim (needing no gain), so it is not measured again either.
        std::fill (dirty.begin(), dirty.end(), 0);

        for (int i = 0; i < count; ++i)
        {
            if (gain[(size_t) i] == previousGain[(size_t) i])
                continue;

            for (size_t c = 0; c < padded.size(); ++c)
                limited[c].data()[i] = padded[c].data()[i] * gain[(size_t) i];

            const auto from = std::max (0, i - reconstruction.lookAhead());
            const auto to = std::min (count, i + reconstruction.lookBehind() + 1);
            std::fill (dirty.begin() + from, dirty.begin() + to, 1);
        }

        bool stillOver = false;

        for (int i = 0; i < count;)
        {
            if (dirty[(size_t) i] == 0)
            {
                ++i;
                continue;
            }

            auto end = i;

            while (end < count && dirty[(size_t) end] != 0)
                ++end;

            measure (limited, limit, std::numeric_limits<float>::infinity(), i, end, peaks);

            for (int k = i; k < end; ++k)
                if (peaks[(size_t) k] > limit)
                {
                    const auto by = aim / peaks[(size_t) k];

                    if (pass < plainPasses)
                        needed[(size_t) k] = std::min (needed[(size_t) k], gain[(size_t) k]) * by;
                    else
                        for (int j = std::max (0, k - reconstruction.lookBehind()); j < std::min (count, k + reconstruction.lookAhead() + 1); ++j)
                            lowerBy[(size_t) j] = std::min (lowerBy[(size_t) j], by);

                    stillOver = true;
                }

            i = end;
        }

        if (! stillOver)
            break;

        // Each sample once, by the most any segment reading it asks for.
        for (int j = 0; pass >= plainPasses && j < count; ++j)
            if (lowerBy[(size_t) j] < 1.0f)
            {
                needed[(size_t) j] = std::min (needed[(size_t) j], gain[(size_t) j]) * lowerBy[(size_t) j];
                lowerBy[(size_t) j] = 1.0f;
            }
    }

    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (limited[c].data(), limited[c].data() + count, channels[c].begin());

    for (int i = 0; i < count; ++i)
    {
        const auto g = gain[(size_t) i];

        if (g < 1.0f)
            figures.affectedSamples += (std::int64_t) channels.size();

        const auto reductionDb = -20.0 * std::log10 ((double) g);

        if (reductionDb > figures.largestReductionDb)
        {
            figures.largestReductionDb = reductionDb;
            figures.largestReductionAt = i;
        }
    }

    return figures;
}
}
