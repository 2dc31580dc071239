// What a user does with the editor's controls by mouse and keyboard, and what the host
// sees of it: typed values, gestures, the undo history, the keys and the fine drag.

#include "EditorParts.h"
#include "UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "../common/ParameterValues.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace halvorn;

namespace
{
// The raw value is in the parameter's own units, such as dB or percent, not the host's normalised
// 0 to 1, so tests can compare it with typed numbers directly. The pointer is dereferenced at
// once, so the ID must be one the processor has.
float plain (HalvornAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Counts every parameter's gesture begins and ends, by parameter ID. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers with every parameter and keeps the list, so that the destructor takes the listener
    // off exactly the same ones. The processor must therefore outlive the counter.
    explicit GestureCounter (HalvornAudioProcessor& processorToWatch)
        : parameters (processorToWatch.getParameters())
    {
        for (auto* parameter : parameters)
            parameter->addListener (this);
    }

    ~GestureCounter() override
    {
        for (auto* parameter : parameters)
            parameter->removeListener (this);
    }

    int begins (const char* id) const { return count (beginsById, id); }
    int ends (const char* id) const { return count (endsById, id); }
    int allBegins() const { return total (beginsById); }
    int allEnds() const { return total (endsById); }
    // Compares the counts per ID, not the totals: a begin on one parameter and an end on another
    // leave the maps different. The order of begins and ends is not checked.
    bool balanced() const { return beginsById == endsById; }

private:
    static int count (const std::map<std::string, int>& counts, const char* id)
    {
        // Looks up with find, since operator[] would add a zero entry, and an ID with a zero in
        // one map only would make balanced() fail.
        const auto found = counts.find (id);
        return found == counts.end() ? 0 : found->second;
    }

    static int total (const std::map<std::string, int>& counts)
    {
        int n = 0;
        for (const auto& entry : counts)
            n += entry.second;
        return n;
    }

    void parameterValueChanged (int, float) override {}

    // The index is the parameter's position in the processor's list, the order in which the
    // constructor stored them, so it can index the array directly. The first event for an ID
    // creates its entry at zero before the increment.
    void parameterGestureChanged (int index, bool starting) override
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index])->paramID.toStdString();
        ++(starting ? beginsById : endsById)[id];
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::map<std::string, int> beginsById, endsById;
};

juce::Label& valueBoxOf (juce::Slider& slider)
{
    // JUCE's slider keeps its value box as a child Label, and the first Label found is taken.
    // Throwing ends the test with a message where a null reference would crash it.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    throw std::runtime_error ("the slider has no value box");
}

/** A mouse event on `component` at `position` (its own coordinates). */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, juce::Point<float> downAt)
{
    // The same time serves as event time and press time, with a click count of 1 and no earlier
    // dragging. The component is both the event's target and its originator, so both positions are
    // read in its own coordinates.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downAt, now, 1, false);
}

/** Drags from the middle of the slider's knob, one pixel up per step, each step with its
    own modifiers (as a user pressing and letting go of Shift mid-drag).
*/
void dragUp (juce::Slider& slider, const std::vector<juce::ModifierKeys>& stepMods, bool release = true)
{
    // With release set to false the button stays down and the slider's gesture stays open, which
    // is how a test gets a drag in progress. With release set to true stepMods must not be empty,
    // because the release reads its last entry.
    const juce::Point<float> start (75.0f, 75.0f);
    // The press already carries the first step's modifiers, so a drag with Shift in its first step
    // also starts with Shift down.
    const auto first = stepMods.empty() ? juce::ModifierKeys() : stepMods.front();
    const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    slider.mouseDown (mouseAt (slider, start, first.withFlags (button.getRawFlags()), start));

    // Step i lies i + 1 pixels above the press, so the first event already moves and n steps make
    // n pixels: 50 steps end at y = 25. Each position is measured from the press, not from the
    // step before.
    for (size_t i = 0; i < stepMods.size(); ++i)
        slider.mouseDrag (mouseAt (slider, start - juce::Point<float> (0.0f, (float) i + 1.0f), stepMods[i].withFlags (button.getRawFlags()), start));

    if (release)
        slider.mouseUp (mouseAt (slider, start - juce::Point<float> (0.0f, (float) stepMods.size()), stepMods.back(), start));
}

