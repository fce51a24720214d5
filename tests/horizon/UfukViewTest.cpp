// The horizon view driven by hand: renderFrame(dt) for the scene steps and the
// frame flags, paceFrame for the timer's pacing and the frame-rate caps, and a
// fake accelerated renderer for the failover.

#include "HorizonTestSupport.h"

#include "horizon/UfukView.h"
#include "horizon/render/SceneDrawing.h"
#include "processor/DarvProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using darv::ui::UfukView;

// A renderer that plays an OpenGL renderer: its readiness, failure and attach
// result are set by the test through a shared record that outlives it.
struct FakeState
{
    bool attachResult = true;
    bool ready = false;
    bool failed = false;
    int made = 0;
    int attaches = 0;
    int detaches = 0;
    int submits = 0;
    int redraws = 0;
    int alive = 0;
    juce::Rectangle<float> bounds;
};

class FakeRenderer : public darv::scene::SceneRenderer
{
  public:
    explicit FakeRenderer(FakeState& s) : state(s)
    {
        ++state.made;
        ++state.alive;
    }
    ~FakeRenderer() override { --state.alive; }

    const char* name() const override { return "opengl"; }
    bool attach(juce::Component&, juce::Component&) override
    {
        ++state.attaches;
        return state.attachResult;
    }
    void detach() override { ++state.detaches; }
    bool isReady() const override { return state.ready; }
    bool hasFailed() const override { return state.failed; }
    juce::String describe() const override { return state.ready ? "opengl (ready)" : "opengl (context pending)"; }
    void setViewBounds(juce::Rectangle<float> b) override { state.bounds = b; }
    void submit(const darv::ufuk::Frame&) override { ++state.submits; }
    void requestRedraw() override { ++state.redraws; }
    bool isSoftware() const override { return false; }
    void paint(juce::Graphics&) override {}
    bool renderToImage(const darv::ufuk::Frame&, float, juce::Image&) override { return false; }

  private:
    FakeState& state;
};

// Collects the lines written through juce::Logger while installed.
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage(const juce::String& message) override { lines.add(message); }
};

class HorizonView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        juce::Logger::setCurrentLogger(&logger);
        processor = std::make_unique<darv::DarvProcessor>();
        view = std::make_unique<UfukView>(*processor);
        view->millisecondClock = [this] { return nowMs; };
        host.setBounds(0, 0, 1000, 560);
        host.addAndMakeVisible(*view);
    }

    void TearDown() override
    {
        view->detachRenderer();
        view.reset();
        processor.reset();
        juce::Logger::setCurrentLogger(nullptr);
    }

    void useFakeAccelerated()
    {
        view->rendererFactory = [this] { return std::make_unique<FakeRenderer>(fake); };
    }

    void setReal(const char* id, float value)
    {
        auto* p = processor->apvts.getParameter(id);
        ASSERT_NE(p, nullptr) << id;
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // Frames of 1/60 s each, the clock moving along.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            nowMs += 1000.0 / 60.0;
            view->renderFrame(1.0 / 60.0);
        }
    }

    CapturingLogger logger;
    FakeState fake;
    double nowMs = 100000.0;
    juce::Component host;
    std::unique_ptr<darv::DarvProcessor> processor;
    std::unique_ptr<UfukView> view;
};

TEST_F(HorizonView, BuiltLikeTheEditorExpectsIt)
{
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(12, 48, 700, 500));
    EXPECT_FALSE(view->isOpaque());
    EXPECT_EQ(view->getTitle(), "Spectrum history, suppression needles, sensitivity curve and focus range");
    EXPECT_EQ(view->renderer, nullptr);
    EXPECT_FALSE(view->isTimerRunning());

    bool selfClicks = false, childClicks = true;
    view->getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_TRUE(selfClicks);
    EXPECT_FALSE(childClicks);

    // The scene starts from the parameters, not from the built-in start values.
    EXPECT_DOUBLE_EQ(view->scene.config.focusLowHz, 20.0);
    EXPECT_DOUBLE_EQ(view->scene.config.focusHighHz, 20000.0);
    EXPECT_DOUBLE_EQ(view->scene.config.attackMs, view->snapshot.attackMs);

    // Without a renderer a frame does nothing.
    view->renderFrame(0.1);
    EXPECT_EQ(view->frameCount, 0);
}

