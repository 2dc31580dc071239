#include "plugin/HalvornAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace halvorn;

// Blobs that a damaged session file or a careless host can hand over, beyond what the
// processor's own state tests cover. The state fuzz target found JUCE's XML reader running
// past the end of the text on invalid UTF-8, on a character reference cut off by the end
// and on other malformed markup, and nesting overflows a thread's stack in its recursive
// reader; so only plain, well-formed XML is parsed (plugin/StateText.h) and anything else
// is ignored like any malformed blob.
namespace
{
juce::MemoryBlock wrap (const std::string& xml)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.flush();
    return blob;
}

std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

float gainAfterLoading (const juce::MemoryBlock& blob)
{
    HalvornAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return processor.parameters.getRawParameterValue ("gain")->load();
}
}

TEST (HostileState, TextThatIsNotUtf8OrOpensTooManyElementsIsIgnored)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS><PARAM id=\"gain\" value=\"-6\"/>";

    struct Case
    {
        const char* name;
        std::string xml;
        float gain;
    };
    const Case cases[] = {
        { "0xff bytes inside a value", head + "<PARAM id=\"size\" value=\"3.3\xff\xff\xff\"/></PARAMS>", 0.0f },
        { "a lead byte cut off by the end", head + "</PARAMS>\xf0", 0.0f },
        { "a lead byte before a quote", head + "<PARAM id=\"shape\" value=\"\xe2\"/></PARAMS>", 0.0f },
        { "a lone continuation byte", head + "<X a=\"\x80\"/></PARAMS>", 0.0f },
        { "a five-byte lead", head + "<X a=\"\xf8\x88\x80\x80\x80\"/></PARAMS>", 0.0f },
        { "UTF-8 in an attribute nobody reads", head + "<X note=\"gr\xc3\xbc\xc3\x9f"
                                                       "e \xe2\x99\xab \xf0\x9f\x8e\xb5\"/></PARAMS>",
          -6.0f },
        { "a hexadecimal reference cut off by the end", head + "<X a=\"&#x4", 0.0f },
        { "a whole hexadecimal reference", head + "<X a=\"&#x41;\"/></PARAMS>", -6.0f },
        { "256 elements", head + repeated ("<X/>", 254) + "</PARAMS>", -6.0f },
        { "257 elements", head + repeated ("<X/>", 255) + "</PARAMS>", 0.0f },
        { "elements in a comment, which do not count", head + "<!--" + repeated ("<X/>", 300) + "--></PARAMS>", -6.0f },
        { "an element left open", head + "<X></PARAMS>", 0.0f },
        { "a document type", "<!DOCTYPE x [<!ENTITY e \"&#x41;\">]>" + head.substr (38) + "</PARAMS>", 0.0f },
        { "a processing instruction", head + "<?pi data?></PARAMS>", 0.0f },
        { "an attribute given twice", head + "<X a=\"1\" a=\"2\"/></PARAMS>", 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (gainAfterLoading (wrap (c.xml)), c.gain) << c.name;
}

TEST (HostileState, NumbersOfAnyLengthAreReadWithoutOverflow)
{
    // Found by the state fuzz target: JUCE's own conversion overflowed an int on the exponent.
    struct Case
    {
        const char* text;
        float crop;
    };
    const Case cases[] = {
        { "1e999999999999999999", 10.0f },
        { "19999999999999E999999999999999999", 10.0f },
        { "1e300", 100.0f },
        { "-1e300", 0.0f },
        { "+50", 50.0f },
        { "5e1", 50.0f },
        { "50.000000000000000000000000000000001", 50.0f },
        { "5e1e1", 10.0f },
    };

    for (const auto& c : cases)
    {
        HalvornAudioProcessor processor;
        const auto blob = wrap (std::string ("<PARAMS><PARAM id=\"crop\" value=\"") + c.text + "\"/></PARAMS>");
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor.parameters.getRawParameterValue ("crop")->load(), c.crop) << c.text;
    }
}

TEST (HostileState, AnAttributeGivenTwiceSavesWhatWasApplied)
{
    // Found by the state fuzz target: the first of two values was applied, the second saved.
    const char* const blobs[] = {
        "<PARAMS><PARAM id=\"out\" value=\"-2\" value=\"-5\"/></PARAMS>",
        "<PARAMS><PARAM id=\"out\" id=\"gain\" value=\"-2\"/></PARAMS>",
        "<PARAMS><PARAM id=\"out\" value=\"not a number\" value=\"-5\"/></PARAMS>",
    };

    for (const auto* xml : blobs)
    {
        HalvornAudioProcessor loaded;
        const auto blob = wrap (xml);
        loaded.setStateInformation (blob.getData(), (int) blob.getSize());

        juce::MemoryBlock saved;
        loaded.getStateInformation (saved);
        HalvornAudioProcessor reloaded;
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());

        for (const auto* id : { "out", "gain" })
            EXPECT_EQ (reloaded.parameters.getRawParameterValue (id)->load(), loaded.parameters.getRawParameterValue (id)->load())
                << id << " from " << xml;
    }
}

TEST (HostileState, DeepNestingOnASmallStackNeitherCrashesNorApplies)
{
    const auto blob = wrap ("<PARAMS><PARAM id=\"gain\" value=\"-6\"/>" + repeated ("<a>", 100000) + "</PARAMS>");

    // Hosts restore state on whatever thread they like; 512 KiB is the smallest stack a
    // mainstream platform gives a secondary thread.
    struct Loader : juce::Thread
    {
        explicit Loader (const juce::MemoryBlock& b)
            : juce::Thread ("state loader", 512 * 1024),
              blob (b)
        {}
        void run() override { gain = gainAfterLoading (blob); }

        const juce::MemoryBlock& blob;
        float gain = 1.0f;
    };

    Loader loader (blob);
    ASSERT_TRUE (loader.startThread());
    ASSERT_TRUE (loader.waitForThreadToExit (60000));
    EXPECT_EQ (loader.gain, 0.0f);
}
