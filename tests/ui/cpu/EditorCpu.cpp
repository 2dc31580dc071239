// Measures what an open editor costs: the CPU time of each thread of this process over
// ten seconds while the editor sits in a window, either with no audio (the meter's trace
// has sunk out of sight) or with a thread feeding it audio at the real-time pace of a
// host. For comparison, the same audio with no editor open ("closed"), and a bare JUCE
// window of the editor's size with nothing in it ("bare"). A report for a person, not a
// test: the figures depend on the machine.
//
//   halvorn_editor_cpu idle|audio|closed|bare
//
// Run it under an X server (Xvfb with a window manager will do).

#include "ui/HalvornPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using namespace halvorn;

namespace
{
struct ThreadTime
{
    juce::String name;
    long long ticks = 0; // user + system, in clock ticks
};

std::map<int, ThreadTime> readThreadTimes()
{
    std::map<int, ThreadTime> times;

    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto close = stat.lastIndexOfChar (')');

        if (close < 0)
            continue;

        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", "");

        // After the name: state is field 0, utime field 11, stime field 12.
        if (fields.size() < 13)
            continue;

        ThreadTime t;
        t.name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        t.ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        times[entry.getFileName().getIntValue()] = t;
    }

    return times;
}

class AudioFeed
{
public:
    explicit AudioFeed (HalvornAudioProcessor& p)
        : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioFeed()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        constexpr int blockSize = 512;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto phase = 0.0;
        const auto period = std::chrono::nanoseconds (std::llround (blockSize / 44100.0 * 1.0e9));
        auto due = std::chrono::steady_clock::now();

        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = static_cast<float> (0.7 * std::sin (phase));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
                phase += juce::MathConstants<double>::twoPi * 441.0 / 44100.0;
            }

            processor.processBlock (buffer, midi);
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    HalvornAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class Measurement : private juce::Timer
{
public:
    Measurement (bool withAudio, bool withEditor, bool bareWindow)
    {
        processor.prepareToPlay (44100.0, 512);

        if (withAudio)
            feed = std::make_unique<AudioFeed> (processor);

        if (withEditor)
            window.reset (processor.createEditor());
        else if (bareWindow)
            window = std::make_unique<juce::Component>();

        if (window != nullptr)
        {
            window->setSize (900, 475);
            window->setTopLeftPosition (100, 100);
            window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window->setVisible (true);
        }

        // Long enough for a trace that was never played to have nothing left to scroll.
        startTimer (6000);
    }

    ~Measurement() override
    {
        window = nullptr;
        feed = nullptr;
    }

private:
    void timerCallback() override
    {
        if (! measuring)
        {
            measuring = true;
            before = readThreadTimes();
            start = std::chrono::steady_clock::now();
            startTimer (10000);
            return;
        }

        stopTimer();
        const auto after = readThreadTimes();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto ticksPerSecond = static_cast<double> (sysconf (_SC_CLK_TCK));
        auto total = 0.0;

        std::printf ("over %.2f s of wall-clock time:\n", seconds);

        for (const auto& [tid, t] : after)
        {
            const auto it = before.find (tid);
            const auto ticks = t.ticks - (it != before.end() ? it->second.ticks : 0);
            const auto cpu = ticks / ticksPerSecond;
            total += cpu;

            if (ticks > 0)
                std::printf ("  thread %d (%s): %.2f s CPU, %.1f %% of a core\n", tid, t.name.toRawUTF8(), cpu, 100.0 * cpu / seconds);
        }

        std::printf ("  all threads: %.2f s CPU, %.1f %% of a core\n", total, 100.0 * total / seconds);
        std::fflush (stdout);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    HalvornPlugin processor;
    std::unique_ptr<AudioFeed> feed;
    std::unique_ptr<juce::Component> window;
    bool measuring = false;
    std::map<int, ThreadTime> before;
    std::chrono::steady_clock::time_point start;
};
}

int main (int argc, char** argv)
{
    const auto mode = juce::String (argc > 1 ? argv[1] : "");

    if (mode != "idle" && mode != "audio" && mode != "closed" && mode != "bare")
    {
        std::fprintf (stderr, "usage: halvorn_editor_cpu idle|audio|closed|bare\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    auto measurement = std::make_unique<Measurement> (mode == "audio" || mode == "closed", mode == "idle" || mode == "audio", mode == "bare");
    juce::MessageManager::getInstance()->runDispatchLoop();
    measurement = nullptr;
    return 0;
}
