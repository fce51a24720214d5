/*
 * Pins down how the plug-in's parameters look to a host: their order, ids, defaults, ranges and
 * value texts. The text tests call the darv formatting and parsing functions directly with plain
 * values such as 1000 Hz, while the layout tests build a DarvProcessor and go through its
 * parameters, which take normalised values from 0 to 1. The expected values stand in tables
 * written out by hand, so a change to the layout or to a text form has to be made here too. Tests
 * share no processor; the one process-wide state touched is the locale, which the test that
 * changes it puts back.
 */
#include "processor/ParameterLayout.h"
#include "processor/DarvProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

namespace
{
struct TextCase
{
    // The shape JUCE uses for value-to-text callbacks: a plain value and a maximum length. The
    // tables are run with 0 as the length and still expect the full text, so these functions must
    // not cut to it.
    juce::String (*function)(float, int);
    float value;
    const char* expected;
};

// Kept apart from the test so that the same table runs under the default locale and again under
// one with a decimal comma.
void expectValueTexts()
{
    // Percent ties go to the even number: 0.315 gives 31.5 and reads 32, and 0.325 gives 32.5 and
    // reads 32 as well. The unit and the number of decimals follow the value before rounding, so
    // 999.6 stays in hertz as "1000 Hz" and 9999 keeps two decimals as "10.00 kHz".
    const TextCase cases[] = {
        {darv::percentToText, 0.31f, "31 %"},   {darv::percentToText, 0.315f, "32 %"},
        {darv::percentToText, 0.325f, "32 %"},  {darv::percentToText, 0.0f, "0 %"},
        {darv::percentToText, 1.0f, "100 %"},   {darv::hzToText, 63.0f, "63 Hz"},
        {darv::hzToText, 999.6f, "1000 Hz"},    {darv::hzToText, 999.99994f, "1000 Hz"},
        {darv::hzToText, 1000.0f, "1.00 kHz"},  {darv::hzToText, 9999.0f, "10.00 kHz"},
        {darv::hzToText, 10000.0f, "10.0 kHz"}, {darv::hzToText, 12500.0f, "12.5 kHz"},
        {darv::hzToText, 20000.0f, "20.0 kHz"}, {darv::msToText, 5.0f, "5.0 ms"},
        {darv::msToText, 9.96f, "10.0 ms"},     {darv::msToText, 10.0f, "10 ms"},
        {darv::msToText, 31.6f, "31.6 ms"},     {darv::msToText, 40.0f, "40 ms"},
        {darv::msToText, 1000.0f, "1000 ms"},   {darv::dbToText, 3.0f, "+3.0 dB"},
        {darv::dbToText, 0.0f, "0.0 dB"},       {darv::dbToText, -6.5f, "-6.5 dB"},
        {darv::dbToText, 0.04f, "0.0 dB"},      {darv::dbToText, 0.05f, "+0.1 dB"},
        {darv::qToText, 1.5f, "1.50"},          {darv::qToText, 0.71f, "0.71"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.function(c.value, 0), juce::String(c.expected));
    }
}

TEST(ParameterTexts, ValueToText)
{
    expectValueTexts();
}

// Hosts may switch their process to a locale with a decimal comma; the texts
// must not follow, or "31,6 ms" typed back would read as 316.
struct DecimalComma : std::numpunct<char>
{
    // Only the decimal point differs; digit grouping stays at the numpunct default of none.
    char do_decimal_point() const override { return ','; }
};

TEST(ParameterTexts, ValueToTextIgnoresTheProcessLocale)
{
    // The new locale owns the facet and deletes it with its last reference, so there is no delete
    // here. A locale built around a custom facet has no name, and the standard leaves open whether
    // setting it globally touches the C locale, which is why the C side is switched separately
    // below.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    // Copied into a string because a later setlocale call may overwrite the text its returned
    // pointer refers to.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // The C locale too, where the system has one with a decimal comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;

    // On a system with none of the named locales this still checks the C++ side, since the facet
    // above needs no installed locale.
    expectValueTexts();

    // Both locales belong to the whole process, so later tests would inherit the comma if they
    // were left. The checks above use EXPECT, which does not return on failure, so a wrong text
    // still gets here.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
}

struct ParseCase
{
    float (*function)(const juce::String&);
    const char* text;
    float expected;
};

TEST(ParameterTexts, TextToValue)
{
    // The percent parser drops a minus sign ("-20 %" gives 0.2) and limits the result to 1. The
    // frequency parser multiplies by 1000 for a k in either case and applies no lower limit: "2"
    // is 2 Hz here, and only the parameter's range lifts it to 20. Text without a number gives 0.
    const ParseCase cases[] = {
        {darv::textToPercent, "31 %", 0.31f}, {darv::textToPercent, "150 %", 1.0f},
        {darv::textToPercent, "-20 %", 0.2f}, {darv::textToPercent, "abc", 0.0f},
        {darv::textToHz, "2k", 2000.0f},      {darv::textToHz, "1.5 kHz", 1500.0f},
        {darv::textToHz, "1.5K", 1500.0f},    {darv::textToHz, "2", 2.0f},
        {darv::textToHz, "440 Hz", 440.0f},   {darv::textToNumber, "-6.5 dB", -6.5f},
        {darv::textToNumber, "40 ms", 40.0f}, {darv::textToNumber, "1.50", 1.5f},
        {darv::textToNumber, "none", 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Compares to within four units in the last place, as the division by 100 or the
        // multiplication by 1000 may round.
        EXPECT_FLOAT_EQ(c.function(c.text), c.expected);
    }
}

struct ParameterRow
{
    const char* id;
    const char* name;
    // Choices and switches hold their index as a float, so 1 for quality means the second choice.
    float defaultValue; // plain
    // Compared with JUCE's version hint, which Audio Unit builds use to order parameters: one
    // added later takes a higher hint so that the older ones keep their places.
    int version;
};

// The row's position is part of what is tested: row i is compared with the processor's parameter
// i. A new parameter needs a row here, a new array size and a new count in the test below, as well
// as a row in the table of ranges further down.
const ParameterRow parameterRows[34] = {
    {"depth", "Depth", 0.31f, 1},
    {"sharpness", "Sharpness", 0.5f, 1},
    {"selectivity", "Selectivity", 0.5f, 1},
    {"focus_low", "Focus Low", 20.0f, 1},
    {"focus_high", "Focus High", 20000.0f, 1},
    {"mix", "Mix", 1.0f, 1},
    {"delta", "Delta", 0.0f, 1},
    {"bypass", "Bypass", 0.0f, 1},
    {"attack", "Attack", 40.0f, 2},
    {"release", "Release", 220.0f, 2},
    {"mode", "Mode", 0.0f, 2},
    {"stereo", "Stereo", 0.0f, 2},
    {"quality", "Quality", 1.0f, 2},
    {"trim", "Trim", 0.0f, 2},
    {"b1_type", "Band 1 Type", 1.0f, 2},
    {"b1_freq", "Band 1 Freq", 63.0f, 2},
    {"b1_gain", "Band 1 Gain", 0.0f, 2},
    {"b1_q", "Band 1 Q", 0.71f, 2},
    {"b2_type", "Band 2 Type", 0.0f, 2},
    {"b2_freq", "Band 2 Freq", 250.0f, 2},
    {"b2_gain", "Band 2 Gain", 0.0f, 2},
    {"b2_q", "Band 2 Q", 1.0f, 2},
    {"b3_type", "Band 3 Type", 0.0f, 2},
    {"b3_freq", "Band 3 Freq", 1000.0f, 2},
    {"b3_gain", "Band 3 Gain", 0.0f, 2},
    {"b3_q", "Band 3 Q", 1.0f, 2},
    {"b4_type", "Band 4 Type", 0.0f, 2},
    {"b4_freq", "Band 4 Freq", 4000.0f, 2},
    {"b4_gain", "Band 4 Gain", 0.0f, 2},
    {"b4_q", "Band 4 Q", 1.0f, 2},
    {"b5_type", "Band 5 Type", 2.0f, 2},
    {"b5_freq", "Band 5 Freq", 11000.0f, 2},
    {"b5_gain", "Band 5 Gain", 0.0f, 2},
    {"b5_q", "Band 5 Q", 0.71f, 2},
};

TEST(ParameterLayout, ThirtyFourParametersInHostOrder)
{
    darv::DarvProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a wrong count, so the loop below can't index past the end of the list.
    ASSERT_EQ(params.size(), 34);
    for (int i = 0; i < 34; ++i)
    {
        const auto& row = parameterRows[i];
        SCOPED_TRACE(row.id);
        // The processor's list holds the base parameter type; the id, the version hint and the
        // conversion to plain values need the ranged one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), juce::String(row.id));
        EXPECT_EQ(p->getName(100), juce::String(row.name));
        EXPECT_EQ(p->getVersionHint(), row.version);
        // The value texts carry their own unit, so a label as well could make a host show it
        // twice.
        EXPECT_EQ(p->getLabel(), juce::String());
        EXPECT_TRUE(p->isAutomatable());
        // Plain defaults travel through the normalised range in single
        // precision, so 11000 Hz comes back as 10999.998.
        const float tolerance = 1e-4f + std::abs(row.defaultValue) * 1e-6f;
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), row.defaultValue, tolerance);
        // The raw value the processor reads is already plain, so it needs no conversion, unlike
        // the normalised default on the line before.
        EXPECT_NEAR(processor.apvts.getRawParameterValue(row.id)->load(), row.defaultValue, tolerance);
    }
    // Compares pointers: the host's bypass must be the very parameter in the tree, not a second
    // one with the same meaning.
    EXPECT_EQ(processor.getBypassParameter(), processor.apvts.getParameter("bypass"));
}

