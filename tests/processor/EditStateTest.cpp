#include "processor/EditState.h"
#include "processor/DarvProcessor.h"
#include "processor/ParameterLayout.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using kesta::test::gestureTo;
using kesta::test::parameter;
using kesta::test::plainValue;
using kesta::test::setWithoutGesture;

namespace
{
class EditStateTest : public ::testing::Test
{
  protected:
    kesta::test::CleanPresetFolder clean;
    std::unique_ptr<darv::DarvProcessor> processor = std::make_unique<darv::DarvProcessor>();
    darv::EditState& history = processor->editState;
    int changes = 0;

    void SetUp() override
    {
        history.onChange = [this] { ++changes; };
    }

    juce::String validText(const juce::String& active, const juce::String& valid, float a, float b, int countA = 32,
                           int countB = 32)
    {
        auto list = [](float v, int n)
        {
            juce::StringArray values;
            for (int i = 0; i < n; ++i)
                values.add(juce::String(v, 7));
            return values.joinIntoString(",");
        };
        return active + ";" + valid + ";" + list(a, countA) + ";" + list(b, countB);
    }
};

// Counts the gestures the host is told of, per parameter index.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(darv::DarvProcessor& p) : processor(p), begun(p.getParameters().size(), 0)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~GestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override
    {
        if (starting)
            ++begun[static_cast<size_t>(index)];
    }
    // The IDs that saw a gesture, and how many each.
    juce::String touched() const
    {
        juce::StringArray ids;
        for (size_t i = 0; i < begun.size(); ++i)
            if (begun[i] > 0)
                ids.add(processor.getParameters()[static_cast<int>(i)]->getName(64) + " x" + juce::String(begun[i]));
        return ids.joinIntoString(", ");
    }
    void clear() { std::fill(begun.begin(), begun.end(), 0); }

    darv::DarvProcessor& processor;
    std::vector<int> begun;
};

// Undo, redo and a switch of the compare slots tell the host of a gesture
// only on the parameters whose value they change, so the host's automation
// and its own undo record what moved and nothing else, whatever values the
// others stand at.
TEST_F(EditStateTest, HistoryStepsTouchOnlyTheParametersTheyMove)
{
    gestureTo(*processor, "depth", 0.8f);
    gestureTo(*processor, "mix", 0.4f);
    history.copyToOtherSlot();
    GestureCounter counter(*processor);
    const struct
    {
        const char* what;
        std::function<void()> step;
        const char* touched;
    } cases[] = {
        {"undo", [this] { history.undo(); }, "Mix x1"},
        {"undo again", [this] { history.undo(); }, "Depth x1"},
        {"redo", [this] { history.redo(); }, "Depth x1"},
        {"switch to B", [this] { history.selectSlot(true); }, "Mix x1"},
        {"switch back to A", [this] { history.selectSlot(false); }, "Mix x1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        counter.clear();
        c.step();
        EXPECT_EQ(counter.touched(), juce::String(c.touched));
    }
}

TEST_F(EditStateTest, TracksEveryParameterButDeltaAndBypass)
{
    const auto& tracked = history.getTrackedParameters();
    ASSERT_EQ(tracked.size(), 32u);
    for (auto* p : tracked)
    {
        EXPECT_NE(p->getParameterID(), "delta");
        EXPECT_NE(p->getParameterID(), "bypass");
    }
    EXPECT_EQ(tracked.front()->getParameterID(), "depth");
    EXPECT_EQ(tracked.back()->getParameterID(), "b5_q");
}

TEST_F(EditStateTest, GesturesMakeStepsOnlyWhenSomethingMoved)
{
    // A drag that comes back to where it started makes no step.
    auto& depth = parameter(*processor, "depth");
    const float start = depth.getValue();
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.9f);
    depth.setValueNotifyingHost(start);
    depth.endChangeGesture();
    EXPECT_TRUE(history.undoStack.empty());
    EXPECT_EQ(changes, 0);

    // Overlapping gestures on two parameters make one step, pushed when the
    // second ends.
    auto& mix = parameter(*processor, "mix");
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.8f);
    mix.beginChangeGesture();
    depth.endChangeGesture();
    EXPECT_TRUE(history.undoStack.empty());
    mix.setValueNotifyingHost(0.2f);
    mix.endChangeGesture();
    ASSERT_EQ(history.undoStack.size(), 1u);
    EXPECT_EQ(changes, 1);

    history.undo();
    EXPECT_FLOAT_EQ(depth.getValue(), start);
    EXPECT_FLOAT_EQ(mix.getValue(), 1.0f);

    // Value changes without a gesture (host automation) make no history.
    setWithoutGesture(*processor, "depth", 0.1f);
    EXPECT_TRUE(history.undoStack.empty());
    // Nor do gestures on the untracked parameters.
    gestureTo(*processor, "bypass", 1.0f);
    gestureTo(*processor, "delta", 1.0f);
    EXPECT_TRUE(history.undoStack.empty());
}

