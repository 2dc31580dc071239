#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace halvorn
{
// Keeps a top-level window's fixed size in the window manager's size hints. JUCE's Linux
// windows do tell the window manager that a non-resizable window has a fixed size, but
// each later setBounds rewrites the hints with a position and size only, so a window
// manager lets the user resize the window after all. This watches the hints of the
// window's native window and writes the minimum and maximum size back whenever they are
// rewritten. Elsewhere it does nothing: other platforms keep a non-resizable window's size.
class FixedWindowSize
{
public:
    FixedWindowSize();
    ~FixedWindowSize();

    // Call once the window is on the desktop (it has a peer); again if the peer changes.
    void watch (juce::Component& window);

private:
    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (FixedWindowSize)
};
}
