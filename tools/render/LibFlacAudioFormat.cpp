/*
 * Connects JUCE's audio streams to libFLAC through static callbacks, with the reader or writer
 * object passed along as client data. Decoding is pulled: readSamples asks for a frame,
 * writeCallback stores it in the reader, and readSamples copies from that one-frame buffer.
 * Encoding is pushed: write narrows the samples for the encoder, whose bytes come back through its
 * own writeCallback. Set-up happens in the constructors, so isValid has to be asked before an
 * object is handed out. The JUCE base classes delete the stream they hold, so the failure paths
 * must settle who owns it first.
 */
#include "render/LibFlacAudioFormat.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <vector>

namespace
{
    const char* const flacFormatName = "FLAC file";

    // Holds one decoded frame at a time. Reads that follow on from it just decode the next frame;
    // a jump elsewhere costs a seek in the stream.
    class LibFlacReader : public juce::AudioFormatReader
    {
    public:
        // The base class holds the stream from here on and deletes it with the reader, even when
        // opening fails, unless input is cleared first as createReaderFor does.
        explicit LibFlacReader (juce::InputStream* source)
            : AudioFormatReader (source, flacFormatName),
              decoder (FLAC__stream_decoder_new())
        {
            if (decoder == nullptr)
                return;

            // The MD5 of the whole stream can only be checked once it has been read to the
            // end, which a reader that seeks never does; frame CRCs still catch damage.
            FLAC__stream_decoder_set_md5_checking (decoder, false);

            // Passing this as client data is what lets the static callbacks find the reader. The
            // base class is already constructed, so input is set when the metadata is read just
            // below.
            if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                  eofCallback, writeCallback, metadataCallback, errorCallback, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;

            // A stream without a stated length (a live encode that never seeked back) has
            // no lengthInSamples to give JUCE, so it is refused rather than read as empty.
            valid = FLAC__stream_decoder_process_until_end_of_metadata (decoder)
                 && gotStreamInfo && ! damaged
                 && sampleRate > 0 && numChannels > 0 && lengthInSamples > 0;
        }

        ~LibFlacReader() override
        {
            if (decoder != nullptr)
            {
                // This body runs before the base class deletes input, so the decoder is gone
                // before the stream its callbacks use.
                FLAC__stream_decoder_finish (decoder);
                FLAC__stream_decoder_delete (decoder);
            }
        }

        bool isValid() const noexcept { return valid; }

        // Each turn of the loop either copies what the buffered frame holds, fills the rest with
        // silence past the end, or decodes more and tries again. With samples 4096 to 8191
        // buffered, a request for 1000 from 8000 copies 192 at offset 3904, decodes the next frame
        // and copies the other 808 from 8192.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            while (numSamples > 0)
            {
                const auto bufferEnd = bufferStart + bufferedSamples;

                if (startSampleInFile >= bufferStart && startSampleInFile < bufferEnd)
                {
                    const auto offset = (int) (startSampleInFile - bufferStart);
                    const auto count = juce::jmin (numSamples, (int) (bufferEnd - startSampleInFile));

                    // A null destination is a channel the caller does not want; it is skipped,
                    // while the positions below advance the same for all channels.
                    for (int channel = 0; channel < numDestChannels; ++channel)
                        if (auto* dest = destChannels[channel])
                            std::copy_n (decoded[(size_t) channel].data() + offset, count, dest + startOffsetInDestBuffer);

                    startOffsetInDestBuffer += count;
                    startSampleInFile += count;
                    numSamples -= count;
                    continue;
                }

                // Asking for samples past the stated length is no error. Positions only grow from
                // here, so everything still wanted is silence and one fill ends the request.
                if (startSampleInFile >= lengthInSamples)
                {
                    for (int channel = 0; channel < numDestChannels; ++channel)
                        if (auto* dest = destChannels[channel])
                            std::fill_n (dest + startOffsetInDestBuffer, numSamples, 0);

                    return true;
                }

                const auto decodedBefore = bufferStart + bufferedSamples;
                // Right after the buffered frame the decoder already stands at the next one, so no
                // seek is needed. Both calls run writeCallback before they return, which is how
                // the buffer has moved by the time the loop looks at it again.
                const auto advanced = startSampleInFile == bufferEnd
                                          ? FLAC__stream_decoder_process_single (decoder)
                                          : FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) startSampleInFile);

