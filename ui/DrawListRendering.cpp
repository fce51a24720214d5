/*
 * Paints a DrawList through a JUCE graphics context and supplies the text, shadow and icon drawing
 * this needs. renderDrawList walks a range of items in order and sends each to the routine for its
 * kind, so later items cover earlier ones. Soft shadows go through a cache of blurred masks made
 * at device resolution, with juce::DropShadow as the fallback for shapes too large for it. The
 * cache and the emblem path are the state shared between calls. Non-finite numbers are sorted out
 * before they reach an integer conversion in the shadow code.
 */
#include "ui/DrawListRendering.h"

#include "ui/look/PemdakFontCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace darv::ui
{
namespace
{

// Font height for one unit of text size. The tracking divisor 132 below is 100 times this: JUCE
// scales extra kerning by the font height, so the factor cancels and the gap is size x tracking /
// 100. Size 10 with tracking 14 gives a height of 13.2 and a gap of 1.4 after each glyph.
constexpr float fontHeightPerSize = 1.32f;

// Shadows of a radius below 1 blur nothing, and JUCE asserts on them.
int shadowRadius(float radius)
{
    return std::max(1, juce::roundToInt(std::isfinite(radius) ? radius : 0.0f));
}

// A non-finite offset becomes 0 rather than being rounded: roundToInt of NaN
// or infinity is undefined, and a shadow thrown to the far end of the integer
// range would only leave the shape without one.
juce::Point<int> roundedOffset(float dx, float dy)
{
    return {juce::roundToInt(std::isfinite(dx) ? dx : 0.0f), juce::roundToInt(std::isfinite(dy) ? dy : 0.0f)};
}

// Black at the shadow's alpha times the item's opacity, clamped (NaN is 0).
juce::Colour shadowColour(float shadowAlpha, float opacity)
{
    const float a = shadowAlpha * opacity;
    return juce::Colours::black.withAlpha(a > 0.0f ? std::min(a, 1.0f) : 0.0f);
}

// Paints from back to front: drop shadow, fill, soft shadow, outline. The soft shadow has to
// follow the fill, because with a blur below 0.5 it becomes a hard shade inside the box, which the
// fill would cover.
void renderBox(juce::Graphics& g, const DrawItem& item)
{
    // Written as negated tests so that a NaN size is skipped along with zero and negative ones.
    if (!(item.w > 0.0f) || !(item.h > 0.0f))
        return;
    const juce::Rectangle<float> area(item.x, item.y, item.w, item.h);

    if (item.shadow)
    {
        const juce::Colour colour = shadowColour(item.shadowAlpha, item.opacity);
        if (!colour.isTransparent())
        {
            const juce::DropShadow shadow(colour, shadowRadius(item.shadowRadius),
                                          roundedOffset(item.shadowDx, item.shadowDy));
            // drawForRectangle takes whole units, so this shadow follows the rounded box while the
            // fill keeps its hundredths.
            shadow.drawForRectangle(g, {juce::roundToInt(item.x), juce::roundToInt(item.y), juce::roundToInt(item.w),
                                        juce::roundToInt(item.h)});
        }
    }

    if (item.gradient)
    {
        // The gradient wins over a plain fill. Both ends share the same x, so the colour changes
        // from top to bottom only.
        g.setGradientFill(juce::ColourGradient(colourFromRgb(item.gradientTop, item.opacity), 0.0f, item.y,
                                               colourFromRgb(item.gradientBottom, item.opacity), 0.0f, item.y + item.h,
                                               false));
        g.fillRect(area);
    }
    else if (item.fill != noColour)
    {
        g.setColour(colourFromRgb(item.fill, item.opacity));
        g.fillRect(area);
    }

    if (item.softShadow)
    {
        juce::Path outline;
        outline.addRectangle(area);
        drawPathSoftShadow(g, outline, shadowColour(item.softShadowAlpha, item.opacity), item.softShadowBlur,
                           item.softShadowDx, item.softShadowDy);
    }

    if (item.stroke != noColour)
    {
        g.setColour(colourFromRgb(item.stroke, item.opacity));
        // drawRect keeps the line inside the area, so the outline does not widen the box.
        g.drawRect(area, item.strokeWidth);
    }
}

void renderPath(juce::Graphics& g, const DrawItem& item)
{
    // One point makes no line, and front() on an empty list would be undefined.
    if (item.points.size() < 2)
        return;
    juce::Path path;
    path.startNewSubPath(item.points.front().x, item.points.front().y);
    for (std::size_t i = 1; i < item.points.size(); ++i)
        path.lineTo(item.points[i].x, item.points[i].y);

    // A fill on an open path is ignored.
    if (item.closed)
    {
        path.closeSubPath();
        if (item.fill != noColour)
        {
            g.setColour(colourFromRgb(item.fill, item.opacity));
            g.fillPath(path);
        }
    }
    // The width alone switches the stroke off; it is painted after the fill so that its inner half
    // stays visible.
    if (item.strokeWidth > 0.0f)
    {
        g.setColour(colourFromRgb(item.textColour, item.opacity));
        g.strokePath(path,
                     juce::PathStrokeType(item.strokeWidth,
                                          item.closed ? juce::PathStrokeType::mitered : juce::PathStrokeType::curved,
                                          juce::PathStrokeType::butt));
    }
}

// Icons are moved to the item's position but mostly not scaled: the emblem fits itself to w and h,
// the bars take w, and the other two keep their built-in size.
void renderIcon(juce::Graphics& g, const DrawItem& item)
{
    const juce::Colour colour = colourFromRgb(item.textColour, item.opacity);
    g.setColour(colour);
    const auto moved = juce::AffineTransform::translation(item.x, item.y);

    if (item.icon == "mark")
    {
        drawMarkIcon(g, {item.x, item.y, item.w, item.h}, colour);
    }
    else if (item.icon == "bars")
    {
        // Three bars 1.5 high at a pitch of 3.75, the lowest ending 12.25 below y.
        for (float top : {3.25f, 7.0f, 10.75f})
            g.fillRect(juce::Rectangle<float>(item.x, item.y + top, item.w, 1.5f));
    }
    else if (item.icon == "gear")
    {
        g.fillPath(buildGearPath(), moved);
    }
    else
    {
        // Any other name, an empty one included, draws this square lens with a handle.
        juce::Path lensRim;
        lensRim.addRectangle(1.5f, 1.5f, 6.0f, 6.0f);
        g.strokePath(lensRim, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                     moved);
        juce::Path handle;
        // The handle starts inside the rim's stroke, which covers 7 to 8 around the corner at 7.5,
        // so that no gap shows between them.
        handle.startNewSubPath(7.2f, 7.2f);
        handle.lineTo(10.8f, 10.8f);
        g.strokePath(handle, juce::PathStrokeType(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                     moved);
    }
}

} // namespace

// Draws the items from .. to - 1, which lets a caller paint a list in slices. A to beyond the list
// is cut to its size, and a from at or past the end draws nothing.
void renderDrawList(juce::Graphics& g, const DrawList& list, std::size_t from, std::size_t to)
{
    const std::size_t end = std::min(to, list.items.size());
    for (std::size_t i = from; i < end; ++i)
    {
        const DrawItem& item = list.items[i];
        switch (item.kind)
        {
        case DrawItem::Kind::box:
            renderBox(g, item);
            break;
        case DrawItem::Kind::text:
            // The byte length is passed along, so the conversion covers the item's whole string
            // without searching for a terminator.
            drawStyledText(g, item.x, item.y, juce::String::fromUTF8(item.text.data(), (int)item.text.size()),
                           item.fontSize, item.tracking, item.align, item.textColour, item.opacity, &item.runs,
                           item.fontStyle);
            break;
        case DrawItem::Kind::path:
            renderPath(g, item);
            break;
        case DrawItem::Kind::icon:
            renderIcon(g, item);
            break;
        default:
            break;
        }
    }
}

juce::Font fontFor(int style, float height, float extraKerning)
{
    const juce::Typeface::Ptr typeface = pemdak::ui::PemdakFontCache::getTypeface(style);
    // Without the embedded face (its data failed to load) text still shows
    // in JUCE's default face rather than not at all.
    juce::Font font = typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
    if (extraKerning != 0.0f)
        font = font.withExtraKerningFactor(extraKerning);
    return font;
}

// Draws one line with its top at y; x is the left edge, the centre or the right edge according to
// align, and a letter other than C or R counts as left. Colour runs change the colour of glyphs
// but not their positions, as the layout is finished before they are applied.
void drawStyledText(juce::Graphics& g, float x, float y, const juce::String& text, float size, float tracking,
                    char align, std::uint32_t rgb, float alpha, const std::vector<ColourRun>* runs, std::uint8_t style)
{
    // The negated test also turns away a NaN alpha.
    if (text.isEmpty() || !(alpha > 0.0f))
        return;

    // The face index is twice the style, so style 1 asks the font cache for face 2. fontFor takes
    // that index as it is, so other callers must pass it already doubled.
    const juce::Font font = fontFor(style * 2, size * fontHeightPerSize, tracking / 132.0f);
    // Kerning is added after the last glyph too. Taking that one gap off, 1.4 at size 10 and
    // tracking 14, keeps centred and right-aligned text from sitting too far left.
    const float width = font.getStringWidthFloat(text) - size * tracking / 100.0f;
    if (align == 'C')
        x -= width / 2.0f;
    else if (align == 'R')
        x -= width;

    juce::GlyphArrangement glyphs;
    // addLineOfText wants the baseline, which lies one ascent below the top of the line.
    glyphs.addLineOfText(font, text, x, y + font.getAscent());
    const float a = std::min(alpha, 1.0f);

    // Without runs the whole arrangement is drawn in one colour, which spares the colour table and
    // the loop over single glyphs.
    if (runs == nullptr || runs->empty())
    {
        g.setColour(colourFromRgb(rgb, a));
        glyphs.draw(g);
        return;
    }

    const int count = glyphs.getNumGlyphs();
    // Glyphs outside every run keep the base colour. Where runs overlap, the later one in the list
    // wins, since it writes last.
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(count), rgb);
    for (const ColourRun& run : *runs)
    {
        // A run that starts before the text colours it from its first glyph,
        // rather than indexing before the glyphs.
        const int start = std::max(0, run.start);
        // A run reaching past the text stops at the last glyph, and one whose end is not above its
        // start colours nothing.
        const int end = std::min(run.end, count);
        for (int i = start; i < end; ++i)
            colours[static_cast<std::size_t>(i)] = run.rgb;
    }
    for (int i = 0; i < count; ++i)
    {
        g.setColour(colourFromRgb(colours[static_cast<std::size_t>(i)], a));
        glyphs.getGlyph(i).draw(g);
    }
}

// Measures with face 0 and keeps the gap after the last glyph, so the result is size x tracking /
// 100 wider than the width drawStyledText aligns by for the same font.
float measureStyledText(const juce::String& text, float size, float tracking)
{
    if (text.isEmpty())
        return 0.0f;
    return fontFor(0, size * fontHeightPerSize, tracking / 132.0f).getStringWidthFloat(text);
}

namespace
{
// Blurred silhouettes at device resolution, kept between repaints: the editor
// paints the same few shadowed shapes at one scale on every animated frame,
// and blurring is the dearest part of a shadow. Blurring at the canvas
// resolution and drawing through a scaled context would resample the whole
// shadow on every paint, which costs far more than the blit done here.
// Message thread only.
class SoftShadowCache : public juce::DeletedAtShutdown
{
  public:
    // Resets the singleton pointer, which would otherwise still point at the deleted cache.
    ~SoftShadowCache() override { clearSingletonInstance(); }

    // The image of the shape as given (already in device units, moved to the
    // image's origin) blurred with the given deviation, made on a miss.
    const juce::Image& get(const juce::Path& shape, float sigma, int width, int height)
    {
        // Each request gets a higher number than the one before, so the smallest lastUse marks the
        // entry unused for longest.
        ++clock;
        // The cheap comparisons run first and the path is compared last. The returned reference
        // holds until the next get, which may erase entries or move them in the vector.
        for (auto& entry : entries)
            if (entry.sigma == sigma && entry.image.getWidth() == width && entry.image.getHeight() == height &&
                entry.shape == shape)
            {
                entry.lastUse = clock;
                return entry.image;
            }

        // Widened before the multiplication, so that large sizes cannot overflow int.
        const std::int64_t pixels = std::int64_t{width} * height;
        // Makes room under both limits before the new image is added. The empty test ends the loop
        // even for an image larger than the whole budget.
        while (!entries.empty() && (entries.size() >= maxEntries || storedPixels + pixels > maxPixels))
        {
            auto oldest = std::min_element(entries.begin(), entries.end(),
                                           [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
            // Has to come before erase, which invalidates oldest.
            storedPixels -= std::int64_t{oldest->image.getWidth()} * oldest->image.getHeight();
            entries.erase(oldest);
        }
        // The entry keeps its own copy of the shape, because later requests are compared with it.
        entries.push_back({shape, sigma, blurredSilhouette(shape, sigma, width, height), clock});
        storedPixels += pixels;
        return entries.back().image;
    }

    static constexpr std::int64_t maxPixels = std::int64_t{1} << 23; // 8 MB of single-channel images
    static constexpr std::size_t maxEntries = 48;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(SoftShadowCache)

  private:
    struct Entry
    {
        juce::Path shape;
        float sigma;
        juce::Image image;
        std::uint64_t lastUse;
    };

    // Fills the shape into a single-channel image and blurs it, first along the rows and then
    // along the columns. sigma must be above zero, as the kernel divides by its square.
    static juce::Image blurredSilhouette(const juce::Path& shape, float sigma, int width, int height)
    {
        // The image starts out cleared, as the fill leaves the pixels outside the shape untouched.
        juce::Image image(juce::Image::SingleChannel, width, height, true);
        {
            // The context lives in its own block so that it is gone before the pixels are read
            // back.
            juce::Graphics ig(image);
            ig.setColour(juce::Colours::white);
            ig.fillPath(shape);
        }

        // Separable Gaussian over a float copy; the image's margin holds the
        // whole tail, so zero outside it is exact.
        const int reach = std::max(1, static_cast<int>(std::ceil(3.0f * sigma)));
        std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
        float sum = 0.0f;
        for (int i = -reach; i <= reach; ++i)
            sum += kernel[static_cast<std::size_t>(i + reach)] =
                std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
        // The weights are scaled to add up to 1, so that cutting the tails does not dim the
        // shadow: an area solid for the whole reach stays at 255.
        for (float& k : kernel)
            k /= sum;

        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t h = static_cast<std::size_t>(height);
        // Floats carry the values through both passes, so rounding to 8 bits happens once, at the
        // end.
        std::vector<float> source(w * h), across(w * h, 0.0f);
        {
            const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    source[y * w + x] = *bits.getPixelPointer(static_cast<int>(x), static_cast<int>(y));
        }
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
            {
                const float v = source[y * w + x];
                // Each pixel spreads its value to its neighbours, so an empty one has nothing to
                // give and the blank margin costs little.
                if (v == 0.0f)
                    continue;
                const int lo = std::max(0, static_cast<int>(x) - reach);
                const int hi = std::min(width - 1, static_cast<int>(x) + reach);
                for (int t = lo; t <= hi; ++t)
                    across[y * w + static_cast<std::size_t>(t)] +=
                        v * kernel[static_cast<std::size_t>(t - static_cast<int>(x) + reach)];
            }
        // source now becomes the target of the second pass. It can be cleared here because the
        // first pass has finished reading it.
        std::fill(source.begin(), source.end(), 0.0f);
        for (std::size_t y = 0; y < h; ++y)
        {
            const int lo = std::max(0, static_cast<int>(y) - reach);
            const int hi = std::min(height - 1, static_cast<int>(y) + reach);
            // Whole rows are added at a time, so memory is walked in order instead of jumping down
            // each column.
            for (int t = lo; t <= hi; ++t)
            {
                const float k = kernel[static_cast<std::size_t>(t - static_cast<int>(y) + reach)];
                const float* from = &across[y * w];
                float* to = &source[static_cast<std::size_t>(t) * w];
                for (std::size_t x = 0; x < w; ++x)
                    to[x] += from[x] * k;
            }
        }

        // The blurred values replace the hard silhouette in the same image; the clamp catches sums
        // that rounding has pushed slightly past 255.
        const juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                *bits.getPixelPointer(static_cast<int>(x), static_cast<int>(y)) =
                    static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(source[y * w + x])));
        return image;
    }

    std::vector<Entry> entries;
    // Sum of width x height over the entries; get adjusts it with every insertion and removal.
    std::int64_t storedPixels = 0;
    std::uint64_t clock = 0;
};

JUCE_IMPLEMENT_SINGLETON(SoftShadowCache)

// The shadow of juce::DropShadow (colour, radius, offset) drawn for the path,
// built at the context's device resolution and blitted 1:1. Its blur, [1 1 1]/3
// applied 2 x radius times each way, has a variance of 4 x radius / 3 pixels.
// False when the shape is too large to keep, for the caller to fall back.
bool drawDeviceShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                      juce::Point<int> offset)
{
    // The factor from canvas units to device pixels. A value out of range, NaN included, falls
    // back to 1, since sigma and the final 1 / scale depend on it.
    float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!(scale > 0.01f && scale < 64.0f))
        scale = 1.0f;
    // Radius 3 at scale 2 has a variance of 4 before scaling, so sigma is 4. The reach is then the
    // larger of 8 and 13, which leaves one pixel beyond the kernel's 12.
    const float sigma = scale * std::sqrt(4.0f * static_cast<float>(radius) / 3.0f);
    const int reach = std::max(static_cast<int>(std::ceil(scale * static_cast<float>(radius + 1))),
                               static_cast<int>(std::ceil(3.0f * sigma)) + 1);

    juce::Path shape(path);
    // The offset is applied before the scale and so grows with it: 2 units become 4 device pixels
    // at scale 2.
    shape.applyTransform(juce::AffineTransform::translation(offset.toFloat()).scaled(scale));
    const auto bounds = shape.getBounds();
    // These limits come before the casts below, as converting a non-finite or far too large float
    // to int is undefined.
    if (!std::isfinite(bounds.getX()) || !std::isfinite(bounds.getY()) || !std::isfinite(bounds.getRight()) ||
        !std::isfinite(bounds.getBottom()) || bounds.getWidth() > 30000.0f || bounds.getHeight() > 30000.0f ||
        std::abs(bounds.getX()) > 1.0e6f || std::abs(bounds.getY()) > 1.0e6f)
        return false;
    // Edges are rounded outwards before the margin is added. Bounds from 10.3 to 50.2 with a reach
    // of 13 give left = -3 and a right end of 64, so a width of 67.
    const int left = static_cast<int>(std::floor(bounds.getX())) - reach;
    const int top = static_cast<int>(std::floor(bounds.getY())) - reach;
    const int width = static_cast<int>(std::ceil(bounds.getRight())) + reach - left;
    const int height = static_cast<int>(std::ceil(bounds.getBottom())) + reach - top;
    // A single image may take a quarter of the cache's pixels, 2097152, so a few large shadows can
    // stay side by side.
    if (std::int64_t{width} * height > SoftShadowCache::maxPixels / 4)
        return false;
    // The shape moves by whole pixels and keeps its fraction, so the same shape elsewhere on the
    // pixel grid can find the same cached image.
    shape.applyTransform(juce::AffineTransform::translation(static_cast<float>(-left), static_cast<float>(-top)));

    // The colour is not part of the key: the image is a mask, and the same one serves any tint or
    // opacity.
    const juce::Image& image = SoftShadowCache::getInstance()->get(shape, sigma, width, height);
    g.setColour(colour);
    // Device pixels map 1:1, so the renderer blits; low quality lets it round a
    // fractional device origin instead of resampling for it.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The last argument fills the mask with the current colour. The transform puts the image at
    // its device position and divides by scale, which the context's own scaling then undoes.
    g.drawImageTransformed(
        image,
        juce::AffineTransform::translation(static_cast<float>(left), static_cast<float>(top)).scaled(1.0f / scale),
        true);
    return true;
}
} // namespace

