/*
 * Filters the audio, sums its energy over fixed-length pieces and derives the loudness figures
 * from means over those pieces. process cuts its input at piece boundaries, so a piece may span
 * several calls. Each full piece goes to endPiece, which extends the block lists and the running
 * maxima, and finish gates those lists into the figures. A last piece that never fills is left
 * out. At a rate outside the accepted range process does nothing and finish returns default
 * figures.
 */
#include "render/Bs1770Meter.h"

#include <algorithm>
#include <cmath>

namespace halvorn
{
namespace
{
    // Zero energy gives minus infinity explicitly; an energy of 1.0 gives -0.691.
    double loudnessOf (double energy)
    {
        return energy > 0.0 ? -0.691 + 10.0 * std::log10 (energy) : -INFINITY;
    }

    // The inverse of loudnessOf, for comparing gates as energies: -70 LUFS becomes about 1.17e-7.
    double energyOf (double lufs)
    {
        return std::pow (10.0, (lufs + 0.691) / 10.0);
    }

    // The mean of the last `count` pieces, or a negative number while there are fewer.
    double meanOfLast (const std::vector<double>& pieces, size_t count)
    {
        // A mean square cannot be negative, so callers test for >= 0 to know that enough pieces
        // exist.
        if (pieces.size() < count)
            return -1.0;

        double sum = 0.0;

        for (auto i = pieces.size() - count; i < pieces.size(); ++i)
            sum += pieces[i];

        return sum / (double) count;
    }

    // The blocks above the absolute gate, and of those the ones above `relativeLu` below
    // their mean energy.
    std::vector<double> gated (const std::vector<double>& blocks, double relativeLu)
    {
        const auto absolute = energyOf (-70.0);
        double sum = 0.0;
        size_t count = 0;

        for (auto b : blocks)
            if (b > absolute)
            {
                sum += b;
                ++count;
            }

        std::vector<double> kept;

        if (count == 0)
            return kept;

        // A gate in LU is a factor on energy: -10 keeps blocks above a tenth of the mean, -20
        // above a hundredth. The mean takes in only blocks past the absolute gate, so silence does
        // not pull it down.
        const auto relative = sum / (double) count * std::pow (10.0, relativeLu / 10.0);

        for (auto b : blocks)
            if (b > absolute && b > relative)
                kept.push_back (b);

        return kept;
    }
}

// The piece length is a tenth of a second rounded to whole samples: 4410 at 44100 Hz, 1103 at
// 11025 Hz.
Bs1770Meter::Bs1770Meter (int channels, double sampleRate, bool integratedOnlyToUse)
    : numChannels (channels),
      integratedOnly (integratedOnlyToUse),
      measures (sampleRate >= 1000.0 && sampleRate <= 768000.0),
      pieceLength (std::max (1, (int) ((sampleRate + 5.0) / 10.0))),
      states ((size_t) channels)
{
    if (! measures)
        return;

    // The standard's two stages, as analogue prototypes taken to this rate by the bilinear
    // transform, so that at 48 kHz they are the coefficients BS.1770 lists.
    {
        const auto f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const auto k = std::tan (M_PI * f0 / sampleRate);
        const auto vh = std::pow (10.0, gainDb / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / q + k * k;
        shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
    {
        const auto f0 = 38.13547087602444, q = 0.5003270373238773;
        const auto k = std::tan (M_PI * f0 / sampleRate);
        const auto a0 = 1.0 + k / q + k * k;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
}

void Bs1770Meter::process (const float* const* channels, int numSamples)
{
    if (! measures)
        return;

    for (int done = 0; done < numSamples;)
    {
        // Takes no more than the current piece still needs. With 4000 of 4800 samples filled, a
        // buffer of 1024 is handled as 800, which closes the piece, then 224.
        const auto count = std::min (pieceLength - inPiece, numSamples - done);

        for (int c = 0; c < numChannels; ++c)
        {
            // These are copies for the inner loop; the filters carry on across stretches only
            // because they are stored back below.
            auto [s1, s2, h1, h2] = states[(size_t) c];
            const auto* samples = channels[c] + done;
            double energy = 0.0;

            for (int i = 0; i < count; ++i)
            {
                // NaN fails the comparison just as infinity does. A single one let through would
                // stay in the filters' feedback and spoil everything after it.
                const auto x = std::abs (samples[i]) <= 3.4e38f ? (double) samples[i] : 0.0;
                const auto y = shelf.b0 * x + s1;
                s1 = shelf.b1 * x - shelf.a1 * y + s2;
                s2 = shelf.b2 * x - shelf.a2 * y;
                const auto z = highPass.b0 * y + h1;
                h1 = highPass.b1 * y - highPass.a1 * z + h2;
                h2 = highPass.b2 * y - highPass.a2 * z;
                energy += z * z;
            }

            // After a long silence the filters' memories would decay into subnormal numbers,
            // which are slow; that far below any signal they are zero.
            for (auto* v : { &s1, &s2, &h1, &h2 })
                if (std::abs (*v) < 1.0e-30)
                    *v = 0.0;

            states[(size_t) c] = { s1, s2, h1, h2 };
            pieceEnergy += energy;
        }

        done += count;
        inPiece += count;

        if (inPiece == pieceLength)
            endPiece();
    }
}

void Bs1770Meter::endPiece()
{
    // Divided by the length but not by the channel count, so two identical channels read 3.01 LU
    // above one.
    pieces.push_back (pieceEnergy / (double) pieceLength);
    pieceEnergy = 0.0;
    inPiece = 0;

    const auto block = meanOfLast (pieces, 4);

    if (block >= 0.0)
    {
        blocks.push_back (block);
        maxMomentary = std::max (maxMomentary, loudnessOf (block));
    }

    if (integratedOnly)
        return;

    const auto shortTerm = meanOfLast (pieces, 30);

    if (shortTerm >= 0.0)
    {
        maxShortTerm = std::max (maxShortTerm, loudnessOf (shortTerm));

        // True at 30, 40, 50 pieces and so on, while the maximum above is updated at every piece.
        if ((pieces.size() - 30) % 10 == 0)
            shortBlocks.push_back (shortTerm);
    }
}

LoudnessMeter::Figures Bs1770Meter::finish()
{
    LoudnessMeter::Figures figures;

    if (! measures)
        return figures;

    const auto kept = gated (blocks, -10.0);

    if (! kept.empty())
    {
        double sum = 0.0;

        for (auto b : kept)
            sum += b;

        // Averages the energies and converts once; averaging the blocks' decibel values would give
        // another result.
        figures.integratedLufs = loudnessOf (sum / (double) kept.size());
    }

    if (integratedOnly)
        return figures;

    figures.maxMomentaryLufs = maxMomentary;
    figures.maxShortTermLufs = maxShortTerm;

    auto range = gated (shortBlocks, -20.0);

    if (! range.empty())
    {
        std::sort (range.begin(), range.end());
        // Nearest-rank percentiles, valid on energies because loudness rises with energy. With 21
        // blocks low is 2 and high is 19.
        const auto low = (size_t) ((double) (range.size() - 1) * 0.1 + 0.5);
        const auto high = (size_t) ((double) (range.size() - 1) * 0.95 + 0.5);
        figures.rangeLu = loudnessOf (range[high]) - loudnessOf (range[low]);
    }

    return figures;
}
}
