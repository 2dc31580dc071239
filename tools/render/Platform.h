#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The few things the tool needs from the operating system beyond JUCE, in
    PlatformPosix.cpp and PlatformWindows.cpp.
*/
namespace Platform
{
    int standardInputDescriptor();

    /** Puts stdin and stdout in binary mode where text mode exists. */
    void setStandardStreamsBinary();

    bool standardErrorIsTerminal();

    /** Two names for one file (a link, "./a.wav" and "a.wav"). */
    bool isSameFile (const juce::File& a, const juce::File& b);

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
