#include "AllocationCounter.h"
#include "CostCounter.h"
#include "Programme.h"
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

using namespace halvorn;

using namespace ReliabilitySupport;

// Ten minutes of programme with automation, as a host renders a mastering session: the
// output stays finite and bounded, nothing touches the heap, every display point arrives,
// silence really returns to zero, and the last minute, which repeats the first, costs what
// the first did. A cost that crept up (a growing structure, filter memories sinking into
// denormals) would show as a ratio above one.
namespace
{
// Host block sizes vary; the pattern restarts every minute so that the first and the
// last minute are cut into the same blocks.
constexpr int blockPattern[] = { 512, 512, 480, 1024, 64, 512, 333, 512 };
constexpr int maxBlockSize = 1024;

struct MinuteReport
{
    CostCounter::Totals cost;
    float peak = 0.0f;
};

double ratio (double last, double first)
{
    return first > 0.0 ? last / first : 0.0;
}
}

TEST (LongRender, TenMinutesStayBoundedAndTheLastMinuteCostsWhatTheFirstDid)
{
    auto processor = makeProcessor (2, Programme::sampleRate, maxBlockSize);
    GlidingBound bounds (Programme::sampleRate);
    ASSERT_NE (processor, nullptr);

    // A minute of input is made before the minute is rendered, so that what is counted is
    // the host's side of the work alone: automation, then processBlock, block by block.
    std::vector<float> left ((size_t) Programme::samplesPerMinute), right ((size_t) Programme::samplesPerMinute);
    juce::MidiBuffer midi;
    const auto& parameters = processor->getParameters();

    CostCounter counter;
    std::vector<MinuteReport> minutes;
    size_t allocations = 0;
    int64_t points = 0, rendered = 0;

    for (int minute = 0; minute < Programme::minutes; ++minute)
    {
        MinuteReport report;
        const auto minuteStart = (int64_t) minute * Programme::samplesPerMinute;

        for (int64_t i = 0; i < Programme::samplesPerMinute; ++i)
            Programme::sample (minuteStart + i, left[(size_t) i], right[(size_t) i]);

        struct Block
        {
            int offset;
            int numSamples;
            float bound;
        };
        std::vector<Block> blocks;
        blocks.reserve ((size_t) Programme::samplesPerMinute / 64 + 1);

        counter.start();

        for (int offset = 0; offset < Programme::samplesPerMinute;)
        {
            const auto numSamples = (int) std::min<int64_t> (blockPattern[blocks.size() % std::size (blockPattern)],
                                                             Programme::samplesPerMinute - offset);
            float* channels[] = { left.data() + offset, right.data() + offset };

            for (int p = 0; p < parameters.size(); ++p)
                parameters[p]->setValueNotifyingHost (Programme::automation (minuteStart + offset, p));

            blocks.push_back ({ offset, numSamples, bounds.next (*processor, numSamples) });

            {
                ScopedAllocationCounter allocationCounter;
                juce::AudioBuffer<float> buffer (channels, 2, numSamples);
                processor->processBlock (buffer, midi);
                allocations += allocationCounter.allocations();
            }

            points += drainDisplay (*processor);
            offset += numSamples;
        }

        counter.stop();

        // The blocks were processed in place, so the whole minute's output is checked now,
        // each block against the bound of its own settings.
        for (const auto& b : blocks)
        {
            for (auto* channel : { left.data(), right.data() })
            {
                for (int i = b.offset; i < b.offset + b.numSamples; ++i)
                {
                    const auto y = std::abs (channel[i]);
                    ASSERT_LE (y, b.bound) << "sample " << minuteStart + i;
                    report.peak = std::max (report.peak, y);
                }
            }

            rendered += b.numSamples;
        }

        // Minute 4 is digital silence after a long fade: by its end the filters must have
        // come to rest at exactly zero rather than lingering in denormals.
        if (minute == 4)
        {
            for (auto i = (size_t) blocks.back().offset; i < left.size(); ++i)
            {
                ASSERT_EQ (left[i], 0.0f);
                ASSERT_EQ (right[i], 0.0f);
            }

            EXPECT_TRUE (processor->getEngine().isAtRest());
        }

        report.cost = counter.take();
        minutes.push_back (report);
    }

    EXPECT_EQ (rendered, Programme::totalSamples);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (points, Programme::totalSamples / processor->getEngine().getSamplesPerPoint());

    const auto& first = minutes.front().cost;
    const auto& last = minutes.back().cost;
    const auto instructionRatio = ratio ((double) last.instructions, (double) first.instructions);
    const auto cycleRatio = ratio ((double) last.cycles, (double) first.cycles);
    const auto cpuRatio = ratio (last.cpuSeconds, first.cpuSeconds);
    double cpuSeconds = 0.0;

    for (const auto& m : minutes)
        cpuSeconds += m.cost.cpuSeconds;

    std::ostringstream text;
    text << std::fixed << std::setprecision (3)
         << "Long render: " << Programme::minutes << " minutes of stereo at 44.1 kHz with automation\n"
         << "minute  peak    CPU ms  Minstr   Mcycles\n";

    for (size_t m = 0; m < minutes.size(); ++m)
        text << std::setw (6) << m + 1 << "  " << std::setw (6) << minutes[m].peak << "  "
             << std::setw (6) << std::setprecision (0) << 1000.0 * minutes[m].cost.cpuSeconds << "  "
             << std::setw (7) << (double) minutes[m].cost.instructions / 1.0e6 << "  "
             << std::setw (7) << (double) minutes[m].cost.cycles / 1.0e6 << std::setprecision (3) << "\n";

    text << "last minute / first minute: instructions " << instructionRatio << ", cycles " << cycleRatio
         << ", CPU time " << cpuRatio << (counter.countsInstructions() ? "" : " (no performance counters here)") << "\n"
         << "real-time factor: " << (double) Programme::totalSamples / Programme::sampleRate / std::max (1.0e-9, cpuSeconds) << "\n";

    std::cout << text.str();
    std::ofstream ("long-render-report.txt") << text.str();

    // Instructions are counted exactly, so the repeated minute has to match its original
    // closely; the timings are reported, never judged.
    if (counter.countsInstructions())
    {
        EXPECT_GT (instructionRatio, 0.97);
        EXPECT_LT (instructionRatio, 1.03);
    }
}
