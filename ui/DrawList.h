#pragma once

#include "ui/DrawColours.h"
#include "ui/Palette.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace darv::ui
{

struct DrawPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// The glyphs start .. end - 1 of a laid-out line (blanks count) take rgb in
// place of the item's text colour.
struct ColourRun
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::uint32_t rgb = 0;
};

// One retained drawing instruction. Colours are 0xRRGGBB; noColour means no
// fill or no outline. Every colour is drawn with the item's opacity.
// Coordinates are canvas units of the 1000 x 560 canvas.
struct DrawItem
{
    enum class Kind : std::uint8_t
    {
        box = 0,
        text = 1,
        path = 2,
        icon = 3
    };

    Kind kind = Kind::box;
    std::string name;
    std::string group;
    std::string icon;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::uint32_t fill = noColour;
    std::uint32_t stroke = noColour;
    float strokeWidth = 1.0f;
    float opacity = 1.0f;
    bool gradient = false;
    std::uint32_t gradientTop = 0;
    std::uint32_t gradientBottom = 0;
    bool shadow = false;
    bool softShadow = false;
    float shadowDx = 0.0f;
    float shadowDy = 0.0f;
    float shadowRadius = 0.0f;
    float shadowAlpha = 0.0f;
    float softShadowDx = 0.0f;
    float softShadowDy = 0.0f;
    float softShadowBlur = 0.0f;
    float softShadowAlpha = 0.0f;
    std::string text;
    float fontSize = 10.0f;
    float tracking = 14.0f;
    char align = 'L';
    std::uint32_t textColour = palette::secondary;
    std::vector<ColourRun> runs;
    std::uint8_t fontStyle = 0;
    std::vector<DrawPoint> points;
    bool closed = false;
};

// A picture as a list of named, grouped items painted in order by
// renderDrawList. Usually built on the stack for one paint call by a recipe;
// message thread only.
struct DrawList
{
    std::vector<DrawItem> items;
    std::string group = "root";

    // Appends a default item of this kind and name in the current group. The
    // reference is valid until the next append; fields set through it are
    // stored as given (unrounded).
    DrawItem& add(DrawItem::Kind kind, std::string_view name);

    // The builders round x, y, w, h (and path points) to 0.01, halves away
    // from zero.
    DrawItem& addBox(std::string_view name, float x, float y, float w, float h, std::uint32_t fill,
                     std::uint32_t stroke, float strokeWidth, float opacity);
    DrawItem& addText(std::string_view name, float x, float y, std::string_view text, float size, std::uint32_t rgb,
                      float tracking, char align, float opacity);
    // Takes the points over: the caller's list is left empty. The stroke
    // colour is kept in textColour.
    DrawItem& addPath(std::string_view name, std::vector<DrawPoint>& points, std::uint32_t strokeRgb, float strokeWidth,
                      float opacity, bool closed, std::uint32_t fill);
    DrawItem& addPath(std::string_view name, std::vector<DrawPoint>&& points, std::uint32_t strokeRgb,
                      float strokeWidth, float opacity, bool closed, std::uint32_t fill);
    // The points are copied into the item's own list.
    DrawItem& addPath(std::string_view name, std::initializer_list<DrawPoint> points, std::uint32_t strokeRgb,
                      float strokeWidth, float opacity, bool closed, std::uint32_t fill);

    void setGroup(const std::string& newGroup);

    // Between these two calls the builders write over the items the list
    // holds, from the first on, keeping the storage of their strings and
    // point lists; endRewrite drops the items not written over. A picture
    // rebuilt in the same shape thus allocates nothing once warm.
    void beginRewrite();
    void endRewrite();

    // The next item a rewrite writes over; npos when not rewriting.
    std::size_t rewriteAt = std::string::npos;
};

// v rounded to 0.01 in double precision, halves away from zero.
float roundToHundredth(float v);

// base, one blank, n in decimal.
std::string indexedName(const std::string& base, int n);

// snprintf of one value into a 48-byte buffer: at most 47 characters.
std::string formatNumber(const char* format, double value);

} // namespace darv::ui
