/*
 * Checks the preset library against real files in a temporary base folder. Most tests build a
 * PresetLibrary on that folder, sometimes after planting files in its user folder, then save,
 * import or rescan and compare the listed entries and the bytes on disk. Factory entries come
 * first in the listing and user entries follow, so an index of 23 or more means a user preset.
 * Tests without a folder feed text or bytes straight to the reader, the writer, the name sanitiser
 * and the UTF-8 check. The fault hook of the atomic file code is shared by the whole process, so a
 * test that sets it must clear it again.
 */
#include "processor/PresetLibrary.h"
#include "processor/AtomicFile.h"
#include "processor/BootLog.h"
#include "processor/ParameterLayout.h"
#include "processor/SafeXml.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using darv::PresetLibrary;
using darv::PresetValue;

namespace
{
// Depth stays the first element because many tests read values[0].value to see which save they are
// looking at.
std::vector<PresetValue> someValues(float depth = 0.5f)
{
    // All three ids are ones the reader knows, so a written preset comes back with three values.
    return {{"depth", depth}, {"mode", 1.0f}, {"b2_freq", 440.0f}};
}

// The attributes are pasted in as they are: an empty string gives a root with neither format nor
// name, and name="CEE" alone leaves the format out. The text ends in the 14 characters of the
// closing tag, which the truncation cases below count on.
juce::String presetText(const juce::String& body, const juce::String& rootAttributes = "format=\"1\" name=\"X\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DARV_PRESET " + rootAttributes + ">" + body + "</DARV_PRESET>";
}

// Google Test builds a new fixture object for each test, so no preset file carries over from one
// test to the next.
class PresetLibraryTest : public ::testing::Test
{
  protected:
    kesta::test::TemporaryFolder base;
    // This gives the path without creating the folder. Tests that write there by other means than
    // writeUserFile or a save must create it first.
    juce::File userFolder() const { return base.folder.getChildFile("UserPresets").getChildFile("MY PRESETS"); }

    // Stands for another program putting a file into the user folder: the library learns of it
    // when it is constructed or rescanned. A failed write is recorded, but the file is still
    // returned.
    juce::File writeUserFile(const juce::String& fileName, const juce::String& text)
    {
        userFolder().createDirectory();
        auto file = userFolder().getChildFile(fileName);
        // The arguments ask for UTF-8 without a byte-order mark and with line ends unchanged, so
        // the bytes on disk are those of the text.
        EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
        return file;
    }

