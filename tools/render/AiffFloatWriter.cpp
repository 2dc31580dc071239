/*
 * Writes the AIFF-C header twice with the same code: once from the constructor, with a frame count
 * of zero to reserve the room, and once from the destructor with the final count. Between the two,
 * write() appends interleaved big-endian samples where the header ends. The passes share
 * headerPosition, which need not be zero, and framesWritten, from which each size field is
 * derived.
 */
#include "render/AiffFloatWriter.h"

#include <cmath>

namespace
{
    constexpr int aifcVersion1 = (int) 0xA2805140;
    const char compressionName[] = "32-bit floating point";

    // Sample rates in AIFF are 80-bit IEEE extended numbers: sign and 15-bit exponent,
    // then a 64-bit mantissa with an explicit leading one.
    void writeExtended (juce::OutputStream& out, double value)
    {
        // A rate of zero or less skips the branch below and is stored as ten zero bytes, the
        // format's own zero.
        juce::uint8 bytes[10] = {};

        if (value > 0.0)
        {
            int exponent = 0;
            const auto fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
            // The fraction is at least 0.5, so the top mantissa bit comes out set, as the format's
            // explicit leading one. For 44100 the exponent is 16, biased is 16398 (0x400E) and the
            // mantissa starts with 0xAC44.
            const auto mantissa = (juce::uint64) std::ldexp (fraction, 64);
            const auto biased = (juce::uint16) (exponent - 1 + 16383);

            bytes[0] = (juce::uint8) (biased >> 8);
            bytes[1] = (juce::uint8) (biased & 0xff);

            for (int i = 0; i < 8; ++i)
                bytes[2 + i] = (juce::uint8) (mantissa >> (56 - 8 * i));
        }

        out.write (bytes, sizeof (bytes));
    }

    int chunkName (const char* name)
    {
        // writeInt() stores the low byte first, so a name packed the same way reaches the file in
        // its written order on a machine of either endianness.
        return (int) juce::ByteOrder::littleEndianInt (name);
    }
}

AiffFloatWriter::AiffFloatWriter (juce::OutputStream* destination, double rate, unsigned int channels)
    : AudioFormatWriter (destination, "AIFF file", rate, channels, 32)
{
    usesFloatingPointData = true;
    headerPosition = output->getPosition();
    writeHeader();
}

AiffFloatWriter::~AiffFloatWriter()
{
    // The base class deletes the stream only after this body has run, so it can still be rewound
    // here.
    writeHeader();
}

bool AiffFloatWriter::write (const int** samplesToWrite, int numSamples)
{
    const auto bytesPerFrame = (size_t) numChannels * 4;
    const auto bytes = bytesPerFrame * (size_t) numSamples;

    if (bytes > scratchSize)
    {
        scratch.allocate (bytes, false);
        scratchSize = bytes;
    }

    auto* dest = reinterpret_cast<juce::uint32*> (scratch.get());
    // A null pointer ends the channel list early: that channel and those after it are filled with
    // zeros, and no later pointer is looked at.
    auto sourceEnded = false;

    for (unsigned channel = 0; channel < numChannels; ++channel)
    {
        sourceEnded = sourceEnded || samplesToWrite[channel] == nullptr;

        for (int i = 0; i < numSamples; ++i)
        {
            // With usesFloatingPointData set, the int arrays carry the bit patterns of floats, so
            // the bits are only put in byte order and must not be converted as numbers.
            const auto bits = sourceEnded ? 0u : (juce::uint32) samplesToWrite[channel][i];
            dest[(size_t) i * numChannels + channel] = juce::ByteOrder::swapIfLittleEndian (bits);
        }
    }

    if (! output->write (scratch.get(), bytes))
        return false;

    framesWritten += (juce::uint64) numSamples;
    return true;
}

void AiffFloatWriter::writeHeader()
{
    const auto dataBytes = framesWritten * numChannels * 4;
    const auto nameBytes = (int) sizeof (compressionName) - 1;
    // The name has 21 characters: with its count byte that makes 22, already even, so commBytes is
    // 18 + 4 + 22 = 44.
    const auto pascalStringBytes = (1 + nameBytes + 1) & ~1; // count byte, text, padded to even
    const auto commBytes = 18 + 4 + pascalStringBytes;
    const auto formBytes = 4 + (8 + 4) + (8 + commBytes) + (8 + 8 + (int) dataBytes);

    output->setPosition (headerPosition);

    output->writeInt (chunkName ("FORM"));
    output->writeIntBigEndian (formBytes);
    output->writeInt (chunkName ("AIFC"));

    output->writeInt (chunkName ("FVER"));
    output->writeIntBigEndian (4);
    output->writeIntBigEndian (aifcVersion1);

    output->writeInt (chunkName ("COMM"));
    output->writeIntBigEndian (commBytes);
    output->writeShortBigEndian ((short) numChannels);
    output->writeIntBigEndian ((int) framesWritten);
    output->writeShortBigEndian (32);
    writeExtended (*output, sampleRate);
    output->writeInt (chunkName ("fl32"));
    output->writeByte ((char) nameBytes);
    output->write (compressionName, (size_t) nameBytes);

    if (((1 + nameBytes) & 1) != 0)
        output->writeByte (0);

    output->writeInt (chunkName ("SSND"));
    output->writeIntBigEndian (8 + (int) dataBytes);
    output->writeIntBigEndian (0); // offset
    output->writeIntBigEndian (0); // block size

    // The first call leaves the stream 92 bytes past headerPosition, where the samples start. Each
    // length here must match what was written above.
    output->setPosition (headerPosition + 12 + 12 + 8 + commBytes + 16 + (juce::int64) dataBytes);
}
