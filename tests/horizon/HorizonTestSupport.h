#pragma once

// Helpers shared by the horizon tests: analysis frames published into a
// processor as its engines would, a driver that runs the horizon view's own
// per-frame pipeline (fetch, needles, scene steps, flags, frame) without a
// window, the comparison of two pictures of the horizon, and the editor shown
// on the desktop.

#include "horizon/AnalysisFetch.h"
#include "horizon/FrameBuilder.h"
#include "horizon/SceneState.h"
#include "horizon/UfukView.h"
#include "processor/DarvProcessor.h"
#include "ui/DarvEditor.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>
#include <memory>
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

// Runs frames through the horizon view's own frame rule (fetch and pick, the
// scene's 1/60 s steps, the choice of flags, the build) on a view without a
// renderer or a window. The parameter snapshot is left out: tests set the
// scene's config and ask for rebuilds themselves.
struct HorizonDriver
{
    explicit HorizonDriver(darv::DarvProcessor& processor)
        : view(processor), fetch(view.fetch), scene(view.scene), out(view.frame), rebuild(view.frameRebuild)
    {
        scene.config = darv::ufuk::SceneConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0};
    }

    // One frame with the given number of simulation steps; its flags.
    int frame(int steps = 1) { return view.stepAndBuildFrame(steps); }

    darv::ui::UfukView view;
    darv::ufuk::AnalysisFetch& fetch;
    darv::ufuk::SceneState& scene;
    darv::ufuk::Frame& out;
    // Set to rebuild the sensitivity and focus layers in the next frame.
    bool& rebuild;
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

// Makes the processor's editor and shows it on the desktop at (80, 80), as a
// host shows it; fails unless it is the plug-in's own editor and its horizon
// view has a renderer. The test takes it off the desktop again.
inline ::testing::AssertionResult showEditorOnDesktop(darv::DarvProcessor& processor,
                                                      std::unique_ptr<juce::AudioProcessorEditor>& made,
                                                      darv::DarvEditor*& editor)
{
    made.reset(processor.createEditor());
    editor = dynamic_cast<darv::DarvEditor*>(made.get());
    if (editor == nullptr)
        return ::testing::AssertionFailure() << "the processor made no DarvEditor";
    editor->setTopLeftPosition(80, 80);
    editor->addToDesktop(0);
    editor->setVisible(true);
    if (editor->ufukView->renderer == nullptr)
        return ::testing::AssertionFailure() << "the horizon view has no renderer";
    return ::testing::AssertionSuccess();
}
} // namespace kesta::test
