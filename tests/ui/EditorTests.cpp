/*
 * Opens a real editor on a live processor and checks its window, layout, value texts, tooltips,
 * painting, preset matching and output switch. A test opens the editor through the fixture, finds
 * children through EditorParts, then reads component state, changes a parameter or control, or
 * samples pixels from a snapshot. Controls are moved with synchronous notifications, so the
 * parameter can be read straight afterwards, whereas effects that arrive through the message loop
 * need settle() first. Expected positions, colours and preset ids are written as literals and
 * several depend on one another, so a design change has to be carried through more than one test.
 */
#include "EditorParts.h"
#include "UiTestSupport.h"

#include "ui/HalvornPlugin.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/HalvornAudioProcessorEditor.h"
#include "ui/Meter.h"
#include "ui/Plot.h"
#include "ui/ShadowSlider.h"
#include "ui/TextSlider.h"
#include "../common/ParameterValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace halvorn;

namespace
{
// Reads the parameter in its own units (dB, percent, or 0 and 1 for switches), not the normalised
// 0 to 1 value. The id must name an existing parameter, because the lookup gives null for an
// unknown one and the result is dereferenced at once.
float plain (HalvornAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The member order matters: destruction runs backwards, so the lookup helper goes first, then the
// editor, and the processor they depend on goes last.
class EditorTest : public ::testing::Test
{
protected:
    // Closes the editor while its processor still exists. A test that has already closed it itself
    // is fine, since resetting an empty unique_ptr does nothing.
    void TearDown() override
    {
        editor.reset();
    }

    // Can be called again within a test. The new editor is created before the old one is
    // destroyed, and the lookup helper is then rebuilt, so references taken from the earlier
    // editor are dead afterwards. A failed assertion here leaves only this helper, not the calling
    // test.
    void openEditor()
    {
        editor.reset (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        parts = std::make_unique<EditorParts> (*editor);
    }

    // Renders at scale 1, so a pixel position in the image equals a position in the editor. The
    // image is also saved under the given name, which helps when a pixel check fails.
    juce::Image snapshot (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        uitest::saveImage (image, name);
        return image;
    }

    /** Runs the message loop until the asynchronous slider notifications are done. */
    void settle()
    {
        uitest::pumpMessages (150);
    }

    HalvornPlugin processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorParts> parts;
};

// Builds a value of the same kind as the sliders' rectangle properties. Two array vars compare
// equal when their contents do, so the layout test can compare a whole rectangle in one step.
juce::var intArray (std::initializer_list<int> values)
{
    juce::Array<juce::var> array;
    for (auto v : values)
        array.add (v);
    return array;
}
}

// createEditor returns the framework's base class, so the cast is what proves the concrete type.
// The 900 by 475 frame is also what the coordinates in the layout and pixel tests are measured in.
TEST_F (EditorTest, IsAFixed900By475Window)
{
    openEditor();
    EXPECT_NE (dynamic_cast<HalvornAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 475);
    EXPECT_FALSE (editor->isResizable());
}

// Looks are compared by address, because what matters is that one object is shared. The gain
// slider reaches the process-wide default look, while trim and out share a separate
// DragButtonLook; the negative cast makes sure the default is not of that kind.
TEST_F (EditorTest, InstallsTheSharedBaseLookAsTheDefault)
{
    openEditor();
    auto* look = dynamic_cast<BaseLook*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (dynamic_cast<DragButtonLook*> (look), nullptr);

    EXPECT_EQ (&parts->gainSlider().getLookAndFeel(), look);
    auto* drag = dynamic_cast<DragButtonLook*> (&parts->trimSlider().getLookAndFeel());
    ASSERT_NE (drag, nullptr);
    EXPECT_EQ (&parts->outSlider().getLookAndFeel(), drag);

    // A second editor shares both, and closing the editors leaves the default set.
    HalvornPlugin other;
    // Declared after its own processor, so the second editor would be destroyed first even if the
    // test left early. It belongs to a different plugin instance, which shows that sharing goes
    // beyond one processor.
    std::unique_ptr<juce::AudioProcessorEditor> second (other.createEditor());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), look);
    EXPECT_EQ (&EditorParts (*second).trimSlider().getLookAndFeel(), drag);
    second.reset();
    editor.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), look);
}

