/*
 * Draws a frame through juce::Graphics, either whole with paintFrame or, with paintOverlayItems,
 * only the items that isOverlayPassItem picks. Both walk the layers in order and share the same
 * function per kind of item, so an item looks alike in either pass. renderFrameToImage runs the
 * whole pass on a fresh image, sized by frameImageSize. The path functions reuse one set of paths
 * per thread, so a path is valid only until the next item is drawn on that thread.
 */
#include "horizon/render/SceneDrawing.h"

#include "ui/DrawListRendering.h"

#include <cmath>

namespace darv::scene
{

namespace
{

constexpr int maxImageSide = 16384;

// The item's path and its dashed outline, reused from item to item so that a
// frame's paint allocates only while they grow.
juce::Path& itemPath()
{
    thread_local juce::Path path;
    return path;
}

juce::Path& dashPath()
{
    thread_local juce::Path path;
    return path;
}

// The outline of a stroke, kept like the two above (juce::Graphics::strokePath
// would make a new one per item).
juce::Path& strokeOutline()
{
    thread_local juce::Path path;
    return path;
}

bool finite(float v)
{
    return std::isfinite(v);
}

} // namespace

juce::Colour itemColour(std::uint32_t rgb, float opacity)
{
    // A NaN opacity fails the comparison and becomes 0, so the item turns invisible.
    const float alpha = opacity > 0.0f ? juce::jmin(opacity, 1.0f) : 0.0f;
    return juce::Colour(static_cast<juce::uint8>((rgb >> 16) & 0xFFu), static_cast<juce::uint8>((rgb >> 8) & 0xFFu),
                        static_cast<juce::uint8>(rgb & 0xFFu), alpha);
}

void paintSceneBackground(juce::Graphics& g)
{
    const juce::Rectangle<float> area(horizonX, horizonY, horizonWidth, horizonHeight);
    g.setColour(itemColour(darv::ui::palette::plate, 1.0f));
    g.fillRect(area);

    // Both ends share x = 0, so the gradient is purely vertical. It ends in the plate colour at
    // the lower edge of its strip and so runs into the fill without a seam.
    g.setGradientFill(juce::ColourGradient(itemColour(darv::ui::palette::horizonTop, 1.0f), 0.0f, horizonY,
                                           itemColour(darv::ui::palette::plate, 1.0f), 0.0f, horizonY + 96.0f, false));
    g.fillRect(juce::Rectangle<float>(horizonX, horizonY, horizonWidth, 96.0f));

    g.setColour(itemColour(darv::ui::palette::shade, 1.0f));
    g.drawRect(area, 1.0f);
}

void paintFrame(juce::Graphics& g, const darv::ufuk::Frame& frame, bool withBackground)
{
    if (withBackground)
        paintSceneBackground(g);

    for (int layer = 0; layer < darv::ufuk::Frame::layerCount; ++layer)
    {
        const auto& items = frame.layers[static_cast<size_t>(layer)];
        // Items past the used count are not part of this frame; the clamp keeps the index inside
        // the list whatever the count says.
        const int live = juce::jlimit(0, static_cast<int>(items.size()), static_cast<int>(frame.used[layer]));
        for (int i = 0; i < live; ++i)
        {
            const auto& item = items[static_cast<size_t>(i)];
            switch (item.kind)
            {
            case 0:
                drawPathItem(g, item);
                break;
            case 1:
                drawRectItem(g, item);
                break;
            case 2:
                drawTextItem(g, item);
                break;
            default:
                break;
            }
        }
    }
}

// Complements the choice of items in buildMesh: a rectangle or text that is drawn over the mesh is
// selected here. Change the two together, or an item may be painted twice or not at all.
bool isOverlayPassItem(int layer, const darv::ufuk::FrameItem& item)
{
    if (item.kind == 2)
        return true;
    if (item.kind == 1)
        return item.fill == valuePlateFill || layer == 4 || layer == 5;
    return false;
}

void paintOverlayItems(juce::Graphics& g, const darv::ufuk::Frame& frame)
{
    for (int layer = 0; layer < darv::ufuk::Frame::layerCount; ++layer)
    {
        const auto& items = frame.layers[static_cast<size_t>(layer)];
        const int live = juce::jlimit(0, static_cast<int>(items.size()), static_cast<int>(frame.used[layer]));
        for (int i = 0; i < live; ++i)
        {
            const auto& item = items[static_cast<size_t>(i)];
            if (!isOverlayPassItem(layer, item))
                continue;
            // Only kinds 1 and 2 pass the test above, so what is not text is a rectangle.
            if (item.kind == 2)
                drawTextItem(g, item);
            else
                drawRectItem(g, item);
        }
    }
}

void drawPathItem(juce::Graphics& g, const darv::ufuk::FrameItem& item)
{
    const auto& points = item.points;
    if (points.size() < 2)
        return;

    // A point that is not finite would reach the rasteriser as garbage: such an
    // item is dropped whole rather than drawn as a spike.
    auto& path = itemPath();
    // Needed at the start, since the return for a bad point leaves a half-built path behind for
    // the next item.
    path.clear();
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto p = points[i];
        if (!finite(p.x) || !finite(p.y))
            return;
        if (i == 0)
            path.startNewSubPath(p.x, p.y);
        else
            path.lineTo(p.x, p.y);
    }

