#include "processor/DarvProcessor.h"
#include "processor/SafeXml.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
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

// Gives null when JUCE finds no readable XML behind the chunk's header, so check the result before
// use.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Packs edited XML the way JUCE's reader expects it: a magic number, the length of the text, the
// text and a zero byte. Text that no XmlElement can hold is written in the same layout by hand
// further down.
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

    // Parameter values are the normalised ones, in the processor's own order. The plain members
    // have no initialisers, so a new member must be filled here and compared in operator== as
    // well.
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

// The folder guard is declared first, so it is constructed before both processors and destroyed
// after them. Each test gets a new pair, with no history left from another test.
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
    // Set after the switch to slot B, so -4.5 belongs to B alone and A keeps trim 0. The last
    // check of the test needs the slots to differ.
    gestureTo(source, "trim", -4.5f);
    source.presetFolder = "BASS";
    source.presetName = "BOX CUT";
    source.editorWidth = 1200;
    source.editorHeight = 672;
    source.editorSizeKnown = true;

    // Gives the target a history of its own; without it the check for an empty undo stack after
    // the load would prove nothing.
    gestureTo(target, "mix", 0.1f);
    ASSERT_FALSE(target.editState.undoStack.empty());
    loadState(target, saveState(source));

    for (auto* p : source.getParameters())
    {
        // Parameters are matched by ID instead of by position, and the trace names the one that
        // differs.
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

// Saving must not alter the state or write anything that varies between calls, or a second chunk
// would differ from the first.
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
        {"5000", "2000", 2000, 1120},
        {"100", "10", 750, 420},
        {"1200", "672", 1200, 672},
        {"abc", "xyz", 750, 420},
        {"1600", nullptr, 1600, 560},
        {"99999999999999", "-99999999999", 2000, 420},
        // At each limit and one step past it.
        {"750", "420", 750, 420},
        {"749", "419", 750, 420},
        {"2000", "1120", 2000, 1120},
        {"2001", "1121", 2000, 1120},
        {"751", "421", 751, 421},
        {"1999", "1119", 1999, 1119},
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
    const juce::String loopingText = "<?xml version=\"1.0\"?><DARV presetName=\"X\"><PARAM id=\"depth\" value=\"1\"/>"
                                     "<?pi?>text</DARV>";
    // JUCE's parser loops for good on this one: it must be screened out
    // before the parser sees it, and if it is not, the test stops here
    // instead of hanging.
    ASSERT_FALSE(darv::isSafeXmlText(loopingText));
    const auto looping = chunkOfText(loopingText);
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
    // Overwrites the stored text of one parameter. An ID that matches no child changes nothing and
    // reports nothing, so the IDs below have to be spelled exactly.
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

    // The target needs values of its own, since a stored value that is not finite has to leave
    // exactly these standing.
    setWithoutGesture(target, "depth", 0.42f);
    setWithoutGesture(target, "mix", 0.33f);
    setWithoutGesture(target, "attack", 77.0f);
    loadState(target, chunkOf(*xml));

    EXPECT_NEAR(plainValue(target, "depth"), 0.42f, 1e-6f);
    EXPECT_NEAR(plainValue(target, "mix"), 0.33f, 1e-6f);
    EXPECT_NEAR(plainValue(target, "attack"), 77.0f, 1e-3f);
    // Finite values outside the range move to its nearer end: 50 becomes 12 for the trim and -1e9
    // becomes 40 for the release. The 1000 of focus_low lies inside and only picks up rounding.
    EXPECT_FLOAT_EQ(plainValue(target, "trim"), 12.0f);
    EXPECT_FLOAT_EQ(plainValue(target, "release"), 40.0f);
    EXPECT_NEAR(plainValue(target, "focus_low"), 1000.0f, 0.05f);
    for (auto* p : target.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue()));

    // A bad "ab" text does not stop the rest of the state; the slots stay as
    // they were, and the history of the state before is gone all the same.
    gestureTo(target, "depth", 0.6f);
    ASSERT_FALSE(target.editState.undoStack.empty());
    // Copied before the load, so the comparison afterwards is with the slot as it was and not with
    // itself.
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

