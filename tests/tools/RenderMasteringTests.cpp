/*
 * Runs the command-line renderer on audio that the tests write or have encoded by sox and flac,
 * then judges it by exit code, by its report and by the files it leaves. Many checks need no
 * stored reference: a second render by a plainer route (a file instead of a pipe, a single run
 * instead of a batch, a fixed gain instead of a target) must give the same bytes or samples. The
 * helpers at the top take RIFF files apart and build the one input format the other tools cannot
 * supply exactly. Within a test, later steps reuse files that earlier ones wrote, so the order of
 * the steps matters.
 */
#include "RenderTestSupport.h"

#include "render/AudioFileReader.h"

using namespace halvorn;

using namespace RenderTest;

// The renderer as a mastering engineer meets it: files encoded by other programs (sox,
// flac, metaflac) at test time, tags that must survive, 16-bit delivery, loudness,
// batches and pipes.
namespace
{
using RenderInputs = Fixture;
using RenderOutputs = Fixture;
using RenderTags = Fixture;
using RenderLoudness = Fixture;
using RenderDelta = Fixture;
using RenderBatch = Fixture;
using RenderPipes = Fixture;

// Batch output is one JSON document per line, so a line is parsed by itself. Text that does not
// parse gives a void var, whose properties read as empty; the batch test's check for a non-empty
// input name then fails.
juce::var jsonOf (const juce::String& line)
{
    return juce::JSON::parse (line);
}

// The ids and contents of a RIFF file's top-level chunks, in order.
std::vector<std::pair<juce::String, juce::MemoryBlock>> riffChunks (const juce::File& file)
{
    juce::MemoryBlock data;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one. After a failed load the loop simply finds no
    // chunks.
    EXPECT_TRUE (file.loadFileAsData (data));
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;
    const auto* bytes = static_cast<const char*> (data.getData());

    // The first 12 bytes are "RIFF", the size and the form type, so chunks start at 12. The
    // condition asks for a whole 8-byte chunk header, which also keeps the subtraction of unsigned
    // sizes below from wrapping.
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);
        // A length field may claim more than the file holds; the copy is cut to the bytes that are
        // there, while the step to the next chunk uses the claimed length and so ends the loop.
        const auto size = std::min (length, data.getSize() - at - 8);
        chunks.push_back ({ juce::String (bytes + at, 4), juce::MemoryBlock (bytes + at + 8, size) });
        // RIFF pads chunks to an even size without counting the pad byte in the length: a chunk of
        // 5 bytes takes 8 + 5 + 1 = 14. Without the last term every chunk after an odd one would
        // be misread.
        at += 8 + length + (length & 1);
    }

    return chunks;
}

// A chunk's bytes as text, its NULs as spaces, to look for the strings it holds.
juce::String asText (const juce::MemoryBlock& block)
{
    juce::String text;

    // The NULs have to go because a juce::String ends at the first one, and INFO strings are
    // NUL-terminated. The cast to unsigned char keeps bytes above 127 from becoming negative
    // character codes.
    for (size_t i = 0; i < block.getSize(); ++i)
        text += juce::String::charToString ((juce::juce_wchar) (block[i] == 0 ? ' ' : (unsigned char) block[i]));

    return text;
}

// A 64-bit float WAV, written by hand: JUCE has no writer for it, and sox passes
// samples through 32-bit integers.
void writeDoubleWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate)
{
    const auto channels = samples.getNumChannels();
    const auto frames = samples.getNumSamples();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, and then come the samples.
    out.writeInt (36 + frames * channels * 8);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    // Format tag 3 is IEEE float; with tag 1 the same 64 bits would be declared as integer PCM.
    out.writeShort (3);
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    // Bytes per second, then bytes per frame: stereo at 44100 Hz gives 44100 * 2 * 8 = 705600 and
    // 16. Both must agree with the 64 bits per sample written after them.
    out.writeInt (sampleRate * channels * 8);
    out.writeShort ((short) (channels * 8));
    out.writeShort (64);
    out.write ("data", 4);
    out.writeInt (frames * channels * 8);

    // Frames outside, channels inside, since WAV data is interleaved. Widening a float to a double
    // is exact, so this step loses no precision.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeDouble ((double) samples.getSample (c, i));

    // ASSERT is possible here because the function returns void, but it leaves only this function:
    // the calling test goes on and would fail at its next use of the file.
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// Gives the contents of the first chunk with this id, or an empty block if there is none. Two
// files that both lack the chunk therefore compare equal, so a caller comparing chunks must also
// check that one of them has a size.
juce::MemoryBlock chunk (const juce::File& file, const char* id)
{
    for (auto& [name, contents] : riffChunks (file))
        if (name == id)
            return contents;

    return {};
}
}

