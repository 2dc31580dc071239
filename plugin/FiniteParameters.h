#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace halvorn
{
// The framework's float and bool parameters, made to refuse a normalised value that is not a
// finite number: the parameter keeps the value it had (its default, if it never had another),
// so that nothing reading it (the audio path, the saved state, the value texts, the editor)
// sees NaN or an infinity, and the next finite value takes effect as any value does.
//
// The framework's own classes store such values: a float parameter clamps with comparisons,
// which let a NaN through and turn an infinity into an end of the range, and a bool parameter
// stores any value as it comes. Their setValue is private, so a subclass cannot filter and then
// forward; each class below intercepts where it can, and NonFiniteValueEcho finishes the job
// once the framework has told the listeners.

// A float parameter whose range turns a NaN into the value the parameter holds, so a NaN is
// never stored. An infinity reaches the range already clamped to an end; the echo then puts
// the value back that the parameter held before.
class FiniteParameterFloat : public juce::AudioParameterFloat
{
public:
    // The range must be linear (interval 0, skew 1), as all of ours are; the text function
    // must be given.
    FiniteParameterFloat (const juce::ParameterID& parameterID,
                          const juce::String& parameterName,
                          juce::NormalisableRange<float> linearRange,
                          float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes);

    // Puts back the value held before the last change, exactly.
    void restoreValueBeforeLastChange();

protected:
    void valueChanged (float newValue) override;

private:
    juce::String getText (float normalisedValue, int maximumLength) const override;

    float fromNormalised (float start, float end, float normalised) const;

    std::function<juce::String (float, int)> textFunction;
    std::atomic<float> lastValue, valueBeforeLast;

    // While the value before the last change is put back, the range answers with it, so it
    // lands exactly whatever normalised value the framework passes through. Kept per
    // parameter, not per thread: MinGW emulates thread-local storage and may allocate on
    // its first use on a thread, which could be a host's audio thread.
    std::atomic<bool> restoring { false };
    std::atomic<float> restoredValue { 0.0f };
};

// A bool parameter that keeps its normalised value itself and leaves it as it is when given a
// non-finite one. The framework's get() and bool conversion read a copy that this class does
// not update: read getValue(), as the framework's own code does.
class FiniteParameterBool : public juce::AudioParameterBool
{
public:
    FiniteParameterBool (const juce::ParameterID& parameterID, const juce::String& parameterName, bool defaultValue);

private:
    float getValue() const override;
    void setValue (float newValue) override;
    juce::String getText (float normalisedValue, int maximumLength) const override;

    std::atomic<float> value;
};

// A refused value still reaches the parameter's listeners: the framework calls setValue and
// then hands every listener the value it was given, not the one kept (the editor's attachments
// use that value). Added to the processor before any other listener, this is the last one
// called; it puts the kept value back where needed and tells every listener again, so that the
// last value each of them has heard is finite. An attachment told from another thread than the
// message thread updates its control later, from the last value it heard, so that control
// never shows the refused value.
class NonFiniteValueEcho : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
}
