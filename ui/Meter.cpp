#include "ui/Meter.h"

#include "dsp/ClipLevels.h"
#include "plugin/JuceCompat.h"
#include "plugin/ParameterIds.h"
#include "ui/ReadOnlyDisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvorn
{
namespace
{
    constexpr float silenceDb = Meter::silenceLevel;
    constexpr float smallestPeak = 1.0e-5f; // -100 dB: keeps log10 away from zero
    constexpr float relaxationRate = 0.6f;  // per second, toward targetScrollOffset
    constexpr float steadyBurst = 4.0f;     // early points in a frame below which that rate holds

    // Frames closer together than this are skipped where the display's rate is unknown.
    // A little under 1/60 s, so that a 60 Hz clock's ticks are never skipped.
    constexpr auto shortestFrame = std::chrono::microseconds (16000);

    constexpr std::array<int, 5> scaleLevels { 12, 6, 0, -6, -12 };
    constexpr std::array<int, 5> gridLevels { -12, -6, 0, 6, 12 };

    // The slopes whose levels become the gradient's stops, and how far toward red each is.
    constexpr std::array<float, 4> stopSlopes { 0.5f, 0.3f, 0.1f, 0.01f };
    constexpr std::array<float, 5> stopWeights { 0.0f, 0.25f, 0.5f, 0.85f, 1.0f };

    const juce::Colour backgroundTop { 0xff1f2629 };
    const juce::Colour backgroundBottom { 0xff16191c };
    const juce::Colour traceColour { 0x4cffffff };
    const juce::Colour fillWhite { 0x80ffffff };
    const juce::Colour fillRed { 0x80ff643c };
    const juce::Colour kneeColour { 0x80ffffff };
    const juce::Colour halfColour { 0x80ffd700 };
    const juce::Colour clipColour { 0x80ff6347 };
    const juce::Colour textColour { 0x80ffffff };
    const juce::Colour gridColour { 0x1affffff };
    const juce::Colour edgeColour { 0x0d000000 };

    juce::Font textFont()
    {
        return juce::Font (juce::FontOptions (14.0f));
    }

    // One fill call for the whole line: a marker is redrawn every frame.
    void drawDashedLine (juce::Graphics& g, int y, int width)
    {
        juce::RectangleList<int> dashes;

        for (int x = 0; x < width; x += 4)
            dashes.addWithoutMerging ({ x, y, 2, 1 });

        g.fillRectList (dashes);
    }

    float gradientProportion (float levelDb)
    {
        return juce::jlimit (0.0f, 1.0f, 1.0f - (levelDb + 12.0f) / 24.0f);
    }

    juce::Colour fillColour (float weight)
    {
        return fillWhite.interpolatedWith (fillRed, weight);
    }

    // White below the knee, mixing toward red as the slope falls, fully red from the
    // clip level up. Above the top of the scale nothing is visible, so the stops end there.
    juce::ColourGradient makeLevelGradient (const MeterLevels& levels, float height)
    {
        juce::ColourGradient gradient (fillRed, 0.0f, 0.0f, fillWhite, 0.0f, height, false);

        const std::array<float, 5> rowLevels { levels.knee, levels.slopes[0], levels.slopes[1],
                                               levels.slopes[2], levels.slopes[3] };
        const auto limit = std::min (12.0f, levels.clip);

        for (size_t j = 0; j < rowLevels.size(); ++j)
        {
            if (rowLevels[j] >= limit)
            {
                // The curve reaches full scale before this slope: end on the colour the
                // weights would have had at the clip level.
                auto weight = 0.0f;

                if (j > 0)
                    weight = stopWeights[j - 1] + (stopWeights[j] - stopWeights[j - 1]) * (limit - rowLevels[j - 1]) / (rowLevels[j] - rowLevels[j - 1]);

                gradient.addColour (gradientProportion (limit - 0.001f), fillColour (weight));
                break;
            }

            gradient.addColour (gradientProportion (rowLevels[j]), fillColour (stopWeights[j]));
        }

        if (levels.clip < 12.0f)
            gradient.addColour (gradientProportion (levels.clip), fillRed);

        return gradient;
    }

    float levelFromPeak (float peak)
    {
        return 20.0f * std::log10 (std::max (peak, smallestPeak));
    }
}

MeterLevels computeMeterLevels (float sizeDb, float shapeParameter, float cropPercent)
{
    const auto settings = makeClipSettings (sizeDb, shapeParameter, cropPercent);

    MeterLevels levels;
    levels.knee = kneeLevelDb (sizeDb, cropPercent);

    for (size_t i = 0; i < stopSlopes.size(); ++i)
        levels.slopes[i] = slopeLevelDb (stopSlopes[i], settings);

    levels.half = slopeLevelDb (0.5f, settings);
    levels.clip = clipLevelDb (settings);
    return levels;
}

juce::String meterLevelText (float levelDb)
{
    // Everything that would print as "-0.0", negative zero included, reads 0.0.
    if (levelDb > -0.05f && levelDb <= 0.0f)
        levelDb = 0.0f;

    return juce::String (levelDb, 1);
}

Meter::Meter (HalvornAudioProcessor& processorToUse, Clock clockToUse)
    : processor (processorToUse),
      inputHistory ((size_t) historySize, silenceDb),
      outputHistory ((size_t) historySize, silenceDb),
      lastFrameTime (clockToUse()),
      clock (std::move (clockToUse))
{
    showOutput = false;

    setOpaque (true);
    setTitle ("Level meter");
    setDescription ("The recent input or output peaks, from -12 dB to +12 dB");
    readParameters();

    for (size_t k = 0; k < scaleLabels.size(); ++k)
    {
        auto& label = scaleLabels[k];
        addAndMakeVisible (label);
        label.setFont (textFont());
        label.setText (juce::String (scaleLevels[k]), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, textColour);
        label.setJustificationType (juce::Justification::centredRight);
    }
}

Meter::~Meter() = default;

MeterLevels Meter::getLevels() const
{
    return computeMeterLevels (sizeDb, shapeParameter, cropPercent);
}

juce::String Meter::getLevelsText() const
{
    const auto peak = latestOutputDb <= silenceDb ? juce::String ("no signal") : meterLevelText (latestOutputDb) + " dBFS";
    return "output peak " + peak + ", clip level " + meterLevelText (getLevels().clip) + " dB";
}

std::unique_ptr<juce::AccessibilityHandler> Meter::createAccessibilityHandler()
{
    return makeReadOnlyDisplayHandler (*this, juce::AccessibilityRole::progressBar, [this] { return getLevelsText(); });
}

void Meter::readParameters()
{
    cropPercent = processor.parameters.getRawParameterValue (ParameterIds::crop)->load();
    sizeDb = processor.parameters.getRawParameterValue (ParameterIds::size)->load();
    shapeParameter = processor.parameters.getRawParameterValue (ParameterIds::shape)->load();
}

void Meter::writePoint (float inputDb, float outputDb) noexcept
{
    inputHistory[(size_t) writeIndex] = inputDb;
    outputHistory[(size_t) writeIndex] = outputDb;
    latestOutputDb = outputDb;
    writeIndex = (writeIndex + 1) % historySize;
}

float Meter::levelToY (float levelDb) const noexcept
{
    const auto h = static_cast<float> (getHeight());
    return (-h) * (levelDb + 12.0f) / 24.0f + h;
}

void Meter::update()
{
    readParameters();

    auto& points = processor.getLevelPoints();
    int count = 0;

    for (LevelPoint point; points.pop (point);)
    {
        writePoint (levelFromPeak (point.input), levelFromPeak (point.output));
        ++count;
    }

    const auto secondsPerPoint = processor.getSecondsPerPoint();

    const auto now = clock();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (now - lastFrameTime).count();
    const auto dt = static_cast<float> (nanoseconds) / 1.0e9f;
    lastFrameTime = now;

    // Points push the trace right and time pulls it left at the point rate, so the
    // bursts of one audio block at a time do not show. Whatever the FIFO held before
    // the first frame is old news and must not jolt the trace.
    if (! firstUpdate)
        scrollOffset = static_cast<float> (count - dt / secondsPerPoint + scrollOffset);

    // The lower bound keeps the filler loop below to one history's worth per frame.
    if (scrollOffset > maxScrollOffset)
        scrollOffset = maxScrollOffset;
    else if (scrollOffset < static_cast<float> (-historySize))
        scrollOffset = static_cast<float> (-historySize);

    // Time runs on when no points come (transport stopped): scroll in silent points. The
    // gap between two bursts of a large host block is no stop, and there the trace waits.
    if (! firstUpdate && followBursts (count, dt, secondsPerPoint))
    {
        while (scrollOffset < 0.0f)
        {
            scrollOffset += 1.0f;
            writePoint (silenceDb, silenceDb);
        }
    }

    // Bursts of n points make the offset swing by n about where it rests, so with large
    // bursts it rests half a burst higher: the newest points then stay right of the view.
    // The pull toward rest, acting on that swing, would speed the trace up and slow it
    // down within each burst's cycle: it weakens as the bursts grow, so that it never
    // sways the speed more than it does with four points a burst.
    const auto restingOffset = juce::jlimit (targetScrollOffset, 0.5f * maxScrollOffset, 0.5f * largestBurst + 3.0f);
    const auto rate = relaxationRate * std::min (1.0f, steadyBurst / std::max (largestBurst, 1.0f));
    scrollOffset = (scrollOffset - restingOffset) * std::exp (-rate * dt) + restingOffset;

    firstUpdate = false;

    const auto changed = changedArea();

    if (! changed.isEmpty())
        repaint (changed);
}

void Meter::frameDue()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    const auto rateKnown = display != nullptr && display->verticalFrequencyHz.value_or (0.0) >= 1.0;

    if (! rateKnown && ! firstUpdate && clock() - lastFrameTime < shortestFrame)
        return;

    update();
}

