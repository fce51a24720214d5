// The plug-in as a host sees it: the built bundle loaded through JUCE's VST3
// hosting, its factory read through the module's own entry point.

#include "host/HostFixture.h"
#include "support/ResonantProgramme.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cmath>
#include <dlfcn.h>

namespace
{
using kesta::test::findParameter;
using kesta::test::loadPlugin;
using kesta::test::pumpMessages;

// Writes a class ID as the SDK's 32 hexadecimal digits plus a terminator, so a mismatch prints two
// readable strings instead of raw bytes.
std::string fuidText(const Steinberg::TUID id)
{
    char text[33] = {};
    Steinberg::FUID::fromTUID(id).toString(text);
    return text;
}

// Builds the ID from four 32-bit words and prints it the way fuidText does, so the two texts
// compare directly. The two classes share the first, third and fourth words; only the second tells
// them apart.
std::string expectedClassId(Steinberg::uint32 first, Steinberg::uint32 second)
{
    // Packs four characters with the first in the highest byte: "Pmdk" is 0x50, 0x6D, 0x64, 0x6B
    // and becomes 0x506D646B.
    auto code = [](const char* c)
    { return static_cast<Steinberg::uint32>((c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3]); };
    char text[33] = {};
    Steinberg::FUID(first, second, code("Pmdk"), code("Kstq")).toString(text);
    return text;
}

// Goes round JUCE's hosting and opens the module directly, in the order a VST3 module on Linux
// requires: load, ModuleEntry, GetPluginFactory, queries, release, ModuleExit, unload.
TEST(HostLoad, FactoryAndClassInfo)
{
    const auto library = kesta::test::bundlePath() + "/Contents/x86_64-linux/Pemdak KESTA.so";
    void* handle = ::dlopen(library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using EntryFunction = bool (*)(void*);
    using FactoryFunction = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction>(::dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(getFactory, nullptr);
    ASSERT_TRUE(entry(handle));

    Steinberg::IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Pemdak");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful query adds a reference of its own, so factory2 is released separately from
    // factory. This interface is needed for the subcategories, version and SDK version, which the
    // plain PClassInfo lacks.
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
              Steinberg::kResultOk);
    ASSERT_EQ(factory2->countClasses(), 2);

    struct
    {
        const char* category;
        Steinberg::uint32 idSecond;
    } expected[] = {{"Audio Module Class", 0x9182FAEB}, {"Component Controller Class", 0x1234ABCD}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ(factory2->getClassInfo2(i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ(classInfo.category, expected[i].category);
        EXPECT_STREQ(classInfo.name, "Pemdak KESTA");
        EXPECT_STREQ(classInfo.subCategories, "Fx|Restoration");
        EXPECT_STREQ(classInfo.vendor, "Pemdak");
        EXPECT_STREQ(classInfo.version, "1.0.0");
        // The SDK this module is really built with, bundled with the system's JUCE.
        EXPECT_STREQ(classInfo.sdkVersion, kVstVersionString);
        EXPECT_EQ(fuidText(classInfo.cid), expectedClassId(0xABCDEF01, expected[i].idSecond));
    }
    // Both references go back while the module's code is still mapped and initialised; releasing
    // after dlclose would call into unloaded memory.
    factory2->release();
    factory->release();
    exit();
    ::dlclose(handle);
}

TEST(HostLoad, DescriptionAsScanned)
{
    auto description = kesta::test::describeBundle();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->name, "Pemdak KESTA");
    EXPECT_EQ(description->manufacturerName, "Pemdak");
    EXPECT_EQ(description->version, "1.0.0");
    EXPECT_EQ(description->pluginFormatName, "VST3");
    EXPECT_FALSE(description->isInstrument);
    EXPECT_EQ(description->numInputChannels, 2);
    EXPECT_EQ(description->numOutputChannels, 2);
}

struct HostParameterRow
{
    const char* name;
    float defaultPlain;
    // A value above zero has to equal getNumSteps(); zero skips that comparison. A switch counts
    // its two positions, so Delta has 2, not 1.
    int steps; // 0 for continuous
    const char* defaultText;
};

// Row i is compared with host parameter i, so the order is part of what is tested: inserting a
// parameter shifts all that follow it. The texts fix the unit and the rounding too, as in 1000 Hz
// for band 3 but 4.00 kHz for band 4.
const HostParameterRow hostRows[34] = {
    {"Depth", 0.31f, 0, "31 %"},
    {"Sharpness", 0.5f, 0, "50 %"},
    {"Selectivity", 0.5f, 0, "50 %"},
    {"Focus Low", 20.0f, 0, "20 Hz"},
    {"Focus High", 20000.0f, 0, "20.0 kHz"},
    {"Mix", 1.0f, 0, "100 %"},
    {"Delta", 0.0f, 2, "Off"},
    {"Bypass", 0.0f, 2, "Off"},
    {"Attack", 40.0f, 0, "40 ms"},
    {"Release", 220.0f, 0, "220 ms"},
    {"Mode", 0.0f, 2, "SOFT"},
    {"Stereo", 0.0f, 3, "L/R"},
    {"Quality", 1.0f, 3, "NORMAL"},
    {"Trim", 0.0f, 0, "0.0 dB"},
    {"Band 1 Type", 1.0f, 3, "LOW SHELF"},
    {"Band 1 Freq", 63.0f, 0, "63 Hz"},
    {"Band 1 Gain", 0.0f, 0, "0.0 dB"},
    {"Band 1 Q", 0.71f, 0, "0.71"},
    {"Band 2 Type", 0.0f, 3, "BELL"},
    {"Band 2 Freq", 250.0f, 0, "250 Hz"},
    {"Band 2 Gain", 0.0f, 0, "0.0 dB"},
    {"Band 2 Q", 1.0f, 0, "1.00"},
    {"Band 3 Type", 0.0f, 3, "BELL"},
    {"Band 3 Freq", 1000.0f, 0, "1000 Hz"},
    {"Band 3 Gain", 0.0f, 0, "0.0 dB"},
    {"Band 3 Q", 1.0f, 0, "1.00"},
    {"Band 4 Type", 0.0f, 3, "BELL"},
    {"Band 4 Freq", 4000.0f, 0, "4.00 kHz"},
    {"Band 4 Gain", 0.0f, 0, "0.0 dB"},
    {"Band 4 Q", 1.0f, 0, "1.00"},
    {"Band 5 Type", 2.0f, 3, "HIGH SHELF"},
    {"Band 5 Freq", 11000.0f, 0, "11.0 kHz"},
    {"Band 5 Gain", 0.0f, 0, "0.0 dB"},
    {"Band 5 Q", 0.71f, 0, "0.71"},
};

// Gives each test an instance of its own, loaded at 48 kHz with 512-sample blocks, so a test
// starts from a newly loaded plug-in.
class HostPlugin : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use plugin
    // without a null check.
    void SetUp() override
    {
        juce::String error;
        plugin = loadPlugin(48000.0, 512, &error);
        ASSERT_NE(plugin, nullptr) << error;
    }

    // Latency changes arrive as messages, so the loop pumps the queue until the value matches, for
    // at most 400 rounds. It returns at once if the value already matches, and silently when the
    // rounds run out, so a test of the value has to check it afterwards.
    void waitForLatency(int expected)
    {
        // Generous: a sanitizer build answers many times slower.
        for (int i = 0; i < 400 && plugin->getLatencySamples() != expected; ++i)
            pumpMessages(10);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F(HostPlugin, ThirtyFourParametersInOrder)
{
    const auto& params = plugin->getParameters();
    ASSERT_EQ(params.size(), 34) << "the wrapper must add no parameter of its own";
    for (int i = 0; i < 34; ++i)
    {
        const auto& row = hostRows[i];
        SCOPED_TRACE(row.name);
        auto* p = params[i];
        EXPECT_EQ(p->getName(100), juce::String(row.name));
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getText(p->getDefaultValue(), 100), juce::String(row.defaultText));
        EXPECT_EQ(p->getText(p->getValue(), 100), juce::String(row.defaultText));
        if (row.steps > 0)
        {
            EXPECT_EQ(p->getNumSteps(), row.steps);
        }
    }
    // The host finds bypass by the role the plug-in gives it, not by its name; the name check then
    // ties that role to the Bypass row.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
}

TEST_F(HostPlugin, ReportsItsOwnEditorAndPlainIdentity)
{
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_EQ(plugin->getName(), "Pemdak KESTA");
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
}

// Formatting is tested by asking for the text of a normalised value without setting it, parsing by
// turning a text into a value and formatting that. Neither loop changes a parameter, so the
// entries do not affect each other.
TEST_F(HostPlugin, ValueTextsAndParsersThroughTheHost)
{
    // For a choice, the normalised value is the index divided by the count less one: Stereo has
    // three choices, so 0.5 is index 1, LINK.
    struct
    {
        const char* name;
        float normalised;
        const char* text;
    } texts[] = {{"Depth", 0.5f, "50 %"},
                 {"Focus Low", 0.5f, "1000 Hz"},
                 {"Focus High", 1.0f, "20.0 kHz"},
                 {"Attack", 0.0f, "5.0 ms"},
                 {"Attack", 1.0f, "200 ms"},
                 {"Release", 1.0f, "1000 ms"},
                 {"Trim", 1.0f, "+12.0 dB"},
                 {"Trim", 0.0f, "-12.0 dB"},
                 {"Band 2 Q", 1.0f, "8.00"},
                 {"Quality", 1.0f, "HIGH"},
                 {"Stereo", 0.5f, "LINK"},
                 {"Mode", 1.0f, "HARD"},
                 {"Band 3 Type", 1.0f, "HIGH SHELF"}};
    for (const auto& t : texts)
    {
        SCOPED_TRACE(std::string(t.name) + " " + t.text);
        auto* p = findParameter(*plugin, t.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getText(t.normalised, 100), juce::String(t.text));
    }

    // Text as a user may type it: a k suffix multiplies by a thousand, 150 % is clamped to 100 %,
    // and text without a number gives Attack its minimum of 5.0 ms, not its default of 40 ms.
    struct
    {
        const char* name;
        const char* text;
        const char* shownAfter;
    } parses[] = {{"Focus Low", "2k", "2.00 kHz"}, {"Depth", "150 %", "100 %"}, {"Trim", "-6.5 dB", "-6.5 dB"},
                  {"Attack", "none", "5.0 ms"},    {"Band 1 Q", "2.5", "2.50"}, {"Quality", "LOW LAT", "LOW LAT"}};
    for (const auto& t : parses)
    {
        SCOPED_TRACE(std::string(t.name) + " " + t.text);
        auto* p = findParameter(*plugin, t.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getText(p->getValueForText(t.text), 100), juce::String(t.shownAfter));
    }
}

// Qualities 0.0, 0.5 and 1.0 give 1024, 2048 and 4096 samples. No processBlock call is made, so a
// new latency has to reach the host from the parameter change alone.
TEST_F(HostPlugin, LatencyPerQualityAndAfterAChangeWithoutAudio)
{
    auto* quality = findParameter(*plugin, "Quality");
    ASSERT_NE(quality, nullptr);
    // The module reports the latency it settles on at activation through the
    // host's restart callback, which arrives on the host's main thread.
    plugin->prepareToPlay(48000.0, 512);
    waitForLatency(2048);
    EXPECT_EQ(plugin->getLatencySamples(), 2048);

    // Each latency differs from the one before it, starting from 2048, so the wait cannot end on a
    // stale value.
    const struct
    {
        float normalised;
        int latency;
    } steps[] = {{1.0f, 4096}, {0.0f, 1024}, {0.5f, 2048}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.latency);
        quality->setValueNotifyingHost(s.normalised);
        waitForLatency(s.latency);
        EXPECT_EQ(plugin->getLatencySamples(), s.latency);
    }

    // Preparation reports the quality that is set.
    quality->setValueNotifyingHost(1.0f);
    pumpMessages();
    plugin->releaseResources();
    plugin->prepareToPlay(44100.0, 256);
    waitForLatency(4096);
    EXPECT_EQ(plugin->getLatencySamples(), 4096);
    plugin->releaseResources();
}

// Only asks whether a layout would be accepted and applies none. Mono to stereo is refused
// although each set is accepted with itself: input and output have to match.
TEST_F(HostPlugin, LayoutsMonoAndStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {{Set::mono(), Set::mono(), true},
                 {Set::stereo(), Set::stereo(), true},
                 {Set::mono(), Set::stereo(), false},
                 {Set::create5point1(), Set::create5point1(), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.accepted);
    }
}

// Feeds a steady 440 Hz tone, inverted on the right channel. Energy is counted from block 100 on,
// which is sample 51200 or about 1.07 s, so the latency and the settling stay outside the
// measurement.
TEST_F(HostPlugin, AudioComesThroughFiniteAndBounded)
{
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double energyIn = 0.0, energyOut = 0.0;
    // Runs on across blocks; restarting it in each block would put a jump in the sine every 512
    // samples.
    int phase = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i, ++phase)
        {
            const float x = 0.5f * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * phase / 48000.0);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, -x);
            if (block >= 100)
                energyIn += 2.0 * x * x;
        }
        plugin->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(y));
                ASSERT_LE(std::abs(y), 1.0f);
                if (block >= 100)
                    energyOut += static_cast<double>(y) * y;
            }
    }
    // A plain sine has no resonance standing out of its neighbourhood worth
    // more than a few dB, so its level survives.
    EXPECT_NEAR(10.0 * std::log10(energyOut / energyIn), 0.0, 3.0);
    plugin->releaseResources();
}

