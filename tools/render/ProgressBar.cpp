/*
 * Draws the bar by returning to the start of the line and writing over it, and erases it on
 * clear() or destruction; a disabled bar ignores update().
 */
#include "render/ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include "render/Platform.h"

namespace halvorn
{
ProgressBar::ProgressBar (double audioSeconds)
    : enabled (audioSeconds > minimumSeconds && Platform::standardErrorIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = std::clamp ((int) (fraction * 100.0), 0, 100);

    // Redraws only when the whole percent changes, however often update() is called.
    if (percent == lastPercent)
        return;

    constexpr int width = 40;
    // The division rounds down: 49% fills 49 * 40 / 100 = 19 places.
    const auto filled = percent * width / 100;
    const auto bar = std::string ((size_t) filled, '#') + std::string ((size_t) (width - filled), '.');

    std::fprintf (stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush (stderr);
    lastPercent = percent;
    drawn = true;
}

void ProgressBar::clear()
{
    if (! drawn)
        return;

    std::fprintf (stderr, "\r\033[K");
    std::fflush (stderr);
    drawn = false;
}
}
