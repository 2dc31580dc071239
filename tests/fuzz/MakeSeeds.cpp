/*
 * A command-line tool that fills a folder with starting inputs for the state or the render target,
 * as its first argument says. Saved states come from a fresh processor for each seed, hand-made
 * ones from XML text put behind a marker and a length. Audio seeds are encoded in memory, and some
 * then have header fields overwritten. All of them pass through writeSeed, which ends the process
 * on the first failed write. The render half is compiled only when HALVORN_FUZZ_RENDER is set.
 */
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/Presets.h"
#include "../common/ParameterValues.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#if HALVORN_FUZZ_RENDER
#include "render/AudioFileFormats.h"
#include "render/AudioFileWriter.h"
#endif

#include <cstdio>
#include <cstring>

using namespace halvorn;

// Writes the seed corpora of the fuzz targets. For the state: real blobs as the processor
// saves them (defaults, each factory preset, every parameter at either end of its range),
// each of them cut short at the places where a reader has to decide something, and a few
// hand-made blobs that a damaged session file could hold. For the renderer: short files in
// every format and layout it reads, cut short the same way, and a few with headers that
// state what no sane file does.
namespace
{
// A new processor for each blob, so whatever setUp leaves alone is at its default and nothing
// carries over from the seed before.
juce::MemoryBlock saveState (const std::function<void (HalvornAudioProcessor&)>& setUp)
{
    HalvornAudioProcessor processor;
    setUp (processor);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void setAll (HalvornAudioProcessor& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

// Lays out a marker, a length, the UTF-8 text and a closing zero byte. The length is passed in
// separately so that it can disagree with the text: 9 bytes of text stored with a length of -5
// still make 4 + 4 + 9 + 1 = 18 bytes.
juce::MemoryBlock wrap (const juce::String& xml, int storedLength)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt (storedLength);
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream may have grown the block beyond what was written; flushing trims it to size
    // before it is returned.
    out.flush();
    return blob;
}

juce::MemoryBlock wrap (const juce::String& xml)
{
    return wrap (xml, (int) xml.getNumBytesAsUTF8());
}

void writeSeed (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& blob)
{
    if (! folder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", folder.getChildFile (name).getFullPathName().toRawUTF8());
        std::exit (1);
    }
}

void writeWithTruncations (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& blob)
{
    writeSeed (folder, name, blob);

    const auto size = blob.getSize();
    // The subtractions are unsigned: for a blob under 20 bytes, size - 20 wraps to a huge number,
    // which the test against size drops. Cuts may coincide: 24 bytes give 4, 8, 9, 12, 8, 12, 4,
    // 22 and 23, and equal ones write the same file again.
    const size_t cuts[] = { 4, 8, 9, 12, size / 3, size / 2, size - 20, size - 2, size - 1 };

    for (auto cut : cuts)
        if (cut > 0 && cut < size)
            writeSeed (folder, name + "-cut" + juce::String ((int) cut), juce::MemoryBlock (blob.getData(), cut));
}

void writeStateSeeds (const juce::File& folder)
{
    writeWithTruncations (folder, "defaults", saveState ([] (auto&) {}));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        const auto blob = saveState ([&] (HalvornAudioProcessor& p) {
            setPlain (p, "size", preset.size);
            setPlain (p, "shape", preset.shape);
            setPlain (p, "crop", preset.crop);
        });
        writeWithTruncations (folder, "preset" + juce::String ((int) i + 1), blob);
    }

    writeWithTruncations (folder, "all-min", saveState ([] (auto& p) { setAll (p, 0.0f); }));
    writeWithTruncations (folder, "all-max", saveState ([] (auto& p) { setAll (p, 1.0f); }));
    writeWithTruncations (folder, "alternating", saveState ([] (HalvornAudioProcessor& p) {
                              int index = 0;
                              for (auto* parameter : p.getParameters())
                                  parameter->setValueNotifyingHost ((index++ % 2) == 0 ? 0.0f : 1.0f);
                          }));

    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // Text that a number parser may refuse or turn into something unusable: 1e999 overflows a
    // double, and -1e-45 is smaller in magnitude than any normal float.
    writeSeed (folder, "not-a-number",
               wrap (header + "<PARAMS><PARAM id=\"gain\" value=\"nan\"/><PARAM id=\"shape\" value=\"-inf\"/>"
                              "<PARAM id=\"size\" value=\"1e999\"/><PARAM id=\"crop\" value=\"0x1p3\"/>"
                              "<PARAM id=\"trim\" value=\"\"/><PARAM id=\"out\" value=\"base64:AAAA\"/>"
                              "<PARAM id=\"digital_clip\" value=\"-1e-45\"/><PARAM id=\"gain_compensation\" value=\"7\"/></PARAMS>"));
    writeSeed (folder, "duplicates-and-strangers",
               wrap (header + "<OTHER a=\"1\"><PARAM id=\"gain\" value=\"5\"/><PARAM id=\"gain\" value=\"-30\"/>"
                              "<X id=\"shape\" value=\"0.5\"/><PARAM id=\"nothing\" value=\"3\"/>"
                              "<PARAM value=\"2\"/><PARAM id=\"size\"><PARAM id=\"crop\" value=\"50\"/></PARAM></OTHER>"));
    writeSeed (folder, "length-beyond-the-bytes", wrap (header + "<PARAMS><PARAM id=\"gain\" value=\"-12.5\"/></PARAMS>", 1 << 20));
    writeSeed (folder, "length-negative", wrap (header + "<PARAMS/>", -5));
    // The id and value are spelled with character references, so only a reader that resolves them
    // sees gain set to 3.
    writeSeed (folder, "entities", wrap ("<!DOCTYPE x [<!ENTITY e \"&#x41;&amp;\">]><PARAMS><PARAM id=\"&#103;ain\" value=\"&#x33;\"/>"
                                         "<![CDATA[ ]]><!-- c --></PARAMS>"));

    // Two hundred opened elements and no closing one: 600 bytes that take a recursive parser 200
    // levels deep.
    juce::String nested;
    for (int i = 0; i < 200; ++i)
        nested << "<a>";
    writeSeed (folder, "nested", wrap (nested));
}
}

