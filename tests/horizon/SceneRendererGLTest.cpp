// The OpenGL renderer on the real stack: a desktop window on the virtual X
// server with Mesa's software OpenGL. The failure paths run only in processes
// of their own whose environment breaks OpenGL on purpose (see the CTest
// entries); elsewhere they skip.

#include "horizon/render/SceneRendererGL.h"
#include "horizon/UfukView.h"
#include "horizon/render/SceneDrawing.h"
#include "processor/DarvProcessor.h"
#include "support/BusyFrame.h"
#include "support/GlDrivers.h"
#include "tests/horizon/GlTestSupport.h"
#include "tests/horizon/HorizonTestSupport.h"
#include "ui/DarvEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using darv::scene::SceneRendererGL;
using kesta::test::CapturingLogger;
using kesta::test::GlHostWindow;
using kesta::test::pumpFor;
using kesta::test::pumpUntil;

namespace
{
// An empty DISPLAY counts as no display, just like one that is not set.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // The null test must come first, since getenv gives null for an unset variable and reading
    // through it would crash.
    return display != nullptr && *display != 0;
}

// Tells only whether the variable has a non-empty value. The value itself plays no part, so
// LIBGL_ALWAYS_INDIRECT=0 would count as set too.
bool environmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
}

// The tolerance applies to each colour channel on its own, while alpha has to be exactly 255. The
// checks are not fatal, so one wrong pixel reports all its channels and the test goes on to the
// next.
void expectPixel(const juce::Image& image, int x, int y, int r, int g, int b, int tolerance = 1)
{
    const auto c = image.getPixelAt(x, y);
    SCOPED_TRACE(juce::String(x) + ", " + juce::String(y));
    EXPECT_NEAR(c.getRed(), r, tolerance);
    EXPECT_NEAR(c.getGreen(), g, tolerance);
    EXPECT_NEAR(c.getBlue(), b, tolerance);
    EXPECT_EQ(c.getAlpha(), 255);
}

// A renderer attached to a window of its own, ready to draw.
struct ReadyRenderer
{
    ReadyRenderer(int x = 40, int y = 40) : window(x, y)
    {
        renderer.attach(window.host, window.view);
        renderer.setViewBounds(window.viewBounds());
    }
    // Detaches by hand while the window is still whole. The drivers call goes before the detach,
    // the order kept by the other teardowns below as well.
    ~ReadyRenderer()
    {
        kesta::test::keepGlDriversLoaded();
        renderer.detach();
    }

    // Gives false when the time runs out, so callers assert on it before they draw.
    bool waitReady(int ms = 15000)
    {
        return pumpUntil([this] { return renderer.isReady(); }, ms);
    }

    // Declared before the renderer, so it is built first and destroyed last: the constructor
    // attaches to its host, and the renderer must not outlive that host.
    GlHostWindow window;
    SceneRendererGL renderer;
};

// The editor's arrangement: a horizon view on a host window, its renderer
// attached to the host.
struct ViewOnHost
{
    ViewOnHost()
    {
        // These tests are of OpenGL in the view, which on Mesa's software
        // rasteriser it keeps only when asked to.
        ::setenv("KESTA_RENDERER", "opengl", 1);
        kesta::x::installHostErrorHandler();
        host.setBounds(60, 60, 1000, 560);
        host.addAndMakeVisible(view);
        host.addToDesktop(0);
        host.setVisible(true);
    }
    ~ViewOnHost()
    {
        kesta::test::keepGlDriversLoaded();
        view.detachRenderer();
        host.removeFromDesktop();
    }

    // The order of these members matters. The view is built from the processor, so the processor
    // comes before it and outlives it. The host comes first because it holds the view as a child
    // without owning it, and the view leaves its parent when it is destroyed.
    GlHostWindow::Host host;
    darv::DarvProcessor processor;
    darv::ui::UfukView view{processor};
};