    // Keeps the order of the listing, so comparing the result with a vector checks the sorting as
    // well as the names.
    std::vector<juce::String> userNames(const PresetLibrary& library) const
    {
        std::vector<juce::String> names;
        // Factory entries fill the indices below factoryCount, so starting there leaves just the
        // user presets.
        for (size_t i = library.factoryCount; i < library.entries.size(); ++i)
            names.push_back(library.entries[i].name);
        return names;
    }
};

// The factory table as the product defines it. Bands other than the common set
// are given per row.
struct FactoryExpectation
{
    const char* folder;
    const char* name;
    float depth, sharpness, selectivity, attack, release;
    int mode;
    float focusLow, focusHigh;
    int changedBand; // 0 none, else 1..5
    // These four are compared only when changedBand is not 0. The zeros in the other rows are
    // fillers, not expected values.
    float type, freq, gain, q;
};

// Row i is compared with entries[i], so the order of the rows matters as much as their content. In
// HARSH 2 TO 5K, band 4 is expected at type 0, 3500, gain 3 and q 1.2, while bands 1, 2, 3 and 5
// keep the common values.
const FactoryExpectation factoryTable[] = {
    {"BASS", "SUB CLEAN", 0.45f, 0.4f, 0.55f, 60, 300, 0, 40, 300, 0, 0, 0, 0, 0},
    {"BASS", "BOX CUT", 0.5f, 0.5f, 0.5f, 40, 220, 0, 150, 600, 0, 0, 0, 0, 0},
    {"BASS", "AMP FIZZ", 0.55f, 0.55f, 0.5f, 30, 180, 1, 800, 4000, 0, 0, 0, 0, 0},
    {"DRUMS", "SNARE RING", 0.7f, 0.6f, 0.5f, 20, 120, 1, 180, 1200, 0, 0, 0, 0, 0},
    {"DRUMS", "TOM BOX", 0.6f, 0.5f, 0.5f, 30, 160, 0, 100, 600, 0, 0, 0, 0, 0},
    {"DRUMS", "OVERHEAD HARSH", 0.5f, 0.45f, 0.55f, 50, 300, 0, 3000, 9000, 0, 0, 0, 0, 0},
    {"GUITARS", "ACOUSTIC BOOM", 0.5f, 0.45f, 0.5f, 50, 260, 0, 80, 300, 0, 0, 0, 0, 0},
    {"GUITARS", "ELECTRIC FIZZ", 0.55f, 0.55f, 0.5f, 30, 200, 0, 2500, 8000, 0, 0, 0, 0, 0},
    {"GUITARS", "CABINET HONK", 0.5f, 0.5f, 0.5f, 40, 220, 0, 300, 1000, 0, 0, 0, 0, 0},
    {"KEYS", "PIANO HONK", 0.45f, 0.45f, 0.6f, 60, 300, 0, 300, 800, 0, 0, 0, 0, 0},
    {"KEYS", "EP BELL", 0.5f, 0.5f, 0.55f, 40, 240, 0, 3000, 6000, 0, 0, 0, 0, 0},
    {"KEYS", "PAD SMOOTH", 0.4f, 0.4f, 0.6f, 80, 400, 0, 20, 20000, 0, 0, 0, 0, 0},
    {"MASTERING", "GENTLE POLISH", 0.25f, 0.3f, 0.7f, 80, 400, 0, 20, 20000, 0, 0, 0, 0, 0},
    {"MASTERING", "AIR SMOOTH", 0.35f, 0.35f, 0.6f, 60, 300, 0, 8000, 20000, 0, 0, 0, 0, 0},
    {"MASTERING", "LOW MID CLEAR", 0.4f, 0.45f, 0.6f, 60, 300, 0, 150, 500, 0, 0, 0, 0, 0},
    {"MASTERING", "TIGHT FINISH", 0.45f, 0.5f, 0.55f, 40, 220, 1, 20, 20000, 0, 0, 0, 0, 0},
    {"MIX BUS", "GLUE CLEAN", 0.35f, 0.4f, 0.6f, 60, 300, 0, 20, 20000, 0, 0, 0, 0, 0},
    {"MIX BUS", "DENSE MIX", 0.5f, 0.5f, 0.45f, 30, 180, 1, 20, 20000, 0, 0, 0, 0, 0},
    {"MIX BUS", "HARSH 2 TO 5K", 0.5f, 0.5f, 0.5f, 40, 220, 0, 2000, 5000, 4, 0, 3500, 3, 1.2f},
    {"VOCALS", "AIRY TOP", 0.4f, 0.4f, 0.6f, 50, 280, 0, 6000, 16000, 0, 0, 0, 0, 0},
    {"VOCALS", "NASAL CUT", 0.55f, 0.55f, 0.5f, 30, 200, 0, 700, 1800, 0, 0, 0, 0, 0},
    {"VOCALS", "SIBILANT SOFT", 0.45f, 0.5f, 0.55f, 20, 150, 0, 5000, 9500, 5, 2, 7000, 3, 0.71f},
    {"VOCALS", "ROOM TONE", 0.5f, 0.45f, 0.55f, 50, 260, 0, 150, 600, 0, 0, 0, 0, 0},
};

TEST_F(PresetLibraryTest, HoldsTheFactoryPresets)
{
    PresetLibrary library(base.folder);
    // Asserted, not just expected, because the loop below indexes the entries up to 22.
    ASSERT_EQ(library.entries.size(), 23u);
    EXPECT_EQ(library.factoryCount, 23u);
    EXPECT_EQ(library.find("BASS", "SUB CLEAN"), 0);
    EXPECT_EQ(library.find("VOCALS", "ROOM TONE"), 22);
    // The lookup is case-sensitive: it compares names as given and does not sanitise them first.
    EXPECT_EQ(library.find("bass", "sub clean"), -1);
    EXPECT_EQ(PresetLibrary::factoryFolders(),
              juce::StringArray({"BASS", "DRUMS", "GUITARS", "KEYS", "MASTERING", "MIX BUS", "VOCALS"}));
    EXPECT_EQ(PresetLibrary::userFolderName(), "MY PRESETS");
    EXPECT_EQ(PresetLibrary::getBaseDirectory(), darv::presetBaseFolder());

    // One row for each band from 1 to 5, with the columns type, freq, gain and q.
    const float commonBands[5][4] = {
        {1, 63, 0, 0.71f}, {0, 250, 0, 1}, {0, 1000, 0, 1}, {0, 4000, 0, 1}, {2, 11000, 0, 0.71f}};
    for (size_t i = 0; i < 23; ++i)
    {
        const auto& expected = factoryTable[i];
        const auto& entry = library.entries[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(entry.folder, expected.folder);
        EXPECT_EQ(entry.name, expected.name);
        EXPECT_TRUE(entry.isFactory);
        EXPECT_TRUE(entry.description.isNotEmpty());
        // A factory preset has no file behind it, so its file is the empty juce::File.
        EXPECT_EQ(entry.file, juce::File());

        // A factory preset holds a value for each preset parameter, in the order of this list.
        // User presets may hold fewer, as the import test shows with a single value.
        const auto& ids = darv::presetParameterIds();
        ASSERT_EQ(entry.values.size(), ids.size());
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_EQ(entry.values[k].id, ids[k]);

        // Looks a value up by id, so the checks below do not depend on positions. A missing id is
        // recorded as a failure and reads as 0, which lets the remaining checks run.
        auto value = [&](const juce::String& id)
        {
            for (const auto& v : entry.values)
                if (v.id == id)
                    return v.value;
            ADD_FAILURE() << "missing " << id;
            return 0.0f;
        };
        // Exact comparison is intended: table and preset should hold the same float, with no
        // rounding on the way.
        EXPECT_EQ(value("depth"), expected.depth);
        EXPECT_EQ(value("sharpness"), expected.sharpness);
        EXPECT_EQ(value("selectivity"), expected.selectivity);
        EXPECT_EQ(value("attack"), expected.attack);
        EXPECT_EQ(value("release"), expected.release);
        EXPECT_EQ(value("mode"), static_cast<float>(expected.mode));
        // The table has no column for mix because all factory presets leave it at 1.
        EXPECT_EQ(value("mix"), 1.0f);
        EXPECT_EQ(value("focus_low"), expected.focusLow);
        EXPECT_EQ(value("focus_high"), expected.focusHigh);
        for (int band = 1; band <= 5; ++band)
        {
            const auto prefix = "b" + juce::String(band) + "_";
            const bool changed = band == expected.changedBand;
            // Bands count from 1 and the rows from 0, so band 5 reads row 4.
            const float* common = commonBands[band - 1];
            EXPECT_EQ(value(prefix + "type"), changed ? expected.type : common[0]) << band;
            EXPECT_EQ(value(prefix + "freq"), changed ? expected.freq : common[1]) << band;
            EXPECT_EQ(value(prefix + "gain"), changed ? expected.gain : common[2]) << band;
            EXPECT_EQ(value(prefix + "q"), changed ? expected.q : common[3]) << band;
        }
    }
}

TEST(PresetNames, Sanitising)
{
    // 26 letters, 10 digits and 9 more letters make 45 characters, five over the limit of 40.
    const juce::String fortyFive = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHI";
    struct Case
    {
        juce::String input;
        juce::String expected;
    };
    // Characters that are not allowed are dropped and leave no gap, so a/b\c:d becomes ABCD. In
    // the trimming case the first 40 characters are 39 visible ones and a space, so 39 remain. The
    // literal of the last case is split because the A would otherwise be read as another digit of
    // the hex escape before it.
    const Case cases[] = {
        {"  box cut!  ", "BOX CUT"},
        {"\xc3\xa4\xc3\xb6\xc3\xbc", ""}, // letters outside A to Z
        {"!?*/\\:", ""},
        {"a/b\\c:d", "ABCD"},
        {"..", ".."},
        {"Mix (2) #1 + &_.", "MIX (2) #1 + &_."},
        {fortyFive, fortyFive.substring(0, 40)},
        // The cut ends on a space, which is trimmed again.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABC DEFG", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABC"},
        {"\xc3\xa9"
         "A",
         "A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        const auto once = PresetLibrary::sanitisePresetName(c.input);
        EXPECT_EQ(once, c.expected);
        // A second pass must change nothing. This holds for the trimmed case too, whose 39
        // characters leave nothing more to cut.
        EXPECT_EQ(PresetLibrary::sanitisePresetName(once), once);
        // The name becomes part of a file name, so a separator left in it would point to another
        // folder.
        EXPECT_FALSE(once.containsAnyOf("/\\:"));
    }
}

TEST_F(PresetLibraryTest, SavesAndNumbersUserPresets)
{
    PresetLibrary library(base.folder);

    // Nothing is left of this name after sanitising, and an empty name is refused with -1.
    EXPECT_EQ(library.saveUserPreset("!!!", someValues(), false), -1);

    const int first = library.saveUserPreset("  box cut!  ", someValues(0.1f), false);
    ASSERT_GE(first, 23);
    EXPECT_EQ(library.entries[static_cast<size_t>(first)].name, "BOX CUT");
    // The file name is built from the sanitised name, not from the text passed in.
    const auto file = userFolder().getChildFile("BOX CUT.kestapreset");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains("name=\"BOX CUT\""));

    // The name is taken by the first save. Numbering starts at 2, since the preset without a
    // number counts as the first.
    const int second = library.saveUserPreset("BOX CUT", someValues(0.2f), false);
    const int third = library.saveUserPreset("BOX CUT", someValues(0.3f), false);
    ASSERT_GE(second, 0);
    ASSERT_GE(third, 0);
    // The index from the second save still holds after the third, because BOX CUT 3 sorts behind
    // BOX CUT 2 and does not move it.
    EXPECT_EQ(library.entries[static_cast<size_t>(second)].name, "BOX CUT 2");
    EXPECT_EQ(library.entries[static_cast<size_t>(third)].name, "BOX CUT 3");
    // An already numbered name gets a second number.
    const int numbered = library.saveUserPreset("BOX CUT 2", someValues(), false);
    EXPECT_EQ(library.entries[static_cast<size_t>(numbered)].name, "BOX CUT 2 2");

    // With overwrite the file of BOX CUT is replaced, nothing new appears.
    const auto countBefore = library.entries.size();
    const int over = library.saveUserPreset("BOX CUT", someValues(0.9f), true);
    ASSERT_GE(over, 0);
    EXPECT_EQ(library.entries.size(), countBefore);
    EXPECT_EQ(library.entries[static_cast<size_t>(over)].file, file);
    // The values keep the order they were saved in, so the first one is depth.
    EXPECT_FLOAT_EQ(library.entries[static_cast<size_t>(over)].values[0].value, 0.9f);

    // A long name keeps 40 characters; its numbered variants 36 and a number.
    const juce::String longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHI";
    // (Every save rescans, so an index is read before the next save.)
    const int longFirst = library.saveUserPreset(longName, someValues(), false);
    EXPECT_EQ(library.entries[static_cast<size_t>(longFirst)].name, longName.substring(0, 40));
    const int longSecond = library.saveUserPreset(longName, someValues(), false);
    // Cutting to 36 characters leaves room for a space and up to three digits: " 999" fills the
    // name to exactly 40, and " 2" gives 38.
    EXPECT_EQ(library.entries[static_cast<size_t>(longSecond)].name, longName.substring(0, 36) + " 2");

    // A folder carrying a preset's file name counts as taken.
    userFolder().getChildFile("TAKEN.kestapreset").createDirectory();
    const int taken = library.saveUserPreset("TAKEN", someValues(), false);
    EXPECT_EQ(library.entries[static_cast<size_t>(taken)].name, "TAKEN 2");

    // No temporary file stays behind.
    for (const auto& f : userFolder().findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        EXPECT_FALSE(f.getFileName().contains(".tmp")) << f.getFileName();
}

TEST_F(PresetLibraryTest, SaveWithoutOverwriteNeverReplacesAFileThatAppearedMeanwhile)
{
    PresetLibrary library(base.folder);
    // Static so that the lambda below can name it without a capture. It is assigned on a line of
    // its own because the path belongs to the fixture of the current run.
    static juce::File racing;
    racing = userFolder().getChildFile("RACE.kestapreset");
    // Another program writes RACE while our write is under way.
    darv::atomicfile::setFaultHookForTesting(
        [](darv::atomicfile::Step step)
        {
            // The hook runs just before the rename, when any earlier check for a free name has
            // already passed. The test for existence makes the other program write once, so the
            // retry under the next number is left alone.
            if (step == darv::atomicfile::Step::rename && !racing.exists())
                racing.replaceWithText("theirs");
            // Zero means no fault, and the step goes ahead. An errno value such as ENOSPC makes
            // the step fail, as in the import test.
            return 0;
        });
    const int index = library.saveUserPreset("RACE", someValues(), false);
    // Cleared before the first ASSERT, since a failing ASSERT leaves the test at once and the hook
    // would stay active for later tests.
    darv::atomicfile::setFaultHookForTesting(nullptr);

    ASSERT_GE(index, 0);
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].name, "RACE 2");
    EXPECT_EQ(racing.loadFileAsString(), "theirs");
}

// SAVE AS under a name that a file of another name is listed under must not
// make a second preset of that name: it is numbered like any taken name.
TEST_F(PresetLibraryTest, SaveAsANameListedFromAnotherFileNumbersIt)
{
    // No X.kestapreset exists here, so a check of file names alone would find X free. The names in
    // the listing have to be checked as well.
    const auto theirs = writeUserFile("B.kestapreset", PresetLibrary::toXmlText("X", someValues(0.1f)));
    PresetLibrary library(base.folder);
    ASSERT_GE(library.find("MY PRESETS", "X"), 0);

    const int index = library.saveUserPreset("X", someValues(0.7f), false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].name, "X 2");
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].file.getFileName(), "X 2.kestapreset");
    // The listing follows the file names, so the X stored in B.kestapreset comes before X 2.
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"X", "X 2"}));
    EXPECT_EQ(library.entries[static_cast<size_t>(library.find("MY PRESETS", "X"))].file, theirs);
}

