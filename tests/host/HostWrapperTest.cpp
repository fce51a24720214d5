// What a host hands the bundle through JUCE's VST3 wrapper: the project's
// state with the wrapper's private-data trailer, the track's name, parameter
// values that are not numbers, and indices out of range. Each reaches the
// wrapper here as it would from a host, through the VST3 SDK alone
// (Vst3ModuleHost) or through JUCE's own hosting, and must change nothing it
// should not, in the sanitizer build without a report.

#include "host/HostFixture.h"
#include "host/Vst3ModuleHost.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's own host classes, as a host on the SDK uses them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wextra"
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <public.sdk/source/vst/vstpresetfile.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace
{
using kesta::test::ParameterChanges;
using kesta::test::Vst3Instance;
using kesta::test::Vst3Module;
using Bytes = std::vector<char>;

constexpr char trailerIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierBytes = sizeof(trailerIdentifier) - 1;
// The zero word, the private-data size and the identifier around the private data.
constexpr size_t trailerBytes = 8 + 8 + identifierBytes;

Bytes fromHex(const char* hex)
{
    Bytes bytes;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// The plug-in's magic, a length field of 65536, "<DARV/>" followed by
// `padding` spaces, then a trailer whose size field is eight bytes of valid
// UTF-8 (41 41 c2 b0 41 41 00 00), far larger than the state.
Bytes hostileState(size_t padding)
{
    auto bytes = fromHex("56433221000001003c444152562f3e");
    bytes.insert(bytes.end(), padding, ' ');
    const auto tail = fromHex("00000000000000004141c2b0414100004a5543455072697661746544617461");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A chunk followed by JUCE's trailer with the given private data and the
// given size written into it.
Bytes withTrailer(Bytes chunk, const Bytes& privateData, std::uint64_t declaredSize)
{
    chunk.insert(chunk.end(), 8, 0);
    chunk.insert(chunk.end(), privateData.begin(), privateData.end());
    for (int i = 0; i < 8; ++i)
        chunk.push_back(static_cast<char>((declaredSize >> (8 * i)) & 0xff));
    chunk.insert(chunk.end(), trailerIdentifier, trailerIdentifier + identifierBytes);
    return chunk;
}

// The plug-in's own chunk inside a state the component wrote, or nothing
// when the state does not end in JUCE's trailer with an empty private part.
Bytes chunkOf(const Bytes& state)
{
    if (state.size() < trailerBytes ||
        std::memcmp(state.data() + state.size() - identifierBytes, trailerIdentifier, identifierBytes) != 0)
        return {};
    for (size_t i = state.size() - trailerBytes; i < state.size() - identifierBytes; ++i)
        if (state[i] != 0)
            return {};
    return Bytes(state.begin(), state.end() - static_cast<std::ptrdiff_t>(trailerBytes));
}

std::unique_ptr<juce::XmlElement> stateXml(const Bytes& state)
{
    return juce::AudioProcessor::getXmlFromBinary(state.data(), static_cast<int>(state.size()));
}

// Every stored parameter value by id.
std::map<juce::String, juce::String> parameterValues(const Bytes& state)
{
    std::map<juce::String, juce::String> values;
    if (auto xml = stateXml(state))
        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute("id"))
                values[child->getStringAttribute("id")] = child->getStringAttribute("value");
    return values;
}

// The parameters whose stored values differ between two states, as
// "id: a -> b" lines; empty when they agree.
std::string differences(const Bytes& a, const Bytes& b)
{
    const auto before = parameterValues(a), after = parameterValues(b);
    std::string lines;
    for (const auto& [id, value] : before)
    {
        const auto other = after.find(id);
        const auto text = other == after.end() ? juce::String("(missing)") : other->second;
        if (text != value)
            lines += (id + ": " + value + " -> " + text + "\n").toStdString();
    }
    if (after.size() != before.size())
        lines += "a different number of parameters\n";
    return lines;
}

// A stored parameter value, or a number in the A/B text, that spells NaN or
// an infinity.
bool hasNonFiniteText(const Bytes& state)
{
    auto xml = stateXml(state);
    if (xml == nullptr)
        return false;
    const auto spellsNonFinite = [](const juce::String& text)
    { return text.containsIgnoreCase("nan") || text.containsIgnoreCase("inf"); };
    for (auto* child : xml->getChildIterator())
        if (spellsNonFinite(child->getStringAttribute("value")))
            return true;
    return spellsNonFinite(xml->getStringAttribute("ab"));
}

// The state with the depth stored as the given text, in the plug-in's chunk
// with JUCE's trailer after it.
Bytes withStoredDepth(const Bytes& state, const juce::String& text)
{
    auto xml = stateXml(state);
    if (xml == nullptr)
        return {};
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "depth")
            child->setAttribute("value", text);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
    return withTrailer(
        Bytes(static_cast<const char*>(chunk.getData()), static_cast<const char*>(chunk.getData()) + chunk.getSize()),
        {}, 0);
}

// The state with the stored depth moved, so that a restore can be told from
// a refusal.
Bytes withDepthMoved(const Bytes& state)
{
    const auto depth = parameterValues(state)["depth"].getDoubleValue();
    return withStoredDepth(state, depth > 0.5 ? "0.25" : "0.75");
}

class HostWrapper : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(module.factory(), nullptr) << module.error();
        instance = std::make_unique<Vst3Instance>(module);
        ASSERT_TRUE(instance->ok()) << instance->error();
        original = instance->state();
        ASSERT_FALSE(chunkOf(original).empty()) << "the component's state does not end in JUCE's trailer";
        ASSERT_FALSE(parameterValues(original).empty());
    }

    void expectUnchanged()
    {
        const auto now = instance->state();
        EXPECT_EQ(differences(original, now), "");
        EXPECT_TRUE(now == original) << "the component's state changed";
    }

    Vst3Module module;
    std::unique_ptr<Vst3Instance> instance;
    Bytes original;
};