// A project saved by another version of the plug-in: a parameter this one
// does not have is passed over, one that is missing or stored without a value
// takes its default (as a parameter the project never knew), and every other
// value is restored.
TEST_F(PluginStateTest, ParametersOfAnotherVersionAreMatchedByTheirIds)
{
    setWithoutGesture(source, "depth", 0.7f);
    setWithoutGesture(source, "trim", -4.0f);
    auto xml = stateXml(saveState(source));
    ASSERT_NE(xml, nullptr);
    auto* unknown = xml->createNewChildElement("PARAM");
    unknown->setAttribute("id", "future_knob");
    unknown->setAttribute("value", 0.5);
    auto* unknownFirst = new juce::XmlElement("PARAM");
    unknownFirst->setAttribute("id", "older_knob");
    unknownFirst->setAttribute("value", 3.0);
    xml->insertChildElement(unknownFirst, 0);
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "focus_high")
            child->removeAttribute("value");
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "mix")
        {
            xml->removeChildElement(child, true);
            break;
        }

    setWithoutGesture(target, "focus_high", 2500.0f);
    setWithoutGesture(target, "mix", 0.4f);
    loadState(target, chunkOf(*xml));

    EXPECT_NEAR(plainValue(target, "depth"), 0.7f, 1e-5f);
    EXPECT_NEAR(plainValue(target, "trim"), -4.0f, 1e-4f);
    EXPECT_NEAR(plainValue(target, "focus_high"), 20000.0f, 0.5f);
    EXPECT_NEAR(plainValue(target, "mix"), 1.0f, 1e-6f);
    for (auto* p : target.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue()));
}

TEST_F(PluginStateTest, RestoredQualityReachesTheLatencyUpdate)
{
    gestureTo(source, "quality", 0.0f);
    loadState(target, saveState(source));
    EXPECT_EQ(target.currentQualityIndex(), 0);
    // Work posted to the message thread cannot run while the test occupies it, so the loop gets 50
    // ms before the latency is read.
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
    // The chunk has slot B active and another depth, so a restore changes both slots and
    // parameters under the edits.
    const auto chunk = saveState(other);

    std::atomic<bool> stop{false};
    // Nothing between here and the join may leave the test early: destroying a thread that is
    // still joinable ends the program. That is why the loop below contains no ASSERT.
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
        // Steps through the preset indices 0 to 22 while restores replace the preset name.
        processor.loadPreset(i % 23);
        (void)processor.presetDisplayName();
    }
    stop = true;
    host.join();

    // Read only after the join. How the two threads interleaved decides the values, so the checks
    // ask just for a readable state and a bounded history.
    const auto last = saveState(processor);
    EXPECT_NE(stateXml(last), nullptr);
    EXPECT_LE(processor.editState.undoStack.size(), darv::EditState::maximumUndoSteps);
}
} // namespace

namespace
{
// Each parameter at a value of its own, different for every case and away
// from its default; the other instance at yet another, so a field that is not
// restored shows.
void setEveryParameter(darv::DarvProcessor& processor, int seed, bool other)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        const int steps = p->getNumSteps();
        float value = 0.0f;
        if (steps <= 3)
        {
            const int defaultIndex = juce::roundToInt(p->getDefaultValue() * static_cast<float>(steps - 1));
            const int index = (defaultIndex + 1 + seed + (other ? 1 : 0)) % steps;
            value = static_cast<float>(index) / static_cast<float>(steps - 1);
        }
        else
        {
            const float x = 0.37f * static_cast<float>(i) + 0.23f * static_cast<float>(seed);
            value = 0.1f + 0.8f * (x - std::floor(x));
            if (other)
                value = value > 0.5f ? value - 0.3f : value + 0.3f;
        }
        p->setValueNotifyingHost(value);
    }
}

// Every field of the state, each at its ends and in between, goes out with
// the project and comes back in a fresh instance as it was.
TEST(PluginStateFields, EveryFieldRoundTrips)
{
    kesta::test::CleanPresetFolder clean;
    const struct
    {
        const char* what;
        int width, height; // 0: never told
        const char* folder;
        const char* name;
    } cases[] = {
        {"no editor yet, no preset", 0, 0, "", ""},
        {"smallest editor, a factory preset", 750, 420, "BASS", "BOX CUT"},
        {"largest editor, a user preset", 2000, 1120, "MY PRESETS", "MINE"},
        {"an editor in between, a preset no longer listed", 1234, 691, "VOCALS", "GONE"},
    };
    int seed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        darv::DarvProcessor source, target;
        setEveryParameter(source, seed, false);
        setEveryParameter(target, seed, true);
        ++seed;
        source.editState.selectSlot(true);
        gestureTo(source, "depth", 0.05f * static_cast<float>(seed));
        if (c.width > 0)
        {
            source.editorWidth = c.width;
            source.editorHeight = c.height;
            source.editorSizeKnown = true;
        }
        source.presetFolder = c.folder;
        source.presetName = c.name;

        int differing = 0;
        for (int i = 0; i < source.getParameters().size(); ++i)
            differing += source.getParameters()[i]->getValue() != target.getParameters()[i]->getValue() ? 1 : 0;
        ASSERT_EQ(differing, source.getParameters().size());

        loadState(target, saveState(source));
        // The tree keeps plain values, which come back through the
        // normalised range (JUCE's tree sets them so) to within a float's
        // rounding: every value reads the same.
        for (auto* p : source.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
            SCOPED_TRACE(id);
            const float plain = source.apvts.getRawParameterValue(id)->load();
            EXPECT_NEAR(target.apvts.getRawParameterValue(id)->load(), plain, 1e-5f * std::max(1.0f, std::abs(plain)));
            EXPECT_EQ(target.apvts.getParameter(id)->getCurrentValueAsText(), p->getCurrentValueAsText());
        }
        EXPECT_EQ(target.editorSizeKnown.load(), c.width > 0);
        EXPECT_EQ(target.editorWidth.load(), c.width > 0 ? c.width : 1000);
        EXPECT_EQ(target.editorHeight.load(), c.height > 0 ? c.height : 560);
        EXPECT_EQ(target.presetFolder, c.folder);
        EXPECT_EQ(target.presetName, c.name);
        EXPECT_EQ(target.presetDisplayName(), source.presetDisplayName());
        EXPECT_EQ(target.currentPresetIndex(), source.currentPresetIndex());
        // The slots hold normalised values, which the plain ones give back
        // to within a float's rounding.
        EXPECT_TRUE(target.editState.slotBActive);
        EXPECT_TRUE(target.editState.slotBValid);
        const auto slotA = target.editState.slotAValues;
        const auto expectedA = source.editState.slotAValues;
        ASSERT_EQ(slotA.size(), expectedA.size());
        for (size_t i = 0; i < slotA.size(); ++i)
            EXPECT_NEAR(slotA[i], expectedA[i], 1e-6f) << i;
    }
}

