// The editor in a real window, for editor_window_test.sh to look at under an X server.
//
//   halvorn_editor_window repaints
//       Counts the meter's repaint requests over 120 display frames of an idle editor
//       (its trace never played, so nothing on it moves) and exits 1 if there are any.
//
//   halvorn_editor_window transparent
//       Exits 0 if the desktop can show semi-transparent windows now.
//
//   halvorn_editor_window popup <folder>
//       Shows the editor, writes <folder>/editor-shown, waits for <folder>/open, opens the
//       preset list, writes its screen bounds and whether the desktop can show
//       semi-transparent windows to <folder>/popup, then waits for <folder>/done.

#include "../UiTestSupport.h"

#include "ui/HalvornPlugin.h"
#include "ui/Meter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

using namespace halvorn;

namespace
{
class EditorWindow
{
public:
    EditorWindow()
    {
        processor.prepareToPlay (44100.0, 512);
        editor.reset (processor.createEditor());
        editor->setTopLeftPosition (100, 100);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        editor->toFront (true);
    }

    HalvornPlugin processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** Runs a step once per display frame of the editor's window until it returns true. */
class FrameLoop
{
public:
    FrameLoop (juce::Component& c, std::function<bool (int)> stepToRun)
        : step (std::move (stepToRun)),
          vBlank (&c, [this] { if (step (frame++)) juce::MessageManager::getInstance()->stopDispatchLoop(); })
    {
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    std::function<bool (int)> step;
    int frame = 0;
    juce::VBlankAttachment vBlank;
};

int countRepaints()
{
    EditorWindow window;
    auto* meter = uitest::findChild<Meter> (*window.editor);

    if (meter == nullptr)
        return 2;

    auto* counter = new uitest::RepaintCounter (*meter);
    meter->setCachedComponentImage (counter);

    constexpr int settling = 10, counted = 120;
    int before = 0;

    FrameLoop loop (*window.editor, [&] (int frame) {
        if (frame == settling)
            before = counter->requests;

        return frame == settling + counted;
    });

    const auto requests = counter->requests - before;
    std::printf ("meter repaint requests over %d frames of an idle editor: %d\n", counted, requests);
    return requests == 0 ? 0 : 1;
}

juce::Component* findPopup (juce::Component* editor)
{
    // The list is the largest other window on the desktop (its drop shadow, where
    // there is one, is made of thin windows along its edges).
    juce::Component* popup = nullptr;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);

        if (c != editor && c->isShowing() && (popup == nullptr || c->getWidth() * c->getHeight() > popup->getWidth() * popup->getHeight()))
            popup = c;
    }

    return popup;
}

int showPopup (const juce::File& folder)
{
    EditorWindow window;
    auto* presetBox = uitest::findChild<juce::ComboBox> (*window.editor);

    if (presetBox == nullptr)
        return 2;

    int openedAt = -1;
    bool written = false;

    FrameLoop loop (*window.editor, [&] (int frame) {
        if (frame == 10)
            folder.getChildFile ("editor-shown").replaceWithText ("shown\n");

        // A popup menu closes itself while its process is not in front, so wait for
        // the window manager to give the window the focus, and open the list again
        // if it closed before it was seen.
        if (openedAt < 0 && frame > 10 && folder.getChildFile ("open").exists())
        {
            if (! juce::Process::isForegroundProcess())
            {
                if (frame % 30 == 0)
                    window.editor->toFront (true);
            }
            else
            {
                presetBox->showPopup();
                openedAt = frame;
            }
        }

        if (openedAt >= 0 && ! written && frame > openedAt + 10)
        {
            auto* popup = presetBox->isPopupActive() ? findPopup (window.editor.get()) : nullptr;

            if (popup == nullptr)
            {
                openedAt = -1;
            }
            else
            {
                const auto b = popup->getScreenBounds();
                folder.getChildFile ("popup").replaceWithText (juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " " + juce::String (b.getHeight()) + " " + (juce::Desktop::canUseSemiTransparentWindows() ? "1" : "0") + "\n");
                written = true;
            }
        }

        return folder.getChildFile ("done").exists();
    });

    return written ? 0 : 1;
}
}

int main (int argc, char** argv)
{
    const auto mode = juce::String (argc > 1 ? argv[1] : "");
    juce::ScopedJuceInitialiser_GUI gui;

    if (mode == "repaints")
        return countRepaints();

    if (mode == "transparent")
        return juce::Desktop::canUseSemiTransparentWindows() ? 0 : 1;

    if (mode == "popup" && argc > 2)
        return showPopup (juce::File (argv[2]));

    std::fprintf (stderr, "usage: halvorn_editor_window repaints | transparent | popup <folder>\n");
    return 2;
}