// The number 21 stands for the children, the accessor calls and the distinct IDs alike. Adding a
// child therefore means changing both counts and giving it an accessor here.
TEST_F (EditorTest, EveryChildIsFoundByItsComponentId)
{
    openEditor();
    ASSERT_EQ (editor->getNumChildComponents(), 21);
    // The results are dropped on purpose: this block tests only that the lookups succeed. The
    // texts and properties of some of the children are checked further down.
    EXPECT_NO_THROW ({
        parts->tooltipWindow();
        parts->gainSlider();
        parts->gainLabel();
        parts->shapeSlider();
        parts->shapeLabel();
        parts->sizeSlider();
        parts->sizeLabel();
        parts->cropSlider();
        parts->cropLabel();
        parts->trimSlider();
        parts->trimLabel();
        parts->outSlider();
        parts->outLabel();
        parts->gainCompensation();
        parts->showOutput();
        parts->zeroGuard();
        parts->plot();
        parts->meter();
        parts->presetBox();
        parts->logo();
        parts->productLogo();
    });

    // Each ID names one child.
    juce::StringArray ids;
    // Repeated IDs are added once, so two children sharing one, including two with no ID at all,
    // would leave fewer than 21 entries.
    for (auto* child : editor->getChildren())
        ids.addIfNotAlreadyThere (child->getComponentID());
    EXPECT_EQ (ids.size(), 21);

    // The captions do not follow the component names: the size control is labelled SOFT and the
    // crop control HARD.
    EXPECT_EQ (parts->gainLabel().getText(), "GAIN");
    EXPECT_EQ (parts->shapeLabel().getText(), "SHAPE");
    EXPECT_EQ (parts->sizeLabel().getText(), "SOFT");
    EXPECT_EQ (parts->cropLabel().getText(), "HARD");
    EXPECT_EQ (parts->trimLabel().getText(), "Trim:");
    EXPECT_EQ (parts->outLabel().getText(), "Out:");
    EXPECT_EQ (parts->gainCompensation().getButtonText(), "Gain Compensation");
    EXPECT_EQ (parts->showOutput().getButtonText(), "Show Output");
    EXPECT_EQ (parts->zeroGuard().getButtonText(), "Zero Guard");
    EXPECT_EQ (parts->logo().getName(), "logo");
    EXPECT_EQ (parts->productLogo().getName(), "product_logo");
    EXPECT_EQ (parts->logo().getStyle(), juce::DrawableButton::ImageRaw);
    EXPECT_NE (parts->logo().getNormalImage(), nullptr);
    EXPECT_NE (parts->productLogo().getNormalImage(), nullptr);

    for (auto* label : { &parts->gainLabel(), &parts->shapeLabel(), &parts->sizeLabel(), &parts->cropLabel() })
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));

    // An attached label is positioned by JUCE from its slider's bounds, so moving the field moves
    // the caption with it. The layout test relies on this and gives no fixed rectangle for these
    // two.
    EXPECT_EQ (parts->trimLabel().getAttachedComponent(), &parts->trimSlider());
    EXPECT_TRUE (parts->trimLabel().isAttachedOnLeft());
    EXPECT_EQ (parts->outLabel().getAttachedComponent(), &parts->outSlider());
}

