#pragma once

#include "ui/DrawList.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace darv::ui
{

// The still layer over the horizon's moving picture: the well's inner shadow
// and the screen overlay's draw list. A child of the horizon view with the
// view's bounds; it takes no clicks and is buffered to an image, so frames
// that do not rebuild the overlay only blit the cached picture. The view owns
// it, fills `list` and repaints it; message thread only.
class WellFurnitureLayer : public juce::Component
{
  public:
    WellFurnitureLayer();

    void paint(juce::Graphics& g) override;

    // Paints the well and the list in canvas coordinates (the caller has
    // already translated the context to them).
    void paintFurniture(juce::Graphics& g);

    // The well's inner shadow alone, in canvas coordinates: what the layer
    // keeps in an image of its own.
    static void paintWellShadow(juce::Graphics& g);

    DrawList list;

  private:
    // The blurred shadow changes only with the pixel scale, so it is drawn
    // once per scale and reused by every rebuild of the overlay.
    juce::Image shadow;
    float shadowScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WellFurnitureLayer)
};

} // namespace darv::ui