// Sox encodes one source in several ways and the renderer has to open them all. The expected
// format is the one found in the content: the Vorbis file named .wav must be reported as Ogg
// Vorbis.
TEST_F (RenderInputs, ReadsWhatOtherProgramsWrite)
{
    writeAudio (file ("source.wav"), drumsAndTone (2, 22050), 44100.0, 32);

    struct Case
    {
        const char* name;
        juce::StringArray soxOutput; // sox options for the output, then its name
        const char* format;
    };

    const Case cases[] = {
        { "u-law WAV", { "-e", "u-law", "ulaw.wav" }, "WAV" },
        { "IMA ADPCM WAV", { "-e", "ima-adpcm", "ima.wav" }, "WAV" },
        { "64-bit float WAV", { "-b", "64", "-e", "floating-point", "double.wav" }, "WAV" },
        { "an Ogg Vorbis file named .wav", { "-t", "vorbis", "ogg-named.wav" }, "Ogg Vorbis" },
        { "W64", { "-b", "24", "-t", "w64", "in.w64" }, "W64" },
        { "AIFF-C float", { "-e", "floating-point", "-t", "aifc", "in.aifc" }, "AIFF" },
        { "FLAC at 16 bits", { "-b", "16", "in16.flac" }, "FLAC" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto arguments = juce::StringArray { "sox", "source.wav" };
        arguments.addArray (c.soxOutput);
        program (arguments);

        // The output name is the last of the sox options, so it doubles as the renderer's input.
        // All cases write the same out.wav, hence --force.
        const auto run = render ({ c.soxOutput[c.soxOutput.size() - 1], "out.wav", "--json", "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.json()["input"]["format"].toString(), c.format);
        EXPECT_NEAR ((int) run.json()["output"]["samples"], 22050, 2000); // ADPCM and Vorbis pad their blocks
    }

    // Doubles that floats hold exactly read to those floats: the render is the float file's.
    writeDoubleWav (file ("exact.wav"), readAudio (file ("source.wav")).samples, 44100);
    // Both renders use the same gain, and whole files are compared, so a difference in the header
    // would show as well as one in the samples.
    ASSERT_EQ (render ({ "source.wav", "from-float.wav", "--gain", "6" }).exitCode, 0);
    ASSERT_EQ (render ({ "exact.wav", "from-double.wav", "--gain", "6" }).exitCode, 0);
    EXPECT_TRUE (file ("from-float.wav").hasIdenticalContentTo (file ("from-double.wav")));
}

// Formats are judged twice: by soxi, a reader independent of the renderer, and by feeding the
// output back in. The rows without --bits show that W64 and FLAC default to 24 bits.
TEST_F (RenderOutputs, WritesEveryFormatItsExtensionNames)
{
    // One second at 48 kHz, a rate Opus handles natively, so the same input serves all the formats
    // and its length can be compared without allowing for resampling.
    writeAudio (file ("in.wav"), drumsAndTone (2, 48000), 48000.0, 24);

    struct Case
    {
        const char* output;
        juce::StringArray options;
        const char* soxType; // soxi -t
        const char* soxBits; // soxi -b, where it means something
    };

    const Case cases[] = {
        { "out.w64", {}, "w64", "24" },
        { "out16.wav", { "--bits", "16" }, "wav", "16" },
        { "out16.flac", { "--bits", "16" }, "flac", "16" },
        { "out.flac", {}, "flac", "24" },
        { "out.aiff", { "--bits", "16" }, "aiff", "16" },
        { "out.ogg", {}, "vorbis", "" },
        { "out.opus", {}, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        auto arguments = juce::StringArray { "in.wav", c.output, "--gain", "6" };
        arguments.addArray (c.options);
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // A row with no soxType or soxBits skips that soxi check and relies on the exit code and
        // on reading the file back.
        if (juce::String (c.soxType).isNotEmpty())
        {
            EXPECT_EQ (program ({ "soxi", "-t", c.output }).trim(), c.soxType);
        }

        if (juce::String (c.soxBits).isNotEmpty())
        {
            EXPECT_EQ (program ({ "soxi", "-b", c.output }).trim(), c.soxBits);
        }

        // And the tool reads its own output back, at the same length.
        const auto back = render ({ c.output, "back.wav", "--json", "--force" });
        ASSERT_EQ (back.exitCode, 0) << back.err;
        // The length must be exact even for the lossy formats, whose codecs work in blocks:
        // padding at either end must not come back as extra samples.
        EXPECT_EQ ((int) back.json()["input"]["samples"], 48000);
    }
}

TEST_F (RenderOutputs, SixteenBitsAreDitheredTheSameEveryTimeAndTwentyFourRounded)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 20000, 0.5f), 44100.0, 32);

    // Two runs with the same arguments. Dither that took its noise from a clock or an unseeded
    // generator would make them differ.
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_EQ (render ({ "in.wav", name, "--bits", "16" }).exitCode, 0);

    ASSERT_EQ (render ({ "in.wav", "plain.wav", "--bits", "16", "--dither", "off" }).exitCode, 0);
    // The 32-bit render serves as the unquantised reference for the three integer versions, so
    // what is measured below is the last step alone, not the processing before it.
    ASSERT_EQ (render ({ "in.wav", "float.wav", "--bits", "32" }).exitCode, 0);
    ASSERT_EQ (render ({ "in.wav", "24.wav", "--bits", "24" }).exitCode, 0);

    EXPECT_TRUE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));
    // Shows that dither is really applied by default at 16 bits; without this, a renderer that
    // ignored it would pass the comparison above.
    EXPECT_FALSE (file ("a.wav").hasIdenticalContentTo (file ("plain.wav")));

    const auto reference = readAudio (file ("float.wav")).samples;
    const auto dithered = readAudio (file ("a.wav")).samples;
    const auto plain = readAudio (file ("plain.wav")).samples;
    const auto rounded24 = readAudio (file ("24.wav")).samples;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const auto x = (double) reference.getSample (c, i);
            // Scaled by 32768, a 16-bit sample is a whole number, so the comparison can be exact.
            // A reference of 0.1 scales to 3276.8 and must have been stored as 3277. The next line
            // does the same at 24 bits with 2^23 = 8388608.
            ASSERT_EQ ((double) plain.getSample (c, i) * 32768.0, std::nearbyint (x * 32768.0)) << i;
            ASSERT_EQ ((double) rounded24.getSample (c, i) * 8388608.0, std::nearbyint (x * 8388608.0)) << i;
            // Rounding alone moves a sample by at most half a 16-bit step, so a bound of 1.5
            // leaves the dither noise one step either way.
            ASSERT_LT (std::abs ((double) dithered.getSample (c, i) * 32768.0 - x * 32768.0), 1.5) << i;
        }
    }
}

