// halvorn-render as a user meets it: installed, started by name from a PATH that holds
// only the install's bin/, fed by ffmpeg's and sox's pipes, its tags read back by
// metaflac and by a walk over the WAV chunks.

#include "RenderTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <map>
#include <thread>

// Starts the installed halvorn-render as a separate process and judges it by its exit code, its
// output and the files it leaves. The tests write their masters into the work folder and mostly go
// through run(), which hands a command line to a shell and reads back both output streams. The two
// tests that signal a live process start it with spawnInstalled() instead and must wait for it
// themselves. Tags are checked with chunksOf() and infoOf(), which parse the WAV bytes here, so
// that the tool's own reader is not what confirms its writer. A command may name only the tool
// without a path; other programs come in through variables or full paths.
extern char** environ;

using namespace RenderTest;

namespace
{
// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again, which turns it's into 'it'\''s'.
juce::String quoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

struct Chunk
{
    // Four characters as stored, with any padding space, as in "fmt ".
    std::string id;
    // Left empty for the "data" chunk, whose samples are not copied; at the end of a cut-off file
    // it may be shorter than the size in the chunk's header.
    juce::MemoryBlock data;
};

// Every chunk of a RIFF WAV up to and without the samples, in file order.
std::vector<Chunk> chunksOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    const auto* b = static_cast<const char*> (bytes.getData());
    std::vector<Chunk> chunks;

    // The size is tested first, so the four bytes of the id are read only when they are there.
    if (bytes.getSize() < 12 || std::string (b, 4) != "RIFF")
    {
        ADD_FAILURE() << file.getFullPathName() << " is not RIFF";
        return chunks;
    }

    // Twelve bytes are "RIFF", the size and the form type. The walk goes on past "data", so a
    // chunk behind the samples is listed too. It stops when fewer than eight bytes are left, too
    // few for another chunk header.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const std::string id (b + at, 4);
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (b + at + 4);
        // A size that reaches past the end of the file is cut to what is left. The loop condition
        // keeps at + 8 within the file, so the subtraction cannot wrap below zero.
        chunks.push_back ({ id, id == "data" ? juce::MemoryBlock() : juce::MemoryBlock (b + at + 8, std::min (size, bytes.getSize() - at - 8)) });
        // Chunks start at even offsets and the size leaves out the padding byte: a size of 5 moves
        // on by 8 + 5 + 1 = 14. After a cut-off chunk this lands behind the end and the loop
        // stops.
        at += 8 + size + (size & 1);
    }

    return chunks;
}

// INFO's fields, by id, without their closing NUL.
std::map<std::string, std::string> infoOf (const juce::File& file)
{
    std::map<std::string, std::string> fields;

    for (const auto& chunk : chunksOf (file))
    {
        const auto* b = static_cast<const char*> (chunk.data.getData());

        // A LIST may hold other things than INFO; the length test comes before the four bytes of
        // its type are read.
        if (chunk.id != "LIST" || chunk.data.getSize() < 4 || std::string (b, 4) != "INFO")
            continue;

        for (size_t at = 4; at + 8 <= chunk.data.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (b + at + 4);
            // The value ends at its first NUL or, without one, at the field's size, so a field of
            // size 2 holding "x" and a NUL gives "x". If an id comes twice, the later field wins.
            fields[std::string (b + at, 4)] = std::string (b + at + 8, strnlen (b + at + 8, size));
            at += 8 + size + (size & 1);
        }
    }

    return fields;
}

