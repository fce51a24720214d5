#include "processor/DarvProcessor.h"

#include "processor/BootLog.h"
#include "processor/ParameterLayout.h"
#include "ui/DarvEditor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace darv
{
namespace
{
std::once_flag bootLogOnce;

// The last sample rate that could be used for coefficients; a host that hands
// over nonsense keeps the engines on this one.
double usableSampleRate(double requested, double lastGood)
{
    return std::isfinite(requested) && requested > 0.0 ? requested : lastGood;
}
} // namespace

DarvProcessor::DarvProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "DARV", createParameterLayout()), presetLibrary(PresetLibrary::getBaseDirectory()),
      editState(apvts)
{
    std::call_once(bootLogOnce, [] { writeBootLog(presetBaseFolder()); });

    // Each parameter's atomic raw value, and its plain default for the audio
    // thread to fall back on when a raw value is not finite.
    auto bind = [this](const juce::String& id, std::atomic<float>*& raw, float& fallback)
    {
        raw = apvts.getRawParameterValue(id);
        auto* parameter = apvts.getParameter(id);
        fallback = parameter != nullptr ? parameter->convertFrom0to1(parameter->getDefaultValue()) : 0.0f;
    };
    bind("depth", rawParams.depth, rawDefaults.depth);
    bind("sharpness", rawParams.sharpness, rawDefaults.sharpness);
    bind("selectivity", rawParams.selectivity, rawDefaults.selectivity);
    bind("focus_low", rawParams.focusLow, rawDefaults.focusLow);
    bind("focus_high", rawParams.focusHigh, rawDefaults.focusHigh);
    bind("mix", rawParams.mix, rawDefaults.mix);
    bind("delta", rawParams.delta, rawDefaults.delta);
    bind("bypass", rawParams.bypass, rawDefaults.bypass);
    bind("attack", rawParams.attack, rawDefaults.attack);
    bind("release", rawParams.release, rawDefaults.release);
    bind("mode", rawParams.mode, rawDefaults.mode);
    bind("stereo", rawParams.stereo, rawDefaults.stereo);
    bind("quality", rawParams.quality, rawDefaults.quality);
    bind("trim", rawParams.trim, rawDefaults.trim);
    for (int band = 0; band < 5; ++band)
    {
        const juce::String prefix = "b" + juce::String(band + 1) + "_";
        auto& raw = rawParams.bands[band];
        auto& fallback = rawDefaults.bands[band];
        bind(prefix + "type", raw.type, fallback.type);
        bind(prefix + "freq", raw.freq, fallback.freq);
        bind(prefix + "gain", raw.gain, fallback.gain);
        bind(prefix + "q", raw.q, fallback.q);
    }

    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 2; ++c)
            tapContexts[q * 2 + c] = TapContext{this, q, c, 0};

    qualityParameter = apvts.getParameter("quality");
    if (qualityParameter != nullptr)
        qualityParameter->addListener(this);

    applyDefaultPreset();
}

DarvProcessor::~DarvProcessor()
{
    if (qualityParameter != nullptr)
        qualityParameter->removeListener(this);
    cancelPendingUpdate();
    // No engine may call back into a processor that is going away.
    clearTapCallbacks();
}

void DarvProcessor::clearTapCallbacks()
{
    for (auto& group : engines)
        for (auto& channel : group.channels)
        {
            channel.tapCallback = nullptr;
            channel.tapContext = nullptr;
        }
}

const juce::String DarvProcessor::getName() const
{
    return "Pemdak KESTA";
}

int DarvProcessor::transformSizeForQuality(int quality)
{
    static constexpr int sizes[3] = {1024, 2048, 4096};
    return sizes[juce::jlimit(0, 2, quality)];
}

int DarvProcessor::currentQualityIndex() const
{
    const float value = rawParams.quality != nullptr ? rawParams.quality->load() : 1.0f;
    if (!std::isfinite(value))
        return 1;
    // Clamped before rounding: a wild value must not wrap in the conversion.
    return static_cast<int>(std::lround(juce::jlimit(0.0f, 2.0f, value)));
}

