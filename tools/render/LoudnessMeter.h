#pragma once

#include <cmath>
#include <memory>
#include <vector>

namespace halvorn
{
/** ITU-R BS.1770-4 / EBU R128 loudness of a stream through libebur128: integrated
    loudness, loudness range, the largest momentary (400 ms) and short-term (3 s)
    loudness, and the true peak. Silence and streams too short to measure give
    minus infinity.
*/
class LoudnessMeter
{
public:
    struct Figures
    {
        double integratedLufs = -INFINITY;
        double rangeLu = 0.0;
        double maxMomentaryLufs = -INFINITY;
        double maxShortTermLufs = -INFINITY;
        double truePeak = 0.0; // linear, when measured
    };

    /** The true peak is measured only when asked for: it costs as much as the rest. With
        integratedOnly, only the integrated loudness is measured (a loudness search's
        trials need no more), and the other figures stay unmeasured.
    */
    LoudnessMeter (int numChannels, double sampleRate, bool measureTruePeak = false, bool integratedOnly = false);
    ~LoudnessMeter();

    void process (const float* const* channels, int numSamples);
    Figures finish();

private:
    void add (const float* const* channels, int offset, int count);
    void read();

    struct State;
    std::unique_ptr<State> state;
    int numChannels;
    int hop;
    int sinceReading = 0;
    bool readsWindows = true;
    double maxMomentary = -INFINITY;
    double maxShortTerm = -INFINITY;
    std::vector<float> interleaved;
};
}
