#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/HalvornAudioProcessor.h"

#include <array>
#include <chrono>
#include <functional>
#include <vector>

namespace halvorn
{
/** The levels, in dB of input, at which the current clip curve does something worth
    marking on the meter. The meter's markers, readouts and fill colours all come
    from these numbers.
*/
struct MeterLevels
{
    float knee = 0.0f;              // where the curve leaves the identity
    std::array<float, 4> slopes {}; // where its slope has fallen to 0.5, 0.3, 0.1 and 0.01
    float half = 0.0f;              // where its slope is one half (the gold marker)
    float clip = 0.0f;              // where the output first reaches full scale; within (-15, 15)
};

/** Works out the marker levels from the raw "size" (dB), "shape" and "crop" (percent) values. */
MeterLevels computeMeterLevels (float sizeDb, float shapeParameter, float cropPercent);

/** The text of a level readout: one decimal place, and never "-0.0". */
juce::String meterLevelText (float levelDb);

/** The scrolling strip chart of the recent input or output peaks, from -12 dB at the
    bottom to +12 dB at the top, filled with colours taken from the clip curve.

    Once per display refresh (at most 60 a second where the display's rate is unknown)
    it drains the processor's display FIFO and scrolls by the time that has passed, so
    the trace moves steadily although the audio thread hands over its points in bursts.
    It repaints only when the picture changes: an idle meter whose trace has sunk out of
    sight draws nothing.
*/
class Meter : public juce::Component
{
public:
    /** The level of a silent point, in dB. */
    static constexpr float silenceLevel = -100.0f;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /** The clock is only ever replaced by tests, which need to control frame times. */
    explicit Meter (
        HalvornAudioProcessor&,
        Clock clockToUse = [] { return std::chrono::steady_clock::now(); });
    ~Meter() override;

    /** One display frame: takes the new points, scrolls, and repaints if the picture changed. */
    void update();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True draws the output history, false the input history. */
    juce::Value showOutput;

    float getScrollOffset() const noexcept { return scrollOffset; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const std::vector<float>& getInputHistory() const noexcept { return inputHistory; }
    const std::vector<float>& getOutputHistory() const noexcept { return outputHistory; }

    /** The levels paint() draws with, from the parameter values read by the last update(). */
    MeterLevels getLevels() const;

    /** What a screen reader reads as the meter's value: the latest output peak in dBFS
        ("no signal" before any, and once the audio has stopped) and the clip level.
    */
    juce::String getLevelsText() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void readParameters();
    void writePoint (float inputDb, float outputDb) noexcept;
    float levelToY (float levelDb) const noexcept;
    /** Keeps track of the host's bursts; true while the audio has stopped. */
    bool followBursts (int count, float dt, double secondsPerPoint) noexcept;
    bool traceIsOutOfSight() const noexcept;
    /** The rows from the trace's highest to its lowest point on screen, with a margin for
        the stroke; within 0 to the height.
    */
    juce::Range<int> traceRows() const noexcept;
    /** What the frame must repaint: nothing, the rows the trace spans in this frame or the
        last, or all of it when a setting has changed.
    */
    juce::Rectangle<int> changedArea() noexcept;

    // What a frame's picture depends on once the trace is out of sight.
    struct StillPicture
    {
        float cropPercent, sizeDb, shapeParameter;
        bool showOutput;

        bool operator== (const StillPicture& other) const noexcept
        {
            return cropPercent == other.cropPercent && sizeDb == other.sizeDb && shapeParameter == other.shapeParameter && showOutput == other.showOutput;
        }
    };

    HalvornAudioProcessor& processor;
    bool firstUpdate = true;
    int historySize = 450;
    float maxScrollOffset = 50.0f;
    std::vector<float> inputHistory;
    std::vector<float> outputHistory;
    int writeIndex = 0;
    float latestOutputDb = silenceLevel;
    float cropPercent = 0.0f;
    float sizeDb = 0.0f;
    float shapeParameter = 0.0f;
    float targetScrollOffset = 5.0f;
    float scrollOffset = 5.0f;
    std::chrono::steady_clock::time_point lastFrameTime;
    std::array<juce::Label, 5> scaleLabels;
    Clock clock;

    float largestBurst = 0.0f;        // points that came ahead of time in one frame, since the audio started
    float quietSeconds = 0.0f;        // since the last frame that took points
    float quietSecondsAllowed = 0.0f; // a gap longer than this means the audio has stopped
    bool lastPictureWasStill = false;
    bool paintedBefore = false;
    juce::Range<int> lastTraceRows;
    StillPicture lastPicture {};

    /** Called on each of the display's frames: updates, at most 60 times a second where
        the display's refresh rate is unknown (JUCE then calls at 100 Hz).
    */
    void frameDue();

    /** The background gradient, drawn once per size (drawing it each frame was most of
        the meter's cost); empty until the first paint at a scale of 1.
    */
    juce::Image background;

    juce::VBlankAttachment vBlank { this, [this] { frameDue(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};
}
