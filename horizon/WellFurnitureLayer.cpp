#include "horizon/WellFurnitureLayer.h"

#include "ui/DrawListRendering.h"

#include <cmath>

namespace darv::ui
{

namespace
{
// The well: the horizon rectangle in canvas units.
const juce::Rectangle<float> well{12.0f, 48.0f, 700.0f, 500.0f};
// How far the frame around the well reaches: beyond the blur and offset, so
// the shadow's edge never shows.
constexpr float frameWidth = 40.0f;
// Past this the shadow is drawn directly rather than kept (no image that big).
constexpr float largestCachedScale = 8.0f;
} // namespace

WellFurnitureLayer::WellFurnitureLayer()
{
    list.group = "root";
    setInterceptsMouseClicks(false, false);
    setBufferedToImage(true);
    setOpaque(false);
}

void WellFurnitureLayer::paint(juce::Graphics& g)
{
    g.addTransform(juce::AffineTransform::translation(-well.getX(), -well.getY()));
    paintFurniture(g);
}

void WellFurnitureLayer::paintWellShadow(juce::Graphics& g)
{
    // An inner shadow: the soft shadow of the frame around the well falls into
    // the well, and the soft-shadow drawing keeps it off the frame itself, so
    // what shows is a dark rim inside the well's edges, strongest along the
    // top. (The well's own shadow would fall outside the well, where this
    // layer cannot paint.)
    juce::Path frame;
    frame.setUsingNonZeroWinding(false);
    frame.addRectangle(well.expanded(frameWidth));
    frame.addRectangle(well);
    drawPathSoftShadow(g, frame, juce::Colours::black.withAlpha(0.6f), 6.0f, 0.0f, 2.0f);
}

void WellFurnitureLayer::paintFurniture(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (std::isfinite(scale) && scale > 0.0f && scale <= largestCachedScale)
    {
        if (shadow.isNull() || scale != shadowScale)
        {
            shadowScale = scale;
            shadow = juce::Image(juce::Image::ARGB, juce::roundToInt(well.getWidth() * scale),
                                 juce::roundToInt(well.getHeight() * scale), true);
            juce::Graphics sg(shadow);
            sg.addTransform(juce::AffineTransform::translation(-well.getX(), -well.getY()).scaled(scale));
            paintWellShadow(sg);
        }
        g.drawImage(shadow, well);
    }
    else
    {
        paintWellShadow(g);
    }

    renderDrawList(g, list);
}

} // namespace darv::ui