// Editors on other systems put a byte-order mark in front of UTF-8 text.
TEST_F(PresetLibraryTest, AByteOrderMarkInFrontIsRead)
{
    const juce::String text = presetText("<P id=\"depth\" v=\"0.5\"/>", "format=\"1\" name=\"MARKED\"");
    juce::MemoryBlock bytes;
    // The length is given explicitly because these are raw bytes, not a string to be converted.
    bytes.append("\xef\xbb\xbf", 3);
    bytes.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    userFolder().createDirectory();
    const auto marked = userFolder().getChildFile("marked.kestapreset");
    ASSERT_TRUE(marked.replaceWithData(bytes.getData(), bytes.getSize()));
    // The same bytes go to the user folder, the default preset and, further down, a foreign file,
    // because each of the three ways of reading has to skip the mark.
    ASSERT_TRUE(base.folder.getChildFile("default.kestapreset").replaceWithData(bytes.getData(), bytes.getSize()));

    PresetLibrary library(base.folder);
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"MARKED"}));
    std::vector<PresetValue> values;
    ASSERT_TRUE(library.loadDefault(values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FLOAT_EQ(values[0].value, 0.5f);

    kesta::test::TemporaryFolder elsewhere;
    const auto foreign = elsewhere.folder.getChildFile("foreign.kestapreset");
    ASSERT_TRUE(foreign.replaceWithData(bytes.getData(), bytes.getSize()));
    const int imported = library.importFile(foreign);
    ASSERT_GE(imported, 0);
    // MARKED is already listed from the file in the user folder, so the import is numbered.
    EXPECT_EQ(library.entries[static_cast<size_t>(imported)].name, "MARKED 2");

    // Only one mark, and only in front.
    juce::MemoryBlock twice;
    twice.append("\xef\xbb\xbf\xef\xbb\xbf", 6);
    twice.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE(marked.replaceWithData(twice.getData(), twice.getSize()));
    // The file was changed without the library, so the listing is out of date until this call. The
    // second mark now stands before the document and makes it unreadable, which leaves just the
    // imported copy.
    library.rescanUserPresets();
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"MARKED 2"}));
}

