/*
 * Checks the processor's life around the audio and the state it saves: preparing with unusable
 * rates or block sizes, reset without allocation, and saving and loading parameters. A saved state
 * is a small binary frame around XML: magic number, text length, text and a closing zero byte. The
 * helpers build such frames either through JUCE from well-formed XML or by hand with any header
 * and text, so damaged states can be tried too. A state is either applied, which also sends the
 * parameters it does not name to their defaults, or refused with no value changed.
 */
#include "AllocationCounter.h"
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/StateReader.h"
#include "../common/ParameterValues.h"

#include <gtest/gtest.h>

#include <limits>

using namespace halvorn;

namespace
{
// Plain values in host order. Comparing two of these lists with == is exact, so a value that moved
// by a single bit on its way counts as changed.
std::vector<float> allValues (HalvornAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));
    return values;
}

// The text must be well-formed, because it is parsed here before it is framed. Broken texts go
// through withHeader() instead.
juce::MemoryBlock blobFromXml (const juce::String& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);
    return blob;
}

// JUCE's binary frame around a text, with the magic number and length given.
juce::MemoryBlock withHeader (uint32_t magic, uint32_t length, const char* text)
{
    // The length is written as given, not measured, so a test can make it disagree with the text.
    // The closing zero byte is not part of that length.
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text, strlen (text));
    out.writeByte (0);
    // The stream lets its block grow ahead of need; flushing trims it to the bytes written, so
    // getSize() is right for the caller.
    out.flush();
    return blob;
}

void processSilence (HalvornAudioProcessor& p, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
}

// The chain's own lifecycle is tested in tests/dsp (ClipperEngineTest); here only what
// the processor adds.
TEST (Lifecycle, ReportsItsLatencyAndSurvivesHostsThatReportNoUsableRateOrBlockSize)
{
    HalvornAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 5);
    // Before any prepareToPlay the point spacing is that of 44100 Hz, so a display can already
    // time itself.
    EXPECT_EQ (processor.getSecondsPerPoint(), 512.0 / 44100.0);

    for (const auto rate : { 8000.0, 96000.0, 0.0 })
    {
        // A block size of 0 must still leave room for at least one sample; the 300 samples below
        // are then cut into pieces that fit.
        processor.prepareToPlay (rate, 0);
        EXPECT_EQ (processor.getLatencySamples(), 5) << rate;
        EXPECT_TRUE (std::isfinite (processor.getSecondsPerPoint())) << rate;
        EXPECT_GE (processor.getEngine().getMaxBlockSize(), 1) << rate;
        processSilence (processor, 300);
    }

    // The last rate was 0, and 512 is the spacing for 44100 Hz. An unusable rate falls back to
    // that one instead of keeping the 96000 before it.
    EXPECT_EQ (processor.getEngine().getSamplesPerPoint(), 512);
}

// A rate no audio has (1e300 from a damaged file or host) is timed as the highest rate the
// processor takes, with no sample count overflowing an int on the way.
TEST (Lifecycle, AnUnrealSampleRateIsTimedAsTheHighestOne)
{
    HalvornAudioProcessor highest;
    highest.prepareToPlay (1.0e9, 256);
    // A spacing of 1000000 samples belongs to a rate of about 86 MHz, so this makes sure that the
    // upper limit lies far above real audio rates.
    ASSERT_GT (highest.getEngine().getSamplesPerPoint(), 1000000);

    // Each of these breaks plain arithmetic in its own way: 4.0e9 is above the largest int, and
    // the largest double becomes infinite when multiplied by 512.
    for (const auto rate : { 1.0e300, std::numeric_limits<double>::max(), 4.0e9 })
    {
        HalvornAudioProcessor processor;
        processor.prepareToPlay (rate, 256);

        EXPECT_EQ (processor.getEngine().getSamplesPerPoint(), highest.getEngine().getSamplesPerPoint()) << rate;
        EXPECT_EQ (processor.getSecondsPerPoint(), highest.getSecondsPerPoint()) << rate;
        processSilence (processor, 300);
    }
}

