#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Stand-in for the horizon view at the canvas rectangle (12, 48, 700, 500). It
// has no renderer, so the canvas paints the rectangle itself. Message thread.
class UfukView : public juce::Component
{
  public:
    // The renderer's face as the editor sees it.
    struct Renderer
    {
        virtual ~Renderer() = default;
        virtual bool isSoftware() const = 0;
    };

    explicit UfukView(DarvProcessor& p) : processor(p)
    {
        setTitle("Spectrum history, suppression needles, sensitivity curve and focus range");
        setBounds(12, 48, 700, 500);
        setOpaque(false);
        setInterceptsMouseClicks(true, false);
    }

    void attachRenderer(juce::Component& hostComponent, bool /*forceSoftware*/) { host = &hostComponent; }
    void detachRenderer() { renderer.reset(); }
    void updateRendererBounds() {}

    DarvProcessor& processor;
    std::unique_ptr<Renderer> renderer;
    juce::Component* host = nullptr;
    int frameRateCap = 0;
};

} // namespace darv::ui