TEST_F(PresetLibraryTest, SaveOverAUserPresetWritesItsOwnFile)
{
    // Listed under its document's name, stored under another file name.
    const auto own = writeUserFile("legacy.kestapreset", PresetLibrary::toXmlText("MINE", someValues(0.1f)));
    PresetLibrary library(base.folder);
    const int index = library.find("MY PRESETS", "MINE");
    ASSERT_GE(index, 0);

    // Overwriting goes to the file the listed entry came from. A path built from the name would
    // create MINE.kestapreset beside legacy.kestapreset, and the same name would exist twice.
    const int saved = library.saveUserPreset("MINE", someValues(0.8f), true);
    // The file name is unchanged, so the entry keeps its place after the rescan.
    ASSERT_EQ(saved, index);
    EXPECT_FALSE(userFolder().getChildFile("MINE.kestapreset").exists());
    juce::String name;
    std::vector<PresetValue> values;
    ASSERT_TRUE(PresetLibrary::readPresetFile(own.loadFileAsString(), name, values));
    EXPECT_FLOAT_EQ(values[0].value, 0.8f);
}

TEST(PresetFiles, WriterAndReaderAgree)
{
    // 0.45 and 0.71 have no exact binary form, so they show whether the text carries enough
    // digits.
    const std::vector<PresetValue> values{{"depth", 0.45f}, {"b5_q", 0.71f}, {"focus_high", 20000.0f}};
    const auto text = PresetLibrary::toXmlText("MY NAME", values);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(text.contains("<DARV_PRESET format=\"1\" name=\"MY NAME\">"));
    // The float nearest to 0.45, written with 15 significant digits. Nine are enough to get any
    // float back unchanged.
    EXPECT_TRUE(text.contains("<P id=\"depth\" v=\"0.449999988079071\"/>"));

    juce::String name;
    std::vector<PresetValue> read;
    ASSERT_TRUE(PresetLibrary::readPresetFile(text, name, read));
    EXPECT_EQ(name, "MY NAME");
    ASSERT_EQ(read.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ(read[i].id, values[i].id);
        // Compared exactly: saving and loading must not shift a value even by the last bit.
        EXPECT_EQ(read[i].value, values[i].value);
    }
}

