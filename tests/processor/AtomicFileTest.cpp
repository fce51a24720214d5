/*
 * Checks file writes that go to a temporary sibling first and are then renamed over the target, so
 * that the target holds either its old or its new text. A hook called at each step lets a test
 * make creating, writing, syncing, closing or renaming fail with a chosen errno, or stop there as
 * a crash would. The file-based tests work in a temporary folder and afterwards look at the result
 * code, the target's contents and whatever else was left in the folder. Two table tests cover how
 * system errors become a busy or a failed result, and the last test covers reading with a size
 * limit.
 */
#include "processor/AtomicFile.h"
#include "processor/PresetLibrary.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using darv::atomicfile::Step;

namespace
{
// Fault injection: one step fails with one errno (or the write "crashes").
Step faultyStep = Step::write;
int faultValue = 0;

// Zero lets the real step go ahead, so only the chosen step is disturbed and the ones before it
// truly happen.
int injectFault(Step step)
{
    return step == faultyStep ? faultValue : 0;
}

// Holds the fault for one scope. The destructor removes the hook and does not bring back an
// earlier one, so two of these must not be nested.
struct ScopedFault
{
    ScopedFault(Step step, int value)
    {
        faultyStep = step;
        faultValue = value;
        darv::atomicfile::setFaultHookForTesting(injectFault);
    }
    ~ScopedFault() { darv::atomicfile::setFaultHookForTesting(nullptr); }
};

class AtomicFileTest : public ::testing::Test
{
  protected:
    kesta::test::TemporaryFolder temp;
    // Members are initialised in order of declaration, so this has to stay below temp, whose
    // folder it uses.
    juce::File target = temp.folder.getChildFile("default.kestapreset");

