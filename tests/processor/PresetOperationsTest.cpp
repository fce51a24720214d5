/*
 * Exercises stepping through, loading, saving and deleting presets with a real processor and real
 * files on disk. The user preset list and the default preset are read while the processor is
 * constructed, so a test that needs files writes them first and calls make() afterwards. Factory
 * presets take indices 0 to 22 and user presets follow from 23. The current preset is held as a
 * folder and a name, so tests can set those two fields directly to reach states such as a vanished
 * preset. The last part registers a listener and checks the order of the events a host receives.
 */
#include "processor/DarvProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/PresetLibrary.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using darv::PresetLibrary;
using kesta::test::gestureTo;
using kesta::test::parameter;
using kesta::test::plainValue;
using kesta::test::setWithoutGesture;

namespace
{
// The last folder name doubles as the preset folder shown by the processor, so it has to match the
// "MY PRESETS" passed to find() in the tests below.
juce::File userFolder()
{
    return PresetLibrary::getBaseDirectory().getChildFile("UserPresets").getChildFile("MY PRESETS");
}

// Takes the file name apart from the preset name, because the two may differ on disk. The file
// holds just depth and mix.
void writeUserPreset(const juce::String& fileName, const juce::String& name, float depth)
{
    // The folder must exist before a file can be written into it.
    userFolder().createDirectory();
    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(userFolder().getChildFile(fileName).replaceWithText(
        PresetLibrary::toXmlText(name, {{"depth", depth}, {"mix", 0.5f}})));
}

class PresetOperationsTest : public ::testing::Test
{
  protected:
    // Declared before the processor so that it is constructed first and destroyed last: the
    // processor is gone by the time this object's destructor runs.
    kesta::test::CleanPresetFolder clean;
    // Stays null until make() runs, which leaves a test room to prepare the disk beforehand.
    std::unique_ptr<darv::DarvProcessor> processor;

    void make() { processor = std::make_unique<darv::DarvProcessor>(); }
    // Converted to int so that it can be mixed with -1 and negative steps without unsigned
    // wraparound.
    int entryCount() const { return static_cast<int>(processor->presetLibrary.entries.size()); }
};

TEST_F(PresetOperationsTest, StepsThroughTheLibraryAndWraps)
{
    writeUserPreset("one.kestapreset", "ONE", 0.1f);
    writeUserPreset("two.kestapreset", "TWO", 0.2f);
    make();
    // 23 factory presets plus the two files just written; the expected indices below depend on
    // this total.
    ASSERT_EQ(entryCount(), 25);

    struct Case
    {
        int start; // -1: no current preset
        int delta;
        int expected;
    };
    // With no current preset, a step forward lands on the first entry and a step back on the last.
    // The pair 22 to 23 crosses from the factory presets into the user presets.
    const Case cases[] = {{-1, 1, 0}, {-1, -1, 24}, {24, 1, 0}, {0, -1, 24}, {5, 1, 6}, {6, -1, 5}, {22, 1, 23}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.start) + " " + juce::String(c.delta));
        if (c.start < 0)
            processor->presetName = {};
        else
            processor->loadPreset(c.start);
        processor->stepPreset(c.delta);
        EXPECT_EQ(processor->currentPresetIndex(), c.expected);
    }

    // From every preset of the list, next and previous go to its neighbours,
    // wrapping at both ends.
    for (int start = 0; start < entryCount(); ++start)
        for (const int delta : {1, -1})
        {
            processor->loadPreset(start);
            processor->stepPreset(delta);
            // Adding the count before the remainder keeps the left side from going negative: from
            // 0 by -1 with 25 entries, (0 - 1 + 25) % 25 = 24.
            EXPECT_EQ(processor->currentPresetIndex(), (start + delta + entryCount()) % entryCount())
                << "from " << start << " by " << delta;
        }

    // A current preset that is no longer in the library counts as none.
    processor->presetFolder = "MY PRESETS";
    // The folder exists in the list but the name does not, so the step back starts from no preset
    // and reaches the last entry, 24.
    processor->presetName = "GONE";
    processor->stepPreset(-1);
    EXPECT_EQ(processor->currentPresetIndex(), 24);

    // With the user presets gone the factory list wraps on its own, from the
    // current preset that vanished with them too.
    userFolder().deleteRecursively();
    // Removing the files does not change the list already in memory; the rescan does. The preset
    // at 24 was current, so the next step forward starts from none and gives 0.
    processor->presetLibrary.rescanUserPresets();
    ASSERT_EQ(entryCount(), 23);
    processor->stepPreset(1);
    EXPECT_EQ(processor->currentPresetIndex(), 0);
    const Case factoryOnly[] = {{22, 1, 0}, {0, -1, 22}, {-1, -1, 22}, {21, 1, 22}};
    for (const auto& c : factoryOnly)
    {
        SCOPED_TRACE(juce::String(c.start) + " " + juce::String(c.delta) + " of the factory presets alone");
        if (c.start < 0)
            processor->presetName = {};
        else
            processor->loadPreset(c.start);
        processor->stepPreset(c.delta);
        EXPECT_EQ(processor->currentPresetIndex(), c.expected);
        EXPECT_EQ(processor->presetDisplayName(),
                  processor->presetLibrary.entries[static_cast<size_t>(c.expected)].folder + " / " +
                      processor->presetLibrary.entries[static_cast<size_t>(c.expected)].name);
    }
}