TEST(PresetFiles, ReaderAcceptsAndRefuses)
{
    // 2000 elements opened inside one another and never closed.
    juce::String deep;
    for (int i = 0; i < 2000; ++i)
        deep << "<a>";
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
        // The number of values after the call, which is 0 for each refused text.
        size_t values;
        // Compared for accepted texts only.
        const char* name;
    };
    // A text is accepted when at least one known id with a finite value remains; everything
    // unknown around it is skipped. 1e39 counts as non-finite because a float ends near 3.4e38.
    // Dropping 30 characters removes the 14 of the closing tag and 16 of the 23 of the P element,
    // so the text stops inside its id. Dropping 9 leaves "</DAR". The entity &c; would grow to 10
    // x 10 x 10 = 1000 characters.
    const Case cases[] = {
        {"one known value", presetText("<P id=\"depth\" v=\"0.5\"/>"), true, 1, "X"},
        {"no format, no name", presetText("<P id=\"depth\" v=\"0.5\"/>", ""), true, 1, ""},
        {"missing v reads 0", presetText("<P id=\"depth\"/>"), true, 1, "X"},
        {"repeated ids kept in order", presetText("<P id=\"mix\" v=\"0.1\"/><P id=\"mix\" v=\"0.2\"/>"), true, 2, "X"},
        {"unknown ids and elements skipped",
         presetText("<P id=\"quality\" v=\"2\"/><Q id=\"depth\" v=\"1\"/><P id=\"depth\" v=\"1\"/>"), true, 1, "X"},
        {"non-finite values skipped",
         presetText("<P id=\"depth\" v=\"nan\"/><P id=\"mix\" v=\"inf\"/><P id=\"attack\" v=\"1e39\"/>"
                    "<P id=\"release\" v=\"300\"/>"),
         true, 1, "X"},
        {"only non-finite values", presetText("<P id=\"depth\" v=\"nan\"/>"), false, 0, ""},
        {"only unknown ids", presetText("<P id=\"trim\" v=\"1\"/><P id=\"bypass\" v=\"1\"/>"), false, 0, ""},
        {"no values", presetText(""), false, 0, ""},
        {"another root", "<DARV format=\"1\"><P id=\"depth\" v=\"0.5\"/></DARV>", false, 0, ""},
        // XML names are case-sensitive: only the exact tags count.
        {"root in lower case", "<darv_preset><P id=\"depth\" v=\"0.5\"/></darv_preset>", false, 0, ""},
        {"root in mixed case", "<Darv_Preset><P id=\"depth\" v=\"0.5\"/></Darv_Preset>", false, 0, ""},
        {"lower-case p children skipped",
         presetText("<p id=\"mix\" v=\"0.1\"/><P id=\"depth\" v=\"0.5\"/><p id=\"attack\" v=\"9\"/>"), true, 1, "X"},
        {"only lower-case p children", presetText("<p id=\"depth\" v=\"0.5\"/>"), false, 0, ""},
        {"not XML", "just some text", false, 0, ""},
        {"empty", "", false, 0, ""},
        {"truncated inside an element", presetText("<P id=\"depth\" v=\"0.5\"/>").dropLastCharacters(30), false, 0, ""},
        // The parser takes a cut-off closing tag as closing.
        {"truncated closing tag", presetText("<P id=\"depth\" v=\"0.5\"/>").dropLastCharacters(9), true, 1, "X"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE DARV_PRESET [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
         "<DARV_PRESET name=\"&c;\"><P id=\"depth\" v=\"0.5\"/></DARV_PRESET>",
         false, 0, ""},
        {"lower-case doctype", "<!doctype x><DARV_PRESET><P id=\"depth\" v=\"0.5\"/></DARV_PRESET>", false, 0, ""},
        {"deep nesting", "<DARV_PRESET>" + deep, false, 0, ""},
        // JUCE's parser loops for good on this one.
        {"processing instruction inside the document", presetText("<P id=\"depth\" v=\"0.5\"/><?pi x?>text"), false, 0,
         ""},
        {"comment and declaration before the root",
         "<?xml version=\"1.0\"?><!-- c --><DARV_PRESET><P id=\"mix\"/></DARV_PRESET>", true, 1, ""},
    };
    // JUCE's parser loops for good on a processing instruction inside the
    // document: it must be screened out before the parser sees it, and if it
    // is not, the test stops here instead of hanging.
    for (const auto& c : cases)
        if (c.text.indexOf(1, "<?") > 0)
            ASSERT_FALSE(darv::isSafeXmlText(c.text)) << c.what;
    // Runs after the whole table has been screened, so no text is parsed before that. The
    // screening loop searches from character 1, which keeps an XML declaration at the very start
    // from counting as an instruction inside the document.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both outputs start filled, to show that the reader resets them: a refused text must
        // leave no values, and a document without a name must give an empty one.
        juce::String name = "left over";
        std::vector<PresetValue> values{{"depth", 1.0f}};
        EXPECT_EQ(PresetLibrary::readPresetFile(c.text, name, values), c.accepted);
        EXPECT_EQ(values.size(), c.values);
        if (c.accepted)
        {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST_F(PresetLibraryTest, ListsUserFilesInOrderIgnoringCase)
{
    // Without a name attribute the entry is listed under its file name without the extension, in
    // the letter case it has on disk.
    writeUserFile("b.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", ""));
    writeUserFile("A.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", ""));
    // The extension is matched in any letter case, and the name attribute wins over the file name.
    writeUserFile("C.KESTAPRESET", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"CEE\""));
    writeUserFile(".hidden.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"HIDDEN\""));
    writeUserFile("notes.txt", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"TXT\""));
    writeUserFile("foreign.kestapreset", "<OTHER><P id=\"depth\" v=\"0.5\"/></OTHER>");
    writeUserFile("unknown.kestapreset", presetText("<P id=\"nothing\" v=\"0.5\"/>"));
    // What a crash between writing and renaming leaves behind.
    writeUserFile(".D.kestapreset.tmp0a1b2c3d", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"TEMP\""));
    userFolder().getChildFile("sub").createDirectory();
    // The content is acceptable, since a missing v reads as 0. Only its place in a subfolder keeps
    // this file out of the listing.
    userFolder().getChildFile("sub").getChildFile("deep.kestapreset").replaceWithText(presetText("<P id=\"depth\"/>"));

    PresetLibrary library(base.folder);
    // Sorted by file name, not by listed name: .hidden.kestapreset comes first because of its dot,
    // although HIDDEN would sort behind CEE.
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"HIDDEN", "A", "b", "CEE"}));
    for (size_t i = library.factoryCount; i < library.entries.size(); ++i)
    {
        EXPECT_EQ(library.entries[i].folder, "MY PRESETS");
        EXPECT_FALSE(library.entries[i].isFactory);
        EXPECT_TRUE(library.entries[i].description.isEmpty());
    }

    // A rescan picks up changes and forgets removed files.
    userFolder().getChildFile("A.kestapreset").deleteFile();
    library.rescanUserPresets();
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"HIDDEN", "b", "CEE"}));
}

