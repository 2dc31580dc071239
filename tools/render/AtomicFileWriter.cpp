/*
 * Guards a target file by writing to a sibling and moving it into place at the end. The stream
 * handed out by openStream() and the writer share one Status, through which a failed write that
 * the caller ignored still reaches commit(). The order is openStream(), write, destroy the stream,
 * commit(); the assertions check it in debug builds.
 */
#include "render/AtomicFileWriter.h"

#include "render/Platform.h"
#include "render/RenderError.h"

namespace halvorn
{
// Held by shared pointer on both sides, so it stays valid whichever of the writer and its stream
// is destroyed first.
struct AtomicFileWriter::Status
{
    bool open = false;
    bool failed = false;
    juce::String error;

    void fail (const juce::String& message)
    {
        // Later failures are often consequences of the first, so only the first message is kept.
        if (! failed)
            error = message;

        failed = true;
    }
};

namespace
{
    // Checks every write of the temporary file and keeps the first failure for commit().
    class CheckedFileStream : public juce::OutputStream
    {
    public:
        CheckedFileStream (std::unique_ptr<Platform::NewFileStream> streamToUse, std::shared_ptr<AtomicFileWriter::Status> statusToUse)
            : stream (std::move (streamToUse)),
              status (std::move (statusToUse))
        {
            status->open = true;
        }

        ~CheckedFileStream() override
        {
            status->open = false;
        }

        void flush() override {}

        bool setPosition (juce::int64 position) override
        {
            return check (stream->setPosition (position));
        }

        juce::int64 getPosition() override
        {
            return stream->getPosition();
        }

        bool write (const void* data, size_t numBytes) override
        {
            return check (stream->write (data, numBytes));
        }

    private:
        std::unique_ptr<Platform::NewFileStream> stream;
        std::shared_ptr<AtomicFileWriter::Status> status;

        bool check (bool succeeded)
        {
            if (! succeeded)
                status->fail (stream->getError());

            return succeeded;
        }
    };

    // Decides what the constructor may hand on for removal, so it matches the full pattern: for
    // song.wav, "song.wav.partial-a1b2c3" fits, while a name with a longer ending, a capital or
    // another target's prefix does not.
    bool isPartialOf (const juce::File& candidate, const juce::File& target)
    {
        const auto prefix = target.getFileName() + AtomicFileWriter::partialSuffix;
        const auto name = candidate.getFileName();
        return name.startsWith (prefix) && name.length() == prefix.length() + AtomicFileWriter::randomLength && name.substring (prefix.length()).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789");
    }

    juce::String randomCharacters()
    {
        static const char* const alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
        juce::String text;

        // The bound of 36 is the length of the alphabet, 26 letters and 10 digits; change both
        // together.
        for (int i = 0; i < AtomicFileWriter::randomLength; ++i)
            text << juce::String::charToString ((juce::juce_wchar) alphabet[juce::Random::getSystemRandom().nextInt (36)]);

        return text;
    }
}

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile, bool mayReplaceTarget)
    : target (targetFile),
      mayReplace (mayReplaceTarget),
      status (std::make_shared<Status>())
{
    // What a killed run left beside this target.
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
        if (isPartialOf (entry.getFile(), target))
            Platform::removeIfAbandoned (entry.getFile());
}

AtomicFileWriter::~AtomicFileWriter()
{
    // An empty temporary means that openStream() never created a file, so there is nothing to
    // delete.
    if (! committed && temporary != juce::File())
        temporary.deleteFile();
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::openStream()
{
    jassert (! status->open && temporary == juce::File());

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = target.getSiblingFile (target.getFileName() + partialSuffix + randomCharacters());
        auto stream = std::make_unique<Platform::NewFileStream> (candidate);

        if (stream->openedOk())
        {
            // Set only once the file has been created here, so the destructor cannot delete a file
            // that another run made under that name.
            temporary = candidate;
            return std::make_unique<CheckedFileStream> (std::move (stream), status);
        }

        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back for each new name.
        if (! stream->nameWasTaken())
            throw RenderError ("cannot write " + target.getFullPathName().toStdString() + ": " + stream->getError().toStdString());
    }

    throw RenderError ("cannot write " + target.getFullPathName().toStdString() + ": no free temporary name beside it");
}

void AtomicFileWriter::commit()
{
    jassert (! status->open && ! committed);

    // Throwing here leaves committed false, so the destructor deletes the incomplete file and the
    // target is not touched.
    if (status->failed)
        throw RenderError ("writing " + target.getFullPathName().toStdString() + " failed: " + status->error.toStdString());

    Platform::moveIntoPlace (temporary, target, mayReplace);
    // Reached only if the move did not throw; after a failed move the destructor still cleans up.
    committed = true;
}
}
