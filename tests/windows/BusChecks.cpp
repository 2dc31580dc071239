/*
 * Checks the bus setup of a plug-in instance, tries five channel layouts on it and asks the
 * processor for its latency, tail and sample sizes. Both functions call the instance's component
 * and processor without a null test, so they need an instance that was wired up completely. The
 * bus loop comes before the layout loop because it expects two channels on each side, and the
 * layout loop changes that arrangement.
 */
#include "Checks.h"

namespace probe
{
void checkBusesAndLayouts (Instance& p)
{
    struct ExpectedBus
    {
        Vst::BusDirection direction;
        const char* name;
    };

    for (auto bus : { ExpectedBus { Vst::kInput, "Input" }, ExpectedBus { Vst::kOutput, "Output" } })
    {
        const auto side = std::string (bus.direction == Vst::kInput ? "input" : "output");
        const auto count = p.component->getBusCount (Vst::kAudio, bus.direction);
        // Zeroed first, so an unanswered query shows up as an empty name with 0 channels instead
        // of stale data.
        Vst::BusInfo info {};
        p.component->getBusInfo (Vst::kAudio, bus.direction, 0, info);

        check (count == 1, "one audio " + side + " bus", std::to_string (count));
        check (fromString128 (info.name) == bus.name && info.channelCount == 2 && info.busType == Vst::kMain && (info.flags & Vst::BusInfo::kDefaultActive) != 0,
               side + " bus is the active stereo main bus " + quoted (bus.name),
               quoted (fromString128 (info.name)) + ", " + std::to_string (info.channelCount) + " channels");
        check (p.component->getBusCount (Vst::kEvent, bus.direction) == 0, "no event " + side + " bus");
    }

    struct Layout
    {
        const char* name;
        Vst::SpeakerArrangement in, out;
        bool accepted;
    };

    // Stereo comes last, so an instance that accepts it is left in stereo for whatever runs next.
    constexpr Layout layouts[] = {
        { "mono in, stereo out", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
        { "stereo in, mono out", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
        { "5.1 in, 5.1 out", Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
        { "mono in, mono out", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
        { "stereo in, stereo out", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
    };

    for (auto layout : layouts)
    {
        const auto result = p.processor->setBusArrangements (&layout.in, 1, &layout.out, 1);
        // Zero matches none of the accepted layouts, so a read-back that fills in nothing fails
        // the check.
        Vst::SpeakerArrangement in = 0, out = 0;
        p.processor->getBusArrangement (Vst::kInput, 0, in);
        p.processor->getBusArrangement (Vst::kOutput, 0, out);

        // An accepted layout must also read back unchanged; for a refused one the answer alone
        // counts, whether it is kResultFalse or an error code.
        if (layout.accepted)
            check (result == kResultTrue && in == layout.in && out == layout.out,
                   std::string (layout.name) + " is accepted");
        else
            check (result != kResultTrue, std::string (layout.name) + " is refused");
    }
}

void checkProcessorAnswers (Instance& p)
{
    const auto latency = p.processor->getLatencySamples();
    // Nothing here sets a sample rate or activates the processor first, so the plug-in must know
    // its latency without either.
    check (latency == 5, "latency is 5 samples right after creation", std::to_string (latency));
    check (p.processor->getTailSamples() == 0, "no tail", std::to_string (p.processor->getTailSamples()));
    check (p.processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "processes 32-bit samples");
    check (p.processor->canProcessSampleSize (Vst::kSample64) != kResultTrue, "refuses 64-bit samples");
}
}