// JUCE's commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so these three shortcuts
// fit each platform.
const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress ctrlShiftZ ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress ctrlY ('y', juce::ModifierKeys::commandModifier, 0);

class EditorInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (44100.0, 512);
        openEditor();
    }

    void TearDown() override { editor.reset(); }

    // The parts hold a reference to the editor, so they are made anew with it. A test that opens a
    // second editor resets the first one beforehand; otherwise the new one would be built while
    // the old one still exists.
    void openEditor()
    {
        editor = std::make_unique<HalvornAudioProcessorEditor> (processor);
        parts = std::make_unique<EditorParts> (*editor);
    }

    /** Types `text` into the control's value box as a user does: opens it, replaces
        what it holds and presses Return.
    */
    void type (const char* control, const juce::String& text)
    {
        auto& box = valueBoxOf (parts->slider (control));
        box.showEditor();
        auto* field = box.getCurrentTextEditor();
        // A failed ASSERT leaves only this helper, not the test that called it; the caller's own
        // checks still run.
        ASSERT_NE (field, nullptr) << control;
        // With everything selected, the insertion replaces the old text. That also makes typing an
        // empty string work: it removes the selection and leaves an empty field.
        field->selectAll();
        field->insertTextAtCaret (text);
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        uitest::pumpMessages (1000, [&box] { return ! box.isBeingEdited(); }); // Return arrives as a message
        ASSERT_FALSE (box.isBeingEdited()) << control;
    }

    // Declared before the editor and so destroyed after it, since the editor works on this
    // processor.
    HalvornAudioProcessor processor;
    std::unique_ptr<HalvornAudioProcessorEditor> editor;
    std::unique_ptr<EditorParts> parts;
};
}

TEST_F (EditorInput, TypedTextThatIsNotANumberKeepsTheValue)
{
    // The starting values are not zero, so a parser that turns bad text into 0 fails, as does one
    // that reads only the leading digits: "12abc" would give 12, and "1e3" would give 1 or,
    // clamped, 24. The row that types "0" shows that a real zero is still accepted.
    const struct
    {
        const char* control;
        const char* parameter;
        float before;
        const char* typed;
        float after;
    } cases[] = {
        // Not numbers: the value stays.
        { "gain", ParameterIds::gain, 6.0f, "abc", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, " ", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "0x10", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "12abc", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "1e3", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "inf", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "nan", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "1.2.3", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "1,2.3", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "--2", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "dB", 6.0f },
        { "gain", ParameterIds::gain, 6.0f, "5 %", 6.0f },
        { "soft", ParameterIds::size, 3.34f, "abc", 3.34f },
        { "soft", ParameterIds::size, 3.34f, "", 3.34f },
        { "shape", ParameterIds::shape, 0.3f, "abc", 0.3f },
        { "hard", ParameterIds::crop, 10.0f, "abc", 10.0f },
        { "hard", ParameterIds::crop, 10.0f, " ", 10.0f },
        { "trim", ParameterIds::trim, -1.0f, "x", -1.0f },
        { "out", ParameterIds::out, -2.0f, "", -2.0f },
        // Numbers, with or without the unit, a sign, spaces or a decimal comma.
        { "gain", ParameterIds::gain, 6.0f, "6,5", 6.5f },
        { "gain", ParameterIds::gain, 6.0f, "6.5 dB", 6.5f },
        { "gain", ParameterIds::gain, 6.0f, " -3 dB ", -3.0f },
        { "gain", ParameterIds::gain, 6.0f, "+2", 2.0f },
        { "gain", ParameterIds::gain, 6.0f, "7db", 7.0f },
        { "gain", ParameterIds::gain, 6.0f, "-,5", -0.5f },
        { "shape", ParameterIds::shape, 0.3f, "-0,25", -0.25f },
        { "hard", ParameterIds::crop, 10.0f, "50 %", 50.0f },
        { "hard", ParameterIds::crop, 10.0f, "0", 0.0f },
        { "trim", ParameterIds::trim, -1.0f, "-2,5 dB", -2.5f },
        // Out of range: clamped to the range's end.
        { "gain", ParameterIds::gain, 6.0f, "30", 24.0f },
        { "hard", ParameterIds::crop, 10.0f, "150%", 100.0f },
        { "trim", ParameterIds::trim, -1.0f, "-9", -3.0f },
        { "out", ParameterIds::out, -2.0f, "4", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.control) + " typed \"" + c.typed + "\"");
        setPlain (processor, c.parameter, c.before);
        auto& slider = parts->slider (c.control);
        // Confirms that the slider has followed the parameter before typing starts; otherwise a
        // row that expects the value to stay could pass on a value left by the row before.
        ASSERT_NEAR (slider.getValue(), c.before, 1.0e-5);

        type (c.control, c.typed);

        EXPECT_NEAR (plain (processor, c.parameter), c.after, 1.0e-5f);
        // The box must show the slider's own formatting of the kept value, so rejected text like
        // "abc" may not stay visible, and "6,5" has to be rewritten in the usual form.
        EXPECT_EQ (valueBoxOf (slider).getText(), slider.getTextFromValue (slider.getValue())); // shows what is kept
    }
}

