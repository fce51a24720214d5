#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace darv
{

// The plug-in's own undo and redo of parameter edits and its A/B comparison.
// Owned by the processor and built on its parameter tree. Every finished
// gesture on a tracked parameter (all but "delta" and "bypass") that moved a
// value becomes one undo entry of the values from before it.
//
// Threads: gestures arrive on the thread that begins or ends them (the message
// thread for the editor), while the host's state calls may come from another
// thread. Every operation therefore holds getLock() while it touches the
// history's data, and never while it sets parameters or calls onChange (a
// parameter calls its listeners under a lock of its own, so the lock is the
// innermost one). Nothing allocates or frees memory under it, and gestures
// allocate nothing at all: the audio thread takes a parameter's listener lock
// when the host automates it, and must never wait there behind the history.
// A caller that reads the public stacks or flags from outside an operation
// takes the lock as well.
class EditState : public juce::AudioProcessorParameter::Listener
{
  public:
    using Snapshot = std::vector<float>;

    static constexpr size_t maximumUndoSteps = 200;

    explicit EditState(juce::AudioProcessorValueTreeState& tree);
    ~EditState() override;

    // A function called after every change, which one thread may set or
    // clear while another calls it: the editor sets and clears it on the
    // message thread while a host's state thread may change the history. A
    // call runs the function that was set when it began, with no lock held
    // (so the function may take any lock, or set the callback itself); it may
    // therefore still run once just after another thread cleared it.
    class ChangeCallback
    {
      public:
        ChangeCallback() = default;

        ChangeCallback& operator=(std::function<void()> f);
        ChangeCallback& operator=(std::nullptr_t);
        explicit operator bool() const;
        void operator()() const;
        // The function set now, for a call later; null when none is set.
        std::shared_ptr<const std::function<void()>> current() const;
        // The target of the function set now, as std::function::target. The
        // pointer stays valid until the callback is set again, so only the
        // thread that sets it may use this.
        template<typename T> const T* target() const
        {
            const auto f = current();
            return f != nullptr ? f->template target<T>() : nullptr;
        }

      private:
        // Guards only the pointer: it is copied under it and never called
        // under it, and nothing allocates or frees while it is held.
        mutable std::mutex mutex;
        std::shared_ptr<const std::function<void()>> function;

        JUCE_DECLARE_NON_COPYABLE(ChangeCallback)
    };

    // Called after every change of the history or the slots; set and cleared
    // by the editor.
    ChangeCallback onChange;

    Snapshot capture() const;
    void apply(const Snapshot& snapshot);
    static bool snapshotsEqual(const Snapshot& a, const Snapshot& b);
    void pushUndo(Snapshot snapshot);

    void undo();
    void redo();

    // Runs the function (which sets values through gestures) as one step:
    // one undo entry when anything changed, none otherwise.
    void performAsOneStep(const std::function<void()>& function);

    // false selects slot A, true slot B.
    void selectSlot(bool b);
    void copyToOtherSlot();

    // The "ab" text: active slot, slot B filled, slot A's and slot B's values.
    juce::String toString() const;
    // Restores the slots from an "ab" text and clears the history; a text of
    // any other shape, or with a value that is not a finite number, is ignored.
    // Returns whether the text was accepted.
    bool fromString(const juce::String& text);
    static std::vector<float> parseFloatList(const juce::String& text);

    // Empties both stacks and forgets open gestures: a restored project starts
    // a history of its own.
    void clearHistory();

    bool canUndo() const;
    bool canRedo() const;
    bool isSlotBActive() const;

    juce::CriticalSection& getLock() const noexcept { return lock; }

    const std::vector<juce::RangedAudioParameter*>& getTrackedParameters() const noexcept { return trackedParameters; }

  private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    void changed();
    void forgetOpenGestures();
    void pushUndoLocked(Snapshot&& snapshot);
    // Fills snapshot (already sized, so nothing is allocated) with the live values.
    void captureInto(Snapshot& snapshot) const;
    // A preallocated snapshot for the next step, and one given back.
    Snapshot takeSpareLocked();
    void recycleLocked(Snapshot&& snapshot);
    // Takes a spare (under a brief lock) and fills it outside the lock; gives
    // one back.
    Snapshot captureSpare();
    void giveBack(Snapshot& snapshot);
    // Empties both stacks into the spares.
    void clearStacksLocked();
    void setValues(const Snapshot& snapshot);
    void beginApplying();
    void endApplying();
    int trackedIndexOf(int processorParameterIndex) const;

    mutable juce::CriticalSection lock;
    juce::AudioProcessorValueTreeState& tree;
    std::vector<juce::RangedAudioParameter*> trackedParameters;
    // Processor parameter index to tracked index, -1 for untracked ones.
    std::vector<int> trackedIndexByProcessorIndex;

  public:
    // Read by the editor (under getLock()): whether each stack is empty, and
    // which slot is active.
    std::vector<Snapshot> undoStack;
    std::vector<Snapshot> redoStack;

  private:
    Snapshot gestureStart;
    Snapshot gestureNow;
    // Storage for the steps gestures make, reused as steps fall off the ends.
    std::vector<Snapshot> spareSnapshots;
    int gestureDepth = 0;
    // Which tracked parameters have a gesture open. A begin on a parameter
    // whose previous gesture never ended does not nest: the next end on that
    // parameter closes it. So a lost end holds the history open only until
    // that control is used again, or an undo, redo, slot switch, preset load
    // or restored state forgets it.
    std::vector<bool> gestureOpen;
    // Above 0 while the history itself sets values; their gestures are not
    // the user's and are ignored.
    int applyingDepth = 0;

  public:
    Snapshot slotAValues;
    Snapshot slotBValues;
    bool slotBActive = false;
    bool slotBValid = false;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditState)
};

} // namespace darv
