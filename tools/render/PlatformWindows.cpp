/*
 * Peeks at and replays standard input, creates output files and renames them into place, and runs
 * child processes, on the Win32 API and the C runtime's descriptors. File names go through the
 * wide-character calls, so they do not depend on the code page. What flock does elsewhere is left
 * to share modes here: an open NewFileStream cannot be deleted, and that is what removeIfAbandoned
 * relies on. A ChildProcess writes to a pipe that the caller should read to its end before waiting
 * for the exit, since a child facing a full pipe blocks. The process handle stays open until the
 * destructor, so waiting and stopping can refer to it throughout.
 */
#include "render/Platform.h"

#include "render/RenderError.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <thread>
#include <sndfile.h>
#include <stdio.h>
#include <vector>
#include <windows.h>

// After <windows.h>, whose types it uses.
#include <shellapi.h>

namespace halvorn
{
namespace Platform
{
    juce::StringArray commandLineArguments (int, char*[])
    {
        juce::StringArray arguments;
        int count = 0;

        // The first word is the program's name and is skipped. The words come in one block that a
        // single LocalFree releases; if the split fails, the list stays empty.
        if (auto* const words = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 1; i < count; ++i)
                arguments.add (juce::String (words[i]));

            LocalFree (words);
        }

        return arguments;
    }

    SNDFILE* openSoundFile (const juce::File& file, int mode, SF_INFO& info)
    {
        return sf_wchar_open (file.getFullPathName().toWideCharPointer(), mode, &info);
    }

    int standardInputDescriptor()
    {
        return _fileno (stdin);
    }

    // Text mode would turn CR LF pairs into LF on reading and LF into CR LF on writing, and take a
    // byte 0x1A for the end of the input, all of which ruins audio data.
    void setStandardStreamsBinary()
    {
        _setmode (_fileno (stdin), _O_BINARY);
        _setmode (_fileno (stdout), _O_BINARY);
    }

    long readBytes (int descriptor, void* buffer, size_t size)
    {
        size_t got = 0;

        while (got < size)
        {
            // _read returns an int, so one call asks for at most 1 << 30 bytes, which fits: 1.5
            // GiB takes at least two rounds. The total is returned as a long, 32 bits wide on
            // Windows, so `size` has to stay below 2 GiB.
            const auto n = _read (descriptor, static_cast<char*> (buffer) + got, (unsigned) std::min (size - got, (size_t) 1 << 30));

            if (n == 0)
                break;

            if (n < 0)
                return -1;

            got += (size_t) n;
        }

        return (long) got;
    }

    bool standardInputNeedsAFile()
    {
        return GetFileType ((HANDLE) _get_osfhandle (_fileno (stdin))) == FILE_TYPE_PIPE;
    }