TEST_F(HorizonView, DepthTablesInterpolatePerMode)
{
    struct Case
    {
        double depth;
        bool hard;
        double db;
    };
    const Case cases[] = {
        {0.0, false, 0.0}, {0.0, true, 0.0},     {0.5, false, 4.57}, {0.5, true, 5.84}, {1.0, false, 6.82},
        {1.0, true, 8.29}, {0.33, false, 3.368}, {-0.5, false, 0.0}, {1.7, true, 8.29}, {0.975, false, 6.73},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.depth) + (c.hard ? " HARD" : " SOFT"));
        EXPECT_NEAR(UfukView::depthToDb(c.depth, c.hard), c.db, 1e-9);
    }

    // Through the parameters: "mode" HARD and "depth" 0.5.
    setReal("depth", 0.5f);
    setReal("mode", 1.0f);
    setReal("delta", 1.0f);
    view->snapshotParameters();
    EXPECT_NEAR(view->snapshot.depthDb, 5.84, 1e-6);
    EXPECT_EQ(view->snapshot.delta, 1);
    EXPECT_EQ(view->snapshot.bypass, 0);
    EXPECT_EQ(view->scene.config.depthDb, view->snapshot.depthDb);
}

TEST_F(HorizonView, ReadBandRoundsTheTypeAndDropsTinyGains)
{
    setReal("b2_type", 2.0f);
    setReal("b2_freq", 2500.0f);
    setReal("b2_gain", 0.004f);
    setReal("b2_q", 2.0f);
    const auto band = view->readBand(1);
    EXPECT_EQ(band.type, 2);
    EXPECT_NEAR(band.freqHz, 2500.0f, 1.0f);
    EXPECT_EQ(band.gainDb, 0.0f);
    EXPECT_NEAR(band.q, 2.0f, 0.01f);

    setReal("b2_gain", -3.0f);
    EXPECT_NEAR(view->readBand(1).gainDb, -3.0f, 0.01f);
}

TEST_F(HorizonView, StepsCarryTheFractionAndStopAtSix)
{
    view->attachRenderer(host, true);
    struct Case
    {
        double dt;
        double accumulator;
        int steps;
        double carried;
    };
    const Case cases[] = {
        {0.1, 0.0, 6, 0.0},               // exactly six
        {0.1, 0.9, 6, 0.9},               // a = 6.9: six steps, 0.9 carried, the seventh dropped
        {0.005, 0.0, 0, 0.3},             // no step
        {1.0 / 60.0, 0.0, 1, 0.0},        //
        {0.005, 0.8, 1, 0.1},             // the carry completes a step
        {0.5, 0.25, 6, 0.25},             // a long stall: still six, only the fraction carried
        {1.0 / 120.0, 0.4999995, 1, 0.0}, // within 1e-6 of a whole step counts as one
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dt);
        view->stepAccumulator = c.accumulator;
        const double clockBefore = view->scene.clockS;
        view->renderFrame(c.dt);
        EXPECT_EQ(view->lastFrameSteps, c.steps);
        EXPECT_NEAR(view->stepAccumulator, c.carried, 1e-5);
        EXPECT_NEAR(view->scene.clockS - clockBefore, c.steps / 60.0, 1e-9);
    }
}

TEST_F(HorizonView, FrameFlagsFollowRebuildsFadesAndTheFirstFrame)
{
    view->attachRenderer(host, true);

    // The first frame rebuilds every layer.
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 54);
    EXPECT_EQ(view->frame.used[4], 2) << "focus shading built";
    EXPECT_GT(view->frame.used[1], 0) << "sensitivity built";

    // Nothing changed: only layers 0 and 3.
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 0);

    // A focus limit moved through the host: the focus shading follows.
    const float shadingWidth = view->frame.layers[4][0].w;
    setReal("focus_low", 400.0f);
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 18);
    EXPECT_GT(view->frame.layers[4][0].w, shadingWidth);
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 0);

    // Delta fading in: the delta layers are rebuilt while it shows, with the
    // focus layers when a rebuild is due as well.
    setReal("delta", 1.0f);
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 36);
    EXPECT_EQ(view->frame.used[5], 1) << "delta frame";
    setReal("focus_high", 9000.0f);
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 54);

    // Delta off: rebuilt until the fade is gone, then once more, then left.
    setReal("delta", 0.0f);
    int frameAfterFade = -1;
    for (int i = 0; i < 120 && frameAfterFade < 0; ++i)
    {
        const double before = view->scene.deltaFade;
        frames(1);
        if (before <= 0.003 && view->scene.deltaFade <= 0.003)
            frameAfterFade = i;
        else
            EXPECT_EQ(view->lastFrameFlags & 36, 36) << i;
    }
    ASSERT_GE(frameAfterFade, 0);
    EXPECT_EQ(view->frame.used[5], 0) << "the delta frame ends up empty, not frozen";
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 0);

    // Bypass fading: the sensitivity layer is rebuilt while the fade moves.
    setReal("bypass", 1.0f);
    frames(1);
    EXPECT_EQ(view->lastFrameFlags, 2);
    for (int i = 0; i < 200; ++i)
        frames(1);
    EXPECT_EQ(view->lastFrameFlags, 0) << "the fade has settled";
}

