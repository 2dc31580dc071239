/*
 * Runs the built binary and other programs for the tests, and supplies the signals, file access
 * and direct processing they compare against. render() and program() quote their arguments and
 * pass a command line to shell(), which runs it in the work directory and collects exit code,
 * stdout and stderr. SetUp() must have created that directory first. renderDirectly() bypasses the
 * binary and drives the processor in this process.
 */
#include "RenderTestSupport.h"

#include "plugin/HalvornAudioProcessor.h"

#include "../common/ReferenceRender.h"

#include <cstdlib>
#include <sys/wait.h>

using namespace halvorn;

namespace RenderTest
{
namespace
{
    // Inside single quotes the shell expands nothing, but a single quote ends the string. Each one
    // is therefore closed, escaped and reopened: it's becomes 'it'\''s'.
    juce::String shellQuoted (const juce::String& text)
    {
        return "'" + text.replace ("'", "'\\''") + "'";
    }
}

// Parses again on each call. Valid JSON that is not an object, such as a bare array, fails too,
// and the test carries on with whatever was parsed.
juce::var ToolRun::json() const
{
    juce::var parsed;
    const auto result = juce::JSON::parse (out, parsed);
    EXPECT_TRUE (result.wasOk() && parsed.isObject()) << "stdout is not a JSON object: " << out << "\nstderr: " << err;
    return parsed;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits,
                 const juce::StringPairArray& metadata)
{
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    // FileOutputStream appends to an existing file, so without this a second write to the same
    // name would land after the old contents.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned) samples.getNumChannels(),
                                                                              bits, metadata, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it exists, so the unique_ptr lets go only after the null
    // check. Releasing earlier would leak the stream on failure; not releasing would delete it
    // twice.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

juce::File flacProgram()
{
    const juce::String path (HALVORN_FLAC_PROGRAM);
    return path.isEmpty() ? juce::File() : juce::File (path);
}

Audio readAudio (const juce::File& file)
{
    Audio audio;
    auto source = file;
    // Declared before the reader, so it is destroyed after it and the decoded file is not deleted
    // while still open.
    juce::TemporaryFile decoded (".wav");

    if (file.hasFileExtension ("flac"))
    {
        EXPECT_TRUE (flacProgram().existsAsFile()) << "reading FLAC needs the flac program";
        const auto command = shellQuoted (flacProgram().getFullPathName()) + " --decode --silent --force -o " + shellQuoted (decoded.getFile().getFullPathName()) + " " + shellQuoted (file.getFullPathName());
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << "flac could not decode " << file.getFullPathName();
        source = decoded.getFile();
        // Set here because the reader below sees only the decoded WAV and would report that format
        // instead.
        audio.format = "FLAC";
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }

    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;

    // JUCE names its formats "WAV file" and "AIFF file"; the first word is kept.
    if (audio.format.isEmpty())
        audio.format = reader->getFormatName().upToFirstOccurrenceOf (" ", false, false);

    return audio;
}

juce::AudioBuffer<float> drumsAndTone (int numChannels, int numSamples, float peak)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, ReferenceRender::inputSample (c, i));

    // One gain for all channels keeps their balance, and the loudest sample of any channel lands
    // on peak: a magnitude of 0.6 with peak 0.9 gives a gain of 1.5. The signal must not be
    // silent, as the magnitude is the divisor.
    buffer.applyGain (peak / buffer.getMagnitude (0, numSamples));
    return buffer;
}

// cyclesPerSample is frequency over sample rate, 1000.0 / 44100.0 for 1 kHz, and phase is in
// radians. All channels get the same signal.
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double cyclesPerSample, double phase, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * M_PI * cyclesPerSample * i + phase));

    return buffer;
}

juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const std::vector<Setting>& settings, bool keepLatency, int blockSize)
{
    HalvornAudioProcessor processor;

    for (const auto& setting : settings)
    {
        auto* parameter = processor.parameters.getParameter (setting.id);
        // Hosts set parameters on a scale from 0 to 1, so the plain value is converted first. The
        // id must be one the processor has.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }

    const auto numChannels = input.getNumChannels();
    // Anything but one channel is set up as stereo, so the input should have one or two.
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    EXPECT_TRUE (processor.setBusesLayout (buses));

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (;;)
    {
        // processBlock() writes its output into the same buffer, so the silence has to be restored
        // before every pass.
        block.clear();
        processor.processBlock (block, midi);

        if (processor.getEngine().isSettled())
            break;
    }

    const auto latency = processor.getLatencySamples();
    // With 1000 input samples and a latency of 60, 1060 are processed and samples 60 to 1059 are
    // returned; keepLatency returns all 1060.
    juce::AudioBuffer<float> padded (numChannels, input.getNumSamples() + latency);
    padded.clear();

    for (int c = 0; c < numChannels; ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());

    for (int start = 0; start < padded.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, padded.getNumSamples() - start);
        // The view shares padded's memory, so the result replaces the input in place. The last
        // block may be shorter: 1060 samples in blocks of 512 run as 512, 512 and 36.
        juce::AudioBuffer<float> view (padded.getArrayOfWritePointers(), numChannels, start, count);
        processor.processBlock (view, midi);
    }

    if (keepLatency)
        return padded;

    juce::AudioBuffer<float> aligned (numChannels, input.getNumSamples());

    for (int c = 0; c < numChannels; ++c)
        aligned.copyFrom (c, 0, padded, c, latency, input.getNumSamples());

    return aligned;
}

// A difference in size fails the test, yet the loops still stay within the part both buffers have.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
    float largest = 0.0f;

    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

void Fixture::SetUp()
{
    // A name of its own for every fixture: CTest runs these tests in parallel processes,
    // which could otherwise pick the same "nonexistent" folder and delete each other's.
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("halvorn-render-test-" + juce::Uuid().toString());
    work = root.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
}

void Fixture::TearDown()
{
    root.deleteRecursively();
}

ToolRun Fixture::render (const juce::StringArray& arguments) const
{
    // Double quotes let the shell expand RENDER, which shell() exports, while the arguments are
    // single-quoted and arrive unchanged. Standard input is empty, so the tool cannot wait on a
    // terminal.
    juce::String command = "\"$RENDER\"";

    for (const auto& argument : arguments)
        command << " " << shellQuoted (argument);

    return shell (command + " < /dev/null");
}

// The first argument is the program itself: { "sox", "a b.wav" } runs 'sox' 'a b.wav'.
juce::String Fixture::program (const juce::StringArray& arguments) const
{
    juce::String command;

    for (const auto& argument : arguments)
        command << shellQuoted (argument) << " ";

    const auto run = shell (command + "< /dev/null");
    EXPECT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ") << ":\n"
                                << run.err;
    return run.out;
}

ToolRun Fixture::shell (const juce::String& shellCommand) const
{
    const auto outFile = root.getChildFile ("stdout.txt");
    const auto errFile = root.getChildFile ("stderr.txt");

    // The parentheses make the redirections cover the whole command. Without them, only the last
    // program of a pipeline would have its output captured.
    juce::String command = "cd " + shellQuoted (work.getFullPathName()) + " && RENDER=" + shellQuoted (HALVORN_RENDER_BINARY) + " && export RENDER && ( " + shellCommand + " )";

    command << " > " << shellQuoted (outFile.getFullPathName()) << " 2> " << shellQuoted (errFile.getFullPathName());

    const auto status = std::system (command.toRawUTF8());

    ToolRun run;
    // system() returns a wait status, not an exit code; -1 stands for a shell that did not exit
    // normally.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    // Read straight away, as the next command overwrites both files.
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    return run;
}

juce::StringArray Fixture::listing() const
{
    juce::StringArray entries;

    for (const auto& entry : juce::RangedDirectoryIterator (work, true, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile().getRelativePathFrom (work) + " " + juce::String (entry.getFileSize()));

    // Directory iteration has no fixed order, so listings are sorted to be comparable.
    entries.sort (false);
    return entries;
}
}
