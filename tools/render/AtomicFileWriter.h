#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace halvorn
{
/** Writes a file under a temporary name beside its target, TARGET.partial-XXXXXX, and
    renames it into place only on commit(), so a run that fails or is interrupted leaves
    no half-written file and never harms a file that was already there. Without commit()
    the temporary file is deleted when this object goes; one that a killed run left
    behind is recognised (see Platform::NewFileStream) and removed by the next run that
    writes the same target.

    The temporary file is created only where nothing has its name, readable by this user
    alone; on commit it takes the replaced file's permissions (and owner, where allowed).

    Use: openStream(), write through it (or hand it to an AudioFileWriter, which takes
    it over), destroy the stream, then commit(). Every write failure, including the
    final flush when the stream is destroyed, makes commit() throw.
*/
class AtomicFileWriter
{
public:
    /** `mayReplace`: whether commit() may replace a target that exists by then. */
    AtomicFileWriter (const juce::File& target, bool mayReplace);
    ~AtomicFileWriter();

    /** Creates the temporary file; once only. Throws RenderError when it cannot. */
    std::unique_ptr<juce::OutputStream> openStream();

    /** The file being written, for changes made in place once its stream is closed. */
    juce::File getTemporaryFile() const { return temporary; }

    /** Throws RenderError if anything written failed or the rename fails. */
    void commit();

    /** The names of the temporary files for `target`, with this many random characters. */
    static constexpr const char* partialSuffix = ".partial-";
    static constexpr int randomLength = 6;

    // Public only so that the stream defined in the .cpp file can report into it.
    struct Status;

private:
    juce::File target, temporary;
    bool mayReplace;
    std::shared_ptr<Status> status;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};
}
