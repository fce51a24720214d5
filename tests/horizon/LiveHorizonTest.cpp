// The whole pipeline in-process: the resonant programme through the processor,
// the view's frames on its analysis, the software picture of the result.

#include "support/LiveHorizon.h"
#include "horizon/HorizonAxis.h"
#include "horizon/render/SceneDrawing.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using kesta::test::LiveHorizon;

bool isAmberish(juce::Colour c)
{
    return c.getRed() > 120 && c.getRed() > c.getBlue() + 60 && c.getGreen() > 60;
}

bool isLightInk(juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 140;
}

// The needle frequencies of the scene, as found.
std::vector<double> needleFrequencies(const darv::ufuk::SceneState& scene)
{
    std::vector<double> out;
    for (int i = 0; i < scene.needleCount; ++i)
        if (scene.needles[i].freqHz > 0.0)
            out.push_back(scene.needles[i].freqHz);
    return out;
}

TEST(LiveHorizon, ShowsTheProgrammeItsCutsAndItsHistory)
{
    LiveHorizon live;
    live.frames(9 * 60);
    auto& view = *live.view;
    ASSERT_TRUE(view.fetch.valid);
    EXPECT_EQ(view.scene.historyCount, 25);

    // Needles stand over the three resonances.
    const auto found = needleFrequencies(view.scene);
    for (double hz : kesta::test::kResonanceHz)
    {
        SCOPED_TRACE(hz);
        bool near = false;
        for (double f : found)
            near = near || std::abs(std::log2(f / hz)) < 0.1;
        EXPECT_TRUE(near);
    }

    // The peak readout: the largest cut in the focus range, in steps of 0.1 dB.
    EXPECT_GT(view.peakShown, 1.0);
    EXPECT_NEAR(view.peakShown * 10.0, std::round(view.peakShown * 10.0), 1e-9);

    juce::Image image;
    ASSERT_TRUE(view.renderer->renderToImage(view.frame, 1.0f, image));
    // The front ridge: one run over all columns, standing higher (smaller y)
    // at every resonance than a third of an octave below it, and drawn there in
    // light ink.
    const auto& front = view.frame.layers[3][0];
    ASSERT_EQ(front.points.size(), 351u);
    const auto ridgeY = [&front](double hz)
    {
        const int c = juce::jlimit(0, 350, juce::roundToInt((darv::ufuk::frequencyToX(hz) - 12.0) / 2.0));
        return front.points[static_cast<size_t>(c)].y;
    };
    for (double hz : kesta::test::kResonanceHz)
    {
        SCOPED_TRACE(hz);
        EXPECT_LT(ridgeY(hz), ridgeY(hz / 1.26) - 8.0f);
        const double floorHz = hz / 1.26;
        const int px = juce::roundToInt(darv::ufuk::frequencyToX(floorHz) - 12.0);
        const int py = juce::roundToInt(ridgeY(floorHz) - 48.0f);
        bool inked = false;
        for (int dy = -2; dy <= 2; ++dy)
            inked = inked || isLightInk(image.getPixelAt(px, py + dy));
        EXPECT_TRUE(inked);
    }

    // Amber: needle caps at y 74 and valleys in the history where the cuts are.
    int capPixels = 0, valleyPixels = 0;
    for (double hz : kesta::test::kResonanceHz)
    {
        const int px = juce::roundToInt(darv::ufuk::frequencyToX(hz) - 12.0);
        for (int dx = -3; dx <= 3; ++dx)
        {
            capPixels += isAmberish(image.getPixelAt(px + dx, 74 - 48)) ? 1 : 0;
            for (int py = 168 - 48; py < 452 - 48; ++py)
                valleyPixels += isAmberish(image.getPixelAt(px + dx, py)) ? 1 : 0;
        }
    }
    EXPECT_GT(capPixels, 3);
    EXPECT_GT(valleyPixels, 20);

    // Far from every cut (100..150 Hz holds only the tone's low partials, which
    // the default focus leaves alone at this depth) no amber appears in the history.
    int quietAmber = 0;
    for (int px = juce::roundToInt(darv::ufuk::frequencyToX(60.0) - 12.0);
         px < juce::roundToInt(darv::ufuk::frequencyToX(90.0) - 12.0); ++px)
        for (int py = 168 - 48; py < 452 - 48; ++py)
            quietAmber += isAmberish(image.getPixelAt(px, py)) ? 1 : 0;
    EXPECT_EQ(quietAmber, 0);
}

TEST(LiveHorizon, FramesAllocateNothingOnceWarm)
{
    LiveHorizon live;
    live.frames(9 * 60);
    // Audio first, outside the count: only the view's frames are measured.
    std::size_t allocations = 0;
    for (int i = 0; i < 120; ++i)
    {
        live.feed();
        kesta::test::ScopedAllocationCount count;
        live.view->renderFrame(1.0 / 60.0);
        allocations += count.allocations();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(LiveHorizon, StaysFiniteUnderHostileAudio)
{
    LiveHorizon live;
    live.frames(60);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 1e-42f, 0.0f};
    for (int f = 0; f < 90; ++f)
    {
        for (int i = 0; i < LiveHorizon::samplesPerFrame; ++i)
            live.signal[static_cast<size_t>((live.position + i) % live.signal.size())] =
                values[(i + f) % std::size(values)];
        live.frame();
    }
    const auto& frame = live.view->frame;
    for (int l = 0; l < darv::ufuk::Frame::layerCount; ++l)
        for (int i = 0; i < frame.used[l]; ++i)
        {
            const auto& item = frame.layers[static_cast<size_t>(l)][static_cast<size_t>(i)];
            SCOPED_TRACE(juce::String(l) + "/" + juce::String(i));
            ASSERT_TRUE(std::isfinite(item.opacity));
            ASSERT_TRUE(std::isfinite(item.x) && std::isfinite(item.y) && std::isfinite(item.w) &&
                        std::isfinite(item.h));
            for (const auto& p : item.points)
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    juce::Image image;
    EXPECT_TRUE(live.view->renderer->renderToImage(frame, 1.0f, image));
}

} // namespace
