/*
 * Checks the boot log line and the DarvProcessor's answers, layouts, rate handling, quality and
 * latency, mostly by reading its public fields directly. The boot log tests work on real files and
 * on std::cerr, and partly depend on process-wide state: the processor writes its line once per
 * process, into a folder found through HOME. The latency tests follow one path: a quality
 * parameter change queues an update, the message loop delivers it, and only then does the
 * host-visible latency move. Preparation takes the same quality at once, without the loop.
 */
#include "processor/BootLog.h"
#include "processor/DarvProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>

namespace
{
// Runs the JUCE message loop on the calling thread for a fixed time. Updates queued by a parameter
// change are delivered only while it runs, so a test that expects one must call this before
// checking.
void pumpMessages(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0 to 1. The id must be one the processor knows, since the pointer found is used
// directly.
void setPlain(darv::DarvProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

juce::File bootLogFile()
{
    return darv::presetBaseFolder().getChildFile("boot.log");
}

TEST(BootLog, LineHasItsForm)
{
    const auto line = darv::makeBootLine(juce::Time::getCurrentTime()).toStdString();
    // The build day is padded with a space, not a zero, so both " 5" and "15" match. The time at
    // the end carries milliseconds and either Z or an offset such as +02:00.
    const std::regex form(R"(\[Boot\] Pemdak KESTA 1\.0\.0 engine 1\.0\.0 vst3 build )"
                          R"([A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d at )"
                          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(BootLog, OneLinePerProcessWithCrLfAndNoByteOrderMark)
{
    {
        darv::DarvProcessor first;
        darv::DarvProcessor second;
    }
    // Built after the first two are gone: the once-per-process rule has to outlast the last living
    // instance, not just cover instances that overlap.
    darv::DarvProcessor third;

    juce::MemoryBlock bytes;
    // Read as raw bytes, since reading it as text could hide a byte-order mark or a changed line
    // ending.
    ASSERT_TRUE(bootLogFile().loadFileAsData(bytes));
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    EXPECT_EQ(text.rfind("[Boot] ", 0), 0u) << "no byte-order mark before the line";
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // find gives the first CR LF. If that is also the one ending the text, there is no second
    // line.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2) << "exactly one line";
}

TEST(BootLog, AppendsToAnExistingLog)
{
    const auto folder = juce::File::createTempFile("bootlog");
    ASSERT_TRUE(folder.createDirectory());
    folder.getChildFile("boot.log").replaceWithText("earlier line\r\n", false, false, "\r\n");
    darv::writeBootLog(folder);
    juce::StringArray lines;
    folder.getChildFile("boot.log").readLines(lines);
    // Drops an empty piece left by the final line ending, so that the count of 2 covers written
    // lines only.
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(lines[1].startsWith("[Boot] "));
    folder.deleteRecursively();
}

// The line goes to the debugger output as well (standard error on this
// system), also when no file can take it.
TEST(BootLog, LineReachesTheDebuggerOutput)
{
    const auto blocker = juce::File::createTempFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    std::ostringstream captured;
    auto* previous = std::cerr.rdbuf(captured.rdbuf());
    darv::writeBootLog(blocker.getChildFile("KESTA"));
    // Put back before captured goes out of scope; std::cerr would otherwise keep a pointer to a
    // destroyed buffer.
    std::cerr.rdbuf(previous);
    blocker.deleteFile();

    const auto text = captured.str();
    EXPECT_EQ(text.rfind("[Boot] Pemdak KESTA ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(BootLog, FolderThatCannotBeMadeIsIgnored)
{
    // A regular file where the folder should be: creating it fails even for root.
    const auto blocker = juce::File::createTempFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    darv::writeBootLog(blocker.getChildFile("KESTA"));
    EXPECT_FALSE(blocker.getChildFile("KESTA").exists());
    blocker.deleteFile();
}

TEST(BootLogDeathTest, ConstructionGoesOnWhenTheFolderCannotBeWritten)
{
    // The threadsafe style starts the test program anew for the child. The child therefore has not
    // yet used up its one boot line, and its changed HOME never reaches the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if construction finished with all 34
    // parameters and no log file exists. A regular file named .config blocks the creation of
    // folders below it.
    EXPECT_EXIT(
        {
            const auto home = juce::File::createTempFile("blockedhome");
            home.createDirectory();
            home.getChildFile(".config").replaceWithText("not a folder");
            ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
            darv::DarvProcessor processor;
            std::exit(processor.getParameters().size() == 34 && !bootLogFile().exists() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Processor, FixedAnswers)
{
    darv::DarvProcessor p;
    EXPECT_EQ(p.getName(), "Pemdak KESTA");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
}

TEST(Processor, LayoutsMonoAndStereoOnlyAndMatching)
{
    darv::DarvProcessor p;
    using Set = juce::AudioChannelSet;
    // The cases separate two conditions: mono to stereo uses allowed sets that differ, while 5.1
    // to 5.1 matches but is not an allowed set. Both must be refused.
    struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(Processor, PublicationDividerPerRateAndQuality)
{
    // The rows fit rate / (7680 << quality), rounded and never below 1. At 48000 that is 6.25,
    // 3.125 and 1.5625, giving 6, 3 and 2; at 8000 the last is 0.26, which is raised to 1.
    struct
    {
        double rate;
        int dividers[3];
    } cases[] = {
        {48000.0, {6, 3, 2}},
        {44100.0, {6, 3, 1}},
        {8000.0, {1, 1, 1}},
        // 12.5 rounds away from zero: 13, not the even 12.
        {96000.0, {13, 6, 3}},
        {192000.0, {25, 13, 6}},
        // "HIGH" at 1.5 hops a frame and just below it.
        {46080.0, {6, 3, 2}},
        {46079.0, {6, 3, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        darv::DarvProcessor p;
        p.prepareToPlay(c.rate, 512);
        for (int q = 0; q < 3; ++q)
            EXPECT_EQ(p.tapDecimation[q], c.dividers[q]) << "quality " << q;
        EXPECT_EQ(p.sampleRate.load(), c.rate);
    }
}

TEST(Processor, UnusableSampleRateKeepsTheLastGoodOne)
{
    darv::DarvProcessor p;
    p.prepareToPlay(std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_EQ(p.sampleRate.load(), 48000.0);
    p.prepareToPlay(44100.0, 512);
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::infinity()})
    {
        p.prepareToPlay(bad, 512);
        EXPECT_EQ(p.sampleRate.load(), 44100.0) << bad;
        // 1 is the divider for 44100, while 48000 gives 2, so this also shows that a bad rate does
        // not bring back the starting one.
        EXPECT_EQ(p.tapDecimation[2], 1);
    }
}

TEST(Processor, LatencyFollowsQualityAtPreparation)
{
    for (int q = 0; q < 3; ++q)
    {
        SCOPED_TRACE(q);
        darv::DarvProcessor p;
        setPlain(p, "quality", static_cast<float>(q));
        // The message loop has not run since the change, so preparation itself must read the
        // parameter. It goes straight to the chosen engine, with current and target equal and no
        // fade under way.
        p.prepareToPlay(48000.0, 512);
        EXPECT_EQ(p.getLatencySamples(), 1024 << q);
        EXPECT_EQ(p.latencySamples.load(), 1024 << q);
        EXPECT_EQ(p.activeEngineIndex.load(), q);
        EXPECT_EQ(p.currentEngine, q);
        EXPECT_EQ(p.targetEngine, q);
        EXPECT_EQ(p.fadeState, 0);
    }
}

// What reaches the raw value is read defensively: rounded to the nearest
// quality, clamped first, NORMAL when it is no number.
TEST(Processor, QualityIndexFromAnyRawValue)
{
    const struct
    {
        float raw;
        int index;
    } cases[] = {{0.0f, 0},
                 {0.4f, 0},
                 {0.6f, 1},
                 {1.0f, 1},
                 {2.0f, 2},
                 {2.4f, 2},
                 {-5.0f, 0},
                 {3.0e9f, 2},
                 {-3.0e9f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 1},
                 {std::numeric_limits<float>::infinity(), 1}};
    darv::DarvProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.raw);
        // Stored past the parameter's own range handling, so out-of-range values really arrive.
        // 3.0e9 does not fit an int, hence the clamp before the conversion; infinity counts as no
        // number and gives 1, not 2.
        p.rawParams.quality->store(c.raw);
        EXPECT_EQ(p.currentQualityIndex(), c.index);
    }
}

TEST(Processor, QualityChangeUpdatesLatencyWithoutAudio)
{
    darv::DarvProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_EQ(p.getLatencySamples(), 2048);
    setPlain(p, "quality", 2.0f);
    pumpMessages();
    EXPECT_EQ(p.getLatencySamples(), 4096);
    setPlain(p, "quality", 0.0f);
    pumpMessages();
    EXPECT_EQ(p.getLatencySamples(), 1024);
    EXPECT_EQ(p.latencySamples.load(), 1024);
}

TEST(Processor, LatencyBeforePreparation)
{
    {
        darv::DarvProcessor p;
        // The two differ until something is reported: the host still sees 0, while the processor
        // already holds the 2048 of its default quality.
        EXPECT_EQ(p.getLatencySamples(), 0);
        EXPECT_EQ(p.latencySamples.load(), 2048);
        setPlain(p, "quality", 2.0f);
        pumpMessages();
        EXPECT_EQ(p.getLatencySamples(), 4096);
    }
    {
        // "NORMAL" matches the 2048 already held, so nothing is reported until
        // preparation does it.
        darv::DarvProcessor p;
        // No pumping between the two changes, so the update runs once both are made and sees only
        // the last quality. The 1024 in between must not reach the host.
        setPlain(p, "quality", 0.0f);
        setPlain(p, "quality", 1.0f);
        pumpMessages();
        EXPECT_EQ(p.getLatencySamples(), 0);
        p.prepareToPlay(48000.0, 512);
        EXPECT_EQ(p.getLatencySamples(), 2048);
    }
}

TEST(Processor, DestroyedWithALatencyUpdatePending)
{
    for (int i = 0; i < 20; ++i)
    {
        auto p = std::make_unique<darv::DarvProcessor>();
        setPlain(*p, "quality", static_cast<float>(i % 3));
        // This is the unique_ptr's reset, which destroys the processor while its update may still
        // be queued, not the processor's own reset.
        p.reset();
    }
    pumpMessages(); // would run a stale update on freed memory
    SUCCEED();
}

TEST(Processor, ResetBeforePreparationDoesNothing)
{
    darv::DarvProcessor p;
    setPlain(p, "quality", 2.0f);
    p.reset();
    // Still the default engine, although quality 2 is set: reset must not take up a new quality
    // before preparation.
    EXPECT_EQ(p.activeEngineIndex.load(), 1);
    EXPECT_FALSE(p.prepared);
}
} // namespace