TEST(ParameterLayout, SkewedRangesMeetTheirCentres)
{
    darv::DarvProcessor processor;
    // The skew is log(0.5) / log((centre - start) / (end - start)). For release, from 40 to 1000
    // with its centre at 200, that is log(0.5) / log(160 / 960) = 0.38685. Changing an end of a
    // range therefore changes the skew even if the centre stays.
    struct
    {
        const char* id;
        float skew, centre;
    } cases[] = {{"focus_low", 0.2299045f, 1000.0f}, {"focus_high", 0.2299045f, 1000.0f},
                 {"b3_freq", 0.2299045f, 1000.0f},   {"attack", 0.3479500f, 31.6f},
                 {"release", 0.3868528f, 200.0f},    {"b5_q", 0.3728805f, 1.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* p = processor.apvts.getParameter(c.id);
        EXPECT_NEAR(p->getNormalisableRange().skew, c.skew, 1e-6f);
        EXPECT_NEAR(p->convertFrom0to1(0.5f), c.centre, c.centre * 1e-5f);
        // An interval of 0 means no snapping, so automation can reach values between any round
        // steps.
        EXPECT_EQ(p->getNormalisableRange().interval, 0.0f);
    }
}

TEST(ParameterLayout, TextsThroughTheParameters)
{
    darv::DarvProcessor processor;
    // Takes a plain value and normalises it first, since getText expects 0 to 1. The text is thus
    // made from a value that has been through the range and back, with the rounding that brings,
    // unlike in the direct tables above.
    auto text = [&](const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        return p->getText(p->convertTo0to1(plain), 100);
    };
    EXPECT_EQ(text("depth", 0.31f), "31 %");
    EXPECT_EQ(text("focus_low", 2000.0f), "2.00 kHz");
    // 1000 Hz comes back from the normalised range as 999.99994 and must
    // still read as a round number.
    EXPECT_EQ(text("focus_low", 1000.0f), "1000 Hz");
    EXPECT_EQ(text("attack", 40.0f), "40 ms");
    EXPECT_EQ(text("trim", 3.0f), "+3.0 dB");
    EXPECT_EQ(text("b1_q", 0.71f), "0.71");
    // Choices are addressed by index: 2 is the last of quality's three.
    EXPECT_EQ(text("quality", 2.0f), "HIGH");
    EXPECT_EQ(text("stereo", 2.0f), "M/S");
    EXPECT_EQ(text("b1_type", 1.0f), "LOW SHELF");

    auto* focusLow = processor.apvts.getParameter("focus_low");
    // getValueForText returns a normalised value, so it is converted back before comparing in
    // hertz.
    EXPECT_NEAR(focusLow->convertFrom0to1(focusLow->getValueForText("2k")), 2000.0f, 0.01f);
    // The parser reads 2 Hz, which lies below the range and ends up at its start, 20 Hz.
    EXPECT_NEAR(focusLow->convertFrom0to1(focusLow->getValueForText("2")), 20.0f, 0.001f);
    auto* attack = processor.apvts.getParameter("attack");
    // Text without a number parses as 0, which the range lifts to its lowest attack, 5 ms.
    EXPECT_NEAR(attack->convertFrom0to1(attack->getValueForText("none")), 5.0f, 0.001f);
    auto* quality = processor.apvts.getParameter("quality");
    // The last of three choices, index 2, normalises to 2 / 2 = 1.
    EXPECT_NEAR(quality->getValueForText("HIGH"), 1.0f, 1e-6f);
}

// The 34 parameters less the five named at the end. The order is the list's own and not the
// host's: mix is at 6 here but at 5 among the parameters.
TEST(ParameterLayout, PresetIdsAreTheTwentyNineStored)
{
    const auto& ids = darv::presetParameterIds();
    ASSERT_EQ(ids.size(), 29u);
    EXPECT_EQ(ids[0], "depth");
    EXPECT_EQ(ids[6], "mix");
    EXPECT_EQ(ids[8], "focus_high");
    EXPECT_EQ(ids[9], "b1_type");
    EXPECT_EQ(ids[28], "b5_q");
    for (const char* never : {"delta", "bypass", "stereo", "quality", "trim"})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), juce::String(never)), ids.end()) << never;
}
} // namespace