// A host's transport restart: after loud audio, reset() and then silence give silence from
// the first sample, processed or bypassed (whose delay line holds the last input).
TEST (Lifecycle, AResetForgetsTheAudioBeforeWithoutAllocating)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        HalvornAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 8; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 4.0f * (float) std::sin ((block * 512 + i) * 0.31 + c));

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        }

        // Makes sure there is loud audio to forget; otherwise the silence at the end would prove
        // nothing.
        ASSERT_GT (buffer.getMagnitude (0, 512), 0.5f);

        {
            // Kept in a scope of its own so that it counts only what reset() does. Hosts may call
            // reset() on the audio thread, where taking or freeing memory can stall the sound.
            ScopedAllocationCounter counter;
            processor.reset();
            EXPECT_EQ (counter.allocations() + counter.releases(), 0u);
        }

        EXPECT_TRUE (processor.getEngine().isAtRest());
        buffer.clear();

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        // Exactly zero from the first sample. With a latency of 5 samples, anything left in the
        // delay would come out right at the start of this block.
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    }
}

TEST (State, RoundTripsEveryValueIntoANewInstance)
{
    HalvornAudioProcessor source;
    // Each value differs from its parameter's default, so one that was not saved or not restored
    // would show up in the comparison.
    setPlain (source, "gain", 7.5f);
    setPlain (source, "shape", -0.25f);
    setPlain (source, "size", 9.0f);
    setPlain (source, "crop", 42.0f);
    setPlain (source, "gain_compensation", 1.0f);
    setPlain (source, "trim", -2.0f);
    setPlain (source, "digital_clip", 0.0f);
    setPlain (source, "out", -4.5f);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    HalvornAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (allValues (restored), allValues (source));
    EXPECT_EQ (restored.parameters.getRawParameterValue ("digital_clip")->load(), 0.0f);
    EXPECT_EQ (restored.parameters.getRawParameterValue ("gain_compensation")->load(), 1.0f);
    EXPECT_EQ (restored.parameters.getRawParameterValue ("out")->load(), -4.5f);
}

TEST (State, IsTheFrameworksBinaryXmlAroundTheParameterTree)
{
    HalvornAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    const auto size = blob.getSize();
    // Nine bytes are the frame alone: 4 for the magic number, 4 for the length and 1 for the
    // closing zero. Anything shorter would also make the size - 9 below wrap around.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // The text starts after the two header words and stops before the closing zero.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getNumChildElements(), 8);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }

    // Sorted because only the set of ids matters here, not the order in which the tree holds them.
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "crop,digital_clip,gain,gain_compensation,out,shape,size,trim");
}

TEST (State, IgnoresMalformedBlobs)
{
    HalvornAudioProcessor processor;
    setPlain (processor, "gain", 5.0f);
    const auto before = allValues (processor);

    juce::MemoryBlock good;
    processor.getStateInformation (good);

    // Well-formed and setting the gain to -20, so if one of the damaged headers were accepted, the
    // gain would leave the 5 set above.
    const auto params = "<PARAMS><PARAM id=\"gain\" value=\"-20\"/></PARAMS>";
    std::vector<std::pair<const char*, juce::MemoryBlock>> blobs;
    blobs.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    blobs.push_back ({ "wrong magic", withHeader (0x21324357, (uint32_t) strlen (params), params) });
    blobs.push_back ({ "zero length", withHeader (0x21324356, 0, params) });
    // Read as a signed number, this length is negative.
    blobs.push_back ({ "length with its top bit set", withHeader (0x21324356, 0x80000010u, params) });
    blobs.push_back ({ "not XML", withHeader (0x21324356, 20, "this is not xml at all") });
    blobs.push_back ({ "empty", juce::MemoryBlock() });

    for (auto& [name, blob] : blobs)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (allValues (processor), before) << name;
    }

    // The pointer counts, not only the size: null with a claimed 100 bytes must be ignored as
    // well.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues (processor), before);
}

