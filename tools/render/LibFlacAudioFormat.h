#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** FLAC through the system's libFLAC.

    The shared code is built with JUCE_USE_FLAC=0, because Debian's JUCE carries no FLAC
    sources of its own and the plug-in has no use for them; this format brings FLAC to
    the tool alone, without touching the JUCE configuration the plug-in is built with.

    Reading delivers integer samples left-aligned in 32 bits, as every JUCE integer
    format does, so the float conversion is the one JUCE's WAV and AIFF readers get.
    Writing takes 16 or 24 bits: FLAC holds integers only.
*/
class LibFlacAudioFormat : public juce::AudioFormat
{
public:
    LibFlacAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

#if JUCE_VERSION >= 0x080009
    // JUCE 8.0.9 made this overload the only virtual one.
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                              const juce::AudioFormatWriterOptions& options) override;
#else
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
#endif

    using juce::AudioFormat::createWriterFor;

private:
    // On success the writer owns the stream; on failure the caller keeps it.
    juce::AudioFormatWriter* createLibFlacWriter (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                  unsigned int numberOfChannels, int bitsPerSample);
};