                // A stream that ends before its stated length, or a frame that fails its
                // CRC, is damage: reported, never filled in with silence.
                if (! advanced || damaged || bufferStart + bufferedSamples == decodedBefore)
                    return false;
            }

            return true;
        }

    private:
        FLAC__StreamDecoder* decoder = nullptr;
        bool valid = false;
        bool gotStreamInfo = false;
        // Never cleared once set: samples already buffered can still be copied, but the next
        // attempt to decode makes readSamples fail.
        bool damaged = false;

        // One vector per channel with the current frame's samples, already shifted to the top of
        // 32 bits.
        std::vector<std::vector<int>> decoded;
        // The buffer covers file positions from bufferStart up to, but not including, bufferStart
        // + bufferedSamples. Both start at 0, so a first read from sample 0 counts as following on
        // and needs no seek.
        juce::int64 bufferStart = 0;
        juce::int64 bufferedSamples = 0;

        static LibFlacReader& self (void* clientData) { return *static_cast<LibFlacReader*> (clientData); }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
        {
            auto& reader = self (clientData);
            // libFLAC asks with a size_t but JUCE reads an int, so a request is capped at 1048576
            // bytes before the cast. Giving fewer bytes than asked is allowed; the decoder calls
            // again.
            const auto got = reader.input->read (buffer, (int) juce::jmin (*bytes, (size_t) (1 << 20)));

            // A negative count from a failed read is treated like the end of the stream, and bytes
            // must then be 0.
            if (got <= 0)
            {
                *bytes = 0;
                return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }

            *bytes = (size_t) got;
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
        {
            return self (clientData).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                              : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
        {
            *offset = (FLAC__uint64) self (clientData).input->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData)
        {
            const auto total = self (clientData).input->getTotalLength();

            // A negative total means the stream does not know its length. The decoder is told so
            // rather than given the huge number the unsigned cast would make of it.
            if (total < 0)
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

            *length = (FLAC__uint64) total;
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* clientData)
        {
            return self (clientData).input->isExhausted();
        }

        // Runs inside the decoder calls of readSamples. It replaces the buffered frame with the
        // new one, since buffer belongs to libFLAC and is only good during the callback.
        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* clientData)
        {
            auto& reader = self (clientData);
            const auto& header = frame->header;

            // readSamples indexes decoded by the channel count from STREAMINFO, so a frame with
            // another count cannot be stored. The depth limits keep the shift below between 0 and
            // 31; a depth of 0 would shift by 32, which is undefined.
            if (header.channels != reader.numChannels || header.bits_per_sample == 0 || header.bits_per_sample > 32)
            {
                reader.damaged = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            // libFLAC hands over sample numbers, and after a seek a frame that starts at the
            // sample sought, so the frame's number places the buffer.
            reader.bufferStart = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                     ? (juce::int64) header.number.sample_number
                                     : (juce::int64) header.number.frame_number * header.blocksize;
            // After a seek this counts only the samples from the one sought to the end of its
            // frame, in step with bufferStart.
            reader.bufferedSamples = header.blocksize;

            // At 16 bits the shift is 16, so a sample of 1 becomes 65536; at 24 bits it is 8, and
            // -1 becomes -256. The cast to unsigned is there because shifting a negative signed
            // value left is undefined before C++20.
            const auto shift = 32 - (int) header.bits_per_sample;
            reader.decoded.resize (header.channels);

            for (unsigned channel = 0; channel < header.channels; ++channel)
            {
                auto& dest = reader.decoded[channel];
                dest.resize (header.blocksize);

                for (unsigned i = 0; i < header.blocksize; ++i)
                    dest[i] = (int) ((juce::uint32) buffer[channel][i] << shift);
            }

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Fills in the base class's public description of the file while the constructor reads the
        // metadata; the constructor's validity test depends on these values. An unknown length
        // arrives as 0 total samples.
        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
        {
            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;

            auto& reader = self (clientData);
            const auto& info = metadata->data.stream_info;
            reader.gotStreamInfo = true;
            reader.sampleRate = info.sample_rate;
            reader.numChannels = info.channels;
            reader.bitsPerSample = info.bits_per_sample;
            reader.lengthInSamples = (juce::int64) info.total_samples;
            reader.usesFloatingPointData = false;
        }

        // libFLAC reports a lost sync or a bad CRC here and then carries on with the next frame it
        // finds, so the flag is the only trace readSamples has of it.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* clientData)
        {
            self (clientData).damaged = true;
        }
    };

    // Has to be destroyed for the file to be complete: the last samples and the final header are
    // written by the destructor, not by write.
    class LibFlacWriter : public juce::AudioFormatWriter
    {
    public:
        LibFlacWriter (juce::OutputStream* destination, double rate, unsigned int channels, unsigned int bits)
            : AudioFormatWriter (destination, flacFormatName, rate, channels, bits),
              encoder (FLAC__stream_encoder_new())
        {
            if (encoder == nullptr)
                return;

            // libFLAC takes settings only before the encoder is initialised, so any new one
            // belongs above the init call.
            FLAC__stream_encoder_set_channels (encoder, channels);
            FLAC__stream_encoder_set_bits_per_sample (encoder, bits);
            FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) rate);
            // The level trades encoding time against file size; the decoded samples are the same
            // at any level.
            FLAC__stream_encoder_set_compression_level (encoder, 5);

            // Initialising already writes the start of the file through writeCallback. No metadata
            // callback is given, because with seek and tell available the encoder corrects the
            // header in the stream itself.
            valid = FLAC__stream_encoder_init_stream (encoder, writeCallback, seekCallback, tellCallback, nullptr, this)
                 == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        }

        ~LibFlacWriter() override
        {
            if (encoder == nullptr)
                return;

            // finish() seeks back to fill in the stream's length and MD5; its failures show
            // up as failed writes on the stream, which the caller checks.
            if (valid)
                FLAC__stream_encoder_finish (encoder);

            FLAC__stream_encoder_delete (encoder);
        }

        bool isValid() const noexcept { return valid; }

        // The stream stays the caller's when the writer cannot be made.
        void releaseStream() noexcept { output = nullptr; }

        // Narrows JUCE's left-aligned 32-bit samples to the file's depth and feeds them to the
        // encoder in chunks, so 10000 samples go as 4096, 4096 and 1808. The chunks do not set the
        // FLAC block size, as libFLAC gathers samples into blocks of its own.
        bool write (const int** samplesToWrite, int numSamples) override
        {
            // At 16 bits the shift is 16, so 65535 becomes 0, 65536 becomes 1 and -1 stays -1:
            // values are rounded down.
            const auto shift = 32 - (int) bitsPerSample;
            const int chunkSize = 4096;
            scratch.resize (numChannels);

            for (auto& channel : scratch)
                channel.resize ((size_t) chunkSize);

            std::vector<const FLAC__int32*> channelPointers (numChannels);

            for (int start = 0; start < numSamples; start += chunkSize)
            {
                const auto count = juce::jmin (chunkSize, numSamples - start);
                auto sourceEnded = false;

                for (unsigned channel = 0; channel < numChannels; ++channel)
                {
                    auto& dest = scratch[channel];
                    // The first null pointer ends the list, and pointers after it are never looked
                    // at. A list of one channel and a null written to a stereo file gives a silent
                    // second channel.
                    sourceEnded = sourceEnded || samplesToWrite[channel] == nullptr;

                    // The arithmetic shift keeps JUCE's own truncation from 32 bits, so a FLAC
                    // file holds the same integers as a WAV file of the same depth.
                    for (int i = 0; i < count; ++i)
                        dest[(size_t) i] = sourceEnded ? 0 : (samplesToWrite[channel][start + i] >> shift);

                    channelPointers[channel] = dest.data();
                }

                // A failed write on the output stream surfaces here, since writeCallback turns it
                // into a fatal encoder error.
                if (! FLAC__stream_encoder_process (encoder, channelPointers.data(), (unsigned) count))
                    return false;
            }

            return true;
        }

    private:
        FLAC__StreamEncoder* encoder = nullptr;
        bool valid = false;
        // Kept between calls so that the chunk buffers are allocated on the first write only.
        std::vector<std::vector<FLAC__int32>> scratch;

        static LibFlacWriter& self (void* clientData) { return *static_cast<LibFlacWriter*> (clientData); }

        static FLAC__StreamEncoderWriteStatus writeCallback (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                             unsigned, unsigned, void* clientData)
        {
            return self (clientData).output->write (buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }

        // Offsets are those tellCallback gave out, so both must count from the same origin.
        static FLAC__StreamEncoderSeekStatus seekCallback (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* clientData)
        {
            return self (clientData).output->setPosition ((juce::int64) offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                                : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamEncoderTellStatus tellCallback (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* clientData)
        {
            *offset = (FLAC__uint64) self (clientData).output->getPosition();
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }
    };
}

LibFlacAudioFormat::LibFlacAudioFormat()
    : AudioFormat (flacFormatName, ".flac")
{
}

juce::Array<int> LibFlacAudioFormat::getPossibleSampleRates()
{
    // For choosing from only: createLibFlacWriter does not hold a rate against this list, just
    // asks for a whole number of at least 1.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> LibFlacAudioFormat::getPossibleBitDepths()
{
    // createLibFlacWriter refuses depths not listed here, so this list decides what can be
    // written. The reader is not bound by it.
    return { 16, 24 };
}

bool LibFlacAudioFormat::canDoStereo() { return true; }
bool LibFlacAudioFormat::canDoMono() { return true; }
bool LibFlacAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* LibFlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<LibFlacReader> (sourceStream);

    if (reader->isValid())
        return reader.release();

    // The reader's destructor would delete the stream on return, so a caller who wants to keep it
    // needs input cleared now.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

#if JUCE_VERSION >= 0x080009
std::unique_ptr<juce::AudioFormatWriter> LibFlacAudioFormat::createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                                              const juce::AudioFormatWriterOptions& options)
{
    std::unique_ptr<juce::AudioFormatWriter> writer (createLibFlacWriter (streamToWriteTo.get(), options.getSampleRate(),
                                                                          (unsigned int) options.getNumChannels(),
                                                                          options.getBitsPerSample()));
    // Ownership passes only once a writer exists; on failure the caller's pointer still holds the
    // stream.
    if (writer != nullptr)
        streamToWriteTo.release();

    return writer;
}
#else
// The metadata and quality arguments are unnamed because they have no effect on the file.
juce::AudioFormatWriter* LibFlacAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo,
                                                              double sampleRateToUse,
                                                              unsigned int numberOfChannels,
                                                              int bitsPerSample,
                                                              const juce::StringPairArray&,
                                                              int)
{
    return createLibFlacWriter (streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample);
}
#endif

juce::AudioFormatWriter* LibFlacAudioFormat::createLibFlacWriter (juce::OutputStream* streamToWriteTo,
                                                                  double sampleRateToUse,
                                                                  unsigned int numberOfChannels,
                                                                  int bitsPerSample)
{
    // FLAC allows 1 to 8 channels. The rate must be whole because the encoder takes an integer,
    // and 44100.5 would silently become 44100.
    if (streamToWriteTo == nullptr || ! getPossibleBitDepths().contains (bitsPerSample)
        || numberOfChannels < 1 || numberOfChannels > 8
        || sampleRateToUse < 1.0 || sampleRateToUse != std::floor (sampleRateToUse))
        return nullptr;

    auto writer = std::make_unique<LibFlacWriter> (streamToWriteTo, sampleRateToUse, numberOfChannels, (unsigned) bitsPerSample);

    if (writer->isValid())
        return writer.release();

    // Must come before the return, where the writer is destroyed and would take the caller's
    // stream with it.
    writer->releaseStream();
    return nullptr;
}
