#include "ui/HalvornPlugin.h"
#include "ui/Meter.h"
#include "../common/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace halvorn;

// The two threads a host runs the plug-in on, at full tilt and at once. The audio thread
// calls processBlock back to back with block sizes that change every call (past the
// prepared size too). The message thread does everything else a host and a user do
// meanwhile: opens and closes the editor, drains the display FIFO through the editor's
// meter (through a meter of its own while no editor is open), turns every knob and flips
// every toggle through their attachments, picks presets, saves and restores the state,
// and delivers the messages all of that posts. Built with ThreadSanitizer, any data race
// between the two fails the run; in any build, the audio has to stay finite.
namespace
{
template <typename Type, typename Function>
void forEachChildOfType (juce::Component& parent, Function&& function)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            function (*typed);

        forEachChildOfType<Type> (*child, function);
    }
}

class AudioThread
{
public:
    AudioThread (HalvornAudioProcessor& p, int maxBlockSize)
        : processor (p),
          buffer (2, 3 * maxBlockSize + 7),
          maximum (maxBlockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int64_t blocks() const { return blockCount.load(); }
    int64_t nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run()
    {
        std::mt19937 random (11);
        std::uniform_int_distribution<int> kind (0, 9);
        std::uniform_real_distribution<float> sample (-3.0f, 3.0f);
        juce::MidiBuffer midi;

        while (running)
        {
            const auto k = kind (random);
            const auto numSamples = k == 0   ? 0
                                    : k == 1 ? std::uniform_int_distribution<int> (maximum + 1, 3 * maximum + 7) (random)
                                             : std::uniform_int_distribution<int> (1, maximum) (random);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (c, i, sample (random));

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numSamples);
            processor.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        ++nonFinite;

            ++blockCount;
        }
    }

    HalvornAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    const int maximum;
    std::atomic<bool> running { true };
    std::atomic<int64_t> blockCount { 0 };
    std::atomic<int64_t> nonFinite { 0 };
    std::thread thread;
};

// As a host closes an editor: the processor hears of it first. JUCE 8 keeps the active
// editor as a plain pointer and creates no second editor until it has been told.
void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}
}

TEST (Concurrency, TheAudioThreadRunsWhileTheMessageThreadDoesEverythingElse)
{
    HalvornPlugin processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // Controls of the message thread's own, bound like a host's generic editor would bind them.
    juce::Slider gainSlider;
    juce::ToggleButton guardButton;
    juce::AudioProcessorValueTreeState::SliderAttachment gainAttachment (processor.parameters, "gain", gainSlider);
    juce::AudioProcessorValueTreeState::ButtonAttachment guardAttachment (processor.parameters, "digital_clip", guardButton);
    Meter meterWithoutEditor (processor);

    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int editorsOpened = 0, metersDrained = 0, statesRestored = 0;

    {
        AudioThread audio (processor, 256);

        for (int step = 0; step < 1500 || audio.blocks() < 5000; ++step)
        {
            if (step % 40 == 0)
            {
                if (editor != nullptr)
                {
                    closeEditor (processor, editor);
                }
                else
                {
                    editor.reset (processor.createEditorIfNeeded());
                    ASSERT_NE (editor, nullptr);
                    ++editorsOpened;
                }
            }

            // One reader of the FIFO at a time: the editor's meter while it is open.
            if (editor != nullptr)
                forEachChildOfType<Meter> (*editor, [&] (Meter& meter) { meter.update(); ++metersDrained; });
            else
                meterWithoutEditor.update();

            if (editor != nullptr)
            {
                forEachChildOfType<juce::Slider> (*editor, [&] (juce::Slider& slider) {
                    slider.setValue (slider.proportionOfLengthToValue (unit (random)), juce::sendNotificationSync);
                });

                forEachChildOfType<juce::ToggleButton> (*editor, [&] (juce::ToggleButton& button) {
                    if (unit (random) < 0.2)
                        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
                });

                forEachChildOfType<juce::ComboBox> (*editor, [&] (juce::ComboBox& box) {
                    if (box.getNumItems() > 0 && unit (random) < 0.2)
                        box.setSelectedItemIndex ((int) (unit (random) * box.getNumItems()) % box.getNumItems(), juce::sendNotificationSync);
                });
            }

            gainSlider.setValue (gainSlider.proportionOfLengthToValue (unit (random)), juce::sendNotificationSync);

            if (step % 7 == 0)
                guardButton.setToggleState (! guardButton.getToggleState(), juce::sendNotificationSync);

            if (step % 10 == 5)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++statesRestored;
            }

            messagequeue::dispatchPending();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        closeEditor (processor, editor);
        EXPECT_EQ (audio.nonFiniteSamples(), 0);
        EXPECT_GE (audio.blocks(), 5000);
    }

    EXPECT_GE (editorsOpened, 15);
    EXPECT_GT (metersDrained, 0);
    EXPECT_GE (statesRestored, 150);
}
