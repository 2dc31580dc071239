#pragma once

#include "render/AudioFileFormats.h"
#include "render/Tags.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace halvorn
{
/** Writes the rendered samples: 16- or 24-bit integers (see SampleConverter), 32-bit
    float, or a lossy codec's float input.

    create() writes any of AudioFileFormats' kinds through libsndfile onto a seekable
    stream (the temporary file of an AtomicFileWriter): WAV whose data will pass 4 GiB, or
    whose length is not known, is written as RF64, which libsndfile turns back into plain
    WAV when it closes a file that stayed small. createWavStream() writes WAV onto a stream that cannot seek,
    such as a pipe, with the sizes in its header left open, the way streaming tools do.
*/
class AudioFileWriter
{
public:
    struct OutputFormat
    {
        AudioFileFormats::Kind kind = AudioFileFormats::Kind::wav;
        double sampleRate = 44100.0;
        int numChannels = 2;
        int bits = 24;                    // 16, 24 or 32 (float); ignored by the lossy codecs
        bool dither = false;              // TPDF dither before rounding to integers
        std::int64_t expectedLength = -1; // in samples, when known: WAV beyond 4 GiB is written as RF64
    };

    virtual ~AudioFileWriter() = default;

    /** Throws a RenderError naming the file when the stream fails. */
    virtual void write (const float* const* channels, int numSamples) = 0;

    /** Completes the file; nothing may be written after it. Throws as write() does. */
    virtual void finish() = 0;

    /** `tags`, when given, are what the output takes over (a FLAC output gets them from
        FlacTags once it is written). A WAV output's float fmt chunk is the 18-byte form.
    */
    static std::unique_ptr<AudioFileWriter> create (const OutputFormat& outputFormat, std::unique_ptr<juce::OutputStream> stream,
                                                    const juce::String& name, const Tags::Set* tags);

    static std::unique_ptr<AudioFileWriter> createWavStream (const OutputFormat& outputFormat, juce::OutputStream& stream, const juce::String& name);
};
}
