#pragma once

#include "horizon/UfukView.h"
#include "ui/BrowserPanel.h"
#include "ui/GearPanel.h"
#include "ui/QuickstartPanel.h"
#include "ui/RailPanel.h"
#include "ui/StripPanel.h"
#include "ui/look/PemdakLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace darv
{

class DarvProcessor;

// The plug-in's editor window. It owns the fixed 1000 x 560 canvas on which
// every panel lays out in canvas units, scales that canvas to the window,
// holds the window at the aspect 1000:560 between 750 pixels and what the
// display allows, wires the panels to the processor, and runs a 60 Hz tick
// that animates the rail and the strip and keeps the strip current.
//
// Made by the processor's createEditor and destroyed by the host before the
// processor; any number may be open at once, of one instance or of several.
// Everything here runs on the message thread.
class DarvEditor : public juce::AudioProcessorEditor, private juce::Timer
{
  public:
    // The logical canvas: children in canvas units, painted in the editor's
    // background colour except over the horizon rectangle while an OpenGL
    // picture shows through there.
    class Content : public juce::Component
    {
      public:
        void paint(juce::Graphics& g) override;

        bool hole = false;
    };

    // The canvas size and the window's limits, in canvas units and pixels.
    static constexpr int canvasWidth = 1000;
    static constexpr int canvasHeight = 560;
    static constexpr int minimumWidth = 750;
    static constexpr int maximumWidth = 2000;
    // "window.size" is a few digits; anything longer is not ours to read.
    static constexpr size_t maximumWindowSizeFileBytes = 32;

    explicit DarvEditor(DarvProcessor& processor);
    ~DarvEditor() override;

    void visibilityChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    // The 60 Hz tick (public so that tests can step it by hand).
    void timerCallback() override;

    void handleStripHit(ui::StripPanel::Hit hit);
    void refreshStrip();
    void openBrowser();
    void closeOverlays();

    // The largest editor width for the display the editor is on (the primary
    // display when it is on none), 2000 when no display is known.
    int maxWidthForDisplay() const;
    void updateSizeLimits();

    // Size arithmetic, pure.
    static int heightForWidth(int width);
    static int percentOfWidth(int width);
    static int widthOfPercent(int percent);
    // The width limit for a display's user area (logical pixels); null means
    // no display at all.
    static int maxWidthForUserArea(const juce::Rectangle<int>* userArea);
    // The horizon view's frame-rate cap for this many editors in the process.
    static int frameRateCapForEditorCount(int editors);
    // The width stored in a "window.size" file, or 0 when the file is missing,
    // unreadable, too long or holds no positive number.
    static int readWindowSizeFile(const juce::File& file);
    juce::File windowSizeFile() const;
    juce::File quickstartSeenFile() const;

    // Editors alive in the process, across every plug-in instance.
    static inline std::atomic<int> openEditorCount{0};

    DarvProcessor& processor;
    pemdak::ui::PemdakLookAndFeel lookAndFeel;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<Content> content;
    std::unique_ptr<ui::StripPanel> strip;
    std::unique_ptr<ui::UfukView> ufukView;
    std::unique_ptr<ui::RailPanel> rail;
    std::unique_ptr<ui::BrowserPanel> browser;
    std::unique_ptr<ui::GearPanel> gear;
    std::unique_ptr<ui::QuickstartPanel> quickstart;
    int lastOpenEditorCount = -1;

  private:
    void showQuickstart();
    void setWidthWithinLimits(int width);
    void updateHole();
    void becameShowing();
    void installHistoryCallback();
    void releaseHistoryCallback();

    bool wasShowing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DarvEditor)
};

} // namespace darv