// The REDUCTION / PEAK readout follows the cut: the shown peak is refreshed
// every tenth of a second and the overlay rebuilt when it changed.
TEST_F(HorizonView, PeakReadoutFollowsTheCut)
{
    view->attachRenderer(host, true);
    const auto readout = [this]
    {
        for (const auto& item : view->overlayList->items)
            if (item.name == "toplam deger")
                return item.text;
        return std::string("(none)");
    };
    frames(3);
    EXPECT_EQ(readout(), "0.0");

    struct Case
    {
        float cutDb;
        double shown;
        const char* text;
    };
    const Case cases[] = {{6.8f, 6.8, "-6.8"}, {3.25f, 3.3, "-3.3"}, {0.0f, 0.0, "0.0"}, {4.0f, 4.0, "-4.0"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cutDb);
        // A notch of five bins about 2.9 kHz, inside the focus range.
        std::vector<float> spectrum(1025, -30.0f), gain(1025, 0.0f);
        for (int b = 123; b <= 127; ++b)
            gain[static_cast<size_t>(b)] = -c.cutDb;
        for (int i = 0; i < 30; ++i)
        {
            kesta::test::publishFrame(*processor, 0, 1025, 48000.0, spectrum, gain);
            frames(1);
        }
        EXPECT_NEAR(view->peakShown, c.shown, 1e-9);
        EXPECT_EQ(readout(), c.text);
    }
}

// The analysis arriving at another rate (the host changed it, nothing else)
// re-derives the sensitivity curve and rebuilds its layer.
TEST_F(HorizonView, ANewAnalysisRateAloneRederivesTheCurve)
{
    setReal("b5_gain", 9.0f);
    view->attachRenderer(host, true);
    std::vector<float> spectrum(1025, -30.0f), gain(1025, 0.0f);
    kesta::test::publishFrame(*processor, 0, 1025, 48000.0, spectrum, gain);
    frames(3);
    ASSERT_EQ(view->lastFrameFlags, 0);
    EXPECT_EQ(view->curve.curveSampleRate, 48000.0f);
    const std::vector<double> at48k(view->scene.curveDb, view->scene.curveDb + darv::ufuk::columnCount);

    kesta::test::publishFrame(*processor, 0, 1025, 96000.0, spectrum, gain);
    int flags = 0;
    for (int i = 0; i < 2; ++i)
    {
        frames(1);
        flags |= view->lastFrameFlags;
    }
    EXPECT_EQ(view->curve.curveSampleRate, 96000.0f);
    EXPECT_EQ(flags & 18, 18) << "sensitivity and focus layers rebuilt";
    EXPECT_NE(std::vector<double>(view->scene.curveDb, view->scene.curveDb + darv::ufuk::columnCount), at48k);
}

TEST_F(HorizonView, FocusGlowsEaseAndSnapOntoTheirTargets)
{
    view->attachRenderer(host, true);
    view->focusGlow[1].hoverTarget = 1.0f;
    view->focusGlow[1].pressTarget = 1.0f;
    frames(1);
    EXPECT_FLOAT_EQ(view->focusGlow[1].hover, 0.22f);
    EXPECT_FLOAT_EQ(view->focusGlow[1].press, 0.35f);
    EXPECT_EQ(view->focusGlow[0].hover, 0.0f);
    frames(40);
    EXPECT_EQ(view->focusGlow[1].hover, 1.0f) << "snapped within 0.004";
    EXPECT_EQ(view->focusGlow[1].press, 1.0f);

    view->focusGlow[1].hoverTarget = 0.0f;
    frames(1);
    EXPECT_FLOAT_EQ(view->focusGlow[1].hover, 0.78f);
}

