#include "RenderTestSupport.h"

#include "render/ExternalText.h"

using namespace RenderTest;

// Text from outside the tool (a file's tags and chunk names as libsndfile's log quotes them, a
// file name, an argument) is bytes, and bytes that are not UTF-8 are read as Windows-1252.
namespace
{
juce::MemoryBlock bytes (const char* text, size_t size)
{
    return { text, size };
}

void writeChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, bool bigEndian)
{
    out.write (id, 4);

    if (bigEndian)
        out.writeIntBigEndian ((int) body.getSize());
    else
        out.writeInt ((int) body.getSize());

    out.write (body.getData(), body.getSize());

    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
}

juce::MemoryBlock pcmSamples (bool bigEndian)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < 4410; ++i)
    {
        const auto sample = (short) (12000.0 * std::sin (i * 0.05));

        if (bigEndian)
            out.writeShortBigEndian (sample);
        else
            out.writeShort (sample);
    }

    return out.getMemoryBlock();
}

// A mono 16-bit WAV with a LIST/INFO title.
juce::MemoryBlock wavWithTitle (const juce::MemoryBlock& title)
{
    juce::MemoryOutputStream fmt, info, body;
    fmt.writeShort (1);
    fmt.writeShort (1);
    fmt.writeInt (44100);
    fmt.writeInt (88200);
    fmt.writeShort (2);
    fmt.writeShort (16);

    info.write ("INFO", 4);
    writeChunk (info, "INAM", title, false);

    body.write ("WAVE", 4);
    writeChunk (body, "fmt ", fmt.getMemoryBlock(), false);
    writeChunk (body, "LIST", info.getMemoryBlock(), false);
    writeChunk (body, "data", pcmSamples (false), false);

    juce::MemoryOutputStream file;
    writeChunk (file, "RIFF", body.getMemoryBlock(), false);
    return file.getMemoryBlock();
}

// A mono 16-bit AIFF (or AIFF-C with an uncompressed encoding and its name), with a NAME
// chunk, and its rate as the ten bytes of an 80-bit float.
juce::MemoryBlock aiff (const juce::MemoryBlock& name, const juce::MemoryBlock& compressionName, const std::uint8_t (&rate)[10])
{
    const auto isAifc = compressionName.getSize() > 0;
    juce::MemoryOutputStream comm, ssnd, body;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (4410);
    comm.writeShortBigEndian (16);
    comm.write (rate, sizeof (rate));

    if (isAifc)
    {
        comm.write ("NONE", 4);
        comm.writeByte ((char) compressionName.getSize());
        comm.write (compressionName.getData(), compressionName.getSize());

        if ((compressionName.getSize() & 1) == 0)
            comm.writeByte (0);
    }

    ssnd.writeIntBigEndian (0);
    ssnd.writeIntBigEndian (0);
    ssnd.write (pcmSamples (true).getData(), pcmSamples (true).getSize());

    body.write (isAifc ? "AIFC" : "AIFF", 4);

    if (isAifc)
    {
        juce::MemoryOutputStream version;
        version.writeIntBigEndian ((int) 0xA2805140);
        writeChunk (body, "FVER", version.getMemoryBlock(), true);
    }

    writeChunk (body, "COMM", comm.getMemoryBlock(), true);
    writeChunk (body, "NAME", name, true);
    writeChunk (body, "SSND", ssnd.getMemoryBlock(), true);

    juce::MemoryOutputStream file;
    writeChunk (file, "FORM", body.getMemoryBlock(), true);
    return file.getMemoryBlock();
}

constexpr std::uint8_t rate44100[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };

class RenderExternalText : public Fixture
{
};
}

TEST (ExternalText, KeepsUtf8AndReadsAnythingElseAsWindows1252)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String expected;
    };

    const auto text = [] (std::initializer_list<juce::juce_wchar> characters) {
        juce::String result;

        for (const auto c : characters)
            result += juce::String::charToString (c);

        return result;
    };

    const Case cases[] = {
        { "ASCII", "data : 144000", "data : 144000" },
        { "UTF-8 of two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", text ({ 'c', 'a', 'f', 0xe9, ' ', 0x20ac, ' ', 0x1d11e }) },
        { "Latin-1", "caf\xe0", text ({ 'c', 'a', 'f', 0xe0 }) },
        { "Windows-1252's euro and its undefined 0x81", "\x80\x81", text ({ 0x20ac, 0xfffd }) },
        { "a lead byte with its continuation missing at the end", "a\xe2\x82", text ({ 'a', 0xe2, 0x201a }) },
        { "an overlong form of '/'", "\xc0\xaf", text ({ 0xc0, 0xaf }) },
        { "a surrogate", "\xed\xa0\x80", text ({ 0xed, 0xa0, 0x20ac }) },
        { "above U+10FFFF", "\xf4\x90\x80\x80", text ({ 0xf4, 0xfffd, 0x20ac, 0x20ac }) },
        { "a zero byte ends the text", std::string ("ab\0\xe0", 4), "ab" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (halvorn::ExternalText::fromBytes (c.bytes.data(), c.bytes.size()), c.expected);
    }
}

