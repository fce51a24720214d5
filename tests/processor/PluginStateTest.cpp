#include "processor/DarvProcessor.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kesta::test::chunkOfText;
using kesta::test::gestureTo;
using kesta::test::plainValue;
using kesta::test::setWithoutGesture;

namespace
{
juce::MemoryBlock saveState(darv::DarvProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void loadState(darv::DarvProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

juce::MemoryBlock chunkOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// Everything a restore may change, to see that a refused chunk changed none.
struct Observed
{
    std::vector<float> values;
    int width, height;
    bool sizeKnown;
    juce::String folder, name, ab;
    size_t undoSteps;

    static Observed of(darv::DarvProcessor& p)
    {
        Observed o;
        for (auto* parameter : p.getParameters())
            o.values.push_back(parameter->getValue());
        o.width = p.editorWidth.load();
        o.height = p.editorHeight.load();
        o.sizeKnown = p.editorSizeKnown.load();
        o.folder = p.presetFolder;
        o.name = p.presetName;
        o.ab = p.editState.toString();
        o.undoSteps = p.editState.undoStack.size();
        return o;
    }

    bool operator==(const Observed& other) const
    {
        return values == other.values && width == other.width && height == other.height &&
               sizeKnown == other.sizeKnown && folder == other.folder && name == other.name && ab == other.ab &&
               undoSteps == other.undoSteps;
    }
};

class PluginStateTest : public ::testing::Test
{
  protected:
    kesta::test::CleanPresetFolder clean;
    darv::DarvProcessor source;
    darv::DarvProcessor target;
};

TEST_F(PluginStateTest, RoundTripsParametersPresetSizeAndSlots)
{
    gestureTo(source, "depth", 0.8f);
    gestureTo(source, "quality", 2.0f);
    gestureTo(source, "b3_freq", 2500.0f);
    source.editState.selectSlot(true);
    gestureTo(source, "trim", -4.5f);
    source.presetFolder = "BASS";
    source.presetName = "BOX CUT";
    source.editorWidth = 1200;
    source.editorHeight = 672;
    source.editorSizeKnown = true;

    gestureTo(target, "mix", 0.1f);
    ASSERT_FALSE(target.editState.undoStack.empty());
    loadState(target, saveState(source));

    for (auto* p : source.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        SCOPED_TRACE(ranged->getParameterID());
        EXPECT_FLOAT_EQ(target.apvts.getParameter(ranged->getParameterID())->getValue(), p->getValue());
    }
    EXPECT_EQ(target.editorWidth.load(), 1200);
    EXPECT_EQ(target.editorHeight.load(), 672);
    EXPECT_TRUE(target.editorSizeKnown.load());
    EXPECT_EQ(target.presetFolder, "BASS");
    EXPECT_EQ(target.presetName, "BOX CUT");
    EXPECT_EQ(target.editState.toString(), source.editState.toString());
    EXPECT_TRUE(target.editState.slotBActive);
    // A project load starts a history of its own.
    EXPECT_TRUE(target.editState.undoStack.empty());
    EXPECT_TRUE(target.editState.redoStack.empty());

    // Slot A came back too: switching to it restores trim 0 on the target.
    target.editState.selectSlot(false);
    EXPECT_FLOAT_EQ(plainValue(target, "trim"), 0.0f);
}

TEST_F(PluginStateTest, TwoSavesGiveTheSameBytes)
{
    gestureTo(source, "depth", 0.7f);
    source.presetName = "X";
    const auto first = saveState(source);
    const auto second = saveState(source);
    EXPECT_EQ(first, second);

    const auto xml = stateXml(first);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "DARV");
    // Written before any editor told its size: no size properties.
    EXPECT_FALSE(xml->hasAttribute("uiW"));
    EXPECT_FALSE(xml->hasAttribute("uiH"));
    EXPECT_EQ(xml->getStringAttribute("presetName"), "X");
    EXPECT_TRUE(xml->hasAttribute("presetFolder"));
    EXPECT_EQ(xml->getStringAttribute("ab"), source.editState.toString());
}

TEST_F(PluginStateTest, SizesAreClampedAndAbsentSizesLeaveTheEditorAlone)
{
    struct Case
    {
        const char* width;
        const char* height; // nullptr: absent
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"5000", "2000", 2000, 1120}, {"100", "10", 750, 420},      {"1200", "672", 1200, 672},
        {"abc", "xyz", 750, 420},     {"1600", nullptr, 1600, 560}, {"99999999999999", "-99999999999", 2000, 420},
    };
    auto base = stateXml(saveState(source));
    ASSERT_NE(base, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        juce::XmlElement xml(*base);
        xml.setAttribute("uiW", c.width);
        if (c.height != nullptr)
            xml.setAttribute("uiH", c.height);
        loadState(target, chunkOf(xml));
        EXPECT_EQ(target.editorWidth.load(), c.expectWidth);
        EXPECT_EQ(target.editorHeight.load(), c.expectHeight);
        EXPECT_TRUE(target.editorSizeKnown.load());
    }

    // A state without a width leaves the size as it was.
    target.editorWidth = 1300;
    target.editorHeight = 728;
    loadState(target, chunkOf(*base));
    EXPECT_EQ(target.editorWidth.load(), 1300);
    EXPECT_EQ(target.editorHeight.load(), 728);

    // And in a fresh instance it keeps the defaults and stays unknown.
    darv::DarvProcessor fresh;
    loadState(fresh, chunkOf(*base));
    EXPECT_EQ(fresh.editorWidth.load(), 1000);
    EXPECT_EQ(fresh.editorHeight.load(), 560);
    EXPECT_FALSE(fresh.editorSizeKnown.load());
}

TEST_F(PluginStateTest, RefusedChunksChangeNothing)
{
    gestureTo(source, "depth", 0.9f);
    source.presetName = "FROM SOURCE";
    const auto good = saveState(source);
    const auto goodXml = stateXml(good);
    ASSERT_NE(goodXml, nullptr);

    auto withRoot = [&](const char* tag)
    {
        juce::XmlElement xml(*goodXml);
        xml.setTagName(tag);
        return chunkOf(xml);
    };
    auto badMagic = good;
    static_cast<char*>(badMagic.getData())[0] ^= 0x55;
    const juce::MemoryBlock truncated(good.getData(), good.getSize() - 40);
    juce::MemoryBlock tooLong = good;
    reinterpret_cast<juce::uint32*>(tooLong.getData())[1] = 0x7fffffff;
    const juce::String entityText =
        "<?xml version=\"1.0\"?><!DOCTYPE DARV [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<DARV presetName=\"&b;\"/>";
    const auto entity = chunkOfText(entityText);
    const auto looping = chunkOfText("<?xml version=\"1.0\"?><DARV presetName=\"X\"><PARAM id=\"depth\" value=\"1\"/>"
                                     "<?pi?>text</DARV>");
    const auto notXml = chunkOfText("hello world!");

    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
    };
    const Case cases[] = {
        {"a preset file's root", withRoot("DARV_PRESET")},
        {"another plug-in's root", withRoot("OTHER")},
        {"bad magic", badMagic},
        {"truncated", truncated},
        {"length beyond the chunk", tooLong},
        {"entity declarations", entity},
        {"not XML", notXml},
        {"processing instruction inside", looping},
        {"not UTF-8",
         []
         {
             juce::MemoryBlock block;
             juce::MemoryOutputStream out(block, false);
             out.writeInt(0x21324356);
             out.writeInt(9);
             out.write("<DARV/>\xe2\x82", 9);
             out.writeByte(0);
             return block;
         }()},
        {"too short", juce::MemoryBlock(good.getData(), 6)},
        {"empty", juce::MemoryBlock()},
    };