// Component bounds are in editor coordinates, but the knob and text rectangles are local to their
// slider. For gain, the slider's top is 250 and its text box starts at 155, so the value text
// covers y 405 to 445, ending exactly at the slider's bottom.
TEST_F (EditorTest, LaysOutEveryComponent)
{
    openEditor();
    using R = juce::Rectangle<int>;

    EXPECT_EQ (parts->gainSlider().getBounds(), R (225, 250, 150, 195));
    EXPECT_EQ (parts->gainLabel().getBounds(), R (225, 205, 150, 40));
    EXPECT_EQ (parts->sizeSlider().getBounds(), R (10, 85, 150, 70));
    EXPECT_EQ (parts->sizeLabel().getBounds(), R (10, 88, 80, 30));
    EXPECT_EQ (parts->shapeSlider().getBounds(), R (10, 185, 150, 70));
    // The small captions lie on top of their sliders. A caption covers x 10 to 90, and the knob
    // starts at local x 80, which is also 90 in the editor, so the two meet without overlapping.
    EXPECT_EQ (parts->shapeLabel().getBounds(), R (10, 193, 80, 30));
    EXPECT_EQ (parts->cropSlider().getBounds(), R (10, 285, 150, 70));
    EXPECT_EQ (parts->cropLabel().getBounds(), R (10, 293, 80, 30));
    EXPECT_EQ (parts->zeroGuard().getBounds(), R (180, 0, 95, 25));
    EXPECT_EQ (parts->gainCompensation().getBounds(), R (290, 0, 145, 25));
    EXPECT_EQ (parts->showOutput().getBounds(), R (450, 0, 105, 25));
    EXPECT_EQ (parts->trimSlider().getBounds(), R (615, 0, 55, 25));
    EXPECT_EQ (parts->outSlider().getBounds(), R (710, 0, 55, 25));
    EXPECT_EQ (parts->plot().getBounds(), R (200, 60, 200, 125));
    EXPECT_EQ (parts->meter().getBounds(), R (450, 25, 450, 450));
    EXPECT_EQ (parts->presetBox().getBounds(), R (25, 395, 200, 30));

    // The attached captions sit left of their fields, as wide as their text.
    for (auto* label : { &parts->trimLabel(), &parts->outLabel() })
    {
        // The width follows from the font's metrics, so only a range is given. The upper limit
        // keeps "Trim:" clear of Show Output, which ends at 450 + 105 = 555, exactly 60 left of
        // the trim field at 615.
        auto* field = label->getAttachedComponent();
        EXPECT_EQ (label->getRight(), field->getX());
        EXPECT_EQ (label->getY(), 0);
        EXPECT_EQ (label->getHeight(), 25);
        EXPECT_GT (label->getWidth(), 20);
        EXPECT_LT (label->getWidth(), 60);
    }

    // The looks' properties.
    const auto& gain = parts->gainSlider().getProperties();
    EXPECT_EQ (gain["knobBounds"], intArray ({ 0, 0, 150, 150 }));
    EXPECT_EQ (gain["textBoxBounds"], intArray ({ 0, 155, 150, 40 }));
    // A var keeps the type it was given, so this would catch a size stored as an integer, which
    // the numeric comparison below would let through.
    EXPECT_TRUE (gain["fontSize"].isDouble());
    EXPECT_DOUBLE_EQ ((double) gain["fontSize"], 28.0);

    for (auto* slider : { &parts->sizeSlider(), &parts->shapeSlider(), &parts->cropSlider() })
    {
        EXPECT_EQ (slider->getProperties()["knobBounds"], intArray ({ 80, 0, 70, 70 }));
        EXPECT_EQ (slider->getProperties()["textBoxBounds"], intArray ({ 0, 32, 80, 30 }));
        EXPECT_DOUBLE_EQ ((double) slider->getProperties()["fontSize"], 20.0);
    }

    for (auto* slider : { &parts->trimSlider(), &parts->outSlider() })
    {
        EXPECT_DOUBLE_EQ ((double) slider->getProperties()["fontSize"], 16.0);
        // Trim and out carry no knob rectangle, because their look gives the whole slider area to
        // both the drag zone and the text.
        EXPECT_FALSE (slider->getProperties().contains ("knobBounds"));
    }

    // Captions have fonts of their own, apart from the "fontSize" property that sizes the value
    // texts. The small controls show the difference: 22 for the caption, 20 for the value.
    EXPECT_FLOAT_EQ (parts->gainLabel().getFont().getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (parts->sizeLabel().getFont().getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (parts->shapeLabel().getFont().getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (parts->cropLabel().getFont().getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (parts->trimLabel().getFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (parts->outLabel().getFont().getHeight(), 16.0f);

    // The value boxes land where the properties put them.
    auto* gainBox = dynamic_cast<juce::Label*> (parts->gainSlider().getChildComponent (0));
    ASSERT_NE (gainBox, nullptr);
    // Child 0 is the label JUCE creates for the slider's value, and its bounds are local to the
    // slider. Matching the property proves that the look really applied it, not merely that it was
    // stored.
    EXPECT_EQ (gainBox->getBounds(), R (0, 155, 150, 40));
    auto* sizeBox = dynamic_cast<juce::Label*> (parts->sizeSlider().getChildComponent (0));
    ASSERT_NE (sizeBox, nullptr);
    EXPECT_EQ (sizeBox->getBounds(), R (0, 32, 80, 30));
    auto* trimBox = dynamic_cast<juce::Label*> (parts->trimSlider().getChildComponent (0));
    ASSERT_NE (trimBox, nullptr);
    // Here the value label fills the full 55 by 25 slider, as the drag look's layout asks.
    EXPECT_EQ (trimBox->getBounds(), R (0, 0, 55, 25));
}

TEST_F (EditorTest, SlidersDragRotarilyAndShowEditableValueTextsFromTheirParameters)
{
    openEditor();

    // The element type is spelled out so that pointers to different slider classes can share the
    // list; a bare braced list needs them to be of one type.
    for (auto* slider : std::initializer_list<juce::Slider*> { &parts->gainSlider(), &parts->shapeSlider(), &parts->sizeSlider(),
                                                               &parts->cropSlider(), &parts->trimSlider(), &parts->outSlider() })
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getMouseDragSensitivity(), 500);
        EXPECT_TRUE (slider->isTextBoxEditable());
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled()); // from the attachment
    }

    EXPECT_EQ (parts->gainSlider().getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (parts->shapeSlider().getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (parts->trimSlider().getTextBoxPosition(), juce::Slider::TextBoxLeft);
    // These are the sizes requested with the text box style, not the ones on screen. The look's
    // layout replaces them: gain asks for 200 wide but its box is 150, and trim asks for 60 by 20
    // but gets 55 by 25.
    EXPECT_EQ (parts->gainSlider().getTextBoxWidth(), 200);
    EXPECT_EQ (parts->gainSlider().getTextBoxHeight(), 40);
    EXPECT_EQ (parts->trimSlider().getTextBoxWidth(), 60);
    EXPECT_EQ (parts->trimSlider().getTextBoxHeight(), 20);

    // Ranges and value texts come from the parameters; the suffixes are appended.
    EXPECT_EQ (parts->gainSlider().getTextFromValue (3.5), "3.5 dB");
    EXPECT_EQ (parts->shapeSlider().getTextFromValue (-0.5), "-0.5");
    EXPECT_EQ (parts->sizeSlider().getTextFromValue (6.0), "6.0 dB");
    EXPECT_EQ (parts->cropSlider().getTextFromValue (10.0), "10%");
    EXPECT_EQ (parts->trimSlider().getTextFromValue (-1.5), "-1.5 dB");
    EXPECT_EQ (parts->outSlider().getTextFromValue (-6.0), "-6.0 dB");
    EXPECT_DOUBLE_EQ (parts->gainSlider().getMinimum(), -24.0);
    EXPECT_DOUBLE_EQ (parts->cropSlider().getMaximum(), 100.0);
    EXPECT_DOUBLE_EQ (parts->trimSlider().getMinimum(), -3.0);

    // The controls show the parameters' values.
    EXPECT_DOUBLE_EQ (parts->sizeSlider().getValue(), (double) plain (processor, ParameterIds::size));
    // Switches are stored as 0 or 1 in a float, so 0.5 separates off from on.
    EXPECT_EQ (parts->zeroGuard().getToggleState(), plain (processor, ParameterIds::digitalClip) > 0.5f);
    EXPECT_EQ (parts->gainCompensation().getToggleState(), plain (processor, ParameterIds::gainCompensation) > 0.5f);

    // Moving a control writes its parameter.
    parts->gainSlider().setValue (6.0, juce::sendNotificationSync);
    // No settle() is needed, as the synchronous notification has already run the slider's
    // listeners when setValue returns.
    EXPECT_FLOAT_EQ (plain (processor, ParameterIds::gain), 6.0f);
    parts->gainCompensation().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (processor, ParameterIds::gainCompensation), 1.0f);
}

TEST_F (EditorTest, TooltipsAreImmediateAndFixed)
{
    openEditor();
    auto& tooltipWindow = parts->tooltipWindow();
    // With the editor as parent, the tip window lives inside the editor and its bounds are in
    // editor coordinates, which the rectangles below depend on.
    EXPECT_EQ (tooltipWindow.getParentComponent(), editor.get());
    EXPECT_FALSE (tooltipWindow.isOpaque());

    EXPECT_EQ (parts->gainSlider().getTooltip(), "Gain: adjusts the input gain level");
    EXPECT_EQ (parts->shapeSlider().getTooltip(), "Shape: adjusts curve from sharp to gentle");
    EXPECT_EQ (parts->sizeSlider().getTooltip(), "Soft: adjusts the softness of the curve");
    EXPECT_EQ (parts->cropSlider().getTooltip(), "Hard: adds hard clipping");
    EXPECT_EQ (parts->trimSlider().getTooltip(), "Trim: adjusts the gain level before the Zero Guard");
    EXPECT_EQ (parts->outSlider().getTooltip(), "Out: adjusts the output gain level");
    EXPECT_EQ (parts->gainCompensation().getTooltip(), "Gain Compensation: adjusts output gain to match input gain");
    EXPECT_EQ (parts->showOutput().getTooltip(), "Show Output: shows the output waveform");
    EXPECT_EQ (parts->zeroGuard().getTooltip(), "Zero Guard: enables hard clipping at 0 dB");
    EXPECT_EQ (parts->presetBox().getTooltip(), "Presets: change the curve settings");

    // With the editor as its parent the tip sits at the window's bottom left.
    EXPECT_EQ (tooltipWindow.getLookAndFeel().getTooltipBounds ("Gain: adjusts the input gain level", { 300, 300 },
                                                                editor->getLocalBounds()),
               juce::Rectangle<int> (10, 427, 400, 40));

    // Shown at once (no delay): displayTip puts it up straight away.
    tooltipWindow.displayTip ({ 300, 300 }, "Hard: adds hard clipping");
    EXPECT_TRUE (tooltipWindow.isVisible());
    // The window must land on the rectangle the look returned above, although both the text and
    // its length are different.
    EXPECT_EQ (tooltipWindow.getBounds(), juce::Rectangle<int> (10, 427, 400, 40));
    tooltipWindow.hideTip();
}

// The tooltip window shows the tip of the component under the mouse, asking that
// component alone (not its parents) for its TooltipClient text. So every pixel of a
// control, its value text and its caption included, must belong to a component with
// the control's tip.
TEST_F (EditorTest, EveryPartOfAControlShowsItsTooltip)
{
    openEditor();
    editor->setVisible (true); // only visible components are found under a point

    const struct
    {
        const char* name;
        // The components that make up the control on screen: the slider, button or box itself,
        // plus its caption if it has one. The bounds of each are scanned in full.
        std::vector<juce::Component*> parts;
        const char* tip;
    } controls[] = {
        { "gain", { &parts->gainSlider(), &parts->gainLabel() }, "Gain: adjusts the input gain level" },
        { "shape", { &parts->shapeSlider(), &parts->shapeLabel() }, "Shape: adjusts curve from sharp to gentle" },
        { "soft", { &parts->sizeSlider(), &parts->sizeLabel() }, "Soft: adjusts the softness of the curve" },
        { "hard", { &parts->cropSlider(), &parts->cropLabel() }, "Hard: adds hard clipping" },
        { "trim", { &parts->trimSlider(), &parts->trimLabel() }, "Trim: adjusts the gain level before the Zero Guard" },
        { "out", { &parts->outSlider(), &parts->outLabel() }, "Out: adjusts the output gain level" },
        { "gain compensation", { &parts->gainCompensation() }, "Gain Compensation: adjusts output gain to match input gain" },
        { "show output", { &parts->showOutput() }, "Show Output: shows the output waveform" },
        { "zero guard", { &parts->zeroGuard() }, "Zero Guard: enables hard clipping at 0 dB" },
        { "presets", { &parts->presetBox() }, "Presets: change the curve settings" },
    };

    // getComponentAt returns the innermost visible component, which can be a label inside a slider
    // instead of the slider. If that component offers no tooltip, or the point is outside the
    // editor, the cast gives null and the result is an empty text.
    const auto tipAt = [this] (juce::Point<int> point) -> juce::String {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (editor->getComponentAt (point)))
            return client->getTooltip();

        return {};
    };

    for (const auto& control : controls)
    {
        // Misses are counted instead of asserted one by one, since a missing tip on the gain
        // slider alone could otherwise report 150 x 195 = 29250 failures. The counter is raised
        // only for a miss, and its old value is 0 just once, which is when the first position is
        // stored.
        int pointsWithoutTip = 0;
        juce::Point<int> firstMiss;

        for (auto* part : control.parts)
        {
            const auto area = part->getBounds();
            // An empty area would make the loops below run zero times and the control pass without
            // a single point being checked.
            ASSERT_FALSE (area.isEmpty()) << control.name;

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (tipAt ({ x, y }) != control.tip && pointsWithoutTip++ == 0)
                        firstMiss = { x, y };
        }

        // Without a miss the stored point stays at (0, 0), but the message is built only when the
        // check fails, so that position never appears.
        EXPECT_EQ (pointsWithoutTip, 0) << control.name << ": first at (" << firstMiss.x << ", " << firstMiss.y
                                        << "), where the tip is \"" << tipAt (firstMiss) << "\"";
    }

    // The value texts a user reads, and the captions, one point each for the message.
    EXPECT_EQ (tipAt ({ 300, 425 }), "Gain: adjusts the input gain level");                // "0.0 dB"
    // In the slider's own coordinates this is (50 - 10, 132 - 85) = (40, 47), inside the value box
    // that covers y 32 to 62. The point in the next check lies higher, on the caption.
    EXPECT_EQ (tipAt ({ 50, 132 }), "Soft: adjusts the softness of the curve");            // "3.3 dB"
    EXPECT_EQ (tipAt ({ 50, 100 }), "Soft: adjusts the softness of the curve");            // "SOFT"
    EXPECT_EQ (tipAt ({ 300, 225 }), "Gain: adjusts the input gain level");                // "GAIN"
    // The trim field starts at x 615, so x 600 can be covered only by the caption attached to its
    // left.
    EXPECT_EQ (tipAt ({ 600, 12 }), "Trim: adjusts the gain level before the Zero Guard"); // "Trim:"
    EXPECT_EQ (tipAt ({ 700, 12 }), "Out: adjusts the output gain level");                 // "Out:"
}

// The x positions for the top bar are gaps between controls. For example, 170 lies between the
// left logo, which ends at 106, and Zero Guard at 180, while 785 and 805 lie between the out
// field, which ends at 765, and the product logo at 815. Moving a top bar control may mean
// choosing new gaps.
TEST_F (EditorTest, PaintsTheTopBarDividerAndBackground)
{
    openEditor();
    const auto image = snapshot ("editor-default");
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 475);

    // The black top bar, where no control is drawn.
    for (const auto x : { 2, 140, 170, 562, 785, 805, 897 })
        for (const auto y : { 1, 12, 24 })
            EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff000000)) << x << ", " << y;

    // The background gradient: 0xff2d2d4d at y 25 to 0xff143c3c at y 475.
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (420, 25), juce::Colour (0xff2d2d4d), 2))
        << uitest::hex (image.getPixelAt (420, 25));
    // Row 474 is the last of the 475 rows, so it comes just short of the gradient's end colour,
    // which the tolerance of 2 allows for. Column 420 is free background between the plot, which
    // ends at 400, and the divider at 449.
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (420, 474), juce::Colour (0xff143c3c), 2))
        << uitest::hex (image.getPixelAt (420, 474));
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (5, 250), image.getPixelAt (420, 250), 1)); // vertical only

    // The divider at x 449: white at alpha 0x0d over the gradient.
    for (const auto y : { 30, 200, 470 })
    {
        // Taken from the same row as the divider, so the gradient has the same colour at both
        // points and only the line's own overlay remains as a difference.
        const auto background = image.getPixelAt (440, y);
        const auto divider = image.getPixelAt (449, y);
        // Alpha 0x0d is 13 of 255. On a background channel of 45 this adds (255 - 45) x 13 / 255,
        // about 11, well over the brightness step of 5 required below.
        const auto expected = background.overlaidWith (juce::Colour (0x0dffffff));
        EXPECT_TRUE (uitest::nearlyEqual (divider, expected, 1))
            << y << ": " << uitest::hex (divider) << " vs " << uitest::hex (expected);
        EXPECT_GT (uitest::brightness (divider), uitest::brightness (background) + 5.0f);
    }

    // The logos are placed on the first paint.
    EXPECT_EQ (parts->logo().getBounds(), juce::Rectangle<int> (8, 0, 98, 25));
    EXPECT_EQ (parts->productLogo().getBounds(), juce::Rectangle<int> (815, 0, 77, 25));
}