TEST_F(HorizonView, EachFrameIsSubmittedAndRedrawn)
{
    useFakeAccelerated();
    fake.ready = true;
    view->attachRenderer(host, false);
    frames(3);
    EXPECT_EQ(fake.submits, 3);
    EXPECT_EQ(fake.redraws, 3);
    EXPECT_EQ(view->frameCount, 3);
    // The view's bounds reach the renderer in the host's coordinates.
    EXPECT_EQ(fake.bounds, juce::Rectangle<float>(12.0f, 48.0f, 700.0f, 500.0f));
    view->setTopLeftPosition(20, 60);
    EXPECT_EQ(fake.bounds, juce::Rectangle<float>(20.0f, 60.0f, 700.0f, 500.0f));
}

TEST_F(HorizonView, BoundsReachTheRendererThroughTheCanvasScale)
{
    // As in the editor: the view on a canvas scaled to the window's width.
    juce::Component editor, canvas;
    editor.setBounds(0, 0, 1400, 784);
    canvas.setBounds(0, 0, 1000, 560);
    canvas.setTransform(juce::AffineTransform::scale(1.4f));
    editor.addAndMakeVisible(canvas);
    host.removeChildComponent(view.get());
    canvas.addAndMakeVisible(*view);
    useFakeAccelerated();
    fake.ready = true;
    view->attachRenderer(editor, false);
    const auto b = fake.bounds;
    EXPECT_NEAR(b.getX(), 16.8f, 1e-3f);
    EXPECT_NEAR(b.getY(), 67.2f, 1e-3f);
    EXPECT_NEAR(b.getWidth(), 980.0f, 1e-3f);
    EXPECT_NEAR(b.getHeight(), 700.0f, 1e-3f);

    canvas.setTransform(juce::AffineTransform::scale(0.75f));
    view->updateRendererBounds();
    EXPECT_NEAR(fake.bounds.getWidth(), 525.0f, 1e-3f);
    view->detachRenderer();
    canvas.removeChildComponent(view.get());
}

// Frames rendered in one second of timer ticks at 60 Hz, for a renderer and a cap.
struct PacingCase
{
    bool software;
    int cap;
    int frames;
};

void PrintTo(const PacingCase& c, std::ostream* os)
{
    *os << (c.software ? "software" : "opengl") << ", cap " << c.cap << ", " << c.frames << " frames";
}

class HorizonPacing : public HorizonView, public ::testing::WithParamInterface<PacingCase>
{
};

