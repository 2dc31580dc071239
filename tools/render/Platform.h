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

    /** Puts stdin and stdout in binary mode where text mode exists. */
    void setStandardStreamsBinary();

    bool standardErrorIsTerminal();

    /** Two names for one file (a link, "./a.wav" and "a.wav"). */
    bool isSameFile (const juce::File& a, const juce::File& b);

    /** A plain file, not a device, a pipe or a folder (and not a link to one). */
    bool isRegularFile (const juce::File& file);

    /** A child process whose stdout and stderr come back through one pipe. */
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

        /** Asks the child to stop, as Ctrl-C would. */
        void requestStop();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
}
