/*
 * Renders a fixed input through the plug-in once per case and either saves the results or compares
 * them bit for bit with results saved earlier. checkRender takes the list from renderCases, gives
 * each case its own instance and hands it to render, which plays the whole signal through a
 * Playback. Files are matched to cases by position alone, so the writing and the comparing run
 * must build the same list in the same order.
 */
#include "Checks.h"
#include "Playback.h"

namespace probe
{
// The samples are taken by value and processed in place, so the caller's input survives for the
// next case. They must number numBlocks * blockSize * numChannels.
std::vector<float> render (Instance& p, std::vector<float> samples, const std::vector<ReferenceRender::Setting>& overrides)
{
    using namespace ReferenceRender;
    Playback playback (p, overrides);
    bool processed = true;

    for (int block = 0; block < numBlocks; ++block)
        processed &= playback.process (samples.data() + block * blockSize * numChannels);

    check (processed, "every block processes", std::to_string (numBlocks) + " blocks of " + std::to_string (blockSize));
    return samples;
}

// The renders compared: the reference settings, then each preset's curve with Zero Guard on
// and off and gain compensation on. The plug-in computes its exponentials and powers with its
// own functions, so the two platforms must agree to the bit.
struct RenderCase
{
    std::string name;
    std::vector<ReferenceRender::Setting> overrides;
};

std::vector<RenderCase> renderCases()
{
    struct Curve
    {
        const char* name;
        float size, shape, crop;
    };

    const Curve presetCurves[] = { { "Converter 3dB", 3.34f, 0.0f, 10.0f }, { "Converter 6dB", 6.3f, 0.0f, 4.3f }, { "Smooth 3dB", 3.0f, -0.4145f, 0.0f }, { "Smooth 6dB", 6.0f, -0.3339f, 0.0f } };

    std::vector<RenderCase> cases { { "reference settings", {} } };

    // Four curves with two guard states follow the reference case, nine cases in all: index 1 is
    // Converter 3dB with the guard on, index 8 is Smooth 6dB with it off. The divisions turn plain
    // values into normalised ones, so shape -0.4145 becomes 0.29275 and crop 4.3 becomes 0.043.
    for (const auto& curve : presetCurves)
        for (const auto guard : { true, false })
            cases.push_back ({ std::string (curve.name) + (guard ? ", Zero Guard on" : ", Zero Guard off") + ", compensation on",
                               { { "size", curve.size / 12.0f },
                                 { "shape", (curve.shape + 1.0f) / 2.0f },
                                 { "crop", curve.crop / 100.0f },
                                 { "digital_clip", guard ? 1.0f : 0.0f },
                                 { "gain_compensation", 1.0f } } });

    return cases;
}

void checkRender (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference)
{
    const auto generated = ReferenceRender::interleavedInput();
    const auto cases = renderCases();
    // Index 0 maps to output.f32 and index 3 to output-3.f32.
    const auto outputFile = [&] (size_t index) {
        return referenceDir + (index == 0 ? std::string ("/output.f32") : "/output-" + std::to_string (index) + ".f32");
    };

    if (writeReference)
    {
        bool written = writeFile (referenceDir + "/input.f32", generated.data(), generated.size() * sizeof (float));

        for (size_t index = 0; index < cases.size(); ++index)
        {
            Instance p (factory, componentId);
            const auto output = render (p, generated, cases[index].overrides);
            written &= writeFile (outputFile (index), output.data(), output.size() * sizeof (float));
        }

        check (written, std::to_string (cases.size()) + " renders written to " + referenceDir);
        return;
    }

    // Render the very input the other side rendered, so that only the processing is compared.
    const auto input = readFloats (referenceDir + "/input.f32");

    if (! check (input.size() == generated.size(), "the reference input is complete", std::to_string (input.size()) + " samples"))
        return;

    size_t inputDifferences = 0;

    for (size_t i = 0; i < input.size(); ++i)
        inputDifferences += std::memcmp (&input[i], &generated[i], sizeof (float)) != 0 ? 1 : 0;

    for (size_t index = 0; index < cases.size(); ++index)
    {
        const auto reference = readFloats (outputFile (index));

        // A missing or short file skips this case only; the others still run.
        if (! check (reference.size() == generated.size(), "the reference render is complete: " + cases[index].name,
                     std::to_string (reference.size()) + " output samples"))
            continue;

        // A new instance for each case, so that no settings or audio history carry over from the
        // one before.
        Instance p (factory, componentId);
        const auto output = render (p, input, cases[index].overrides);
        size_t differing = 0;
        float largest = 0.0f;

        for (size_t i = 0; i < output.size(); ++i)
        {
            // Comparing bytes tells 0.0 from -0.0, which == would not. The verdict rests on this
            // count; the largest difference is only printed.
            differing += std::memcmp (&output[i], &reference[i], sizeof (float)) != 0 ? 1 : 0;
            largest = std::max (largest, std::abs (output[i] - reference[i]));
        }

        char detail[200];
        std::snprintf (detail, sizeof (detail), "%zu of %zu samples differ, largest difference %.3g; "
                                                "the input generated here differs in %zu samples",
                       differing, output.size(), (double) largest, inputDifferences);
        check (differing == 0, "the render is bit-identical to the reference: " + cases[index].name, detail);
    }
}
}
