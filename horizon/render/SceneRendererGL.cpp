/*
 * Turns submitted horizon frames into triangle meshes and draws them through an OpenGL context
 * attached to the host component. A mesh passes through three buffers: the message thread fills
 * building, swaps it into pending under meshLock, and the render thread swaps pending into
 * rendering and draws from there without the lock. Context creation compiles the shaders and makes
 * the buffers, and raises ready last; a shader or link error goes to fail instead, which nothing
 * here undoes. Image requests take a separate path: a self-contained job queued on the GL thread,
 * drawn off screen with the same drawMesh.
 */
#include "horizon/render/SceneRendererGL.h"

#include "horizon/render/GlxRendererQuery.h"
#include "horizon/render/SceneDrawing.h"
#include "ui/Palette.h"

#include <cmath>

namespace darv::scene
{
namespace
{
using namespace juce::gl;

// Canvas to clip space: x 12..712 becomes -1..1 and y 48..548 becomes 1..-1.
constexpr float xformScaleX = 2.0f / 700.0f;
constexpr float xformScaleY = -2.0f / 500.0f;
// The canvas origin scaled into clip space: 12 x 2/700 is 24/700, so x = 12 gives 24/700 - 1 -
// 24/700 = -1 and x = 712 gives 1400/700 - 1 = 1. The y offset cancels 48 x 2/500 = 96/500 the
// same way. A change to the horizon rectangle has to be carried into all four constants.
constexpr float xformOffsetX = -1.0f - 24.0f / 700.0f;
constexpr float xformOffsetY = 1.0f + 96.0f / 500.0f;

juce::String glText(GLenum name)
{
    const auto* text = glGetString(name);
    return text != nullptr ? juce::String(reinterpret_cast<const char*>(text)) : juce::String();
}

void logLine(const juce::String& text)
{
    juce::Logger::writeToLog("[Scene] " + text);
}
} // namespace

const char* SceneRendererGL::vertexShaderSource()
{
    return "#version 150\n"
           "in vec2 aPos;\n"
           "in vec4 aCol;\n"
           "in vec2 aCov;\n"
           "uniform vec4 uXform;\n"
           "out vec4 vCol;\n"
           "out vec2 vCov;\n"
           "void main()\n"
           "{\n"
           "    gl_Position = vec4(aPos * uXform.xy + uXform.zw, 0.0, 1.0);\n"
           "    vCol = aCol;\n"
           "    vCov = aCov;\n"
           "}\n";
}

const char* SceneRendererGL::fragmentShaderSource()
{
    // The sign of vCov.y picks the coverage formula, and uPx turns canvas units into pixels. From
    // 0 up, x is the distance from a centre line and y the half width: the result is the overlap
    // of a one-pixel window around d with the band -h..h. A line half a pixel wide has h = 0.25,
    // so its centre gets 0.25 - (-0.25) = 0.5 and fades instead of breaking up. Below 0, x is a
    // signed distance to an edge, giving 0.5 exactly on it.
    return "#version 150\n"
           "in vec4 vCol;\n"
           "in vec2 vCov;\n"
           "uniform float uPx;\n"
           "out vec4 fragColor;\n"
           "void main()\n"
           "{\n"
           "    float c;\n"
           "    if (vCov.y >= 0.0)\n"
           "    {\n"
           "        float d = abs(vCov.x) * uPx;\n"
           "        float h = vCov.y * uPx;\n"
           "        c = clamp(min(d + 0.5, h) - max(d - 0.5, -h), 0.0, 1.0);\n"
           "    }\n"
           "    else\n"
           "    {\n"
           "        c = clamp(vCov.x * uPx + 0.5, 0.0, 1.0);\n"
           "    }\n"
           "    fragColor = vec4(vCol.rgb, vCol.a * c);\n"
           "}\n";
}

SceneRendererGL::SceneRendererGL() = default;

SceneRendererGL::~SceneRendererGL()
{
    // The context must be detached while the members that its closing callback uses still exist.
    detach();
}

bool SceneRendererGL::attach(juce::Component& newHost, juce::Component&)
{
    host = &newHost;
    // The renderer, the painting mode and the required version have to be set before attachTo,
    // which starts the creation of the native context. With continuous repainting off, a new frame
    // appears when a repaint is triggered.
    context.setRenderer(this);
    context.setContinuousRepainting(false);
    context.setComponentPaintingEnabled(true);
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    context.setMultisamplingEnabled(false);
    // Without a native context this does nothing on JUCE 7; the creation
    // callback sets it again once there is one.
    context.setSwapInterval(0);
    context.attachTo(newHost);
    attached.store(true, std::memory_order_release);
    // True means only that the context was requested. Shader failures come later, through
    // hasFailed.
    return true;
}

void SceneRendererGL::detach()
{
    // The exchange lets one call through, so the destructor can call detach again after the view
    // has done so.
    if (attached.exchange(false, std::memory_order_acq_rel))
        context.detach();
    ready.store(false, std::memory_order_release);
}

bool SceneRendererGL::isReady() const
{
    return ready.load(std::memory_order_acquire);
}

bool SceneRendererGL::hasFailed() const
{
    return failed.load(std::memory_order_acquire);
}

juce::String SceneRendererGL::describe() const
{
    const std::lock_guard<std::mutex> lock(meshLock);
    // Tested before info, because info is filled before the shaders are compiled and a failed
    // renderer usually has both texts.
    if (failed.load(std::memory_order_acquire))
        return "opengl FAILED: " + failure;
    if (info.isNotEmpty())
        return info;
    return "opengl (context pending)";
}

GlRendererFacts SceneRendererGL::rendererFacts() const
{
    const std::lock_guard<std::mutex> lock(meshLock);
    return facts;
}

void SceneRendererGL::setViewBounds(juce::Rectangle<float> bounds)
{
    // The rendering scale is only known inside a render; renderOpenGL records
    // it under the same lock.
    const std::lock_guard<std::mutex> lock(meshLock);
    viewBounds = bounds;
}

float SceneRendererGL::submitPixelScale() const
{
    const std::lock_guard<std::mutex> lock(meshLock);
    // Only the width sets the scale: a view 1050 units wide at rendering scale 2 gives 1050 x 2 /
    // 700 = 3 pixels per canvas unit, before saneMeshPixelScale. Until the first render,
    // renderScale is still 1.
    if (viewBounds.getWidth() > 0.0f && viewBounds.getHeight() > 0.0f)
        return saneMeshPixelScale(viewBounds.getWidth() * renderScale / 700.0f);
    return 1.0f;
}

void SceneRendererGL::submit(const darv::ufuk::Frame& frame)
{
    // Called before the lock below is taken: it locks meshLock itself, and a std::mutex cannot be
    // locked twice by one thread.
    const float pixelScale = submitPixelScale();
    buildMesh(frame, building, pixelScale, true);
    const std::lock_guard<std::mutex> lock(meshLock);
    // Only the swap is done under the lock, so the render thread does not wait for a mesh to be
    // built. Of two submits between renders, the second replaces the first, which is never drawn.
    std::swap(pending, building);
    pendingReady = true;
}

void SceneRendererGL::requestRedraw()
{
    // A request made before the context is ready is dropped, but the submitted mesh stays in
    // pending for the next render.
    if (attached.load(std::memory_order_acquire) && ready.load(std::memory_order_acquire))
        context.triggerRepaint();
}

void SceneRendererGL::fail(const juce::String& reason)
{
    {
        // The reason is stored before failed is raised, so describe cannot report a failure
        // without its text.
        const std::lock_guard<std::mutex> lock(meshLock);
        failure = reason;
    }
    ready.store(false, std::memory_order_release);
    failed.store(true, std::memory_order_release);
    logLine("opengl renderer failed: " + reason);
}

void SceneRendererGL::newOpenGLContextCreated()
{
    // JUCE 7 renders every context of the process on one shared thread, so a
    // swap that waits for the vertical blank would divide the frame rate by the
    // number of open editors. The native context exists only from here on.
    context.setSwapInterval(0);

    const juce::String version = glText(GL_VERSION);
    const juce::String renderer = glText(GL_RENDERER);
    juce::String description = "opengl " + version + " / " + renderer;
    const int accelerated = currentRendererAcceleratedFlag();
    {
        const std::lock_guard<std::mutex> lock(meshLock);
        info = description;
        facts = {renderer, accelerated};
    }

    program = std::make_unique<juce::OpenGLShaderProgram>(context);
    if (!program->addVertexShader(vertexShaderSource()) || !program->addFragmentShader(fragmentShaderSource()))
    {
        // The error text belongs to the program object and must be read before the reset.
        const auto error = program->getLastError();
        program.reset();
        fail("shader: " + error);
        return;
    }

    const auto id = program->getProgramID();
    // Attribute locations take effect at the next link, so they are bound before it. The numbers
    // must match the glVertexAttribPointer calls below.
    glBindAttribLocation(id, 0, "aPos");
    glBindAttribLocation(id, 1, "aCol");
    glBindAttribLocation(id, 2, "aCov");

    if (!program->link())
    {
        const auto error = program->getLastError();
        program.reset();
        fail("link: " + error);
        return;
    }

    uXformLocation = glGetUniformLocation(id, "uXform");
    uPxLocation = glGetUniformLocation(id, "uPx");

    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The offsets fix the layout GlVertex must keep: two position floats at 0, four colour bytes
    // at 8, two coverage floats at 12. GL_TRUE normalises the colour bytes, so 255 reaches the
    // shader as 1.0.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex), reinterpret_cast<const void*>(8));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), reinterpret_cast<const void*>(12));
    // The vertex array goes first: the index buffer binding is part of its state, and unbinding
    // that buffer while the array is bound would erase it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    if (glGetError() != GL_NO_ERROR)
    {
        logLine("GL error during setup");
        // Drains the remaining error flags so they are not blamed on later calls. A setup error is
        // only logged; the renderer still becomes ready.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }

    logLine(description);
    ready.store(true, std::memory_order_release);
}

void SceneRendererGL::renderOpenGL()
{
    if (program == nullptr || failed.load(std::memory_order_acquire))
        return;

    const float scale = (float)context.getRenderingScale();
    juce::Rectangle<float> bounds;
    {
        const std::lock_guard<std::mutex> lock(meshLock);
        renderScale = (std::isfinite(scale) && scale > 0.0f) ? scale : 1.0f;
        // Without a new mesh the previous one is drawn again, as happens when only the host's
        // components needed repainting.
        if (pendingReady)
        {
            std::swap(rendering, pending);
            pendingReady = false;
        }
        bounds = viewBounds;
    }

    // Written as a negated comparison so that a size that is not a number also counts as empty.
    if (!(bounds.getWidth() > 0.0f) || !(bounds.getHeight() > 0.0f))
        return;

    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const auto target = deviceRectangle(bounds, scale, {vp[0], vp[1], vp[2], vp[3]});
    if (target.isEmpty())
        return;
    const int pw = target.getWidth();
    const int ph = target.getHeight();
    glViewport(target.getX(), target.getY(), pw, ph);
    // glClear ignores the viewport, so the scissor is what keeps the clear below inside the view's
    // rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(target.getX(), target.getY(), pw, ph);
    if (rendering.indices.empty())
    {
        // Nothing submitted yet: the back buffer behind the canvas's hole is
        // undefined, so show the horizon's background colour there.
        constexpr std::uint32_t plate = darv::ui::palette::plate;
        glClearColor(static_cast<float>((plate >> 16) & 0xFFu) / 255.0f,
                     static_cast<float>((plate >> 8) & 0xFFu) / 255.0f, static_cast<float>(plate & 0xFFu) / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    else
    {
        drawMesh(rendering, pw, ph);
        drawnCount.fetch_add(1, std::memory_order_acq_rel);
    }
    // The scissor and the viewport are put back because JUCE composes the host's painting in this
    // context afterwards.
    glDisable(GL_SCISSOR_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

juce::Rectangle<int> SceneRendererGL::deviceRectangle(juce::Rectangle<float> bounds, float scale,
                                                      juce::Rectangle<int> viewport)
{
    if (!(bounds.getWidth() > 0.0f) || !(bounds.getHeight() > 0.0f))
        return {};
    const float s = (std::isfinite(scale) && scale > 0.0f) ? scale : 1.0f;
    const int px = juce::roundToInt(bounds.getX() * s);
    const int py = juce::roundToInt(bounds.getY() * s);
    const int pw = juce::roundToInt(bounds.getWidth() * s);
    const int ph = juce::roundToInt(bounds.getHeight() * s);
    if (pw <= 0 || ph <= 0)
        return {};
    // GL's origin is the bottom left.
    const int oy = viewport.getHeight() - py - ph;
    return {viewport.getX() + px, viewport.getY() + oy, pw, ph};
}

void SceneRendererGL::drawMesh(const GlMesh& mesh, int width, int)
{
    if (mesh.indices.empty() || program == nullptr)
        return;

    program->use();
    glUniform4f(uXformLocation, xformScaleX, xformScaleY, xformOffsetX, xformOffsetY);
    // Pixels per canvas unit, taken from the width alone: 1400 pixels give 2. Edge softness is
    // therefore right only while the target keeps the 700 to 500 proportion.
    glUniform1f(uPxLocation, (float)width / 700.0f);

    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(mesh.vertices.size() * sizeof(GlVertex)), mesh.vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STREAM_DRAW);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Shader colours are not premultiplied, so the blend multiplies them by alpha. Alpha itself
    // uses GL_ONE: opacity 0.5 over a transparent pixel stores 0.5, where GL_SRC_ALPHA would store
    // 0.25. The target thus ends up premultiplied, as juce::PixelARGB expects.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    glDrawElements(GL_TRIANGLES, (GLsizei)mesh.indices.size(), GL_UNSIGNED_INT, nullptr);

    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

void SceneRendererGL::releaseGlObjects()
{
    // Needs the context current. Zeroed names and the null program make a repeated call do
    // nothing, and make renderOpenGL and a late image job skip their drawing.
    program.reset();
    if (vbo != 0)
        glDeleteBuffers(1, &vbo);
    if (ibo != 0)
        glDeleteBuffers(1, &ibo);
    if (vao != 0)
        glDeleteVertexArrays(1, &vao);
    vbo = ibo = vao = 0;
}

void SceneRendererGL::openGLContextClosing()
{
    // JUCE 7 calls this on the message thread from inside detach (with the
    // context made current there), or on the render thread when it loses the
    // context: no thread assumption here.
    ready.store(false, std::memory_order_release);
    releaseGlObjects();
    // Only the drawn mesh is dropped. One still waiting in pending survives for a later context.
    rendering.vertices.clear();
    rendering.indices.clear();
}

bool SceneRendererGL::renderToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out)
{
    int w = 0;
    int h = 0;
    // A job on a context that never became ready would never run.
    if (!ready.load(std::memory_order_acquire) || failed.load(std::memory_order_acquire) ||
        !attached.load(std::memory_order_acquire) || !frameImageSize(scale, w, h))
        return false;

    // The job owns everything it touches, so that one which runs after the
    // caller gave up finds its data and does nothing.
    struct ImageJob
    {
        GlMesh mesh;
        int w = 0;
        int h = 0;
        std::mutex lock;
        bool cancelled = false;
        bool success = false;
        juce::Image image;
        juce::WaitableEvent done;
    };
    auto job = std::make_shared<ImageJob>();
    job->w = w;
    job->h = h;
    buildMesh(frame, job->mesh, (float)w / 700.0f, true);

    // Not JUCE's blocking execute: JUCE 7 renders every context of the process
    // on one thread, and when another context ahead of this one is waiting
    // for the message thread to paint its components, a message thread blocked
    // here would wait for ever. The wait is bounded instead.
    context.executeOnGLThread(
        [this, job](juce::OpenGLContext& glContext)
        {
            // The lock is held for the whole drawing. A caller whose wait runs out in the middle
            // of it blocks on the same lock until the drawing ends, and then still takes the
            // image. If the job has not begun by then, cancelled is set first and the job skips
            // the drawing.
            const std::lock_guard<std::mutex> guard(job->lock);
            if (!job->cancelled && program != nullptr)
                job->success = drawImageJob(glContext, job->mesh, job->w, job->h, job->image);
            job->done.signal();
        },
        false);

    job->done.wait(imageJobTimeoutMs);
    const std::lock_guard<std::mutex> guard(job->lock);
    job->cancelled = true;
    if (!job->success)
        return false;
    out = job->image;
    return true;
}

bool SceneRendererGL::drawImageJob(juce::OpenGLContext& glContext, const GlMesh& mesh, int w, int h, juce::Image& image)
{
    juce::OpenGLFrameBuffer buffer;
    if (!buffer.initialise(glContext, w, h) || !buffer.makeCurrentRenderingTarget())
        return false;
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawMesh(mesh, w, h);

    std::vector<juce::PixelARGB> pixels((size_t)w * (size_t)h);
    const bool read = buffer.readPixels(pixels.data(), {0, 0, w, h});
    // Released before the result of the read is tested, so a failed read does not leave the
    // off-screen buffer bound.
    buffer.releaseAsRenderingTarget();
    if (!read)
        return false;

    image = juce::Image(juce::Image::ARGB, w, h, true);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    // GL's rows run bottom-up; the image's first row is the top of the picture.
    for (int y = 0; y < h; ++y)
    {
        // With h = 500, image row 0 takes source row 499 and row 499 takes row 0. The source rows
        // are exactly w pixels long, while getPixelPointer accounts for the image's own line
        // stride.
        const auto* source = pixels.data() + (size_t)(h - 1 - y) * (size_t)w;
        for (int x = 0; x < w; ++x)
            reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y))->set(source[x]);
    }
    return true;
}

} // namespace darv::scene
