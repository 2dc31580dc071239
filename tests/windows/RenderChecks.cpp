#include "Checks.h"
#include "Playback.h"

namespace probe
{
    std::vector<float> render (Instance& p, std::vector<float> samples)
    {
        using namespace ReferenceRender;
        Playback playback (p);
        bool processed = true;

        for (int block = 0; block < numBlocks; ++block)
            processed &= playback.process (samples.data() + block * blockSize * numChannels);

        check (processed, "every block processes", std::to_string (numBlocks) + " blocks of " + std::to_string (blockSize));
        return samples;
    }

    // exp, sin and pow come from a different C library on each side, and each may round its last bit
    // its own way; this bounds how far the two renders may drift apart (about -120 dB).
    constexpr float renderTolerance = 1.0e-6f;

    void checkRender (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference)
    {
        const auto generated = ReferenceRender::interleavedInput();
        Instance p (factory, componentId);

        if (writeReference)
        {
            const auto output = render (p, generated);
            check (writeFile (referenceDir + "/input.f32", generated.data(), generated.size() * sizeof (float)) && writeFile (referenceDir + "/output.f32", output.data(), output.size() * sizeof (float)),
                   "render written to " + referenceDir);
            return;
        }

        // Render the very input the other side rendered, so that only the processing is compared.
        const auto input = readFloats (referenceDir + "/input.f32");
        const auto reference = readFloats (referenceDir + "/output.f32");

        if (! check (input.size() == generated.size() && reference.size() == generated.size(), "the reference render is complete",
                     std::to_string (input.size()) + " input and " + std::to_string (reference.size()) + " output samples"))
            return;

        size_t inputDifferences = 0;

        for (size_t i = 0; i < input.size(); ++i)
            inputDifferences += std::memcmp (&input[i], &generated[i], sizeof (float)) != 0 ? 1 : 0;

        const auto output = render (p, input);
        size_t identical = 0;
        float largest = 0.0f;

        for (size_t i = 0; i < output.size(); ++i)
        {
            identical += std::memcmp (&output[i], &reference[i], sizeof (float)) == 0 ? 1 : 0;
            largest = std::max (largest, std::abs (output[i] - reference[i]));
        }

        char detail[200];
        std::snprintf (detail, sizeof (detail), "%zu of %zu samples bit-identical, largest difference %.3g (%.1f dB); "
                                                "the input generated here differs in %zu samples",
                       identical, output.size(), (double) largest, largest > 0.0f ? 20.0 * std::log10 (largest) : -INFINITY,
                       inputDifferences);
        check (largest <= renderTolerance, "the render matches the reference within 1e-6", detail);
    }
}
