#pragma once

#include "engine/EqBand.h"
#include "horizon/AnalysisFetch.h"
#include "horizon/Frame.h"
#include "horizon/SceneSensitivity.h"
#include "horizon/SceneState.h"
#include "horizon/ScreenOverlay.h"
#include "horizon/WellFurnitureLayer.h"
#include "horizon/render/RendererChoice.h"
#include "horizon/render/SceneRenderer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Hover and press animation of one focus handle: two levels from 0 to 1 and
// the values they ease toward.
struct HandleGlow
{
    float hover = 0.0f;
    float hoverTarget = 0.0f;
    float press = 0.0f;
    float pressTarget = 0.0f;
};

// The horizon: the component at the canvas rectangle (12, 48, 700, 500) in the
// middle of the editor. It owns the whole horizon pipeline (analysis fetch,
// scene model, frame, renderer) and drives it from its own timer on the message
// thread: parameter snapshot, fetch, fixed 1/60 s scene steps, frame build,
// hand-over to the renderer. An OpenGL renderer that fails, or is not ready for
// three seconds, is replaced by the software renderer. The editor creates the
// view, attaches its renderer to itself, detaches it before it goes, caps its
// frame rate and asks its renderer whether it draws in software.
//
// Everything the view computes is in canvas coordinates; its own coordinates
// are canvas coordinates minus (12, 48).
class UfukView : public juce::Component, public juce::Timer
{
  public:
    // Makes the accelerated (OpenGL) renderer, not yet attached; null when there
    // is none. The view falls back to software when it returns null or when
    // the renderer's attach fails.
    using RendererFactory = std::function<std::unique_ptr<darv::scene::SceneRenderer>()>;

    // The factory every new view starts with. Tests replace it (and restore it)
    // to drive the failover with renderers of their own.
    static RendererFactory& defaultRendererFactory();

    // The view's clock: the high-precision millisecond counter.
    using MillisecondClock = std::function<double()>;

    explicit UfukView(DarvProcessor& processor);
    ~UfukView() override;

    // Keeps the host, makes a renderer, starts the 60 Hz timer and places the
    // renderer. The editor calls it once, with itself and false.
    void attachRenderer(juce::Component& host, bool forceSoftware);
    // Stops the timer, detaches and deletes the renderer; the host is kept.
    void detachRenderer();
    // Replaces the renderer: accelerated unless forced, unavailable or not
    // asked for (KESTA_RENDERER=software), else software.
    void createRenderer(bool forceSoftware);
    // Hands the renderer the view's bounds in the host's coordinates.
    void updateRendererBounds();

    void timerCallback() override;
    // Frame pacing, given whether the view can be seen and the clock in seconds:
    // what the timer does on every tick.
    void paceFrame(bool visible, double nowSeconds);
    // One frame of dt seconds: failover, snapshot, scene steps, frame build,
    // submission, animations.
    void renderFrame(double dt);
    // The part of a frame between the parameter snapshot and the hand-over to
    // the renderer: fetch the newest analysis and pick its needles, run the
    // scene the given number of 1/60 s steps, choose the layers to rebuild and
    // build the frame, which counts as rendered. Returns the flags it built with.
    int stepAndBuildFrame(int steps);
    void snapshotParameters();
    darv::EqBand readBand(int band) const;
    void updateSensitivity(bool force);
    // Rebuilds the screen overlay from the values it shows.
    void rebuildOverlay();

    // A parameter's value in its own units; the fallback when there is no
    // parameter or its value is not finite. The view's one reader.
    static double realValue(const juce::RangedAudioParameter* p, double fallback);

    // The scene's depth in dB for a "depth" value of 0..1, SOFT or HARD.
    static double depthToDb(double depth, bool hard);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;

    struct BandParameters
    {
        juce::RangedAudioParameter* type = nullptr;
        juce::RangedAudioParameter* freq = nullptr;
        juce::RangedAudioParameter* gain = nullptr;
        juce::RangedAudioParameter* q = nullptr;
    };

