/*
 * Checks the controller's parameter list and whether the plug-in's state survives saving and
 * restoring. checkParameters compares each entry with the expected table, and the bypass is
 * expected right behind the table's last one. checkState sets known values in one instance,
 * examines the saved bytes with checkStateLayout, and restores them into others, where
 * matchesStateValues reads the values back from the controller. A reference file can be written,
 * or read to test a state saved earlier.
 */
#include "Checks.h"

namespace probe
{
void checkParameters (Instance& p)
{
    const auto count = p.controller->getParameterCount();
    check (count == numParameters + 1, "eight parameters and the bypass", std::to_string (count));

    // The smaller count stops the loop at the end of the shorter list, so a plug-in with too few
    // parameters is not asked for more.
    for (int i = 0; i < std::min (count, numParameters); ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto prefix = "parameter " + std::to_string (i) + " " + quoted (expected.id) + " ";
        Vst::ParameterInfo info {};
        p.controller->getParameterInfo (i, info);

        check (info.id == vstParamId (expected.id) && fromString128 (info.title) == expected.title,
               prefix + "is " + quoted (expected.title), quoted (fromString128 (info.title)) + " id " + std::to_string (info.id));
        // The flags must equal kCanAutomate exactly, so a read-only or hidden parameter fails; the
        // bypass below is only tested for its one bit.
        check (info.flags == Vst::ParameterInfo::kCanAutomate && info.stepCount == expected.stepCount && std::abs (info.defaultNormalizedValue - expected.defaultNormalised) < 1.0e-6,
               prefix + "is automatable with its default and step count",
               "flags " + std::to_string (info.flags) + ", steps " + std::to_string (info.stepCount) + ", default " + std::to_string (info.defaultNormalizedValue));

        // Formatting a second value as well shows that the text follows the value it is given, not
        // just the default.
        const auto defaultText = p.text (info.id, info.defaultNormalizedValue);
        const auto otherText = p.text (info.id, expected.otherNormalised);
        check (defaultText == expected.defaultText && otherText == expected.otherText,
               prefix + "reads " + quoted (expected.defaultText) + " at its default and " + quoted (expected.otherText) + " at " + std::to_string (expected.otherNormalised),
               quoted (defaultText) + ", " + quoted (otherText));
    }

    if (count > numParameters)
    {
        Vst::ParameterInfo info {};
        p.controller->getParameterInfo (numParameters, info);
        check (info.id == bypassParamId && (info.flags & Vst::ParameterInfo::kIsBypass) != 0 && fromString128 (info.title) == "Bypass",
               "last parameter is the framework's bypass", quoted (fromString128 (info.title)));
    }
}

// Gathers all the deviating parameters into one message, so a single failed check names each of
// them with the value found.
bool matchesStateValues (Instance& p, const std::string& what)
{
    std::string mismatches;

    for (int i = 0; i < numParameters; ++i)
    {
        const auto id = vstParamId (expectedParameters[i].id);
        const auto value = p.controller->getParamNormalized (id);

        // The tolerance absorbs rounding from number conversions on the way through the state.
        if (std::abs (value - stateValues[i]) > 1.0e-6)
            mismatches += std::string (mismatches.empty() ? "" : ", ") + expectedParameters[i].id + " " + std::to_string (value);
    }

    return check (mismatches.empty(), what, mismatches);
}

// The processor's blob (magic, length, one line of XML, a zero byte) comes first; the framework's
// VST3 client appends its own bypass record behind it.
void checkStateLayout (const std::vector<char>& state)
{
    // Both stay 0 for a state under 8 bytes, which then fails the checks below without being read
    // out of bounds.
    uint32_t magic = 0, length = 0;

    if (state.size() >= 8)
    {
        std::memcpy (&magic, state.data(), 4);
        std::memcpy (&length, state.data() + 4, 4);
    }

    // Strictly greater, to leave room for the zero byte behind the text: with length 100 the state
    // needs at least 109 bytes, and the zero is at index 108.
    const auto xmlFits = state.size() > 8 + static_cast<size_t> (length);
    const auto xml = xmlFits ? std::string (state.data() + 8, length) : std::string();
    size_t children = 0;

    // The space in the search text keeps the enclosing <PARAMS> tag from being counted.
    for (auto at = xml.find ("<PARAM "); at != std::string::npos; at = xml.find ("<PARAM ", at + 1))
        ++children;

    const std::string trailer = "JUCEPrivateData";

    // xmlFits has to come before the index, as it guarantees that the byte at 8 + length exists.
    check (magic == 0x21324356 && xmlFits && state[8 + length] == 0, "state starts with the binary XML header",
           "magic " + std::to_string (magic) + ", length " + std::to_string (length) + " of " + std::to_string (state.size()));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    check (xml.rfind ("<?xml", 0) == 0 && xml.find ("<PARAMS>") != std::string::npos && children == numParameters && xml.find ('\n') == std::string::npos,
           "state XML is one line with PARAMS and eight PARAM children", std::to_string (children) + " children");
    // The size test comes first because stepping back from the end by the trailer's length needs
    // that many bytes.
    check (state.size() > trailer.size() && std::equal (trailer.begin(), trailer.end(), state.end() - static_cast<long> (trailer.size())),
           "state ends with the framework's bypass record");
}

void checkState (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference)
{
    std::vector<char> saved;

    {
        // The inner scope destroys this instance before the next is created, so the values can
        // only reach the second one through the saved bytes.
        Instance first (factory, componentId);
        first.setParameters (stateValues);
        saved = first.saveState();
        checkStateLayout (saved);
    }

    Instance second (factory, componentId);
    check (second.restoreState (saved), "a new instance accepts the saved state");
    matchesStateValues (second, "a new instance restores all eight values");

    // Too short to hold the header: the plug-in ignores it and keeps what it had.
    second.restoreState ({ 'g', 'a', 'r', 'b', 'a', 'g', 'e', '!' });
    // The second instance already holds stateValues, so comparing with them again shows that
    // nothing moved. The answer of restoreState is not tested here.
    matchesStateValues (second, "an 8-byte blob leaves every value unchanged");

    // Writing takes priority, and a run that writes the file does not read it back. With no
    // directory and no writing, the reference part is skipped.
    if (writeReference)
    {
        check (writeFile (referenceDir + "/state.bin", saved.data(), saved.size()), "state written to " + referenceDir);
    }
    else if (! referenceDir.empty())
    {
        const auto foreign = readFile (referenceDir + "/state.bin");
        Instance third (factory, componentId);
        // The empty test comes first, so a file that yields no bytes fails here without being
        // passed to the plug-in.
        check (! foreign.empty() && third.restoreState (foreign), "the reference state is accepted",
               std::to_string (foreign.size()) + " bytes");
        matchesStateValues (third, "the reference state restores all eight values");
        // Stricter than comparing values: the XML text and the bypass record have to come out byte
        // for byte the same.
        check (third.saveState() == foreign, "saving it again gives the same bytes");
    }
}
}
