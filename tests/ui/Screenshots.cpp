// Paints the editor headless into PNG files, for the README:
//
//   halvorn_ui_screenshots <folder>
//
// writes editor-default.png (a new instance), editor-clipping.png (the "Converter 6dB"
// preset, +6 dB of input gain and a test signal running, so the meter shows a trace) and
// editor-show-output.png (the same with "Show Output" on). scripts/screenshots.sh runs it
// into docs/images/.

#include "UiTestSupport.h"

#include "ui/HalvornPlugin.h"
#include "plugin/Presets.h"
#include "ui/HalvornAudioProcessorEditor.h"
#include "ui/Meter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>
#include <memory>

using namespace halvorn;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** A test signal with some life in it: a decaying 55 Hz thump every half second, a
        440 Hz tone with a slow swell, and a little noise; peaks near full scale.
    */
class TestSignal
{
public:
    float next()
    {
        const auto t = (double) n / sampleRate;
        const auto beat = std::fmod (t, 0.5);
        const auto accent = (((int) (t / 0.5)) % 4 == 0) ? 1.0 : 0.72;
        const auto thump = accent * std::exp (-beat / 0.09) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * beat);
        const auto swell = 0.18 + 0.12 * std::sin (juce::MathConstants<double>::twoPi * 0.37 * t);
        const auto tone = swell * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);
        const auto noise = 0.05 * (random.nextDouble() * 2.0 - 1.0);
        ++n;
        return (float) (0.8 * thump + tone + noise);
    }

private:
    long long n = 0;
    juce::Random random { 12345 };
};

bool save (juce::AudioProcessorEditor& editor, const juce::File& file)
{
    // The first paint places the logos (the editor does that in paint()).
    editor.createComponentSnapshot (editor.getLocalBounds());
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    const auto ok = stream.openedOk() && png.writeImageToStream (image, stream);
    std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
    return ok;
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: halvorn_ui_screenshots <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();
    auto ok = true;

    {
        HalvornPlugin processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        uitest::pumpMessages (100);
        ok = save (*editor, folder.getChildFile ("editor-default.png")) && ok;
    }

    {
        HalvornPlugin processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* presetBox = uitest::findChild<juce::ComboBox> (*editor);
        auto* meter = uitest::findChild<Meter> (*editor);
        auto* showOutput = [&]() -> juce::ToggleButton* {
            for (auto* child : editor->getChildren())
                if (auto* button = dynamic_cast<juce::ToggleButton*> (child))
                    if (button->getButtonText() == "Show Output")
                        return button;
            return nullptr;
        }();

        if (presetBox == nullptr || meter == nullptr || showOutput == nullptr)
        {
            std::cerr << "the editor lacks its preset box, meter or Show Output button\n";
            return 1;
        }

        // As a user would: pick the preset, then turn the input gain up.
        presetBox->setSelectedId (2, juce::sendNotificationSync); // "Converter 6dB"
        auto* gain = processor.parameters.getParameter ("gain");
        gain->setValueNotifyingHost (gain->convertTo0to1 (6.0f));
        uitest::pumpMessages (100);

        // Run the audio at about real time, a display frame at a time, so the meter
        // scrolls as it would in a host, until its whole history is filled.
        TestSignal signal;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        long long samplesDone = 0;

        while (juce::Time::getMillisecondCounterHiRes() - start < 5600.0)
        {
            const auto due = (long long) ((juce::Time::getMillisecondCounterHiRes() - start) * sampleRate / 1000.0);

            while (samplesDone + blockSize <= due)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto s = signal.next();
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, s);
                }

                processor.processBlock (buffer, midi);
                samplesDone += blockSize;
            }

            meter->update();
            uitest::pumpMessages (16);
        }

        ok = save (*editor, folder.getChildFile ("editor-clipping.png")) && ok;

        showOutput->setToggleState (true, juce::sendNotificationSync);
        ok = save (*editor, folder.getChildFile ("editor-show-output.png")) && ok;

        editor.reset();
        processor.releaseResources();
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