TEST_F (RenderTags, CarriesTagsOverToEveryFormatThatHoldsThem)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 20000), 44100.0, 24);
    program ({ "flac", "--silent", "--force", "-o", "in.flac", "in.wav" });
    // The old tags are removed before the new ones are set, so the file holds just these four and
    // the exported lists can be compared whole.
    program ({ "metaflac", "--remove-all-tags", "--set-tag=ARTIST=Ada Halvorsen", "--set-tag=TITLE=Fjord",
               "--set-tag=ISRC=NOXYZ2600001", "--set-tag=MASTERED_BY=Tolvanic", "in.flac" });

    const auto flacTags = [this] (const char* name) {
        return program ({ "metaflac", "--export-tags-to=-", name });
    };

    // FLAC to FLAC: every comment, ISRC and fields libsndfile does not know included.
    ASSERT_EQ (render ({ "in.flac", "out.flac", "--gain", "3" }).exitCode, 0);
    // Compares the exported text, so the order of the comments and the spelling of their names
    // must survive along with the values.
    EXPECT_EQ (flacTags ("out.flac"), flacTags ("in.flac"));
    EXPECT_TRUE (program ({ "metaflac", "--list", "--block-type=VORBIS_COMMENT", "out.flac" }).contains ("ISRC=NOXYZ2600001"));

    // FLAC to WAV: the fields a LIST/INFO chunk holds.
    ASSERT_EQ (render ({ "in.flac", "out.wav" }).exitCode, 0);
    const auto info = asText (chunk (file ("out.wav"), "LIST"));
    // A LIST chunk starts with its list type, and INFO is the type that holds text tags. IART and
    // INAM are its ids for artist and title.
    EXPECT_TRUE (info.startsWith ("INFO")) << info;
    EXPECT_TRUE (info.contains ("IART") && info.contains ("Ada Halvorsen")) << info;
    EXPECT_TRUE (info.contains ("INAM") && info.contains ("Fjord")) << info;

    // WAV to WAV: LIST/INFO and bext byte for byte.
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "Ada Halvorsen");
    metadata.set (juce::WavAudioFormat::riffInfoTitle, "Fjord");
    metadata.set (juce::WavAudioFormat::bwavDescription, "Final master");
    metadata.set (juce::WavAudioFormat::bwavOriginator, "Tolvanic");
    // The metadata makes the writer add both chunks: the riffInfo keys go into LIST and the bwav
    // keys into bext.
    writeAudio (file ("tagged.wav"), drumsAndTone (2, 20000), 44100.0, 24, metadata);

    ASSERT_EQ (render ({ "tagged.wav", "tagged-out.wav" }).exitCode, 0);

    for (const auto* id : { "LIST", "bext" })
    {
        SCOPED_TRACE (id);
        // Must come with the comparison below: if the source had no such chunk, two empty blocks
        // would be equal and the test would prove nothing.
        EXPECT_GT (chunk (file ("tagged.wav"), id).getSize(), 0u);
        EXPECT_EQ (chunk (file ("tagged-out.wav"), id), chunk (file ("tagged.wav"), id));
    }

    // WAV to FLAC: the string tags become Vorbis comments.
    ASSERT_EQ (render ({ "tagged.wav", "tagged.flac" }).exitCode, 0);
    const auto comments = flacTags ("tagged.flac");
    EXPECT_TRUE (comments.contains ("Ada Halvorsen")) << comments;
    EXPECT_TRUE (comments.contains ("Fjord")) << comments;
}

