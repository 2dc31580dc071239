#pragma once

#include "render/OfflineRenderer.h"
#include "render/RenderOptions.h"

#include <functional>
#include <optional>
#include <vector>

namespace halvorn
{
class AudioFileReader;

/** The input held in memory, decoded once, so that a loudness search's trials and the
    final render read it without touching the file again.
*/
struct DecodedAudio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
    double integratedLufs = -INFINITY; // the input's, measured while decoding

    std::int64_t length() const noexcept { return channels.empty() ? 0 : (std::int64_t) channels[0].size(); }

    /** Reads the whole of the reader; `progress` gets the fraction read. */
    static DecodedAudio read (AudioFileReader& reader, const std::function<void (double)>& progress, const std::atomic<bool>& stopRequested);

    /** A source that plays the samples from the start, for one render. */
    OfflineRenderer::Source play() const;
};

/** Finds the input gain at which the output (the chain and, with a ceiling, the true-peak
    limiter after it) reaches a target integrated loudness.

    Each trial renders the decoded input through one processor and the limiter and
    measures only the output's integrated loudness. The first trial takes the gain that
    would bring the input itself to the target, the next assumes one dB of gain gives one
    LU, and the ones after follow the secant through the last two; loudness grows with the
    gain (the clipper and the limiter take away more of a louder signal, never all of the
    gain), so this settles in a few trials even where they flatten the curve.
*/
namespace LoudnessSearch
{
    static constexpr double lowestGainDb = -24.0;
    static constexpr double highestGainDb = 24.0;
    static constexpr double toleranceLu = 0.05;
    static constexpr int maxTrials = 10;

    struct Outcome
    {
        double gainDb = 0.0; // rounded to 0.001 dB, as the final render takes it
        double loudnessLufs = -INFINITY;
        int trials = 0;
    };

    /** The options with the input gain set to gainDb. */
    RenderOptions withGain (const RenderOptions& options, double gainDb);

    /** The output's integrated loudness for a gain: `measure` renders and measures one
        trial. Throws a RenderError naming the input when the target cannot be met, and
        says by how much. `progress` gets the trials done.
    */
    Outcome find (const RenderOptions& options,
                  double inputLufs,
                  const juce::String& inputName,
                  const std::function<double (double gainDb)>& measure,
                  const std::function<void (int trialsDone)>& progress = {});

    /** One trial on decoded audio: the chain with the options at gainDb, the limiter when
        the options ask for a ceiling, and the output's integrated loudness.
    */
    double trial (const RenderOptions& options, double gainDb, const DecodedAudio& audio, int blockSize, const std::atomic<bool>& stopRequested);

    /** The output of a trial, kept so that the final render need not make it again. */
    struct Made
    {
        double gainDb = NAN;
        double loudnessLufs = NAN;
        std::vector<std::vector<float>> output;
        std::optional<TruePeakLimiter::Figures> limiter;
        std::uint64_t zeroGuardHeldSamples = 0; // what Zero Guard did in that output
        float zeroGuardLargestHeld = 0.0f;
    };

    /** trial() that keeps the output in `made` when it lies closer to the target than
        what `made` holds.
    */
    double trial (const RenderOptions& options, double gainDb, const DecodedAudio& audio, int blockSize, const std::atomic<bool>& stopRequested, Made& made);
}
}
