/*
 * Runs the horizon from a timer on the message thread and picks the renderer that draws it.
 * timerCallback passes visibility and time to paceFrame, which gathers elapsed time until a frame
 * is due and then calls renderFrame. That replaces a renderer that has failed or should not be
 * kept, reads the parameters, updates the sensitivity curve, steps the scene, builds the frame,
 * submits it and refreshes the overlay. The order matters, since the steps and the frame build use
 * the configuration and curve set just before them. Changes are passed along through two flags:
 * frameRebuild, used up by the next frame build, and overlayDirty, used up by the next overlay
 * rebuild.
 */
#include "horizon/UfukView.h"

#include "horizon/FrameBuilder.h"
#include "horizon/render/SceneDrawing.h"
#include "horizon/render/SceneRendererGL.h"
#include "horizon/render/SceneRendererSoft.h"
#include "processor/DarvProcessor.h"
#include "ui/DepthTable.h"
#include "ui/WindowVisibility.h"

#include <algorithm>
#include <cmath>

namespace darv::ui
{

namespace
{

constexpr double stepMs = 1000.0 / 60.0;
// Matches maxFrameSeconds: 0.1 s at 60 steps a second is 6 steps, so a long stall slows the scene
// down instead of causing a burst of catch-up work.
constexpr int maxStepsPerFrame = 6;
constexpr double maxFrameSeconds = 0.1;
// Above this a fade counts as shown, so the delta layers keep being rebuilt.
constexpr double fadeVisible = 0.003;

// The scene's state until the parameters are first read, and the source of the fallbacks for
// attack, release and both focus limits.
const darv::ufuk::SceneConfig startConfig{6.0, 5.0, 120.0, 100.0, 13000.0, 0, 0};

// The accelerated renderer of this build; the software renderer takes over
// when there is none.
std::unique_ptr<darv::scene::SceneRenderer> makeAcceleratedRenderer()
{
    return std::make_unique<darv::scene::SceneRendererGL>();
}

// Reads the normalised value, so a switch is on above one half. A missing parameter reads as off.
bool isOn(const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}

// Moves level a fixed share of the way to target on each call and lands on it once within 0.004.
// moving is only ever set, never cleared, so one flag can gather several levels. It is judged
// before the move, so the call that lands still reports movement and the final value gets drawn.
// At a share of 0.22, going from 0 to 1 takes 23 calls.
void easeLevel(float& level, float target, float amount, bool& moving)
{
    const float diff = target - level;
    if (std::abs(diff) >= 0.004f)
        moving = true;
    level += diff * amount;
    if (std::abs(target - level) < 0.004f)
        level = target;
}

} // namespace

// Returned by reference so that the default can be replaced. Each view copies it when constructed,
// so a replacement affects only views made afterwards.
UfukView::RendererFactory& UfukView::defaultRendererFactory()
{
    static RendererFactory factory = makeAcceleratedRenderer;
    return factory;
}

UfukView::UfukView(DarvProcessor& owner)
    : processor(owner), fetch(owner), scene(startConfig), snapshot(startConfig),
      rendererFactory(defaultRendererFactory()),
      millisecondClock([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    auto& tree = processor.apvts;
    for (int n = 1; n <= 5; ++n)
    {
        // Parameter names count bands from 1 and the array from 0: "b1_type" goes to
        // bandParams[0]. An unknown name gives a null pointer, which realValue turns into its
        // fallback.
        const juce::String prefix = "b" + juce::String(n) + "_";
        auto& band = bandParams[n - 1];
        band.type = tree.getParameter(prefix + "type");
        band.freq = tree.getParameter(prefix + "freq");
        band.gain = tree.getParameter(prefix + "gain");
        band.q = tree.getParameter(prefix + "q");
    }
    focusLowParam = tree.getParameter("focus_low");
    focusHighParam = tree.getParameter("focus_high");
    bypassParam = tree.getParameter("bypass");
    deltaParam = tree.getParameter("delta");

    setTitle("Spectrum history, suppression needles, sensitivity curve and focus range");
    // This already calls resized() while no renderer exists; updateRendererBounds then returns
    // early.
    setBounds(12, 48, 700, 500);
    setOpaque(false);
    // The view takes the mouse itself and its children don't, otherwise the furniture layer
    // covering it would receive the clicks.
    setInterceptsMouseClicks(true, false);

    addAndMakeVisible(furniture);
    furniture.setBounds(getLocalBounds());

    snapshotParameters();
    scene.config = snapshot;
}

UfukView::~UfukView()
{
    // Open gestures end while the parameters and the view are still intact. The timer stops before
    // the renderer goes, so no frame can start in between.
    endOpenGestures();
    stopTimer();
    if (renderer != nullptr)
    {
        renderer->detach();
        renderer.reset();
    }
}

double UfukView::nowMs() const
{
    return millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounterHiRes();
}

void UfukView::attachRenderer(juce::Component& newHost, bool forceSoftware)
{
    host = &newHost;
    createRenderer(forceSoftware);
    // Zero means that there is no earlier tick, so the first tick only records the time and draws
    // nothing.
    lastTickSeconds = 0.0;
    pendingSeconds = 0.0;
    slowTimer = false;
    startTimerHz(60);
    updateRendererBounds();
}

void UfukView::detachRenderer()
{
    stopTimer();
    if (renderer != nullptr)
    {
        renderer->detach();
        renderer.reset();
    }
}

void UfukView::createRenderer(bool forceSoftware)
{
    createRenderer(forceSoftware, {});
}

void UfukView::createRenderer(bool forceSoftware, const juce::String& softwareChoice)
{
    // The old renderer is detached and deleted before a new one attaches to the same host. The
    // null left behind is also what the software fallback below tests for.
    if (renderer != nullptr)
    {
        renderer->detach();
        renderer.reset();
    }

    juce::String choice = softwareChoice;
    rendererRequest = darv::scene::rendererRequestFromEnvironment();
    // The environment is consulted only when software isn't forced already, so a reason passed in
    // by the caller is still the one logged.
    if (!forceSoftware && rendererRequest == darv::scene::RendererRequest::software)
    {
        forceSoftware = true;
        choice = "software (KESTA_RENDERER=software)";
    }

    if (!forceSoftware && host != nullptr && rendererFactory)
    {
        auto accelerated = rendererFactory();
        if (accelerated != nullptr && accelerated->attach(*host, *this))
        {
            renderer = std::move(accelerated);
            // Starts the grace period that renderFrame measures against readyTimeoutMs.
            rendererCreatedMs = nowMs();
            rendererWasReady = false;
        }
        else if (accelerated != nullptr)
        {
            // The renderer may have bound part of itself before failing.
            accelerated->detach();
        }
    }

    // Reached with null when software is forced, when there is no host or factory, when the
    // factory returns nothing, or when attaching fails.
    if (renderer == nullptr)
        renderer = std::make_unique<darv::scene::SceneRendererSoft>(*this);

    const bool chosen = choice.isNotEmpty() && renderer->isSoftware();
    juce::Logger::writeToLog("[Scene] renderer: " + (chosen ? choice : renderer->describe()));

    if (host != nullptr)
        updateRendererBounds();
    // The next frame build must not rely on layers left from earlier frames, as the new renderer
    // has received none of them.
    frameRebuild = true;
    repaint();
}

void UfukView::updateRendererBounds()
{
    // Called from layout events that also occur before a renderer or host is set.
    if (renderer == nullptr || host == nullptr)
        return;
    renderer->setViewBounds(host->getLocalArea(this, getLocalBounds().toFloat()));
}

bool UfukView::leavesOpenGL() const
{
    // Departs from "OpenGL whenever it works": on a software rasteriser
    // (llvmpipe and its kin, as in virtual machines and remote sessions) OpenGL
    // draws the same picture as the software renderer at many times its cost,
    // since JUCE paints the whole editor through the context every frame on
    // the CPU, and it holds the message lock while it does. The choice is made
    // once the context has said what it runs on; KESTA_RENDERER=opengl keeps it.
    const auto* gl = dynamic_cast<const darv::scene::SceneRendererGL*>(renderer.get());
    // isReady comes before rendererFacts because the facts are known only once the context is up.
    // A software renderer fails the cast and gives false.
    return gl != nullptr && gl->isReady() && !darv::scene::keepOpenGL(rendererRequest, gl->rendererFacts());
}

void UfukView::fallBackToSoftware()
{
    // Logged first, because createRenderer deletes the renderer being described.
    juce::Logger::writeToLog("[Scene] falling back to the software renderer: " + renderer->describe());
    createRenderer(true);
}

void UfukView::timerCallback()
{
    const double now = nowMs();
    // The visibility check takes milliseconds and the pacing takes seconds.
    paceFrame(ui::WindowVisibility::isShowing(*this, now), now * 0.001);
}

void UfukView::paceFrame(bool visible, double nowSeconds)
{
    if (!visible)
    {
        // While hidden, the timer only polls for visibility, four times a second. It is restarted
        // on the change alone, not on every tick.
        if (!slowTimer)
        {
            slowTimer = true;
            startTimerHz(4);
        }
        // Forgets the last tick so that the hidden time isn't counted as elapsed when the view
        // returns.
        lastTickSeconds = 0.0;
        return;
    }

    int fps = 60;
    if (slowTimer)
    {
        slowTimer = false;
        startTimerHz(60);
    }

    const double previous = lastTickSeconds;
    lastTickSeconds = nowSeconds;
    if (previous == 0.0)
        return;
    // A clock that steps back adds nothing rather than eating pending time.
    pendingSeconds += std::max(0.0, nowSeconds - previous);

    if (renderer != nullptr && renderer->isSoftware())
        fps = 30;
    // The cap can only lower the rate; zero or less means no cap.
    if (frameRateCap > 0)
        fps = std::min(fps, static_cast<int>(frameRateCap));

    // The 4 ms allowance lets a slightly early tick count. At 30 frames a second the limit is
    // about 29.3 ms, so two ticks of 16.7 ms reach it and every second tick draws.
    if (pendingSeconds >= 1.0 / fps - 0.004)
    {
        const double dt = std::min(pendingSeconds, maxFrameSeconds);
        pendingSeconds = 0.0;
        renderFrame(dt);
    }
}

double UfukView::realValue(const juce::RangedAudioParameter* p, double fallback)
{
    // Callers can pass the result of a parameter lookup unchecked, and no NaN or infinity reaches
    // the scene through here.
    if (p == nullptr)
        return fallback;
    const double v = p->convertFrom0to1(p->getValue());
    return std::isfinite(v) ? v : fallback;
}

double UfukView::depthToDb(double depth, bool hard)
{
    // One table for the rail's readout and the horizon's depth scale.
    return depthReductionDb(std::isfinite(depth) ? depth : 0.0, hard);
}

void UfukView::snapshotParameters()
{
    auto& tree = processor.apvts;
    const double depth = realValue(tree.getParameter("depth"), 0.5);
    const double mode = realValue(tree.getParameter("mode"), 0.0);
    const double attack = realValue(tree.getParameter("attack"), startConfig.attackMs);
    const double release = realValue(tree.getParameter("release"), startConfig.releaseMs);
    const double focusLow = realValue(focusLowParam, startConfig.focusLowHz);
    const double focusHigh = realValue(focusHighParam, startConfig.focusHighHz);

    darv::ufuk::SceneConfig next;
    // The mode parameter is read as a number, with values above 0.5 meaning hard.
    next.depthDb = depthToDb(depth, mode > 0.5);
    next.attackMs = attack;
    next.releaseMs = release;
    next.focusLowHz = focusLow;
    next.focusHighHz = focusHigh;
    next.delta = isOn(deltaParam) ? 1 : 0;
    next.bypass = isOn(bypassParam) ? 1 : 0;

    // Only the focus limits force a rebuild here. Delta and bypass reach the frame through their
    // fades, which stepAndBuildFrame watches.
    if (next.focusLowHz != snapshot.focusLowHz || next.focusHighHz != snapshot.focusHighHz)
        frameRebuild = true;

    snapshot = next;
    scene.config = next;
}

darv::EqBand UfukView::readBand(int band) const
{
    darv::EqBand out;
    // An index outside 0 to 4 gives a default band instead of reading past the array.
    if (band < 0 || band > 4)
        return out;
    const auto& p = bandParams[band];
    const double type = realValue(p.type, 0.0);
    out.type = std::clamp(static_cast<int>(std::lround(type)), 0, 2);
    out.freqHz = static_cast<float>(realValue(p.freq, 1000.0));
    const float gain = static_cast<float>(realValue(p.gain, 0.0));
    // Tiny gains become plain zero, so -0.004 reads "+0.0 DB" and not "-0.0 DB".
    out.gainDb = std::abs(gain) < 0.005f ? 0.0f : gain;
    out.q = static_cast<float>(realValue(p.q, 1.0));
    return out;
}

void UfukView::updateSensitivity(bool force)
{
    darv::EqBand bands[5];
    for (int b = 0; b < 5; ++b)
        bands[b] = readBand(b);
    // Returns true when the curve was computed again. The overlay is marked as well, because its
    // readout line shows the selected band's values.
    if (darv::ufuk::updateSensitivity(scene, curve, bands, fetch.sampleRate, processor.sampleRate.load(), selectedBand,
                                      force))
    {
        frameRebuild = true;
        overlayDirty = true;
    }
}

void UfukView::renderFrame(double dt)
{
    if (renderer == nullptr)
        return;

    // Failover. The readiness clock runs from the renderer's creation and
    // starts again whenever it stops being ready, so a context that is merely
    // re-created after a hide gets its full grace period.
    const double now = nowMs();
    bool replace = renderer->hasFailed();
    if (!replace && !renderer->isSoftware())
    {
        const bool ready = renderer->isReady();
        // Going from ready to not ready restarts the clock; a renderer that was never ready keeps
        // counting from its creation.
        if (rendererWasReady && !ready)
            rendererCreatedMs = now;
        rendererWasReady = ready;
        replace = !ready && now - rendererCreatedMs > readyTimeoutMs;
    }
    if (replace)
    {
        fallBackToSoftware();
    }
    else if (leavesOpenGL())
    {
        // Read before createRenderer deletes the renderer it comes from.
        const auto text = dynamic_cast<const darv::scene::SceneRendererGL&>(*renderer).rendererFacts().renderer;
        createRenderer(true, "software (OpenGL is a software rasteriser: " + text + ")");
    }

    snapshotParameters();
    updateSensitivity(false);

    if (!std::isfinite(dt) || dt < 0.0)
        dt = 0.0;
    // Carries the unused part of a step over to the next frame: 0.04 s gives 2.4, so 2 steps run
    // and 0.4 is kept. The 1e-6 stops a sum like 0.9999999 from losing a step, and the max keeps
    // the remainder from going below zero. The remainder is taken before the cap, so whole steps
    // beyond 6 are dropped, not saved.
    const double a = dt * 60.0 + stepAccumulator;
    int steps = static_cast<int>(a + 1e-6);
    stepAccumulator = std::max(a - steps, 0.0);
    steps = std::min(steps, maxStepsPerFrame);
    lastFrameSteps = steps;

    stepAndBuildFrame(steps);
    renderer->submit(frame);
    renderer->requestRedraw();

    bool glowMoving = false;
    for (auto& glow : focusGlow)
    {
        easeLevel(glow.hover, glow.hoverTarget, 0.22f, glowMoving);
        easeLevel(glow.press, glow.pressTarget, 0.35f, glowMoving);
    }

    peakTimer += dt;
    if (peakTimer >= 0.1)
    {
        peakTimer = 0.0;
        // Rounded to the 0.1 dB the readout shows, 4.68 to 4.7 for example, so smaller changes
        // don't cause an overlay rebuild.
        const double p = std::round(scene.peakReduction() * 10.0) / 10.0;
        if (p != peakShown)
        {
            peakShown = p;
            overlayDirty = true;
        }
    }

    // The fades are compared with what the overlay last showed, not with the previous frame, so
    // slow drift still adds up to a rebuild.
    if (glowMoving || std::abs(scene.bypassFade - overlayState.bypassFade) > 0.001 ||
        std::abs(scene.deltaFade - overlayState.deltaFade) > 0.001 || overlayShowsOldSnapshot())
        overlayDirty = true;
    if (overlayDirty)
        rebuildOverlay();

    repaint();
}

int UfukView::stepAndBuildFrame(int steps)
{
    // New needles are picked only when a fetch brings something new; otherwise the last ones are
    // reused. Without valid analysis the scene is handed none.
    if (fetch.fetch())
        needleCount = fetch.pickNeedles(fetch.reductionDb, fetch.levelDb, needles);
    const int handedNeedles = fetch.valid ? needleCount : 0;
    const auto inputs = fetch.sceneInputs();
    for (int i = 0; i < steps; ++i)
    {
        scene.advanceClock(stepMs);
        scene.updateNeedles(needles, handedNeedles);
        scene.stepHistory(inputs);
    }

    // 54 is 18 and 36 combined. A frame builds with 0 when nothing changed, 18 for a rebuild, 36
    // while the delta fade shows, and 54 for both or for the first frame.
    int flags = 0;
    int deltaAlternative = 36;
    if (frameRebuild || frameCount == 0)
    {
        flags = 18;
        deltaAlternative = 54;
        frameRebuild = false;
    }
    // Testing the previous fade as well gives one more build after the fade drops out of sight, so
    // its last visible state isn't left behind.
    if (scene.deltaFade > fadeVisible || prevDeltaFade > fadeVisible || frameCount == 0)
        flags = deltaAlternative;
    if (std::abs(scene.bypassFade - prevBypassFade) > 0.0001)
        flags |= darv::ufuk::rebuildSensitivity;
    prevDeltaFade = scene.deltaFade;
    prevBypassFade = scene.bypassFade;
    lastFrameFlags = flags;

    darv::ufuk::buildFrame(scene, frame, flags, 0.0);
    ++frameCount;
    return flags;
}

void UfukView::paint(juce::Graphics& g)
{
    // From here on g is in canvas coordinates, which the frame's items and the band highlight use.
    g.addTransform(juce::AffineTransform::translation(-darv::scene::horizonX, -darv::scene::horizonY));
    if (renderer != nullptr && renderer->isSoftware())
    {
        renderer->paint(g);
    }
    else
    {
        // An attached accelerated renderer draws the scene itself, so only the overlay items are
        // painted here. The background is filled in only when there is no renderer at all.
        if (renderer == nullptr)
            darv::scene::paintSceneBackground(g);
        darv::scene::paintOverlayItems(g, frame);
    }
    // Painted last in either case, so it lies over the scene.
    paintBandHighlight(g);
}

void UfukView::resized()
{
    furniture.setBounds(getLocalBounds());
    updateRendererBounds();
}

// The renderer's bounds are relative to the host, so moving the view changes them even when its
// size stays the same.
void UfukView::moved()
{
    updateRendererBounds();
}

void UfukView::parentHierarchyChanged()
{
    updateRendererBounds();
}

} // namespace darv::ui
