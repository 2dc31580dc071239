#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvorn
{
/** The tool's own test material, so the README's first command has something to clip:
    a 120 BPM pattern of kick, snare and hi-hat over a logarithmic sine sweep from 30 Hz
    to 16 kHz, 10 s of stereo at 44.1 kHz, peaking at -1 dBFS. The drums give the clipper
    sharp transients to work on, the sweep shows what it does across the band. The same
    samples every time: the noise comes from a fixed seed.
*/
namespace DemoSignal
{
    inline constexpr double sampleRate = 44100.0;
    inline constexpr double seconds = 10.0;
    inline constexpr int numChannels = 2;
    inline constexpr double peakDbfs = -1.0;

    juce::AudioBuffer<float> make();
}
}
