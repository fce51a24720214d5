#pragma once

// Helpers shared by the horizon tests: analysis frames published into a
// processor as its engines would, a driver that runs the horizon's per-frame
// pipeline (fetch, needles, scene steps, flags, frame) the way the horizon view
// does, without a window, and the comparison of two pictures of the horizon.

#include "horizon/AnalysisFetch.h"
#include "horizon/FrameBuilder.h"
#include "horizon/SceneState.h"
#include "processor/DarvProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kesta::test
{
// Publishes one analysis frame of the active engine's channel, with the
// publication divider set so that every frame goes through.
inline void publishFrame(darv::DarvProcessor& processor, int channel, int bins, double rate,
                         const std::vector<float>& spectrumDb, const std::vector<float>& gainDb,
                         float windowGainDb = 0.0f)
{
    const int engine = processor.activeEngineIndex.load();
    processor.editorsOpen.store(1);
    processor.tapDecimation[engine] = 1;
    processor.engines[engine].channels[channel].windowGainDb = windowGainDb;
    darv::AnalysisFrame frame;
    frame.sampleRate = rate;
    frame.numBins = bins;
    frame.magnitudeDb = spectrumDb.data();
    frame.gainDb = gainDb.data();
    darv::TapContext context{&processor, engine, channel, 0};
    darv::DarvProcessor::publishAnalysis(frame, &context);
}

// Runs frames as the horizon view does: fetch and pick, a number of 1/60 s
// steps, the view's choice of flags, and the build.
struct HorizonDriver
{
    explicit HorizonDriver(darv::DarvProcessor& processor) : fetch(processor) {}

    // One rendered frame with the given number of simulation steps.
    int frame(int steps = 1)
    {
        if (fetch.fetch())
            needleCount = fetch.pickNeedles(fetch.reductionDb, fetch.levelDb, needles);
        const int handed = fetch.valid != 0 ? needleCount : 0;
        for (int i = 0; i < steps; ++i)
        {
            scene.advanceClock(darv::ufuk::SceneState::stepMs);
            scene.updateNeedles(needles, handed);
            scene.stepHistory(fetch.sceneInputs());
        }
        int flags = 0, deltaFlags = 36;
        if (rebuild || frameCount == 0)
        {
            flags = 18;
            deltaFlags = 54;
            rebuild = false;
        }
        if (scene.deltaFade > 0.003 || prevDeltaFade > 0.003 || frameCount == 0)
            flags = deltaFlags;
        if (std::abs(scene.bypassFade - prevBypassFade) > 0.0001)
            flags |= 2;
        prevDeltaFade = scene.deltaFade;
        prevBypassFade = scene.bypassFade;
        darv::ufuk::buildFrame(scene, out, flags, 0.0);
        ++frameCount;
        return flags;
    }

    darv::ufuk::AnalysisFetch fetch;
    darv::ufuk::SceneState scene{darv::ufuk::SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0}};
    darv::ufuk::Frame out;
    darv::ufuk::Needle needles[8];
    int needleCount = 0;
    bool rebuild = true;
    int frameCount = 0;
    double prevDeltaFade = 0.0;
    double prevBypassFade = -1.0;
};

// The live items of a frame's layer.
inline const darv::ufuk::FrameItem* findItem(const darv::ufuk::Frame& frame, int layer, const std::string& name)
{
    for (int i = 0; i < frame.used[layer]; ++i)
        if (frame.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)].name == name)
            return &frame.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
    return nullptr;
}

// Mean per-channel difference (0..255) of two opaque pictures of the same size:
// over every pixel, and over the pixels where the reference differs from the
// bare background (where the items are).
struct PictureError
{
    double mean = 0;
    double meanInk = 0;
};

inline PictureError comparePictures(const juce::Image& picture, const juce::Image& reference,
                                    const juce::Image& background)
{
    const juce::Image::BitmapData pa(picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pr(reference, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(background, juce::Image::BitmapData::readOnly);
    const auto distance = [](juce::Colour a, juce::Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue());
    };
    double sum = 0, sumInk = 0;
    long ink = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour(x, y), r = pr.getPixelColour(x, y), b = pb.getPixelColour(x, y);
            const double e = distance(p, r) / 3.0;
            sum += e;
            if (distance(r, b) > 6)
            {
                sumInk += e;
                ++ink;
            }
        }
    return {sum / ((double)reference.getWidth() * reference.getHeight()), ink > 0 ? sumInk / ink : 0.0};
}

inline bool allFinite(const darv::ufuk::Frame& frame)
{
    for (int layer = 0; layer < darv::ufuk::Frame::layerCount; ++layer)
        for (int i = 0; i < frame.used[layer]; ++i)
        {
            const auto& item = frame.layers[static_cast<size_t>(layer)][static_cast<size_t>(i)];
            for (const auto& p : item.points)
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    return false;
            if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.w) || !std::isfinite(item.h) ||
                !std::isfinite(item.opacity) || !std::isfinite(item.width))
                return false;
        }
    return true;
}
} // namespace kesta::test