bool Meter::followBursts (int count, float dt, double secondsPerPoint) noexcept
{
    if (count == 0)
        quietSeconds += dt;

    // Stopped: no points for longer than the last burst's audio lasts, which is when the
    // host's next block was due. A frame that brings points ends the gap after it.
    const auto stopped = quietSeconds > quietSecondsAllowed;

    if (count > 0)
    {
        // A frame that comes late takes many points without any of them being early.
        const auto early = static_cast<float> (count - dt / secondsPerPoint);
        largestBurst = stopped ? early : std::max (largestBurst, early);
        quietSeconds = 0.0f;
        quietSecondsAllowed = static_cast<float> (count * secondsPerPoint);
    }
    else if (stopped)
    {
        largestBurst = 0.0f;
    }

    return stopped;
}

bool Meter::traceIsOutOfSight() const noexcept
{
    // A mitered joint of the 1-pixel stroke reaches at most 3 pixels past its point.
    const auto lowestVisible = static_cast<float> (getHeight()) + 4.0f;
    const auto& history = static_cast<bool> (showOutput.getValue()) ? outputHistory : inputHistory;

    return std::all_of (history.begin(), history.end(), [this, lowestVisible] (float level) { return levelToY (level) >= lowestVisible; });
}

juce::Range<int> Meter::traceRows() const noexcept
{
    const auto& history = static_cast<bool> (showOutput.getValue()) ? outputHistory : inputHistory;
    const auto visiblePoints = static_cast<float> (historySize) - maxScrollOffset;
    const auto step = static_cast<float> (getWidth()) / visiblePoints;
    auto loudest = silenceDb, quietest = std::numeric_limits<float>::max();

    // The points on screen and one beyond each edge, whose lines reach into it (paint()
    // puts point i at x = (i + scrollOffset - maxScrollOffset) * step).
    for (int i = 0; i < historySize; ++i)
    {
        const auto x = (static_cast<float> (i) + scrollOffset - maxScrollOffset) * step;

        if (x >= -2.0f * step && x <= static_cast<float> (getWidth()) + 2.0f * step)
        {
            const auto level = history[(size_t) ((writeIndex + i) % historySize)];
            loudest = std::max (loudest, level);
            quietest = std::min (quietest, level);
        }
    }

    // A mitered joint of the 1-pixel stroke reaches at most 3 pixels past its point, and
    // its smoothed edge one more.
    const auto top = juce::jlimit (0, getHeight(), static_cast<int> (std::floor (levelToY (loudest))) - 5);
    const auto bottom = juce::jlimit (top, getHeight(), static_cast<int> (std::ceil (levelToY (quietest))) + 6);
    return { top, bottom };
}

