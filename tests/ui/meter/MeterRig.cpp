/*
 * Runs a processor and its meter on simulated time. Playing steps the clock frame by frame, feeds
 * in each audio block that has come due, then updates the meter and records what that update did.
 * The clock position, the audio position and the sine's phase persist between calls, so successive
 * runs continue one timeline.
 */
#include "MeterRig.h"

using namespace halvorn;

namespace
{
const auto clockOrigin = std::chrono::steady_clock::time_point {} + std::chrono::hours (1);
}

MeterRig::MeterRig (int blockSizeToUse, double sampleRateToUse)
    : meter (processor, [this] { return clockTime(); }),
      blockSize (blockSizeToUse),
      sampleRate (sampleRateToUse),
      buffer (2, blockSizeToUse)
{
    processor.prepareToPlay (sampleRate, blockSize);
}

std::chrono::steady_clock::time_point MeterRig::clockTime() const
{
    // At zero this is an hour past the clock's epoch, so it differs from a default-constructed
    // time_point.
    return clockOrigin + std::chrono::nanoseconds (std::llround (now * 1.0e9));
}

void MeterRig::setParameter (const char* id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

// The phase carries over between blocks and calls, keeping the sine continuous. The audio position
// is left alone; playFor advances it itself.
void MeterRig::processBlocks (int numBlocks, float amplitude)
{
    // 441 Hz: at 44.1 kHz a period of exactly 100 samples, so every 512-sample point
    // holds a crest; at any rate a point (11.6 ms) holds five periods.
    const auto increment = juce::MathConstants<double>::twoPi * 441.0 / sampleRate;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = static_cast<float> (amplitude * std::sin (phase));
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
            phase += increment;
        }

        processor.processBlock (buffer, midi);
    }
}

void MeterRig::advanceClock (double seconds)
{
    // The audio position stays behind, so a later playFor first catches up on the skipped time in
    // its first frame.
    now += seconds;
}

MeterRig::Frame MeterRig::frame()
{
    const auto before = meter.getWriteIndex();
    meter.update();
    const auto historySize = static_cast<int> (meter.getInputHistory().size());

    // Adding the size undoes a wrap: from 445 to 5 in 450 slots gives 10. A full lap reads as 0.
    return { (meter.getWriteIndex() - before + historySize) % historySize, meter.getScrollOffset() };
}

std::vector<MeterRig::Frame> MeterRig::playFor (double seconds, double framesPerSecond, float amplitude)
{
    const auto start = now;
    const auto numFrames = static_cast<int> (std::llround (seconds * framesPerSecond));
    const auto blockSeconds = blockSize / sampleRate;
    std::vector<Frame> frames;

    for (int k = 1; k <= numFrames; ++k)
    {
        // Computed from the start, so rounding errors don't add up over frames.
        now = start + k / framesPerSecond;

        // At 44.1 kHz 1024 samples last 23.2 ms, so at 60 frames a second the first frame (16.7
        // ms) gets no block and the second (33.3 ms) gets one. The tolerance admits a block ending
        // right on a frame.
        while (audioTime + blockSeconds <= now + 1.0e-9)
        {
            processBlocks (1, amplitude);
            audioTime += blockSeconds;
        }

        frames.push_back (frame());
    }

    return frames;
}

std::vector<MeterRig::Frame> MeterRig::idleFor (double seconds, double framesPerSecond)
{
    const auto start = now;
    const auto numFrames = static_cast<int> (std::llround (seconds * framesPerSecond));
    std::vector<Frame> frames;

    for (int k = 1; k <= numFrames; ++k)
    {
        now = start + k / framesPerSecond;
        frames.push_back (frame());
    }

    // Without this, the next playFor would process the idle stretch as a burst of audio.
    audioTime = now;
    return frames;
}

juce::Image MeterRig::paint (int width, int height)
{
    meter.setSize (width, height);
    return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
}

std::string curveCaseName (float sizeDb, float shapeParameter, float cropPercent)
{
    const auto part = [] (const char* name, float value) {
        // GoogleTest parameter names allow no minus sign or point.
        return name + juce::String (value).replace ("-", "Minus").replace (".", "p");
    };

    return (part ("Size", sizeDb) + part ("_Shape", shapeParameter) + part ("_Crop", cropPercent)).toStdString();
}

void saveImage (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (HALVORN_METER_IMAGE_DIR).getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the old image must go first.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (stream.openedOk())
        png.writeImageToStream (image, stream);
}