TEST (State, ReadsWhatIsPresentAndAcceptsAnyRootName)
{
    HalvornAudioProcessor processor;

    // The stored length claims more bytes than the blob holds: the text present is parsed.
    const juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><OTHER><PARAM id=\"gain\" value=\"-12.5\"/></OTHER>");
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    // Written by hand without a closing zero byte, so neither the length nor a terminator marks
    // the end of the text; only the size of the blob does.
    out.writeInt (0x21324356);
    out.writeInt (xml.getNumBytesAsUTF8() + 1000);
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.flush();

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (processor.parameters.getRawParameterValue ("gain")->load(), -12.5f);
    // The state does not name this parameter, so it has its default.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("size")->load(), 3.34f);
}

TEST (State, APartialStateSavesBackEveryValueItApplied)
{
    // A state that names only some parameters sends the others to their defaults; the
    // next saved state must hold those values too, or loading it into an instance with
    // other settings would keep those settings instead.
    HalvornAudioProcessor first;
    // Moved off their defaults first, so the checks below show that the partial state really reset
    // them.
    setPlain (first, "size", 9.0f);
    setPlain (first, "digital_clip", 0.0f);

    const auto partial = blobFromXml ("<PARAMS><PARAM id=\"gain\" value=\"-12.5\"/></PARAMS>");
    first.setStateInformation (partial.getData(), (int) partial.getSize());
    ASSERT_FLOAT_EQ (first.parameters.getRawParameterValue ("size")->load(), 3.34f);
    ASSERT_EQ (first.parameters.getRawParameterValue ("digital_clip")->load(), 1.0f);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    HalvornAudioProcessor second;
    // All parameters but the gain are moved off their defaults, and the gain's default of 0
    // differs from the saved -12.5. Any value missing from the saved state would therefore survive
    // here and break the comparison.
    for (const auto& [id, value] : { std::pair { "shape", 0.5f }, { "size", 9.0f }, { "crop", 50.0f }, { "gain_compensation", 1.0f }, { "trim", -3.0f }, { "digital_clip", 0.0f }, { "out", -3.0f } })
        setPlain (second, id, value);
    second.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (allValues (second), allValues (first));
}

