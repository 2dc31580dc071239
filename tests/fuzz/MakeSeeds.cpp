#include "plugin/HalvornAudioProcessor.h"
#include "plugin/Presets.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Writes the seed corpus of the state fuzz target: real blobs as the processor saves them
// (defaults, each factory preset, every parameter at either end of its range), each of
// them cut short at the places where a reader has to decide something, and a few hand-made
// blobs that a damaged session file could hold.
namespace
{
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

    juce::MemoryBlock wrap (const juce::String& xml, int storedLength)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt (storedLength);
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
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
            const auto blob = saveState ([&] (HalvornAudioProcessor& p)
            {
                auto setPlain = [&] (const char* id, float value)
                {
                    auto* parameter = p.parameters.getParameter (id);
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                };
                setPlain ("size", preset.size);
                setPlain ("shape", preset.shape);
                setPlain ("crop", preset.crop);
            });
            writeWithTruncations (folder, "preset" + juce::String ((int) i + 1), blob);
        }

        writeWithTruncations (folder, "all-min", saveState ([] (auto& p) { setAll (p, 0.0f); }));
        writeWithTruncations (folder, "all-max", saveState ([] (auto& p) { setAll (p, 1.0f); }));
        writeWithTruncations (folder, "alternating", saveState ([] (HalvornAudioProcessor& p)
        {
            int index = 0;
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost ((index++ % 2) == 0 ? 0.0f : 1.0f);
        }));

        const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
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
        writeSeed (folder, "entities", wrap ("<!DOCTYPE x [<!ENTITY e \"&#x41;&amp;\">]><PARAMS><PARAM id=\"&#103;ain\" value=\"&#x33;\"/>"
                                             "<![CDATA[ ]]><!-- c --></PARAMS>"));

        juce::String nested;
        for (int i = 0; i < 200; ++i)
            nested << "<a>";
        writeSeed (folder, "nested", wrap (nested));
    }
}

int main (int argc, char** argv)
{
    if (argc != 3 || juce::String (argv[1]) != "state")
    {
        std::fprintf (stderr, "usage: %s state FOLDER\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[2]);
        return 1;
    }

    writeStateSeeds (folder);
    std::printf ("%d seeds in %s\n", folder.getNumberOfChildFiles (juce::File::findFiles), folder.getFullPathName().toRawUTF8());
    return 0;
}