TEST_F(PresetLibraryTest, TwoFilesWithOneNameAreListedApart)
{
    const auto first = writeUserFile("first.kestapreset", PresetLibrary::toXmlText("SAME", someValues(0.1f)));
    const auto second = writeUserFile("second.kestapreset", PresetLibrary::toXmlText("SAME", someValues(0.2f)));
    PresetLibrary library(base.folder);
    // The first file in the order keeps the name from its document. The next one falls back to its
    // file name, so find can tell the two apart.
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"SAME", "second"}));

    // Saving over SAME writes the first file only.
    ASSERT_GE(library.saveUserPreset("SAME", someValues(0.7f), true), 0);
    // 0.7f and 0.2f as the writer prints them, so the text shows which file was written.
    EXPECT_TRUE(first.loadFileAsString().contains("0.699999988079071"));
    EXPECT_TRUE(second.loadFileAsString().contains("0.200000002980232"));
}

TEST_F(PresetLibraryTest, HostileFilesAreSkippedWithoutHanging)
{
    writeUserFile("good.kestapreset", PresetLibrary::toXmlText("GOOD", someValues()));
    // Each level repeats the one before it ten times, so &e; would grow to 100000 characters.
    writeUserFile("bomb.kestapreset",
                  "<?xml version=\"1.0\"?><!DOCTYPE DARV_PRESET [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                  "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
                  "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                  "<DARV_PRESET name=\"&e;\"><P id=\"depth\" v=\"0.5\"/></DARV_PRESET>");
    // Opening a FIFO for reading waits until someone opens it for writing, which nobody does here.
    // It has to be told apart from a regular file before it is opened.
    ASSERT_EQ(::mkfifo(userFolder().getChildFile("fifo.kestapreset").getFullPathName().toRawUTF8(), 0644), 0);
    {
        // 10 MiB of a valid-looking document.
        juce::String big = "<DARV_PRESET name=\"BIG\"><P id=\"depth\" v=\"0.5\"/>";
        // The stream lives in its own block, so the file is flushed and closed before the library
        // reads the folder.
        juce::FileOutputStream out(userFolder().getChildFile("big.kestapreset"));
        out << big;
        juce::MemoryBlock spaces(10 * 1024 * 1024, true);
        // Spaces are allowed between elements, so the document stays well formed and its size is
        // the reason for leaving it out.
        spaces.fillWith(' ');
        out.write(spaces.getData(), spaces.getSize());
        out << "</DARV_PRESET>";
    }
    {
        // A fixed seed gives the same noise on each run.
        juce::Random random(7);
        juce::MemoryBlock noise(64 * 1024);
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        userFolder().getChildFile("random.kestapreset").replaceWithData(noise.getData(), noise.getSize());
    }

    // The constructor scans the user folder, so timing it covers all the files planted above.
    const auto start = std::chrono::steady_clock::now();
    PresetLibrary library(base.folder);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"GOOD"}));
    // A FIFO that was opened for reading would block here for good.
    EXPECT_LT(elapsed, std::chrono::seconds(20));

    // An import applies the same checks as the listing, even to a file that already lies in the
    // user folder.
    EXPECT_EQ(library.importFile(userFolder().getChildFile("fifo.kestapreset")), PresetLibrary::importNotAPreset);
    EXPECT_EQ(library.importFile(userFolder().getChildFile("big.kestapreset")), PresetLibrary::importNotAPreset);
}

TEST_F(PresetLibraryTest, ImportCopiesForeignPresets)
{
    kesta::test::TemporaryFolder elsewhere;
    const auto foo = elsewhere.folder.getChildFile("Foo.kestapreset");
    // A format number other than 1 does not stop the import. The root has no name, so the file
    // name Foo supplies it, and sanitising turns that into FOO.
    foo.replaceWithText(presetText("<P id=\"depth\" v=\"0.25\"/><P id=\"trim\" v=\"3\"/><X/>", "format=\"7\""));
    const auto text = elsewhere.folder.getChildFile("readme.txt");
    text.replaceWithText("hello");

    PresetLibrary library(base.folder);
    EXPECT_EQ(library.importFile(text), PresetLibrary::importNotAPreset);
    EXPECT_EQ(library.importFile(elsewhere.folder.getChildFile("missing.kestapreset")),
              PresetLibrary::importNotAPreset);

    const int index = library.importFile(foo);
    ASSERT_GE(index, 23);
    // This refers to an element of the entries, which the next import changes, so it is used only
    // before that.
    const auto& entry = library.entries[static_cast<size_t>(index)];
    EXPECT_EQ(entry.name, "FOO");
    ASSERT_EQ(entry.values.size(), 1u);
    EXPECT_EQ(entry.values[0].id, "depth");
    // Written in the library's own format, named, with the known values only.
    const auto copy = entry.file.loadFileAsString();
    EXPECT_TRUE(copy.contains("format=\"1\" name=\"FOO\""));
    EXPECT_FALSE(copy.contains("trim"));

    // Importing it again numbers the copy.
    const int again = library.importFile(foo);
    EXPECT_EQ(library.entries[static_cast<size_t>(again)].name, "FOO 2");

    // A copy that cannot be written is told apart from a file that is no preset.
    darv::atomicfile::setFaultHookForTesting([](darv::atomicfile::Step step)
                                             { return step == darv::atomicfile::Step::write ? ENOSPC : 0; });
    // Expected, not asserted, so that the line clearing the hook is reached even on a failure.
    EXPECT_EQ(library.importFile(foo), PresetLibrary::importCouldNotSave);
    darv::atomicfile::setFaultHookForTesting(nullptr);
}