TEST_F (EditorTest, LogosAreDrawnInWhiteAndMintOnTheTopBar)
{
    openEditor();
    snapshot ("editor-first-paint"); // places the logos
    // The first rendering gives the logos their bounds while it paints, so this second one is the
    // image to measure.
    const auto image = snapshot ("editor-logos");

    // Counts the matching pixels in the 25 rows of the top bar, from x0 up to but not including
    // x1. The ranges used below are the logos' bounds: 8 + 98 = 106 and 815 + 77 = 892.
    auto countInk = [&image] (int x0, int x1, auto predicate) {
        int n = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = x0; x < x1; ++x)
                n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };

    // Pure mint has a red value of 0x87, or 135, far below 230, so it cannot count as white.
    // Blended pixels at the glyph edges may match neither test, which is why the checks ask for
    // minimum counts instead of exact ones.
    const auto white = [] (juce::Colour c) { return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230; };
    const auto mint = [] (juce::Colour c) { return uitest::nearlyEqual (c, juce::Colour (0xff87ffd1), 12); };

    EXPECT_GT (countInk (8, 106, white), 200); // the maker's logo
    EXPECT_EQ (countInk (8, 106, mint), 0);
    EXPECT_GT (countInk (815, 892, white), 100); // the product logo: white and mint
    EXPECT_GT (countInk (815, 892, mint), 20);
}