TEST (State, NeverRestoresAValueOutsideItsRangeOrNotANumber)
{
    HalvornAudioProcessor processor;
    // Set to something other than the default of 0, so that keeping the current value can be told
    // apart from resetting it.
    setPlain (processor, "shape", 0.5f);

    const auto blob = blobFromXml ("<PARAMS>"
                                   "<PARAM id=\"gain\" value=\"1000\"/>"
                                   "<PARAM id=\"shape\" value=\"nan\"/>"
                                   "<PARAM id=\"size\" value=\"-inf\"/>"
                                   "<PARAM id=\"crop\" value=\"1e999\"/>"
                                   "<PARAM id=\"trim\" value=\"-7\"/>"
                                   "<PARAM id=\"out\" value=\"banana\"/>"
                                   "<PARAM id=\"digital_clip\" value=\"5\"/>"
                                   "<PARAM id=\"gain_compensation\" value=\"-3\"/>"
                                   "</PARAMS>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    auto raw = [&] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    // Finite values outside a range land on its nearest end: 1000 becomes 24, -7 becomes -3 and 5
    // becomes 1. "nan" leaves the shape at its 0.5. The infinite ones are not clamped: the size is
    // 3.34 and not 0, the crop 10 and not 100.
    EXPECT_EQ (raw ("gain"), 24.0f);
    EXPECT_EQ (raw ("shape"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("size"), 3.34f);
    EXPECT_EQ (raw ("crop"), 10.0f);
    EXPECT_EQ (raw ("trim"), -3.0f);
    EXPECT_EQ (raw ("out"), 0.0f);
    EXPECT_EQ (raw ("digital_clip"), 1.0f);
    EXPECT_EQ (raw ("gain_compensation"), 0.0f);

    // What is saved afterwards round-trips unchanged.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    HalvornAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (allValues (again), allValues (processor));
}

TEST (State, TheReaderTellsWhetherItAppliedAState)
{
    HalvornAudioProcessor source;
    setPlain (source, "gain", -7.0f);
    juce::MemoryBlock good;
    source.getStateInformation (good);

    // Names a parameter before the sixteen nested elements, so only the depth can be the reason
    // for refusing it.
    juce::String deep ("<PARAMS><PARAM id=\"gain\" value=\"1\"/>");
    for (int i = 0; i < 16; ++i)
        deep << "<a>";
    for (int i = 0; i < 16; ++i)
        deep << "</a>";
    deep << "</PARAMS>";

    const auto magic = 0x21324356u;
    const auto params = "<PARAMS><PARAM id=\"gain\" value=\"-20\"/></PARAMS>";
    // Frames a text with its correct length and without parsing it first, so malformed text
    // reaches the reader behind a valid header.
    auto framed = [&] (const char* text) { return withHeader (magic, (uint32_t) strlen (text), text); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        // Applied means that the text was accepted as a state, not that a value was taken from it.
        // A tree naming no known parameter still counts, and still resets the others.
        bool applied;
    };

    // The malformed texts from "not UTF-8" on name a parameter: only their fault keeps them out.
    const Case cases[] = {
        { "a saved state", good, true },
        { "one parameter under another root", blobFromXml ("<OTHER><PARAM id=\"out\" value=\"-3\"/></OTHER>"), true },
        { "a parameter whose value is not a number", blobFromXml ("<PARAMS><PARAM id=\"out\" value=\"banana\"/></PARAMS>"), true },
        { "a tree that names no parameter", blobFromXml ("<PARAMS><PARAM id=\"volume\" value=\"3\"/></PARAMS>"), true },
        { "tabs and line breaks", framed ("<PARAMS>\r\n\t<PARAM id=\"gain\" value=\"1&#10;\"/>\n</PARAMS>"), true },
        { "no bytes", juce::MemoryBlock(), false },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8), false },
        { "wrong magic", withHeader (magic + 1, (uint32_t) strlen (params), params), false },
        { "zero length", withHeader (magic, 0, params), false },
        { "not XML", framed ("this is not xml at all"), false },
        { "text that is not UTF-8", framed ("<PARAMS><PARAM id=\"gain\" value=\"1\"/><X a=\"\xff\"/></PARAMS>"), false },
        { "a control character in a value", framed ("<PARAMS><PARAM id=\"gain\" value=\"1\x08\"/></PARAMS>"), false },
        { "a reference to a control character", framed ("<PARAMS><PARAM id=\"gain\" value=\"1&#1;\"/></PARAMS>"), false },
        { "markup left open", framed ("<PARAMS><PARAM id=\"gain\" value=\"1\"/>"), false },
        { "nesting deeper than a state", framed (deep.toRawUTF8()), false },
        { "an attribute given twice", framed ("<PARAMS><PARAM id=\"gain\" id=\"out\" value=\"1\"/></PARAMS>"), false },
    };

    for (const auto& c : cases)
    {
        HalvornAudioProcessor processor;
        // A marker off the default of 0: it goes back to 0 when a state is applied and stays at -1
        // when one is refused.
        setPlain (processor, "trim", -1.0f);
        const auto before = allValues (processor);

        // Calls the reader directly, because setStateInformation() returns nothing and could not
        // tell a refused state from an applied one.
        EXPECT_EQ (StateReader::apply (c.blob.getData(), (int) c.blob.getSize(), processor.parameters), c.applied) << c.name;

        if (c.applied)
        {
            // No applied tree here names the trim, so it goes back to its default.
            EXPECT_EQ (processor.parameters.getRawParameterValue ("trim")->load(), 0.0f) << c.name;
        }
        else
        {
            EXPECT_EQ (allValues (processor), before) << c.name;
        }
    }

    HalvornAudioProcessor processor;
    EXPECT_FALSE (StateReader::apply (nullptr, 100, processor.parameters));
}