TEST_F(PresetLibraryTest, DefaultPreset)
{
    PresetLibrary library(base.folder);
    std::vector<PresetValue> values;
    EXPECT_FALSE(library.loadDefault(values));

    ASSERT_TRUE(library.saveDefault(someValues(0.8f)));
    // The default preset lies directly in the base folder, outside the user folder that is
    // scanned.
    const auto file = base.folder.getChildFile("default.kestapreset");
    EXPECT_TRUE(file.loadFileAsString().contains("name=\"DEFAULT\""));
    ASSERT_TRUE(library.loadDefault(values));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0].value, 0.8f);
    // The default preset is no user preset.
    EXPECT_EQ(library.entries.size(), 23u);

    file.replaceWithText("broken");
    EXPECT_FALSE(library.loadDefault(values));

    // A base folder that cannot be made.
    kesta::test::TemporaryFolder other;
    const auto blocker = other.folder.getChildFile("file");
    blocker.replaceWithText("x");
    // The parent of this base folder is a regular file, so no folder can be created there.
    // Constructing the library still works, and the saves report the failure.
    PresetLibrary blocked(blocker.getChildFile("base"));
    EXPECT_FALSE(blocked.saveDefault(someValues()));
    EXPECT_EQ(blocked.saveUserPreset("NAME", someValues(), false), -1);
}
} // namespace

namespace
{
TEST(OutsideText, OnlyWellFormedUtf8BecomesText)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    // The overlong forms spell the slash, 0x2F, in two and three bytes where one is enough, so a
    // check for separators on the bytes would miss it. ED A0 80 would be U+D800, half of a
    // surrogate pair, and F4 90 80 80 would be U+110000, one past the last code point. In the last
    // case "(" stands where a continuation byte has to follow.
    const Case cases[] = {
        {"ascii", "<DARV_PRESET/>", true},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", true},
        {"empty", "", true},
        {"cut-off sequence at the end", "<DARV_PRESET/>\xe2\x82", false},
        {"lone lead byte 0xff", "ab\xff", false},
        {"continuation byte first",
         "\x80"
         "abc",
         false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"lead without continuation", "\xc3(", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Filled beforehand to show that a refusal empties the text instead of leaving the old
        // one.
        juce::String text = "left over";
        EXPECT_EQ(darv::textFromUtf8(c.bytes.data(), c.bytes.size(), text), c.accepted);
        if (!c.accepted)
        {
            EXPECT_TRUE(text.isEmpty());
        }
    }
}

TEST_F(PresetLibraryTest, FilesThatAreNoUtf8AreSkipped)
{
    const auto good = PresetLibrary::toXmlText("GOOD", someValues());
    writeUserFile("good.kestapreset", good);
    // A valid document followed by a cut-off multi-byte sequence.
    userFolder().createDirectory();
    // The two bytes begin a three-byte character. The document before them is complete, so the
    // file is refused for its tail alone. It is written as raw bytes to keep that tail as it is.
    const std::string cut = PresetLibrary::toXmlText("CUT", someValues()).toStdString() + "\xe2\x82";
    userFolder().getChildFile("cut.kestapreset").replaceWithData(cut.data(), cut.size());

    PresetLibrary library(base.folder);
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{"GOOD"}));
}

// File names are bytes from the system that JUCE takes as UTF-8 unchecked.
// Names that are no UTF-8 (stray lead bytes, an encoded surrogate, Latin-1)
// must neither make the listing write or read past a string's end nor carry
// characters into the state that a saved project could not hold: those files
// are left out. A file named in UTF-8 beyond ASCII is listed under its name.
TEST_F(PresetLibraryTest, FilesWhoseNamesAreNoUtf8AreSkipped)
{
    writeUserFile("good.kestapreset", PresetLibrary::toXmlText("GOOD", someValues()));
    // With no name in the document the listing has to use the file name, so bad bytes there would
    // reach the entry's name.
    const auto noName = presetText("<P id=\"depth\" v=\"0.5\"/>", "");
    // F0 announces a four-byte character and E1 a three-byte one, and neither is completed here.
    // ED A0 80 is the surrogate and a lone E9 is Latin-1. The last name has its stray byte behind
    // the extension. The one with C3 A9 is valid and is the one expected in the listing.
    const std::string names[] = {
        std::string(20, '\xf0') + ".kestapreset",
        "\xe1\x80.kestapreset",
        "\xed\xa0\x80.kestapreset",
        "caf\xe9.kestapreset",
        "\xf0.kestapreset",
        "caf\xc3\xa9.kestapreset",
        "x.kestapreset\xf0",
    };
    // Removed by their bytes before the fixture's folder goes: JUCE's own
    // recursive delete lists the folder with the iterator that fails on them.
    struct RemovedByBytes
    {
        std::vector<std::string> paths;
        // Also runs when an ASSERT below ends the test early. As a local object it is destroyed
        // before the fixture and its temporary folder.
        ~RemovedByBytes()
        {
            for (const auto& path : paths)
                ::unlink(path.c_str());
        }
    } created;
    for (const auto& name : names)
    {
        const auto path = userFolder().getFullPathName().toStdString() + "/" + name;
        // Noted before the file is opened, so it is removed even if a later step fails.
        created.paths.push_back(path);
        // The system call takes the bytes of the name as they are, with no juce::File in between.
        // The folder exists since the first writeUserFile.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const auto bytes = noName.toStdString();
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    PresetLibrary library(base.folder);
    EXPECT_EQ(userNames(library), (std::vector<juce::String>{juce::String::fromUTF8("caf\xc3\xa9"), "GOOD"}));
}
} // namespace

