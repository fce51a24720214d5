#include "processor/EditState.h"

#include <cmath>

namespace darv
{
namespace
{
constexpr float tolerance = 1.0e-7f;

// Splits at every separator, keeping empty pieces.
juce::StringArray splitKeepingEmpty(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const int next = text.indexOfChar(start, separator);
        if (next < 0)
        {
            pieces.add(text.substring(start));
            return pieces;
        }
        pieces.add(text.substring(start, next));
        start = next + 1;
    }
}

juce::String joinValues(const EditState::Snapshot& values)
{
    juce::String text;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            text << ",";
        text << juce::String(values[i], 7);
    }
    return text;
}

bool allFinite(const std::vector<float>& values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}
} // namespace

EditState::EditState(juce::AudioProcessorValueTreeState& treeToUse) : tree(treeToUse)
{
    const auto& parameters = tree.processor.getParameters();
    trackedIndexByProcessorIndex.assign(static_cast<size_t>(parameters.size()), -1);
    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        if (id == "delta" || id == "bypass")
            continue;
        const int index = ranged->getParameterIndex();
        if (index >= 0 && index < static_cast<int>(trackedIndexByProcessorIndex.size()))
            trackedIndexByProcessorIndex[static_cast<size_t>(index)] = static_cast<int>(trackedParameters.size());
        trackedParameters.push_back(ranged);
    }
    gestureOpen.assign(trackedParameters.size(), false);

    for (auto* parameter : trackedParameters)
        parameter->addListener(this);
    slotAValues = capture();
}

EditState::~EditState()
{
    for (auto* parameter : trackedParameters)
        parameter->removeListener(this);
}

EditState::Snapshot EditState::capture() const
{
    Snapshot snapshot;
    snapshot.reserve(trackedParameters.size());
    for (auto* parameter : trackedParameters)
        snapshot.push_back(parameter->getValue());
    return snapshot;
}

void EditState::apply(const Snapshot& snapshot)
{
    beginApplying();
    setValues(snapshot);
    endApplying();
}

// Runs without the lock: setting a parameter takes the parameter's own
// listener lock, under which the gesture listener below then takes ours.
void EditState::setValues(const Snapshot& snapshot)
{
    const size_t count = std::min(trackedParameters.size(), snapshot.size());
    for (size_t i = 0; i < count; ++i)
    {
        const float target = snapshot[i];
        if (!std::isfinite(target))
            continue;
        auto* parameter = trackedParameters[i];
        const float value = juce::jlimit(0.0f, 1.0f, target);
        if (std::abs(parameter->getValue() - value) > tolerance)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(value);
            parameter->endChangeGesture();
        }
    }
}

void EditState::beginApplying()
{
    const juce::ScopedLock sl(lock);
    ++applyingDepth;
}

void EditState::endApplying()
{
    const juce::ScopedLock sl(lock);
    --applyingDepth;
}