TEST_F(PresetOperationsTest, LoadingIsOneUndoableStep)
{
    make();
    // These are set without a gesture and away from the preset path, so that the undo stack holds
    // a single step after the load below.
    for (auto id : {"stereo", "quality", "trim", "delta", "bypass"})
        setWithoutGesture(*processor, id, juce::String(id) == "trim" ? -3.0f : 1.0f);
    // Normalised values of all parameters, including those presets do not hold, for comparison
    // after the undo.
    std::vector<float> before;
    for (auto* p : processor->getParameters())
        before.push_back(p->getValue());

    processor->loadPreset(18); // HARSH 2 TO 5K changes band 4 as well
    EXPECT_EQ(processor->presetDisplayName(), "MIX BUS / HARSH 2 TO 5K");
    EXPECT_EQ(processor->currentPresetIndex(), 18);
    ASSERT_EQ(processor->editState.undoStack.size(), 1u);
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.5f);
    EXPECT_NEAR(plainValue(*processor, "b4_freq"), 3500.0f, 0.05f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "b4_gain"), 3.0f);
    // What presets never hold stays as it was.
    EXPECT_FLOAT_EQ(plainValue(*processor, "stereo"), 1.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "quality"), 1.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "trim"), -3.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "delta"), 1.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "bypass"), 1.0f);

    // Loading it again changes nothing and makes no step.
    processor->loadPreset(18);
    // The size is still 1 because a load that alters no value must not add an empty step for the
    // user to undo.
    EXPECT_EQ(processor->editState.undoStack.size(), 1u);

    processor->editState.undo();
    const auto& parameters = processor->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_FLOAT_EQ(parameters[i]->getValue(), before[static_cast<size_t>(i)]) << i;
    // Undo leaves the current preset alone.
    EXPECT_EQ(processor->currentPresetIndex(), 18);

    // Out-of-range indices do nothing.
    processor->loadPreset(-1);
    // The count is one past the last valid index, so this and -1 test both edges of the range.
    processor->loadPreset(entryCount());
    EXPECT_EQ(processor->currentPresetIndex(), 18);
    // The undo above took the single step off the stack, and the two rejected loads added nothing.
    EXPECT_TRUE(processor->editState.undoStack.empty());
}

TEST_F(PresetOperationsTest, PresetValuesAreClampedAndNonFiniteOnesSkipped)
{
    make();
    setWithoutGesture(*processor, "depth", 0.4f);
    // One list mixes good and bad entries to show that each is judged alone: NaN leaves depth at
    // 0.4, mix 7 is pulled down to 1, attack -100 is raised to 5, the unknown id is ignored, and
    // sharpness still arrives. Together they make one undo step.
    processor->applyPresetValues({{"depth", std::numeric_limits<float>::quiet_NaN()},
                                  {"mix", 7.0f},
                                  {"attack", -100.0f},
                                  {"no_such_id", 1.0f},
                                  {"sharpness", 0.9f}});
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.4f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "mix"), 1.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "attack"), 5.0f);
    EXPECT_NEAR(plainValue(*processor, "sharpness"), 0.9f, 1e-6f);
    EXPECT_EQ(processor->editState.undoStack.size(), 1u);
}