// The editor's canvas leaves its hole over the horizon while OpenGL is tried,
// and paints the rectangle again within one tick of the fallback.
void expectEditorCanvasOpaqueAfterFallback(int withinMs)
{
    kesta::x::installHostErrorHandler();
    darv::DarvProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> made;
    darv::DarvEditor* editor = nullptr;
    ASSERT_TRUE(kesta::test::showEditorOnDesktop(processor, made, editor));
    auto& view = *editor->ufukView;
    EXPECT_STREQ(view.renderer->name(), "opengl");
    EXPECT_TRUE(pumpUntil([&] { return editor->content->hole; }, 500));
    const double start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return view.renderer->isSoftware(); }, withinMs + 3000));
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    std::printf("editor fell back to software after %.0f ms: %s\n", took, view.renderer->describe().toRawUTF8());
    EXPECT_LT(took, withinMs + 1000.0);
    editor->timerCallback();
    EXPECT_FALSE(editor->content->hole);
    EXPECT_TRUE(editor->content->isOpaque());
    kesta::test::keepGlDriversLoaded();
    editor->removeFromDesktop();
    made.reset();
}

// Base of the tests that need a working OpenGL. A skip in SetUp keeps the test body from running,
// so the bodies can take a display and an unbroken driver for granted.
class SceneRendererGLStack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X display";
        if (environmentSet("LIBGL_ALWAYS_INDIRECT") || environmentSet("MESA_GL_VERSION_OVERRIDE"))
            GTEST_SKIP() << "OpenGL is broken on purpose in this process";
    }
};
} // namespace

// A plain TEST without the fixture: deviceRectangle is static and needs neither display nor
// context, so this runs everywhere.
TEST(SceneRendererGLGeometry, ViewBoundsToDevicePixelsWithABottomLeftOrigin)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<float> bounds;
        float scale;
        juce::Rectangle<int> viewport;
        juce::Rectangle<int> expected;
    };
    // In the first case the left edge is 12 * 1.5 = 18. The view's lower edge is at (48 + 500) *
    // 1.5 = 822 from the top, which leaves 840 - 822 = 18 below it. A viewport offset is added on
    // top: 5 + 12 = 17 and 7 + 12 = 19. At scale 2 both 33.6 values round to 34. A view without a
    // positive width and height gives an empty rectangle.
    const Case cases[] = {
        {"scale 1.5 in a 1500 x 840 viewport", {12, 48, 700, 500}, 1.5f, {0, 0, 1500, 840}, {18, 18, 1050, 750}},
        {"scale 1", {12, 48, 700, 500}, 1.0f, {0, 0, 1000, 560}, {12, 12, 700, 500}},
        {"offset viewport", {12, 48, 700, 500}, 1.0f, {5, 7, 1000, 560}, {17, 19, 700, 500}},
        {"scale 2, editor at 1400 wide", {16.8f, 67.2f, 980, 700}, 2.0f, {0, 0, 2800, 1568}, {34, 34, 1960, 1400}},
        {"zero width", {12, 48, 0, 500}, 1.0f, {0, 0, 1000, 560}, {}},
        {"negative height", {12, 48, 700, -1}, 1.0f, {0, 0, 1000, 560}, {}},
        {"scale not a number counts as 1",
         {12, 48, 700, 500},
         std::numeric_limits<float>::quiet_NaN(),
         {0, 0, 1000, 560},
         {12, 12, 700, 500}},
        {"scale 0 counts as 1", {12, 48, 700, 500}, 0.0f, {0, 0, 1000, 560}, {12, 12, 700, 500}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SceneRendererGL::deviceRectangle(c.bounds, c.scale, c.viewport), c.expected);
    }
}

