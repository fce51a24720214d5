// A band handle of the horizon dragged in the hosted editor with X-level
// pointer input: the host sees the band's frequency and gain move in one pair
// of gestures, and one UNDO clicked on the strip brings both back.

#include "horizon/HorizonAxis.h"
#include "host/HostEditorFixture.h"
#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unistd.h>

namespace
{
using kesta::test::HostEditorWindow;
using kesta::test::HostGestures;

class HostHorizonDragTest : public kesta::test::HostEditorFixture
{
};

TEST_F(HostHorizonDragTest, DraggingABandHandleMovesFrequencyAndGainAndOneUndoRestoresBoth)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_TRUE(kesta::test::loadPreparedPlugin(plugin));
    auto* freq = kesta::test::findParameter(*plugin, "Band 3 Freq");
    auto* gain = kesta::test::findParameter(*plugin, "Band 3 Gain");
    ASSERT_NE(freq, nullptr);
    ASSERT_NE(gain, nullptr);
    // The plug-in's own ranges, to read the host's normalised values in Hz and dB.
    darv::DarvProcessor reference;
    auto* freqRange = reference.apvts.getParameter("b3_freq");
    auto* gainRange = reference.apvts.getParameter("b3_gain");
    const auto hz = [&] { return freqRange->convertFrom0to1(freq->getValue()); };
    const auto db = [&] { return gainRange->convertFrom0to1(gain->getValue()); };
    const float startFreq = freq->getValue();
    const float startGain = gain->getValue();
    ASSERT_NEAR(hz(), 1000.0f, 0.5f);
    ASSERT_NEAR(db(), 0.0f, 1e-4f);

    HostGestures gestures(*plugin);
    HostEditorWindow window(x);
    kesta::x::Geometry g;
    ASSERT_TRUE(kesta::test::openAtWidth(window, *plugin, 1500, g));
    const auto id = window.pluginWindow();
    kesta::test::pumpMessages(300); // the horizon's first frames place the handles

    // Every band is flat by default, so band 3's handle sits on the 0 dB line
    // (y 106) at 1 kHz. Drag it 100 units right and 40 up: +10 dB.
    const float x0 = static_cast<float>(darv::ufuk::frequencyToX(1000.0));
    const auto from = kesta::x::canvasToWindow(g, {x0, 106.0f});
    const auto to = kesta::x::canvasToWindow(g, {x0 + 100.0f, 66.0f});
    kesta::x::drag(x, id, from, to, 12);
    ASSERT_TRUE(kesta::test::pumpUntil([&] { return gestures.ends[gain->getParameterIndex()] >= 1; }))
        << "the host saw no gesture end on the gain";
    kesta::test::pumpMessages(100);

    const double expectedHz = darv::ufuk::xToFrequency(x0 + 100.0f);
    EXPECT_NEAR(hz(), expectedHz, expectedHz * 0.01);
    EXPECT_NEAR(db(), 10.0f, 0.2f);
    EXPECT_EQ(gestures.begins[freq->getParameterIndex()], 1);
    EXPECT_EQ(gestures.ends[freq->getParameterIndex()], 1);
    EXPECT_EQ(gestures.begins[gain->getParameterIndex()], 1);
    EXPECT_EQ(gestures.ends[gain->getParameterIndex()], 1);
    for (const auto& [index, n] : gestures.begins)
        if (index != freq->getParameterIndex() && index != gain->getParameterIndex())
            ADD_FAILURE() << "unexpected gesture on parameter " << index;

    // One UNDO on the strip brings both back.
    const auto undo = kesta::x::canvasToWindow(g, {202.0f, 20.0f});
    kesta::x::click(x, id, undo.x, undo.y);
    ASSERT_TRUE(kesta::test::pumpUntil(
        [&]
        { return std::abs(freq->getValue() - startFreq) < 1e-4f && std::abs(gain->getValue() - startGain) < 1e-4f; }))
        << "frequency " << hz() << " Hz, gain " << db() << " dB";

    window.close();
    plugin->releaseResources();
}
} // namespace