    gestureTo(target, "mix", 0.3f);
    const auto before = Observed::of(target);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        loadState(target, c.chunk);
        EXPECT_TRUE(Observed::of(target) == before);
    }
    target.setStateInformation(nullptr, 100);
    EXPECT_TRUE(Observed::of(target) == before);
}

TEST_F(PluginStateTest, RootNameIgnoresLetterCase)
{
    gestureTo(source, "depth", 0.65f);
    auto xml = stateXml(saveState(source));
    ASSERT_NE(xml, nullptr);
    xml->setTagName("darv");
    loadState(target, chunkOf(*xml));
    EXPECT_NEAR(plainValue(target, "depth"), 0.65f, 1e-6f);
    // The tree keeps its own type for the next save.
    EXPECT_EQ(stateXml(saveState(target))->getTagName(), "DARV");
}

TEST_F(PluginStateTest, NonFiniteValuesKeepTheCurrentValueAndFiniteOnesAreClamped)
{
    auto xml = stateXml(saveState(source));
    ASSERT_NE(xml, nullptr);
    auto setStored = [&](const char* id, const char* value)
    {
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute("id") == id)
                child->setAttribute("value", value);
    };
    setStored("depth", "nan");
    setStored("mix", "inf");
    setStored("attack", "1e39"); // finite as text, infinite as a float
    setStored("trim", "50");
    setStored("release", "-1e9");
    setStored("focus_low", "1000");

    setWithoutGesture(target, "depth", 0.42f);
    setWithoutGesture(target, "mix", 0.33f);
    setWithoutGesture(target, "attack", 77.0f);
    loadState(target, chunkOf(*xml));

    EXPECT_NEAR(plainValue(target, "depth"), 0.42f, 1e-6f);
    EXPECT_NEAR(plainValue(target, "mix"), 0.33f, 1e-6f);
    EXPECT_NEAR(plainValue(target, "attack"), 77.0f, 1e-3f);
    EXPECT_FLOAT_EQ(plainValue(target, "trim"), 12.0f);
    EXPECT_FLOAT_EQ(plainValue(target, "release"), 40.0f);
    EXPECT_NEAR(plainValue(target, "focus_low"), 1000.0f, 0.05f);
    for (auto* p : target.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue()));

    // A bad "ab" text does not stop the rest of the state; the slots stay as
    // they were, and the history of the state before is gone all the same.
    gestureTo(target, "depth", 0.6f);
    ASSERT_FALSE(target.editState.undoStack.empty());
    const auto slotB = target.editState.slotBValues;
    const bool slotBValid = target.editState.slotBValid;
    xml->setAttribute("ab", "A;0;1,2,3;");
    xml->setAttribute("presetName", "STILL RESTORED");
    loadState(target, chunkOf(*xml));
    EXPECT_EQ(target.presetName, "STILL RESTORED");
    EXPECT_TRUE(target.editState.undoStack.empty());
    EXPECT_TRUE(target.editState.redoStack.empty());
    EXPECT_EQ(target.editState.slotBValues, slotB);
    EXPECT_EQ(target.editState.slotBValid, slotBValid);
}

