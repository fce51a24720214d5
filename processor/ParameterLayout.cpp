/*
 * Builds the list of host parameters and converts their values to and from the texts a host shows.
 * createParameterLayout adds the parameters one by one through small helpers, which attach a
 * range, a default and, for floats, a pair of text functions. Those functions work in real units,
 * while JUCE does the mapping to the host's 0..1 scale through the range. presetParameterIds names
 * the subset that presets store, and its IDs must stay spelled as in the layout.
 */
#include "processor/ParameterLayout.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace darv
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The centre value lands at 0.5 on the host's scale and must lie strictly between start and end.
// With 20, 20000 and 1000, half of a control's travel covers 20 Hz to 1 kHz.
juce::NormalisableRange<float> skewedRange(float start, float end, float centre)
{
    juce::NormalisableRange<float> range(start, end);
    range.setSkewForCentre(centre);
    return range;
}

// The lambdas copy the function pointers, so nothing here has to outlive the call.
juce::AudioParameterFloatAttributes textAttributes(juce::String (*toText)(float, int),
                                                   float (*fromText)(const juce::String&))
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction([toText](float v, int maximumLength) { return toText(v, maximumLength); })
        .withValueFromStringFunction([fromText](const juce::String& text) { return fromText(text); });
}

// The version hint belongs to the parameter's identity: Audio Unit builds order parameters by it,
// so changing the hint of an existing parameter can upset saved automation.
void addFloat(Layout& layout, const juce::String& id, int version, const juce::String& name,
              juce::NormalisableRange<float> range, float defaultValue, juce::String (*toText)(float, int),
              float (*fromText)(const juce::String&))
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, version}, name, range, defaultValue,
                                                           textAttributes(toText, fromText)));
}

// The value of a choice is its index in items, so reordering the items changes what stored
// projects and presets mean.
void addChoice(Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& items,
               int defaultIndex)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 2}, name, items, defaultIndex));
}

struct BandDefault
{
    int type;
    float freq, q;
};

constexpr BandDefault bandDefaults[5] = {
    {1, 63.0f, 0.71f}, {0, 250.0f, 1.0f}, {0, 1000.0f, 1.0f}, {0, 4000.0f, 1.0f}, {2, 11000.0f, 0.71f}};

// Value texts always carry a point: a host may set a locale with a decimal
// comma for its own process, and "31,6" would read back as 316.
juce::String classicNumber(double value, int decimals)
{
    // A new stream starts with the global locale, so the classic one has to be set before the
    // number is written. Six significant digits also hide the error of widening a float: 31.6f
    // prints as 31.6.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (decimals > 0)
        text << std::fixed << std::setprecision(decimals);
    else
        text << std::setprecision(6); // the shortest general form
    text << value;
    return juce::String(text.str());
}

juce::String fixed(float value, int decimals)
{
    return classicNumber(static_cast<double>(value), decimals);
}
} // namespace

// The stored value stays 0..1 and only the text is scaled: 0.31 shows as "31 %", and typing 31
// gives 0.31.
void addPercentParameter(Layout& layout, const juce::String& id, const juce::String& name, float defaultValue)
{
    addFloat(layout, id, 1, name, juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue, percentToText,
             textToPercent);
}