TEST_F(EditStateTest, KeepsAtMostTwoHundredSteps)
{
    // Step k moves depth to k / 1000, so every entry is recognisable.
    for (int k = 1; k <= 201; ++k)
        gestureTo(*processor, "depth", static_cast<float>(k) / 1000.0f);
    ASSERT_EQ(history.undoStack.size(), 200u);

    // Bounded, so that an undo or redo that leaves its stack as it was fails
    // here instead of looping for good.
    for (int k = 0; k < 200; ++k)
        history.undo();
    EXPECT_TRUE(history.undoStack.empty());
    // The oldest entry (the values before step 1) was dropped: the furthest
    // undo reaches is the value before step 2.
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.001f, 1e-6f);
    EXPECT_EQ(history.redoStack.size(), 200u);

    for (int k = 0; k < 200; ++k)
        history.redo();
    EXPECT_TRUE(history.redoStack.empty());
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.201f, 1e-6f);
    EXPECT_EQ(history.undoStack.size(), 200u);
}

TEST_F(EditStateTest, UndoAndRedoRestoreEveryTrackedParameter)
{
    // "stereo", "quality" and "trim" are no preset parameters, but the
    // history still restores them.
    gestureTo(*processor, "stereo", 2.0f);
    gestureTo(*processor, "quality", 2.0f);
    gestureTo(*processor, "trim", -6.0f);
    ASSERT_EQ(history.undoStack.size(), 3u);

    history.undo();
    history.undo();
    history.undo();
    EXPECT_FLOAT_EQ(plainValue(*processor, "stereo"), 0.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "quality"), 1.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "trim"), 0.0f);
    EXPECT_TRUE(history.undoStack.empty());

    history.redo();
    EXPECT_FLOAT_EQ(plainValue(*processor, "stereo"), 2.0f);

    // A new step after an undo clears the redo stack.
    gestureTo(*processor, "depth", 0.7f);
    EXPECT_TRUE(history.redoStack.empty());
}

TEST_F(EditStateTest, UndoAndRedoOnEmptyStacksDoNothing)
{
    setWithoutGesture(*processor, "depth", 0.6f);
    history.undo();
    history.redo();
    EXPECT_EQ(changes, 0);
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.6f);
}

TEST_F(EditStateTest, AppliedSnapshotsAreIgnoredAsGestures)
{
    gestureTo(*processor, "depth", 0.9f);
    history.undo();
    // The undo set depth through a gesture of its own; it must not have
    // pushed a new entry or cleared redo.
    EXPECT_TRUE(history.undoStack.empty());
    EXPECT_EQ(history.redoStack.size(), 1u);
}

TEST_F(EditStateTest, OneStepRecordsOnlyWhenSomethingChanged)
{
    const auto load = [this](float depth, float mix)
    {
        history.performAsOneStep(
            [&]
            {
                gestureTo(*processor, "depth", depth);
                gestureTo(*processor, "mix", mix);
            });
    };
    load(plainValue(*processor, "depth"), plainValue(*processor, "mix"));
    EXPECT_TRUE(history.undoStack.empty());
    EXPECT_EQ(changes, 0);

    load(0.75f, 0.25f);
    ASSERT_EQ(history.undoStack.size(), 1u);
    EXPECT_EQ(changes, 1);
    history.undo();
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.31f, 1e-6f);
    EXPECT_NEAR(plainValue(*processor, "mix"), 1.0f, 1e-6f);
}