// Before, each of these overflowed the heap while reading libsndfile's log (or the argument):
// the render crashed, or reported success from a damaged process.
TEST_F (RenderExternalText, HighBytesInTagsAndChunkNamesRender)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock contents;
        const char* extension;
    };

    const Case cases[] = {
        { "a Latin-1 title in a WAV's INFO", wavWithTitle (bytes ("caf\xe0", 4)), "wav" },
        { "a Windows-1252 euro in a WAV's INFO", wavWithTitle (bytes ("5 \x80 song", 8)), "wav" },
        { "a Latin-1 AIFF NAME chunk", aiff (bytes ("caf\xe0 \xe9t\xe9", 8), {}, rate44100), "aiff" },
        { "a Latin-1 AIFF-C encoding name", aiff (bytes ("plain", 5), bytes ("non compress\xe9", 13), rate44100), "aiff" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = file (juce::String ("in.") + c.extension);
        ASSERT_TRUE (input.replaceWithData (c.contents.getData(), c.contents.getSize()));
        file ("out.wav").deleteFile();

        const auto run = render ({ input.getFileName(), "out.wav" });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 4410);
    }

    // A FLAC's tags are UTF-8: the title goes there as the text it was read as.
    ASSERT_TRUE (file ("in.wav").replaceWithData (cases[0].contents.getData(), cases[0].contents.getSize()));
    ASSERT_EQ (render ({ "in.wav", "out.flac" }).exitCode, 0);
    EXPECT_EQ (program ({ "metaflac", "--show-tag=TITLE", "out.flac" }).trim().fromFirstOccurrenceOf ("=", false, false),
               juce::String::fromUTF8 ("caf\xc3\xa0"));
}

// A file name that is not UTF-8 cannot be named to JUCE's files; it is named in one line
// instead of crashing the tool.
TEST_F (RenderExternalText, AFileNameThatIsNotUtf8EndsInOneLine)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 4410), 44100.0, 24);
    ASSERT_EQ (shell ("cp in.wav \"$(printf 'caf\\340.wav')\"").exitCode, 0);

    const auto run = shell ("\"$RENDER\" \"$(printf 'caf\\340.wav')\" out.wav < /dev/null");
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_TRUE (run.err.startsWith ("halvorn-render: ") && ! run.err.trimEnd().containsChar ('\n')) << run.err;
    EXPECT_TRUE (run.err.contains (juce::String::fromUTF8 ("caf\xc3\xa0.wav"))) << run.err;
}

// Rates no audio has are refused in one line, as the file states them (libsndfile itself
// makes 67108864 Hz of a NaN and 1 Hz of a 0), and a --state that is no regular file is
// refused without being read.
TEST_F (RenderExternalText, UnrealRatesAndStatesThatAreNoFilesEndInOneLine)
{
    struct Case
    {
        const char* name;
        std::uint8_t rate[10];
    };

    const Case rates[] = {
        { "NaN", { 0x7f, 0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0 } },
        { "infinity", { 0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0 } },
        { "0 Hz", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "0.5 Hz", { 0x3f, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0 } },
        { "2 MHz", { 0x40, 0x13, 0xf4, 0x24, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.name);
        const auto contents = aiff (bytes ("name", 4), {}, c.rate);
        ASSERT_TRUE (file ("in.aiff").replaceWithData (contents.getData(), contents.getSize()));

        const auto run = render ({ "in.aiff", "out.wav" });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.startsWith ("halvorn-render: ") && ! run.err.trimEnd().containsChar ('\n')) << run.err;
        EXPECT_TRUE (run.err.contains ("in.aiff") && run.err.contains ("sample rate")) << run.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }

    writeAudio (file ("in.wav"), drumsAndTone (2, 4410), 44100.0, 24);

    for (const auto* state : { "/dev/zero", "/dev/null" })
    {
        SCOPED_TRACE (state);
        const auto run = render ({ "in.wav", "out.wav", "--state", state });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.startsWith ("halvorn-render: ") && ! run.err.trimEnd().containsChar ('\n')) << run.err;
        EXPECT_TRUE (run.err.contains ("not a regular file")) << run.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}