Layout createParameterLayout()
{
    Layout layout;
    const auto frequencyRange = skewedRange(20.0f, 20000.0f, 1000.0f);

    addPercentParameter(layout, "depth", "Depth", 0.31f);
    addPercentParameter(layout, "sharpness", "Sharpness", 0.5f);
    addPercentParameter(layout, "selectivity", "Selectivity", 0.5f);
    addFloat(layout, "focus_low", 1, "Focus Low", frequencyRange, 20.0f, hzToText, textToHz);
    addFloat(layout, "focus_high", 1, "Focus High", frequencyRange, 20000.0f, hzToText, textToHz);
    addPercentParameter(layout, "mix", "Mix", 1.0f);
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"delta", 1}, "Delta", false));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false));
    // Both centres lie at about the geometric mean of their limits (the root of 5 x 200 is 31.6,
    // of 40 x 1000 is 200), which makes the travel roughly logarithmic.
    addFloat(layout, "attack", 2, "Attack", skewedRange(5.0f, 200.0f, 31.6f), 40.0f, msToText, textToNumber);
    addFloat(layout, "release", 2, "Release", skewedRange(40.0f, 1000.0f, 200.0f), 220.0f, msToText, textToNumber);
    addChoice(layout, "mode", "Mode", {"SOFT", "HARD"}, 0);
    addChoice(layout, "stereo", "Stereo", {"L/R", "LINK", "M/S"}, 0);
    addChoice(layout, "quality", "Quality", {"LOW LAT", "NORMAL", "HIGH"}, 1);
    addFloat(layout, "trim", 2, "Trim", juce::NormalisableRange<float>(-12.0f, 12.0f), 0.0f, dbToText, textToNumber);

    for (int band = 1; band <= 5; ++band)
    {
        const auto& d = bandDefaults[band - 1];
        const juce::String id = "b" + juce::String(band) + "_";
        const juce::String name = "Band " + juce::String(band) + " ";
        // The item order has to agree with the type numbers in bandDefaults and in the factory
        // table.
        addChoice(layout, id + "type", name + "Type", {"BELL", "LOW SHELF", "HIGH SHELF"}, d.type);
        addFloat(layout, id + "freq", 2, name + "Freq", frequencyRange, d.freq, hzToText, textToHz);
        addFloat(layout, id + "gain", 2, name + "Gain", juce::NormalisableRange<float>(-12.0f, 12.0f), 0.0f, dbToText,
                 textToNumber);
        addFloat(layout, id + "q", 2, name + "Q", skewedRange(0.3f, 8.0f, 1.5f), d.q, qToText, textToNumber);
    }
    return layout;
}

// Built on the first call and shared afterwards. PresetLibrary skips any ID in a preset file that
// is not listed here, so delta, bypass, stereo, quality and trim cannot come from a preset.
const std::vector<juce::String>& presetParameterIds()
{
    static const std::vector<juce::String> ids = []
    {
        // This order differs from the host order and has to match factoryPresetValues.
        std::vector<juce::String> list{"depth", "sharpness", "selectivity", "attack",    "release",
                                       "mode",  "mix",       "focus_low",   "focus_high"};
        for (int band = 1; band <= 5; ++band)
            for (const char* field : {"type", "freq", "gain", "q"})
                list.push_back("b" + juce::String(band) + "_" + field);
        return list;
    }();
    return ids;
}

juce::String percentToText(float value, int)
{
    // Single precision on purpose: 0.315 and 0.325 both land on an exact tie
    // there and go to the even neighbour, as the host has always shown them.
    return juce::String(juce::roundToInt(value * 100.0f)) + " %";
}

juce::String hzToText(float value, int)
{
    // The unit is chosen before rounding: 1250 gives "1.25 kHz", 12500 gives "12.5 kHz", and 999.6
    // gives "1000 Hz".
    if (value >= 1000.0f)
        return fixed(value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";
    return juce::String(juce::roundToInt(value)) + " Hz";
}

juce::String msToText(float value, int)
{
    if (value < 10.0f)
        return fixed(value, 1) + " ms";
    // Zero decimals selects the general form, which keeps a fraction when there is one: "40 ms"
    // but "31.6 ms".
    return classicNumber(static_cast<double>(value), 0) + " ms";
}

juce::String dbToText(float value, int)
{
    // The threshold keeps a plus away from values that round to zero: 0.03 shows as "0.0 dB".
    // Negative values bring their own sign.
    return (value > 0.04f ? "+" : "") + fixed(value, 1) + " dB";
}

juce::String qToText(float value, int)
{
    return fixed(value, 2);
}

float textToPercent(const juce::String& text)
{
    // The number is always read as a percentage, so "0.5" means 0.005. Text without digits gives
    // 0, and "150" is limited to 1.
    return juce::jlimit(0.0f, 1.0f, text.retainCharacters("0123456789.").getFloatValue() / 100.0f);
}

float textToHz(const juce::String& text)
{
    const float number = text.retainCharacters("0123456789.").getFloatValue();
    // Any k in the text means kilohertz: "1.25 kHz" and "1.25k" both give 1250.
    return text.containsIgnoreCase("k") ? number * 1000.0f : number;
}

float textToNumber(const juce::String& text)
{
    // The minus is kept for gains, while a plus and the unit are dropped: "+3.0 dB" gives 3 and
    // "-4.5 dB" gives -4.5.
    return text.retainCharacters("0123456789.-").getFloatValue();
}

} // namespace darv