bool EditState::snapshotsEqual(const Snapshot& a, const Snapshot& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

void EditState::pushUndo(Snapshot snapshot)
{
    {
        const juce::ScopedLock sl(lock);
        pushUndoLocked(std::move(snapshot));
    }
    changed();
}

void EditState::pushUndoLocked(Snapshot snapshot)
{
    undoStack.push_back(std::move(snapshot));
    while (undoStack.size() > maximumUndoSteps)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
}

void EditState::undo()
{
    Snapshot previous;
    {
        const juce::ScopedLock sl(lock);
        if (undoStack.empty())
            return;
        forgetOpenGestures();
        redoStack.push_back(capture());
        previous = std::move(undoStack.back());
        undoStack.pop_back();
        ++applyingDepth;
    }
    setValues(previous);
    endApplying();
    changed();
}

void EditState::redo()
{
    Snapshot next;
    {
        const juce::ScopedLock sl(lock);
        if (redoStack.empty())
            return;
        forgetOpenGestures();
        undoStack.push_back(capture());
        next = std::move(redoStack.back());
        redoStack.pop_back();
        ++applyingDepth;
    }
    setValues(next);
    endApplying();
    changed();
}

void EditState::performAsOneStep(const std::function<void()>& function)
{
    Snapshot before;
    {
        const juce::ScopedLock sl(lock);
        forgetOpenGestures();
        before = capture();
        ++applyingDepth;
    }
    if (function)
        function();
    bool pushed = false;
    {
        const juce::ScopedLock sl(lock);
        --applyingDepth;
        if (!snapshotsEqual(before, capture()))
        {
            pushUndoLocked(std::move(before));
            pushed = true;
        }
    }
    if (pushed)
        changed();
}

void EditState::selectSlot(bool b)
{
    Snapshot target;
    {
        const juce::ScopedLock sl(lock);
        if (b == slotBActive)
            return;
        forgetOpenGestures();
        (slotBActive ? slotBValues : slotAValues) = capture();
        if (b && !slotBValid)
        {
            // The first switch to B starts B as a copy of A.
            slotBValues = capture();
            slotBValid = true;
        }
        slotBActive = b;
        target = b ? slotBValues : slotAValues;
        ++applyingDepth;
    }
    setValues(target);
    endApplying();
    changed();
}

void EditState::copyToOtherSlot()
{
    {
        const juce::ScopedLock sl(lock);
        slotAValues = capture();
        slotBValues = slotAValues;
        slotBValid = true;
    }
    changed();
}

juce::String EditState::toString() const
{
    const juce::ScopedLock sl(lock);
    const auto live = capture();
    const auto& a = slotBActive ? slotAValues : live;
    const auto& b = slotBActive ? live : slotBValues;
    return juce::String(slotBActive ? "B" : "A") + ";" + (slotBValid ? "1" : "0") + ";" + joinValues(a) + ";" +
           joinValues(b);
}

bool EditState::fromString(const juce::String& text)
{
    const auto pieces = splitKeepingEmpty(text, ';');
    if (pieces.size() != 4)
        return false;

    auto a = parseFloatList(pieces[2]);
    auto b = parseFloatList(pieces[3]);
    const size_t count = trackedParameters.size();
    // Slot B may be empty: that is what the text says while B was never used.
    if (a.size() != count || (b.size() != count && !b.empty()))
        return false;
    if (!allFinite(a) || !allFinite(b))
        return false;
    for (auto& v : a)
        v = juce::jlimit(0.0f, 1.0f, v);
    for (auto& v : b)
        v = juce::jlimit(0.0f, 1.0f, v);

    // Flags that contradict the lists are brought in line with them: slot B
    // counts as filled only with its values present, and only a filled slot
    // can be the active one.
    const bool wantsB = pieces[0] == "B";
    const bool valid = !b.empty() && (pieces[1] == "1" || wantsB);

    {
        const juce::ScopedLock sl(lock);
        slotAValues = std::move(a);
        slotBValues = valid ? std::move(b) : Snapshot();
        slotBValid = valid;
        slotBActive = wantsB && valid;
        undoStack.clear();
        redoStack.clear();
        forgetOpenGestures();
    }
    changed();
    return true;
}

std::vector<float> EditState::parseFloatList(const juce::String& text)
{
    std::vector<float> values;
    if (text.isEmpty())
        return values;
    for (const auto& piece : splitKeepingEmpty(text, ','))
        values.push_back(piece.getFloatValue());
    return values;
}

void EditState::clearHistory()
{
    bool hadHistory = false;
    {
        const juce::ScopedLock sl(lock);
        hadHistory = !undoStack.empty() || !redoStack.empty();
        undoStack.clear();
        redoStack.clear();
        forgetOpenGestures();
    }
    if (hadHistory)
        changed();
}

bool EditState::canUndo() const
{
    const juce::ScopedLock sl(lock);
    return !undoStack.empty();
}

bool EditState::canRedo() const
{
    const juce::ScopedLock sl(lock);
    return !redoStack.empty();
}

bool EditState::isSlotBActive() const
{
    const juce::ScopedLock sl(lock);
    return slotBActive;
}

// Value changes alone never make history: host automation arrives here, on
// the audio thread among others, so this takes no lock.
void EditState::parameterValueChanged(int, float) {}

void EditState::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    bool pushed = false;
    {
        const juce::ScopedLock sl(lock);
        if (applyingDepth > 0)
            return;
        const int tracked = trackedIndexOf(parameterIndex);
        if (tracked < 0)
            return;
        const auto slot = static_cast<size_t>(tracked);

        if (gestureIsStarting)
        {
            if (gestureOpen[slot])
                return;
            gestureOpen[slot] = true;
            if (gestureDepth++ == 0)
                gestureStart = capture();
            return;
        }

        if (!gestureOpen[slot] || gestureDepth < 1)
            return;
        gestureOpen[slot] = false;
        if (--gestureDepth > 0)
            return;
        if (!snapshotsEqual(gestureStart, capture()))
        {
            pushUndoLocked(gestureStart);
            pushed = true;
        }
    }
    if (pushed)
        changed();
}

// Undo, redo, a slot switch, a preset load and a restored state are actions of
// their own that cannot happen in the middle of a drag: a gesture still open
// then is one whose end was lost, and it must not keep the history from
// recording anything again.
void EditState::forgetOpenGestures()
{
    gestureDepth = 0;
    std::fill(gestureOpen.begin(), gestureOpen.end(), false);
}

void EditState::changed()
{
    if (onChange)
        onChange();
}

int EditState::trackedIndexOf(int processorParameterIndex) const
{
    if (processorParameterIndex < 0 || processorParameterIndex >= static_cast<int>(trackedIndexByProcessorIndex.size()))
        return -1;
    return trackedIndexByProcessorIndex[static_cast<size_t>(processorParameterIndex)];
}

} // namespace darv
