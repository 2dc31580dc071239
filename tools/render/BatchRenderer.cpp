/*
 * Turns a list of inputs into jobs, runs each in a child process and merges what the children
 * print into one pair of streams. The calling thread first checks the folder and the output names,
 * and gives up before any render if a file would be replaced without permission. Worker threads
 * then claim jobs through a shared index, start a child and block on its output, while the calling
 * thread polls for a stop request. One mutex guards the index, the failure flag, the jobs'
 * progress and the workers' printing.
 */
#include "render/BatchRenderer.h"

#include "render/AlbumLoudness.h"
#include "render/Platform.h"
#include "render/RenderError.h"
#include "render/RenderReport.h"

#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace halvorn
{
namespace BatchRenderer
{
    namespace
    {
        bool isLossyName (const juce::File& input)
        {
            return input.hasFileExtension (".ogg;.opus;.mp3;.oga");
        }

        // The output's extension: --format's, else IN's own when the tool writes it (".aiff"
        // stays ".aiff"), else .wav. A lossy IN becomes FLAC: a second lossy generation is
        // asked for with --format, never made by default.
        juce::String outputExtensionFor (const RenderOptions& options, const juce::File& input)
        {
            auto kind = AudioFileFormats::Kind::wav;

            if (options.batchFormat)
                return AudioFileFormats::extension (*options.batchFormat);

            // This test has to come before kindForExtension, which would otherwise hand back the
            // lossy extension for any of these names it recognises.
            if (isLossyName (input))
                return AudioFileFormats::extension (AudioFileFormats::Kind::flac);

            if (AudioFileFormats::kindForExtension (input.getFileExtension(), kind))
                return input.getFileExtension();

            return AudioFileFormats::extension (AudioFileFormats::Kind::wav);
        }

        // One input's progress through the batch. A job that is skipped, not yet claimed or failed
        // to start has no process, and the polling loop in run relies on that to tell which
        // children are running.
        struct Job
        {
            juce::File input, output;
            juce::String inputAsGiven, outputAsGiven;
            std::unique_ptr<Platform::ChildProcess> process;
            bool finished = false;
            bool skipped = false;
        };

        // Workers call this with the lock held, so the text and the JSON record stay together. The
        // record is trimmed and given a single newline to keep it apart from the next one.
        void printFailure (const RenderOptions& options, const Job& job, const juce::String& message)
        {
            std::cerr << "halvorn-render: " << job.inputAsGiven << ": " << message << "\n";

            if (options.json)
                std::cout << RenderReport::errorJson (job.input.getFullPathName(), message).trimEnd() << "\n";
        }
    }

    int run (const RenderOptions& options, const juce::File& program, const std::atomic<bool>& stopRequested)
    {
        // An analysis batch writes nothing, so it has no folder and no outputs to check.
        const auto analysis = options.analyze;
        const auto folder = options.outputDirectory.value_or (juce::File());

        if (! analysis && folder.existsAsFile())
            throw RenderError ("--output-dir " + folder.getFullPathName().toStdString() + " is a file, not a directory");

        // createDirectory returns a juce::Result, whose ! is true on failure, so this throws only
        // when the folder is missing and could not be made.
        if (! analysis && ! folder.isDirectory() && ! folder.createDirectory())
            throw RenderError ("cannot create the directory " + folder.getFullPathName().toStdString());

        // Sized once, here: the workers keep pointers to elements, which a later resize would
        // leave dangling.
        std::vector<Job> jobs (options.batchInputs.size());
        juce::StringArray outputNames, existing;
        auto folderAsGiven = options.outputDirectoryAsGiven;

        // Trailing separators go because one is added when the names are joined: "out//" becomes
        // "out", then "out/kick.wav". The length test keeps a lone "/" from becoming an empty
        // name.
        while (folderAsGiven.length() > 1 && folderAsGiven.endsWithChar (juce::File::getSeparatorChar()))
            folderAsGiven = folderAsGiven.dropLastCharacters (1);

        for (size_t i = 0; i < jobs.size(); ++i)
        {
            auto& job = jobs[i];
            job.input = options.batchInputs[i];
            job.inputAsGiven = options.batchInputsAsGiven[(int) i];

            if (analysis)
                continue;

            const auto fileName = job.input.getFileNameWithoutExtension() + outputExtensionFor (options, job.input);
            job.output = folder.getChildFile (fileName);
            job.outputAsGiven = folderAsGiven + juce::File::getSeparatorString() + fileName;

            // Only the bare file name survives into the folder, so a/kick.wav and b/kick.wav would
            // both become kick.wav there and the later one would overwrite the earlier.
            if (outputNames.contains (job.output.getFullPathName()))
                throw usageError ("two inputs would both be written to " + job.output.getFullPathName().toStdString() + ": give them different names");

            outputNames.add (job.output.getFullPathName());

            // A link whose target is gone does not count as existing, yet writing to its name
            // would still affect it, so links are tested for separately.
            if (job.output.exists() || job.output.isSymbolicLink())
            {
                // Skipping is tested first, so it wins when --force is given as well. Names to be
                // refused are collected rather than thrown one by one, so that the user sees them
                // all at once.
                if (options.skipExisting)
                    job.skipped = true;
                else if (! options.force)
                    existing.add (job.outputAsGiven);
            }
        }

        // Nothing is rendered when a file would be replaced unasked: a batch is all or none.
        if (! existing.isEmpty())
        {
            for (const auto& file : existing)
                std::cerr << "halvorn-render: " << file << " exists: pass --force (-y) to replace it, or --skip-existing to leave it\n";

            return RenderError::badUsage;
        }

        for (const auto& job : jobs)
        {
            if (job.skipped)
            {
                if (options.json)
                    std::cout << RenderReport::skippedJson (job.input, job.output);
                else
                    std::cerr << "halvorn-render: skipped " << job.inputAsGiven << ": " << job.outputAsGiven << " exists (--skip-existing)\n";
            }
            else if (! options.batchFormat && isLossyName (job.input))
            {
                std::cerr << "halvorn-render: " << job.inputAsGiven << " is lossy: writing it as FLAC (" << job.outputAsGiven
                          << ") rather than encoding it again; --format names another format\n";
            }
        }

        // Puts the skip records out now rather than after the album measurement and the first
        // render, which may take long.
        std::cout << std::flush;

        // An album's gain is found here, over all its files, and handed to each of them.
        std::optional<juce::String> albumGain;

        // Formatted once, to three decimals, so every child is given the same text: a gain of
        // -2.71828 is passed on as "-2.718".
        if (options.album)
            albumGain = juce::String (AlbumLoudness::findGain (options, stopRequested), 3);

        // A job count of zero or less means one process per CPU; jmax keeps at least one worker
        // whatever the system reports.
        const auto processes = (size_t) juce::jmax (1, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
        std::mutex lock;
        size_t next = 0;
        bool anyFailed = false;

        // The body of each worker thread. It uses run's locals by reference, so the threads must
        // be joined before run returns.
        auto work = [&] {
            for (;;)
            {
                Job* job = nullptr;
                {
                    // Claiming a job and starting its child happen under one hold of the lock.
                    // Otherwise the polling loop could see the last job claimed but no process for
                    // it yet, take the batch as done and leave early.
                    const std::lock_guard<std::mutex> guard (lock);

                    // Moves the shared index past skipped jobs: if the first two are skipped, the
                    // first worker here goes from 0 to 2.
                    while (next < jobs.size() && jobs[next].skipped)
                        ++next;

                    // The stop flag is read at each claim, so a stop ends the taking of new jobs,
                    // while a worker already waiting on a child stays with it until the child
                    // exits.
                    if (next >= jobs.size() || stopRequested.load())
                        return;

                    job = &jobs[next++];
                    auto arguments = options.perFileArguments;

                    if (options.json)
                        arguments.add ("--json");

                    // The child works in the same folder, so the names as given reach its
                    // report; after "--" a name may start with "-".
                    if (albumGain)
                        arguments.addArray ({ "--album-gain", *albumGain });

                    arguments.add ("--");
                    arguments.add (job->inputAsGiven);

                    if (! analysis)
                        arguments.add (job->outputAsGiven);

                    try
                    {
                        job->process = std::make_unique<Platform::ChildProcess> (program, arguments);
                    }
                    catch (const RenderError& error)
                    {
                        // A child that could not be started counts as one failed file. Its process
                        // stays null, and continue leaves the locked scope, so the lock is free
                        // before the next claim.
                        anyFailed = true;
                        job->finished = true;
                        printFailure (options, *job, error.what());
                        std::cout << std::flush;
                        continue;
                    }
                }

                // Both calls block, so they run without the lock; holding it would serialise the
                // children and stall the polling loop. Output is drained before the wait, since a
                // child stuck writing to a full pipe would never exit.
                const auto text = job->process->readAllOutput();
                const auto exitCode = job->process->waitForExit();

                // Held until the whole report is printed, so the lines of two files finishing
                // together do not interleave.
                const std::lock_guard<std::mutex> guard (lock);
                job->finished = true;
                bool printedJson = false;

                for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
                {
                    // With --json, lines that open an object go to standard output and the rest to
                    // standard error, which keeps standard output machine-readable. Without it
                    // every line goes to standard error.
                    if (options.json && line.startsWithChar ('{'))
                    {
                        std::cout << line << "\n";
                        printedJson = true;
                    }
                    else if (line.isNotEmpty())
                    {
                        std::cerr << line << "\n";
                    }
                }

                if (exitCode != 0)
                {
                    anyFailed = true;

                    // A child ended by SIGTERM during a stop is expected and not reported as
                    // killed. The other branch adds a JSON error only when the child printed no
                    // object of its own, so that one failure does not give two records.
                    if (const auto signal = job->process->endingSignal(); signal.isNotEmpty() && ! (stopRequested.load() && signal == "SIGTERM"))
                        printFailure (options, *job, "the render was killed by " + signal + "; nothing was written for it");
                    else if (options.json && ! printedJson && exitCode != RenderError::interrupted)
                        std::cout << RenderReport::errorJson (job->input.getFullPathName(), "exit status " + juce::String (exitCode)).trimEnd() << "\n";
                }

                std::cout << std::flush;
                std::cerr << std::flush;
            }
        };

        std::vector<std::thread> workers;

        // No more threads than jobs: 3 files with 8 processes allowed start 3 workers, and an
        // empty list starts none.
        for (size_t i = 0; i < std::min (processes, jobs.size()); ++i)
            workers.emplace_back (work);

        // A stop request reaches the children from here: a terminal's Ctrl-C reaches them
        // by itself, a SIGTERM to this process alone does not.
        for (bool stopsSent = false;;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Starts from whether anything is left to claim; a child still running then clears
                // it. After a stop the loop therefore goes on until the running children have
                // finished.
                bool allDone = next >= jobs.size() || stopRequested.load();

                for (auto& job : jobs)
                {
                    if (job.process != nullptr && ! job.finished)
                    {
                        allDone = false;

                        if (stopRequested.load() && ! stopsSent)
                            job.process->requestStop();
                    }
                }

                stopsSent = stopsSent || stopRequested.load();

                if (allDone)
                    break;
            }

            // The guard's scope has ended here, so workers can claim and print during the sleep.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        for (auto& worker : workers)
            worker.join();

        // Tested before the failure flag, because children ended by the stop may have set that
        // flag too.
        if (stopRequested.load())
            return RenderError::interrupted;

        return anyFailed ? 1 : 0;
    }
}
}
