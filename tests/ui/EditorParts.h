/*
 * Gives the UI tests typed access to the controls of an open editor. Each accessor passes a fixed
 * component ID to one template lookup, which searches the editor's direct children and checks the
 * type. Nothing is cached, so a lookup reflects the children present at that moment, and a failed
 * one throws instead of returning null. The struct does not own the editor and must not be used
 * after it is destroyed.
 */
#pragma once

#include "plugin/HalvornAudioProcessor.h"
#include "ui/Controls.h"
#include "ui/HalvornAudioProcessorEditor.h"
#include "ui/Meter.h"
#include "ui/Plot.h"
#include "ui/ShadowSlider.h"
#include "ui/TextSlider.h"

#include <stdexcept>
#include <string>

// The editor's children, found by their component IDs, so that a change in the order
// the editor adds them in cannot break a test.
struct EditorParts
{
    explicit EditorParts (juce::Component& e)
        : editor (e)
    {}

    template <typename T>
    T& find (const char* id) const
    {
        // A dynamic_cast of null gives null, so a missing child and one of another type end in the
        // same exception.
        auto* component = dynamic_cast<T*> (editor.findChildWithID (id));
        if (component == nullptr)
            throw std::runtime_error (std::string ("no child of the expected type with the ID ") + id);
        return *component;
    }

    juce::TooltipWindow& tooltipWindow() const { return find<juce::TooltipWindow> ("tooltip"); }
    halvorn::ShadowSlider& gainSlider() const { return find<halvorn::ShadowSlider> ("gain"); }
    juce::Label& gainLabel() const { return find<juce::Label> ("gainCaption"); }
    halvorn::ShadowSlider& shapeSlider() const { return find<halvorn::ShadowSlider> ("shape"); }
    juce::Label& shapeLabel() const { return find<juce::Label> ("shapeCaption"); }
    // The IDs follow the captions, not the accessor names: size is found under "soft", and crop,
    // below, under "hard". Renaming an ID in the editor breaks the lookup only at run time.
    halvorn::ShadowSlider& sizeSlider() const { return find<halvorn::ShadowSlider> ("soft"); }
    juce::Label& sizeLabel() const { return find<juce::Label> ("softCaption"); }
    halvorn::ShadowSlider& cropSlider() const { return find<halvorn::ShadowSlider> ("hard"); }
    juce::Label& cropLabel() const { return find<juce::Label> ("hardCaption"); }
    halvorn::TextSlider& trimSlider() const { return find<halvorn::TextSlider> ("trim"); }
    juce::Label& trimLabel() const { return find<juce::Label> ("trimCaption"); }
    halvorn::TextSlider& outSlider() const { return find<halvorn::TextSlider> ("out"); }
    juce::Label& outLabel() const { return find<juce::Label> ("outCaption"); }
    halvorn::Toggle& gainCompensation() const { return find<halvorn::Toggle> ("gainCompensation"); }
    halvorn::Toggle& showOutput() const { return find<halvorn::Toggle> ("showOutput"); }
    halvorn::Toggle& zeroGuard() const { return find<halvorn::Toggle> ("zeroGuard"); }
    halvorn::Plot& plot() const { return find<halvorn::Plot> ("plot"); }
    halvorn::Meter& meter() const { return find<halvorn::Meter> ("meter"); }
    halvorn::PresetBox& presetBox() const { return find<halvorn::PresetBox> ("presets"); }
    juce::DrawableButton& logo() const { return find<juce::DrawableButton> ("logo"); }
    juce::DrawableButton& productLogo() const { return find<juce::DrawableButton> ("productLogo"); }

    /** The slider of a control by its ID ("gain", "soft", "trim", ...). */
    halvorn::ControlSlider& slider (const char* id) const { return find<halvorn::ControlSlider> (id); }

    // A reference cannot be pointed at another editor, so a new editor needs a new EditorParts.
    juce::Component& editor;
};