// Draws a hard shade inside the path, along the edges the offset moves away from: an offset of (0,
// 1) darkens a strip one unit high at the top of a rectangle.
void drawPathShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float offsetX, float offsetY)
{
    // With no offset the two copies below would cancel out completely.
    if (colour.isTransparent() || (offsetX == 0.0f && offsetY == 0.0f) || !std::isfinite(offsetX) ||
        !std::isfinite(offsetY))
        return;
    juce::Path mask;
    // Even-odd filling leaves out the area that the path and its shifted copy share.
    mask.setUsingNonZeroWinding(false);
    mask.addPath(path);
    mask.addPath(path, juce::AffineTransform::translation(offsetX, offsetY));

    juce::Graphics::ScopedSaveState saved(g);
    // Cuts off the part of the shifted copy that sticks out of the path. The saved state gives the
    // caller its clip back on return.
    g.reduceClipRegion(path);
    g.setColour(colour);
    g.fillPath(mask);
}

// Draws a blurred shadow around the path but not under it, so it can follow the fill and does not
// show through a translucent one. A blur below 0.5 goes to the hard inner shade instead.
void drawPathSoftShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float blur, float offsetX,
                        float offsetY)
{
    if (colour.isTransparent() || !std::isfinite(offsetX) || !std::isfinite(offsetY) || std::isinf(blur))
        return;
    // The negated test sends a NaN blur this way too, while an infinite one has already been
    // turned away.
    if (!(blur >= 0.5f))
    {
        drawPathShadow(g, path, colour, offsetX, offsetY);
        return;
    }

    // Offset (0, 2) with blur 4 gives 12 + 2 + 2 = 16. The sum of both offsets serves all four
    // sides, so the direction does not matter.
    const float margin = std::max(std::abs(offsetX) + 3.0f * blur + std::abs(offsetY) + 2.0f, 8.0f);
    juce::Path outside;
    // Under the even-odd rule the path cuts a hole in the enlarged rectangle, and clipping to the
    // result keeps the shadow out of the shape.
    outside.setUsingNonZeroWinding(false);
    outside.addRectangle(path.getBounds().expanded(margin));
    outside.addPath(path);

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(outside);
    const int radius = shadowRadius(blur);
    const juce::Point<int> offset = roundedOffset(offsetX, offsetY);
    // The fallback gets the same rounded radius and offset, so both routes describe the same
    // shadow.
    if (!drawDeviceShadow(g, path, colour, radius, offset))
        juce::DropShadow(colour, radius, offset).drawForPath(g, path);
}