juce::Rectangle<int> Meter::changedArea() noexcept
{
    const StillPicture picture { cropPercent, sizeDb, shapeParameter, static_cast<bool> (showOutput.getValue()) };
    const auto settingsChanged = ! (picture == lastPicture) || ! paintedBefore;
    const auto still = traceIsOutOfSight();

    if (still && lastPictureWasStill && ! settingsChanged)
        return {};

    // Everything but the trace stands still while the settings do: above the trace's
    // highest point the picture is the background and the markers, below its lowest the
    // same with the fill over them. Only the rows between, now or in the last frame, change.
    const auto rows = still ? juce::Range<int> (getHeight(), getHeight()) : traceRows();
    const auto changed = settingsChanged ? juce::Range<int> (0, getHeight()) : rows.getUnionWith (lastTraceRows);

    lastPictureWasStill = still;
    lastPicture = picture;
    lastTraceRows = rows;
    paintedBefore = true;

    return { 0, changed.getStart(), getWidth(), changed.getLength() };
}

void Meter::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.reduceClipRegion (0, 0, width, height);

    // From the cached picture where pixels map one to one; scaled, the gradient is drawn
    // afresh so that it stays sharp.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        if (background.getWidth() != width || background.getHeight() != height)
        {
            background = juce::Image (juce::Image::RGB, width, height, false);
            juce::Graphics bg (background);
            bg.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
            bg.fillAll();
        }

        g.drawImageAt (background, 0, 0);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
        g.fillAll();
    }

    const auto levels = getLevels();

    const auto& history = static_cast<bool> (showOutput.getValue()) ? outputHistory : inputHistory;
    const auto visiblePoints = static_cast<float> (historySize) - maxScrollOffset;

    juce::Path trace;
    trace.preallocateSpace (3 * (historySize + 2) + 1);
    trace.startNewSubPath (-10.0f, h + 10.0f);

    for (int i = 0; i < historySize; ++i)
    {
        const auto level = history[(size_t) ((writeIndex + i) % historySize)];
        const auto x = (static_cast<float> (i) + scrollOffset - maxScrollOffset) / visiblePoints * w;
        trace.lineTo (x, levelToY (level));
    }

    trace.lineTo (w + 10.0f, h + 10.0f);
    trace.closeSubPath();

    g.setColour (traceColour);
    g.strokePath (trace, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setGradientFill (makeLevelGradient (levels, h));
    g.fillPath (trace);

    const auto kneeY = levelToY (levels.knee);
    g.setColour (kneeColour);
    drawDashedLine (g, static_cast<int> (kneeY), width);

    // As the clip level closes in on the knee the two readouts would overlap, so the
    // knee's slides right.
    const auto kneeTextX = static_cast<int> (std::min (std::max ((1.0f - (levels.clip - levels.knee)) * 30.0f, 0.0f), 25.0f) + 4.0f);
    g.setFont (textFont());
    g.setColour (textColour);
    g.drawText (meterLevelText (levels.knee),
                juce::Rectangle<float> (static_cast<float> (kneeTextX), std::round (kneeY) - 16.0f, 60.0f, 20.0f),
                juce::Justification::centredLeft, true);

    for (const auto level : gridLevels)
    {
        g.setColour (gridColour);
        g.fillRect (0, juce::roundToInt (levelToY (static_cast<float> (level))), width, 1);
    }

    // Only meaningful where the curve still has a slope of one half before it clips.
    if (levels.clip >= levels.half)
    {
        g.setColour (halfColour);
        drawDashedLine (g, static_cast<int> (levelToY (levels.half)), width);
    }

    const auto clipY = levelToY (levels.clip);
    g.setColour (clipColour);
    drawDashedLine (g, static_cast<int> (clipY), width);

    g.setFont (textFont());
    g.setColour (textColour);
    g.drawText (meterLevelText (levels.clip),
                juce::Rectangle<float> (4.0f, std::round (clipY) - 16.0f, 60.0f, 20.0f),
                juce::Justification::centredLeft, true);

    g.setColour (edgeColour);
    g.fillRect (0, 0, 1, height);
}

void Meter::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    for (size_t k = 0; k < scaleLabels.size(); ++k)
    {
        const auto labelY = static_cast<int> (std::round (levelToY (static_cast<float> (scaleLevels[k]))));
        const auto top = std::min (height - 18, std::max (labelY - 10, -2));
        scaleLabels[k].setBounds (width - 29, top, 30, 20);
    }
}
}
