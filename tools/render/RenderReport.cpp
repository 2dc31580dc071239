/*
 * Turns the figures of a render into a layout of labelled lines for a person or a single line of
 * JSON for a script. Nothing is measured here: toText() and toJson() only read the report's
 * fields, so those must be filled in beforehand. Both take the same linear peaks and sample counts
 * through the helpers in the unnamed namespace, which convert to decibels and decide how silence
 * is shown. hasOutput and analysisOnly choose which sections about the output appear, while the
 * target, limiter and delta sections depend on their own optionals. Files that were skipped or
 * failed have small JSON objects of their own, built without a report.
 */
#include "render/RenderReport.h"

#include <cmath>

namespace halvorn
{
namespace
{
    // Amplitude to decibels, so 0.5 gives about -6.02 and 1.0 gives 0. Zero, a negative value and
    // NaN all fail the comparison and come back as minus infinity, which callers must expect.
    double toDecibels (float magnitude)
    {
        return magnitude > 0.0f ? 20.0 * std::log10 ((double) magnitude) : -INFINITY;
    }

    juce::String formatDecibels (float magnitude)
    {
        const auto db = toDecibels (magnitude);

        // Silence arrives here as minus infinity and gets a fixed spelling instead of whatever the
        // number formatting would make of it.
        if (! std::isfinite (db))
            return "-inf";

        const auto text = juce::String (db, 2);
        // Levels at or above full scale carry an explicit plus, so 1.0 reads "+0.00" and stands
        // out from the negative ones. The second test prevents a plus in front of a minus sign.
        return db >= 0.0 && ! text.startsWith ("-") ? "+" + text : text;
    }

    // Rounded to what a meter shows, so that JSON readers see 1.25 rather than 1.2499999.
    juce::var roundedOrNull (double value, int decimals)
    {
        // JSON has no way to write infinity or NaN as a number, so both become an empty var, which
        // is written as null.
        if (! std::isfinite (value))
            return {};

        // Adding zero turns the -0.0 of a value just below zero into 0.
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale + 0.0;
    }

    // Zero Guard's limit, as the chain has it (ClipperEngine::zeroGuardLimit).
    constexpr double zeroGuardLimit = 0.99999f;

    // How far the largest held sample stood above the limit: 1.1 / 0.99999 gives about 0.83 dB.
    // The value must be above zero, as zero would give minus infinity; both callers check the held
    // count first.
    double overshootDb (float largestHeld)
    {
        return 20.0 * std::log10 ((double) largestHeld / zeroGuardLimit);
    }

    juce::String describeZeroGuard (std::uint64_t heldSamples, float largestHeld)
    {
        if (heldSamples == 0)
            return "held no sample";

        return "held " + juce::String ((juce::int64) heldSamples) + " samples at its limit (a hard clip at the file's rate), at most " + juce::String (overshootDb (largestHeld), 2) + " dB above it";
    }

    // The path as typed wins, which also keeps "-" for a stream. Only without one is the file
    // shown relative to the working directory.
    juce::String path (const RenderReport::AudioFile& audio)
    {
        if (audio.path.isNotEmpty())
            return audio.path;

        return audio.file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    }

    juce::String describePeaks (const RenderReport::AudioFile& audio)
    {
        return formatDecibels (audio.samplePeak) + " dBFS sample, " + formatDecibels (audio.truePeak) + " dBTP true, " + formatDecibels (audio.reconstructedPeak) + " dBTP reconstructed";
    }

    // Silence, and files too short to measure, have a loudness of minus infinity; it is spelled as
    // in formatDecibels().
    juce::String formatLoudness (double lufs)
    {
        return std::isfinite (lufs) ? juce::String (lufs, 1) : juce::String ("-inf");
    }

    juce::String describeLoudness (const LoudnessMeter::Figures& figures)
    {
        return formatLoudness (figures.integratedLufs) + " LUFS integrated, " + juce::String (figures.rangeLu, 1) + " LU range, " + formatLoudness (figures.maxMomentaryLufs) + " momentary max, " + formatLoudness (figures.maxShortTermLufs) + " short-term max";
    }