TEST_P(HorizonPacing, FramesPerSecondOfSixtyHertzTicks)
{
    const auto c = GetParam();
    if (!c.software)
    {
        useFakeAccelerated();
        fake.ready = true;
    }
    view->attachRenderer(host, c.software);
    view->frameRateCap = c.cap;
    double t = 500.0;
    view->paceFrame(true, t); // the first tick only sets the clock
    EXPECT_EQ(view->frameCount, 0);
    for (int i = 0; i < 60; ++i)
    {
        t += 1.0 / 60.0;
        view->paceFrame(true, t);
    }
    EXPECT_EQ(view->frameCount, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Caps, HorizonPacing,
                         ::testing::Values(PacingCase{false, 0, 60}, PacingCase{true, 0, 30}, PacingCase{true, 40, 30},
                                           PacingCase{false, 40, 30}, PacingCase{false, 30, 30},
                                           PacingCase{false, 20, 20}, PacingCase{true, 20, 20}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                             return std::string(info.param.software ? "software" : "opengl") + "_cap" +
                                    std::to_string(info.param.cap);
                         });

TEST_F(HorizonView, PacingTakesTheWholePendingTimeAndIdlesWhileHidden)
{
    view->attachRenderer(host, true);
    EXPECT_EQ(view->getTimerInterval(), 16);

    // The second tick renders once at least 1/30 - 0.004 s have passed.
    view->paceFrame(true, 10.0);
    view->paceFrame(true, 10.0 + 0.029);
    EXPECT_EQ(view->frameCount, 0);
    view->paceFrame(true, 10.0 + 0.030);
    EXPECT_EQ(view->frameCount, 1);
    EXPECT_EQ(view->pendingSeconds, 0.0);

    // A stall: one frame of at most 0.1 s, nothing carried.
    view->paceFrame(true, 12.0);
    EXPECT_EQ(view->frameCount, 2);
    EXPECT_EQ(view->lastFrameSteps, 6);
    EXPECT_EQ(view->pendingSeconds, 0.0);

    // Hidden: a 4 Hz timer that renders nothing and holds the clock at 0.
    view->paceFrame(false, 12.5);
    EXPECT_TRUE(view->slowTimer);
    EXPECT_EQ(view->getTimerInterval(), 250);
    EXPECT_EQ(view->lastTickSeconds, 0.0);
    view->paceFrame(false, 13.0);
    EXPECT_EQ(view->frameCount, 2);

    // Shown again: back to 60 Hz; the first tick only restarts the clock.
    view->paceFrame(true, 20.0);
    EXPECT_FALSE(view->slowTimer);
    EXPECT_EQ(view->getTimerInterval(), 16);
    EXPECT_EQ(view->frameCount, 2);
    view->paceFrame(true, 20.05);
    EXPECT_EQ(view->frameCount, 3);

    // The timer itself: the view is not on screen here, so it idles.
    view->timerCallback();
    EXPECT_TRUE(view->slowTimer);
}

TEST_F(HorizonView, NeverReadyRendererIsReplacedOnTheFirstFrameAfterThreeSeconds)
{
    useFakeAccelerated();
    view->attachRenderer(host, false);
    ASSERT_NE(view->renderer, nullptr);
    EXPECT_FALSE(view->renderer->isSoftware());
    ASSERT_EQ(logger.lines.size(), 1);
    EXPECT_EQ(logger.lines[0], "[Scene] renderer: opengl (context pending)");

    const double created = nowMs;
    nowMs = created + 2999.0;
    view->renderFrame(1.0 / 60.0);
    nowMs = created + 3000.0;
    view->renderFrame(1.0 / 60.0);
    EXPECT_FALSE(view->renderer->isSoftware()) << "not more than 3000 ms yet";
    EXPECT_EQ(logger.lines.size(), 1);

    nowMs = created + 3000.5;
    const int submitsBefore = fake.submits;
    view->renderFrame(1.0 / 60.0);
    ASSERT_NE(view->renderer, nullptr);
    EXPECT_TRUE(view->renderer->isSoftware());
    EXPECT_EQ(fake.detaches, 1);
    EXPECT_EQ(fake.alive, 0);
    EXPECT_EQ(fake.submits, submitsBefore) << "the frame went on with the software renderer";
    EXPECT_EQ(view->frameCount, 3);
    ASSERT_EQ(logger.lines.size(), 3);
    EXPECT_EQ(logger.lines[1], "[Scene] falling back to the software renderer: opengl (context pending)");
    EXPECT_EQ(logger.lines[2], "[Scene] renderer: software (juce::Graphics)");

    // No way back to OpenGL while the view lives.
    fake.ready = true;
    frames(10);
    EXPECT_TRUE(view->renderer->isSoftware());
    EXPECT_EQ(fake.made, 1);
}

TEST_F(HorizonView, FailingRendererIsReplacedAtOnce)
{
    useFakeAccelerated();
    fake.ready = true;
    view->attachRenderer(host, false);
    frames(2);
    EXPECT_FALSE(view->renderer->isSoftware());

    fake.failed = true;
    frames(1);
    EXPECT_TRUE(view->renderer->isSoftware());
    EXPECT_EQ(fake.alive, 0);
    ASSERT_EQ(logger.lines.size(), 3);
    EXPECT_EQ(logger.lines[1], "[Scene] falling back to the software renderer: opengl (ready)");
}

TEST_F(HorizonView, ReadyRendererHiddenAndShownAgainIsKept)
{
    useFakeAccelerated();
    view->attachRenderer(host, false);
    frames(30);
    fake.ready = true;
    frames(30);

    // Hidden for a minute: the timer renders nothing meanwhile. JUCE closes the
    // context; shown again, it takes a while to be made anew.
    fake.ready = false;
    nowMs += 60000.0;
    frames(1);
    EXPECT_FALSE(view->renderer->isSoftware()) << "the grace period starts again at the first frame that sees it";
    for (int i = 0; i < 170; ++i) // 2.8 s without readiness
        frames(1);
    EXPECT_FALSE(view->renderer->isSoftware());
    fake.ready = true;
    frames(60);
    EXPECT_FALSE(view->renderer->isSoftware());
    EXPECT_EQ(fake.made, 1);

    // The same again, but this time the context never comes back.
    fake.ready = false;
    frames(180); // the last of them 2.98 s after the first
    EXPECT_FALSE(view->renderer->isSoftware());
    nowMs += 20.0;
    view->renderFrame(1.0 / 60.0);
    EXPECT_TRUE(view->renderer->isSoftware());
    EXPECT_EQ(logger.lines[logger.lines.size() - 2],
              "[Scene] falling back to the software renderer: opengl (context pending)");
}

TEST_F(HorizonView, RendererCreationFallsBackWhenThereIsNoAcceleratedOne)
{
    // A renderer whose attach fails is released and the software one used.
    useFakeAccelerated();
    fake.attachResult = false;
    view->attachRenderer(host, false);
    EXPECT_TRUE(view->renderer->isSoftware());
    EXPECT_EQ(fake.alive, 0);
    EXPECT_EQ(logger.lines[0], "[Scene] renderer: software (juce::Graphics)");

    // Forced software does not ask the factory.
    fake = {};
    view->createRenderer(true);
    EXPECT_EQ(fake.made, 0);

    // No factory at all.
    view->rendererFactory = nullptr;
    view->createRenderer(false);
    EXPECT_TRUE(view->renderer->isSoftware());

    // Detaching stops the timer and deletes the renderer; the host stays.
    view->detachRenderer();
    EXPECT_EQ(view->renderer, nullptr);
    EXPECT_FALSE(view->isTimerRunning());
    EXPECT_EQ(view->host, &host);
}

TEST_F(HorizonView, PaintDependsOnTheRenderer)
{
    const auto paintView = [this]
    {
        juce::Image image(juce::Image::ARGB, 700, 500, true);
        image.clear(image.getBounds(), juce::Colours::magenta);
        juce::Graphics g(image);
        view->paint(g);
        return image;
    };

    // No renderer: the background, in the view's own coordinates.
    auto image = paintView();
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colour(11, 12, 14));
    EXPECT_EQ(image.getPixelAt(350, 400), juce::Colour(18, 19, 21));

    // Software before its first frame: nothing, the canvas shows through.
    view->attachRenderer(host, true);
    image = paintView();
    EXPECT_EQ(image.getPixelAt(350, 400), juce::Colours::magenta);
    frames(1);
    image = paintView();
    EXPECT_EQ(image.getPixelAt(350, 400).getAlpha(), 255);
    EXPECT_NE(image.getPixelAt(350, 400), juce::Colours::magenta);

    // Accelerated: only the second pass; the focus shading lies outside 20 Hz..20 kHz.
    view->detachRenderer();
    useFakeAccelerated();
    fake.ready = true;
    setReal("focus_low", 1000.0f);
    view->attachRenderer(host, false);
    frames(1);
    image = paintView();
    EXPECT_EQ(image.getPixelAt(350, 5), juce::Colours::magenta) << "no background";
    const auto shaded = image.getPixelAt(100, 300);
    EXPECT_NE(shaded, juce::Colours::magenta) << "focus shading over the surface";
    EXPECT_EQ(image.getPixelAt(650, 300), juce::Colours::magenta) << "inside the focus range";
}

} // namespace

