#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The file formats the tool reads and writes: JUCE's WAV and AIFF, FLAC through the
    system libFLAC, and 32-bit float AIFF through AiffFloatWriter. Every failure is a
    RenderError with a message that names the file.
*/
class AudioFileFormats
{
public:
    enum class Kind { wav, aiff, flac };

    AudioFileFormats();

    /** Opens a file for reading, whatever its extension says, as long as one of the
        formats recognises its contents.
    */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** The format a file's extension names; throws for any other extension. */
    static Kind kindForWriting (const juce::File& file);

    static bool canHoldFloat (Kind kind) noexcept { return kind != Kind::flac; }
    static juce::String describe (Kind kind);

    /** A writer of `bits` bits (24, or 32 for float) that takes over the stream. */
    static std::unique_ptr<juce::AudioFormatWriter> createWriter (Kind kind,
                                                                  std::unique_ptr<juce::OutputStream> stream,
                                                                  double sampleRate,
                                                                  int numChannels,
                                                                  int bits);

private:
    juce::AudioFormatManager manager;
};