TEST_F(EditStateTest, AnUnbalancedGestureDoesNotStopTheHistory)
{
    // A begin whose end never comes...
    auto& depth = parameter(*processor, "depth");
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.9f);

    // ...is replaced by the next gesture on the same parameter.
    depth.beginChangeGesture();
    depth.setValueNotifyingHost(0.2f);
    depth.endChangeGesture();
    EXPECT_EQ(history.undoStack.size(), 1u);

    // A lost end on one parameter is forgotten by the next undo, so gestures on
    // others record again.
    auto& mix = parameter(*processor, "mix");
    mix.beginChangeGesture();
    mix.setValueNotifyingHost(0.5f);
    history.undo();
    gestureTo(*processor, "sharpness", 0.9f);
    EXPECT_EQ(history.undoStack.size(), 1u);

    // And an accepted state load forgets them too.
    parameter(*processor, "attack").beginChangeGesture();
    history.clearHistory();
    gestureTo(*processor, "release", 500.0f);
    EXPECT_EQ(history.undoStack.size(), 1u);
    parameter(*processor, "attack").endChangeGesture();
    EXPECT_EQ(history.undoStack.size(), 1u);
}

TEST_F(EditStateTest, CompareSlots)
{
    gestureTo(*processor, "depth", 0.4f);
    const auto stepsBefore = history.undoStack.size();
    changes = 0;

    // The first switch to B starts B as a copy of A and changes nothing.
    history.selectSlot(true);
    EXPECT_TRUE(history.slotBActive);
    EXPECT_TRUE(history.slotBValid);
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.4f);
    EXPECT_EQ(changes, 1);

    // A change in B, then back to A: A returns, B keeps its change.
    gestureTo(*processor, "depth", 0.9f);
    history.selectSlot(false);
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.4f, 1e-6f);
    history.selectSlot(true);
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.9f, 1e-6f);

    // Selecting the active slot does nothing; switching makes no undo entry.
    changes = 0;
    history.selectSlot(true);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(history.undoStack.size(), stepsBefore + 1);

    // A>B: both slots hold the live values, the active slot stays.
    history.copyToOtherSlot();
    EXPECT_TRUE(history.slotBActive);
    history.selectSlot(false);
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.9f, 1e-6f);
}

TEST_F(EditStateTest, TextFormWritesTheLiveStateForTheActiveSlot)
{
    // Fresh: A active, B never filled, an empty last field.
    const auto fresh = history.toString();
    EXPECT_TRUE(fresh.startsWith("A;0;0.3100000,0.5000000,0.5000000,0.0000000,1.0000000,1.0000000,"));
    EXPECT_TRUE(fresh.endsWith(";"));
    const auto pieces = juce::StringArray::fromTokens(fresh, ";", "");
    EXPECT_EQ(pieces.size(), 4);
    EXPECT_EQ(juce::StringArray::fromTokens(pieces[2], ",", "").size(), 32);

    // The active slot's list is the live state, whatever its stored copy.
    history.selectSlot(true);
    setWithoutGesture(*processor, "depth", 1.0f);
    const auto text = history.toString();
    EXPECT_TRUE(text.startsWith("B;1;0.3100000,"));
    EXPECT_TRUE(text.fromLastOccurrenceOf(";", false, false).startsWith("1.0000000,"));
}