TEST_F (EditorTest, PlotAndMeterAreInTheirPlaces)
{
    openEditor();
    const auto image = snapshot ("editor-places");

    // The plot's panel colour inside (200, 60, 200, 125), the background outside.
    const auto panel = image.getPixelAt (215, 72);
    EXPECT_TRUE (uitest::nearlyEqual (panel, juce::Colour (0xff162233), 4)) << uitest::hex (panel);
    EXPECT_FALSE (uitest::nearlyEqual (image.getPixelAt (195, 72), juce::Colour (0xff162233), 4));
    // The panel is shaded, so this point near the plot's lower right, local (185, 112), is darker
    // than the one sampled at its top left.
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (385, 172), juce::Colour (0xff121924), 4))
        << uitest::hex (image.getPixelAt (385, 172));

    // The plot as painted on its own appears at (200, 60).
    auto& plot = parts->plot();
    // Rendering the plot alone gives a reference that needs no fixed colours. The samples keep 10
    // pixels away from the edges, where the editor's background could show through in one image
    // but not in the other. The steps of 7 and 9 give 15 x 20 = 300 points.
    const auto plotImage = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    for (int y = 10; y < 115; y += 7)
        for (int x = 10; x < 190; x += 9)
            ASSERT_TRUE (uitest::nearlyEqual (image.getPixelAt (200 + x, 60 + y), plotImage.getPixelAt (x, y), 1))
                << x << ", " << y;

    // The meter fills (450, 25, 450, 450) with what it paints.
    auto& meter = parts->meter();
    const auto meterImage = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    uitest::saveImage (meterImage, "editor-places-meter-alone");
    // (Its scale labels' glyphs may be rasterised a little differently at another
    // offset, so a few text pixels are allowed to differ.)
    int compared = 0, different = 0;
    for (int y = 0; y < 450; y += 11)
        for (int x = 0; x < 450; x += 13)
        {
            const auto m = meterImage.getPixelAt (x, y);
            // Translucent meter pixels blend with the editor's background in one image but not in
            // the other, so only fully opaque ones can be compared directly.
            if (m.getAlpha() == 255)
            {
                ++compared;
                if (! uitest::nearlyEqual (image.getPixelAt (450 + x, 25 + y), m, 1))
                    ++different;
            }
        }
    // The division is in integers. The grid has 41 x 35 = 1435 points; if all were opaque, the
    // limit would be 14 and at most 13 could differ. The minimum below stops a mostly transparent
    // meter from passing on a handful of points.
    EXPECT_LT (different, compared / 100) << different << " of " << compared;
    EXPECT_GT (compared, 1000);
}