// Starts the installed tool by name, without a shell, with its output going to files.
pid_t spawnInstalled (const std::vector<std::string>& arguments, int standardInput, const juce::File& out, const juce::File& err)
{
    // The actions are carried out in the child, in the order they were added, so this process
    // keeps its own standard streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    // A negative descriptor leaves the child with the standard input of the test process.
    if (standardInput >= 0)
        posix_spawn_file_actions_adddup2 (&actions, standardInput, STDIN_FILENO);

    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> strings { "halvorn-render" };
    strings.insert (strings.end(), arguments.begin(), arguments.end());
    // Holds pointers into strings, so it is filled only once strings is complete: a later
    // insertion could move the texts and leave the pointers dangling.
    std::vector<char*> argv;

    for (auto& text : strings)
        argv.push_back (text.data());

    // Both argv and envp must end in a null pointer, which is how the spawned program finds their
    // end.
    argv.push_back (nullptr);
    // The child's environment is this one variable; nothing else from the test's environment
    // reaches it.
    std::string path = std::string ("PATH=") + HALVORN_INSTALLED_BIN;
    std::vector<char*> envp { path.data(), nullptr };

    // posix_spawnp looks the name up in this process's PATH.
    const auto saved = std::string (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    // PATH belongs to the whole process, so it is changed just around the spawn. The old value was
    // copied into a string beforehand, because setenv may invalidate the pointer that getenv gave.
    setenv ("PATH", HALVORN_INSTALLED_BIN, 1);
    pid_t pid = -1;
    const auto result = posix_spawnp (&pid, "halvorn-render", &actions, nullptr, argv.data(), envp.data());
    setenv ("PATH", saved.c_str(), 1);
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawnp returns the error number itself. A failed start is recorded here and comes back
    // as -1, which the callers' ASSERT_GT on the pid turns into the end of the test.
    EXPECT_EQ (result, 0);
    return result == 0 ? pid : -1;
}

// The children of a process, from /proc.
std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> children;

    // Folders of /proc that are no process, and processes that end during the walk, give too few
    // fields and drop out at the size test below.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // The line reads "812 (name) S 800 ...", and the name may itself hold spaces and brackets,
        // so splitting starts after the last ")". The rest begins with a space, which makes the
        // first token empty: "", "S", "800". The parent's pid is therefore at index 2.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() > 2 && fields[2].getIntValue() == parent)
            children.push_back ((pid_t) entry.getFile().getFileName().getIntValue());
    }

    return children;
}

class Installed : public Fixture
{
protected:
    /** Runs a shell command in the work folder with PATH holding only the install's
        bin/; the other programs are $FFMPEG, $SOX, $METAFLAC, $FLOCK.
    */
    ToolRun run (const juce::String& command) const
    {
        // Each run overwrites these two files, so their text is copied into the ToolRun before the
        // next command starts.
        const auto outFile = root.getChildFile ("stdout.txt");
        const auto errFile = root.getChildFile ("stderr.txt");
        // The command goes in unquoted, so that the shell expands *.wav and $FFMPEG in it. The
        // brackets make the redirections cover all of it, pipelines included, while a redirection
        // inside the command still takes its own part. With /dev/null as input, nothing can wait
        // on a terminal.
        const auto full = "cd " + quoted (work.getFullPathName()) + " && PATH=" + quoted (HALVORN_INSTALLED_BIN) + " FFMPEG=" + quoted (HALVORN_FFMPEG) + " SOX=" + quoted (HALVORN_SOX) + " METAFLAC=" + quoted (HALVORN_METAFLAC) + " FLOCK=" + quoted (HALVORN_FLOCK) + " && export PATH FFMPEG SOX METAFLAC FLOCK && ( " + command + " ) < /dev/null > " + quoted (outFile.getFullPathName()) + " 2> " + quoted (errFile.getFullPathName());
        const auto status = std::system (full.toRawUTF8());

        ToolRun result;
        // std::system gives a wait status, not an exit code; -1 marks a shell that did not exit
        // normally. For a pipeline the shell reports the last command, so in "producer |
        // halvorn-render" this is the tool's code.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        return result;
    }

    // The tool's own temporary files (standard input kept for FLAC and Ogg) go here.
    juce::File temporaryFolder() const
    {
        const auto folder = root.getChildFile ("tmp");
        folder.createDirectory();
        return folder;
    }

    juce::MemoryBlock contents (const juce::String& name) const
    {
        juce::MemoryBlock data;
        // A file that cannot be read leaves the block empty, so a file that vanished during a run
        // differs from the contents taken before it.
        file (name).loadFileAsData (data);
        return data;
    }

    void writeMaster (const juce::String& name, int numSamples, const juce::StringPairArray& metadata = {}) const
    {
        // At 44100 Hz a count of 4410 is a tenth of a second and 44100 a full one.
        writeAudio (file (name), drumsAndTone (2, numSamples), 44100.0, 24, metadata);
    }

    juce::StringArray partials() const
    {
        juce::StringArray names;

        // The search goes into subfolders, so temporary files in a batch's output folder are found
        // as well.
        for (const auto& entry : juce::RangedDirectoryIterator (work, true, "*.partial-*", juce::File::findFiles))
            names.add (entry.getFile().getRelativePathFrom (work));

        return names;
    }
};