TEST_F(HostWrapper, TrailerSizePastTheStateIsRefusedWithOrWithoutTheSizeInterface)
{
    const auto state = hostileState(0);
    ASSERT_EQ(state.size(), 46u);
    for (bool answersSize : {true, false})
    {
        SCOPED_TRACE(answersSize ? "stream answers its size" : "stream without ISizeableStream");
        instance->setState(state, answersSize);
        expectUnchanged();
    }
}

TEST_F(HostWrapper, TrailerSizesThatDoNotFitRefuseTheWholeState)
{
    const auto moved = withDepthMoved(original);
    const auto chunk = chunkOf(moved);
    ASSERT_FALSE(chunk.empty());
    ASSERT_NE(differences(original, moved), "");
    const Bytes privateData(24, 'p');

    // The state's size once the trailer (with or without the private data) is on.
    const std::uint64_t bare = chunk.size() + trailerBytes;
    const std::uint64_t withData = bare + privateData.size();
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    struct
    {
        const char* what;
        bool privateDataPresent;
        std::uint64_t declared;
        bool restores;
    } rows[] = {
        {"JUCE's own trailer: size 0, no private data", false, 0, true},
        {"the private data's size, fitting exactly", true, privateData.size(), true},
        {"size 0 with private data present", true, 0, true},
        {"the whole state but the trailer: nothing left for the plug-in", false, bare - trailerBytes, false},
        {"one byte more than fits", false, bare - trailerBytes + 1, false},
        {"one byte more than fits, with private data", true, withData - trailerBytes + 1, false},
        {"near 2^64", false, top - 1023, false},
        {"2^64 - 1", true, top, false},
        {"negative as int", false, 0x80000000u, false},
        {"2^32 more than fits", false, bare - trailerBytes + (std::uint64_t{1} << 32), false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const auto state = withTrailer(chunk, row.privateDataPresent ? privateData : Bytes{}, row.declared);
        for (bool answersSize : {true, false})
        {
            SCOPED_TRACE(answersSize ? "stream answers its size" : "stream without ISizeableStream");
            instance->setState(original, true);
            ASSERT_TRUE(instance->state() == original);
            instance->setState(state, answersSize);
            if (row.restores)
                EXPECT_EQ(differences(moved, instance->state()), "");
            else
                expectUnchanged();
        }
    }
}

TEST_F(HostWrapper, StateShorterThanATrailerIsRefused)
{
    // The identifier with a size before it, but no room for the zero word.
    const Bytes states[] = {
        // Only the size and the identifier, the size 0, 8 or near 2^64.
        fromHex("00000000000000004a5543455072697661746544617461"),
        fromHex("08000000000000004a5543455072697661746544617461"),
        fromHex("00feffffffffffff4a5543455072697661746544617461"),
        // 30 bytes: the plug-in's magic and a length field of 256 overlapping
        // a size (00 41 c2 b0 41 41 00 00) whose bytes are valid UTF-8, so that
        // a reader handed a size past the state scans on past its end.
        fromHex("5643322100010000"
                "41c2b04141"
                "00004a5543455072697661746544617461"),
    };
    for (const auto& state : states)
    {
        SCOPED_TRACE(state.size());
        ASSERT_LT(state.size(), trailerBytes);
        for (bool answersSize : {true, false})
        {
            instance->setState(state, answersSize);
            expectUnchanged();
        }
    }
}

TEST_F(HostWrapper, LongHostileStateThroughAVstPresetIsRefused)
{
    const auto state = hostileState(5000);
    ASSERT_EQ(state.size(), 5046u);
    kesta::test::ByteStream componentState(state, true);
    Steinberg::MemoryStream preset;
    ASSERT_TRUE(Steinberg::Vst::PresetFile::savePreset(&preset, Steinberg::FUID::fromTUID(module.componentClass()),
                                                       &componentState));

    // The SDK's own preset reader, as a host on the SDK loads the file.
    Steinberg::int64 unused = 0;
    preset.seek(0, Steinberg::IBStream::kIBSeekSet, &unused);
    Steinberg::Vst::PresetFile::loadPreset(&preset, Steinberg::FUID::fromTUID(module.componentClass()),
                                           instance->component(), instance->controller());
    expectUnchanged();

    // JUCE's host, which reads the file through the same SDK code.
    juce::String error;
    auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
    ASSERT_NE(plugin, nullptr) << error;
    juce::MemoryBlock before;
    plugin->getStateInformation(before);
    struct PresetLoader : juce::ExtensionsVisitor
    {
        juce::MemoryBlock file;
        bool visited = false;
        void visitVST3Client(const VST3Client& client) override
        {
            visited = true;
            client.setPreset(file);
        }
    } loader;
    loader.file = juce::MemoryBlock(preset.getData(), static_cast<size_t>(preset.getSize()));
    plugin->getExtensions(loader);
    ASSERT_TRUE(loader.visited);
    juce::MemoryBlock after;
    plugin->getStateInformation(after);
    EXPECT_TRUE(after == before) << "the plug-in's state changed";
}

TEST(HostWrapperJuceHost, LongHostileStateThroughTheHostsStateIsRefused)
{
    juce::String error;
    auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
    ASSERT_NE(plugin, nullptr) << error;
    std::vector<float> values;
    for (auto* p : plugin->getParameters())
        values.push_back(p->getValue());
    juce::MemoryBlock before;
    plugin->getStateInformation(before);

    // The state as JUCE's host keeps it in a project.
    const auto state = hostileState(5000);
    juce::XmlElement wrapper("VST3PluginState");
    wrapper.createNewChildElement("IComponent")
        ->addTextElement(juce::MemoryBlock(state.data(), state.size()).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(wrapper, hostState);
    plugin->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    kesta::test::pumpMessages(50);

    std::vector<float> now;
    for (auto* p : plugin->getParameters())
        now.push_back(p->getValue());
    EXPECT_TRUE(now == values) << "a parameter moved";
    juce::MemoryBlock after;
    plugin->getStateInformation(after);
    EXPECT_TRUE(after == before) << "the plug-in's state changed";
}

// A name of the given length in UTF-16, cycling through a few letters, one of
// them outside ASCII; `lastOutsideBmp` ends it in a surrogate pair.
std::u16string trackName(size_t length, bool lastOutsideBmp = false)
{
    std::u16string name;
    const char16_t letters[] = u"Kesta bus \u00fc ";
    for (size_t i = 0; i < length; ++i)
        name.push_back(letters[i % (std::size(letters) - 1)]);
    if (lastOutsideBmp)
        name += u"\U0001F3B8";
    return name;
}

TEST_F(HostWrapper, LongTrackNamesFromAnSdkAttributeListAreCut)
{
    auto* listener = static_cast<Steinberg::Vst::ChannelContext::IInfoListener*>(nullptr);
    ASSERT_EQ(instance->controller()->queryInterface(Steinberg::Vst::ChannelContext::IInfoListener::iid,
                                                     reinterpret_cast<void**>(&listener)),
              Steinberg::kResultOk);
    struct
    {
        size_t length;
        bool lastOutsideBmp;
    } rows[] = {{0, false}, {127, false}, {128, false}, {300, false}, {1000, false}, {126, true}, {127, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.length);
        const auto name = trackName(row.length, row.lastOutsideBmp);
        auto* list = new Steinberg::Vst::HostAttributeList();
        list->setString(Steinberg::Vst::ChannelContext::kChannelNameKey, name.c_str());
        list->setInt(Steinberg::Vst::ChannelContext::kChannelNameLengthKey, static_cast<Steinberg::int64>(name.size()));
        list->setInt(Steinberg::Vst::ChannelContext::kChannelColorKey, 0xff336699);
        EXPECT_EQ(listener->setChannelContextInfos(list), Steinberg::kResultOk);
        list->release();
    }
    listener->release();
    kesta::test::pumpMessages(50);
    expectUnchanged();
}

TEST(HostWrapperJuceHost, LongTrackNamesFromJucesHostAreCut)
{
    juce::String error;
    auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
    ASSERT_NE(plugin, nullptr) << error;
    for (size_t length : {0, 127, 128, 255, 256, 300, 1000})
    {
        SCOPED_TRACE(length);
        juce::AudioProcessor::TrackProperties properties;
        const auto name = trackName(length);
        properties.name = juce::String(
            juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name.c_str())));
        properties.colour = juce::Colours::orange;
        plugin->updateTrackProperties(properties);
    }
    kesta::test::pumpMessages(50);
    // Still answering as before.
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    EXPECT_GT(state.getSize(), 0u);
}

