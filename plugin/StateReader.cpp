#include "plugin/StateReader.h"

#include "plugin/StateText.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace halvorn
{
namespace
{
    // The text getXmlFromBinary would parse, checked before JUCE's reader sees it. It
    // starts after the 4-byte magic number and the 4-byte length, and is no longer than
    // the bytes present.
    bool blobTextIsSafeToParse (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return true;

        const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        const auto length = juce::jmin (sizeInBytes - 8, storedLength);

        return length <= 0 || StateText::isSafeToParse (static_cast<const char*> (data) + 8, length);
    }

    // The stored value as a number, when it is one: a number type, or text that is a
    // decimal number and nothing else. JUCE's own conversion of text overflows an int on a
    // long exponent (undefined behaviour, found by fuzzing); std::from_chars reads any
    // length exactly, and whatever the host's locale.
    std::optional<double> storedNumber (const juce::var& stored)
    {
        if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
            return static_cast<double> (stored);

        auto text = stored.toString().trim().toStdString();

        if (! text.empty() && text.front() == '+')
            text.erase (0, 1);

        if (text.empty() || text.find_first_not_of ("0123456789-.eE") != std::string::npos)
            return std::nullopt;

        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, value);

        if (error != std::errc() || stop != end)
            return std::nullopt;

        return value;
    }

    // The tree that is restored holds nothing but what a state of ours holds: a PARAMS root
    // with one PARAM {id, value} per parameter the loaded tree names. Whatever else the
    // loaded tree has (other elements, attributes, names) would be saved again with the
    // next state, and JUCE writes back things its reader took in that it cannot read again,
    // such as an attribute given twice (the parameter takes the first, the saved XML keeps
    // the last) or a name with a quote in it; a saved state would then not restore what was
    // applied. As the value tree state does, the last child with a parameter's id counts.
    //
    // A stored value that is not a finite number keeps the parameter's current value; a
    // finite one is brought into the parameter's range, so no restored state can put a
    // parameter out of range or make it NaN.
    juce::ValueTree makeCleanState (const juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier idKey { "id" };
        static const juce::Identifier valueKey { "value" };

        juce::ValueTree clean ("PARAMS");

        for (const auto& child : loaded)
        {
            const auto id = child.getProperty (idKey).toString();
            auto* parameter = parameters.getParameter (id);

            if (parameter == nullptr)
                continue;

            // Brought into range in double precision: a double beyond the range of float
            // has no float to be converted to.
            const auto& range = parameter->getNormalisableRange();
            const auto number = storedNumber (child.getProperty (valueKey));
            const auto restored = number.has_value() && std::isfinite (*number)
                                      ? range.snapToLegalValue (static_cast<float> (juce::jlimit ((double) range.start, (double) range.end, *number)))
                                      : parameters.getRawParameterValue (id)->load();

            auto entry = clean.getChildWithProperty (idKey, id);

            if (! entry.isValid())
            {
                entry = juce::ValueTree ("PARAM");
                entry.setProperty (idKey, id, nullptr);
                clean.appendChild (entry, nullptr);
            }

            entry.setProperty (valueKey, restored, nullptr);
        }

        // A parameter the loaded tree does not name goes back to its default, as the value
        // tree state sends it; its value is written into the tree as well, because the value
        // tree state adds a missing entry without one and the next saved state would then
        // not hold it.
        for (auto* processorParameter : parameters.processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);

            if (parameter == nullptr || parameters.getParameter (parameter->paramID) != parameter || clean.getChildWithProperty (idKey, parameter->paramID).isValid())
                continue;

            juce::ValueTree entry ("PARAM");
            entry.setProperty (idKey, parameter->paramID, nullptr);
            entry.setProperty (valueKey, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            clean.appendChild (entry, nullptr);
        }

        return clean;
    }
}

bool StateReader::apply (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters)
{
    if (data == nullptr || sizeInBytes <= 0 || ! blobTextIsSafeToParse (data, sizeInBytes))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return false;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return false;

    parameters.replaceState (makeCleanState (state, parameters));
    return true;
}
}