TEST_F(EditStateTest, TextFormRoundTripsEveryShapeTheWriterWrites)
{
    // Slot B never used: the most common text of all.
    const auto untouched = history.toString();
    gestureTo(*processor, "depth", 0.5f);
    changes = 0;
    EXPECT_TRUE(history.fromString(untouched));
    EXPECT_TRUE(history.undoStack.empty());
    EXPECT_FALSE(history.slotBValid);
    EXPECT_EQ(changes, 1);
    // Nothing is applied: the parameters come back through the tree.
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.5f);

    // B used and active.
    history.selectSlot(true);
    setWithoutGesture(*processor, "depth", 0.8f);
    const auto used = history.toString();

    darv::DarvProcessor other;
    ASSERT_TRUE(other.editState.fromString(used));
    EXPECT_TRUE(other.editState.slotBActive);
    EXPECT_TRUE(other.editState.slotBValid);
    EXPECT_EQ(other.editState.toString().substring(0, 4), "B;1;");
    // Slot A holds what A had; switching to it there brings depth 0.5 back.
    other.editState.selectSlot(false);
    EXPECT_NEAR(plainValue(other, "depth"), 0.5f, 1e-6f);
}

TEST_F(EditStateTest, TextFormRefusesOtherShapes)
{
    const juce::String inf = juce::String(std::numeric_limits<float>::infinity());
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"three fields", "A;0;" + juce::StringArray::fromTokens(validText("A", "1", 0.5f, 0.5f), ";", "")[2]},
        {"five fields", validText("A", "1", 0.5f, 0.5f) + ";"},
        {"31 values in A", validText("A", "1", 0.5f, 0.5f, 31, 32)},
        {"33 values in A", validText("A", "1", 0.5f, 0.5f, 33, 32)},
        {"31 values in B", validText("A", "1", 0.5f, 0.5f, 32, 31)},
        {"33 values in B", validText("B", "1", 0.5f, 0.5f, 32, 33)},
        {"NaN in A", validText("A", "1", 0.5f, 0.5f).replaceFirstOccurrenceOf("0.5000000", "nan")},
        {"infinity in B", validText("A", "1", 0.5f, 0.5f).replace("0.5000000", inf)},
        {"A list empty", "A;0;;"},
        // A hostile project's text: refused in one pass over it, not after
        // minutes of walking it again for every separator.
        {"a million separators", juce::String::repeatedString(";", 1 << 20)},
        {"a million values in A", "A;0;" + juce::String::repeatedString("0,", 1 << 20) + "0;"},
    };

    gestureTo(*processor, "depth", 0.6f);
    history.selectSlot(true);
    const auto before = history.toString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        changes = 0;
        EXPECT_FALSE(history.fromString(c.text));
        EXPECT_EQ(history.undoStack.size(), 1u);
        EXPECT_EQ(history.toString(), before);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(EditStateTest, TextFormMakesContradictingFlagsConsistent)
{
    struct Case
    {
        const char* what;
        juce::String active, valid;
        int countB;
        bool expectActive, expectValid;
    };
    const Case cases[] = {
        {"B active and filled", "B", "1", 32, true, true},
        {"B active but flagged unfilled", "B", "0", 32, true, true},
        {"B active without values", "B", "1", 0, false, false},
        {"B flagged filled without values", "A", "1", 0, false, false},
        {"B values but flagged unfilled", "A", "0", 32, false, false},
        {"unknown active slot", "X", "1", 32, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(history.fromString(validText(c.active, c.valid, 0.25f, 0.75f, 32, c.countB)));
        EXPECT_EQ(history.slotBActive, c.expectActive);
        EXPECT_EQ(history.slotBValid, c.expectValid);
        EXPECT_EQ(history.slotBValues.size(), c.expectValid ? 32u : 0u);
        // The slot values never leave 0..1.
        EXPECT_FLOAT_EQ(history.slotAValues.front(), 0.25f);
    }

    // Values beyond 0..1 are clamped.
    ASSERT_TRUE(history.fromString(validText("A", "1", 7.0f, -3.0f)));
    EXPECT_FLOAT_EQ(history.slotAValues.front(), 1.0f);
    EXPECT_FLOAT_EQ(history.slotBValues.front(), 0.0f);
}

TEST(EditStateParse, FloatLists)
{
    struct Case
    {
        const char* text;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"", {}}, {"0.5", {0.5f}}, {"0.5,,1", {0.5f, 0.0f, 1.0f}}, {",", {0.0f, 0.0f}}, {"x,0.25", {0.0f, 0.25f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(darv::EditState::parseFloatList(c.text), c.expected);
    }
    EXPECT_TRUE(darv::EditState::snapshotsEqual({}, {}));
    EXPECT_TRUE(darv::EditState::snapshotsEqual({0.5f}, {0.50000005f}));
    EXPECT_FALSE(darv::EditState::snapshotsEqual({0.5f}, {0.5001f}));
    EXPECT_FALSE(darv::EditState::snapshotsEqual({0.5f}, {0.5f, 0.5f}));
}
} // namespace

namespace
{
// The editor's strip refreshes from onChange: every action that changes the
// history or the slots reports once, and actions that change nothing stay
// quiet.
TEST_F(EditStateTest, EveryActionThatChangesTheHistoryOrTheSlotsReportsOnce)
{
    const struct
    {
        const char* what;
        std::function<void()> action;
        int reports;
    } sequence[] = {
        {"gesture", [this] { gestureTo(*processor, "depth", 0.8f); }, 1},
        {"second gesture", [this] { gestureTo(*processor, "mix", 0.4f); }, 1},
        {"undo", [this] { history.undo(); }, 1},
        {"undo", [this] { history.undo(); }, 1},
        {"undo on an empty stack", [this] { history.undo(); }, 0},
        {"redo", [this] { history.redo(); }, 1},
        {"switch to B", [this] { history.selectSlot(true); }, 1},
        {"switch to B again", [this] { history.selectSlot(true); }, 0},
        {"A>B", [this] { history.copyToOtherSlot(); }, 1},
        {"switch to A", [this] { history.selectSlot(false); }, 1},
        {"A>B from A", [this] { history.copyToOtherSlot(); }, 1},
        {"redo", [this] { history.redo(); }, 1},
        {"redo on an empty stack", [this] { history.redo(); }, 0},
        {"clear", [this] { history.clearHistory(); }, 1},
        {"clear an empty history", [this] { history.clearHistory(); }, 0},
    };
    for (const auto& step : sequence)
    {
        SCOPED_TRACE(step.what);
        changes = 0;
        step.action();
        EXPECT_EQ(changes, step.reports);
    }
}

// Whether the calling thread holds the history's lock. juce::CriticalSection
// wraps one recursive pthread mutex, which records its owner.
bool heldByThisThread(const juce::CriticalSection& section)
{
#if defined(__GLIBC__)
    const auto* mutex = reinterpret_cast<const pthread_mutex_t*>(&section);
    return mutex->__data.__owner == static_cast<int>(gettid());
#else
    juce::ignoreUnused(section);
    return false;
#endif
}

struct LockWatch
{
    const juce::CriticalSection* section;
    int underLock = 0;

    static void probe(void* context)
    {
        auto* watch = static_cast<LockWatch*>(context);
        if (heldByThisThread(*watch->section))
            ++watch->underLock;
    }
};

// A parameter's listeners run under that parameter's listener lock, which the
// audio thread takes as well when the host automates the parameter; a
// gesture's end takes the history's lock inside it. So nothing may allocate or
// free memory under the history's lock, whatever the operation (the text form
// is built outside it), and the gesture listener allocates nothing at all.
TEST_F(EditStateTest, NothingAllocatesUnderTheHistorysLock)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs glibc's mutex owner";
#endif
    history.getLock().enter();
    ASSERT_TRUE(heldByThisThread(history.getLock()));
    history.getLock().exit();
    ASSERT_FALSE(heldByThisThread(history.getLock()));

    LockWatch watch{&history.getLock()};
    const struct
    {
        const char* what;
        std::function<void()> action;
    } operations[] = {
        {"gestures",
         [this]
         {
             gestureTo(*processor, "depth", 0.8f);
             gestureTo(*processor, "mix", 0.3f);
         }},
        {"undo", [this] { history.undo(); }},
        {"redo", [this] { history.redo(); }},
        {"undo on an empty stack",
         [this]
         {
             for (int k = 0; k < 250 && history.canUndo(); ++k)
                 history.undo();
             ASSERT_FALSE(history.canUndo());
             history.undo();
         }},
        {"one step", [this] { history.performAsOneStep([this] { gestureTo(*processor, "sharpness", 0.2f); }); }},
        {"a step that changes nothing", [this] { history.performAsOneStep([] {}); }},
        {"slot switches",
         [this]
         {
             history.selectSlot(true);
             history.selectSlot(false);
             history.selectSlot(true);
         }},
        {"A>B", [this] { history.copyToOtherSlot(); }},
        {"text form", [this] { (void)history.toString(); }},
        {"restore from text", [this] { history.fromString(history.toString()); }},
        {"full history dropping its oldest steps",
         [this]
         {
             for (int k = 0; k < 205; ++k)
                 gestureTo(*processor, "depth", (k % 100) / 100.0f);
         }},
        {"undo half, then a new step",
         [this]
         {
             for (int k = 0; k < 100; ++k)
                 history.undo();
             gestureTo(*processor, "mix", 0.6f);
         }},
        {"clear", [this] { history.clearHistory(); }},
        {"reads",
         [this]
         {
             (void)history.canUndo();
             (void)history.canRedo();
             (void)history.isSlotBActive();
         }},
    };
    for (const auto& operation : operations)
    {
        SCOPED_TRACE(operation.what);
        watch.underLock = 0;
        kesta::test::setAllocationProbe(&LockWatch::probe, &watch);
        operation.action();
        kesta::test::setAllocationProbe(nullptr, nullptr);
        EXPECT_EQ(watch.underLock, 0);
    }
}

TEST_F(EditStateTest, TheGestureListenerAllocatesNothing)
{
    auto& listener = static_cast<juce::AudioProcessorParameter::Listener&>(history);
    auto& depth = parameter(*processor, "depth");
    auto& mix = parameter(*processor, "mix");
    const int depthIndex = depth.getParameterIndex();
    const int mixIndex = mix.getParameterIndex();

    // One gesture made of the listener calls alone, with the value moved in
    // between as a host or a control moves it (outside the count).
    int step = 0;
    auto gesture = [&](juce::RangedAudioParameter& p, int index, std::size_t& allocations)
    {
        {
            kesta::test::ScopedAllocationCount count;
            listener.parameterGestureChanged(index, true);
            allocations += count.allocations() + count.deallocations();
        }
        setWithoutGesture(*processor, p.getParameterID(),
                          p.convertFrom0to1(static_cast<float>(++step % 50) / 50.0f + 0.01f));
        kesta::test::ScopedAllocationCount count;
        listener.parameterGestureChanged(index, false);
        allocations += count.allocations() + count.deallocations();
    };

    const struct
    {
        const char* what;
        int gestures;
        int undosBefore;
    } cases[] = {
        {"first step", 1, 0},
        {"up to a full history", 199, 0},
        {"beyond it: the oldest steps drop", 20, 0},
        {"after undos: the redo steps drop", 3, 50},
        {"after undoing everything", 5, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int u = 0; u < c.undosBefore; ++u)
            history.undo();
        std::size_t allocations = 0;
        for (int g = 0; g < c.gestures; ++g)
            gesture(g % 2 == 0 ? depth : mix, g % 2 == 0 ? depthIndex : mixIndex, allocations);
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(history.redoStack.empty());
    }
    EXPECT_EQ(history.undoStack.size(), 5u);
}

// A host's state thread changes the history (and so calls the change
// callback) while editors opening and closing on the message thread set and
// clear that callback. Run under ThreadSanitizer by the sanitizer script.
TEST(EditStateConcurrency, ChangeCallbackSetAndClearedWhileAHostThreadReports)
{
    kesta::test::CleanPresetFolder clean;
    darv::DarvProcessor processor;
    auto& history = processor.editState;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};

    std::thread host(
        [&]
        {
            // Bounded on its own, in case the other side stalls.
            for (int i = 0; i < 20000 && !stop.load(); ++i)
            {
                history.pushUndo(history.capture());
                history.clearHistory();
            }
        });
    for (int i = 0; i < 2000; ++i)
    {
        // A capture too large to live inside the function object, as the
        // editor's hook.
        const std::string tag(64, static_cast<char>('a' + i % 26));
        history.onChange = [&calls, tag] { calls.fetch_add(tag.empty() ? 0 : 1); };
        history.onChange = nullptr;
    }
    stop = true;
    host.join();

    // Still in working order once the host stops.
    const int before = calls.load();
    history.onChange = [&calls] { calls.fetch_add(1); };
    history.pushUndo(history.capture());
    EXPECT_EQ(calls.load(), before + 1);
    history.onChange = nullptr;
    history.clearHistory();
    EXPECT_EQ(calls.load(), before + 1);
}
} // namespace