TEST_F (EditorTest, NewInstanceShowsConverter3dB)
{
    openEditor();
    EXPECT_EQ (parts->presetBox().getNumItems(), (int) presets.size());
    EXPECT_EQ (parts->presetBox().getItemText (0), "Converter 3dB");
    // Item ids are the preset index plus one, because a ComboBox uses id 0 for "nothing selected".
    // Index 3 therefore has id 4.
    EXPECT_EQ (parts->presetBox().getItemId (3), 4);
    EXPECT_EQ (parts->presetBox().getSelectedId(), 1);
    EXPECT_EQ (parts->presetBox().getText(), "Converter 3dB");
    EXPECT_EQ (parts->presetBox().getTextWhenNothingSelected(), "Select Preset");
}

TEST_F (EditorTest, OffPresetShowsSelectPreset)
{
    // Set before the editor exists, so this checks the selection made while opening, not the
    // reaction to a later change.
    setPlain (processor, ParameterIds::size, 5.0f);
    openEditor();
    EXPECT_EQ (parts->presetBox().getSelectedId(), 0);
    // getText is empty when nothing is selected. The placeholder "Select Preset" is kept
    // separately, so it must not be expected here.
    EXPECT_EQ (parts->presetBox().getText(), "");
    snapshot ("editor-off-preset");

    // Another preset's values select that one.
    setPlain (processor, ParameterIds::size, 6.0f);
    setPlain (processor, ParameterIds::shape, -0.3339f);
    setPlain (processor, ParameterIds::crop, 0.0f);
    openEditor();
    EXPECT_EQ (parts->presetBox().getSelectedId(), 4);
    EXPECT_EQ (parts->presetBox().getText(), "Smooth 6dB");
}

