#include "render/Platform.h"

#include "render/ExternalText.h"
#include "render/RenderError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

extern char** environ;

namespace halvorn
{
namespace Platform
{
    juce::StringArray commandLineArguments (int argc, char* argv[])
    {
        juce::StringArray arguments;

        for (int i = 1; i < argc; ++i)
            arguments.add (ExternalText::fromBytes (argv[i]));

        return arguments;
    }

    SNDFILE* openSoundFile (const juce::File& file, int mode, SF_INFO& info)
    {
        return sf_open (file.getFullPathName().toRawUTF8(), mode, &info);
    }

    int standardInputDescriptor()
    {
        return STDIN_FILENO;
    }

    void setStandardStreamsBinary()
    {
    }

    bool standardErrorIsTerminal()
    {
        return isatty (STDERR_FILENO) != 0;
    }

    bool isRegularFile (const juce::File& file)
    {
        struct stat status
        {
        };

        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first
        {
        }, second {};

        if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
            return a == b;

        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    // The child is reaped under the lock, and requestStop() signals under it: until then
    // the ended child stays a zombie, so its pid cannot go to another process in between.
    struct ChildProcess::Impl
    {
        std::mutex lock;
        pid_t pid = -1;
        int output = -1;
    };

    ChildProcess::ChildProcess (const juce::File& program, const juce::StringArray& arguments)
        : impl (std::make_unique<Impl>())
    {
        int fds[2];

        if (pipe (fds) != 0)
            throw RenderError ("cannot start a process for " + arguments.joinIntoString (" ").toStdString());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> strings { program.getFullPathName().toStdString() };

        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        const auto result = posix_spawn (&impl->pid, strings[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);

        if (result != 0)
        {
            close (fds[0]);
            throw RenderError ("cannot start " + strings[0] + ": " + std::strerror (result));
        }

        impl->output = fds[0];
    }

    ChildProcess::~ChildProcess()
    {
        if (impl->output >= 0)
            close (impl->output);

        if (impl->pid > 0)
            waitForExit();
    }

    juce::String ChildProcess::readAllOutput()
    {
        juce::MemoryOutputStream text;
        char buffer[4096];

        for (;;)
        {
            const auto got = ::read (impl->output, buffer, sizeof (buffer));

            if (got > 0)
                text.write (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        return text.toUTF8();
    }

    int ChildProcess::waitForExit()
    {
        const auto pid = impl->pid;

        if (pid <= 0)
            return -1;

        siginfo_t info {};

        while (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) < 0)
            if (errno != EINTR)
                break;

        const std::lock_guard<std::mutex> guard (impl->lock);
        int status = 0;

        while (waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;

        impl->pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    void ChildProcess::requestStop()
    {
        const std::lock_guard<std::mutex> guard (impl->lock);

        if (impl->pid > 0)
            kill (impl->pid, SIGTERM);
    }
}
}