TEST_F(PresetOperationsTest, CurrentValuesAreTheTwentyNinePresetParameters)
{
    make();
    gestureTo(*processor, "b2_type", 2.0f);
    gestureTo(*processor, "mode", 1.0f);
    const auto values = processor->currentPresetValues();
    // The values must come in the same order as this id list, since the checks below address them
    // by position.
    const auto& ids = darv::presetParameterIds();
    ASSERT_EQ(values.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(values[i].id, ids[i]);
    EXPECT_FLOAT_EQ(values[0].value, 0.31f);
    EXPECT_FLOAT_EQ(values[5].value, 1.0f);  // mode: the choice index
    EXPECT_FLOAT_EQ(values[13].value, 2.0f); // b2_type
}

TEST_F(PresetOperationsTest, SavingUserPresets)
{
    make();
    // The out parameter may be null when the caller just wants to know whether a user preset is
    // current.
    EXPECT_FALSE(processor->currentUserPresetName(nullptr));
    EXPECT_EQ(processor->presetDisplayName(), "INIT");

    gestureTo(*processor, "depth", 0.66f);
    ASSERT_TRUE(processor->saveUserPreset("my sound", false));
    juce::String name;
    EXPECT_TRUE(processor->currentUserPresetName(&name));
    // The name is stored in upper case, so "my sound" and "MY SOUND" collide in the next save.
    EXPECT_EQ(name, "MY SOUND");
    EXPECT_EQ(processor->presetDisplayName(), "MY PRESETS / MY SOUND");

    // A taken name without overwrite: the numbered entry becomes current.
    ASSERT_TRUE(processor->saveUserPreset("MY SOUND", false));
    EXPECT_EQ(processor->presetName, "MY SOUND 2");

    // Nothing to save under: false, current preset unchanged.
    EXPECT_FALSE(processor->saveUserPreset("???", false));
    EXPECT_EQ(processor->presetName, "MY SOUND 2");

    // A fresh instance lists them and loads the stored values.
    darv::DarvProcessor other;
    const int index = other.presetLibrary.find("MY PRESETS", "MY SOUND");
    // An index of 23 or more shows that the entry was found behind the factory presets.
    ASSERT_GE(index, 23);
    other.loadPreset(index);
    EXPECT_NEAR(plainValue(other, "depth"), 0.66f, 1e-6f);

    // An empty folder with a name shows a leading separator.
    processor->presetFolder = {};
    processor->presetName = "LOOSE";
    EXPECT_EQ(processor->presetDisplayName(), " / LOOSE");
    EXPECT_FALSE(processor->currentUserPresetName(nullptr));
}

TEST_F(PresetOperationsTest, SaveOverTheCurrentUserPresetWritesItsOwnFile)
{
    // The file name deliberately differs from the preset name, so that a save which builds its
    // path from the name would show up as a second file.
    writeUserPreset("old-file-name.kestapreset", "KEEPER", 0.1f);
    make();
    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "KEEPER"));
    gestureTo(*processor, "depth", 0.9f);

    juce::String name;
    ASSERT_TRUE(processor->currentUserPresetName(&name));
    ASSERT_TRUE(processor->saveUserPreset(name, true));
    EXPECT_EQ(processor->presetName, "KEEPER");
    EXPECT_FALSE(userFolder().getChildFile("KEEPER.kestapreset").exists());
    // 0.9 has no exact float form; the nearest float is about 0.89999998, hence the digits
    // searched for in the text.
    EXPECT_TRUE(userFolder().getChildFile("old-file-name.kestapreset").loadFileAsString().contains("0.8999999"));
}

TEST_F(PresetOperationsTest, DeletingTheCurrentUserPreset)
{
    writeUserPreset("GONE.kestapreset", "GONE", 0.3f);
    writeUserPreset("STUCK.kestapreset", "STUCK", 0.4f);
    make();

    // A factory preset is never deleted.
    processor->loadPreset(0);
    EXPECT_FALSE(processor->deleteCurrentUserPreset());
    EXPECT_EQ(processor->currentPresetIndex(), 0);

    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "GONE"));
    EXPECT_TRUE(processor->deleteCurrentUserPreset());
    EXPECT_FALSE(userFolder().getChildFile("GONE.kestapreset").exists());
    EXPECT_EQ(processor->presetDisplayName(), "INIT");
    EXPECT_EQ(processor->presetLibrary.find("MY PRESETS", "GONE"), -1);
    // The first delete left no current preset, so a second call has nothing to remove and returns
    // false.
    EXPECT_FALSE(processor->deleteCurrentUserPreset());

    // A delete that fails leaves the current preset as it was. (A folder that
    // is not empty stands in for a file that cannot be removed.)
    processor->loadPreset(processor->presetLibrary.find("MY PRESETS", "STUCK"));
    const auto stuck = userFolder().getChildFile("STUCK.kestapreset");
    // The index is taken while the entry is still listed; it is needed to reach the entry's file
    // field below.
    const int index = processor->presetLibrary.find("MY PRESETS", "STUCK");
    stuck.deleteFile();
    stuck.createDirectory();
    stuck.getChildFile("inside").replaceWithText("x");
    processor->presetLibrary.entries[static_cast<size_t>(index)].file = stuck;
    EXPECT_FALSE(processor->deleteCurrentUserPreset());
    EXPECT_EQ(processor->presetName, "STUCK");
    EXPECT_TRUE(stuck.isDirectory());
}

