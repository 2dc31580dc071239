#pragma once

#include "render/LoudnessMeter.h"

#include <array>
#include <vector>

namespace halvorn
{
/** ITU-R BS.1770-4 / EBU R128 loudness measured here rather than by libebur128, for the
    renderer's own figures: the K-weighting filter (the standard's shelf and high-pass,
    designed for the stream's rate), mean squares over 100 ms pieces, and from those the
    integrated loudness (400 ms blocks every 100 ms, gated at -70 LUFS and 10 LU below),
    the largest momentary (400 ms) and short-term (3 s) loudness read every 100 ms, and the
    loudness range (EBU Tech 3342: 3 s blocks every second, gated at -70 LUFS and 20 LU
    below, from the 10th to the 95th percentile). The same figures as LoudnessMeter
    (within 0.01 LU), which stays the tests' reference.

    Each channel has weight 1 (mono and stereo). Non-finite samples count as zero.
*/
class Bs1770Meter
{
public:
    Bs1770Meter (int numChannels, double sampleRate, bool integratedOnly = false);

    void process (const float* const* channels, int numSamples);
    LoudnessMeter::Figures finish();

private:
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    void endPiece();

    int numChannels;
    bool integratedOnly;
    bool measures;
    int pieceLength;
    int inPiece = 0;
    Biquad shelf {}, highPass {};
    // Per channel: the two filters' states (transposed direct form II).
    std::vector<std::array<double, 4>> states;
    double pieceEnergy = 0.0;
    std::vector<double> pieces;      // mean square of each 100 ms piece, summed over channels
    std::vector<double> blocks;      // 400 ms blocks, every 100 ms
    std::vector<double> shortBlocks; // 3 s blocks, every second
    double maxMomentary = -INFINITY;
    double maxShortTerm = -INFINITY;
};
}
