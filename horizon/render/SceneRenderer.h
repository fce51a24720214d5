#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace darv::ufuk
{
struct Frame;
}

namespace darv::scene
{

// What draws the horizon. The view (darv::ui::UfukView) owns exactly one renderer
// at a time, deletes it through this interface and replaces it when it fails; the
// editor only asks it whether it draws in software. Every operation is called on
// the message thread; implementations that draw on another thread keep that
// behind their own lock.
class SceneRenderer
{
  public:
    virtual ~SceneRenderer() = default;

    // A short fixed identifier: "software" or "opengl".
    virtual const char* name() const = 0;

    // Binds to the host component (the editor, which carries an OpenGL context
    // when there is one) and to the view. False when the renderer cannot draw.
    virtual bool attach(juce::Component& host, juce::Component& view) = 0;

    // Releases what attach bound; the view calls it before deleting the renderer.
    virtual void detach() = 0;

    // The renderer can show frames now.
    virtual bool isReady() const = 0;

    // The renderer failed for good; the view replaces it with the software one.
    virtual bool hasFailed() const = 0;

    // One line for the "[Scene] " log lines.
    virtual juce::String describe() const = 0;

    // The view's bounds in the host's coordinates, after every move or resize.
    virtual void setViewBounds(juce::Rectangle<float> bounds) = 0;

    // Hands over the frame just built. The view owns the frame and keeps it alive
    // as long as the renderer, so a renderer may keep the pointer.
    virtual void submit(const darv::ufuk::Frame& frame) = 0;

    // Asks for the submitted frame to be shown.
    virtual void requestRedraw() = 0;

    // True when the renderer draws inside the view's component painting.
    virtual bool isSoftware() const = 0;

    // Called from the view's paint, with the context already in canvas
    // coordinates; draws the submitted frame when the renderer draws in software.
    virtual void paint(juce::Graphics& g) = 0;

    // Draws a frame into a new image of 700 x scale by 500 x scale pixels.
    virtual bool renderToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out) = 0;
};

} // namespace darv::scene