    // A pipe is peeked at rather than read, so that nothing needs to be put back.
    long peekStandardInput (void* buffer, size_t size)
    {
        const auto input = _fileno (stdin);
        const auto handle = (HANDLE) _get_osfhandle (input);
        const auto type = GetFileType (handle);

        // A file is really read and then set back to where it stood, which need not be its
        // beginning. A failed seek gives -1, since the bytes read would be missing for the next
        // reader.
        if (type == FILE_TYPE_DISK)
        {
            const auto start = _lseeki64 (input, 0, SEEK_CUR);
            const auto got = start < 0 ? -1 : readBytes (input, buffer, size);
            return start >= 0 && _lseeki64 (input, start, SEEK_SET) == start ? got : -1;
        }

        // A console, for one, can be neither sought nor peeked at.
        if (type != FILE_TYPE_PIPE)
            return -1;

        for (;;)
        {
            DWORD got = 0, available = 0;

            // Each peek copies from the front of the pipe again and removes nothing, so `got` is
            // the total so far and not an addition to the round before.
            if (! PeekNamedPipe (handle, buffer, (DWORD) size, &got, &available, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;

            if (got >= size)
                return (long) got;

            // Nothing more until the writer has written more, or it is done.
            Sleep (1);
        }
    }

    int standardInputFromStart (const void* prefix, size_t size, bool& closeIt)
    {
        const auto input = _fileno (stdin);
        closeIt = false;

        int fds[2];

        // _O_NOINHERIT keeps the ends out of child processes, where a copy of the write end would
        // hide the end of the input from the reader. _O_BINARY passes the bytes through unchanged.
        if (_pipe (fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0)
            return -1;

        // Copied, because the detached thread may outlive the caller's buffer.
        std::string head (static_cast<const char*> (prefix), size);

        std::thread ([head, input, output = fds[1]] {
            auto put = [output] (const char* data, size_t count) {
                while (count > 0)
                {
                    // Once the reader has closed its end, _write fails, which stops the feeder;
                    // there is no signal to block as on POSIX. A partial write goes on with the
                    // rest.
                    const auto n = _write (output, data, (unsigned) std::min (count, (size_t) 1 << 30));

                    if (n <= 0)
                        return false;

                    data += n;
                    count -= (size_t) n;
                }

                return true;
            };

            std::vector<char> buffer (1 << 16);

            // An empty prefix counts as written, so reading starts at once. A result of 0 and one
            // of -1 both end the loop, which suits a pipe whose writer has gone, whichever way
            // that is reported.
            for (auto more = put (head.data(), head.size()); more;)
            {
                const auto n = _read (input, buffer.data(), (unsigned) buffer.size());
                more = n > 0 && put (buffer.data(), (size_t) n);
            }

            _close (output);
        }).detach();

        closeIt = true;
        return fds[0];
    }

    bool standardErrorIsTerminal()
    {
        return _isatty (_fileno (stderr)) != 0;
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        auto identify = [] (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info) {
            // An access of 0 asks for the file's attributes only, and sharing everything lets the
            // open succeed beside other users of the file. FILE_FLAG_BACKUP_SEMANTICS is what
            // allows a folder to be opened.
            const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
                return false;

            const auto ok = GetFileInformationByHandle (handle, &info) != 0;
            CloseHandle (handle);
            return ok;
        };

        BY_HANDLE_FILE_INFORMATION first {}, second {};

        // Without both identities, as when one of the files does not exist, only the paths are
        // left to compare.
        if (! identify (a, first) || ! identify (b, second))
            return a == b;

        // The index is a 64-bit number in two halves and is unique only within its volume, so all
        // three values have to agree.
        return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    }

    juce::File executableFile()
    {
        std::vector<wchar_t> path (MAX_PATH);

        for (;;)
        {
            // A path that does not fit is cut, and the length returned is then the buffer's size.
            // Only a smaller length proves the path whole; otherwise 260 characters become 520 and
            // the call is repeated.
            const auto length = GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size());

            if (length == 0)
                return juce::File::getSpecialLocation (juce::File::currentExecutableFile);

            if (length < path.size())
                return juce::File (juce::String (path.data(), (size_t) length));

            path.resize (path.size() * 2);
        }
    }

    // INVALID_HANDLE_VALUE, not null, marks a file that is not open, since that is what
    // CreateFileW returns on failure. openError stays 0 unless the open failed.
    struct NewFileStream::Impl
    {
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD openError = 0;
        juce::int64 position = 0;
        juce::String error;

        // Reads the thread's last error, so it has to follow the failed call before another API
        // call replaces it. It returns false for the caller to pass on.
        bool fail (const char* what)
        {
            error = juce::String (what) + " (Windows error " + juce::String ((int) GetLastError()) + ")";
            return false;
        }
    };

    // Opened without FILE_SHARE_DELETE, so that while it is written no other run can
    // delete it as abandoned.
    NewFileStream::NewFileStream (const juce::File& file)
        : impl (std::make_unique<Impl>())
    {
        // CREATE_NEW tests for the name and creates the file in one step, so of two runs that pick
        // the same name only one gets it. Others may read the file meanwhile but not open it for
        // writing.
        impl->handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);

        if (impl->handle == INVALID_HANDLE_VALUE)
        {
            impl->openError = GetLastError();
            impl->fail ("cannot create it");
        }
    }

    NewFileStream::~NewFileStream()
    {
        if (impl->handle != INVALID_HANDLE_VALUE)
            CloseHandle (impl->handle);
    }

    bool NewFileStream::openedOk() const noexcept { return impl->handle != INVALID_HANDLE_VALUE; }
    bool NewFileStream::nameWasTaken() const noexcept { return impl->openError == ERROR_FILE_EXISTS || impl->openError == ERROR_ALREADY_EXISTS; }
    const juce::String& NewFileStream::getError() const noexcept { return impl->error; }

    void NewFileStream::flush() {}

    bool NewFileStream::setPosition (juce::int64 position)
    {
        LARGE_INTEGER distance;
        distance.QuadPart = position;

        if (impl->handle == INVALID_HANDLE_VALUE || ! SetFilePointerEx (impl->handle, distance, nullptr, FILE_BEGIN))
            return impl->fail ("seek failed");

        impl->position = position;
        return true;
    }

    juce::int64 NewFileStream::getPosition()
    {
        return impl->position;
    }

    bool NewFileStream::write (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            // WriteFile takes a 32-bit count, so a larger block goes out in pieces of at most 1 <<
            // 30 bytes.
            const auto chunk = (DWORD) std::min (numBytes, (size_t) 1 << 30);
            DWORD written = 0;

            // A write that succeeds with 0 bytes counts as a failure too, since the loop would
            // otherwise never end. `position` keeps what earlier pieces added.
            if (impl->handle == INVALID_HANDLE_VALUE || ! WriteFile (impl->handle, bytes, chunk, &written, nullptr) || written == 0)
                return impl->fail ("write failed");

            bytes += written;
            numBytes -= written;
            impl->position += written;
        }

        return true;
    }

