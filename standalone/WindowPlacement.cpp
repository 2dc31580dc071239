#include "standalone/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace halvorn
{
namespace
{
    juce::Rectangle<int> workAreaFor (const juce::Rectangle<int>& bounds)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();

        if (const auto* display = displays.getDisplayForRect (bounds))
            return display->userArea;

        if (const auto* primary = displays.getPrimaryDisplay())
            return primary->userArea;

        return {};
    }
}

void placeFullyOnScreen (juce::Component& window, juce::AudioProcessorEditor* editor)
{
    auto bounds = window.getBounds();
    const auto area = workAreaFor (bounds);

    if (area.isEmpty() || bounds.isEmpty())
        return;

    // The window's frame (title bar, notices, border) keeps its size; only the editor is
    // scaled, and the window follows it. Its size in whole pixels can come out a pixel
    // over, so a second round takes that off.
    for (int round = 0; round < 3 && editor != nullptr && ! area.withPosition (bounds.getPosition()).contains (bounds); ++round)
    {
        const auto scale = std::sqrt (std::abs ((double) editor->getTransform().getDeterminant())); // a scale, never rotated
        const auto editorWidth = editor->getWidth() * scale;
        const auto editorHeight = editor->getHeight() * scale;
        const auto frameWidth = bounds.getWidth() - editorWidth;
        const auto frameHeight = bounds.getHeight() - editorHeight;
        const auto shrink = std::min ((area.getWidth() - frameWidth) / editorWidth, (area.getHeight() - frameHeight) / editorHeight);

        if (shrink <= 0.0)
            break;

        editor->setScaleFactor ((float) (scale * std::min (shrink, 1.0) * (round == 0 ? 1.0 : 0.998)));
        bounds = window.getBounds();
    }

    window.setTopLeftPosition (juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX()),
                               juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY()));
}
}
