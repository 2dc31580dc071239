#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Writes 32-bit float AIFF: an AIFF-C file with the "fl32" compression type, which is
    how AIFF stores floating point and what JUCE's AIFF reader understands. JUCE's own
    AIFF writer turns 32 bits into integers, which would clip everything above 0 dBFS.

    Like JUCE's writers it owns the stream, writes a provisional header first and the
    final one when it is destroyed, so the stream must be able to seek.
*/
class AiffFloatWriter : public juce::AudioFormatWriter
{
public:
    AiffFloatWriter (juce::OutputStream* destination, double sampleRate, unsigned int numChannels);
    ~AiffFloatWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 framesWritten = 0;
    juce::HeapBlock<char> scratch;
    size_t scratchSize = 0;
};
