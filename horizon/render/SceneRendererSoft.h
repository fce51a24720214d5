#pragma once

#include "horizon/render/SceneRenderer.h"

namespace darv::scene
{

// The software renderer: keeps the submitted frame and draws it with
// juce::Graphics inside the horizon view's own paint. Made and owned by the view
// when OpenGL is not tried or has failed; message thread only. It never copies
// the frame: the view owns it and outlives the renderer.
class SceneRendererSoft : public SceneRenderer
{
  public:
    explicit SceneRendererSoft(juce::Component& viewComponent);

    const char* name() const override;
    bool attach(juce::Component& host, juce::Component& view) override;
    void detach() override;
    bool isReady() const override;
    bool hasFailed() const override;
    juce::String describe() const override;
    void setViewBounds(juce::Rectangle<float> bounds) override;
    void submit(const darv::ufuk::Frame& frame) override;
    void requestRedraw() override;
    bool isSoftware() const override;
    void paint(juce::Graphics& g) override;
    bool renderToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out) override;

  private:
    juce::Component* view = nullptr;
    const darv::ufuk::Frame* frame = nullptr;
};

} // namespace darv::scene