void DarvProcessor::prepareToPlay(double newSampleRate, int)
{
    const double rate = usableSampleRate(newSampleRate, sampleRate.load());
    sampleRate.store(rate);
    numChannels = juce::jlimit(1, 2, getTotalNumInputChannels());

    const EngineParams fresh = makeEngineParams(false);
    for (int q = 0; q < 3; ++q)
    {
        EngineConfig config;
        config.fftSize = transformSizeForQuality(q);

        EngineGroup& group = engines[q];
        for (auto& channel : group.channels)
        {
            channel.tapCallback = nullptr;
            channel.tapContext = nullptr;
        }
        // The group learns the stereo mode before it settles its rotation.
        group.setParams(fresh);
        group.prepare(rate, config, numChannels);
        group.setParams(fresh);

        // Every slot of the quality is emptied, also one whose channel is
        // not prepared now, so no stale frame of an earlier layout remains.
        for (int c = 0; c < 2; ++c)
        {
            AnalysisTapSlot& slot = taps[q][c];
            slot.numBins.store(0);
            slot.sampleRate.store(static_cast<float>(rate));
            slot.windowGainDb.store(group.channels[std::min(c, numChannels - 1)].windowGainDb);
        }
        for (int c = 0; c < numChannels; ++c)
        {
            TapContext& context = tapContexts[q * 2 + c];
            context.frameCounter = 0;
            group.channels[c].tapCallback = &DarvProcessor::publishAnalysis;
            group.channels[c].tapContext = &context;
        }

        const int hop = config.fftSize / std::max(1, static_cast<int>(config.overlap));
        tapDecimation[q] = static_cast<int>(std::max(1L, std::lround(rate / (hop * 60.0))));
    }

    const int q = currentQualityIndex();
    currentEngine = targetEngine = q;
    fadeState = 0;
    activeEngineIndex.store(q);

    latencySamples.store(transformSizeForQuality(q));
    setLatencySamples(transformSizeForQuality(q));
    prepared = true;
}

void DarvProcessor::releaseResources() {}

double DarvProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool DarvProcessor::acceptsMidi() const
{
    return false;
}
bool DarvProcessor::producesMidi() const
{
    return false;
}

void DarvProcessor::reset()
{
    if (!prepared)
        return;
    // As in preparation, a group settles its rotation on the current stereo
    // mode rather than on the last block's.
    const EngineParams fresh = makeEngineParams(false);
    for (auto& group : engines)
    {
        group.setParams(fresh);
        group.reset();
    }
    fadeState = 0;
    const int q = currentQualityIndex();
    currentEngine = targetEngine = q;
    activeEngineIndex.store(q);
}

juce::AudioProcessorParameter* DarvProcessor::getBypassParameter() const
{
    return apvts.getParameter("bypass");
}

juce::AudioProcessorEditor* DarvProcessor::createEditor()
{
    return new DarvEditor(*this);
}

bool DarvProcessor::hasEditor() const
{
    return true;
}

int DarvProcessor::getNumPrograms()
{
    return 1;
}
int DarvProcessor::getCurrentProgram()
{
    return 0;
}
void DarvProcessor::setCurrentProgram(int) {}

// VST3 validators reject a program list entry without a name, and JUCE lists
// the single program whenever there is one.
const juce::String DarvProcessor::getProgramName(int)
{
    return "Default";
}
void DarvProcessor::changeProgramName(int, const juce::String&) {}

bool DarvProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void DarvProcessor::handleAsyncUpdate()
{
    const int size = transformSizeForQuality(currentQualityIndex());
    if (latencySamples.exchange(size) != size)
        setLatencySamples(size);
}

void DarvProcessor::parameterValueChanged(int, float)
{
    triggerAsyncUpdate();
}
void DarvProcessor::parameterGestureChanged(int, bool) {}

} // namespace darv

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new darv::DarvProcessor();
}