TEST_F(PresetOperationsTest, DefaultPresetAppliesAtConstructionWithoutHistory)
{
    make();
    gestureTo(*processor, "depth", 0.8f);
    ASSERT_TRUE(processor->saveAsDefault());
    EXPECT_EQ(processor->presetDisplayName(), "INIT");
    // The first processor is destroyed before the second is built, so the depth of 0.8 can arrive
    // only through the default file.
    processor.reset();

    make();
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.8f, 1e-6f);
    EXPECT_TRUE(processor->editState.undoStack.empty());
    EXPECT_EQ(processor->presetDisplayName(), "INIT");
    // The default supplies starting values but does not count as a loaded preset, so there is no
    // index and the display stays at INIT.
    EXPECT_EQ(processor->currentPresetIndex(), -1);
}

TEST_F(PresetOperationsTest, DefaultPresetValuesAreCheckedBeforeTheyApply)
{
    const auto file = PresetLibrary::getBaseDirectory().getChildFile("default.kestapreset");
    file.getParentDirectory().createDirectory();
    // Written by hand because the text needs values a normal save would not produce. Depth keeps
    // its initial 0.31, mix -5 becomes 0 and release 1e30 becomes 1000. Quality is not a preset
    // parameter, so its entry is ignored and it stays at 1.
    ASSERT_TRUE(file.replaceWithText("<DARV_PRESET name=\"DEFAULT\">"
                                     "<P id=\"depth\" v=\"nan\"/>"
                                     "<P id=\"mix\" v=\"-5\"/>"
                                     "<P id=\"release\" v=\"1e30\"/>"
                                     "<P id=\"sharpness\" v=\"0.9\"/>"
                                     "<P id=\"quality\" v=\"0\"/>"
                                     "</DARV_PRESET>"));
    make();
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.31f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "mix"), 0.0f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "release"), 1000.0f);
    EXPECT_NEAR(plainValue(*processor, "sharpness"), 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(plainValue(*processor, "quality"), 1.0f);
    EXPECT_TRUE(processor->editState.undoStack.empty());
}

TEST_F(PresetOperationsTest, AHostileFolderStillGivesAWorkingProcessor)
{
    writeUserPreset("good.kestapreset", "GOOD", 0.2f);
    // Each entity repeats the one before it ten times, so the name would grow from 10 characters
    // to 100, 1000 and finally 10,000 if it were expanded. The file must not appear in the list.
    userFolder()
        .getChildFile("bomb.kestapreset")
        .replaceWithText(
            "<!DOCTYPE DARV_PRESET [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
            "<DARV_PRESET name=\"&d;\"><P id=\"depth\" v=\"0.5\"/></DARV_PRESET>");
    // Opening a named pipe for reading normally blocks until something opens it for writing.
    // Nothing here does, so a scan that tried to read it would hang the test.
    ASSERT_EQ(::mkfifo(userFolder().getChildFile("fifo.kestapreset").getFullPathName().toRawUTF8(), 0644), 0);
    {
        // The inner block closes the stream, and so flushes it, before the processor scans the
        // folder. The filler is 10 MiB of zero bytes.
        juce::FileOutputStream out(userFolder().getChildFile("huge.kestapreset"));
        juce::MemoryBlock filler(10 * 1024 * 1024, true);
        out << "<DARV_PRESET><P id=\"depth\" v=\"0.5\"/>";
        out.write(filler.getData(), filler.getSize());
    }
    {
        // The fixed seed gives the same noise bytes on every run, which keeps a failure
        // repeatable.
        juce::Random random(11);
        juce::MemoryBlock noise(4096);
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        userFolder().getChildFile("noise.kestapreset").replaceWithData(noise.getData(), noise.getSize());
    }
    // The default preset is outside text as well.
    PresetLibrary::getBaseDirectory()
        .getChildFile("default.kestapreset")
        .replaceWithText("<!DOCTYPE x [<!ENTITY a \"0.9\">]><DARV_PRESET><P id=\"depth\" v=\"&a;\"/></DARV_PRESET>");

    make();
    // 23 factory presets plus GOOD: the other four files in the folder are left out without
    // stopping the scan.
    ASSERT_EQ(entryCount(), 24);
    EXPECT_EQ(processor->presetLibrary.entries[23].name, "GOOD");
    // The default file declares an entity, so it is not applied and depth keeps its initial value
    // instead of 0.9.
    EXPECT_FLOAT_EQ(plainValue(*processor, "depth"), 0.31f);
    processor->loadPreset(23);
    EXPECT_NEAR(plainValue(*processor, "depth"), 0.2f, 1e-6f);
}
} // namespace