TEST_F(HostPlugin, StateRoundTripThroughTheHostInterface)
{
    const struct
    {
        const char* name;
        float normalised;
    } changes[] = {{"Depth", 0.8f}, {"Stereo", 1.0f}, {"Band 3 Gain", 0.75f}, {"Focus High", 0.6f}, {"Mode", 1.0f}};
    for (const auto& c : changes)
        findParameter(*plugin, c.name)->setValueNotifyingHost(c.normalised);
    pumpMessages();

    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    juce::String error;
    auto restored = loadPlugin(48000.0, 512, &error);
    ASSERT_NE(restored, nullptr) << error;
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpMessages();

    for (int i = 0; i < 34; ++i)
    {
        auto* original = plugin->getParameters()[i];
        auto* copy = restored->getParameters()[i];
        SCOPED_TRACE(original->getName(100));
        EXPECT_NEAR(copy->getValue(), original->getValue(), 1e-6f);
    }
    // Checked against a fixed number, since the loop would also pass if Depth had kept its default
    // in both instances.
    EXPECT_NEAR(findParameter(*restored, "Depth")->getValue(), 0.8f, 1e-6f);
}
// Runs a signal through the hosted plug-in in 512-sample blocks, the same
// signal on both channels.
std::vector<float> runThrough(juce::AudioPluginInstance& plugin, const std::vector<float>& input)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::vector<float> output(input.size());
    for (std::size_t off = 0; off < input.size(); off += 512)
    {
        // The last block may be short: 48000 samples make 93 full blocks and one of 384.
        const int n = static_cast<int>(std::min<std::size_t>(512, input.size() - off));
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input.data() + off, n);
        plugin.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, output.data() + off);
        // The returned output holds the left channel only, so the right one is compared with it
        // here, at the last sample of each block.
        EXPECT_EQ(buffer.getSample(0, n - 1), buffer.getSample(1, n - 1)) << "L/R keeps equal channels equal";
    }
    return output;
}