TEST_F (RenderLoudness, ReportsTheLoudnessOfInputAndOutput)
{
    // Why -20 LUFS: a sine of amplitude 0.1 has a mean square of 0.005, two channels sum to 0.01,
    // and that is -20 dB; near 1 kHz the K-weighting gain and the -0.691 offset of BS.1770 cancel.
    // Four seconds are enough to fill the 3-second short-term window.
    writeAudio (file ("tone.wav"), sine (2, 48000 * 4, 997.0 / 48000.0, 0.0, 0.1f), 48000.0, 32);
    auto run = render ({ "tone.wav", "out.wav", "--json", "--gain", "12" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto in = run.json()["input"]["loudness"];
    const auto out = run.json()["output"]["loudness"];
    EXPECT_NEAR ((double) in["integratedLufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) in["maxMomentaryLufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) in["maxShortTermLufs"], -20.0, 0.1);
    // A steady tone has no spread of loudness, so its range is zero.
    EXPECT_NEAR ((double) in["rangeLu"], 0.0, 0.1);
    EXPECT_NEAR ((double) out["integratedLufs"], -8.0, 0.1); // +12 dB stays below the knee

    // The same render without --json, to check the text report; --force is needed because out.wav
    // is already there.
    run = render ({ "tone.wav", "out.wav", "--gain", "12", "--force" });
    EXPECT_TRUE (run.err.contains ("input loudness  -20.0 LUFS integrated")) << run.err;
    EXPECT_TRUE (run.err.contains ("output loudness -8.0 LUFS integrated")) << run.err;
}

// Checks the result and the way to it: the output must measure within 0.1 LU of the target, and
// the reported gain must be the one that was used.
TEST_F (RenderLoudness, FindsTheGainForATargetLoudness)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 44100 * 3, 0.5f), 44100.0, 24);

    for (const auto target : { -9.0, -16.0 })
    {
        SCOPED_TRACE (target);
        const auto run = render ({ "in.wav", "target.wav", "--target-lufs", juce::String (target), "--json", "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto report = run.json();
        EXPECT_NEAR ((double) report["output"]["loudness"]["integratedLufs"], target, 0.1);

        // The render is the plain render at the gain found.
        const auto gain = report["target"]["gainDb"].toString();
        // The gain goes back in as the report gives it. If the report rounded it too coarsely, the
        // two renders would differ in some samples and the byte comparison would fail.
        ASSERT_EQ (render ({ "in.wav", "plain.wav", "--gain", gain, "--force" }).exitCode, 0);
        EXPECT_TRUE (file ("target.wav").hasIdenticalContentTo (file ("plain.wav")));
    }
}

TEST_F (RenderDelta, WritesWhatTheClipperTookAway)
{
    const auto input = drumsAndTone (2, 20000, 0.9f);
    writeAudio (file ("in.wav"), input, 44100.0, 32);
    ASSERT_EQ (render ({ "in.wav", "out.wav", "--gain", "9", "--delta", "delta.wav" }).exitCode, 0);

    // The linear chain: the same settings on the input scaled far below the knee.
    auto scaled = input;
    // A power of two changes only a float's exponent, so scaling by 2^-30 and back by 2^30 adds no
    // rounding of its own. A factor such as 0.001 would, and the exact comparison below would
    // fail.
    scaled.applyGain (std::ldexp (1.0f, -30));
    auto linear = renderDirectly (scaled, 44100.0, { { "gain", 9.0f } }, false, 512);
    linear.applyGain (std::ldexp (1.0f, 30));

    const auto out = readAudio (file ("out.wav")).samples;
    const auto delta = readAudio (file ("delta.wav")).samples;
    ASSERT_EQ (delta.getNumSamples(), out.getNumSamples());
    // Makes sure the clipper really worked on this input; otherwise a delta of silence could pass.
    EXPECT_GT (delta.getMagnitude (0, delta.getNumSamples()), 0.1f);

    // The delta is output minus linear chain, so it points against the signal: a peak of 1.5 held
    // at 0.9 leaves -0.6. Adding the linear chain to the delta gives the output back.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (delta.getSample (c, i), out.getSample (c, i) - linear.getSample (c, i)) << i;

    // Nothing clipped, nothing in the delta.
    writeAudio (file ("quiet.wav"), sine (2, 20000, 0.01, 0.0, 0.05f), 44100.0, 32);
    ASSERT_EQ (render ({ "quiet.wav", "quiet-out.wav", "--delta", "quiet-delta.wav" }).exitCode, 0);
    EXPECT_EQ (readAudio (file ("quiet-delta.wav")).samples.getMagnitude (0, 20000), 0.0f);
}

// One unreadable file among four must cost only itself: the other three are rendered and reported,
// and the exit code still says that something failed.
TEST_F (RenderBatch, RendersEveryFileAndReportsEachOnItsOwnLine)
{
    writeAudio (file ("a.wav"), drumsAndTone (2, 20000), 44100.0, 24);
    writeAudio (file ("b.aiff"), drumsAndTone (1, 15000), 48000.0, 16);
    program ({ "flac", "--silent", "--force", "-o", "c.flac", "a.wav" });
    ASSERT_TRUE (file ("bad.wav").replaceWithText ("not audio"));

    const auto run = render ({ "a.wav", "b.aiff", "bad.wav", "c.flac", "--output-dir", "out", "-j", "2", "--json", "--gain", "6" });
    EXPECT_EQ (run.exitCode, 1) << run.err;

    // With two jobs the lines may come in any order, so they are told apart by their input name
    // and not by position. Trimming the end keeps the final newline from counting as a fifth,
    // empty line.
    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    ASSERT_EQ (lines.size(), 4) << run.out;
    int failures = 0;

    for (const auto& line : lines)
    {
        const auto report = jsonOf (line);
        const auto input = report["input"]["file"].toString();
        EXPECT_TRUE (input.isNotEmpty()) << line;

        if (report.hasProperty ("error"))
        {
            ++failures;
            EXPECT_TRUE (input.endsWith ("bad.wav"));
            EXPECT_TRUE (report["error"].toString().contains ("bad.wav"));
        }
    }

    EXPECT_EQ (failures, 1);
    EXPECT_TRUE (run.err.contains ("bad.wav"));

    // Names kept, each output the single-file render, nothing else in the folder.
    for (const auto* name : { "a.wav", "b.aiff", "c.flac" })
    {
        SCOPED_TRACE (name);
        // The same files one at a time, as the reference. The inputs differ in rate, channels and
        // format, so state carried from one job to the next would show here.
        ASSERT_EQ (render ({ name, juce::String ("single-") + name, "--gain", "6" }).exitCode, 0);
        EXPECT_TRUE (file ("out").getChildFile (name).hasIdenticalContentTo (file (juce::String ("single-") + name)));
    }

    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    // This count includes hidden files and the one above leaves them out. Both must be 3, so a
    // hidden temporary file left behind fails the test.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);

    // --format changes the extension and the format; all good, exit 0, text on stderr.
    const auto flacRun = render ({ "a.wav", "b.aiff", "--output-dir", "flacs", "--format", "flac" });
    EXPECT_EQ (flacRun.exitCode, 0) << flacRun.err;
    EXPECT_TRUE (flacRun.out.isEmpty());
    EXPECT_TRUE (flacRun.err.contains ("a.wav") && flacRun.err.contains ("b.aiff")) << flacRun.err;
    EXPECT_TRUE (file ("flacs/a.flac").existsAsFile() && file ("flacs/b.flac").existsAsFile());
}

// A script reading the JSON must be able to tell which input failed and why, so a failure still
// yields a report, with the exit code set to 1.
TEST_F (RenderBatch, AFailedSingleRenderStillPrintsItsJson)
{
    ASSERT_TRUE (file ("bad.wav").replaceWithText ("not audio"));
    const auto run = render ({ "bad.wav", "out.wav", "--json" });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.json()["input"]["file"].toString().endsWith ("bad.wav"));
    EXPECT_TRUE (run.json()["error"].toString().contains ("not a valid WAV file"));
}