    // Everything in the folder but the target itself.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        // Hidden files are included, which matters because the temporary names begin with a dot.
        for (const auto& f : temp.folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (f != target)
                names.add(f.getFileName());
        return names;
    }
};

TEST_F(AtomicFileTest, WritesAndReplacesExactly)
{
    const juce::String text = juce::String::fromUTF8("first line\r\nsecond \xc3\xa9\n");
    ASSERT_EQ(darv::writeFileAtomically(target, text), darv::atomicWriteOk);
    // The raw bytes are compared because reading the file as a string would skip a byte-order mark
    // and hide it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), text);
    EXPECT_EQ(bytes.getSize(), text.getNumBytesAsUTF8()); // no byte-order mark, line ends untouched

    // The new text is shorter than the old one, so a leftover tail of the first write would show.
    ASSERT_EQ(darv::writeFileAtomically(target, "second"), darv::atomicWriteOk);
    EXPECT_EQ(target.loadFileAsString(), "second");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().joinIntoString(", ");

    // A missing parent folder is made.
    const auto nested = temp.folder.getChildFile("a").getChildFile("b").getChildFile("c.kestapreset");
    EXPECT_EQ(darv::writeFileAtomically(nested, "x"), darv::atomicWriteOk);
    EXPECT_EQ(nested.loadFileAsString(), "x");

    // A default-constructed File has no path and is reported as a failure.
    EXPECT_EQ(darv::writeFileAtomically(juce::File(), "x"), darv::atomicWriteFailed);
}

TEST_F(AtomicFileTest, TemporarySiblingName)
{
    const auto sibling = darv::atomicfile::temporarySiblingFor(target);
    // The temporary file has to share the target's folder, since a rename cannot cross from one
    // file system to another.
    EXPECT_EQ(sibling.getParentDirectory(), temp.folder);
    const auto name = sibling.getFileName();
    ASSERT_TRUE(name.startsWith(".default.kestapreset.tmp"));
    const auto suffix = name.fromFirstOccurrenceOf(".tmp", false, false);
    // The suffix is eight lower-case hex digits, as in .default.kestapreset.tmp0a1b2c3d. The name
    // thus does not end in the preset extension.
    EXPECT_EQ(suffix.length(), 8);
    EXPECT_TRUE(suffix.containsOnly("0123456789abcdef"));
}

TEST_F(AtomicFileTest, FailuresLeaveTheOldFileAndNoTemporary)
{
    struct Case
    {
        const char* what;
        Step step;
        int error;
        int expected;
    };
    // Up to the close, each error is a plain failure. At the rename, EBUSY and ETXTBSY mean busy,
    // while EACCES counts as failed here because nobody holds a lock on the target.
    const Case cases[] = {
        {"read-only folder", Step::createTemporary, EROFS, darv::atomicWriteFailed},
        {"no permission", Step::createTemporary, EACCES, darv::atomicWriteFailed},
        {"disk full while writing", Step::write, ENOSPC, darv::atomicWriteFailed},
        {"quota while writing", Step::write, EDQUOT, darv::atomicWriteFailed},
        {"flush to disk fails", Step::sync, EIO, darv::atomicWriteFailed},
        {"close fails", Step::close, EIO, darv::atomicWriteFailed},
        {"target busy", Step::rename, EBUSY, darv::atomicWriteBusy},
        {"target text busy", Step::rename, ETXTBSY, darv::atomicWriteBusy},
        {"access denied, not locked", Step::rename, EACCES, darv::atomicWriteFailed},
        {"other rename error", Step::rename, EXDEV, darv::atomicWriteFailed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old contents are written anew for each case, so one case cannot affect the next.
        ASSERT_TRUE(target.replaceWithText("old contents"));
        {
            ScopedFault fault(c.step, c.error);
            EXPECT_EQ(darv::writeFileAtomically(target, "new contents"), c.expected);
        }
        EXPECT_EQ(target.loadFileAsString(), "old contents");
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().joinIntoString(", ");
    }
}

TEST_F(AtomicFileTest, AccessDeniedOnALockedTargetIsBusy)
{
    ASSERT_TRUE(target.replaceWithText("old contents"));
    const int holder = ::open(target.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so this lock also conflicts with a separate
    // open in the same process, and no second process is needed.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_TRUE(darv::isFileLocked(target));
    {
        // This is the same error that the table above expects to fail; only the lock turns it into
        // busy.
        ScopedFault fault(Step::rename, EACCES);
        EXPECT_EQ(darv::writeFileAtomically(target, "new"), darv::atomicWriteBusy);
    }
    ::close(holder);
    // Closing the only descriptor released the lock.
    EXPECT_FALSE(darv::isFileLocked(target));
    EXPECT_FALSE(darv::isFileLocked(temp.folder.getChildFile("missing")));
    EXPECT_EQ(target.loadFileAsString(), "old contents");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(AtomicFileTest, RealFileSystemRefusals)
{
    // A target that is a folder.
    const auto folderTarget = temp.folder.getChildFile("folder.kestapreset");
    ASSERT_TRUE(folderTarget.createDirectory());
    // With something inside, the folder would show it if the write had removed or replaced it.
    folderTarget.getChildFile("inside").replaceWithText("keep");
    EXPECT_EQ(darv::writeFileAtomically(folderTarget, "x"), darv::atomicWriteFailed);
    EXPECT_TRUE(folderTarget.isDirectory());
    EXPECT_EQ(folderTarget.getChildFile("inside").loadFileAsString(), "keep");

    // A folder this process may not write into (permissions do not hold for
    // root, where the fault cases above stand in for it).
    if (::geteuid() != 0)
    {
        const auto locked = temp.folder.getChildFile("locked");
        locked.createDirectory();
        const auto inside = locked.getChildFile("p.kestapreset");
        inside.replaceWithText("old");
        // Mode 0555 forbids new entries in the folder but leaves the file itself writable, so the
        // refusal comes from creating the temporary file. The mode is set back afterwards so that
        // the contents can be deleted again.
        ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_EQ(darv::writeFileAtomically(inside, "new"), darv::atomicWriteFailed);
        ::chmod(locked.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ(inside.loadFileAsString(), "old");
    }

    // A place no file can be made in at all.
    EXPECT_EQ(darv::writeFileAtomically(juce::File("/proc/kesta-no-such-folder/x.kestapreset"), "x"),
              darv::atomicWriteFailed);
}

TEST_F(AtomicFileTest, ACrashBeforeTheRenameLeavesTheOldFileAndNoPreset)
{
    // The library's user folder, with one preset in it.
    const auto folder = temp.folder.getChildFile("UserPresets").getChildFile("MY PRESETS");
    folder.createDirectory();
    const auto preset = folder.getChildFile("KEEP.kestapreset");
    const auto oldText = darv::PresetLibrary::toXmlText("KEEP", {{"depth", 0.25f}});
    ASSERT_EQ(darv::writeFileAtomically(preset, oldText), darv::atomicWriteOk);

    // Creating the temporary file is not in the list, as the crash is meant to strike once that
    // file exists.
    for (auto step : {Step::write, Step::sync, Step::close, Step::rename})
    {
        // Unlike an errno, a simulated crash skips the clean-up, so the temporary file stays
        // behind as it would after a real one.
        ScopedFault crash(step, darv::atomicfile::simulatedCrash);
        EXPECT_NE(darv::writeFileAtomically(preset, darv::PresetLibrary::toXmlText("KEEP", {{"depth", 0.75f}})),
                  darv::atomicWriteOk);
    }
    EXPECT_EQ(preset.loadFileAsString(), oldText);
    // The dead writes left their temporary files, which are no presets.
    EXPECT_GE(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 2);

    darv::PresetLibrary library(temp.folder);
    // KEEP comes last, after 23 other entries; a temporary file taken for a preset would raise the
    // total.
    ASSERT_EQ(library.entries.size(), 24u);
    EXPECT_EQ(library.entries[23].name, "KEEP");
    // The value is 0.25 from the first write, not the 0.75 of the writes that crashed.
    EXPECT_FLOAT_EQ(library.entries[23].values[0].value, 0.25f);
}

TEST_F(AtomicFileTest, NewFilesNeverReplaceAnything)
{
    ASSERT_TRUE(target.replaceWithText("theirs"));
    EXPECT_EQ(darv::writeNewFileAtomically(target, "ours"), darv::atomicWriteTargetExists);
    EXPECT_EQ(target.loadFileAsString(), "theirs");

    const auto folder = temp.folder.getChildFile("dir.kestapreset");
    folder.createDirectory();
    // A folder of that name counts as an existing target too, and does not give the general
    // failure that writeFileAtomically returns for it.
    EXPECT_EQ(darv::writeNewFileAtomically(folder, "ours"), darv::atomicWriteTargetExists);
    EXPECT_TRUE(folder.isDirectory());

    const auto fresh = temp.folder.getChildFile("fresh.kestapreset");
    EXPECT_EQ(darv::writeNewFileAtomically(fresh, "ours"), darv::atomicWriteOk);
    EXPECT_EQ(fresh.loadFileAsString(), "ours");

    // Only the intended files remain.
    EXPECT_EQ(leftovers(), juce::StringArray({"dir.kestapreset", "fresh.kestapreset"}));
}

TEST(AtomicFileErrors, WindowsMoveErrors)
{
    struct Case
    {
        std::uint32_t error;
        bool locked;
        int expected;
    };
    // Expected 1 is busy and 2 is failed. Errors 32, 33 and 1224 are busy without a lock, error 5
    // depends on the lock flag, and error 3 stays a failure even with the flag set.
    const Case cases[] = {
        {32, false, 1}, {33, false, 1},  {1224, false, 1}, {5, true, 1},  {5, false, 2},   {2, false, 2},
        {3, true, 2},   {112, false, 2}, {0, false, 2},    {32, true, 1}, {183, false, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(darv::atomicWriteResultForWindowsMoveError(c.error, c.locked), c.expected);
    }
}

TEST(AtomicFileErrors, RenameErrors)
{
    struct Case
    {
        int error;
        bool locked;
        int expected;
    };
    // EACCES and EPERM are ambiguous, so the lock flag decides between busy and failed. ENOENT
    // with the flag set shows that a lock does not turn other errors into busy.
    const Case cases[] = {
        {EBUSY, false, 1}, {ETXTBSY, false, 1}, {EACCES, true, 1}, {EPERM, true, 1},   {EACCES, false, 2},
        {EPERM, false, 2}, {ENOSPC, false, 2},  {EROFS, false, 2}, {EISDIR, false, 2}, {ENOENT, true, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(darv::atomicWriteResultForRenameError(c.error, c.locked), c.expected);
    }
}

TEST_F(AtomicFileTest, ReadsOnlySmallRegularFiles)
{
    juce::String text;
    ASSERT_TRUE(target.replaceWithText("12345"));
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4.
    EXPECT_TRUE(darv::readRegularTextFile(target, 5, text));
    EXPECT_EQ(text, "12345");
    EXPECT_FALSE(darv::readRegularTextFile(target, 4, text));
    // A refused read empties the text, so the result of the earlier read cannot be mistaken for
    // this file's contents.
    EXPECT_TRUE(text.isEmpty());

    EXPECT_FALSE(darv::readRegularTextFile(temp.folder, 1000, text));
    EXPECT_FALSE(darv::readRegularTextFile(temp.folder.getChildFile("missing"), 1000, text));
    const auto fifo = temp.folder.getChildFile("fifo");
    // An ordinary open of a FIFO for reading waits until a writer appears, which here would hang
    // the test.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FALSE(darv::readRegularTextFile(fifo, 1000, text)); // returns at once, does not block
    // This device never reaches an end, so it has to be refused for its type and not by reading
    // until the limit.
    EXPECT_FALSE(darv::readRegularTextFile(juce::File("/dev/zero"), 1000, text));

    // A link to a regular file is read as that file.
    const auto link = temp.folder.getChildFile("link");
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE(darv::readRegularTextFile(link, 100, text));
}
} // namespace