TEST_F(SceneRendererGLStack, PendingUntilTheContextExistsThenReadyAndDescribed)
{
    CapturingLogger log;
    ReadyRenderer r;
    EXPECT_EQ(r.renderer.describe(), "opengl (context pending)");
    EXPECT_FALSE(r.renderer.isSoftware());
    EXPECT_STREQ(r.renderer.name(), "opengl");

    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, false);
    juce::Image image;
    if (!r.renderer.isReady())
    {
        EXPECT_FALSE(r.renderer.renderToImage(frame, 1.0f, image));
        EXPECT_TRUE(image.isNull());
    }
    r.renderer.requestRedraw(); // before readiness: nothing to do

    ASSERT_TRUE(r.waitReady());
    EXPECT_FALSE(r.renderer.hasFailed());
    const auto description = r.renderer.describe();
    std::printf("describe: %s\n", description.toRawUTF8());
    EXPECT_TRUE(description.startsWith("opengl "));
    EXPECT_TRUE(description.contains(" / "));
    EXPECT_NE(description, "opengl (context pending)");
    EXPECT_TRUE(log.contains("[Scene] " + description));
    EXPECT_FALSE(log.contains("[Scene] GL error during setup"));

    // Frames stream in and are drawn on request.
    const int drawnBefore = r.renderer.framesDrawn();
    for (int i = 0; i < 5; ++i)
    {
        r.renderer.submit(frame);
        r.renderer.requestRedraw();
        pumpFor(30);
    }
    EXPECT_TRUE(pumpUntil([&] { return r.renderer.framesDrawn() > drawnBefore; }, 5000));
    EXPECT_TRUE(r.renderer.isReady());

    // Zero bounds: pixel scale 1, nothing drawn, nothing broken. The redraws
    // asked for above are let through first.
    pumpFor(300);
    const int drawnAtZeroBounds = r.renderer.framesDrawn();
    r.renderer.setViewBounds({});
    r.renderer.submit(frame);
    r.renderer.requestRedraw();
    pumpFor(200);
    EXPECT_FLOAT_EQ(r.renderer.submitPixelScale(), 1.0f);
    EXPECT_EQ(r.renderer.framesDrawn(), drawnAtZeroBounds) << "drew into an empty rectangle";
    EXPECT_TRUE(r.renderer.isReady());
    EXPECT_FALSE(r.renderer.hasFailed());
    // Bounds back: the next request draws again.
    r.renderer.setViewBounds(r.window.viewBounds());
    r.renderer.requestRedraw();
    EXPECT_TRUE(pumpUntil([&] { return r.renderer.framesDrawn() > drawnAtZeroBounds; }, 5000));
}

// The mesh is built for the device pixels the view covers: its width on the
// host times the rendering scale, which the render thread records (a desktop
// scale of 1.5 must not give fills the fringes of scale 1, blurred edges).
TEST_F(SceneRendererGLStack, SubmitScaleFollowsTheViewWidthAndTheRenderingScale)
{
    struct Case
    {
        const char* what;
        float desktopScale;
        juce::Rectangle<float> viewBounds; // empty: the window's view
        float pixelScale;
    };
    const Case cases[] = {
        {"canvas at 1000 wide", 1.0f, {}, 1.0f},
        {"editor at 1400 wide", 1.0f, {16.8f, 67.2f, 980.0f, 700.0f}, 1.4f},
        {"desktop scale 1.5", 1.5f, {}, 1.5f},
    };
    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        struct ScaleGuard
        {
            explicit ScaleGuard(float scale) { juce::Desktop::getInstance().setGlobalScaleFactor(scale); }
            ~ScaleGuard() { juce::Desktop::getInstance().setGlobalScaleFactor(1.0f); }
        } guard(c.desktopScale);
        ReadyRenderer r;
        ASSERT_TRUE(r.waitReady());
        if (!c.viewBounds.isEmpty())
            r.renderer.setViewBounds(c.viewBounds);
        const int before = r.renderer.framesDrawn();
        r.renderer.submit(frame);
        r.renderer.requestRedraw();
        EXPECT_TRUE(pumpUntil(
            [&]
            {
                if (r.renderer.framesDrawn() == before)
                    return false;
                r.renderer.submit(frame);
                r.renderer.requestRedraw();
                return std::abs(r.renderer.submitPixelScale() - c.pixelScale) < 1e-4f;
            },
            5000))
            << "pixel scale " << r.renderer.submitPixelScale();
        EXPECT_NEAR(r.renderer.submitPixelScale(), c.pixelScale, 1e-4f);
    }
}