namespace
{
// Both ends of every range, and the quarters of the continuous linear ones
// (the skewed ones meet their centres above): a band gain reaches plus and
// minus 12 dB, the trim too.
TEST(ParameterLayout, EveryRangeEndsWhereItShould)
{
    darv::DarvProcessor processor;
    const struct
    {
        const char* id;
        float start, end;
        // Set for the continuous ranges without skew, where a quarter of the way in is a quarter
        // of the span. Switches and choices are false too, as they snap to whole steps.
        bool linear;
    } ranges[] = {
        {"depth", 0.0f, 1.0f, true},
        {"sharpness", 0.0f, 1.0f, true},
        {"selectivity", 0.0f, 1.0f, true},
        {"focus_low", 20.0f, 20000.0f, false},
        {"focus_high", 20.0f, 20000.0f, false},
        {"mix", 0.0f, 1.0f, true},
        {"delta", 0.0f, 1.0f, false},
        {"bypass", 0.0f, 1.0f, false},
        {"attack", 5.0f, 200.0f, false},
        {"release", 40.0f, 1000.0f, false},
        {"mode", 0.0f, 1.0f, false},
        {"stereo", 0.0f, 2.0f, false},
        {"quality", 0.0f, 2.0f, false},
        {"trim", -12.0f, 12.0f, true},
        {"b1_type", 0.0f, 2.0f, false},
        {"b1_freq", 20.0f, 20000.0f, false},
        {"b1_gain", -12.0f, 12.0f, true},
        {"b1_q", 0.3f, 8.0f, false},
        {"b2_type", 0.0f, 2.0f, false},
        {"b2_freq", 20.0f, 20000.0f, false},
        {"b2_gain", -12.0f, 12.0f, true},
        {"b2_q", 0.3f, 8.0f, false},
        {"b3_type", 0.0f, 2.0f, false},
        {"b3_freq", 20.0f, 20000.0f, false},
        {"b3_gain", -12.0f, 12.0f, true},
        {"b3_q", 0.3f, 8.0f, false},
        {"b4_type", 0.0f, 2.0f, false},
        {"b4_freq", 20.0f, 20000.0f, false},
        {"b4_gain", -12.0f, 12.0f, true},
        {"b4_q", 0.3f, 8.0f, false},
        {"b5_type", 0.0f, 2.0f, false},
        {"b5_freq", 20.0f, 20000.0f, false},
        {"b5_gain", -12.0f, 12.0f, true},
        {"b5_q", 0.3f, 8.0f, false},
    };
    // Makes a parameter added without a row here fail the test rather than go unchecked.
    ASSERT_EQ(std::size(ranges), static_cast<std::size_t>(processor.getParameters().size()));
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(r.id);
        auto* p = processor.apvts.getParameter(r.id);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->convertFrom0to1(0.0f), r.start);
        EXPECT_FLOAT_EQ(p->convertFrom0to1(1.0f), r.end);
        // Values outside the range must be clamped to its ends: -80 Hz for focus_low normalises to
        // 0, and 20100 Hz to 1.
        EXPECT_FLOAT_EQ(p->convertTo0to1(r.start - 100.0f), 0.0f);
        EXPECT_FLOAT_EQ(p->convertTo0to1(r.end + 100.0f), 1.0f);
        if (r.linear)
        {
            // For trim this is -12 + 0.25 * 24 = -6 dB, and at three quarters +6 dB.
            EXPECT_NEAR(p->convertFrom0to1(0.25f), r.start + 0.25f * (r.end - r.start), 1e-5f);
            EXPECT_NEAR(p->convertFrom0to1(0.75f), r.start + 0.75f * (r.end - r.start), 1e-5f);
        }
    }
}
} // namespace

