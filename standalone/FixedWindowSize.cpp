/*
 * Holds an X11 window's minimum and maximum size hints equal to its component's size in physical
 * pixels. After watch has selected property events on the window, JUCE's event loop calls
 * handleEvents when the connection has data, and a change of the normal hints leads to applyHints.
 * That reads the current hints, changes only the size limits and writes them back if they differ.
 * Other platforms get an empty Native.
 */
#include "standalone/FixedWindowSize.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace halvorn
{
#if JUCE_LINUX || JUCE_BSD

// A display connection of our own: JUCE's is private to its module, and a window's
// properties can be read, watched and set from any connection. Requests on two
// connections reach the server in no fixed order, so the hints are written back when
// the server reports that they changed, never straight after JUCE has set bounds.
struct FixedWindowSize::Native
{
    Native()
        : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
            juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { handleEvents(); });
    }

    ~Native()
    {
        // The callback captures this and reads from the display, so it is removed before the
        // connection closes.
        if (display != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
            XCloseDisplay (display);
        }
    }

    void watch (juce::Component& windowToWatch)
    {
        auto* peer = windowToWatch.getPeer();

        if (display == nullptr || peer == nullptr)
            return;

        component = &windowToWatch;
        window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        XSelectInput (display, window, PropertyChangeMask);
        applyHints();
    }

    void handleEvents()
    {
        // Empties the queue: events Xlib has already read no longer make the descriptor readable,
        // and would wait for the next one.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == XA_WM_NORMAL_HINTS)
                applyHints();
        }
    }

    void applyHints()
    {
        if (component == nullptr || window == 0)
            return;

        auto* peer = component->getPeer();

        if (peer == nullptr)
            return;

        // X counts physical pixels: 400 x 300 at a scale of 1.5 becomes 600 x 450.
        const auto scale = peer->getPlatformScaleFactor();
        const auto width = juce::roundToInt (component->getWidth() * scale);
        const auto height = juce::roundToInt (component->getHeight() * scale);

        auto* hints = XAllocSizeHints();

        if (hints == nullptr)
            return;

        long supplied = 0;

        if (XGetWMNormalHints (display, window, hints, &supplied) == 0)
            hints->flags = 0;

        // Writing the hints raises a property event here too. Without this test each write would
        // cause the next, endlessly.
        const auto alreadyFixed = (hints->flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize) && hints->min_width == width && hints->max_width == width && hints->min_height == height && hints->max_height == height;

        if (! alreadyFixed)
        {
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
            hints->flags |= PMinSize | PMaxSize;
            XSetWMNormalHints (display, window, hints);
            XFlush (display);
        }

        XFree (hints);
    }

    Display* display = nullptr;
    juce::Component::SafePointer<juce::Component> component;
    ::Window window = 0;
};
#else
struct FixedWindowSize::Native
{
    void watch (juce::Component&) {}
};
#endif

FixedWindowSize::FixedWindowSize()
    : native (std::make_unique<Native>())
{}

// Defined here because unique_ptr needs the complete Native to delete it.
FixedWindowSize::~FixedWindowSize() = default;

void FixedWindowSize::watch (juce::Component& window)
{
    native->watch (window);
}
}
