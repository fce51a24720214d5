/*
 * Builds a picture by appending items to one vector: the builders go through add, which stamps
 * kind, name and current group, and then fill in their own fields. Positions, sizes and path
 * points are rounded to hundredths, while opacity, stroke width and font size stay as passed.
 */
#include "ui/DrawList.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace darv::ui
{

float roundToHundredth(float v)
{
    // The product is taken in double: 1.005f lies just below 1.005 and gives 1.00, whereas a float
    // product would round up to 100.5 and give 1.01.
    return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0);
}

DrawItem& DrawList::add(DrawItem::Kind kind, const std::string& name)
{
    DrawItem& item = items.emplace_back();
    item.kind = kind;
    item.name = name;
    // A copy, so a later setGroup leaves this item alone.
    item.group = group;
    return item;
}

DrawItem& DrawList::addBox(const std::string& name, float x, float y, float w, float h, std::uint32_t fill,
                           std::uint32_t stroke, float strokeWidth, float opacity)
{
    DrawItem& item = add(DrawItem::Kind::box, name);
    item.x = roundToHundredth(x);
    item.y = roundToHundredth(y);
    item.w = roundToHundredth(w);
    item.h = roundToHundredth(h);
    item.fill = fill;
    item.stroke = stroke;
    item.strokeWidth = strokeWidth;
    item.opacity = opacity;
    return item;
}

DrawItem& DrawList::addText(const std::string& name, float x, float y, const std::string& text, float size,
                            std::uint32_t rgb, float tracking, char align, float opacity)
{
    DrawItem& item = add(DrawItem::Kind::text, name);
    item.x = roundToHundredth(x);
    item.y = roundToHundredth(y);
    item.text = text;
    item.fontSize = size;
    item.textColour = rgb;
    item.tracking = tracking;
    item.align = align;
    item.opacity = opacity;
    return item;
}

DrawItem& DrawList::addPath(const std::string& name, std::vector<DrawPoint>& points, std::uint32_t strokeRgb,
                            float strokeWidth, float opacity, bool closed, std::uint32_t fill)
{
    DrawItem& item = add(DrawItem::Kind::path, name);
    // Swapping hands over the buffer without copying the points; the new item's own vector is
    // still empty.
    item.points.swap(points);
    points.clear();
    for (DrawPoint& p : item.points)
    {
        p.x = roundToHundredth(p.x);
        p.y = roundToHundredth(p.y);
    }
    item.textColour = strokeRgb;
    item.strokeWidth = strokeWidth;
    item.opacity = opacity;
    item.closed = closed;
    item.fill = fill;
    return item;
}

DrawItem& DrawList::addPath(const std::string& name, std::vector<DrawPoint>&& points, std::uint32_t strokeRgb,
                            float strokeWidth, float opacity, bool closed, std::uint32_t fill)
{
    // A named rvalue reference is an lvalue, so this picks the other overload and does not
    // recurse.
    return addPath(name, points, strokeRgb, strokeWidth, opacity, closed, fill);
}

void DrawList::setGroup(const std::string& newGroup)
{
    group = newGroup;
}

std::string indexedName(const std::string& base, int n)
{
    return base + " " + std::to_string(n);
}

std::string formatNumber(const char* format, double value)
{
    // Zeroed so that a null format yields an empty string; a format must consume exactly one
    // double.
    char buffer[48] = {};
    if (format != nullptr)
        std::snprintf(buffer, sizeof(buffer), format, value);
    return std::string(buffer);
}

} // namespace darv::ui
