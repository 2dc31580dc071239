/*
 * Keeps NaN and infinities out of float and bool parameters in two steps. Storing comes first: a
 * float answers a NaN with its current value, and a bool ignores either kind. The listener then
 * rolls a float back by one change, using the history valueChanged() records, and announces the
 * kept value again.
 */
#include "plugin/FiniteParameters.h"

#include <cmath>

namespace halvorn
{
FiniteParameterFloat::FiniteParameterFloat (const juce::ParameterID& parameterID,
                                            const juce::String& parameterName,
                                            juce::NormalisableRange<float> linearRange,
                                            float defaultValue,
                                            const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (parameterID,
                                 parameterName,
                                 juce::NormalisableRange<float> (
                                     linearRange.start,
                                     linearRange.end,
                                     [this] (float start, float end, float normalised) { return fromNormalised (start, end, normalised); },
                                     nullptr),
                                 defaultValue,
                                 attributes),
      textFunction (attributes.getStringFromValueFunction()),
      lastValue (defaultValue),
      valueBeforeLast (defaultValue)
{
    // fromNormalised() ignores interval and skew, so a range that used them would be mapped as if
    // linear.
    jassert (linearRange.interval == 0.0f && linearRange.skew == 1.0f && ! linearRange.symmetricSkew);
    jassert (textFunction != nullptr);
}

// The framework's linear mapping, the same operations in the same order, except for a NaN.
float FiniteParameterFloat::fromNormalised (float start, float end, float normalised) const
{
    // The acquire pairs with the release stores below: a thread that sees the flag also sees
    // restoredValue.
    if (restoring.load (std::memory_order_acquire))
        return restoredValue.load (std::memory_order_relaxed);

    // The base class assigns its value only after this returns, so get() still gives the old one.
    if (std::isnan (normalised))
        return get();

    return start + (end - start) * normalised;
}

void FiniteParameterFloat::valueChanged (float newValue)
{
    // Shift before overwriting: in a range of 0 to 10 holding 3, an infinity clamps to 10, leaving
    // 3 here and 10 in lastValue.
    valueBeforeLast.store (lastValue.load());
    lastValue.store (newValue);
}

// Call once per refused change: putting 3 back over 10 also runs valueChanged(), so a second call
// would bring back 10.
void FiniteParameterFloat::restoreValueBeforeLastChange()
{
    const auto kept = valueBeforeLast.load();
    restoredValue.store (kept, std::memory_order_relaxed);
    restoring.store (true, std::memory_order_release);
    setValueNotifyingHost (convertTo0to1 (kept));
    restoring.store (false, std::memory_order_release);
}

juce::String FiniteParameterFloat::getText (float normalisedValue, int maximumLength) const
{
    // The framework's getValue() is private to this class: convertTo0to1 (get()) is what it returns.
    return textFunction (convertFrom0to1 (std::isfinite (normalisedValue) ? normalisedValue : convertTo0to1 (get())), maximumLength);
}

FiniteParameterBool::FiniteParameterBool (const juce::ParameterID& parameterID, const juce::String& parameterName, bool defaultValue)
    : juce::AudioParameterBool (parameterID, parameterName, defaultValue),
      value (defaultValue ? 1.0f : 0.0f)
{
}

float FiniteParameterBool::getValue() const
{
    return value.load();
}

void FiniteParameterBool::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // The number is kept unrounded: 0.7 reads back as 0.7, while valueChanged() gets true.
    value.store (newValue);
    valueChanged (newValue >= 0.5f);
}

// The framework's texts for a bool parameter without text functions of its own.
juce::String FiniteParameterBool::getText (float normalisedValue, int) const
{
    const auto on = (std::isfinite (normalisedValue) ? normalisedValue : getValue()) >= 0.5f;
    return on ? TRANS ("On") : TRANS ("Off");
}

void NonFiniteValueEcho::audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex, float newValue)
{
    // Finite values stop here, including those announced again below, so the echo cannot loop.
    if (std::isfinite (newValue) || processor == nullptr)
        return;

    auto* parameter = processor->getParameters()[parameterIndex];

    // A float may hold a clamped infinity, and its rollback notifies the listeners itself; a bool
    // never stored the refused value, so announcing is enough.
    if (auto* ranged = dynamic_cast<FiniteParameterFloat*> (parameter))
        ranged->restoreValueBeforeLastChange();
    else if (parameter != nullptr)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
}