    // Only a closed item is filled. Closing the path before the stroke also gives the first corner
    // a proper join instead of two butt ends.
    if (item.closed)
    {
        path.closeSubPath();
        if (item.fill != darv::ufuk::noColour)
        {
            g.setColour(itemColour(item.fill, item.opacity));
            g.fillPath(path);
        }
    }

    if (!(item.width > 0.0f) || !finite(item.width))
        return;

    g.setColour(itemColour(item.colour, item.opacity));
    const juce::PathStrokeType stroke(item.width,
                                      item.closed ? juce::PathStrokeType::mitered : juce::PathStrokeType::curved,
                                      juce::PathStrokeType::butt);
    if (!item.dashed)
    {
        auto& outline = strokeOutline();
        // The pixel scale sets how finely curves, such as the rounded joins, are flattened;
        // without it they could look angular when enlarged.
        stroke.createStrokedPath(outline, path, juce::AffineTransform(),
                                 g.getInternalContext().getPhysicalPixelScaleFactor());
        g.fillPath(outline);
        return;
    }

    // JUCE's dashed stroke never ends on a pattern that does not advance (a zero
    // or NaN dash), so such a dash draws nothing and a gap that is not positive
    // counts as none.
    if (!(item.dashLength > 0.0f) || !finite(item.dashLength))
        return;
    const float pattern[2] = {item.dashLength, item.dashGap > 0.0f ? item.dashGap : 0.0f};
    auto& dashed = dashPath();
    dashed.clear();
    stroke.createDashedStroke(dashed, path, pattern, 2, juce::AffineTransform(), 1.0f);
    g.fillPath(dashed);
}

void drawRectItem(juce::Graphics& g, const darv::ufuk::FrameItem& item)
{
    if (!finite(item.x) || !finite(item.y) || !finite(item.w) || !finite(item.h))
        return;
    const juce::Rectangle<float> area(item.x, item.y, item.w, item.h);
    if (item.fill != darv::ufuk::noColour)
    {
        g.setColour(itemColour(item.fill, item.opacity));
        g.fillRect(area);
    }
    // Drawn after the fill, as the one-unit line lies inside the rectangle and would be covered by
    // it.
    if (item.outline != darv::ufuk::noColour)
    {
        g.setColour(itemColour(item.outline, item.opacity));
        g.drawRect(area, 1.0f);
    }
}

void drawTextItem(juce::Graphics& g, const darv::ufuk::FrameItem& item)
{
    if (item.text.empty() || !finite(item.x) || !finite(item.y) || !(item.fontSize > 0.0f) || !finite(item.fontSize))
        return;
    // A tracking that is not finite falls back to 0 and the text still shows, whereas a bad
    // position or font size drops the item.
    darv::ui::drawStyledText(
        g, item.x, item.y, juce::String::fromUTF8(item.text.data(), static_cast<int>(item.text.size())), item.fontSize,
        finite(item.tracking) ? item.tracking : 0.0f, item.align, item.colour, item.opacity, nullptr, 0);
}

bool frameImageSize(float scale, int& width, int& height)
{
    if (!std::isfinite(scale) || !(scale > 0.0f))
        return false;
    const double w = std::nearbyint(static_cast<double>(horizonWidth) * scale);
    const double h = std::nearbyint(static_cast<double>(horizonHeight) * scale);
    if (!(w >= 1.0) || !(h >= 1.0))
        return false;
    // Limited while still a double, because converting a value too large for int is undefined. A
    // side of 700 at scale 30 would be 21000 and becomes 16384.
    width = static_cast<int>(juce::jmin(w, static_cast<double>(maxImageSide)));
    height = static_cast<int>(juce::jmin(h, static_cast<double>(maxImageSide)));
    return true;
}

bool renderFrameToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out)
{
    int width = 0, height = 0;
    if (!frameImageSize(scale, width, height))
        return false;
    // Cleared to transparent, and local until the drawing is done, so a failed call leaves out as
    // it was.
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        // The shift must come before the scaling: with an origin of 12 and scale 2, canvas x = 112
        // lands on pixel 200. The enclosing block ends the context, and with it the drawing,
        // before the image is handed on.
        g.addTransform(juce::AffineTransform::translation(-horizonX, -horizonY).scaled(scale));
        paintFrame(g, frame, true);
    }
    out = image;
    return true;
}

} // namespace darv::scene