TEST_F(HostPlugin, DefaultSoundCutsTheResonancesAndKeepsTheRest)
{
    using namespace kesta::test;
    plugin->prepareToPlay(kRate, 512);
    waitForLatency(2048);
    const auto input = resonantSignal(static_cast<int>(kRate) * 8, true, true);
    const auto output = runThrough(*plugin, input);
    // The first four seconds are left for the processing to settle. The count is 2048 short so
    // that the output window, which starts 2048 samples later, ends exactly at the end of the
    // eight-second signal.
    const std::size_t from = static_cast<std::size_t>(kRate) * 4, count = from - 2048;
    const auto inPsd = powerSpectrum(input, from, count);
    const auto outPsd = powerSpectrum(output, from + 2048, count);
    const double resonance = ratioDb(bandPower(outPsd, 2880.0, 2920.0), bandPower(inPsd, 2880.0, 2920.0));
    EXPECT_LT(resonance, -6.0);
    const double broadband = ratioDb(bandPower(outPsd, 8000.0, 16000.0), bandPower(inPsd, 8000.0, 16000.0));
    EXPECT_NEAR(broadband, 0.0, 0.5);
    plugin->releaseResources();
}

TEST_F(HostPlugin, HostBypassGivesTheInputDelayedByTheReportedLatency)
{
    // Trim spans 24 dB upwards from -12 dB, so 0.75 is -12 + 18 = +6 dB.
    findParameter(*plugin, "Trim")->setValueNotifyingHost(0.75f); // +6 dB: trim still applies
    plugin->getBypassParameter()->setValueNotifyingHost(1.0f);
    plugin->prepareToPlay(48000.0, 512);
    waitForLatency(2048);
    const int latency = plugin->getLatencySamples();
    const auto input = kesta::test::resonantSignal(48000, true, false);
    const auto output = runThrough(*plugin, input);
    const float gain = std::pow(10.0f, 6.0f / 20.0f);
    float worst = 0.0f;
    // Starting at 24000 skips any change-over to bypass at the beginning and keeps the delayed
    // index inside the input: with a latency of 2048 the first one read is 21952.
    for (std::size_t i = 24000; i < input.size(); ++i)
        worst = std::max(worst, std::abs(output[i] - gain * input[i - static_cast<std::size_t>(latency)]));
    EXPECT_LT(worst, 1e-5f);
    plugin->releaseResources();
}
} // namespace