TEST_F (RenderPipes, ReadsAndWritesWavStreams)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 30000), 44100.0, 24);
    // 32-bit output keeps the processed samples free of dither and integer rounding, so the pipe
    // renders can be compared with this one sample for sample.
    ASSERT_EQ (render ({ "in.wav", "file.wav", "--gain", "6", "--bits", "32" }).exitCode, 0);

    const auto expected = readAudio (file ("file.wav")).samples;

    // From a pipe: the same samples as from the file.
    auto run = shell ("cat in.wav | \"$RENDER\" - from-pipe.wav --gain 6 --bits 32");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (identical (readAudio (file ("from-pipe.wav")).samples, expected));

    // To a pipe: the same samples, and the report on stderr.
    run = shell ("\"$RENDER\" in.wav - --gain 6 --bits 32 --json < /dev/null | cat > stream.wav");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.contains ("\"output\"")) << run.err;
    // The stream, saved, reads to the samples of the file.
    auto stream = AudioFileReader::open (file ("stream.wav"));
    juce::AudioBuffer<float> streamed (2, 30001);
    // A pipe cannot be rewound to fill in lengths once they are known, so the end of the stream
    // needs its own check. One frame more than the input's 30000 is asked for; getting exactly
    // 30000 shows that the reader stops at the true end.
    ASSERT_EQ (stream->read (streamed.getArrayOfWritePointers(), 30001), 30000);
    // Drops the spare frame and keeps the rest; without the third argument JUCE need not preserve
    // the contents.
    streamed.setSize (2, 30000, true);
    EXPECT_TRUE (identical (streamed, expected));

    // Pipe to pipe, twice through the clipper.
    run = shell ("cat in.wav | \"$RENDER\" - - --gain 6 --bits 32 | \"$RENDER\" - twice.wav --bits 32 --gain 6");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // file.wav already holds the first pass at gain 6, so one more pass over it equals the two in
    // the pipeline.
    ASSERT_EQ (render ({ "file.wav", "twice-from-file.wav", "--gain", "6", "--bits", "32" }).exitCode, 0);
    EXPECT_TRUE (identical (readAudio (file ("twice.wav")).samples, readAudio (file ("twice-from-file.wav")).samples));

    // FLAC comes through a pipe as well, kept in a temporary file on the way.
    program ({ "flac", "--silent", "--force", "-o", "in.flac", "in.wav" });
    run = shell ("cat in.flac | \"$RENDER\" - from-flac-pipe.wav --bits 32");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    ASSERT_EQ (render ({ "in.flac", "from-flac-file.wav", "--bits", "32" }).exitCode, 0);
    EXPECT_TRUE (identical (readAudio (file ("from-flac-pipe.wav")).samples, readAudio (file ("from-flac-file.wav")).samples));
}