namespace
{
// Every value text just below, at and just above the places where its form
// changes: a unit switch, a rounding step, a sign, a change of decimals. What
// the host's generic editor and automation lanes show.
TEST(ParameterTexts, FormChangesAtTheirBoundaries)
{
    const TextCase cases[] = {
        // Percent: value x 100 rounded in single precision, ties to even.
        {darv::percentToText, 0.004f, "0 %"},
        {darv::percentToText, 0.006f, "1 %"},
        {darv::percentToText, 0.125f, "12 %"},
        {darv::percentToText, 0.375f, "38 %"},
        {darv::percentToText, 0.625f, "62 %"},
        {darv::percentToText, 0.994f, "99 %"},
        {darv::percentToText, 0.996f, "100 %"},
        // Frequency: whole hertz below 1000, then kHz with 2 decimals, then 1.
        {darv::hzToText, 20.0f, "20 Hz"},
        {darv::hzToText, 998.5f, "998 Hz"},
        {darv::hzToText, 999.4f, "999 Hz"},
        {darv::hzToText, 999.5f, "1000 Hz"},
        {darv::hzToText, 1000.0f, "1.00 kHz"},
        {darv::hzToText, 1004.9f, "1.00 kHz"},
        {darv::hzToText, 1005.1f, "1.01 kHz"},
        {darv::hzToText, 9994.0f, "9.99 kHz"},
        {darv::hzToText, 9996.0f, "10.00 kHz"},
        {darv::hzToText, 9999.99f, "10.00 kHz"},
        {darv::hzToText, 10000.0f, "10.0 kHz"},
        {darv::hzToText, 10049.0f, "10.0 kHz"},
        {darv::hzToText, 10051.0f, "10.1 kHz"},
        {darv::hzToText, 19949.0f, "19.9 kHz"},
        {darv::hzToText, 19951.0f, "20.0 kHz"},
        // Milliseconds: one decimal below 10, then at most six significant
        // digits without trailing zeros.
        {darv::msToText, 9.94f, "9.9 ms"},
        {darv::msToText, 9.99f, "10.0 ms"},
        {darv::msToText, 10.0f, "10 ms"},
        {darv::msToText, 10.5f, "10.5 ms"},
        {darv::msToText, 123.45678f, "123.457 ms"},
        {darv::msToText, 199.99f, "199.99 ms"},
        {darv::msToText, 200.0f, "200 ms"},
        {darv::msToText, 999.999f, "999.999 ms"},
        {darv::msToText, 999.9999f, "1000 ms"},
        // Decibels: a plus sign only above 0.04, whatever the rounding shows.
        {darv::dbToText, 0.038f, "0.0 dB"},
        {darv::dbToText, 0.042f, "+0.0 dB"},
        {darv::dbToText, -0.04f, "-0.0 dB"},
        {darv::dbToText, -0.05f, "-0.1 dB"},
        {darv::dbToText, 0.96f, "+1.0 dB"},
        {darv::dbToText, -0.96f, "-1.0 dB"},
        {darv::dbToText, 12.0f, "+12.0 dB"},
        {darv::dbToText, -12.0f, "-12.0 dB"},
        // Q: two decimals.
        {darv::qToText, 0.3f, "0.30"},
        {darv::qToText, 1.234f, "1.23"},
        {darv::qToText, 1.236f, "1.24"},
        {darv::qToText, 8.0f, "8.00"},
    };
    for (const auto& c : cases)
    {
        // Several rows share an expected text, such as "10.0 kHz", so the value goes into the
        // trace to tell them apart.
        SCOPED_TRACE(juce::String(c.value, 6) + " -> " + c.expected);
        EXPECT_EQ(c.function(c.value, 0), juce::String(c.expected));
    }
}

TEST(ParameterTexts, ParsersAtTheirEnds)
{
    // Percent texts keep their fraction when read ("0.5 %" gives 0.005), though the shown text has
    // none. An empty text and a "k" without digits give 0, and "-0.0 dB" passes as 0 because
    // negative zero compares equal to zero.
    const ParseCase cases[] = {
        {darv::textToPercent, "0 %", 0.0f},
        {darv::textToPercent, "0.5 %", 0.005f},
        {darv::textToPercent, "99.9 %", 0.999f},
        {darv::textToPercent, "100 %", 1.0f},
        {darv::textToPercent, "100.5 %", 1.0f},
        {darv::textToPercent, "", 0.0f},
        {darv::textToHz, "999 Hz", 999.0f},
        {darv::textToHz, "1.00 kHz", 1000.0f},
        {darv::textToHz, "10.0 kHz", 10000.0f},
        {darv::textToHz, "20.0 kHz", 20000.0f},
        {darv::textToHz, "0.02k", 20.0f},
        {darv::textToHz, "k", 0.0f},
        {darv::textToNumber, "+3.0 dB", 3.0f},
        {darv::textToNumber, "-12.0 dB", -12.0f},
        {darv::textToNumber, "-0.0 dB", 0.0f},
        {darv::textToNumber, "5.0 ms", 5.0f},
        {darv::textToNumber, "123.457 ms", 123.457f},
        {darv::textToNumber, "0.30", 0.3f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(c.function(c.text), c.expected);
    }
}

// A user who types back the text a value shows gets a value that shows the
// same text, for every value the text can show: the grid of each form over
// the whole range of the parameters that use it.
TEST(ParameterTexts, EveryShownTextReadsBackToItself)
{
    struct Form
    {
        const char* what;
        juce::String (*toText)(float, int);
        float (*fromText)(const juce::String&);
        std::vector<float> grid;
    };
    // Both ends are included. The count is rounded, not truncated, because a quotient such as 4.9
    // / 0.1 may fall just short of 49 and lose the last value. Each value is computed from its
    // index so that rounding errors don't add up along the grid.
    auto steps = [](float from, float to, float step)
    {
        std::vector<float> values;
        const int count = static_cast<int>(std::lround((to - from) / step));
        for (int i = 0; i <= count; ++i)
            values.push_back(from + static_cast<float>(i) * step);
        return values;
    };
    auto join = [](std::vector<float> a, const std::vector<float>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The step of each grid matches the last digit the text shows there: 1 Hz below 1000, 10 Hz
    // for kHz with two decimals, 100 Hz with one. Above 10 ms, where the text can show finer
    // values, half milliseconds stand in as a sample.
    const Form forms[] = {
        {"percent", darv::percentToText, darv::textToPercent, steps(0.0f, 1.0f, 0.01f)},
        {"frequency", darv::hzToText, darv::textToHz,
         join(join(steps(20.0f, 999.0f, 1.0f), steps(1000.0f, 9990.0f, 10.0f)), steps(10000.0f, 20000.0f, 100.0f))},
        {"milliseconds", darv::msToText, darv::textToNumber,
         join(steps(5.0f, 9.9f, 0.1f), steps(10.0f, 1000.0f, 0.5f))},
        {"decibels", darv::dbToText, darv::textToNumber, steps(-12.0f, 12.0f, 0.1f)},
        {"Q", darv::qToText, darv::textToNumber, steps(0.3f, 8.0f, 0.01f)},
    };
    for (const auto& form : forms)
    {
        SCOPED_TRACE(form.what);
        for (const float value : form.grid)
        {
            const auto shown = form.toText(value, 0);
            // Compares texts and not values, since the first formatting may already have rounded
            // the value. ASSERT ends the test at the first mismatch, which keeps a broken form
            // from reporting its whole grid.
            ASSERT_EQ(form.toText(form.fromText(shown), 0), shown) << value;
        }
    }
}

// The texts at both ends of every continuous parameter, through the
// parameter as a host asks for them.
TEST(ParameterLayout, TextsAtTheEndsOfEveryRange)
{
    darv::DarvProcessor processor;
    // The bands are covered by one frequency, one gain and one Q, taken from different bands.
    const struct
    {
        const char* id;
        const char* atStart;
        const char* atEnd;
    } cases[] = {
        {"depth", "0 %", "100 %"},        {"sharpness", "0 %", "100 %"},       {"selectivity", "0 %", "100 %"},
        {"mix", "0 %", "100 %"},          {"focus_low", "20 Hz", "20.0 kHz"},  {"focus_high", "20 Hz", "20.0 kHz"},
        {"attack", "5.0 ms", "200 ms"},   {"release", "40 ms", "1000 ms"},     {"trim", "-12.0 dB", "+12.0 dB"},
        {"b1_freq", "20 Hz", "20.0 kHz"}, {"b5_gain", "-12.0 dB", "+12.0 dB"}, {"b3_q", "0.30", "8.00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* p = processor.apvts.getParameter(c.id);
        ASSERT_NE(p, nullptr);
        // getText takes the normalised value, so 0 and 1 are the ends whatever the skew of the
        // range.
        EXPECT_EQ(p->getText(0.0f, 100), juce::String(c.atStart));
        EXPECT_EQ(p->getText(1.0f, 100), juce::String(c.atEnd));
        // Typed back, each end text lands on its end.
        EXPECT_FLOAT_EQ(p->getValueForText(c.atStart), 0.0f);
        EXPECT_FLOAT_EQ(p->getValueForText(c.atEnd), 1.0f);
    }
}
} // namespace
