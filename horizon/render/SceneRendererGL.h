#pragma once

#include "horizon/render/MeshBuilder.h"
#include "horizon/render/RendererChoice.h"
#include "horizon/render/SceneRenderer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace darv::scene
{

// Draws the horizon with OpenGL 3.2 core. An OpenGL context is attached to the
// host component (the editor); each submitted frame is turned into one
// triangle mesh on the message thread and drawn with one call on JUCE's render
// thread, scissored to the view's rectangle, with anti-aliasing from coverage
// terms in the fragment shader. The host's normal painting is composed over
// it, so the view's second pass and the overlay land on top.
//
// Owned by the horizon view. Message thread: the SceneRenderer operations and
// destruction. Render thread: newOpenGLContextCreated, renderOpenGL and the
// image job, which make and use every GL object. openGLContextClosing releases
// them on whichever thread JUCE calls it from, with the context current: the
// message thread inside detach (JUCE 7 takes the context off its render
// thread first), the render thread when the context is lost.
// meshLock guards pending, pendingReady, viewBounds, renderScale and the two
// texts, and is held only for a swap or a copy. It never shows an error: it
// logs the reason and reports hasFailed, and the view falls back to the
// software renderer.
class SceneRendererGL : public SceneRenderer, public juce::OpenGLRenderer
{
  public:
    SceneRendererGL();
    ~SceneRendererGL() override;

    const char* name() const override { return "opengl"; }
    bool attach(juce::Component& host, juce::Component& view) override;
    void detach() override;
    bool isReady() const override;
    bool hasFailed() const override;
    juce::String describe() const override;
    void setViewBounds(juce::Rectangle<float> bounds) override;
    void submit(const darv::ufuk::Frame& frame) override;
    void requestRedraw() override;
    bool isSoftware() const override { return false; }
    void paint(juce::Graphics&) override {}
    bool renderToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // What the context said about its renderer when it came up (empty and -1
    // before that); the view decides from it whether to keep OpenGL.
    GlRendererFacts rendererFacts() const;

    // Device pixels per canvas unit that the next submit builds for.
    float submitPixelScale() const;

    // How many meshes the render thread has drawn into the host's surface.
    int framesDrawn() const { return drawnCount.load(std::memory_order_acquire); }

    // How long renderToImage waits for the render thread before giving up.
    static constexpr int imageJobTimeoutMs = 2000;

    // Where the view's bounds (host logical coordinates) land in a viewport
    // whose origin is at the bottom left, at a rendering scale: x, y, width and
    // height in device pixels. Empty when nothing is to be drawn.
    static juce::Rectangle<int> deviceRectangle(juce::Rectangle<float> bounds, float scale,
                                                juce::Rectangle<int> viewport);

    // The fixed shader texts (GLSL 150).
    static const char* vertexShaderSource();
    static const char* fragmentShaderSource();

  private:
    void fail(const juce::String& reason);
    void drawMesh(const GlMesh& mesh, int width, int height);
    bool drawImageJob(juce::OpenGLContext& glContext, const GlMesh& mesh, int w, int h, juce::Image& image);
    void releaseGlObjects();

    juce::OpenGLContext context;
    juce::Component* host = nullptr;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    juce::uint32 vao = 0;
    juce::uint32 vbo = 0;
    juce::uint32 ibo = 0;
    juce::int32 uXformLocation = -1;
    juce::int32 uPxLocation = -1;

    mutable std::mutex meshLock;
    GlMesh building;
    GlMesh pending;
    bool pendingReady = false;
    juce::Rectangle<float> viewBounds;
    float renderScale = 1.0f;

    GlMesh rendering;
    std::atomic<int> drawnCount{0};

    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> attached{false};
    juce::String info;
    juce::String failure;
    GlRendererFacts facts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SceneRendererGL)
};

} // namespace darv::scene
