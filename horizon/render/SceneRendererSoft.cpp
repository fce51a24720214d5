/*
 * Drawing takes two steps: submit stores the frame's address and requestRedraw marks the view
 * dirty, then paint draws whatever that address holds when JUCE repaints.
 */
#include "horizon/render/SceneRendererSoft.h"

#include "horizon/render/SceneDrawing.h"

namespace darv::scene
{

SceneRendererSoft::SceneRendererSoft(juce::Component& viewComponent) : view(&viewComponent) {}

const char* SceneRendererSoft::name() const
{
    return "software";
}

bool SceneRendererSoft::attach(juce::Component&, juce::Component& newView)
{
    view = &newView;
    return true;
}

void SceneRendererSoft::detach()
{
    // The frame pointer stays set, so paint can still draw; only requestRedraw goes quiet until
    // the next attach.
    view = nullptr;
}

bool SceneRendererSoft::isReady() const
{
    return true;
}

bool SceneRendererSoft::hasFailed() const
{
    return false;
}

juce::String SceneRendererSoft::describe() const
{
    return "software (juce::Graphics)";
}

void SceneRendererSoft::setViewBounds(juce::Rectangle<float>) {}

void SceneRendererSoft::submit(const darv::ufuk::Frame& newFrame)
{
    // Must stay valid until replaced by another submit, since paint dereferences it later.
    frame = &newFrame;
}

void SceneRendererSoft::requestRedraw()
{
    if (view != nullptr)
        view->repaint();
}

bool SceneRendererSoft::isSoftware() const
{
    return true;
}

void SceneRendererSoft::paint(juce::Graphics& g)
{
    if (frame != nullptr)
        paintFrame(g, *frame, true);
}

bool SceneRendererSoft::renderToImage(const darv::ufuk::Frame& source, float scale, juce::Image& out)
{
    // Uses the frame passed in, so no earlier submit is needed.
    return renderFrameToImage(source, scale, out);
}

} // namespace darv::scene