#if HALVORN_FUZZ_RENDER
namespace
{
// The signal stays between -1.5 and 1.9 and goes past full scale, so encoders also meet samples an
// integer format cannot hold. The channel number shifts the phase, which keeps two channels
// different.
juce::AudioBuffer<float> loudSignal (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 1.5f * std::sin (0.07f * (float) i + (float) c) + (i % 17 == 0 ? 0.4f : 0.0f));

    return buffer;
}

juce::MemoryBlock encode (AudioFileFormats::Kind kind, int numChannels, int bits, double sampleRate, int numSamples)
{
    juce::MemoryBlock bytes;
    AudioFileWriter::OutputFormat outputFormat;
    outputFormat.kind = kind;
    outputFormat.sampleRate = sampleRate;
    outputFormat.numChannels = numChannels;
    outputFormat.bits = bits;
    outputFormat.dither = bits == 16;
    outputFormat.expectedLength = numSamples;

    auto writer = AudioFileWriter::create (outputFormat, std::make_unique<juce::MemoryOutputStream> (bytes, false), "seed", nullptr);
    const auto signal = loudSignal (numChannels, numSamples);
    writer->write (signal.getArrayOfReadPointers(), numSamples);
    writer->finish();
    return bytes;
}

juce::MemoryBlock encodeWav (int numChannels, int bits, int numSamples)
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                          44100.0, (unsigned) numChannels, bits, {}, 0));
    const auto signal = loudSignal (numChannels, numSamples);
    writer->writeFromAudioSampleBuffer (signal, 0, numSamples);
    // Destroying the writer completes the WAV header and deletes the stream it owns, so the block
    // holds the finished file before it is returned.
    writer.reset();
    return bytes;
}

// The same bytes with a little-endian or big-endian field overwritten, `offset` bytes
// into the first chunk called `chunk` (counted from its identifier).
juce::MemoryBlock patched (juce::MemoryBlock bytes, const char* chunk, size_t offset, uint32_t value, bool bigEndian, int width = 4)
{
    auto* data = static_cast<uint8_t*> (bytes.getData());
    size_t start = 0;

    // Looks for the four letters byte by byte and takes the first match. Without a match, offsets
    // of 4 or more fall past the end and the bytes come back unchanged.
    while (start + 4 <= bytes.getSize() && std::memcmp (data + start, chunk, 4) != 0)
        ++start;

    for (int i = 0; i < width && start + offset + (size_t) i < bytes.getSize(); ++i)
    {
        // Big-endian 0x43fe with width 2 shifts by 8, then 0, and stores 43 fe. Little-endian with
        // width 4 shifts by 0, 8, 16 and 24. The cast keeps the lowest byte.
        const auto shift = 8 * (bigEndian ? width - 1 - i : i);
        data[start + offset + (size_t) i] = (uint8_t) (value >> shift);
    }

    return bytes;
}