// The peak readout takes the newest cut once every tenth of a second: a cut
// that arrives just after a refresh shows once 0.1 s of frames have passed,
// not a frame earlier nor later, whatever the frame length.
TEST_F(HorizonView, PeakReadoutRefreshesEveryTenthOfASecond)
{
    view->attachRenderer(host, true);
    const auto publishCut = [this](float cutDb)
    {
        std::vector<float> spectrum(1025, -30.0f), gain(1025, 0.0f);
        for (int b = 123; b <= 127; ++b)
            gain[static_cast<size_t>(b)] = -cutDb;
        kesta::test::publishFrame(*processor, 0, 1025, 48000.0, spectrum, gain);
    };
    const struct
    {
        double dt;
        int frames;
    } cases[] = {{0.1, 1}, {0.05, 2}, {0.0625, 2}, {0.03125, 4}};
    float cut = 2.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dt);
        // Wait for a refresh that shows the present cut: the tenth starts anew.
        publishCut(cut);
        int waited = 0;
        while (view->peakShown != cut && waited++ < 40)
            view->renderFrame(c.dt);
        ASSERT_EQ(view->peakShown, cut);

        cut = cut == 2.0f ? 4.0f : 2.0f;
        publishCut(cut);
        int took = 0;
        while (view->peakShown != cut && took < 10)
        {
            view->renderFrame(c.dt);
            ++took;
        }
        EXPECT_EQ(took, c.frames);
    }
}
