#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;

namespace halvorn
{
/** Reads an audio file, or a WAV stream on standard input, through libsndfile: WAV (PCM,
    float, u-law, A-law, ADPCM, extensible), RF64, W64, AIFF and AIFF-C, FLAC, Ogg Vorbis,
    Opus and MP3. The contents decide the format, not the extension.

    Integer samples come out exactly as JUCE's readers give them to the plug-in: the value
    left-justified in 32 bits, times 1 / 0x7fffffff in single precision, which is
    value / 2^(bits-1) to the bit. Every failure is a RenderError whose message names the
    file; a valid file in an encoding libsndfile cannot read says what it is.
*/
class AudioFileReader
{
public:
    /** libsndfile's string tags (title, copyright, software, artist, comment, date, album,
        license, track number, genre), by their SF_STR_* number.
    */
    struct Tag
    {
        int id;
        std::string text;
    };

    static std::unique_ptr<AudioFileReader> open (const juce::File& file);
    /** A WAV stream, or FLAC or Ogg, which are kept in a temporary file first. */
    static std::unique_ptr<AudioFileReader> openStandardInput();

    ~AudioFileReader();

    /** The file's path, or "standard input", for messages. */
    const juce::String& getName() const noexcept { return name; }
    bool isStandardInput() const noexcept { return fromStandardInput; }
    const juce::File& getFile() const noexcept { return file; }

    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t lengthInSamples = -1; // -1 when a stream does not say
    int bits = 0;                      // 0 for the lossy codecs
    bool isFloat = false;
    juce::String format;    // "WAV", "FLAC", ...
    juce::String encoding;  // for what is neither PCM nor float: "u-law", "Vorbis", ...
    juce::String majorType; // libsndfile's container, for reading the tags

    /** Reads the next numSamples frames, or fewer at the end of the file; returns how
        many. A damaged or cut-short file throws.
    */
    int read (float* const* channels, int numSamples);

    /** What libsndfile parsed from the header; it never reads the file for them, so a
        stream is safe to ask (Tags reads a file's own chunks itself).
    */
    std::vector<Tag> getTags() const;

private:
    AudioFileReader (sf_private_tag* handle, const juce::String& name, const juce::File& file, bool fromStandardInput, int sfFormat,
                     std::int64_t frames, int channels, int rate);

    sf_private_tag* sndfile;
    juce::String name;
    juce::File file;
    bool fromStandardInput;
    juce::File spooled; // standard input kept in a temporary file, deleted with the reader
    bool readsIntegers;
    std::int64_t position = 0;
    std::vector<int> integerBuffer;
    std::vector<float> floatBuffer;
};
}