    juce::var loudnessJson (const LoudnessMeter::Figures& figures)
    {
        // The var returned below takes a counted reference to this object and so owns it; there is
        // nothing to delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("integratedLufs", roundedOrNull (figures.integratedLufs, 2));
        object->setProperty ("rangeLu", roundedOrNull (figures.rangeLu, 2));
        object->setProperty ("maxMomentaryLufs", roundedOrNull (figures.maxMomentaryLufs, 2));
        object->setProperty ("maxShortTermLufs", roundedOrNull (figures.maxShortTermLufs, 2));
        return juce::var (object);
    }

    // The order of the tests matters: a named encoding comes first, then "lossy", and the bit
    // depth is given only when neither applies.
    juce::String describeSamples (const RenderReport::AudioFile& audio)
    {
        if (audio.encoding.isNotEmpty())
            return audio.encoding;

        if (audio.isLossy)
            return "lossy";

        return juce::String (audio.bits) + (audio.isFloat ? "-bit float" : "-bit PCM");
    }

    juce::String describeChannels (int numChannels)
    {
        return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo"
                                                            : juce::String (numChannels) + " channels";
    }

    juce::var fileJson (const RenderReport::AudioFile& audio)
    {
        auto* object = new juce::DynamicObject();
        // A stream has no location on disk, so it stays "-"; anything else is given as a full
        // path, which a script can use from any directory.
        object->setProperty ("file", audio.path == "-" ? juce::String ("-") : audio.file.getFullPathName());
        object->setProperty ("format", audio.format);
        object->setProperty ("channels", audio.numChannels);
        object->setProperty ("sampleRate", audio.sampleRate);
        object->setProperty ("samples", (juce::int64) audio.lengthInSamples);
        // 66150 samples at 44100 Hz give 1.5. A sample rate of zero makes the quotient infinite or
        // NaN, which is written as null.
        object->setProperty ("seconds", roundedOrNull ((double) audio.lengthInSamples / audio.sampleRate, 6));
        // Bits and float are written for every kind of file, also where the text shows an encoding
        // or "lossy" in their place.
        object->setProperty ("bits", audio.bits);
        object->setProperty ("float", audio.isFloat);

        if (audio.encoding.isNotEmpty())
            object->setProperty ("encoding", audio.encoding);
        object->setProperty ("samplePeakDbfs", roundedOrNull (toDecibels (audio.samplePeak), 3));
        object->setProperty ("truePeakDbtp", roundedOrNull (toDecibels (audio.truePeak), 3));
        object->setProperty ("reconstructedPeakDbtp", roundedOrNull (toDecibels (audio.reconstructedPeak), 3));
        object->setProperty ("loudness", loudnessJson (audio.loudness));
        return juce::var (object);
    }
}

juce::String RenderReport::toText() const
{
    const auto audioSeconds = (double) input.lengthInSamples / input.sampleRate;
    // An empty render has no samples to divide by and counts as 0 %. toJson() uses the same
    // formula, so a change here belongs there too.
    const auto percent = totalSamples > 0 ? 100.0 * (double) changedSamples / (double) totalSamples : 0.0;

    juce::String text;
    text << "halvorn-render: " << path (input) << (analysisOnly ? juce::String (" (analysis, nothing written)") : " -> " + path (output)) << "\n"
         << "  input           " << input.format << ", " << describeSamples (input) << ", " << describeChannels (input.numChannels)
         << ", " << juce::String (input.sampleRate, 0) << " Hz, " << juce::String (audioSeconds, 3) << " s\n";

    // False when the input alone was analysed: the output's fields then describe nothing, so its
    // format, peaks, loudness and clipping are all left out.
    if (hasOutput)
        text << "  output          " << (analysisOnly ? juce::String ("as rendered, before conversion") : output.format + ", " + describeSamples (output)) << ", "
             << (keepLatency ? "with the processor's " + juce::String (latencySamples) + " samples of latency kept at the start"
                             : juce::String ("lined up with the input (" + juce::String (latencySamples) + " samples of latency removed)"))
             << "\n"
             << "  settings        " << settingsAsOptions << "\n";

    text << "  input peak      " << describePeaks (input) << "\n";

    if (hasOutput)
        text << "  output peak     " << describePeaks (output) << "\n";

    text << "  input loudness  " << describeLoudness (input.loudness) << "\n";

    if (hasOutput)
        text << "  output loudness " << describeLoudness (output.loudness) << "\n"
             << "  clipped         " << juce::String ((juce::int64) changedSamples) << " of " << juce::String ((juce::int64) totalSamples)
             << " samples (" << juce::String (percent, 3) << " %)\n"
             << "  gain reduction  " << juce::String (peakGainReductionDb, 2) << " dB at most\n"
             << "  Zero Guard      " << describeZeroGuard (zeroGuardHeldSamples, zeroGuardLargestHeld) << "\n";

    text << "  time            " << juce::String (seconds, 3) << " s";

    // Speed is audio length over time taken: 180 s rendered in 1.5 s reads "120.0x real time". A
    // time of zero would divide by zero, so the figure is dropped.
    if (seconds > 0.0)
        text << " (" << juce::String (audioSeconds / seconds, 1) << "x real time)";

    text << ", blocks of " << blockSize << "\n";

    // With an album the gain belongs to the whole batch, so this file's own loudness may differ
    // from the target and is added in brackets. Trials are mentioned only if a search ran, as in
    // "reached with --gain 2.35 in 4 trials".
    if (targetLufs)
        text << "  target          " << juce::String (*targetLufs, 1) << (albumGain ? " LUFS for the album as one programme, with its --gain " : " LUFS, reached with --gain ")
             << juce::String (gainFoundDb, 2) << (albumGain ? " (this file: " + formatLoudness (output.loudness.integratedLufs) + " LUFS)" : juce::String())
             << (searchTrials > 0 ? " in " + juce::String (searchTrials) + (searchTrials == 1 ? " trial" : " trials") : juce::String()) << "\n";

    // The ceiling is what was asked for and the figures are what the limiter did; the line needs
    // both. It also needs output.sampleRate, whatever hasOutput says.
    if (truePeakCeilingDb && limiter)
    {
        const auto share = limiter->totalSamples > 0 ? 100.0 * (double) limiter->affectedSamples / (double) limiter->totalSamples : 0.0;
        text << "  limiter         ceiling " << juce::String (*truePeakCeilingDb, 1) << " dBTP (reconstructed): ";

        // The position is a sample index, turned into seconds at the output's rate: 66150 at 44100
        // Hz reads "1.500 s". With nothing lowered there is no such moment to point at.
        if (limiter->affectedSamples == 0)
            text << "nothing to take\n";
        else
            text << juce::String (limiter->largestReductionDb, 2) << " dB at most (at " << juce::String ((double) limiter->largestReductionAt / output.sampleRate, 3)
                 << " s), " << juce::String ((juce::int64) limiter->affectedSamples) << " samples lowered (" << juce::String (share, 3) << " %)\n";
    }

    if (deltaPath)
        text << "  delta           " << *deltaPath << "\n";

    for (const auto& warning : warnings)
        text << "warning: " << warning << "\n";

    return text;
}

juce::String RenderReport::toJson() const
{
    auto* clipping = new juce::DynamicObject();
    clipping->setProperty ("changedSamples", (juce::int64) changedSamples);
    clipping->setProperty ("totalSamples", (juce::int64) totalSamples);
    clipping->setProperty ("changedPercent", roundedOrNull (totalSamples > 0 ? 100.0 * (double) changedSamples / (double) totalSamples : 0.0, 3));
    clipping->setProperty ("peakGainReductionDb", roundedOrNull (peakGainReductionDb, 3));

    // The guard clamps at the host rate, a hard clip there: how often, and by how much.
    auto* guard = new juce::DynamicObject();
    guard->setProperty ("heldSamples", (juce::int64) zeroGuardHeldSamples);
    // With no sample held the largest value may still be zero, whose overshoot would be minus
    // infinity and end up as null. A plain 0 keeps the property a number.
    guard->setProperty ("largestOvershootDb", zeroGuardHeldSamples > 0 ? roundedOrNull (overshootDb (zeroGuardLargestHeld), 3) : juce::var (0.0));
    clipping->setProperty ("zeroGuard", juce::var (guard));

    auto* latency = new juce::DynamicObject();
    latency->setProperty ("samples", latencySamples);
    latency->setProperty ("kept", keepLatency);

    juce::Array<juce::var> warningList;

    for (const auto& warning : warnings)
        warningList.add (warning);

    auto* root = new juce::DynamicObject();
    auto inputJson = fileJson (input);
    // The var refers to a shared object, so a property set through getDynamicObject() shows up in
    // inputJson itself. Only the input carries this count.
    inputJson.getDynamicObject()->setProperty ("nonFiniteSamples", (juce::int64) input.nonFiniteSamples);

    root->setProperty ("input", inputJson);

    // Present only for an analysis; a script should test for the property rather than expect
    // false.
    if (analysisOnly)
        root->setProperty ("analysis", true);

    if (hasOutput)
    {
        auto outputJson = fileJson (output);

        // The output was measured but not written, so there is no file to name. fileJson() puts
        // the property in regardless, hence the removal.
        if (analysisOnly)
            outputJson.getDynamicObject()->removeProperty ("file");

        root->setProperty ("output", outputJson);
    }
    if (hasOutput)
    {
        root->setProperty ("parameters", settingsAsJson);
        root->setProperty ("latency", juce::var (latency));
    }

    root->setProperty ("blockSize", blockSize);
    if (hasOutput)
        root->setProperty ("clipping", juce::var (clipping));
    root->setProperty ("seconds", roundedOrNull (seconds, 3));
    root->setProperty ("warnings", warningList);

    // Unlike the text, which mentions trials only above zero, this always gives the number, along
    // with whether the gain is an album's.
    if (targetLufs)
    {
        auto* target = new juce::DynamicObject();
        target->setProperty ("lufs", *targetLufs);
        target->setProperty ("gainDb", roundedOrNull (gainFoundDb, 3));
        target->setProperty ("album", albumGain);
        target->setProperty ("trials", searchTrials);
        root->setProperty ("target", juce::var (target));
    }

    if (truePeakCeilingDb && limiter)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("ceilingDbtp", *truePeakCeilingDb);
        object->setProperty ("largestReductionDb", roundedOrNull (limiter->largestReductionDb, 3));
        // Seconds at the output's rate, as in the text, but written even when no sample was
        // affected; affectedSamples tells the two cases apart.
        object->setProperty ("largestReductionSeconds", roundedOrNull ((double) limiter->largestReductionAt / output.sampleRate, 6));
        object->setProperty ("affectedSamples", (juce::int64) limiter->affectedSamples);
        object->setProperty ("totalSamples", (juce::int64) limiter->totalSamples);
        root->setProperty ("limiter", juce::var (object));
    }