// The chunk's length field against the bytes that follow it: the text with
// JUCE's terminating zero or without it is taken; a length that claims one
// byte more than there is, or none at all, is refused.
TEST_F(PluginStateTest, TheLengthFieldAtItsLimits)
{
    gestureTo(source, "depth", 0.85f);
    source.presetName = "FROM SOURCE";
    const auto saved = saveState(source);
    const auto* bytes = static_cast<const char*>(saved.getData());
    ASSERT_EQ(bytes[saved.getSize() - 1], 0);
    const juce::MemoryBlock withoutZero(bytes, saved.getSize() - 1);
    auto withLength = [](juce::MemoryBlock block, juce::uint32 length)
    {
        std::memcpy(static_cast<char*>(block.getData()) + 4, &length, 4);
        return block;
    };
    const auto textBytes = static_cast<juce::uint32>(withoutZero.getSize() - 8);
    // The host's buffer goes on past the chunk it hands over with a space,
    // which would still make a whole text if it were read.
    juce::MemoryBlock followedBySpace = withLength(withoutZero, textBytes + 1);
    followedBySpace.append(" ", 1);
    const struct
    {
        const char* what;
        juce::MemoryBlock chunk;
        size_t handedOver;
        bool taken;
    } cases[] = {
        {"as JUCE writes it", saved, saved.getSize(), true},
        {"without the terminating zero", withoutZero, withoutZero.getSize(), true},
        {"a length one beyond the bytes there are", followedBySpace, withoutZero.getSize(), false},
        {"a length of zero", withLength(saved, 0), saved.getSize(), false},
    };
    juce::MemoryBlock own;
    target.presetName = "OWN";
    gestureTo(target, "mix", 0.3f);
    target.getStateInformation(own);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        loadState(target, own);
        const auto before = Observed::of(target);
        target.setStateInformation(c.chunk.getData(), static_cast<int>(c.handedOver));
        if (c.taken)
        {
            EXPECT_EQ(target.presetName, "FROM SOURCE");
            EXPECT_NEAR(plainValue(target, "depth"), 0.85f, 1e-6f);
        }
        else
        {
            EXPECT_TRUE(Observed::of(target) == before);
        }
    }
}

// A state's text is parsed up to 1 MiB; one byte more and the chunk is
// refused whole.
TEST_F(PluginStateTest, TextUpToOneMebibyte)
{
    constexpr int mebibyte = 1024 * 1024;
    source.presetName = "X";
    const auto saved = saveState(source);
    const juce::String text =
        juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8, static_cast<int>(saved.getSize()) - 9);
    ASSERT_TRUE(text.contains("presetName=\"X\""));
    auto ofSize = [&](int bytes)
    {
        const int padding = bytes - static_cast<int>(text.getNumBytesAsUTF8());
        const auto name = juce::String::repeatedString("X", padding + 1);
        const auto sized = text.replace("presetName=\"X\"", "presetName=\"" + name + "\"");
        EXPECT_EQ(static_cast<int>(sized.getNumBytesAsUTF8()), bytes);
        return std::make_pair(chunkOfText(sized), name);
    };

    const auto [atLimit, longName] = ofSize(mebibyte);
    loadState(target, atLimit);
    EXPECT_EQ(target.presetName, longName);

    target.presetName = "OWN";
    const auto before = Observed::of(target);
    loadState(target, ofSize(mebibyte + 1).first);
    EXPECT_TRUE(Observed::of(target) == before);
}
} // namespace