namespace
{
// A gesture or a one-step change makes an undo entry exactly when some value
// moved by more than 1e-7 (normalised). "depth" is normalised as it is plain,
// so the moves below are exact.
TEST(EditStateThreshold, AnEntryOnlyForAMoveBeyondOneTenMillionth)
{
    kesta::test::CleanPresetFolder clean;
    const float sixteenth = 0.0625f;
    const float ulp = std::nextafter(sixteenth, 1.0f) - sixteenth; // 2^-27 from here up to 0.125
    const struct
    {
        const char* what;
        float from, to;
        bool entry;
    } cases[] = {
        {"exactly the threshold", 0.0f, 1.0e-7f, false},
        {"just beyond it", 0.0f, std::nextafter(1.0e-7f, 1.0f), true},
        {"thirteen steps of 2^-27, just below", sixteenth, sixteenth + 13.0f * ulp, false},
        {"fourteen steps of 2^-27, just above", sixteenth, sixteenth + 14.0f * ulp, true},
        {"the same downwards, below", sixteenth + 13.0f * ulp, sixteenth, false},
        {"the same downwards, above", sixteenth + 14.0f * ulp, sixteenth, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_GT(std::abs(c.to - c.from), 0.0f);
        for (const bool asOneStep : {false, true})
        {
            SCOPED_TRACE(asOneStep ? "one step" : "gesture");
            darv::DarvProcessor processor;
            auto& depth = parameter(processor, "depth");
            setWithoutGesture(processor, "depth", c.from);
            ASSERT_EQ(depth.getValue(), c.from);
            if (asOneStep)
                processor.editState.performAsOneStep([&] { gestureTo(processor, "depth", c.to); });
            else
                gestureTo(processor, "depth", c.to);
            ASSERT_EQ(depth.getValue(), c.to);
            EXPECT_EQ(processor.editState.canUndo(), c.entry);
            if (c.entry)
            {
                processor.editState.undo();
                EXPECT_EQ(depth.getValue(), c.from);
            }
        }
    }
}

// A gesture whose end never came (a host that lost it, a control torn down
// mid-drag) must not keep the history from recording for good: every action
// of its own that cannot happen mid-drag forgets it, and the next gesture on
// another control makes its entry again.
TEST(EditStateLostEnd, EveryActionOfItsOwnForgetsIt)
{
    kesta::test::CleanPresetFolder clean;
    const struct
    {
        const char* what;
        std::function<void(darv::DarvProcessor&)> action;
    } cases[] = {
        {"undo", [](darv::DarvProcessor& p) { p.editState.undo(); }},
        {"redo", [](darv::DarvProcessor& p) { p.editState.redo(); }},
        {"switch to B", [](darv::DarvProcessor& p) { p.editState.selectSlot(true); }},
        {"preset load", [](darv::DarvProcessor& p) { p.loadPreset(3); }},
        {"preset step", [](darv::DarvProcessor& p) { p.stepPreset(1); }},
        {"restored slots", [](darv::DarvProcessor& p) { ASSERT_TRUE(p.editState.fromString(p.editState.toString())); }},
        {"restored state",
         [](darv::DarvProcessor& p)
         {
             juce::MemoryBlock chunk;
             p.getStateInformation(chunk);
             p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
         }},
        {"cleared history", [](darv::DarvProcessor& p) { p.editState.clearHistory(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        darv::DarvProcessor processor;
        auto& history = processor.editState;
        gestureTo(processor, "depth", 0.6f);
        gestureTo(processor, "depth", 0.7f);
        history.undo(); // one step to undo, one to redo

        auto& mix = parameter(processor, "mix");
        mix.beginChangeGesture();
        mix.setValueNotifyingHost(0.5f);
        c.action(processor);

        const auto steps = history.undoStack.size();
        gestureTo(processor, "sharpness", 0.9f);
        EXPECT_EQ(history.undoStack.size(), steps + 1);
        EXPECT_TRUE(history.redoStack.empty());
    }
}

// What each compare slot holds, as a user hears it by switching, left in the
// slot it was found in.
struct Slots
{
    bool bActive;
    float a, b;
};

Slots listen(darv::DarvProcessor& processor)
{
    auto& history = processor.editState;
    const bool wasB = history.isSlotBActive();
    history.selectSlot(false);
    const float a = plainValue(processor, "depth");
    history.selectSlot(true);
    const float b = plainValue(processor, "depth");
    history.selectSlot(wasB);
    return {wasB, a, b};
}

// The ways a user fills the two slots, each heard by switching, in the
// instance itself and after its state went through a project save and load.
TEST(EditStateSlots, WhatEachSlotHoldsSurvivesAProjectReload)
{
    kesta::test::CleanPresetFolder clean;
    using History = darv::EditState;
    auto depth = [](darv::DarvProcessor& p, float v) { gestureTo(p, "depth", v); };
    const struct
    {
        const char* what;
        std::function<void(darv::DarvProcessor&, History&)> use;
        Slots expected;
    } cases[] = {
        {"B never used: B starts as a copy of A", [&](auto& p, auto&) { depth(p, 0.4f); }, {false, 0.4f, 0.4f}},
        {"B changed, back in A",
         [&](auto& p, auto& h)
         {
             depth(p, 0.4f);
             h.selectSlot(true);
             depth(p, 0.9f);
             h.selectSlot(false);
         },
         {false, 0.4f, 0.9f}},
        {"B changed and active",
         [&](auto& p, auto& h)
         {
             depth(p, 0.4f);
             h.selectSlot(true);
             depth(p, 0.9f);
         },
         {true, 0.4f, 0.9f}},
        {"A>B from A, then A changed",
         [&](auto& p, auto& h)
         {
             h.selectSlot(true);
             depth(p, 0.9f);
             h.selectSlot(false);
             depth(p, 0.2f);
             h.copyToOtherSlot();
             depth(p, 0.3f);
         },
         {false, 0.3f, 0.2f}},
        {"A>B from B, then B changed",
         [&](auto& p, auto& h)
         {
             depth(p, 0.4f);
             h.selectSlot(true);
             depth(p, 0.9f);
             h.copyToOtherSlot();
             depth(p, 0.7f);
         },
         {true, 0.9f, 0.7f}},
        {"A>B before B was ever used, then A changed",
         [&](auto& p, auto& h)
         {
             depth(p, 0.4f);
             h.copyToOtherSlot();
             depth(p, 0.5f);
         },
         {false, 0.5f, 0.4f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        darv::DarvProcessor source;
        c.use(source, source.editState);
        juce::MemoryBlock chunk;
        source.getStateInformation(chunk);

        darv::DarvProcessor target;
        target.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        for (auto* p : {&source, &target})
        {
            SCOPED_TRACE(p == &source ? "in the instance" : "after a reload");
            const auto heard = listen(*p);
            EXPECT_EQ(heard.bActive, c.expected.bActive);
            EXPECT_NEAR(heard.a, c.expected.a, 1e-6f);
            EXPECT_NEAR(heard.b, c.expected.b, 1e-6f);
        }
    }
}
} // namespace
