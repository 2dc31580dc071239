/*
 * Turns finished parameter gestures into undo steps. A gesture's start stores the value; its end
 * compares that with the current one and, if they differ, hands a Change to steps, which owns it
 * and calls perform at once. Undo and redo move the parameter through Change::moveTo, whose own
 * gesture messages come back to parameterGestureChanged and are dropped while replaying is set.
 */
#include "ui/EditorHistory.h"

namespace halvorn
{
/** One parameter's move within a step. The move has already happened when the step is
    recorded, so the first perform() only takes it into the history.
*/
class EditorHistory::Change : public juce::UndoableAction
{
public:
    Change (EditorHistory& historyToUse, juce::AudioProcessorParameter& parameterToMove, float from, float to)
        : history (historyToUse),
          parameter (parameterToMove),
          before (from),
          after (to)
    {}

    bool perform() override
    {
        if (recorded)
            moveTo (after);

        recorded = true;
        return true;
    }

    bool undo() override
    {
        moveTo (before);
        return true;
    }

private:
    void moveTo (float value)
    {
        // Must cover the whole gesture, whose messages would otherwise be recorded as a new step
        // in the middle of an undo.
        const juce::ScopedValueSetter<bool> replaying (history.replaying, true);
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    }

    EditorHistory& history;
    juce::AudioProcessorParameter& parameter;
    const float before, after;
    bool recorded = false;
};

EditorHistory::EditorHistory (juce::AudioProcessor& processor)
    : parameters (processor.getParameters()),
      valueAtGestureStart ((size_t) parameters.size())
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

EditorHistory::~EditorHistory()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

bool EditorHistory::undo()
{
    return steps.undo();
}

bool EditorHistory::redo()
{
    return steps.redo();
}

void EditorHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (replaying || ! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;

    auto* parameter = parameters[parameterIndex];
    auto& start = valueAtGestureStart[(size_t) parameterIndex];

    if (gestureIsStarting)
    {
        start = parameter->getValue();
        return;
    }

    if (! start.has_value())
        return;

    const auto from = *start;
    const auto to = parameter->getValue();
    // Clearing the start makes a second end without a new start do nothing.
    start.reset();

    if (from == to)
        return;

    // Inside a group the first changed value opens the transaction and later ones join it, so a
    // preset that moves three parameters is undone in one go.
    if (groupDepth == 0 || ! groupHasStep)
        steps.beginNewTransaction();

    groupHasStep = groupDepth > 0;
    steps.perform (new Change (*this, *parameter, from, to));
}

EditorHistory::Group::Group (EditorHistory& historyToUse)
    : history (historyToUse)
{
    // Nested groups share the outermost one's step.
    if (history.groupDepth++ == 0)
        history.groupHasStep = false;
}

EditorHistory::Group::~Group()
{
    if (--history.groupDepth == 0)
        history.groupHasStep = false;
}
}