// Nothing draws unless asked: no continuous repainting behind the view's back,
// which would double the editor's cost.
TEST_F(SceneRendererGLStack, DrawsOnlyWhenARedrawIsRequested)
{
    ReadyRenderer r;
    ASSERT_TRUE(r.waitReady());
    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, true);
    r.renderer.submit(frame);
    const int before = r.renderer.framesDrawn();
    r.renderer.requestRedraw();
    ASSERT_TRUE(pumpUntil([&] { return r.renderer.framesDrawn() > before; }, 5000));

    // The window's own paints (the server's expose of the new window can come
    // late on a loaded machine) draw too: wait for a quiet spell of 300 ms,
    // bounded, then ask for nothing. Drawing on its own never falls quiet.
    const double end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    for (int last = -1; last != r.renderer.framesDrawn() && juce::Time::getMillisecondCounterHiRes() < end;)
    {
        last = r.renderer.framesDrawn();
        pumpFor(300);
    }
    const int settled = r.renderer.framesDrawn();
    pumpFor(200);
    EXPECT_EQ(r.renderer.framesDrawn(), settled) << "frames drawn without a request";

    r.renderer.requestRedraw();
    EXPECT_TRUE(pumpUntil([&] { return r.renderer.framesDrawn() > settled; }, 5000));
}

TEST_F(SceneRendererGLStack, RenderToImageMatchesTheSoftwarePictureOfTheMeshedItems)
{
    ReadyRenderer r;
    ASSERT_TRUE(r.waitReady());

    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, true);
    const darv::ufuk::Frame empty;

    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        juce::Image gl, soft, background;
        ASSERT_TRUE(r.renderer.renderToImage(frame, scale, gl));
        ASSERT_TRUE(darv::scene::renderFrameToImage(frame, scale, soft));
        ASSERT_TRUE(darv::scene::renderFrameToImage(empty, scale, background));
        ASSERT_EQ(gl.getWidth(), juce::roundToInt(700 * scale));
        ASSERT_EQ(gl.getHeight(), juce::roundToInt(500 * scale));

        // The first row is the top of the picture (canvas y 48): the border line,
        // then the gradient band's top colour; the last row is the bottom border.
        const int w = gl.getWidth(), h = gl.getHeight();
        expectPixel(gl, w / 2, 0, 11, 12, 14);
        expectPixel(gl, w / 2, juce::roundToInt(scale), 26, 27, 31, 2);
        expectPixel(gl, w / 2, h - 1, 11, 12, 14);
        expectPixel(gl, w / 2, h - 1 - juce::roundToInt(scale * 2), 18, 19, 21);

        const auto error = kesta::test::comparePictures(gl, soft, background);
        std::printf("scale %.0f: GL against software, mean %.3f, at the items %.3f\n", scale, error.mean,
                    error.meanInk);
        EXPECT_LT(error.mean, 1.0);
        EXPECT_LT(error.meanInk, 4.0);
    }

    // The shader's stroke coverage: a one-unit line at scale 2 is two device
    // pixels wide and fully covers the two rows at its centre; 1.5 units (three
    // pixels) from the centre line nothing remains.
    {
        darv::ufuk::Frame line;
        auto& item = line.allocItem(3);
        item.kind = 0;
        item.points = {{100, 300}, {600, 300}};
        item.colour = 0xEDE9E1;
        item.width = 1.0f;
        item.opacity = 1.0f;
        juce::Image gl;
        ASSERT_TRUE(r.renderer.renderToImage(line, 2.0f, gl));
        const int row = (300 - 48) * 2; // the line's centre lies between rows row - 1 and row
        expectPixel(gl, 700, row - 1, 0xED, 0xE9, 0xE1);
        expectPixel(gl, 700, row, 0xED, 0xE9, 0xE1);
        expectPixel(gl, 700, row - 3, 18, 19, 21);
        expectPixel(gl, 700, row + 2, 18, 19, 21);
    }

    // An empty frame is exactly the background.
    juce::Image gl, soft;
    ASSERT_TRUE(r.renderer.renderToImage(empty, 1.0f, gl));
    ASSERT_TRUE(darv::scene::renderFrameToImage(empty, 1.0f, soft));
    EXPECT_LT(kesta::test::comparePictures(gl, soft, soft).mean, 0.3);

    // No image for a scale that gives none.
    juce::Image untouched;
    EXPECT_FALSE(r.renderer.renderToImage(frame, 0.0f, untouched));
    EXPECT_FALSE(r.renderer.renderToImage(frame, std::numeric_limits<float>::quiet_NaN(), untouched));
    EXPECT_TRUE(untouched.isNull());
}