void writeRenderSeeds (const juce::File& folder)
{
    using Kind = AudioFileFormats::Kind;
    struct Encoding
    {
        const char* name;
        Kind kind;
        int bits;
    };
    const Encoding encodings[] = { { "wav24", Kind::wav, 24 }, { "wav32", Kind::wav, 32 }, { "aiff24", Kind::aiff, 24 }, { "aiff32", Kind::aiff, 32 }, { "flac24", Kind::flac, 24 }, { "flac16", Kind::flac, 16 }, { "w64-24", Kind::w64, 24 }, { "ogg", Kind::ogg, 32 }, { "opus", Kind::opus, 32 } };

    // Opus has no 44.1 kHz mode, hence its own rate.
    for (const auto& e : encodings)
        for (int channels : { 1, 2 })
            writeWithTruncations (folder, juce::String (e.name) + "-" + juce::String (channels) + "ch",
                                  encode (e.kind, channels, e.bits, e.kind == Kind::opus ? 48000.0 : 44100.0, 700));

    writeSeed (folder, "flac16-48k", encode (Kind::flac, 2, 24, 48000.0, 5000));
    writeSeed (folder, "wav8", encodeWav (1, 8, 300));
    writeSeed (folder, "wav16", encodeWav (2, 16, 300));
    writeSeed (folder, "wav-empty", encodeWav (2, 16, 0));

    // WAV: "fmt " holds the channel count 10 bytes in and the rate 12 bytes in; "data"
    // its size 4 bytes in. AIFF's "COMM" holds the channels 8 bytes in, the frame count
    // 10 bytes in and the 80-bit rate 16 bytes in.
    const auto wav = encodeWav (2, 16, 300);
    writeSeed (folder, "wav-rate-0", patched (wav, "fmt ", 12, 0, false));
    writeSeed (folder, "wav-rate-max", patched (wav, "fmt ", 12, 0xffffffffu, false));
    // Width 2, since the count is a 16-bit field: four bytes from offset 10 would run into the
    // rate at 12.
    writeSeed (folder, "wav-3-channels", patched (wav, "fmt ", 10, 3, false, 2));
    writeSeed (folder, "wav-0-channels", patched (wav, "fmt ", 10, 0, false, 2));
    // States 2,147,483,632 bytes of audio, where 300 stereo samples of 16 bits take 1,200.
    writeSeed (folder, "wav-data-huge", patched (wav, "data", 4, 0x7ffffff0u, false));
    writeSeed (folder, "wav-riff-short", patched (wav, "RIFF", 4, 8, false));

    const auto aiff = encode (Kind::aiff, 2, 24, 44100.0, 300);
    // An 80-bit float starts with two bytes of sign and exponent, biased by 0x3fff. 0x43fe scales
    // by 2 to the power 1023, so the rate is enormous but still fits a finite double.
    writeSeed (folder, "aiff-rate-huge", patched (aiff, "COMM", 16, 0x43fe, true, 2));
    // An exponent of all ones with only the top mantissa bit set is infinity. The four mantissa
    // bytes not overwritten are already zero for 44100.
    writeSeed (folder, "aiff-rate-inf", patched (patched (aiff, "COMM", 16, 0x7fff, true, 2), "COMM", 18, 0x80000000u, true));
    // Setting the next mantissa bit as well turns the infinity into a NaN.
    writeSeed (folder, "aiff-rate-nan", patched (patched (aiff, "COMM", 16, 0x7fff, true, 2), "COMM", 18, 0xc0000000u, true));
    // 0x3f00 is 255 below the bias, so the rate is near 2 to the power -255: a check for a rate
    // above zero lets it pass.
    writeSeed (folder, "aiff-rate-tiny", patched (aiff, "COMM", 16, 0x3f00, true, 2));
    writeSeed (folder, "aiff-frames-huge", patched (aiff, "COMM", 10, 0x7ffffff0u, true));

    writeSeed (folder, "empty", juce::MemoryBlock());
    writeSeed (folder, "text", juce::MemoryBlock ("not audio at all", 16));
}
}
#endif

int main (int argc, char** argv)
{
    // With any other argument count the kind stays empty and fails the check below, so argv[2] is
    // read only when it exists.
    const juce::String kind (argc == 3 ? argv[1] : "");

    if (kind != "state" && kind != "render")
    {
        std::fprintf (stderr, "usage: %s state|render FOLDER\n", argv[0]);
        return 2;
    }

    // Has to exist before the first processor is made and outlive the last one, so it belongs to
    // main's own scope.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    // The state and render seeds are written by two test processes at once. When the other
    // one makes the shared parent folder between JUCE's check and its mkdir, the first call
    // fails without making this folder; the second finds the parent there.
    if (! folder.createDirectory() && ! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[2]);
        return 1;
    }

    if (kind == "state")
    {
        writeStateSeeds (folder);
    }
    else
    {
#if HALVORN_FUZZ_RENDER
        writeRenderSeeds (folder);
#else
        std::fprintf (stderr, "this build has no renderer\n");
        return 1;
#endif
    }

    // Counts what is in the folder, so files left by an earlier run are included and a name
    // written twice counts once.
    std::printf ("%d seeds in %s\n", folder.getNumberOfChildFiles (juce::File::findFiles), folder.getFullPathName().toRawUTF8());
    return 0;
}
