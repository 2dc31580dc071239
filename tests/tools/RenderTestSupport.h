#pragma once

// What the halvorn-render tests share: running the built binary in a scratch
// directory, writing and reading real audio files, and the processor driven directly
// for comparison.

#include "../common/BufferComparison.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <vector>

namespace RenderTest
{
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;

    /** stdout parsed as JSON; a failed test when it is not JSON. */
    juce::var json() const;
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String format; // "WAV", "AIFF", "FLAC"
};

/** WAV or AIFF by extension; 32 bits is float in WAV and integer in AIFF (JUCE's writers). */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits,
                 const juce::StringPairArray& metadata = {});

/** WAV and AIFF through JUCE; FLAC through the reference codec, so that the tool's own
        FLAC code is never used to check itself.
    */
Audio readAudio (const juce::File& file);

/** The reference flac program, or an empty File when it is not installed. */
juce::File flacProgram();

/** Drum-like bursts over a low tone, different on each channel, peaking near `peak`. */
juce::AudioBuffer<float> drumsAndTone (int numChannels, int numSamples, float peak = 0.9f);

juce::AudioBuffer<float> sine (int numChannels, int numSamples, double cyclesPerSample, double phase, float amplitude);

struct Setting
{
    const char* id;
    float value; // plain units; 0 or 1 for the switches
};

/** The processor driven by hand the way halvorn-render says it drives it: settings set
        as a host sets them, prepared for the rate and a block size, run over silence until
        the input gain has settled, then fed the input and as much silence as the latency,
        with the latency dropped from the start unless it is kept.
    */
juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const std::vector<Setting>& settings, bool keepLatency, int blockSize);

using ::identical;
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** A scratch directory per test: `work` holds the files the binary sees (nothing
        else, so tests can compare its listing), the binary's output goes elsewhere.
    */
class Fixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File file (const juce::String& name) const { return work.getChildFile (name); }

    /** Runs halvorn-render in the work directory. */
    ToolRun render (const juce::StringArray& arguments) const;

    /** Runs a shell command in the work directory, with $RENDER naming the binary, for
            pipes; stdout and stderr are captured as by render().
        */
    ToolRun shell (const juce::String& command) const;

    /** Runs another program (sox, flac, metaflac) in the work directory; a failed test
            when it exits with an error.
        */
    juce::String program (const juce::StringArray& arguments) const;

    /** Names and sizes of everything in the work directory, hidden files included. */
    juce::StringArray listing() const;

    juce::File root, work;
};
}