struct NonFiniteRow
{
    const char* what;
    double value;
};

const NonFiniteRow nonFiniteRows[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+infinity", std::numeric_limits<double>::infinity()},
    {"-infinity", -std::numeric_limits<double>::infinity()},
};

TEST_F(HostWrapper, NonFiniteValuesThroughSetParamNormalizedLeaveEveryParameter)
{
    auto* controller = instance->controller();
    const auto ids = instance->parameterIds();
    ASSERT_EQ(ids.size(), 34u);
    std::vector<double> normalised;
    for (auto id : ids)
        normalised.push_back(controller->getParamNormalized(id));

    for (const auto& row : nonFiniteRows)
    {
        SCOPED_TRACE(row.what);
        for (auto id : ids)
            controller->setParamNormalized(id, row.value);
        kesta::test::pumpMessages(20);
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(controller->getParamNormalized(ids[i]), normalised[i]) << "parameter " << ids[i];
        const auto state = instance->state();
        EXPECT_FALSE(hasNonFiniteText(state));
        EXPECT_EQ(differences(original, state), "");
    }
}

TEST_F(HostWrapper, NonFiniteValuesInABlocksParameterChangesLeaveEveryParameter)
{
    const auto ids = instance->parameterIds();
    ASSERT_EQ(ids.size(), 34u);
    for (const auto& row : nonFiniteRows)
    {
        SCOPED_TRACE(row.what);
        ParameterChanges changes;
        for (auto id : ids)
            changes.add(id, 0, row.value);
        ASSERT_TRUE(instance->process(changes));
        const auto state = instance->state();
        EXPECT_FALSE(hasNonFiniteText(state));
        EXPECT_EQ(differences(original, state), "");
    }

    // A finite value in the same path still moves the parameter.
    ParameterChanges changes;
    changes.add(ids[0], 0, 0.75);
    ASSERT_TRUE(instance->process(changes));
    EXPECT_NE(differences(original, instance->state()), "");
}

TEST_F(HostWrapper, StoredValueWithNonFiniteTextAfterItsNumberSavesAsTheNumber)
{
    for (const char* text : {"0.5nan", "0.5inf", "0.5 INF", "0.5e0nan"})
    {
        SCOPED_TRACE(text);
        instance->setState(withStoredDepth(original, text), true);
        const auto state = instance->state();
        EXPECT_FALSE(hasNonFiniteText(state));
        EXPECT_DOUBLE_EQ(parameterValues(state)["depth"].getDoubleValue(), 0.5);
    }
}

TEST_F(HostWrapper, ParameterInfoOutOfRangeIsAnErrorNotAnException)
{
    auto* controller = instance->controller();
    const auto count = controller->getParameterCount();
    ASSERT_EQ(count, 34);
    Steinberg::Vst::ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(count - 1, info), Steinberg::kResultOk);
    for (Steinberg::int32 index : {-1, count, count + 1000, std::numeric_limits<Steinberg::int32>::min(),
                                   std::numeric_limits<Steinberg::int32>::max()})
    {
        SCOPED_TRACE(index);
        EXPECT_NE(controller->getParameterInfo(index, info), Steinberg::kResultOk);
    }
}
} // namespace
