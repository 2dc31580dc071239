#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct SF_INFO;
struct sf_private_tag;

namespace halvorn
{
/** The few things the tool needs from the operating system beyond JUCE, in
    PlatformPosix.cpp and PlatformWindows.cpp.
*/
namespace Platform
{
    /** The program's arguments after its name. On Windows they are taken from the UTF-16 command
        line, since argv holds only what the ANSI code page can spell.
    */
    juce::StringArray commandLineArguments (int argc, char* argv[]);

    /** libsndfile's sf_open for a file whose name may hold any character. */
    sf_private_tag* openSoundFile (const juce::File& file, int mode, SF_INFO& info);

    int standardInputDescriptor();

    /** Reads up to `size` bytes from a descriptor; fewer only at its end. -1 on an error. */
    long readBytes (int descriptor, void* buffer, size_t size);

    /** Up to `size` of standard input's first bytes, left in it (a file is read and sought
        back, a Windows pipe peeked at); -1 where that cannot be done (a POSIX pipe).
    */
    long peekStandardInput (void* buffer, size_t size);

    /** Whether libsndfile can read standard input only from a file: on Windows it takes the
        end of a pipe (ERROR_BROKEN_PIPE) for a failed read, so a pipe is read into a file.
    */
    bool standardInputNeedsAFile();

    /** Standard input from its start again, after `prefix` (its first bytes, read to tell
        the format) was read from it: through a pipe that a thread of its own feeds with
        the prefix and then the rest. `closeIt` says whether the descriptor returned is the
        caller's to close.
    */
    int standardInputFromStart (const void* prefix, size_t size, bool& closeIt);

    /** Puts stdin and stdout in binary mode where text mode exists. */
    void setStandardStreamsBinary();

    bool standardErrorIsTerminal();

    /** Two names for one file (a link, "./a.wav" and "a.wav"). */
    bool isSameFile (const juce::File& a, const juce::File& b);

    /** This program's own executable as the system knows it (/proc/self/exe on Linux,
        GetModuleFileNameW on Windows), whatever name or folder it was started by.
    */
    juce::File executableFile();

    /** A file created for writing only where no file or link has its name, readable and
        writable by this user alone until moveIntoPlace() gives it its final permissions.
        While the stream is open the file is locked (POSIX) or cannot be deleted (Windows),
        which removeIfAbandoned() tells apart from a file a killed process left behind.
        Writes go straight to the file, unbuffered, so a failure shows at the call.
    */
    class NewFileStream final : public juce::OutputStream
    {
    public:
        explicit NewFileStream (const juce::File& file);
        ~NewFileStream() override;

        bool openedOk() const noexcept;
        bool nameWasTaken() const noexcept; // the open failed because the name exists
        const juce::String& getError() const noexcept;

        void flush() override;
        bool setPosition (juce::int64 position) override;
        juce::int64 getPosition() override;
        bool write (const void* data, size_t numBytes) override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    /** Renames a finished `temporary` to `target`. The file takes the permissions of the
        file it replaces (and its owner and group, where this user may give them), or those
        of a new file. Without `mayReplace` an existing target is left alone: the call then
        throws a usage RenderError. Other failures throw a RenderError.
    */
    void moveIntoPlace (const juce::File& temporary, const juce::File& target, bool mayReplace);

    /** Deletes `file` when it is a regular file of this user that no process is writing;
        true when it did.
    */
    bool removeIfAbandoned (const juce::File& file);

    /** A child process whose stdout and stderr come back through one pipe. A batch that
        is killed takes its renders with it: on Linux each is sent SIGTERM when the thread
        that started it ends, on Windows each is in a job that is killed with the batch.
    */
    class ChildProcess
    {
    public:
        /** Starts `program` with `arguments`; throws a RenderError when it cannot. */
        ChildProcess (const juce::File& program, const juce::StringArray& arguments);
        ~ChildProcess();

        /** Reads all the child's output until it closes it. */
        juce::String readAllOutput();

        /** Waits for the child to end; its exit code, or 128 + the signal that ended it. */
        int waitForExit();

        /** After waitForExit(): the signal that ended the child ("SIGKILL"), or nothing
            when it exited.
        */
        juce::String endingSignal() const;

        /** Asks the child to stop, as Ctrl-C would. */
        void requestStop();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
}