    void moveIntoPlace (const juce::File& temporary, const juce::File& target, bool mayReplace)
    {
        // Write-through makes the call return only once the move is on the disk. Without the
        // replace flag the move itself refuses an existing target, so no separate check is needed
        // that another process could slip past.
        const auto flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);

        if (MoveFileExW (temporary.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), (DWORD) flags))
            return;

        // Saved at once, because building the messages may make calls that change the last error.
        const auto error = GetLastError();

        if (! mayReplace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            throw usageError (target.getFullPathName().toStdString() + " appeared while it was being rendered: pass --force (-y) to replace it");

        throw RenderError ("cannot move the finished file into place as " + target.getFullPathName().toStdString() + " (Windows error " + std::to_string (error) + ")");
    }

    bool removeIfAbandoned (const juce::File& file)
    {
        // A file still open for writing cannot be deleted: see NewFileStream.
        return DeleteFileW (file.getFullPathName().toWideCharPointer()) != 0;
    }

    // A null handle means there is none. The destructor closes both, and `lock` keeps requestStop
    // apart from the reading of the exit code.
    struct ChildProcess::Impl
    {
        std::mutex lock;
        HANDLE process = nullptr;
        HANDLE output = nullptr;
    };

    juce::String ChildProcess::endingSignal() const
    {
        // A Windows process ends with an exit code and no signal, so there is nothing to name.
        return {};
    }

    namespace
    {
        // Quoted the way the C runtime's command-line parser splits it again.
        juce::String quoted (const juce::String& argument)
        {
            // An argument is always put in quotes, so one with spaces stays whole and an empty one
            // still arrives as an argument.
            juce::String text ("\"");
            int backslashes = 0;

            for (const auto c : argument)
            {
                if (c == '\\')
                {
                    ++backslashes;
                    continue;
                }

                // Backslashes are held back until the next character shows what they mean. Before
                // a quote each is doubled and one more escapes the quote, so 1 becomes 2 * 1 + 1 =
                // 3; before anything else they stand as they are.
                text << juce::String::repeatedString ("\\", c == '"' ? 2 * backslashes + 1 : backslashes);
                backslashes = 0;
                text << juce::String::charToString (c);
            }

            // Backslashes at the end are doubled, or the last would escape the closing quote: a
            // folder ending in one backslash is written with two.
            return text + juce::String::repeatedString ("\\", 2 * backslashes) + "\"";
        }
    }

    ChildProcess::ChildProcess (const juce::File& program, const juce::StringArray& arguments)
        : impl (std::make_unique<Impl>())
    {
        SECURITY_ATTRIBUTES inherit { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE readEnd = nullptr, writeEnd = nullptr;

        if (! CreatePipe (&readEnd, &writeEnd, &inherit, 0))
            throw RenderError ("cannot start a process for " + arguments.joinIntoString (" ").toStdString());

        // Both ends were created inheritable, but the child needs only the write end. With a copy
        // of the read end it would keep the pipe alive itself and get no error when this side
        // closes.
        SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);

        auto commandLine = quoted (program.getFullPathName());

        for (const auto& argument : arguments)
            commandLine << " " << quoted (argument);

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        // The child gets no standard input, so it cannot take any of the batch's.
        startup.hStdInput = nullptr;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;

        PROCESS_INFORMATION info {};
        // CreateProcessW may write into the command line, so it gets a buffer of its own that can
        // be changed. With no application name passed, the program is taken from the first quoted
        // word.
        std::wstring command (commandLine.toWideCharPointer());

        // A process group of its own, so that requestStop() can send it Ctrl-Break alone.
        const auto started = CreateProcessW (nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                                             nullptr, &startup, &info);
        // Closed whether or not the start succeeded: while this process holds a write end,
        // readAllOutput would never reach the end of the output.
        CloseHandle (writeEnd);

        if (! started)
        {
            CloseHandle (readEnd);
            throw RenderError ("cannot start " + program.getFullPathName().toStdString());
        }

        // Every child in one job that dies with this process, so that a batch that is
        // killed takes its renders with it.
        static const HANDLE batchJob = [] {
            const auto job = CreateJobObjectW (nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            // The limit takes effect when the last handle to the job closes. This one is static
            // and never closed by the code, so the system closes it when the process ends, however
            // that happens.
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

            if (job != nullptr)
                SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits));

            return job;
        }();

        if (batchJob != nullptr)
            AssignProcessToJobObject (batchJob, info.hProcess);

        CloseHandle (info.hThread);
        impl->process = info.hProcess;
        impl->output = readEnd;
    }

    ChildProcess::~ChildProcess()
    {
        // Closed before the wait, so that a child still writing gets an error instead of blocking
        // on a pipe that nobody reads.
        if (impl->output != nullptr)
            CloseHandle (impl->output);

        if (impl->process != nullptr)
        {
            waitForExit();
            CloseHandle (impl->process);
        }
    }

    juce::String ChildProcess::readAllOutput()
    {
        juce::MemoryOutputStream text;
        char buffer[4096];
        DWORD got = 0;

        // Once the child has closed its end and the pipe is empty, ReadFile fails with a broken
        // pipe, which is the usual way out of this loop.
        while (ReadFile (impl->output, buffer, sizeof (buffer), &got, nullptr) && got > 0)
            text.write (buffer, got);

        return text.toUTF8();
    }

    int ChildProcess::waitForExit()
    {
        // Waits without the lock, since requestStop has to be able to take it while the child
        // runs. The handle stays open, so a second call returns the same code again. Codes above
        // the int range turn negative: 0xC0000005, an access violation, becomes -1073741819.
        WaitForSingleObject (impl->process, INFINITE);
        const std::lock_guard<std::mutex> guard (impl->lock);
        DWORD code = 0;
        GetExitCodeProcess (impl->process, &code);
        return (int) code;
    }

    void ChildProcess::requestStop()
    {
        const std::lock_guard<std::mutex> guard (impl->lock);

        // A wait of 0 ms that times out means the child is still running. Its process id also
        // names the group it was started in, and the open handle keeps that id from passing to
        // another process. Ctrl-Break is sent because a new process group starts with Ctrl-C
        // disabled.
        if (impl->process != nullptr && WaitForSingleObject (impl->process, 0) == WAIT_TIMEOUT)
            GenerateConsoleCtrlEvent (CTRL_BREAK_EVENT, GetProcessId (impl->process));
    }
}
}