    DarvProcessor& processor;
    darv::ufuk::AnalysisFetch fetch;
    darv::ufuk::SceneState scene;
    darv::ufuk::Frame frame;
    std::unique_ptr<darv::scene::SceneRenderer> renderer;
    juce::Component* host = nullptr;
    BandParameters bandParams[5];
    juce::RangedAudioParameter* focusLowParam = nullptr;
    juce::RangedAudioParameter* focusHighParam = nullptr;
    juce::RangedAudioParameter* bypassParam = nullptr;
    juce::RangedAudioParameter* deltaParam = nullptr;
    // The bands, rate and selection the sensitivity curve was last computed from.
    darv::ufuk::SensitivityCache curve;
    bool overlayDirty = true;
    double peakShown = 0.0;
    double peakTimer = 0.0;
    std::int32_t selectedBand = 3;
    std::int32_t hoverBand = -1;
    std::int32_t hoverFocus = -1;
    std::int32_t dragBand = -1;
    std::int32_t dragFocus = -1;
    HandleGlow focusGlow[2];
    bool slowTimer = false;
    bool frameRebuild = true;
    std::int32_t frameRateCap = 0;
    double lastTickSeconds = 0.0;
    double pendingSeconds = 0.0;
    double stepAccumulator = 0.0;
    double rendererCreatedMs = 0.0;
    double prevDeltaFade = 0.0;
    double prevBypassFade = -1.0;
    std::int32_t frameCount = 0;
    darv::ufuk::SceneConfig snapshot;
    darv::ufuk::Needle needles[8];
    std::int32_t needleCount = 0;

    // Whether the accelerated renderer was ready at the last frame: the readiness
    // clock restarts when it stops being ready (the OpenGL context is closed and
    // re-created whenever the editor is hidden and shown).
    bool rendererWasReady = false;
    // The flags of the last frame build and the steps it ran.
    int lastFrameFlags = 0;
    int lastFrameSteps = 0;

    // What KESTA_RENDERER asked for when the renderer was made.
    darv::scene::RendererRequest rendererRequest = darv::scene::RendererRequest::automatic;

    RendererFactory rendererFactory;
    MillisecondClock millisecondClock;

    // Screen overlay and interaction (band handles, focus handles, type word).
    // The still layer over the picture; it holds the overlay's draw list.
    WellFurnitureLayer furniture;
    DrawList* overlayList = &furniture.list;
    OverlayState overlayState;
    // How many times the overlay has been rebuilt.
    int overlayRebuilds = 0;

    // The band whose handle is nearest to a canvas point, strictly within 12
    // units (ties to the lower band), else -1.
    int hitBandHandle(juce::Point<float> canvas) const;
    // 0 the low focus limit, 1 the high one, -1 none.
    int hitFocusHandle(juce::Point<float> canvas) const;
    // Where band b's handle sits, in canvas units.
    juce::Point<float> bandHandlePosition(int band) const;
    // x of a focus limit's handle (0 low, 1 high), in canvas units.
    float focusHandleX(int handle) const;
    // Whether a canvas point lies on the type word of the readout line.
    bool hitsTypeWord(juce::Point<float> canvas) const;
    // The highlight of a dragged or hovered band handle; g is in canvas units.
    void drawBandHighlight(juce::Graphics& g, int band, bool dragged);
    // The highlight of the dragged band, else of the hovered one unless it is
    // the selected one.
    void paintBandHighlight(juce::Graphics& g);
    // Whether the overlay shows focus limits, delta or bypass other than the
    // snapshot's (changed by the host, an undo or the rail).
    bool overlayShowsOldSnapshot() const;
    // Ends the gestures of a drag still open (the view going mid-drag).
    void endOpenGestures();

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Milliseconds without readiness after which an accelerated renderer is
    // given up.
    static constexpr double readyTimeoutMs = 3000.0;

  private:
    double nowMs() const;
    void fallBackToSoftware();
    // Makes the renderer; a software one made by choice is logged with the
    // reason given instead of its own description.
    void createRenderer(bool forceSoftware, const juce::String& softwareChoice);
    // Whether an OpenGL renderer that is up runs on a rasteriser the user
    // did not ask to keep; then the software renderer takes over.
    bool leavesOpenGL() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UfukView)
};

} // namespace darv::ui
