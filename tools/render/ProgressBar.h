#pragma once

namespace halvorn
{
/** A one-line progress bar on stderr, redrawn in place. It draws only when stderr is a
    terminal and the job is long enough to wait for, so logs and pipes never see it.
*/
class ProgressBar
{
public:
    static constexpr double minimumSeconds = 5.0;

    explicit ProgressBar (double audioSeconds);
    ~ProgressBar();

    void update (double fraction);

    /** Removes the bar, leaving the line empty for what follows. */
    void clear();

private:
    bool enabled = false;
    bool drawn = false;
    int lastPercent = -1;
};
}
