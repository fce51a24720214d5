#pragma once

#include "ui/DrawList.h"
#include "ui/WidgetRecipes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <string>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// Control indices of the rail, in order; each is also the position of the
// control in every per-control array.
enum RailIndex : int
{
    railDepth = 0,
    railSharpness,
    railSelectivity,
    railAttack,
    railRelease,
    railMix,
    railTrim,
    railMode,
    railStereo,
    railQuality,
    railDelta,
    railBypass,
    railControlCount
};

// One bound parameter and its animation levels.
struct RailControl
{
    int32_t index = 0;
    juce::RangedAudioParameter* param = nullptr;
    float hover = 0.0f;
    float hoverTarget = 0.0f;
    float press = 0.0f;
    float pressTarget = 0.0f;
};

// What the rail's recipe draws, refreshed from the parameters.
struct RailDisplay
{
    std::string depthText = "6.0";
    double depthValue = 0.42;
    std::string sharpnessText = "4.0";
    double sharpnessValue = 0.4;
    std::string selectivityText = "3.5";
    double selectivityValue = 0.35;
    std::string attackText = "5 MS";
    double attackValue = 0.18;
    std::string releaseText = "120 MS";
    double releaseValue = 0.46;
    std::string mixText = "100 %";
    double mixValue = 1.0;
    std::string trimText = "0.0 DB";
    double trimValue = 0.5;
    int32_t mode = 0;
    int32_t stereo = 0;
    int32_t quality = 1;
    bool delta = false;
    bool bypass = false;
    std::array<RailSlot, 23> slots{};
};

// The track of a fader control: left end, vertical centre and width.
struct RailAnchor
{
    float x = 0.0f;
    float centreY = 0.0f;
    float width = 0.0f;
};

// The column of twelve controls at the right of the canvas. It binds its
// parameters by ID, keeps no copy of their values (it polls them on the
// editor's 60 Hz tick) and turns every user action into host gestures: a drag
// holds one gesture from press to release, a click, double-click or wheel
// step makes one of its own. A gesture still open when the rail goes away is
// ended then, so that neither the host nor the edit history is left waiting
// for it. Owned by the editor; message thread only.
class RailPanel : public juce::Component
{
  public:
    explicit RailPanel(DarvProcessor& processor);
    ~RailPanel() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

    // Eases the levels and polls the parameters; repaints when anything moved
    // and returns whether it did.
    bool tick();
    void rebuildDisplay();

    // The control under a canvas point (-1 for none); segment receives the
    // selector cell under it, -1 elsewhere.
    int itemAt(juce::Point<float> canvasPoint, int* segment) const;
    void setHover(int index, int segment);
    void dragTo(RailControl& control, float canvasX, bool fine);

    const RailDisplay& getDisplay() const noexcept { return display; }
    const RailControl& getControl(int index) const { return controls[static_cast<size_t>(index)]; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    int getHoverSegment() const noexcept { return hoverSegment; }
    int getPressedIndex() const noexcept { return pressedIndex; }

    // The rail's origin on the canvas: mouse positions are offset by it and
    // drawing is translated back by it, so that everything is in canvas units.
    static constexpr float originX = 724.0f;
    static constexpr float originY = 48.0f;

  private:
    bool bypassOn() const;
    void endOpenGesture();

    DarvProcessor& processor;
    std::array<RailControl, railControlCount> controls{};
    RailDisplay display;
    int32_t hoverIndex = -1;
    int32_t hoverSegment = -1;
    int32_t pressedIndex = -1;
    float dragStartX = 0.0f;
    float dragStartValue = 0.0f;
    std::array<float, railControlCount> lastValues{};
    bool dirty = true;
    // Whether a continuous control's drag gesture is open (begun, not ended).
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RailPanel)
};

// Hit rectangle of a control in canvas units; empty at (0, 0) for others.
juce::Rectangle<float> railItemBounds(int index);

// Track of the fader controls 0 to 6.
RailAnchor railLabelAnchor(int index);

// The STEREO selector shows LINK, L/R, M/S while the parameter's choices are
// L/R, LINK, M/S: the first two swap places. The mapping is its own inverse.
int stereoCellForChoice(int choice);
int stereoChoiceForCell(int cell);

// "%.0f MS" from 10 ms up and for near-whole values below; else "%.1f MS".
std::string millisecondsText(double ms);

// The rail's picture in canvas units, group "ray".
void buildRail(DrawList& list, const RailDisplay& display);

} // namespace darv::ui
