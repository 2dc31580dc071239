/*
 * Builds the set of parameters the host is shown. Two small factories pair each identifier with
 * the shared version hint, a default and, for floats, a range and a text function, and both make
 * the FiniteParameter types in place of JUCE's own. The add calls run in the order of
 * ParameterIds::all, which is the order the host sees.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/FiniteParameters.h"
#include "plugin/ParameterIds.h"

namespace halvorn
{
namespace
{
    // Rounds only the text: a Soft value of 3.34 reads "3.3" while the parameter keeps 3.34. The
    // unnamed int is JUCE's maximum text length, ignored here.
    juce::String oneDecimal (float value, int)
    {
        return juce::String (value, 1);
    }

    juce::String wholeNumber (float value, int)
    {
        // Halves round away from zero: 2.5 reads "3", 99.5 reads "100".
        return juce::String (static_cast<long long> (std::round (value)));
    }

    // The range has no interval, so values are continuous and do not snap to the steps the text
    // shows.
    std::unique_ptr<FiniteParameterFloat> makeFloat (const char* id, const char* name,
                                                     float start, float end, float defaultValue,
                                                     juce::String (*text) (float, int))
    {
        return std::make_unique<FiniteParameterFloat> (juce::ParameterID { id, ParameterIds::versionHint },
                                                       name,
                                                       juce::NormalisableRange<float> (start, end),
                                                       defaultValue,
                                                       juce::AudioParameterFloatAttributes().withStringFromValueFunction (text));
    }

    std::unique_ptr<FiniteParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
    {
        return std::make_unique<FiniteParameterBool> (juce::ParameterID { id, ParameterIds::versionHint },
                                                      name,
                                                      defaultValue);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (ParameterIds::gain, "Gain", -24.0f, 24.0f, 0.0f, oneDecimal));
    layout.add (makeFloat (ParameterIds::shape, "Shape", -1.0f, 1.0f, 0.0f, oneDecimal));
    // Shape, size and crop default to 0, 3.34 and 10, the values of the preset "Converter 3dB".
    layout.add (makeFloat (ParameterIds::size, "Soft", 0.0f, 12.0f, 3.34f, oneDecimal));
    layout.add (makeFloat (ParameterIds::crop, "Hard", 0.0f, 100.0f, 10.0f, wholeNumber));
    layout.add (makeBool (ParameterIds::gainCompensation, "Gain Compensation", false));
    layout.add (makeFloat (ParameterIds::trim, "Trim", -3.0f, 0.0f, 0.0f, oneDecimal));
    layout.add (makeBool (ParameterIds::digitalClip, "Zero Guard", true));
    layout.add (makeFloat (ParameterIds::out, "Out", -6.0f, 0.0f, 0.0f, oneDecimal));

    return layout;
}
}