TEST_F (EditorTest, PresetMatchingTolerances)
{
    openEditor();
    auto& box = parts->presetBox();
    const auto& row = presets[0]; // Converter 3dB: 3.34, 0, 10

    struct Case
    {
        const char* id;
        float value;
        bool matches;
    };
    const Case cases[] = {
        { ParameterIds::size, row.size + 0.02f, true },
        { ParameterIds::size, row.size - 0.02f, true },
        { ParameterIds::size, row.size + 0.03f, false },
        { ParameterIds::size, row.size - 0.03f, false },
        { ParameterIds::shape, row.shape + 0.0015f, true },
        { ParameterIds::shape, row.shape - 0.0015f, true },
        { ParameterIds::shape, row.shape + 0.0025f, false },
        { ParameterIds::shape, row.shape - 0.0025f, false },
        { ParameterIds::crop, row.crop + 0.09f, true },
        { ParameterIds::crop, row.crop - 0.09f, true },
        { ParameterIds::crop, row.crop + 0.11f, false },
        { ParameterIds::crop, row.crop - 0.11f, false },
    };

    for (const auto& c : cases)
    {
        // Going back to the exact preset before each case keeps a miss in one case from affecting
        // the next, and the assertion confirms the starting point. The box is read without
        // settle(), so matching has to follow the parameter change directly.
        setPlain (processor, ParameterIds::size, row.size);
        setPlain (processor, ParameterIds::shape, row.shape);
        setPlain (processor, ParameterIds::crop, row.crop);
        ASSERT_EQ (box.getSelectedId(), 1);

        setPlain (processor, c.id, c.value);
        EXPECT_EQ (box.getSelectedId(), c.matches ? 1 : 0) << c.id << " = " << c.value;
    }

    // Matching selects without notification: it never applies a preset.
    setPlain (processor, ParameterIds::size, 6.3f);
    setPlain (processor, ParameterIds::shape, 0.0f);
    setPlain (processor, ParameterIds::crop, 4.3f + 0.05f);
    EXPECT_EQ (box.getSelectedId(), 2);
    // Gives any delayed notification time to arrive. If selecting id 2 had applied its preset,
    // crop would have moved from 4.35 to that preset's own 4.3, and the check below would fail.
    settle();
    EXPECT_NEAR (plain (processor, ParameterIds::crop), 4.35f, 1.0e-4f);
}

