#include "render/BatchRenderer.h"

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
        juce::File outputFor (const RenderOptions& options, const juce::File& input)
        {
            auto kind = AudioFileFormats::Kind::wav;
            auto extension = AudioFileFormats::extension (kind);

            if (options.batchFormat)
                extension = AudioFileFormats::extension (*options.batchFormat);
            else if (AudioFileFormats::kindForExtension (input.getFileExtension(), kind))
                extension = input.getFileExtension(); // ".aiff" stays ".aiff"

            return options.outputDirectory->getChildFile (input.getFileNameWithoutExtension() + extension);
        }

        struct Job
        {
            juce::File input, output;
            std::unique_ptr<Platform::ChildProcess> process;
            bool finished = false;
        };
    }

    int run (const RenderOptions& options, const juce::File& program, const std::atomic<bool>& stopRequested)
    {
        const auto& folder = *options.outputDirectory;

        if (folder.existsAsFile())
            throw RenderError ("--output-dir " + folder.getFullPathName().toStdString() + " is a file, not a directory");

        if (! folder.isDirectory() && ! folder.createDirectory())
            throw RenderError ("cannot create the directory " + folder.getFullPathName().toStdString());

        std::vector<Job> jobs (options.batchInputs.size());
        juce::StringArray outputNames;

        for (size_t i = 0; i < jobs.size(); ++i)
        {
            jobs[i].input = options.batchInputs[i];
            jobs[i].output = outputFor (options, jobs[i].input);

            if (outputNames.contains (jobs[i].output.getFullPathName()))
                throw usageError ("two inputs would both be written to " + jobs[i].output.getFullPathName().toStdString() + ": give them different names");

            outputNames.add (jobs[i].output.getFullPathName());
        }

        const auto processes = (size_t) juce::jmax (1, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
        std::mutex lock;
        size_t next = 0;
        bool anyFailed = false;

        auto work = [&] {
            for (;;)
            {
                Job* job = nullptr;
                {
                    const std::lock_guard<std::mutex> guard (lock);

                    if (next >= jobs.size() || stopRequested.load())
                        return;

                    job = &jobs[next++];
                    auto arguments = options.perFileArguments;

                    if (options.json)
                        arguments.add ("--json");

                    arguments.add (job->input.getFullPathName());
                    arguments.add (job->output.getFullPathName());

                    try
                    {
                        job->process = std::make_unique<Platform::ChildProcess> (program, arguments);
                    }
                    catch (const RenderError& error)
                    {
                        anyFailed = true;
                        std::cerr << "halvorn-render: " << job->input.getFullPathName() << ": " << error.what() << "\n";
                        continue;
                    }
                }

                const auto text = job->process->readAllOutput();
                const auto exitCode = job->process->waitForExit();

                const std::lock_guard<std::mutex> guard (lock);
                job->finished = true;
                bool printedJson = false;

                for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
                {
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

                    if (options.json && ! printedJson && exitCode != RenderError::interrupted)
                        std::cout << RenderReport::errorJson (job->input.getFullPathName(), "exit status " + juce::String (exitCode)).trimEnd() << "\n";
                }

                std::cout << std::flush;
                std::cerr << std::flush;
            }
        };

        std::vector<std::thread> workers;

        for (size_t i = 0; i < std::min (processes, jobs.size()); ++i)
            workers.emplace_back (work);

        // A stop request reaches the children from here: a terminal's Ctrl-C reaches them
        // by itself, a SIGTERM to this process alone does not.
        for (bool stopsSent = false;;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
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

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        for (auto& worker : workers)
            worker.join();

        if (stopRequested.load())
            return RenderError::interrupted;

        return anyFailed ? 1 : 0;
    }
}
}
