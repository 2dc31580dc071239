#pragma once

#include "ui/Meter.h"

#include <chrono>
#include <string>
#include <vector>

using namespace halvorn;

/** A prepared processor, the meter that reads it, and a clock the test moves by hand.
    Audio blocks and display frames run on one timeline as they would in a host: a
    block's points reach the FIFO once the block's last sample is due.
*/
class MeterRig
{
public:
    struct Frame
    {
        int pointsWritten;  // history slots written by the frame, fillers included
        float scrollOffset; // after the frame
    };

    explicit MeterRig (int blockSizeToUse = 1024, double sampleRateToUse = 44100.0);

    void setParameter (const char* id, float rawValue);

    /** Processes whole blocks of a sine (amplitude 0 for silence) without any frame. */
    void processBlocks (int numBlocks, float amplitude);

    /** Moves the meter's clock only. */
    void advanceClock (double seconds);

    /** One display refresh at the current time. */
    Frame frame();

    /** Frames at the given rate while audio plays; returns what each frame did. */
    std::vector<Frame> playFor (double seconds, double framesPerSecond, float amplitude);

    /** Frames at the given rate with the transport stopped: no audio, no points. */
    std::vector<Frame> idleFor (double seconds, double framesPerSecond);

    /** The meter at the given size, children included, as the screen would show it. */
    juce::Image paint (int width, int height);

    double secondsPerPoint() const { return processor.getSecondsPerPoint(); }

private:
    double now = 0.0; // before the meter, which reads the clock while it is built

public:
    HalvornAudioProcessor processor;
    Meter meter;

private:
    std::chrono::steady_clock::time_point clockTime() const;

    int blockSize;
    double sampleRate;
    double audioTime = 0.0;
    double phase = 0.0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** A test or file name for a curve: "Size6_ShapeMinus0p5_Crop0". */
std::string curveCaseName (float sizeDb, float shapeParameter, float cropPercent);

/** Writes the image into the build folder, under the given name. */
void saveImage (const juce::Image& image, const juce::String& name);