TEST_F(PluginStateTest, RestoredQualityReachesTheLatencyUpdate)
{
    gestureTo(source, "quality", 0.0f);
    loadState(target, saveState(source));
    EXPECT_EQ(target.currentQualityIndex(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(target.getLatencySamples(), 1024);
    EXPECT_EQ(target.latencySamples.load(), 1024);
}

// The host may call the state functions on a thread of its own while the
// editor works the history on the message thread.
TEST(PluginStateConcurrency, StateCallsAndEditsFromTwoThreads)
{
    kesta::test::CleanPresetFolder clean;
    darv::DarvProcessor processor;
    darv::DarvProcessor other;
    gestureTo(other, "depth", 0.2f);
    other.editState.selectSlot(true);
    const auto chunk = saveState(other);

    std::atomic<bool> stop{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 200 && !stop; ++i)
            {
                juce::MemoryBlock block;
                processor.getStateInformation(block);
                processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        gestureTo(processor, "mix", static_cast<float>(i % 10) / 10.0f);
        processor.editState.undo();
        processor.editState.selectSlot(i % 2 == 0);
        processor.loadPreset(i % 23);
        (void)processor.presetDisplayName();
    }
    stop = true;
    host.join();

    const auto last = saveState(processor);
    EXPECT_NE(stateXml(last), nullptr);
    EXPECT_LE(processor.editState.undoStack.size(), darv::EditState::maximumUndoSteps);
}
} // namespace