namespace
{
// Records the gestures and value changes a host sees.
struct HostView : juce::AudioProcessorListener
{
    std::vector<std::pair<char, int>> events; // 'b' begin, 'v' value, 'e' end
    // Just the parameter index is kept; the new value is dropped because the test is about the
    // order of events.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.emplace_back('v', index);
    }
    // The base class declares this as pure virtual, so it needs a body even though nothing is
    // recorded.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.emplace_back('b', index);
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.emplace_back('e', index);
    }
};

// A preset load reaches the host as one begin, set, end for every parameter
// the preset holds, in the preset's order, never nested.
TEST_F(PresetOperationsTest, LoadingReachesTheHostAsOneGesturePerParameter)
{
    make();
    const auto& ids = darv::presetParameterIds();
    for (const int index : {3, 18, 0})
    {
        SCOPED_TRACE(index);
        const auto& entry = processor->presetLibrary.entries[static_cast<size_t>(index)];
        // Every preset tried here must hold a value for each id, otherwise the gesture count below
        // could not match.
        ASSERT_EQ(entry.values.size(), ids.size());
        // Created inside the loop so that each load starts with an empty event list.
        HostView host;
        processor->addListener(&host);
        processor->loadPreset(index);
        // The processor keeps a plain pointer to the listener, so it has to be removed before host
        // goes out of scope.
        processor->removeListener(&host);

        std::vector<int> gestured;
        for (std::size_t e = 0; e < host.events.size(); ++e)
        {
            const auto [kind, parameterIndex] = host.events[e];
            if (kind != 'b')
            {
                // An end that belongs to a begin is consumed together with it further down, so one
                // met here is unpaired. Value events outside a gesture are passed over.
                ASSERT_NE(kind, 'e') << "an end without its begin at " << e;
                continue;
            }
            // Begin, at most one value change, end, all on one parameter.
            std::size_t next = e + 1;
            // The value event is optional. For parameter 7 both b7 v7 e7 and b7 e7 pass, while b7
            // b8 fails because an end is required next.
            if (next < host.events.size() && host.events[next].first == 'v')
            {
                ASSERT_EQ(host.events[next].second, parameterIndex);
                ++next;
            }
            // Checked before the event is read, in case the list stops after a begin or a value.
            ASSERT_LT(next, host.events.size());
            ASSERT_EQ(host.events[next], std::make_pair('e', parameterIndex)) << e;
            gestured.push_back(parameterIndex);
            // Moves to the end event; the loop's own increment then goes on to the next begin.
            e = next;
        }
        // Must hold before the loop below indexes both lists with the same i.
        ASSERT_EQ(gestured.size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(gestured[i], parameter(*processor, ids[i]).getParameterIndex()) << ids[i];
    }
}

// Saving the default writes the file and leaves the current preset alone,
// whether there is one or not.
TEST_F(PresetOperationsTest, SavingAsDefaultKeepsTheCurrentPreset)
{
    make();
    ASSERT_TRUE(processor->saveAsDefault());
    EXPECT_EQ(processor->presetDisplayName(), "INIT");
    EXPECT_EQ(processor->currentPresetIndex(), -1);

    processor->loadPreset(5);
    const auto shown = processor->presetDisplayName();
    gestureTo(*processor, "depth", 0.77f);
    // Depth has been moved since preset 5 was loaded, and neither that edit nor this save makes
    // the preset stop being current.
    ASSERT_TRUE(processor->saveAsDefault());
    EXPECT_EQ(processor->presetDisplayName(), shown);
    EXPECT_EQ(processor->currentPresetIndex(), 5);

    ASSERT_TRUE(processor->saveUserPreset("mine", false));
    ASSERT_TRUE(processor->saveAsDefault());
    juce::String name;
    EXPECT_TRUE(processor->currentUserPresetName(&name));
    EXPECT_EQ(name, "MINE");
    std::vector<darv::PresetValue> stored;
    ASSERT_TRUE(processor->presetLibrary.loadDefault(stored));
    // Depth is the first preset parameter, so it is at the front of the stored list.
    EXPECT_NEAR(stored.front().value, 0.77f, 1e-6f);
}
} // namespace