TEST_F(SceneRendererGLStack, HideAndShowRecreatesTheContextAndTheViewKeepsOpenGL)
{
    CapturingLogger log;
    ViewOnHost v;
    v.view.attachRenderer(v.host, false);
    ASSERT_NE(v.view.renderer, nullptr);
    EXPECT_STREQ(v.view.renderer->name(), "opengl");
    EXPECT_TRUE(log.contains("[Scene] renderer: opengl (context pending)"));
    ASSERT_TRUE(pumpUntil([&] { return v.view.renderer->isReady(); }, 15000));
    pumpFor(200);
    EXPECT_GT(v.view.frameCount, 0);

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        v.host.setVisible(false);
        // The loss of the old context must be seen before the host is shown again. Otherwise the
        // next wait could succeed at once on the old context and nothing would have been
        // recreated.
        EXPECT_TRUE(pumpUntil([&] { return !v.view.renderer->isReady(); }, 5000));
        pumpFor(100);
        v.host.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return v.view.renderer->isReady(); }, 15000));
        pumpFor(200);
        ASSERT_NE(v.view.renderer, nullptr);
        EXPECT_STREQ(v.view.renderer->name(), "opengl");
        EXPECT_FALSE(v.view.renderer->hasFailed());
    }
    // Checked over all the cycles: a renderer waiting for its new context must not be taken for
    // one that never got any.
    EXPECT_FALSE(log.contains("[Scene] falling back"));

    juce::Image image;
    EXPECT_TRUE(v.view.renderer->renderToImage(v.view.frame, 1.0f, image));
}

TEST_F(SceneRendererGLStack, TwoEditorsRenderAtOnce)
{
    ReadyRenderer first(40, 40);
    ReadyRenderer second(200, 300);
    ASSERT_TRUE(first.waitReady());
    ASSERT_TRUE(second.waitReady());

    darv::ufuk::Frame frame;
    kesta::test::makeBusyFrame(frame, true);
    const int firstBefore = first.renderer.framesDrawn();
    const int secondBefore = second.renderer.framesDrawn();
    for (int i = 0; i < 20; ++i)
    {
        first.renderer.submit(frame);
        second.renderer.submit(frame);
        first.renderer.requestRedraw();
        second.renderer.requestRedraw();
        // The windows' own painting goes on meanwhile, as an editor's does.
        first.window.host.repaint();
        second.window.host.repaint();
        pumpFor(20);
    }
    EXPECT_TRUE(pumpUntil([&] { return first.renderer.framesDrawn() >= firstBefore + 5; }, 5000));
    EXPECT_TRUE(pumpUntil([&] { return second.renderer.framesDrawn() >= secondBefore + 5; }, 5000));
    EXPECT_TRUE(first.renderer.isReady());
    EXPECT_TRUE(second.renderer.isReady());

    // An image of either never blocks the message thread for longer than the
    // bound, even while the other context waits to paint its components.
    juce::Image a, b;
    for (auto* r : {&first, &second})
    {
        r->window.host.repaint();
        const double start = juce::Time::getMillisecondCounterHiRes();
        const bool made = r->renderer.renderToImage(frame, 1.0f, r == &first ? a : b);
        const double took = juce::Time::getMillisecondCounterHiRes() - start;
        std::printf("image %s in %.0f ms\n", made ? "made" : "not made", took);
        EXPECT_LT(took, SceneRendererGL::imageJobTimeoutMs + 500.0);
        pumpFor(50);
    }
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(b.isValid());
    EXPECT_LT(kesta::test::comparePictures(a, b, b).mean, 0.01);
}