namespace
{
// With the name and all 998 numbered variants taken, a save without
// overwrite fails: nothing is written, replaced or left behind, and the
// listing is unchanged. Saving the last free numbers, up to 999 itself, still
// works.
TEST_F(PresetLibraryTest, SaveFailsCleanlyWhenAllNumberedNamesAreTaken)
{
    writeUserFile("FULL.kestapreset", PresetLibrary::toXmlText("FULL", someValues(0.1f)));
    // Leaves 640 and 999 free: FULL and 996 numbered files make 997, and the two saves below bring
    // the folder to 999.
    for (int k = 2; k <= 999; ++k)
        if (k != 640 && k != 999)
            writeUserFile("FULL " + juce::String(k) + ".kestapreset",
                          PresetLibrary::toXmlText("FULL " + juce::String(k), someValues(0.2f)));

    PresetLibrary library(base.folder);
    // The lower-case name is sanitised to FULL before it is compared. The lowest free number is
    // used first, so 640 comes before 999.
    const int lastFree = library.saveUserPreset("full", someValues(0.3f), false);
    ASSERT_GE(lastFree, 0);
    EXPECT_EQ(library.entries[static_cast<size_t>(lastFree)].name, "FULL 640");
    const int highest = library.saveUserPreset("full", someValues(0.3f), false);
    ASSERT_GE(highest, 0);
    EXPECT_EQ(library.entries[static_cast<size_t>(highest)].name, "FULL 999");

    const auto entriesBefore = library.entries.size();
    // Counts folders and files of any name, so a temporary file left behind would show up too.
    const auto files = [this]
    { return userFolder().findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(); };
    const auto filesBefore = files();
    ASSERT_EQ(filesBefore, 999);
    const auto lastText = userFolder().getChildFile("FULL 999.kestapreset").loadFileAsString();

    EXPECT_EQ(library.saveUserPreset("FULL", someValues(0.9f), false), -1);
    EXPECT_EQ(library.entries.size(), entriesBefore);
    EXPECT_EQ(files(), filesBefore);
    // The numbering stops at 999 and must not go on to a fourth digit, which would not fit behind
    // the 36 characters kept from a long name.
    EXPECT_FALSE(userFolder().getChildFile("FULL 1000.kestapreset").exists());
    EXPECT_EQ(userFolder().getChildFile("FULL 999.kestapreset").loadFileAsString(), lastText);
    EXPECT_TRUE(userFolder().getChildFile("FULL.kestapreset").loadFileAsString().contains("name=\"FULL\""));
}
} // namespace

namespace
{
// A preset document of exactly the given size in bytes (after an optional
// byte-order mark), padded with a comment inside its root.
std::string presetOfSize(size_t bytes, bool byteOrderMark)
{
    const std::string mark = byteOrderMark ? "\xef\xbb\xbf" : "";
    const std::string head = mark + "<DARV_PRESET name=\"SIZED\"><P id=\"depth\" v=\"0.5\"/><!--";
    const std::string tail = "--></DARV_PRESET>";
    // The size must be at least that of head and tail together, or the unsigned subtraction wraps
    // around. Without a mark these take 53 and 17 bytes, so 1 MiB, 1048576 bytes, needs 1048506
    // spaces.
    return head + std::string(bytes - head.size() - tail.size(), ' ') + tail;
}

// A preset file is read only up to 1 MiB, counted in bytes on the disk, a
// byte-order mark included; the user folder's listing, an import and the
// default preset all hold to it.
TEST_F(PresetLibraryTest, FilesAreReadUpToOneMebibyteAndNoFurther)
{
    constexpr size_t mebibyte = 1024 * 1024;
    // In the last case the document without its mark has 1048574 bytes, which is under the limit.
    // It is still refused, because the limit counts the 1048577 bytes on disk.
    const struct
    {
        const char* what;
        size_t bytes;
        bool mark, read;
    } cases[] = {
        {"exactly 1 MiB", mebibyte, false, true},
        {"exactly 1 MiB with a byte-order mark", mebibyte, true, true},
        {"one byte more", mebibyte + 1, false, false},
        {"one byte more, of which the mark takes three", mebibyte + 1, true, false},
    };
    kesta::test::TemporaryFolder elsewhere;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bytes = presetOfSize(c.bytes, c.mark);
        ASSERT_EQ(bytes.size(), c.bytes);
        // Clears the copy imported in the round before, which would otherwise be listed again and
        // hold the name SIZED 2.
        userFolder().deleteRecursively();
        userFolder().createDirectory();
        ASSERT_TRUE(userFolder().getChildFile("sized.kestapreset").replaceWithData(bytes.data(), bytes.size()));
        const auto defaultFile = base.folder.getChildFile("default.kestapreset");
        ASSERT_TRUE(defaultFile.replaceWithData(bytes.data(), bytes.size()));
        const auto foreign = elsewhere.folder.getChildFile("foreign.kestapreset");
        ASSERT_TRUE(foreign.replaceWithData(bytes.data(), bytes.size()));

        PresetLibrary library(base.folder);
        // The library is constructed anew in each round, so the listing reflects this round's file
        // alone.
        EXPECT_EQ(userNames(library), c.read ? std::vector<juce::String>{"SIZED"} : std::vector<juce::String>{});
        std::vector<PresetValue> values;
        EXPECT_EQ(library.loadDefault(values), c.read);
        const int imported = library.importFile(foreign);
        if (c.read)
        {
            ASSERT_GE(imported, 0);
            // The file in the user folder already holds the name SIZED, so the import gets the
            // next number.
            EXPECT_EQ(library.entries[static_cast<size_t>(imported)].name, "SIZED 2");
        }
        else
        {
            EXPECT_EQ(imported, PresetLibrary::importNotAPreset);
        }
    }
}

// Both kinds of order at once: letter case is ignored first, and two names
// that differ only in case (which this system allows side by side) keep one
// order on every scan. A file named only by the extension is a preset too.
TEST_F(PresetLibraryTest, ListingOrderIsTheSameOnEveryScan)
{
    // Needs a file system that tells letter case apart. On one that does not, this file and the
    // next would be the same.
    writeUserFile("a.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", ""));
    writeUserFile("A.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", ""));
    writeUserFile("Z.kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", ""));
    writeUserFile(".kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"DOTFILE\""));
    // There is no dot in this name, so it has no extension and is not listed.
    writeUserFile("kestapreset", presetText("<P id=\"depth\" v=\"0.5\"/>", "name=\"NO EXTENSION\""));
    PresetLibrary library(base.folder);
    // Ignoring case, a and A are equal, so a second comparison has to decide, and it puts the
    // capital first. Without it their order could follow the order in which the system returns the
    // files.
    const std::vector<juce::String> expected{"DOTFILE", "A", "a", "Z"};
    EXPECT_EQ(userNames(library), expected);
    library.rescanUserPresets();
    EXPECT_EQ(userNames(library), expected);
}
} // namespace
