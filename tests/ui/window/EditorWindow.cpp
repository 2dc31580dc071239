// The editor in a real window, for editor_window_test.sh to look at under an X server.
//
//   halvorn_editor_window repaints
//       Counts the meter's and the curve's repaint requests over 120 display frames of an
//       idle editor (its trace never played, so nothing on it moves), then changes Hard;
//       exits 1 unless the idle frames asked for none and the change for one of the curve.
//
//   halvorn_editor_window transparent
//       Exits 0 if the desktop can show semi-transparent windows now.
//
//   halvorn_editor_window accessibility
//       Shows the editor and reads every control's accessibility handler as a screen
//       reader would (role, title, description, value text, focusable); prints them and
//       exits 1 if any differs from what a user should hear.
//
//   halvorn_editor_window keys <folder>
//       Shows the editor and writes <folder>/editor-shown with its screen position; once
//       the editor has the keyboard focus writes <folder>/focused. Logs every focus change
//       to <folder>/focus (the nearest component ID, "*" after it when inside that
//       control). When F12 arrives (after every key typed before it) writes the
//       parameters' plain values to <folder>/values and exits.
//
//   halvorn_editor_window popup <folder>
//       Shows the editor, writes <folder>/editor-shown, waits for <folder>/open, opens the
//       preset list, writes its screen bounds and whether the desktop can show
//       semi-transparent windows to <folder>/popup, then waits for <folder>/done.

#include "../UiTestSupport.h"

#include "ui/HalvornPlugin.h"
#include "../EditorParts.h"
#include "ui/Meter.h"
#include "ui/Plot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <utility>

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
    auto* plot = uitest::findChild<Plot> (*window.editor);

    if (meter == nullptr || plot == nullptr)
        return 2;

    auto* meterCounter = new uitest::RepaintCounter (*meter);
    meter->setCachedComponentImage (meterCounter);
    auto* plotCounter = new uitest::RepaintCounter (*plot);
    plot->setCachedComponentImage (plotCounter);

    constexpr int settling = 10, counted = 120, changedAt = settling + counted;
    int meterBefore = 0, plotBefore = 0, meterIdle = 0, plotIdle = 0;

    // The curve polls its parameters on the window's frames: a change shows at the next one.
    FrameLoop loop (*window.editor, [&] (int frame) {
        if (frame == settling)
        {
            meterBefore = meterCounter->requests;
            plotBefore = plotCounter->requests;
        }

        if (frame == changedAt)
        {
            meterIdle = meterCounter->requests - meterBefore;
            plotIdle = plotCounter->requests - plotBefore;
            plotBefore = plotCounter->requests;
            auto* crop = window.processor.parameters.getParameter ("crop");
            crop->setValueNotifyingHost (crop->convertTo0to1 (60.0f));
        }

        return frame == changedAt + 10;
    });

    const auto plotAfterChange = plotCounter->requests - plotBefore;
    std::printf ("repaint requests over %d frames of an idle editor: meter %d, curve %d; the curve after a change of Hard: %d\n",
                 counted, meterIdle, plotIdle, plotAfterChange);
    return meterIdle == 0 && plotIdle == 0 && plotAfterChange == 1 ? 0 : 1;
}

juce::String roleName (juce::AccessibilityRole role)
{
    const std::pair<juce::AccessibilityRole, const char*> names[] = {
        { juce::AccessibilityRole::slider, "slider" },
        { juce::AccessibilityRole::toggleButton, "toggle button" },
        { juce::AccessibilityRole::comboBox, "combo box" },
        { juce::AccessibilityRole::image, "image" },
        { juce::AccessibilityRole::progressBar, "progress bar" },
        { juce::AccessibilityRole::label, "label" },
        { juce::AccessibilityRole::editableText, "editable text" },
        { juce::AccessibilityRole::button, "button" },
        { juce::AccessibilityRole::unspecified, "unspecified" },
    };

    for (const auto& [known, name] : names)
        if (known == role)
            return name;

    return "other (" + juce::String ((int) role) + ")";
}