// Not based on the fixture, which skips in exactly the environment this test needs.
TEST(GlFailurePath, ContextNeverCreatedFallsBackAfterThreeSeconds)
{
    if (!haveDisplay() || !environmentSet("LIBGL_ALWAYS_INDIRECT"))
        GTEST_SKIP() << "runs in its own process with LIBGL_ALWAYS_INDIRECT=1";

    CapturingLogger log;
    ViewOnHost v;
    // Taken before the attach, so the measured time cannot come out shorter than the real wait and
    // fail the lower bound below.
    const double start = juce::Time::getMillisecondCounterHiRes();
    v.view.attachRenderer(v.host, false);
    ASSERT_NE(v.view.renderer, nullptr);
    EXPECT_STREQ(v.view.renderer->name(), "opengl");

    // Looks in at about two seconds, well inside the three second grace period, to show that a
    // context which is merely slow is not given up early.
    pumpFor(2000);
    ASSERT_NE(v.view.renderer, nullptr);
    EXPECT_FALSE(v.view.renderer->isReady());
    EXPECT_FALSE(v.view.renderer->isSoftware()) << "fell back before the grace period";
    EXPECT_EQ(v.view.renderer->describe(), "opengl (context pending)");

    ASSERT_TRUE(pumpUntil([&] { return v.view.renderer->isSoftware(); }, 6000));
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE(elapsed, 3000.0);
    EXPECT_TRUE(log.contains("[Scene] falling back to the software renderer: opengl (context pending)"));

    // The software renderer draws on from here on.
    const int frames = v.view.frameCount;
    // The count must grow after the switch, which shows that the view goes on producing frames
    // with its new renderer.
    pumpFor(300);
    EXPECT_GT(v.view.frameCount, frames);

    expectEditorCanvasOpaqueAfterFallback(3000);
}

// Here the renderer reports a failure of its own, so the view has no reason to sit out the grace
// period. The first half tests the renderer alone, the second the view's reaction.
TEST(GlFailurePath, ProgramThatCannotBeBuiltFailsAndFallsBackAtOnce)
{
    if (!haveDisplay() || !environmentSet("MESA_GL_VERSION_OVERRIDE"))
        GTEST_SKIP() << "runs in its own process with MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120";

    CapturingLogger log;
    {
        ReadyRenderer r;
        ASSERT_TRUE(pumpUntil([&] { return r.renderer.hasFailed(); }, 15000)) << r.renderer.describe();
        EXPECT_FALSE(r.renderer.isReady());
        std::printf("describe: %s\n", r.renderer.describe().toRawUTF8());
        EXPECT_TRUE(r.renderer.describe().startsWith("opengl FAILED: "));
        EXPECT_TRUE(log.contains("[Scene] opengl renderer failed: "));
        juce::Image image;
        darv::ufuk::Frame frame;
        // After a failure these calls must still be harmless: no image is made, and a redraw
        // request does nothing that breaks the test.
        EXPECT_FALSE(r.renderer.renderToImage(frame, 1.0f, image));
        r.renderer.requestRedraw();
    }

    ViewOnHost v;
    v.view.attachRenderer(v.host, false);
    const double start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return v.view.renderer->isSoftware(); }, 6000));
    // The limit lies below the three second grace period, so a fallback by timeout cannot pass.
    // The wait above runs to 6000 ms, long enough for such a late fallback to happen and be
    // reported here.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 2500.0) << "waited for the timeout instead";
    EXPECT_TRUE(log.contains("[Scene] falling back to the software renderer: opengl FAILED: "));

    // With 500 the editor has to switch in under 1500 ms, again too soon for the grace period to
    // be the cause.
    expectEditorCanvasOpaqueAfterFallback(500);
}