TEST_F (EditorInput, APresetChoiceIsOneGesturePerChangedParameter)
{
    GestureCounter gestures (processor);
    // Combo box IDs start at 1, because JUCE uses 0 for no selection, so presets[3] is chosen with
    // ID 4 below.
    const auto& smooth = presets[3]; // "Smooth 6dB": 6, -0.3339, 0 from 3.34, 0, 10
    // The shape starts at 0. A preset with shape 0 would leave that parameter unchanged, and the
    // three gestures expected below would be two.
    ASSERT_NE (smooth.shape, 0.0f);

    parts->presetBox().setSelectedId (4, juce::sendNotificationSync);

    EXPECT_NEAR (plain (processor, ParameterIds::size), smooth.size, 1.0e-5f);
    EXPECT_NEAR (plain (processor, ParameterIds::shape), smooth.shape, 1.0e-5f);
    EXPECT_NEAR (plain (processor, ParameterIds::crop), smooth.crop, 1.0e-4f);

    for (const auto* id : { ParameterIds::size, ParameterIds::shape, ParameterIds::crop })
    {
        EXPECT_EQ (gestures.begins (id), 1) << id;
        EXPECT_EQ (gestures.ends (id), 1) << id;
    }
    // One gesture for each of the three IDs and three in total: no other parameter was touched.
    EXPECT_EQ (gestures.allBegins(), 3);

    // A preset that shares the shape with the current one: only two gestures.
    parts->presetBox().setSelectedId (1, juce::sendNotificationSync);
    parts->presetBox().setSelectedId (2, juce::sendNotificationSync); // 6.3, 0, 4.3 from 3.34, 0, 10
    // Going back to ID 1 returns the shape to 0, its second gesture, and ID 2 leaves it there. The
    // size changes with all three choices: 3.34 to 6, back to 3.34, then to 6.3.
    EXPECT_EQ (gestures.begins (ParameterIds::shape), 2);
    EXPECT_EQ (gestures.begins (ParameterIds::size), 3);
    EXPECT_TRUE (gestures.balanced());

    // And one undo step each.
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    // One key press takes back size and crop together, to the values of ID 1. The next one brings
    // back all that ID 4 had set, the shape included.
    EXPECT_NEAR (plain (processor, ParameterIds::size), presets[0].size, 1.0e-5f);
    EXPECT_NEAR (plain (processor, ParameterIds::crop), presets[0].crop, 1.0e-4f);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_NEAR (plain (processor, ParameterIds::size), smooth.size, 1.0e-5f);
    EXPECT_NEAR (plain (processor, ParameterIds::shape), smooth.shape, 1.0e-5f);
    EXPECT_TRUE (gestures.balanced());
}

