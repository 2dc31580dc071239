#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace halvorn
{
/** The editor's undo history: one step for each gesture the user makes on a parameter
    in the editor (a drag, a typed value, a key press, a click), or for a group of them
    (a preset choice).

    It learns of those gestures from the parameters' gesture messages, which only the
    editor sends: host automation and state loads change values without a gesture and
    so never enter the history (unlike the parameter tree's own undo manager, which
    records every change). Undoing and redoing reach the host as gestures of their own.
*/
class EditorHistory : private juce::AudioProcessorParameter::Listener
{
public:
    explicit EditorHistory (juce::AudioProcessor&);
    ~EditorHistory() override;

    bool undo();
    bool redo();
    bool canUndo() const { return steps.canUndo(); }
    bool canRedo() const { return steps.canRedo(); }

    /** Gestures that end while one of these lives make a single step. */
    class Group
    {
    public:
        explicit Group (EditorHistory&);
        ~Group();

    private:
        EditorHistory& history;
        JUCE_DECLARE_NON_COPYABLE (Group)
    };

private:
    class Change;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<std::optional<float>> valueAtGestureStart;
    juce::UndoManager steps;
    int groupDepth = 0;
    bool groupHasStep = false;
    bool replaying = false;

    JUCE_DECLARE_NON_COPYABLE (EditorHistory)
};
}
