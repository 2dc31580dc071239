#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace halvorn
{
/** Writes a file under a temporary name beside its target and renames it into place
    only on commit(), so a run that fails or is interrupted leaves no half-written file
    and never harms a file that was already there. Without commit() the temporary file
    is deleted when this object goes.

    Use: openStream(), write through it (or hand it to an AudioFileWriter, which takes
    it over), destroy the stream, then commit(). Every write failure, including the
    final flush when the stream is destroyed, makes commit() throw.
*/
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter (const juce::File& target);
    ~AtomicFileWriter();

    std::unique_ptr<juce::OutputStream> openStream();

    /** The file being written, for changes made in place once its stream is closed. */
    juce::File getTemporaryFile() const { return temporary.getFile(); }

    /** Throws RenderError if anything written failed or the rename fails. */
    void commit();

    // Public only so that the stream defined in the .cpp file can report into it.
    struct Status;

private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::shared_ptr<Status> status;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};
}
