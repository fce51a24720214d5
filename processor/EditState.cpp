#include "processor/EditState.h"

#include <cmath>
#include <utility>

namespace darv
{
namespace
{
constexpr float tolerance = 1.0e-7f;

// Splits at every separator, keeping empty pieces. One pass over the text:
// indexing a juce::String walks its UTF-8 from the start, and a project's "ab"
// text of a million separators would otherwise take minutes to refuse.
juce::StringArray splitKeepingEmpty(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    auto start = text.getCharPointer();
    for (auto p = start;; ++p)
    {
        const auto c = *p;
        if (c != separator && c != 0)
            continue;
        pieces.add(juce::String(start, p));
        if (c == 0)
            return pieces;
        start = p + 1;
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

    // Everything a gesture needs is allocated here, so that the gesture
    // listener, which runs under a parameter's listener lock that the audio
    // thread takes as well, never allocates or frees memory.
    const size_t count = trackedParameters.size();
    gestureStart.assign(count, 0.0f);
    gestureNow.assign(count, 0.0f);
    undoStack.reserve(maximumUndoSteps + 1);
    redoStack.reserve(maximumUndoSteps + 1);
    // Room for every snapshot the history can hold at once (both stacks
    // full, two in flight), so that nothing given back is ever freed.
    spareSnapshots.reserve(2 * maximumUndoSteps + 8);
    for (size_t i = 0; i < maximumUndoSteps + 2; ++i)
        spareSnapshots.emplace_back(count, 0.0f);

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
    Snapshot snapshot(trackedParameters.size());
    captureInto(snapshot);
    return snapshot;
}

void EditState::captureInto(Snapshot& snapshot) const
{
    snapshot.resize(trackedParameters.size());
    for (size_t i = 0; i < trackedParameters.size(); ++i)
        snapshot[i] = trackedParameters[i]->getValue();
}

EditState::Snapshot EditState::takeSpareLocked()
{
    if (spareSnapshots.empty())
        return Snapshot(trackedParameters.size());
    Snapshot spare = std::move(spareSnapshots.back());
    spareSnapshots.pop_back();
    return spare;
}

void EditState::recycleLocked(Snapshot&& snapshot)
{
    // Kept for the next step rather than freed under the lock. New snapshots
    // are made only while no spare is left, so the pool's room is never used
    // up in practice; beyond it a snapshot is let go.
    if (snapshot.capacity() > 0 && spareSnapshots.size() < spareSnapshots.capacity())
        spareSnapshots.push_back(std::move(snapshot));
}

EditState::Snapshot EditState::captureSpare()
{
    Snapshot snapshot;
    {
        const juce::ScopedLock sl(lock);
        if (!spareSnapshots.empty())
        {
            snapshot = std::move(spareSnapshots.back());
            spareSnapshots.pop_back();
        }
    }
    captureInto(snapshot);
    return snapshot;
}

void EditState::giveBack(Snapshot& snapshot)
{
    const juce::ScopedLock sl(lock);
    recycleLocked(std::move(snapshot));
}

void EditState::clearStacksLocked()
{
    for (auto& undone : undoStack)
        recycleLocked(std::move(undone));
    for (auto& redone : redoStack)
        recycleLocked(std::move(redone));
    undoStack.clear();
    redoStack.clear();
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

// Whatever runs under the lock is short and allocates nothing: a gesture's
// end takes the lock from inside a parameter's listener lock, which the audio
// thread takes too when the host automates that parameter. Snapshots are
// captured and texts built outside it; stacks and slots only exchange
// storage under it.
void EditState::pushUndo(Snapshot snapshot)
{
    {
        const juce::ScopedLock sl(lock);
        pushUndoLocked(std::move(snapshot));
    }
    changed();
}

void EditState::pushUndoLocked(Snapshot&& snapshot)
{
    undoStack.push_back(std::move(snapshot));
    while (undoStack.size() > maximumUndoSteps)
    {
        recycleLocked(std::move(undoStack.front()));
        undoStack.erase(undoStack.begin());
    }
    for (auto& undone : redoStack)
        recycleLocked(std::move(undone));
    redoStack.clear();
}

void EditState::undo()
{
    Snapshot current = captureSpare();
    Snapshot previous;
    {
        const juce::ScopedLock sl(lock);
        if (undoStack.empty())
        {
            recycleLocked(std::move(current));
            return;
        }
        forgetOpenGestures();
        redoStack.push_back(std::move(current));
        previous = std::move(undoStack.back());
        undoStack.pop_back();
        ++applyingDepth;
    }
    setValues(previous);
    endApplying();
    giveBack(previous);
    changed();
}

void EditState::redo()
{
    Snapshot current = captureSpare();
    Snapshot next;
    {
        const juce::ScopedLock sl(lock);
        if (redoStack.empty())
        {
            recycleLocked(std::move(current));
            return;
        }
        forgetOpenGestures();
        undoStack.push_back(std::move(current));
        next = std::move(redoStack.back());
        redoStack.pop_back();
        ++applyingDepth;
    }
    setValues(next);
    endApplying();
    giveBack(next);
    changed();
}

void EditState::performAsOneStep(const std::function<void()>& function)
{
    Snapshot before = captureSpare();
    {
        const juce::ScopedLock sl(lock);
        forgetOpenGestures();
        ++applyingDepth;
    }
    if (function)
        function();
    Snapshot after = captureSpare();
    bool pushed = false;
    {
        const juce::ScopedLock sl(lock);
        --applyingDepth;
        if (!snapshotsEqual(before, after))
        {
            pushUndoLocked(std::move(before));
            pushed = true;
        }
        else
        {
            recycleLocked(std::move(before));
        }
        recycleLocked(std::move(after));
    }
    if (pushed)
        changed();
}

void EditState::selectSlot(bool b)
{
    Snapshot live = capture();
    Snapshot firstB = live;
    Snapshot target(live.size());
    {
        const juce::ScopedLock sl(lock);
        if (b == slotBActive)
            return;
        forgetOpenGestures();
        // The slot being left takes the live values; what it held before is
        // freed outside the lock, with `live`.
        std::swap(slotBActive ? slotBValues : slotAValues, live);
        if (b && !slotBValid)
        {
            // The first switch to B starts B as a copy of A.
            std::swap(slotBValues, firstB);
            slotBValid = true;
        }
        slotBActive = b;
        // Both slots hold one value per tracked parameter here, so this copy
        // stays within target's storage.
        target = b ? slotBValues : slotAValues;
        ++applyingDepth;
    }
    setValues(target);
    endApplying();
    changed();
}

void EditState::copyToOtherSlot()
{
    Snapshot a = capture();
    Snapshot b = a;
    {
        const juce::ScopedLock sl(lock);
        std::swap(slotAValues, a);
        std::swap(slotBValues, b);
        slotBValid = true;
    }
    changed();
}

juce::String EditState::toString() const
{
    const auto live = capture();
    Snapshot a, b;
    a.reserve(trackedParameters.size());
    b.reserve(trackedParameters.size());
    bool bActive = false, bValid = false;
    {
        const juce::ScopedLock sl(lock);
        bActive = slotBActive;
        bValid = slotBValid;
        // A slot holds one value per tracked parameter or none, so the copies
        // stay within the reserved storage.
        if (bActive)
            a = slotAValues;
        else
            b = slotBValues;
    }
    return juce::String(bActive ? "B" : "A") + ";" + (bValid ? "1" : "0") + ";" + joinValues(bActive ? a : live) + ";" +
           joinValues(bActive ? live : b);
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

    if (!valid)
        b.clear();
    // The old slots change hands under the lock and are freed after it.
    {
        const juce::ScopedLock sl(lock);
        std::swap(slotAValues, a);
        std::swap(slotBValues, b);
        slotBValid = valid;
        slotBActive = wantsB && valid;
        clearStacksLocked();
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
        clearStacksLocked();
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
                captureInto(gestureStart);
            return;
        }

        if (!gestureOpen[slot] || gestureDepth < 1)
            return;
        gestureOpen[slot] = false;
        if (--gestureDepth > 0)
            return;
        captureInto(gestureNow);
        if (!snapshotsEqual(gestureStart, gestureNow))
        {
            Snapshot step = takeSpareLocked();
            // Same size as gestureStart: the copy fills the spare's storage.
            step = gestureStart;
            pushUndoLocked(std::move(step));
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
    onChange();
}

EditState::ChangeCallback& EditState::ChangeCallback::operator=(std::function<void()> f)
{
    // Made and released outside the lock.
    std::shared_ptr<const std::function<void()>> next;
    if (f)
        next = std::make_shared<const std::function<void()>>(std::move(f));
    {
        const std::lock_guard<std::mutex> guard(mutex);
        function.swap(next);
    }
    return *this;
}

EditState::ChangeCallback& EditState::ChangeCallback::operator=(std::nullptr_t)
{
    return *this = std::function<void()>();
}

EditState::ChangeCallback::operator bool() const
{
    return current() != nullptr;
}

void EditState::ChangeCallback::operator()() const
{
    // A copy of the pointer: no allocation, and the function outlives a
    // reassignment on another thread while it runs.
    if (const auto f = current())
        (*f)();
}

std::shared_ptr<const std::function<void()>> EditState::ChangeCallback::current() const
{
    const std::lock_guard<std::mutex> guard(mutex);
    return function;
}

int EditState::trackedIndexOf(int processorParameterIndex) const
{
    if (processorParameterIndex < 0 || processorParameterIndex >= static_cast<int>(trackedIndexByProcessorIndex.size()))
        return -1;
    return trackedIndexByProcessorIndex[static_cast<size_t>(processorParameterIndex)];
}

} // namespace darv