    // JSON names every file in full, whatever the command line said.
    if (deltaPath)
        root->setProperty ("delta", juce::File::getCurrentWorkingDirectory().getChildFile (*deltaPath).getFullPathName());

    // The true asks for everything on one line, and the newline ends it, so the output of several
    // files can be read line by line.
    return juce::JSON::toString (juce::var (root), true) + "\n";
}

// Input and output are nested under "file" as in a full report, but without measurements, since
// none are passed in. The "skipped" property marks the case.
juce::String RenderReport::skippedJson (const juce::File& input, const juce::File& output)
{
    auto* in = new juce::DynamicObject();
    in->setProperty ("file", input.getFullPathName());
    auto* out = new juce::DynamicObject();
    out->setProperty ("file", output.getFullPathName());

    auto* root = new juce::DynamicObject();
    root->setProperty ("input", juce::var (in));
    root->setProperty ("output", juce::var (out));
    root->setProperty ("skipped", "the output exists (--skip-existing)");
    return juce::JSON::toString (juce::var (root), true) + "\n";
}

// The input is passed on as the text it was given, not resolved to a full path as in
// skippedJson(). The "error" property marks the failure and there is no "output".
juce::String RenderReport::errorJson (const juce::String& input, const juce::String& message)
{
    // "input" is an object with "file", as in a success's report, so that a batch log is
    // read the same way for both.
    auto* file = new juce::DynamicObject();
    file->setProperty ("file", input);

    auto* root = new juce::DynamicObject();
    root->setProperty ("input", juce::var (file));
    root->setProperty ("error", message);
    return juce::JSON::toString (juce::var (root), true) + "\n";
}
}
