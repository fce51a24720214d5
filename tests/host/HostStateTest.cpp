// The state round trip as a host makes it: the built bundle loaded through
// JUCE's VST3 hosting, its state taken and handed to a second instance.

#include "host/HostFixture.h"
#include "processor/PresetLibrary.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>

namespace
{
// Reports a failed load without ending the test, since a fatal assertion cannot be used in a
// function that returns a value; the caller gets null and has to assert on it.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::String error;
    auto instance = kesta::test::loadPlugin(48000.0, 512, &error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    return kesta::test::findParameter(plugin, name);
}

juce::MemoryBlock hostState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return block;
}

// The plug-in's own chunk inside the host's state, and back.
std::unique_ptr<juce::XmlElement> pluginXml(const juce::MemoryBlock& hostBlock)
{
    // There are two layers of the same binary XML form: the outer one is the host's wrapper, whose
    // IComponent text is base64 of the inner one, the plug-in's own. Null comes back if any layer
    // fails to decode.
    auto wrapper = juce::AudioProcessor::getXmlFromBinary(hostBlock.getData(), static_cast<int>(hostBlock.getSize()));
    if (wrapper == nullptr)
        return nullptr;
    auto* component = wrapper->getChildByName("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock chunk;
    if (!chunk.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// Puts a chunk of any content into a well-formed wrapper, so that damage inside it is met by the
// plug-in's own reader and not stopped at the host's.
juce::MemoryBlock hostStateWithChunk(const juce::MemoryBlock& chunk)
{
    juce::XmlElement wrapper("VST3PluginState");
    wrapper.createNewChildElement("IComponent")->addTextElement(chunk.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(wrapper, block);
    return block;
}

juce::MemoryBlock hostStateWithXml(const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(xml, chunk);
    return hostStateWithChunk(chunk);
}

void restore(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    plugin.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

std::vector<float> parameterValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back(p->getValue());
    return values;
}

// Uses two separately loaded instances: a value that an instance merely remembered would not get
// from source to target.
class HostStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        source = loadPlugin();
        target = loadPlugin();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
    }

    // The assertion returns from this helper only; after a missing name the test records the
    // failure and carries on.
    void setNamed(juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
    {
        auto* p = parameterNamed(plugin, name);
        ASSERT_NE(p, nullptr) << name;
        p->setValueNotifyingHost(normalised);
    }

    std::unique_ptr<juce::AudioPluginInstance> source, target;
};

TEST_F(HostStateTest, ParametersRoundTripThroughTheHost)
{
    ASSERT_EQ(source->getParameters().size(), 34);
    setNamed(*source, "Depth", 0.8f);
    setNamed(*source, "Quality", 1.0f);
    setNamed(*source, "Band 3 Freq", 0.7f);
    setNamed(*source, "Trim", 0.25f);

    const auto state = hostState(*source);
    auto xml = pluginXml(state);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "DARV");
    EXPECT_TRUE(xml->hasAttribute("ab"));
    EXPECT_FALSE(xml->hasAttribute("uiW")); // no editor has told its size

    restore(*target, state);
    const auto expected = parameterValues(*source);
    const auto restored = parameterValues(*target);
    ASSERT_EQ(restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(restored[i], expected[i], 1e-6f) << source->getParameters()[static_cast<int>(i)]->getName(100);

    // The values really travelled, they are not just both defaults.
    EXPECT_NEAR(parameterNamed(*target, "Depth")->getValue(), 0.8f, 1e-6f);
    EXPECT_NEAR(parameterNamed(*target, "Trim")->getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR(parameterNamed(*target, "Quality")->getValue(), 1.0f, 1e-6f);

    // Two saves without a change in between give the same bytes.
    EXPECT_EQ(hostState(*target), hostState(*target));
}

TEST_F(HostStateTest, PresetNameEditorSizeAndSlotsRoundTrip)
{
    auto xml = pluginXml(hostState(*source));
    ASSERT_NE(xml, nullptr);
    // Takes the values that follow "A;0;" up to the next semicolon. Without that prefix the result
    // is empty and the count of 32 below fails, so the test never goes on with a format it does
    // not know.
    const auto liveList = xml->getStringAttribute("ab")
                              .fromFirstOccurrenceOf("A;0;", false, false)
                              .upToFirstOccurrenceOf(";", false, false);
    ASSERT_EQ(juce::StringArray::fromTokens(liveList, ",", "").size(), 32);

    // Slot B in use and active, slot A holding the fresh values.
    xml->setAttribute("uiW", 1200);
    xml->setAttribute("uiH", 672);
    xml->setAttribute("presetFolder", "BASS");
    xml->setAttribute("presetName", "BOX CUT");
    // "B;1;" takes the place of "A;0;", and a second list follows for slot B. Both lists are the
    // live values, so the slots agree with the parameters stored in the same XML.
    xml->setAttribute("ab", "B;1;" + liveList + ";" + liveList);
    restore(*target, hostStateWithXml(*xml));

    auto back = pluginXml(hostState(*target));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getIntAttribute("uiW"), 1200);
    EXPECT_EQ(back->getIntAttribute("uiH"), 672);
    EXPECT_EQ(back->getStringAttribute("presetFolder"), "BASS");
    EXPECT_EQ(back->getStringAttribute("presetName"), "BOX CUT");
    EXPECT_EQ(back->getStringAttribute("ab"), "B;1;" + liveList + ";" + liveList);

    // Sizes out of range come back clamped.
    xml->setAttribute("uiW", 5000);
    xml->setAttribute("uiH", 10);
    restore(*target, hostStateWithXml(*xml));
    back = pluginXml(hostState(*target));
    ASSERT_NE(back, nullptr);
    // Width 5000 stops at the upper limit of 2000 and height 10 at the lower limit of 420; each is
    // clamped by itself, without keeping a ratio.
    EXPECT_EQ(back->getIntAttribute("uiW"), 2000);
    EXPECT_EQ(back->getIntAttribute("uiH"), 420);
}

TEST_F(HostStateTest, DamagedChunksChangeNothing)
{
    // Set away from its default, so that a damaged chunk which reset the parameters would show as
    // a change.
    setNamed(*target, "Depth", 0.9f);
    const auto before = hostState(*target);
    const auto values = parameterValues(*target);
    ASSERT_NEAR(parameterNamed(*target, "Depth")->getValue(), 0.9f, 1e-6f);

    auto good = pluginXml(before);
    ASSERT_NE(good, nullptr);
    juce::XmlElement nanState(*good);
    for (auto* child : nanState.getChildIterator())
        child->setAttribute("value", "nan");
    juce::XmlElement otherRoot(*good);
    otherRoot.setTagName("DARV_PRESET");

    juce::MemoryBlock noise(4096);
    juce::Random(3).fillBitsRandomly(noise.getData(), noise.getSize());
    juce::MemoryBlock badMagic;
    juce::AudioProcessor::copyXmlToBinary(*good, badMagic);
    // Flips two bits in the second byte, inside the magic number that opens JUCE's binary form;
    // the XML after it stays intact.
    static_cast<char*>(badMagic.getData())[1] ^= 0x11;
    juce::MemoryBlock truncated;
    juce::AudioProcessor::copyXmlToBinary(*good, truncated);
    // The header still gives the full length, but only half the bytes are there.
    truncated.setSize(truncated.getSize() / 2);

    const juce::MemoryBlock chunks[] = {noise, badMagic, truncated};
    for (const auto& chunk : chunks)
        restore(*target, hostStateWithChunk(chunk));
    restore(*target, hostStateWithXml(otherRoot));
    EXPECT_EQ(parameterValues(*target), values);

    // NaN values keep the current values (the rest of that state is accepted).
    restore(*target, hostStateWithXml(nanState));
    const auto afterNan = parameterValues(*target);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(afterNan[i], values[i], 1e-6f) << i;
}

// A user folder full of damaged and hostile files: the plug-in still loads,
// answers the host and does not hang on any of them.
TEST(HostStateHostileFolder, PluginStillLoads)
{
    const auto folder = darv::PresetLibrary::getBaseDirectory().getChildFile("UserPresets").getChildFile("MY PRESETS");
    // Checked before anything is written: the folder has to lie in the test's own home, because
    // this test fills it with odd files and deletes its parent at the end.
    ASSERT_TRUE(folder.getFullPathName().startsWith(juce::String(kesta::test::currentTestHome())));
    ASSERT_TRUE(folder.createDirectory());
    folder.getChildFile("good.kestapreset").replaceWithText(darv::PresetLibrary::toXmlText("GOOD", {{"depth", 0.2f}}));
    // Nests entities: a is 10 characters and each level repeats the one before it eight times, so
    // b is 80, c 640 and d 5120 characters if the reader expands them.
    folder.getChildFile("bomb.kestapreset")
        .replaceWithText("<!DOCTYPE DARV_PRESET [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                         "<DARV_PRESET name=\"&d;\"><P id=\"depth\" v=\"0.5\"/></DARV_PRESET>");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here; a loader that simply opened each entry it found would hang.
    ASSERT_EQ(::mkfifo(folder.getChildFile("fifo.kestapreset").getFullPathName().toRawUTF8(), 0644), 0);
    {
        // The enclosing scope closes the stream, so the whole file is written before the plug-in
        // loads.
        juce::FileOutputStream out(folder.getChildFile("huge.kestapreset"));
        // These 10 MiB of zero bytes follow a root tag that is never closed, so the file is both
        // very large and malformed.
        juce::MemoryBlock filler(10 * 1024 * 1024, true);
        out << "<DARV_PRESET><P id=\"depth\" v=\"0.5\"/>";
        out.write(filler.getData(), filler.getSize());
    }
    {
        juce::MemoryBlock noise(8192);
        juce::Random(5).fillBitsRandomly(noise.getData(), noise.getSize());
        folder.getChildFile("noise.kestapreset").replaceWithData(noise.getData(), noise.getSize());
    }

    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getParameters().size(), 34);
    // The bundle looked in this very folder: its start-up log lies beside it.
    EXPECT_TRUE(darv::PresetLibrary::getBaseDirectory().getChildFile("boot.log").existsAsFile());
    EXPECT_NE(pluginXml(hostState(*plugin)), nullptr);
    // The plug-in is destroyed first, so it no longer uses the folder when that is removed. The
    // deletion then takes UserPresets as a whole.
    plugin.reset();

    folder.getParentDirectory().deleteRecursively();
}
} // namespace
