#include "render/AtomicFileWriter.h"

#include "render/RenderError.h"

namespace halvorn
{
struct AtomicFileWriter::Status
{
    bool open = false;
    bool failed = false;
    juce::String error;

    void fail (const juce::String& message)
    {
        if (! failed)
            error = message;

        failed = true;
    }
};

namespace
{
    // JUCE's FileOutputStream buffers its writes and flushes in its destructor, where a
    // full disk goes unnoticed; this wrapper flushes first and keeps every failure.
    class CheckedFileStream : public juce::OutputStream
    {
    public:
        CheckedFileStream (const juce::File& file, std::shared_ptr<AtomicFileWriter::Status> statusToUse)
            : stream (file),
              status (std::move (statusToUse))
        {
            status->open = true;

            if (stream.failedToOpen())
                status->fail (stream.getStatus().getErrorMessage());
        }

        ~CheckedFileStream() override
        {
            if (! stream.failedToOpen())
            {
                stream.flush();
                check();
            }

            status->open = false;
        }

        void flush() override
        {
            stream.flush();
            check();
        }

        bool setPosition (juce::int64 position) override
        {
            return check (stream.setPosition (position));
        }

        juce::int64 getPosition() override
        {
            return stream.getPosition();
        }

        bool write (const void* data, size_t numBytes) override
        {
            return check (stream.write (data, numBytes));
        }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimesToRepeat) override
        {
            return check (stream.writeRepeatedByte (byte, numTimesToRepeat));
        }

    private:
        juce::FileOutputStream stream;
        std::shared_ptr<AtomicFileWriter::Status> status;

        bool check (bool succeeded = true)
        {
            if (! succeeded || stream.getStatus().failed())
            {
                const auto message = stream.getStatus().getErrorMessage();
                status->fail (message.isNotEmpty() ? message : juce::String ("write failed"));
                return false;
            }

            return true;
        }
    };
}

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile)
    : target (targetFile),
      temporary (targetFile, juce::TemporaryFile::useHiddenFile),
      status (std::make_shared<Status>())
{
}

AtomicFileWriter::~AtomicFileWriter() = default;

std::unique_ptr<juce::OutputStream> AtomicFileWriter::openStream()
{
    jassert (! status->open);
    auto stream = std::make_unique<CheckedFileStream> (temporary.getFile(), status);

    if (status->failed)
        throw RenderError ("cannot write " + target.getFullPathName().toStdString() + ": " + status->error.toStdString());

    return stream;
}

void AtomicFileWriter::commit()
{
    jassert (! status->open && ! committed);

    if (status->failed)
        throw RenderError ("writing " + target.getFullPathName().toStdString() + " failed: " + status->error.toStdString());

    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot move the finished file into place as " + target.getFullPathName().toStdString());

    committed = true;
}
}