namespace
{
// The emblem, built on first use and kept for the rest of the process.
const juce::Path& markPath()
{
    static const juce::Path mark = []
    {
        // The points span 0 to 100 both ways; drawMarkIcon fits them to its area, so their
        // proportions matter and their size does not.
        juce::Path p;
        auto polygon = [&p](std::initializer_list<juce::Point<float>> points)
        {
            bool first = true;
            for (const auto& point : points)
            {
                if (first)
                    p.startNewSubPath(point);
                else
                    p.lineTo(point);
                first = false;
            }
            p.closeSubPath();
        };
        // Three needles rising out of a horizon line.
        polygon({{20.0f, 28.0f}, {31.0f, 24.0f}, {31.0f, 64.0f}, {20.0f, 64.0f}});
        polygon({{44.5f, 4.0f}, {55.5f, 0.0f}, {55.5f, 64.0f}, {44.5f, 64.0f}});
        polygon({{69.0f, 18.0f}, {80.0f, 14.0f}, {80.0f, 64.0f}, {69.0f, 64.0f}});
        polygon({{0.0f, 80.0f},
                 {12.0f, 73.0f},
                 {25.0f, 77.0f},
                 {38.0f, 71.0f},
                 {50.0f, 75.0f},
                 {62.0f, 71.0f},
                 {75.0f, 77.0f},
                 {88.0f, 73.0f},
                 {100.0f, 80.0f},
                 {100.0f, 100.0f},
                 {0.0f, 100.0f}});
        return p;
    }();
    return mark;
}
} // namespace