// Each row begins with a fresh work folder, runs one command and compares the bytes of the file at
// risk before and after it.
TEST_F (Installed, NeverReplacesAFileUnasked)
{
    struct Case
    {
        const char* name;
        const char* command;
        int exitCode;
        bool replacesB; // B.wav, or out/B.wav for a batch
        const char* messagePart;
    };

    // In the first row the shell turns *.wav into A.wav B.wav, so the second master stands where
    // the output belongs. Exit code 2 goes with a refused run, while a skipped file still counts
    // as success.
    const Case cases[] = {
        { "two masters as *.wav", "halvorn-render *.wav --gain 3", 2, false, "B.wav exists" },
        { "IN OUT with OUT there", "halvorn-render A.wav B.wav --gain 3", 2, false, "--force" },
        { "--skip-existing", "halvorn-render A.wav B.wav --gain 3 --skip-existing", 0, false, "skipped A.wav: B.wav exists" },
        { "--force", "halvorn-render A.wav B.wav --gain 3 --force", 0, true, "A.wav -> B.wav" },
        { "-y", "halvorn-render -y A.wav B.wav --gain 3", 0, true, "A.wav -> B.wav" },
        { "--force does not make OUT IN", "halvorn-render B.wav B.wav --force", 2, false, "--overwrite" },
        { "a delta that exists", "halvorn-render A.wav new.wav --delta B.wav", 2, false, "B.wav exists" },
        { "a batch, one output there", "halvorn-render A.wav B.wav --output-dir out", 2, false, "out/B.wav exists" },
        { "a batch with --skip-existing", "halvorn-render A.wav B.wav --output-dir out --skip-existing", 0, false, "skipped B.wav" },
        { "a batch with -y", "halvorn-render A.wav B.wav --output-dir out -y", 0, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        work.deleteRecursively();
        // createDirectory makes missing parents too, which also brings back the work folder
        // deleted just above.
        ASSERT_TRUE (file ("out").createDirectory());
        // The masters differ in length, so a render of A that lands on B.wav cannot pass for the
        // old B.wav.
        writeMaster ("A.wav", 4410);
        writeMaster ("B.wav", 44100);
        ASSERT_TRUE (file ("B.wav").copyFileTo (file ("out/B.wav")));
        const auto isBatch = juce::String (c.command).contains ("--output-dir");
        const auto b = isBatch ? juce::String ("out/B.wav") : juce::String ("B.wav");
        // Taken after the setup and before the run, and from the output folder for a batch, where
        // B.wav is the file in the way.
        const auto before = contents (b);

        const auto result = run (c.command);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE (result.err.contains (c.messagePart)) << result.err;
        EXPECT_EQ (contents (b) != before, c.replacesB);
        EXPECT_TRUE (partials().isEmpty()) << partials().joinIntoString (" ");

        // A refusal must be a single line and must come before any work: new.wav stays unwritten
        // when only the delta is in the way, and out/A.wav when only the batch's second output is.
        if (c.exitCode == 2)
        {
            EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
            EXPECT_FALSE (file ("new.wav").exists() || file ("out/A.wav").exists()) << "a refused run wrote something";
        }
    }
}

TEST_F (Installed, SkippedFilesHaveTheirJsonLine)
{
    writeMaster ("A.wav", 4410);
    writeMaster ("B.wav", 4410);
    ASSERT_TRUE (file ("out").createDirectory());
    ASSERT_TRUE (file ("B.wav").copyFileTo (file ("out/B.wav")));

    const auto result = run ("halvorn-render A.wav B.wav --output-dir out --skip-existing --json");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    // The rendered file and the skipped one each give a line, so the "skipped" property is what
    // tells them apart.
    ASSERT_EQ (lines.size(), 2) << result.out;

    juce::StringArray skipped;

    for (const auto& line : lines)
    {
        const auto parsed = juce::JSON::parse (line);
        if (parsed.hasProperty ("skipped"))
            skipped.add (parsed["input"]["file"].toString());
    }

    EXPECT_EQ (skipped, juce::StringArray { file ("B.wav").getFullPathName() });
}

TEST_F (Installed, BatchStartedByNameRendersEveryFileAndNamesEveryFailure)
{
    writeMaster ("good.wav", 4410);
    // The shell expands *.wav to this name as well, and only the "--" in the command keeps it from
    // being read as an option.
    writeMaster ("-dash.wav", 4410);
    file ("bad.wav").replaceWithText ("not audio");

    const auto result = run ("halvorn-render --output-dir out --json -j 2 -- *.wav");
    // One bad input makes the whole batch end with 1, yet the checks below want the other two
    // rendered.
    EXPECT_EQ (result.exitCode, 1) << result.err;

    // Keyed by file name because two jobs run at once, so nothing here relies on the order of the
    // lines.
    std::map<juce::String, juce::var> byInput;

    for (const auto& line : juce::StringArray::fromLines (result.out.trimEnd()))
    {
        const auto parsed = juce::JSON::parse (line);
        byInput[juce::File (parsed["input"]["file"].toString()).getFileName()] = parsed;
    }

    // Must hold before the lookups below, since operator[] on a map would quietly add an empty
    // entry for a missing name.
    ASSERT_EQ (byInput.size(), 3u) << result.out << result.err;
    EXPECT_TRUE (byInput["bad.wav"].hasProperty ("error"));
    EXPECT_FALSE (byInput["good.wav"].hasProperty ("error")) << result.out;
    EXPECT_FALSE (byInput["-dash.wav"].hasProperty ("error")) << result.out;
    EXPECT_TRUE (file ("out/good.wav").existsAsFile());
    EXPECT_TRUE (file ("out/-dash.wav").existsAsFile());
    EXPECT_FALSE (file ("out/bad.wav").exists());

    // The report names the files as they were given.
    const auto text = run ("halvorn-render --output-dir out2 -- good.wav");
    EXPECT_TRUE (text.err.contains ("good.wav -> out2/good.wav")) << text.err;
}

TEST_F (Installed, LossyInputsOfABatchBecomeFlacUnlessAFormatIsNamed)
{
    struct Case
    {
        const char* name;
        const char* encode;
        const char* input;
        const char* options;
        const char* output;
        const char* format;
    };

    // Opus has no 44100 Hz mode, hence the explicit 48000. The formats carry their own quotation
    // marks because JSON::toString writes a string value with them.
    const Case cases[] = {
        { "Ogg Vorbis", "-c:a libvorbis", "in.ogg", "", "out/in.flac", "\"FLAC\"" },
        { "Opus", "-c:a libopus -ar 48000", "in.opus", "", "out/in.flac", "\"FLAC\"" },
        { "Ogg Vorbis with --format ogg", "-c:a libvorbis", "in.ogg", "--format ogg", "out/in.ogg", "\"Ogg Vorbis\"" },
    };

    writeMaster ("master.wav", 44100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first two rows share out/in.flac; left in place, it would make the second run refuse
        // to write.
        file ("out").deleteRecursively();
        // Two rows encode to in.ogg, and ffmpeg does not overwrite an existing file unless told
        // to.
        file (c.input).deleteFile();
        ASSERT_EQ (run (juce::String ("\"$FFMPEG\" -v error -i master.wav ") + c.encode + " " + c.input).exitCode, 0);

        const auto result = run (juce::String ("halvorn-render ") + c.input + " --output-dir out --json " + c.options);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (file (c.output).existsAsFile()) << result.out;
        const auto report = juce::JSON::parse (result.out);
        EXPECT_EQ (juce::JSON::toString (report["output"]["format"]), c.format);

        if (juce::String (c.output).endsWith (".flac"))
        {
            EXPECT_EQ ((int) report["output"]["bits"], 24);
            EXPECT_TRUE (result.err.contains ("is lossy: writing it as FLAC")) << result.err;
        }
    }
}

TEST_F (Installed, RendersWavStreamsFromPipesAsItRendersTheSameFile)
{
    struct Case
    {
        const char* name;
        const char* stream; // a command writing a WAV stream on stdout
    };

    // A program writing WAV into a pipe cannot go back to fill in the lengths, so the header may
    // hold a placeholder instead of the true size. In the 16-bit sox row, -D turns dither off: the
    // command runs twice, and both runs must give the same samples. cat is named in full because
    // PATH holds only the install's bin/.
    const Case cases[] = {
        { "ffmpeg, 24-bit, LIST before data", "\"$FFMPEG\" -v error -i master.wav -c:a pcm_s24le -metadata title=Loud -f wav -" },
        { "ffmpeg, 16-bit, LIST before data", "\"$FFMPEG\" -v error -i master.wav -c:a pcm_s16le -metadata track=7 -f wav -" },
        { "ffmpeg, float", "\"$FFMPEG\" -v error -i master.wav -c:a pcm_f32le -f wav -" },
        { "ffmpeg, bext and LIST before data", "\"$FFMPEG\" -v error -i master.wav -c:a pcm_s24le -write_bext 1 -metadata description=desk -f wav -" },
        { "sox, 24-bit", "\"$SOX\" master.wav -t wav -" },
        { "sox, 16-bit with a comment", "\"$SOX\" -D master.wav --comment 'a take' -b 16 -t wav -" },
        { "a file with LIST after data, through cat", "/bin/cat trailing.wav" },
        { "FLAC, through cat", "/bin/cat master.flac" },
        { "Ogg Vorbis from ffmpeg", "\"$FFMPEG\" -v error -i master.wav -c:a libvorbis -f ogg -" },
    };

    writeMaster ("master.wav", 30000);
    ASSERT_EQ (run (quoted (flacProgram().getFullPathName()) + " -s -o master.flac master.wav").exitCode, 0);

    // A WAV whose LIST comes after the samples, as some editors write it.
    {
        juce::MemoryBlock bytes = contents ("master.wav");
        // The second argument makes the stream append to the WAV already in the block instead of
        // writing over it.
        juce::MemoryOutputStream out (bytes, true);
        // The size 0x0e is 14: "INFO" (4), "INAM" (4), the field's size (4) and "x" with its NUL
        // (2). With the eight header bytes that makes 22; the - 1 below drops the extra NUL that
        // the compiler puts behind the literal.
        const char list[] = "LIST\x0e\0\0\0INFOINAM\x02\0\0\0x\0";
        out.write (list, sizeof (list) - 1);
        // While the stream writes, the block may be larger than its contents; flushing trims it,
        // and the size taken next depends on that.
        out.flush();
        // The RIFF size counts everything behind its own first eight bytes, so it has to grow with
        // the added LIST. It is stored low byte first in bytes 4 to 7: 0x0002BF36 becomes 36 BF 02
        // 00.
        const auto riffSize = (juce::uint32) (bytes.getSize() - 8);
        auto* b = static_cast<unsigned char*> (bytes.getData());

        for (int i = 0; i < 4; ++i)
            b[4 + i] = (unsigned char) (riffSize >> (8 * i));
        ASSERT_TRUE (file ("trailing.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // An output left from the previous row would make the tool refuse, and must not be taken
        // for this row's result.
        for (const auto* name : { "stream.wav", "from-file.wav", "from-pipe.wav" })
            file (name).deleteFile();

        ASSERT_EQ (run (juce::String (c.stream) + " > stream.wav").exitCode, 0);
        // 32 bits are written as float, so a small difference between the two renders is not
        // hidden by rounding to integers.
        const auto fromFile = run ("halvorn-render stream.wav from-file.wav --bits 32");
        ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
        const auto fromPipe = run (juce::String (c.stream) + " | halvorn-render - from-pipe.wav --bits 32");
        ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;

        // Checked after every row, as FLAC and Ogg from a pipe are the inputs that the tool keeps
        // in a temporary file.
        EXPECT_EQ (temporaryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a temporary file stayed";
        const auto expected = readAudio (file ("from-file.wav"));
        const auto got = readAudio (file ("from-pipe.wav"));
        // The length is checked on its own, so that a stream cut short or run on by a wrong size
        // in its header shows up as just that.
        EXPECT_EQ (got.samples.getNumSamples(), expected.samples.getNumSamples());
        EXPECT_TRUE (identical (got.samples, expected.samples)) << "largest difference " << largestDifference (got.samples, expected.samples);

        // A pipe's tags come from its header alone, never from chunks read off the samples.
        for (const auto& chunk : chunksOf (file ("from-pipe.wav")))
        {
            // The output need not have a LIST, but one that is there must begin with the INFO
            // type.
            if (chunk.id == "LIST")
            {
                EXPECT_EQ (std::string (static_cast<const char*> (chunk.data.getData()), 4), "INFO");
            }
        }
    }
}

TEST_F (Installed, TagsCrossBetweenWavAndFlac)
{
    struct Row
    {
        // One tag under its three names: the Vorbis comment, the INFO id and the key that ffmpeg's
        // -metadata takes; then the value that must survive.
        std::string vorbis, info, ffmpeg, value;
    };

    const std::vector<Row> table {
        { "TITLE", "INAM", "title", "Nattsol" },
        { "ARTIST", "IART", "artist", "Ørn Ensemble" },
        { "ALBUM", "IPRD", "album", "Vinterlys" },
        { "DATE", "ICRD", "date", "2024-03-01" },
        { "GENRE", "IGNR", "genre", "Ambient" },
        { "COMMENT", "ICMT", "comment", "take 3" },
        { "TRACKNUMBER", "IPRT", "track", "7" },
        { "ISRC", "ISRC", "ISRC", "NOA3L2400007" },
    };

    // juce::String takes a plain char pointer as ASCII, so the "Ø" in the artist's name needs the
    // explicit UTF-8 conversion.
    auto text = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.c_str()); };

    // WAV -> FLAC, the WAV's INFO written by ffmpeg (its track number is IPRT).
    juce::String metadata;

    for (const auto& row : table)
        metadata << " -metadata " << quoted (text (row.ffmpeg + "=" + row.value));

    writeMaster ("plain.wav", 30000);
    ASSERT_EQ (run ("\"$FFMPEG\" -v error -i plain.wav -c:a pcm_s24le" + metadata + " in.wav").exitCode, 0);
    // Guards the setup, so that a missing tag is not blamed on the tool. It asks for at least as
    // many fields, since ffmpeg may add some of its own.
    ASSERT_GE (infoOf (file ("in.wav")).size(), table.size()) << "ffmpeg wrote other INFO than the test asks for";

    auto result = run ("halvorn-render in.wav out.flac");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto exported = run ("\"$METAFLAC\" --export-tags-to=- out.flac");
    ASSERT_EQ (exported.exitCode, 0) << exported.err;

    // The array is searched for a whole line equal to NAME=value, so a longer value that merely
    // contains the wanted one does not pass.
    for (const auto& row : table)
        EXPECT_TRUE (juce::StringArray::fromLines (exported.out).contains (text (row.vorbis + "=" + row.value))) << row.vorbis << " missing from:\n"
                                                                                                                 << exported.out;

    // FLAC -> WAV, the FLAC tagged by the reference encoder.
    juce::String tagOptions;

    for (const auto& row : table)
        tagOptions << " --tag=" << quoted (text (row.vorbis + "=" + row.value));

    // plain.wav was written without metadata, so the tags of in.flac come from these options
    // alone.
    ASSERT_EQ (run (quoted (flacProgram().getFullPathName()) + " -s" + tagOptions + " -o in.flac plain.wav").exitCode, 0);
    result = run ("halvorn-render in.flac out.wav --tag genre=Drone");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto written = infoOf (file ("out.wav"));

    for (const auto& row : table)
    {
        // The command line's --tag genre=Drone must win over the "Ambient" in the FLAC, while the
        // other tags pass through.
        const auto wanted = row.vorbis == "GENRE" ? std::string ("Drone") : row.value;
        // The presence test comes first because at() throws on a missing id; this way the failure
        // reads "(none)" and the loop goes on.
        EXPECT_EQ (written.count (row.info) ? written.at (row.info) : "(none)", wanted) << row.info;
    }
}

TEST_F (Installed, CopiesWavChunksByteForByteAndWritesFloatAsSoxReadsIt)
{
    // A LIST of 2 mod 4 bytes and an odd-sized field, which padding to four would change.
    juce::StringPairArray metadata;
    // With their closing NULs the values take 4 and 13 bytes, the second padded to 14. The LIST
    // then holds 4 + (8 + 4) + (8 + 14) = 38 bytes, which is 2 more than a multiple of four.
    metadata.set ("INAM", "odd");
    metadata.set ("ICMT", "twelve chars");
    metadata.set (juce::WavAudioFormat::bwavDescription, "a description");
    metadata.set (juce::WavAudioFormat::bwavOriginator, "the desk");
    writeMaster ("in.wav", 30000, metadata);

    // Keeps the chunks in file order, so the comparison below covers their order as well as their
    // bytes.
    auto tagChunks = [] (const std::vector<Chunk>& chunks) {
        std::vector<std::pair<std::string, juce::MemoryBlock>> kept;

        for (const auto& chunk : chunks)
            if (chunk.id == "LIST" || chunk.id == "bext")
                kept.emplace_back (chunk.id, chunk.data);

        return kept;
    };

    const auto original = tagChunks (chunksOf (file ("in.wav")));
    // Without this, a master lacking both chunks would match an output lacking both, and the test
    // would show nothing.
    ASSERT_EQ (original.size(), 2u);

    for (const auto* bits : { "24", "32" })
    {
        SCOPED_TRACE (bits);
        file ("out.wav").deleteFile();
        const auto result = run (juce::String ("halvorn-render in.wav out.wav --bits ") + bits);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto chunks = chunksOf (file ("out.wav"));
        EXPECT_TRUE (tagChunks (chunks) == original) << "the LIST or bext chunk changed on the way";

        // With -n as its output sox reads the file and writes none, so text on stderr is a
        // complaint about out.wav.
        const auto sox = run ("\"$SOX\" out.wav -n");
        EXPECT_EQ (sox.exitCode, 0);
        EXPECT_TRUE (sox.err.isEmpty()) << sox.err;

        if (juce::String (bits) == "32")
        {
            ASSERT_EQ (chunks.front().id, "fmt ");
            // The plain format fields take 16 bytes; a format other than PCM adds the two-byte
            // cbSize at offset 16, which makes 18.
            ASSERT_EQ (chunks.front().data.getSize(), 18u);
            EXPECT_EQ (static_cast<const char*> (chunks.front().data.getData())[0], 3);  // IEEE float
            EXPECT_EQ (static_cast<const char*> (chunks.front().data.getData())[16], 0); // cbSize
        }
    }
}

TEST_F (Installed, TemporaryFilesAreNamedForTheirOutputAndNeverOutliveTheRun)
{
    writeMaster ("in.wav", 30000);

    // One a killed run left behind goes; one a live run holds stays.
    file ("out.wav.partial-stale1").replaceWithText ("left by a killed run");
    auto result = run ("halvorn-render in.wav out.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (partials().isEmpty()) << partials().joinIntoString (" ");

    // out.wav is there from the first run, so the next one needs --force. flock holds the lock on
    // this file for as long as the tool it starts is running, which is what marks the file as in
    // use.
    file ("out.wav.partial-alive1").replaceWithText ("being written");
    result = run ("\"$FLOCK\" out.wav.partial-alive1 halvorn-render in.wav out.wav --force");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // Exactly the held file is left: the run's own temporary file must be gone too.
    EXPECT_EQ (partials(), juce::StringArray { "out.wav.partial-alive1" });
    file ("out.wav.partial-alive1").deleteFile();

    // The replaced file's mode stays, and its owner where this user may give it.
    const auto path = file ("out.wav").getFullPathName();
    // Under the common umask of 022 a new file would get 0644, so 0640 afterwards shows that the
    // mode was carried over.
    ASSERT_EQ (chmod (path.toRawUTF8(), 0640), 0);
    // Giving a file to another user takes root, so the ownership part runs only then.
    const bool canGiveAway = geteuid() == 0;

    if (canGiveAway)
    {
        ASSERT_EQ (chown (path.toRawUTF8(), 65534, 65534), 0);
    }

    result = run ("halvorn-render in.wav out.wav --force --gain 2");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // The word struct is needed because stat is also a function. The braces zero the variable;
    // they do not define a type.
    struct stat info
    {
    };
    ASSERT_EQ (stat (path.toRawUTF8(), &info), 0);
    // st_mode also holds the file type, which the mask removes.
    EXPECT_EQ (info.st_mode & 0777, 0640u);

    if (canGiveAway)
    {
        EXPECT_EQ (info.st_uid, 65534u);
    }
}

// The tool reading a pipe that the test feeds: once it has taken more than the pipe holds,
// it is rendering, so its temporary file exists; then SIGHUP must remove it.
TEST_F (Installed, HangupRemovesTheTemporaryFile)
{
    // 200000 samples in two channels of three bytes are about 1.2 MB, more than the 1 MiB fed
    // before the signal, so there is input left to send after it.
    writeMaster ("in.wav", 200000);
    juce::MemoryBlock wav = contents ("in.wav");

    int feed[2];
    ASSERT_EQ (pipe (feed), 0);
    // The tool must not inherit the writing end, or it would hold its own input open and not see
    // it end.
    fcntl (feed[1], F_SETFD, FD_CLOEXEC);
    const auto pid = spawnInstalled ({ "-", file ("out.wav").getFullPathName().toStdString() }, feed[0], root.getChildFile ("out.txt"), root.getChildFile ("err.txt"));
    // With the reading end closed here, a write fails once the tool is gone instead of filling a
    // pipe that nobody reads.
    close (feed[0]);
    ASSERT_GT (pid, 0);

    // The write then returns an error rather than killing the test. This comes after the spawn
    // because an ignored signal stays ignored in a started program.
    std::signal (SIGPIPE, SIG_IGN);
    const auto* bytes = static_cast<const char*> (wav.getData());
    size_t written = 0;
    // A Linux pipe holds 64 KiB by default, so by the time 1 MiB has been written the tool has
    // read some 960 KiB of it.
    const size_t beyondThePipe = 1 << 20;

    while (written < beyondThePipe)
    {
        const auto n = ::write (feed[1], bytes + written, std::min<size_t> (65536, beyondThePipe - written));
        ASSERT_GT (n, 0);
        written += (size_t) n;
    }

    EXPECT_EQ (partials().size(), 1) << "no temporary file while rendering";
    // The loop that follows caps written one byte short of the end, so each write still has
    // something to send: a write of zero bytes would return 0 and end the loop while the tool was
    // still reading.
    kill (pid, SIGHUP);

    // More input until the tool has stopped reading it.
    while (::write (feed[1], bytes + written, std::min<size_t> (65536, wav.getSize() - written)) > 0)
        written = std::min (wav.getSize() - 1, written + 65536);

    close (feed[1]);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The tool has to catch the signal and exit by itself with 130; a process killed by SIGHUP
    // would fail WIFEXITED.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 130) << status;
    EXPECT_TRUE (partials().isEmpty()) << partials().joinIntoString (" ");
    EXPECT_FALSE (file ("out.wav").exists());
}

// A render of a batch that is killed (here while it waits on a FIFO for its input, so
// that it is known to be running) is named, in the batch's text and in its JSON.
TEST_F (Installed, AKilledRenderOfABatchIsNamedInTextAndJson)
{
    const auto held = file ("held.wav");
    ASSERT_EQ (mkfifo (held.getFullPathName().toRawUTF8(), 0600), 0);
    const auto out = root.getChildFile ("out.txt"), err = root.getChildFile ("err.txt");
    // The paths are absolute because spawnInstalled(), unlike run(), does not change to the work
    // folder.
    const auto batch = spawnInstalled ({ held.getFullPathName().toStdString(), "--output-dir", file ("out").getFullPathName().toStdString(), "--json" }, -1, out, err);
    ASSERT_GT (batch, 0);

    // Opening the FIFO waits for the render that reads it; should the batch end without
    // one, the watcher opens it instead, so that the test fails rather than waits.
    int status = 0;
    std::atomic<bool> batchEnded { false };
    std::thread watcher ([&] {
        // Writes status from this thread, so the test may read it only after the join.
        waitpid (batch, &status, 0);
        // Set before the FIFO is opened, so that a main thread released by that open already sees
        // that the batch has ended.
        batchEnded = true;
        // With O_NONBLOCK the reading end opens at once even without a writer, and doing so
        // releases an open that waits for a reader.
        const auto unblock = open (held.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (unblock >= 0)
            close (unblock);
    });

    const auto writer = open (held.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE (writer, 0);
    // Once the batch has ended its pid has been reaped and may belong to another process, so it is
    // not looked up.
    const auto children = batchEnded ? std::vector<pid_t>() : childrenOf (batch);
    EXPECT_EQ (children.size(), 1u) << "the batch started no render: " << err.loadFileAsString();

    // Nothing has been written to the FIFO, so the render is still waiting for input when the
    // signal arrives.
    if (children.size() == 1)
        kill (children[0], SIGKILL);

    // Closed only after the kill; an earlier close would give the render an end of input and let
    // it fail for another reason.
    close (writer);
    watcher.join();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
    EXPECT_TRUE (err.loadFileAsString().contains ("held.wav: the render was killed by SIGKILL")) << err.loadFileAsString();
    // The batch has a single input, so its whole output parses as one JSON value.
    const auto json = juce::JSON::parse (out.loadFileAsString());
    EXPECT_TRUE (json["error"].toString().contains ("killed by SIGKILL")) << out.loadFileAsString();
    EXPECT_EQ (json["input"]["file"].toString(), held.getFullPathName());
}
}

TEST_F (Installed, ReportsNameFilesAsGivenInTextAndInFullInJson)
{
    writeMaster ("in.wav", 4410);
    const auto absolute = file ("abs.wav").getFullPathName();

    // One path is relative and one absolute, and the report line must repeat each just as it was
    // typed.
    const auto text = run ("halvorn-render in.wav " + quoted (absolute));
    ASSERT_EQ (text.exitCode, 0) << text.err;
    EXPECT_TRUE (text.err.startsWith ("halvorn-render: in.wav -> " + absolute + "\n")) << text.err;

    // All three names are relative here, the delta's included, so a full path in the report can
    // only come from the tool resolving it.
    const auto json = run ("halvorn-render in.wav rel.wav --delta d.wav --json");
    ASSERT_EQ (json.exitCode, 0) << json.err;
    const auto report = juce::JSON::parse (json.out);

    for (const auto& [name, value] : std::vector<std::pair<const char*, juce::var>> { { "in.wav", report["input"]["file"] },
                                                                                      { "rel.wav", report["output"]["file"] },
                                                                                      { "d.wav", report["delta"] } })
        EXPECT_EQ (value.toString(), file (name).getFullPathName());
}