TEST_F (RenderLoudness, PeaksAndGainReductionIgnoreWhatCarriesNoSignal)
{
    // An infinity among samples peaking at -6 dBFS: the finite peak, and a count.
    auto signal = sine (1, 10000, 0.01, 0.0, 0.5f);
    // Only a float file can carry an infinity, hence the 32-bit input. A peak search that let it
    // through would report an infinite level instead of 20 log10 (0.5) = -6.02 dB.
    signal.setSample (0, 5000, std::numeric_limits<float>::infinity());
    writeAudio (file ("inf.wav"), signal, 44100.0, 32);
    auto run = render ({ "inf.wav", "out.wav", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NEAR ((double) run.json()["input"]["samplePeakDbfs"], -6.02, 0.01);
    // The type is checked first because the cast below would also turn a double or a numeric
    // string into 1.
    EXPECT_TRUE (run.json()["input"]["nonFiniteSamples"].isInt() || run.json()["input"]["nonFiniteSamples"].isInt64());
    EXPECT_EQ ((int) run.json()["input"]["nonFiniteSamples"], 1);

    // A burst far below the knee, then silence the filters' tails die away into.
    juce::AudioBuffer<float> burst (2, 44100);
    burst.clear();
    for (int c = 0; c < 2; ++c)
        burst.copyFrom (c, 0, sine (1, 2000, 0.05, 0.0, 0.1f), 0, 0, 2000);
    writeAudio (file ("burst.wav"), burst, 44100.0, 32);
    run = render ({ "burst.wav", "burst-out.wav", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // Gain reduction is a ratio, and in a dying tail a ratio means little: 1e-12 against 2e-12 is
    // 6 dB, though neither can be heard. Such differences must count neither as changed samples
    // nor as reduction.
    EXPECT_EQ ((int) run.json()["clipping"]["changedSamples"], 0);
    EXPECT_EQ ((double) run.json()["clipping"]["peakGainReductionDb"], 0.0);
}

TEST_F (RenderBatch, AStopLeavesOnlyCompleteFiles)
{
    // Eight copies of five seconds each, shared by two jobs, so there is normally still work to do
    // when the signal arrives.
    writeAudio (file ("in.wav"), drumsAndTone (2, 44100 * 5), 44100.0, 24);
    juce::StringArray inputs;

    for (int i = 0; i < 8; ++i)
    {
        const auto name = "in" + juce::String (i) + ".wav";
        ASSERT_TRUE (file ("in.wav").copyFileTo (file (name)));
        inputs.add (name);
    }

    // SIGTERM to the batch alone, as soon as a render has begun (its hidden temporary file
    // is there): whenever it lands, the folder may hold only whole renders.
    const auto run = shell ("\"$RENDER\" " + inputs.joinIntoString (" ") + " --output-dir out -j 2 --gain 6 < /dev/null & batch=$!; "
                                                                           "until [ -n \"$(ls -A out 2>/dev/null)\" ]; do :; done; kill -TERM $batch; wait $batch; echo $?");
    // The shell prints the status that wait collected from the batch, so it is read from the
    // output; the shell's own exit code would be that of echo. 130 means the batch was stopped, 0
    // that it had finished before the signal could take effect.
    const auto status = run.out.trim();
    EXPECT_TRUE (status == "130" || status == "0") << status << "\n"
                                                   << run.err;

    ASSERT_EQ (render ({ "in.wav", "single.wav", "--gain", "6" }).exitCode, 0);
    // Equal counts with and without hidden files mean that no temporary file outlived the stop.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"),
               file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"));

    // How many files are there depends on when the signal landed. All the inputs are copies of
    // in.wav, so one reference render serves for whichever of them were completed, and a truncated
    // file would differ from it.
    for (const auto& entry : juce::RangedDirectoryIterator (file ("out"), false, "*", juce::File::findFiles))
        EXPECT_TRUE (entry.getFile().hasIdenticalContentTo (file ("single.wav"))) << entry.getFile().getFileName();
}