void drawMarkIcon(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    if (area.isEmpty())
        return;
    const juce::Path& mark = markPath();
    g.setColour(colour);
    // The two flags centre the emblem and keep its proportions: in an area of 30 x 20 it is drawn
    // 20 x 20 with 5 units free on each side.
    const juce::RectanglePlacement placement(juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid);
    g.fillPath(mark, placement.getTransformToFit(mark.getBounds(), area));
}

juce::Path buildMarkPath()
{
    // Returned by value, so a caller can transform its copy without touching the shared path.
    return markPath();
}

// Outlines a gear of eight teeth around (8, 8). The tips lie at radius 7.6, so it fits a 16 x 16
// square, and the hole has radius 2.4.
juce::Path buildGearPath()
{
    constexpr double pi = 3.14159265358979323846;
    // Half the angle a tooth takes up at its root and at its tip. At radii 5.6 and 7.6 that makes
    // it about 3.24 wide at the root and 2.87 at the tip.
    constexpr double nearEdge = 0.2937389131106457;
    constexpr double farEdge = 0.19006635554218249;
    juce::Path p;
    // The hole runs in the same direction as the rim, so it stays open under the even-odd rule but
    // would be filled under non-zero winding.
    p.setUsingNonZeroWinding(false);
    auto at = [](double angle, double radius)
    {
        return juce::Point<float>(static_cast<float>(8.0 + radius * std::cos(angle)),
                                  static_cast<float>(8.0 + radius * std::sin(angle)));
    };
    for (int i = 0; i < 8; ++i)
    {
        const double a = i * 2.0 * pi / 8.0;
        const juce::Point<float> tooth[] = {at(a - nearEdge, 5.6), at(a - farEdge, 7.6), at(a + farEdge, 7.6),
                                            at(a + nearEdge, 5.6)};
        for (int k = 0; k < 4; ++k)
        {
            // All teeth belong to one outline. The line from the end of a tooth to the start of
            // the next forms the valley between them.
            if (i == 0 && k == 0)
                p.startNewSubPath(tooth[k]);
            else
                p.lineTo(tooth[k]);
        }
    }
    p.closeSubPath();
    // Sixteen straight sides stand in for the circle of the hole.
    for (int j = 0; j < 16; ++j)
    {
        const auto point = at(j * 2.0 * pi / 16.0, 2.4);
        if (j == 0)
            p.startNewSubPath(point);
        else
            p.lineTo(point);
    }
    p.closeSubPath();
    return p;
}

} // namespace darv::ui
