#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace halvorn
{
// Puts a top-level window wholly inside the work area of the display it is on (the
// screen less panels and docks), title bar and close button included. Where the window
// is larger than that area (a 1280 x 720 screen at a desktop scale of 2 has room for
// 640 x 360) the editor it shows is first drawn smaller, as a host would scale it,
// until the window fits.
void placeFullyOnScreen (juce::Component& window, juce::AudioProcessorEditor* editor);
}