TEST_F (EditorInput, ADragStillHeldWhenTheEditorGoesEndsItsGesture)
{
    for (const auto* control : { "gain", "soft", "trim" })
    {
        SCOPED_TRACE (control);
        // Made afresh for each control, so the counts start at zero and the checks for exactly one
        // begin and one end hold in every round.
        GestureCounter gestures (processor);
        dragUp (parts->slider (control), { {}, {}, {} }, false);
        ASSERT_EQ (gestures.allBegins(), 1);
        ASSERT_EQ (gestures.allEnds(), 0);

        // No mouse release ever comes, so the end of the gesture can only come from destroying the
        // editor. A gesture left open would have the host believe that the user is still holding
        // the control.
        editor.reset();
        EXPECT_EQ (gestures.allEnds(), 1);
        EXPECT_TRUE (gestures.balanced());
        // The next round needs a living editor, since parts still refers to the destroyed one
        // until this call replaces it.
        openEditor();
    }
}

TEST_F (EditorInput, UndoAndRedoStepThroughWhatTheUserDidInTheEditor)
{
    GestureCounter gestures (processor);

    // Four things done in the editor: a drag, a typed value, a click, a key press.
    dragUp (parts->gainSlider(), std::vector<juce::ModifierKeys> (50));
    // 50 pixels at 500 pixels for the 48 dB range give about 4.8 dB, well above the 1 dB asked for
    // below. The value is kept for comparison after the redo.
    const auto dragged = plain (processor, ParameterIds::gain);
    ASSERT_GT (dragged, 1.0f);
    type ("soft", "5");
    parts->zeroGuard().triggerClick();
    uitest::pumpMessages (1000, [this] { return plain (processor, ParameterIds::digitalClip) == 0.0f; });
    ASSERT_EQ (plain (processor, ParameterIds::digitalClip), 0.0f);
    ASSERT_TRUE (parts->outSlider().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    ASSERT_NEAR (plain (processor, ParameterIds::out), -0.1f, 1.0e-5f);

    // What the host or a state load does is not the user's: it never enters the history.
    setPlain (processor, ParameterIds::trim, -2.0f);
    // Saves the state and loads it straight back, which changes no value but runs the whole load
    // while four undo steps are waiting.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // Taken after the host's change and the state load, so that the difference further down counts
    // the gestures of the undos alone.
    const auto beginsBeforeUndo = gestures.allBegins();

    // Undo runs backwards through the four actions: key press, click, typed value, drag. Each
    // check looks at the parameter that its action changed.
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_NEAR (plain (processor, ParameterIds::out), 0.0f, 1.0e-6f);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_EQ (plain (processor, ParameterIds::digitalClip), 1.0f);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_NEAR (plain (processor, ParameterIds::size), 3.34f, 1.0e-5f);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_NEAR (plain (processor, ParameterIds::gain), 0.0f, 1.0e-6f);
    EXPECT_FALSE (editor->keyPressed (ctrlZ)); // nothing more: the trim stays as the host set it
    EXPECT_NEAR (plain (processor, ParameterIds::trim), -2.0f, 1.0e-6f);

    // Each undo reached the host as a gesture of its own.
    EXPECT_EQ (gestures.allBegins() - beginsBeforeUndo, 4);
    EXPECT_TRUE (gestures.balanced());

    // Redo starts with the action undone last, so the drag returns first and the typed size
    // second. Using a different shortcut for each shows that both work.
    EXPECT_TRUE (editor->keyPressed (ctrlShiftZ));
    EXPECT_NEAR (plain (processor, ParameterIds::gain), dragged, 1.0e-6f);
    EXPECT_TRUE (editor->keyPressed (ctrlY));
    EXPECT_NEAR (plain (processor, ParameterIds::size), 5.0f, 1.0e-5f);
    EXPECT_TRUE (gestures.balanced());

    // The sliders show what the history put back.
    EXPECT_NEAR (parts->gainSlider().getValue(), dragged, 1.0e-5);
    EXPECT_NEAR (parts->sizeSlider().getValue(), 5.0, 1.0e-5);
}

TEST_F (EditorInput, ShiftDragMovesATenthAsFar)
{
    auto& gain = parts->gainSlider();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    dragUp (gain, std::vector<juce::ModifierKeys> (100));
    const auto plainMove = gain.getValue();
    // 100 / 500 * 48 = 9.6 dB. The later drags are measured against this distance.
    EXPECT_NEAR (plainMove, 100.0 / 500.0 * 48.0, 1.0e-3); // sensitivity: 500 px for the range

    // Each drag starts again from 0, so that the slider's value afterwards is the distance it
    // moved.
    gain.setValue (0.0, juce::sendNotificationSync);
    dragUp (gain, std::vector<juce::ModifierKeys> (100, shift));
    EXPECT_NEAR (gain.getValue(), plainMove / 10.0, 1.0e-3);

    // Shift held for the second half only: the first 50 px count fully.
    gain.setValue (0.0, juce::sendNotificationSync);
    std::vector<juce::ModifierKeys> mixed (100);
    std::fill (mixed.begin() + 50, mixed.end(), shift);
    dragUp (gain, mixed);
    // 50 full pixels and 50 at a tenth count as 55, so the slider moves 0.55 * 9.6 = 5.28 dB.
    EXPECT_NEAR (gain.getValue(), plainMove * 0.55, 1.0e-3);

    // Let go of Shift again: no jump, the drag goes on from where it was.
    gain.setValue (0.0, juce::sendNotificationSync);
    std::vector<juce::ModifierKeys> backAndForth (100, shift);
    std::fill (backAndForth.begin() + 50, backAndForth.end(), juce::ModifierKeys());
    dragUp (gain, backAndForth);
    // The same 55 pixels in the other order. A slider that worked out its value from the whole
    // distance since the press would jump to 9.6 dB once Shift was released, instead of reaching
    // 5.28.
    EXPECT_NEAR (gain.getValue(), plainMove * 0.55, 1.0e-3);
}

TEST_F (EditorInput, ArrowKeysStepEverySliderAndTogglesAnswerSpaceAndReturn)
{
    const struct
    {
        const char* control;
        const char* parameter;
        double step;
    } sliders[] = {
        { "gain", ParameterIds::gain, 0.5 },
        { "shape", ParameterIds::shape, 0.05 },
        { "soft", ParameterIds::size, 0.1 },
        { "hard", ParameterIds::crop, 1.0 },
        { "trim", ParameterIds::trim, 0.1 },
        { "out", ParameterIds::out, 0.1 },
    };

    GestureCounter gestures (processor);

    for (const auto& s : sliders)
    {
        SCOPED_TRACE (s.control);
        auto& slider = parts->slider (s.control);
        EXPECT_TRUE (slider.getWantsKeyboardFocus());
        // The middle of the range leaves room on both sides, so no step is cut off at an end.
        setPlain (processor, s.parameter, (float) (0.5 * (slider.getMinimum() + slider.getMaximum())));
        const auto start = slider.getValue();

        EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_NEAR (slider.getValue(), start + s.step, 1.0e-5);
        // Shift makes a step a tenth as long, and left goes down as the down key does. For gain,
        // from 0, the three presses give 0.5, 0.45 and -0.05.
        EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_NEAR (slider.getValue(), start + 0.9 * s.step, 1.0e-5);
        EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
        // Read from the parameter rather than the slider, which shows that key steps reach the
        // processor too.
        EXPECT_NEAR (plain (processor, s.parameter), start - 0.1 * s.step, 1.0e-5);

        // Returning false lets JUCE pass the key on to the parent component, and so to the
        // editor's undo. A slider that consumed it would block undo while it has the focus.
        EXPECT_FALSE (slider.keyPressed (ctrlZ)); // left to the editor
        // One gesture for each of the three presses: neither setting the start value nor the
        // refused shortcut adds one.
        EXPECT_EQ (gestures.begins (s.parameter), 3);
    }
    EXPECT_TRUE (gestures.balanced());

    for (auto* toggle : { &parts->zeroGuard(), &parts->gainCompensation(), &parts->showOutput() })
    {
        SCOPED_TRACE (toggle->getButtonText());
        // The checks compare with this state instead of a fixed one, so it does not matter which
        // toggles start switched on. Return then flips the toggle back to it.
        const auto before = toggle->getToggleState();

        // A button's click arrives as a message.
        EXPECT_TRUE (toggle->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        uitest::pumpMessages (1000, [&] { return toggle->getToggleState() != before; });
        EXPECT_NE (toggle->getToggleState(), before);

        EXPECT_TRUE (toggle->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        uitest::pumpMessages (1000, [&] { return toggle->getToggleState() == before; });
        EXPECT_EQ (toggle->getToggleState(), before);
    }
}

TEST_F (EditorInput, TabFollowsTheLayoutAndSkipsTheLogos)
{
    auto traverser = editor->createKeyboardFocusTraverser();
    juce::StringArray order;

    // A slider's value box, its own child, follows it: Tab into the box opens it for typing.
    for (auto* component : traverser->getAllComponents (editor.get()))
        order.add (component->getComponentID().isNotEmpty() ? component->getComponentID()
                                                            : component->getParentComponent()->getComponentID() + "Box");

    // Value boxes have no ID of their own and are listed under their parent's ID with "Box" added.
    // A new control that takes the focus, or a changed layout, has to be entered here.
    EXPECT_EQ (order.joinIntoString (" "), "zeroGuard gainCompensation showOutput trim trimBox out outBox soft softBox shape shapeBox "
                                           "gain gainBox hard hardBox presets");
}

TEST_F (EditorInput, ARightClickShowsTheHostsMenuForTheParameter)
{
    // A menu lives only as long as the pointer returned by the host, so it writes what it was told
    // into this struct, which the test still holds afterwards.
    struct Shown
    {
        const juce::AudioProcessorParameter* parameter = nullptr;
        juce::Point<int> at;
        int count = 0;
    };

    struct Menu : juce::HostProvidedContextMenu
    {
        Menu (Shown& s, const juce::AudioProcessorParameter* p)
            : shown (s),
              parameter (p)
        {}
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        // The override has to be const, yet it can write to the record because that is held by
        // reference.
        void showNativeMenu (juce::Point<int> at) const override
        {
            shown.parameter = parameter;
            shown.at = at;
            ++shown.count;
        }
        Shown& shown;
        const juce::AudioProcessorParameter* parameter;
    };

    struct Host : juce::AudioProcessorEditorHostContext
    {
        explicit Host (Shown& s)
            : shown (s)
        {}
        std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
        {
            return std::make_unique<Menu> (shown, p);
        }
        Shown& shown;
    };

    Shown shown;
    Host host (shown);
    editor->setHostContext (&host);
    GestureCounter gestures (processor);

    // The press is followed by a 40-pixel drag, which with the left button would move the gain by
    // 40 / 500 * 48 = 3.84 dB; here the value must not move.
    const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const juce::Point<float> at (75.0f, 75.0f);

    for (const auto* control : { "gain", "soft", "out" })
    {
        SCOPED_TRACE (control);
        auto& slider = parts->slider (control);
        const auto before = slider.getValue();

        slider.mouseDown (mouseAt (slider, at, rightButton, at));
        slider.mouseDrag (mouseAt (slider, at - juce::Point<float> (0.0f, 40.0f), rightButton, at));
        slider.mouseUp (mouseAt (slider, at - juce::Point<float> (0.0f, 40.0f), rightButton, at));

        // The soft slider is the one of the three whose component ID differs from its parameter's
        // ID, so it is mapped to size by hand.
        EXPECT_EQ (shown.parameter, processor.parameters.getParameter (slider.getComponentID() == "soft" ? ParameterIds::size : slider.getComponentID().toRawUTF8()));
        EXPECT_EQ (shown.at, slider.localPointToGlobal (at.toInt()));
        EXPECT_EQ (slider.getValue(), before); // the click went to the menu
    }

    // One menu for each of the three controls, so the drag and the release did not open it again.
    EXPECT_EQ (shown.count, 3);
    EXPECT_EQ (gestures.allBegins(), 0);
    // The host is a local that ends with this test, while the editor lives on until TearDown, so
    // the pointer has to be cleared first.
    editor->setHostContext (nullptr);
}
