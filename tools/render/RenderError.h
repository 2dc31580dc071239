#pragma once

#include <stdexcept>
#include <string>

namespace halvorn
{
/** A failure that ends the run: main() prints its message as one line on stderr and
    exits with its code. Everything the tool checks before it writes a byte throws one
    of these, so a failed run leaves the file system as it found it.
*/
class RenderError : public std::runtime_error
{
public:
    enum ExitCode
    {
        failed = 1,       // the files: unreadable, malformed, unwritable
        badUsage = 2,     // the command line
        interrupted = 130 // SIGINT or SIGTERM, as a shell reports a signal
    };

    explicit RenderError (const std::string& message, ExitCode code = failed)
        : std::runtime_error (message),
          exitCode (code)
    {}

    const ExitCode exitCode;
};

/** A mistake on the command line. */
inline RenderError usageError (const std::string& message)
{
    return RenderError (message, RenderError::badUsage);
}
}