// The five parameters outside the presets get known values before the editor opens. They are
// checked again after each selection, so one preset overwriting any of them would be noticed.
TEST_F (EditorTest, ChoosingAPresetMovesOnlySoftShapeAndHard)
{
    setPlain (processor, ParameterIds::gain, 5.0f);
    setPlain (processor, ParameterIds::trim, -1.0f);
    setPlain (processor, ParameterIds::out, -2.0f);
    setPlain (processor, ParameterIds::gainCompensation, 1.0f);
    setPlain (processor, ParameterIds::digitalClip, 0.0f);
    openEditor();

    for (int id = 1; id <= (int) presets.size(); ++id)
    {
        // Ids start at 1 and the array at 0, hence the subtraction.
        const auto& row = presets[(size_t) id - 1];
        parts->presetBox().setSelectedId (id, juce::sendNotificationSync);
        settle();

        EXPECT_NEAR (plain (processor, ParameterIds::size), row.size, 1.0e-5f) << row.name;
        EXPECT_NEAR (plain (processor, ParameterIds::shape), row.shape, 1.0e-5f) << row.name;
        // Crop runs up to 100, where neighbouring floats lie further apart, so it gets a wider
        // tolerance than size and shape.
        EXPECT_NEAR (plain (processor, ParameterIds::crop), row.crop, 1.0e-4f) << row.name;
        // Changing the three values also runs the matching, so the selection has to survive it:
        // each preset must match its own row and not an earlier one.
        EXPECT_EQ (parts->presetBox().getSelectedId(), id) << row.name;

        EXPECT_FLOAT_EQ (plain (processor, ParameterIds::gain), 5.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParameterIds::trim), -1.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParameterIds::out), -2.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParameterIds::gainCompensation), 1.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParameterIds::digitalClip), 0.0f);
    }

    // Nothing selected: nothing applied.
    setPlain (processor, ParameterIds::size, 7.0f);
    // A size of 7 matches no preset, which clears the box. Clearing is itself a change of
    // selection, so the check after settle() makes sure that it does not write any parameter.
    ASSERT_EQ (parts->presetBox().getSelectedId(), 0);
    settle();
    EXPECT_FLOAT_EQ (plain (processor, ParameterIds::size), 7.0f);
}

TEST_F (EditorTest, GainTrimAndOutNeverChangeTheSelection)
{
    openEditor();
    auto& box = parts->presetBox();
    ASSERT_EQ (box.getSelectedId(), 1);

    for (const auto* id : { ParameterIds::gain, ParameterIds::trim, ParameterIds::out })
    {
        // The value -2.5 fits even trim's range, which starts at -3, so one number serves the
        // three parameters without being clipped there.
        setPlain (processor, id, -2.5f);
        settle();
        EXPECT_EQ (box.getSelectedId(), 1) << id;
    }

    // The same rule through the other route: here the sliders are moved, and the parameters
    // follow, instead of the parameters being set directly.
    parts->gainSlider().setValue (12.0, juce::sendNotificationSync);
    parts->trimSlider().setValue (-3.0, juce::sendNotificationSync);
    parts->outSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (box.getSelectedId(), 1);

    // Off-preset stays off-preset.
    setPlain (processor, ParameterIds::size, 9.0f);
    // A size of 9 leaves the presets. The gain and out changes that follow must not bring a
    // selection back either.
    ASSERT_EQ (box.getSelectedId(), 0);
    setPlain (processor, ParameterIds::gain, 1.0f);
    parts->outSlider().setValue (-1.0, juce::sendNotificationSync);
    settle();
    EXPECT_EQ (box.getSelectedId(), 0);
}

// The button and the meter's showOutput value are tied in both directions. Pressing the button
// reaches the value at once, while setting the value reaches the button only after the message
// loop has run.
TEST_F (EditorTest, ShowOutputSwitchesTheMeter)
{
    openEditor();
    auto& meter = parts->meter();
    auto& button = parts->showOutput();

    EXPECT_FALSE ((bool) meter.showOutput.getValue());
    EXPECT_FALSE (button.getToggleState());

    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE ((bool) meter.showOutput.getValue());
    snapshot ("editor-show-output-on");

    meter.showOutput = false;
    settle(); // a Value tells its listeners asynchronously
    EXPECT_FALSE (button.getToggleState());

    // Switched on again so that finding it off in the next editor proves a fresh start and not
    // merely a leftover off state. The meter and button references end with this editor, which is
    // why both are looked up again below.
    button.setToggleState (true, juce::sendNotificationSync);

    // Not saved: a new editor starts with it off, and no parameter holds it.
    openEditor();
    EXPECT_FALSE ((bool) parts->meter().showOutput.getValue());
    EXPECT_FALSE (parts->showOutput().getToggleState());
    // The eight parameters are the six slider values and the two switches for gain compensation
    // and digital clipping. The output display is not among them.
    EXPECT_EQ (processor.getParameters().size(), 8);
}
