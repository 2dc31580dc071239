#include "RenderTestSupport.h"

using namespace RenderTest;

// The documented way to spread a catalogue over machines, GNU parallel, run here through
// its local login (":"), with the tool started by name from PATH as on every host: a run
// stopped half way and started again gives the same files and reports as a plain batch.
namespace
{
using RenderManyMachines = Fixture;

// The report's figures, without what differs between two runs of the same render: the
// time it took and where the output went.
juce::String figures (const juce::var& report)
{
    auto copy = juce::JSON::parse (juce::JSON::toString (report, true));
    copy.getDynamicObject()->removeProperty ("seconds");
    copy["output"].getDynamicObject()->removeProperty ("file");
    return juce::JSON::toString (copy, true);
}

std::map<juce::String, juce::String> reportsByInput (const juce::String& jsonLines)
{
    std::map<juce::String, juce::String> reports;

    for (const auto& line : juce::StringArray::fromLines (jsonLines.trimEnd()))
    {
        const auto report = juce::JSON::parse (line);
        EXPECT_TRUE (report["error"].isVoid()) << line;
        reports[juce::File (report["input"]["file"].toString()).getFileName()] = figures (report);
    }

    return reports;
}
}

TEST_F (RenderManyMachines, GnuParallelOnTheLocalLoginGivesThePlainBatch)
{
    const juce::StringArray names { "a.wav", "b.wav", "c.wav", "d.wav" };
    ASSERT_TRUE (file ("masters").createDirectory());

    for (int i = 0; i < names.size(); ++i)
        writeAudio (file ("masters/" + names[i]), drumsAndTone (2, 44100 + 20000 * i, 0.5f + 0.1f * (float) i), 44100.0, 24);

    // The tool as installed, by name: a PATH with nothing of ours but it.
    const auto bin = root.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (juce::File (HALVORN_RENDER_BINARY).createSymbolicLink (bin.getChildFile ("halvorn-render"), true));
    const auto path = "PATH=" + bin.getFullPathName() + ":/usr/bin:/bin; export PATH; ";
    const juce::String settings = "--gain 4 --true-peak-ceiling -1 --json";

    const auto plain = shell (path + "halvorn-render masters/*.wav --output-dir plain " + settings + " > plain.jsonl");
    ASSERT_EQ (plain.exitCode, 0) << plain.err;

    // As docs/halvorn-render.md gives it, with ":" (this machine) as the only host; the first
    // run gets half the files, as if it had been stopped.
    const juce::String spread = "parallel -S 2/: --joblog render.log halvorn-render {} spread/{/} --skip-existing " + settings + " '>>' spread/{/.}.jsonl";
    ASSERT_TRUE (file ("spread").createDirectory());
    const auto half = shell (path + "ls masters/*.wav | head -2 | " + spread);
    ASSERT_EQ (half.exitCode, 0) << half.err;
    const auto firstOutput = file ("spread/a.wav").loadFileAsString();

    const auto all = shell (path + "ls masters/*.wav | " + spread + " && cat spread/*.jsonl | grep -v '\"skipped\"' > spread.jsonl");
    ASSERT_EQ (all.exitCode, 0) << all.err;
    EXPECT_EQ (file ("spread/a.wav").loadFileAsString(), firstOutput) << "a resumed run rendered a file again";

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto a = readAudio (file ("plain/" + name)).samples;
        const auto b = readAudio (file ("spread/" + name)).samples;
        EXPECT_TRUE (identical (a, b));
        EXPECT_EQ (file ("plain/" + name).getSize(), file ("spread/" + name).getSize());
    }

    const auto plainReports = reportsByInput (file ("plain.jsonl").loadFileAsString());
    const auto spreadReports = reportsByInput (file ("spread.jsonl").loadFileAsString());
    EXPECT_EQ (plainReports.size(), (size_t) names.size());
    EXPECT_EQ (spreadReports, plainReports);

    // The skipped files said so, each once.
    EXPECT_EQ (juce::StringArray::fromLines (file ("spread/a.jsonl").loadFileAsString().trimEnd()).size(), 2);
}
