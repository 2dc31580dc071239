/*
 * Peeks at and replays standard input, creates output files and renames them into place, and runs
 * child processes, on POSIX calls. An output file is written through NewFileStream, which holds a
 * flock on it while it is open; moveIntoPlace then sets its permissions and gives it its final
 * name, and removeIfAbandoned takes a lock it can get as the sign that nobody is writing. A
 * ChildProcess sends its output through a pipe, which the caller should read to its end before
 * waiting for the exit, since a child facing a full pipe blocks. requestStop may come from another
 * thread, so the pid is guarded by a mutex.
 */
#include "render/Platform.h"

#include "render/RenderError.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <mutex>
#include <string>
#include <thread>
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
            arguments.add (juce::String::fromUTF8 (argv[i]));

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

    // A read from a pipe may return less than asked for before the end, so the loop goes on until
    // the buffer is full or a read gives 0. An error gives -1 even when some bytes had already
    // arrived.
    long readBytes (int descriptor, void* buffer, size_t size)
    {
        size_t got = 0;

        while (got < size)
        {
            const auto n = ::read (descriptor, static_cast<char*> (buffer) + got, size - got);

            if (n == 0)
                break;

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;

                return -1;
            }

            got += (size_t) n;
        }

        return (long) got;
    }

    long peekStandardInput (void* buffer, size_t size)
    {
        // On a pipe lseek fails, so the call returns before it has consumed anything. The position
        // is remembered rather than taken as 0, since the descriptor may have been handed over
        // partway into its file.
        const auto start = ::lseek (STDIN_FILENO, 0, SEEK_CUR);

        if (start < 0)
            return -1;

        const auto got = readBytes (STDIN_FILENO, buffer, size);
        return ::lseek (STDIN_FILENO, start, SEEK_SET) == start ? got : -1;
    }

    bool standardInputNeedsAFile()
    {
        return false;
    }

    int standardInputFromStart (const void* prefix, size_t size, bool& closeIt)
    {
        closeIt = false;

        int fds[2];

        // Close-on-exec keeps the pipe out of programs started later: one that held a copy of the
        // write end would keep the reader from seeing the end.
        if (pipe2 (fds, O_CLOEXEC) != 0)
            return -1;

        // A copy, because the thread is detached and may still be writing the prefix after the
        // caller's buffer is gone.
        std::string head (static_cast<const char*> (prefix), size);

        // The feeder ends when the input does or the reader closes its end; it is never
        // joined, since it may wait on an input that has nothing more to give.
        std::thread ([head, output = fds[1]] {
            // A write to a pipe whose reader has closed raises SIGPIPE in the writing thread,
            // which by default ends the whole process. Blocked here, it leaves the write to fail
            // with EPIPE, and the feeder just stops.
            sigset_t brokenPipe;
            sigemptyset (&brokenPipe);
            sigaddset (&brokenPipe, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &brokenPipe, nullptr);

            // Writes the whole block or returns false. A write may take only part: if 60 of 100
            // bytes go, the next round offers the remaining 40 from where it stopped.
            auto put = [output] (const char* data, size_t count) {
                while (count > 0)
                {
                    const auto n = ::write (output, data, count);

                    if (n < 0 && errno == EINTR)
                        continue;

                    if (n <= 0)
                        return false;

                    data += n;
                    count -= (size_t) n;
                }

                return true;
            };

            std::vector<char> buffer (1 << 16);

            // An empty prefix counts as written, so the loop goes straight on to the input. The
            // end of the input, a read error and a failed write each clear `more`, and closing the
            // write end then shows the reader the end.
            for (auto more = put (head.data(), head.size()); more;)
            {
                const auto n = ::read (STDIN_FILENO, buffer.data(), buffer.size());

                if (n < 0 && errno == EINTR)
                    continue;

                more = n > 0 && put (buffer.data(), (size_t) n);
            }

            ::close (output);
        }).detach();

        closeIt = true;
        return fds[0];
    }

    bool standardErrorIsTerminal()
    {
        return isatty (STDERR_FILENO) != 0;
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first
        {
        }, second {};

        // stat follows links, so a link and its target give the same device and inode. Where
        // either file cannot be looked up, as when it does not exist yet, only the paths are left
        // to compare.
        if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
            return a == b;

        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    juce::File executableFile()
    {
#ifdef __linux__
        std::vector<char> path (4096);

        for (;;)
        {
            // readlink cuts a long path short without an error and adds no terminating zero. A
            // length equal to the buffer's size may therefore be a cut path: 4096 bytes in a
            // buffer of 4096 leads to another try with 8192.
            const auto length = readlink ("/proc/self/exe", path.data(), path.size());

            if (length < 0)
                break;

            if ((size_t) length < path.size())
                return juce::File (juce::String::fromUTF8 (path.data(), (int) length));

            path.resize (path.size() * 2);
        }
#endif
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    // An fd of -1 means the file is not open, and openError stays 0 unless the open failed.
    // `position` is counted here, so getPosition needs no system call.
    struct NewFileStream::Impl
    {
        int fd = -1;
        int openError = 0;
        juce::int64 position = 0;
        juce::String error;

        // Reads errno, so it has to come right after the call that failed. It returns false so
        // that a caller can return its result directly.
        bool fail (const char* what)
        {
            error = juce::String (what) + ": " + juce::String::fromUTF8 (std::strerror (errno)); // the C locale: ASCII
            return false;
        }
    };

    NewFileStream::NewFileStream (const juce::File& file)
        : impl (std::make_unique<Impl>())
    {
        // O_EXCL makes the test for the name and the creation one step, so two runs cannot both
        // create the same file. The mode gives read and write to the owner alone.
        impl->fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        if (impl->fd < 0)
        {
            impl->openError = errno;
            impl->fail ("cannot create it");
            return;
        }

        // The lock says "being written" to a later run that finds the file.
        flock (impl->fd, LOCK_EX | LOCK_NB);
    }

    NewFileStream::~NewFileStream()
    {
        if (impl->fd >= 0)
            ::close (impl->fd);
    }

    bool NewFileStream::openedOk() const noexcept { return impl->fd >= 0; }
    // A link under the name can show as ELOOP, because of O_NOFOLLOW, as well as EEXIST; either
    // way the name is in use and another one may work.
    bool NewFileStream::nameWasTaken() const noexcept { return impl->openError == EEXIST || impl->openError == ELOOP; }
    const juce::String& NewFileStream::getError() const noexcept { return impl->error; }

    void NewFileStream::flush() {}

    bool NewFileStream::setPosition (juce::int64 position)
    {
        if (impl->fd < 0 || ::lseek (impl->fd, (off_t) position, SEEK_SET) < 0)
            return impl->fail ("seek failed");

        impl->position = position;
        return true;
    }

    juce::int64 NewFileStream::getPosition()
    {
        return impl->position;
    }

    // Goes on after a partial write. `position` advances with each piece, so after a failure it
    // still counts the bytes that did go out.
    bool NewFileStream::write (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto written = impl->fd < 0 ? -1 : ::write (impl->fd, bytes, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return impl->fail ("write failed");
            }

            bytes += written;
            numBytes -= (size_t) written;
            impl->position += written;
        }

        return true;
    }

    // Ownership and mode are set through the descriptor before the rename, so the file never
    // stands under its final name with the temporary one's permissions.
    void moveIntoPlace (const juce::File& temporary, const juce::File& target, bool mayReplace)
    {
        const auto from = temporary.getFullPathName().toStdString();
        const auto to = target.getFullPathName().toStdString();
        auto failed = [&] (const std::string& what) {
            return RenderError ("cannot move the finished file into place as " + to + ": " + what + ": " + std::strerror (errno));
        };

        // Opened anew: libFLAC may have replaced the file while it wrote the tags.
        const auto fd = ::open (from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat written
        {
        };

        if (fd < 0 || fstat (fd, &written) != 0 || ! S_ISREG (written.st_mode))
        {
            if (fd >= 0)
                ::close (fd);

            throw failed ("the finished file is gone");
        }

        struct stat replaced
        {
        };

        // The mode is masked with 0777, so set-user-ID, set-group-ID and sticky bits are not
        // carried over to the new file.
        if (::stat (to.c_str(), &replaced) == 0 && S_ISREG (replaced.st_mode))
        {
            // Where this user may not give the file its owner, the group may still go.
            if ((replaced.st_uid != written.st_uid || replaced.st_gid != written.st_gid) && fchown (fd, replaced.st_uid, replaced.st_gid) != 0)
                (void) fchown (fd, (uid_t) -1, replaced.st_gid);

            (void) fchmod (fd, replaced.st_mode & 0777);
        }
        else
        {
            // umask can be read only by setting it, so it is set to 0 and put back at once. A mask
            // of 022 gives 0666 & ~022 = 0644.
            const auto mask = umask (0);
            umask (mask);
            (void) fchmod (fd, 0666 & ~mask);
        }

        ::close (fd);

        if (mayReplace)
        {
            // rename swaps the name in one step: whoever opens the target gets either the old file
            // or the finished one.
            if (::rename (from.c_str(), to.c_str()) != 0)
                throw failed ("rename");

            return;
        }

        // Where the file system cannot rename without replacing, a link fails as it should
        // where the name exists; where it has no links either, the check comes just before.
#ifdef RENAME_NOREPLACE
        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return;

        // These errors mean that the kernel or the file system does not know the flag. Others,
        // EEXIST among them, skip the fallback and are reported below with errno as it stands.
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
#endif
        {
            // link refuses an existing name by itself. Once it succeeds the file has both names,
            // and removing the temporary one completes the move.
            if (::link (from.c_str(), to.c_str()) == 0)
            {
                ::unlink (from.c_str());
                return;
            }

            if (errno != EEXIST)
            {
                // Setting errno sends a name found here to the same usage error as the other two
                // ways. If the rename fails instead, its own errno reaches the last throw.
                if (::access (to.c_str(), F_OK) == 0)
                    errno = EEXIST;
                else if (::rename (from.c_str(), to.c_str()) == 0)
                    return;
            }
        }

        if (errno == EEXIST)
            throw usageError (to + " appeared while it was being rendered: pass --force (-y) to replace it");

        throw failed ("rename");
    }

    bool removeIfAbandoned (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW
        // refuses a link, so what is examined is not some file elsewhere.
        const auto fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return false;

        struct stat info
        {
        };
        // The lock is tried last, after the file has proved to be a regular one of this user.
        // LOCK_NB makes it fail at once while a NewFileStream holds its lock; once taken, it is
        // held across the unlink.
        const auto abandoned = fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == geteuid() && flock (fd, LOCK_EX | LOCK_NB) == 0;
        const auto removed = abandoned && ::unlink (path.c_str()) == 0;
        ::close (fd);
        return removed;
    }

    // The child is reaped under the lock, and requestStop() signals under it: until then
    // the ended child stays a zombie, so its pid cannot go to another process in between.
    struct ChildProcess::Impl
    {
        std::mutex lock;
        pid_t pid = -1;
        int output = -1;
        int signal = 0;
    };

    ChildProcess::ChildProcess (const juce::File& program, const juce::StringArray& arguments)
        : impl (std::make_unique<Impl>())
    {
        int fds[2];

        if (pipe (fds) != 0)
            throw RenderError ("cannot start a process for " + arguments.joinIntoString (" ").toStdString());

        // The strings and the pointers to them are built before fork, since the child may not
        // allocate. `strings` must not grow once argv points into it.
        std::vector<std::string> strings { program.getFullPathName().toStdString() };

        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        // The child tells why exec failed through this pipe, which exec closes otherwise.
        int status[2];

        if (pipe2 (status, O_CLOEXEC) != 0)
        {
            close (fds[0]);
            close (fds[1]);
            throw RenderError ("cannot start " + strings[0] + ": " + std::strerror (errno));
        }

        const auto parent = getpid();
        const auto pid = fork();

        if (pid == 0)
        {
            // Only async-signal-safe calls from here on: the parent has other threads.
#ifdef __linux__
            prctl (PR_SET_PDEATHSIG, SIGTERM);

            // The death signal covers only a parent that ends after prctl. If it ended before, the
            // child already has another parent, which the pid taken before fork reveals.
            if (getppid() != parent)
                _exit (127);
#endif
            const auto input = open ("/dev/null", O_RDONLY);

            if (input < 0 || dup2 (input, STDIN_FILENO) < 0 || dup2 (fds[1], STDOUT_FILENO) < 0 || dup2 (fds[1], STDERR_FILENO) < 0)
                _exit (127);

            close (fds[0]);
            close (fds[1]);
            close (input);
            close (status[0]);
            execve (argv[0], argv.data(), environ);
            const auto error = errno;
            (void) ::write (status[1], &error, sizeof (error));
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise be run and flushed twice.
            _exit (127);
        }

        const auto forkError = errno;
        // The parent has to give up its write ends: readAllOutput would never see the end of the
        // output, nor the read below the end of the status pipe.
        close (fds[1]);
        close (status[1]);
        int execError = pid < 0 ? forkError : 0;

        if (pid > 0)
        {
            impl->pid = pid;

            // Waits until exec closes the pipe, which leaves execError at 0, or until the child
            // sends its errno, such as ENOENT for a missing program. A child that gives up before
            // exec sends nothing, and shows only later as exit code 127.
            while (::read (status[0], &execError, sizeof (execError)) < 0 && errno == EINTR)
            {
            }
        }

        close (status[0]);

        if (execError != 0)
        {
            close (fds[0]);

            // The failed child is reaped here, since the destructor does not run when a
            // constructor throws.
            if (impl->pid > 0)
                waitForExit();

            throw RenderError ("cannot start " + strings[0] + ": " + std::strerror (execError));
        }

        impl->output = fds[0];
    }

    ChildProcess::~ChildProcess()
    {
        // The pipe is closed before the wait: a child still writing then gets an error or SIGPIPE
        // instead of blocking on a full pipe that nobody reads.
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

        // WNOWAIT waits for the end without reaping, and without the lock, so that requestStop can
        // take it while the child runs. Only the waitpid below, which returns promptly by then,
        // needs the lock.
        while (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) < 0)
            if (errno != EINTR)
                break;

        const std::lock_guard<std::mutex> guard (impl->lock);
        int status = 0;

        while (waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;

        // From here on requestStop does nothing and a second waitForExit returns -1. SIGKILL,
        // number 9, comes back as 128 + 9 = 137.
        impl->pid = -1;
        impl->signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    juce::String ChildProcess::endingSignal() const
    {
        if (impl->signal == 0)
            return {};

        // The abbreviation comes without its prefix, "KILL" for SIGKILL, and is null for a number
        // without a name.
        const auto* abbreviation = sigabbrev_np (impl->signal);
        return abbreviation != nullptr ? "SIG" + juce::String (abbreviation) : "signal " + juce::String (impl->signal);
    }

    void ChildProcess::requestStop()
    {
        const std::lock_guard<std::mutex> guard (impl->lock);

        // The test matters beyond a missing child: kill with a pid of -1 would signal every
        // process this user may signal.
        if (impl->pid > 0)
            kill (impl->pid, SIGTERM);
    }
}
}