int readAccessibility()
{
    EditorWindow window;
    EditorParts parts (*window.editor);
    int failures = 0;

    const struct
    {
        const char* id;
        const char* role;
        const char* title;
        const char* description;
        const char* value;
    } expected[] = {
        { "zeroGuard", "toggle button", "Zero Guard", "Zero Guard: enables hard clipping at 0 dB", "On" },
        { "gainCompensation", "toggle button", "Gain Compensation", "Gain Compensation: adjusts output gain to match input gain", "Off" },
        { "showOutput", "toggle button", "Show Output", "Show Output: shows the output waveform", "Off" },
        { "trim", "slider", "Trim", "Trim: adjusts the gain level before the Zero Guard", "0.0 dB" },
        { "out", "slider", "Out", "Out: adjusts the output gain level", "0.0 dB" },
        { "soft", "slider", "Soft", "Soft: adjusts the softness of the curve", "3.3 dB" },
        { "shape", "slider", "Shape", "Shape: adjusts curve from sharp to gentle", "0.0" },
        { "gain", "slider", "Gain", "Gain: adjusts the input gain level", "0.0 dB" },
        { "hard", "slider", "Hard", "Hard: adds hard clipping", "10%" },
        { "presets", "combo box", "Preset", "Presets: change the curve settings", "Converter 3dB" },
        { "plot", "image", "Curve", "The clip curve: input level across, output level up", "knee -3.0 dB, clip 3.0 dB" },
        { "meter", "progress bar", "Level meter", "The recent input or output peaks, from -12 dB to +12 dB",
          "output peak no signal, clip level 3.0 dB" },
    };

    for (const auto& e : expected)
    {
        auto& component = parts.find<juce::Component> (e.id);
        auto* handler = component.getAccessibilityHandler();

        if (handler == nullptr)
        {
            std::printf ("FAIL %s: no accessibility handler\n", e.id);
            ++failures;
            continue;
        }

        const auto role = roleName (handler->getRole());
        const auto value = handler->getValueInterface() != nullptr ? handler->getValueInterface()->getCurrentValueAsString() : juce::String();
        const auto focusable = handler->getCurrentState().isFocusable() && component.getWantsKeyboardFocus();
        const auto description = handler->getDescription();
        const auto help = handler->getHelp();

        std::printf ("%-17s role: %-13s title: \"%s\"  description: \"%s\"  help: \"%s\"  value: \"%s\"  keyboard: %s\n",
                     e.id, role.toRawUTF8(), handler->getTitle().toRawUTF8(), description.toRawUTF8(),
                     help.toRawUTF8(), value.toRawUTF8(), focusable ? "yes" : "no");

        const auto heard = description.isNotEmpty() ? description : help;
        const auto ok = role == e.role && handler->getTitle() == e.title && (juce::String (e.description).isEmpty() || heard == e.description) && (juce::String (e.value).isEmpty() || value == e.value) && (! (role == "slider" || role == "toggle button" || role == "combo box") || focusable);

        if (! ok)
        {
            std::printf ("FAIL %s: expected role %s, title \"%s\", description \"%s\", value \"%s\"\n", e.id, e.role, e.title, e.description, e.value);
            ++failures;
        }
    }

    // The captions are read as the sliders' titles, the logos are decoration: none of
    // them is in the tree.
    for (const auto* id : { "gainCaption", "shapeCaption", "softCaption", "hardCaption", "trimCaption", "outCaption", "logo", "productLogo" })
    {
        auto& component = parts.find<juce::Component> (id);
        const auto inTree = component.getAccessibilityHandler() != nullptr;
        std::printf ("%-17s %s\n", id, inTree ? "in the accessibility tree" : "left out of the accessibility tree");

        if (inTree || component.getWantsKeyboardFocus())
        {
            std::printf ("FAIL %s: should be neither in the tree nor focusable\n", id);
            ++failures;
        }
    }

    return failures == 0 ? 0 : 1;
}

/** Writes where the keyboard focus goes, each value box that closes (to <folder>/edits:
    its typed text is applied by then), and the values when F12 comes.
*/
class KeyLog : public juce::FocusChangeListener,
               public juce::KeyListener,
               private juce::Label::Listener
{
public:
    KeyLog (juce::Component& editorToWatch, HalvornAudioProcessor& processorToRead, const juce::File& folderToWrite)
        : editor (editorToWatch),
          processor (processorToRead),
          folder (folderToWrite)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        editor.addKeyListener (this);

        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::Slider*> (child) != nullptr)
                for (auto* part : child->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*> (part))
                        box->addListener (this);
    }

    ~KeyLog() override
    {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::Slider*> (child) != nullptr)
                for (auto* part : child->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*> (part))
                        box->removeListener (this);

        editor.removeKeyListener (this);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    void labelTextChanged (juce::Label*) override {}

    void editorHidden (juce::Label* box, juce::TextEditor&) override
    {
        // Called after the slider has read the box's text.
        folder.getChildFile ("edits").appendText ("closed " + box->getParentComponent()->getComponentID() + "\n");
    }

    void globalFocusChanged (juce::Component* focused) override
    {
        if (focused == nullptr)
            return;

        auto* named = focused;
        while (named != nullptr && named->getComponentID().isEmpty())
            named = named->getParentComponent();

        const auto name = named == nullptr ? juce::String ("?") : named->getComponentID() + (named == focused ? "" : "*");

        if (name != lastName)
            folder.getChildFile ("focus").appendText (name + "\n");

        lastName = name;

        if (focused == &editor && ! folder.getChildFile ("focused").exists())
            folder.getChildFile ("focused").replaceWithText ("focused\n");
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getKeyCode() != juce::KeyPress::F12Key)
            return false;

        juce::String values;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values << ranged->paramID << "=" << juce::String (ranged->convertFrom0to1 (ranged->getValue()), 3) << "\n";

        folder.getChildFile ("values").replaceWithText (values);
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return true;
    }

private:
    juce::Component& editor;
    HalvornAudioProcessor& processor;
    juce::File folder;
    juce::String lastName;
};

int followKeys (const juce::File& folder)
{
    EditorWindow window;
    KeyLog log (*window.editor, window.processor, folder);
    const auto at = window.editor->getScreenPosition();
    folder.getChildFile ("editor-shown").replaceWithText (juce::String (at.x) + " " + juce::String (at.y) + "\n");

    juce::MessageManager::getInstance()->runDispatchLoop();
    return folder.getChildFile ("values").exists() ? 0 : 1;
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

    if (mode == "accessibility")
        return readAccessibility();

    if (mode == "keys" && argc > 2)
        return followKeys (juce::File (argv[2]));

    if (mode == "popup" && argc > 2)
        return showPopup (juce::File (argv[2]));

    std::fprintf (stderr, "usage: halvorn_editor_window repaints | transparent | accessibility | keys <folder> | popup <folder>\n");
    return 2;
}
