/*
 * Builds a list of drawing items, either by appending or by writing over the items of an earlier
 * build. The builders get their item from add, which picks the mode by rewriteAt, and then fill in
 * rounded coordinates and style. For a rewrite, beginRewrite comes first, the builders follow in
 * painting order, and endRewrite cuts off what is left over. The current group is stamped on an
 * item when it is added, so setGroup affects later items alone.
 */
#include "ui/DrawList.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace darv::ui
{

float roundToHundredth(float v)
{
    // 0.125 becomes 12.5, rounds to 13 and comes back as 0.13; -0.125 gives -0.13.
    return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0);
}

namespace
{
// Rounds the path's points and sets its style.
DrawItem& stylePath(DrawItem& item, std::uint32_t strokeRgb, float strokeWidth, float opacity, bool closed,
                    std::uint32_t fill)
{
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
} // namespace

DrawItem& DrawList::add(DrawItem::Kind kind, std::string_view name)
{
    if (rewriteAt == std::string::npos)
    {
        DrawItem& item = items.emplace_back();
        item.kind = kind;
        item.name = name;
        item.group = group;
        return item;
    }

    // A default item that keeps the storage of the one it replaces.
    if (rewriteAt == items.size())
        items.emplace_back();
    DrawItem& item = items[rewriteAt++];
    // Assigning a fresh item would replace these strings and vectors and lose their capacity, so
    // they are moved out first and put back afterwards.
    auto keptName = std::move(item.name);
    auto keptGroup = std::move(item.group);
    auto keptIcon = std::move(item.icon);
    auto keptText = std::move(item.text);
    auto keptRuns = std::move(item.runs);
    auto keptPoints = std::move(item.points);
    item = DrawItem{};
    item.name = std::move(keptName);
    item.group = std::move(keptGroup);
    item.icon = std::move(keptIcon);
    item.text = std::move(keptText);
    item.runs = std::move(keptRuns);
    item.points = std::move(keptPoints);
    // clear empties these without giving up their capacity; name and group need none, as assign
    // replaces their content below.
    item.icon.clear();
    item.text.clear();
    item.runs.clear();
    item.points.clear();
    item.kind = kind;
    item.name.assign(name);
    item.group.assign(group);
    return item;
}

DrawItem& DrawList::addBox(std::string_view name, float x, float y, float w, float h, std::uint32_t fill,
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

DrawItem& DrawList::addText(std::string_view name, float x, float y, std::string_view text, float size,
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

DrawItem& DrawList::addPath(std::string_view name, std::vector<DrawPoint>& points, std::uint32_t strokeRgb,
                            float strokeWidth, float opacity, bool closed, std::uint32_t fill)
{
    DrawItem& item = add(DrawItem::Kind::path, name);
    // During a rewrite the caller's vector receives the item's emptied storage in exchange, so a
    // caller that reuses one vector keeps capacity in circulation.
    item.points.swap(points);
    points.clear();
    return stylePath(item, strokeRgb, strokeWidth, opacity, closed, fill);
}

DrawItem& DrawList::addPath(std::string_view name, std::vector<DrawPoint>&& points, std::uint32_t strokeRgb,
                            float strokeWidth, float opacity, bool closed, std::uint32_t fill)
{
    // A named rvalue reference is an lvalue, so this call picks the swapping overload and not
    // itself.
    return addPath(name, points, strokeRgb, strokeWidth, opacity, closed, fill);
}

DrawItem& DrawList::addPath(std::string_view name, std::initializer_list<DrawPoint> points, std::uint32_t strokeRgb,
                            float strokeWidth, float opacity, bool closed, std::uint32_t fill)
{
    DrawItem& item = add(DrawItem::Kind::path, name);
    item.points.assign(points);
    return stylePath(item, strokeRgb, strokeWidth, opacity, closed, fill);
}

void DrawList::setGroup(const std::string& newGroup)
{
    group = newGroup;
}

void DrawList::beginRewrite()
{
    // The group is not reset: the first items get the one last set unless setGroup is called
    // again.
    rewriteAt = 0;
}

void DrawList::endRewrite()
{
    // Outside a rewrite rewriteAt is npos, the largest value, so nothing is erased.
    if (rewriteAt < items.size())
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(rewriteAt), items.end());
    rewriteAt = std::string::npos;
}

std::string indexedName(const std::string& base, int n)
{
    return base + " " + std::to_string(n);
}

std::string formatNumber(const char* format, double value)
{
    // A null format leaves the zeroed buffer alone and gives an empty string; longer output is cut
    // but still terminated.
    char buffer[48] = {};
    if (format != nullptr)
        std::snprintf(buffer, sizeof(buffer), format, value);
    return std::string(buffer);
}

} // namespace darv::ui
