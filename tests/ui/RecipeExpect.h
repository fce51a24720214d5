/*
 * Builds the items a recipe should draw as plain values and reports, as GoogleTest failures, where
 * a drawn list departs from them. The builder functions fill an Expect for one kind of item, and
 * its member functions return refined copies. sameItem compares one drawn item with one expected
 * item and gathers the differences as text. expectItems pairs the two lists by index,
 * expectNamedItems by name, and both report without ending the calling test. The pairing must come
 * first, because sameItem takes for granted that it was handed the right two items.
 */
#pragma once

// Recipes as data: whole expected items, compared field by field with what a
// recipe appended. Every field that reaches the screen for the item's kind is
// compared, and a failure names the item (index and name) and each field that
// differs.

#include "ui/DrawList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kesta::test
{
using darv::ui::ColourRun;
using darv::ui::DrawItem;
using darv::ui::DrawList;
using darv::ui::DrawPoint;

// Short names for the builders below, which are free functions. Inside a member function of
// Expect, text and icon would name the inherited fields instead.
constexpr auto box = DrawItem::Kind::box;
constexpr auto text = DrawItem::Kind::text;
constexpr auto path = DrawItem::Kind::path;
constexpr auto icon = DrawItem::Kind::icon;
// As a stroke it means no outline, and sameItem then leaves the stroke width out of the
// comparison.
constexpr std::uint32_t none = darv::ui::noColour;

// An expected item, built with the functions below and refined with the
// effects a recipe adds. The fields a kind does not draw keep their defaults
// and are not compared.
struct Expect : DrawItem
{
    // Like the other refiners it copies the item and returns the copy, so calls chain and a later
    // call overrides an earlier one: raised(...).gradientOf(...) replaces the gradient that raised
    // had set. The fill may keep its old value, since sameItem skips it once a gradient is
    // expected.
    Expect gradientOf(std::uint32_t top, std::uint32_t bottom) const
    {
        auto e = *this;
        e.gradient = true;
        e.gradientTop = top;
        e.gradientBottom = bottom;
        return e;
    }
    Expect dropShadow(float dx, float dy, float radius, float alpha) const
    {
        auto e = *this;
        e.shadow = true;
        e.shadowDx = dx;
        e.shadowDy = dy;
        e.shadowRadius = radius;
        e.shadowAlpha = alpha;
        return e;
    }
    // Has its own flag beside dropShadow, so an item can expect both, and sameItem checks them
    // separately.
    Expect softShadowOf(float dx, float dy, float blur, float alpha) const
    {
        auto e = *this;
        e.softShadow = true;
        e.softShadowDx = dx;
        e.softShadowDy = dy;
        e.softShadowBlur = blur;
        e.softShadowAlpha = alpha;
        return e;
    }
    // Replaces the whole set of runs. Their order counts, because they are compared as one text.
    Expect withRuns(std::vector<ColourRun> r) const
    {
        auto e = *this;
        e.runs = std::move(r);
        return e;
    }
    Expect withStyle(std::uint8_t style) const
    {
        auto e = *this;
        e.fontStyle = style;
        return e;
    }
};

// A box: fill and outline (none for no outline) of the given width.
inline Expect boxItem(const std::string& name, float x, float y, float w, float h, std::uint32_t fill,
                      std::uint32_t stroke = none, float opacity = 1.0f, float strokeWidth = 1.0f)
{
    // Gradient and both shadows stay at DrawItem's defaults, and those flags are still compared:
    // an effect the recipe draws but the test did not state is a difference.
    Expect e;
    e.kind = box;
    e.name = name;
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.fill = fill;
    e.stroke = stroke;
    e.strokeWidth = strokeWidth;
    e.opacity = opacity;
    return e;
}

// Leaves w and h alone, which are not compared for text. Runs and font style are compared even
// when left at their defaults, so styled text needs withRuns or withStyle.
inline Expect textItem(const std::string& name, float x, float y, const std::string& content, float size,
                       std::uint32_t rgb, float tracking, char align, float opacity = 1.0f)
{
    Expect e;
    e.kind = text;
    e.name = name;
    e.x = x;
    e.y = y;
    e.text = content;
    e.fontSize = size;
    e.textColour = rgb;
    e.tracking = tracking;
    e.align = align;
    e.opacity = opacity;
    return e;
}

// The icon's colour is kept in textColour, the field sameItem reads for this kind.
inline Expect iconItem(const std::string& name, const std::string& iconName, float x, float y, float w, float h,
                       std::uint32_t rgb, float opacity = 1.0f)
{
    Expect e;
    e.kind = icon;
    e.name = name;
    e.icon = iconName;
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.textColour = rgb;
    e.opacity = opacity;
    return e;
}

// The outline's colour goes into textColour and not into stroke, which sameItem reads for boxes.
// The fill counts when closed is true. The x and y keep their defaults, so a path is placed by its
// points.
inline Expect pathItem(const std::string& name, std::vector<DrawPoint> points, std::uint32_t strokeRgb,
                       float strokeWidth, bool closed, std::uint32_t fill, float opacity = 1.0f)
{
    Expect e;
    e.kind = path;
    e.name = name;
    e.points = std::move(points);
    e.textColour = strokeRgb;
    e.strokeWidth = strokeWidth;
    e.closed = closed;
    e.fill = fill;
    e.opacity = opacity;
    return e;
}

namespace detail
{
// Pads to six digits so that leading zeros stay visible: 0x0B0C0E prints as 0x0B0C0E, not 0xB0C0E.
// The no-colour value is caught first and printed as a word.
inline std::string hex(std::uint32_t rgb)
{
    if (rgb == none)
        return "none";
    // Room for the prefix, up to eight digits and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%06X", static_cast<unsigned>(rgb));
    return buffer;
}

// Within a few units in the last place: the recipes store what they compute
// in float, and the expected values are written as decimals.
inline bool near(float a, float b)
{
    // The margin grows with b, the expected value: about 0.00045 at 452, and 0.000001 at 0, where
    // the fixed term alone keeps it from vanishing. A NaN on either side fails the comparison and
    // is reported.
    return std::abs(a - b) <= 1e-6f + 1e-6f * std::abs(b);
}

inline const char* kindName(DrawItem::Kind k)
{
    switch (k)
    {
    case DrawItem::Kind::box:
        return "box";
    case DrawItem::Kind::text:
        return "text";
    case DrawItem::Kind::path:
        return "path";
    case DrawItem::Kind::icon:
        return "icon";
    }
    // Reached by a value that no enumerator names, so a damaged kind still gives a readable
    // message.
    return "unknown kind";
}

// Gathers the differences of one item instead of stopping at the first, so one failure shows them
// together.
struct Differences
{
    std::ostringstream out;
    int count = 0;

    void number(const char* field, float actual, float expected)
    {
        // The smallest margin is about the last of the six decimals std::to_string prints, so a
        // reported difference can be seen in the text.
        if (!near(actual, expected))
            add(field, std::to_string(actual), std::to_string(expected));
    }
    void colour(const char* field, std::uint32_t actual, std::uint32_t expected)
    {
        // Colours are compared exactly, so a mixed colour must round to the same value as the
        // recipe's.
        if (actual != expected)
            add(field, hex(actual), hex(expected));
    }
    void flag(const char* field, bool actual, bool expected)
    {
        if (actual != expected)
            add(field, actual ? "true" : "false", expected ? "true" : "false");
    }
    void string(const char* field, const std::string& actual, const std::string& expected)
    {
        // The quotes make an empty string or a stray space visible.
        if (actual != expected)
            add(field, "\"" + actual + "\"", "\"" + expected + "\"");
    }
    // Starts a new line per entry, so the text can be appended straight after a heading. The
    // count, not the text, decides whether sameItem succeeds.
    void add(const char* field, const std::string& actual, const std::string& expected)
    {
        out << "\n    " << field << " is " << actual << ", expected " << expected;
        ++count;
    }
};

// Serves both as the comparison and as the message: start, end and colour are written in full, so
// equal texts mean equal runs. One run reads "[ {7, 12, 0xFFBE26} ]", no runs "[ ]".
inline std::string runsText(const std::vector<ColourRun>& runs)
{
    std::string s = "[";
    for (const auto& r : runs)
        s += " {" + std::to_string(r.start) + ", " + std::to_string(r.end) + ", " + hex(r.rgb) + "}";
    return s + " ]";
}

// For messages alone; sameItem compares points with near, since float noise may differ in the
// printed decimals.
inline std::string pointsText(const std::vector<DrawPoint>& points)
{
    std::string s = "[";
    for (const auto& p : points)
        s += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    return s + " ]";
}
} // namespace detail

// Every field of `actual` that reaches the screen for the expected kind.
inline ::testing::AssertionResult sameItem(const DrawItem& actual, const DrawItem& e)
{
    detail::Differences d;
    d.string("name", actual.name, e.name);
    // A wrong kind does not end the comparison. The fields of the expected kind are still
    // compared, so the message may list several differences that follow from this one.
    if (actual.kind != e.kind)
        d.add("kind", detail::kindName(actual.kind), detail::kindName(e.kind));
    d.number("opacity", actual.opacity, e.opacity);
    switch (e.kind)
    {
    case DrawItem::Kind::box:
        d.number("x", actual.x, e.x);
        d.number("y", actual.y, e.y);
        d.number("w", actual.w, e.w);
        d.number("h", actual.h, e.h);
        d.flag("gradient", actual.gradient, e.gradient);
        // What is checked follows the expected item. If a gradient is drawn where none is
        // expected, the flag is reported and the fill is compared as well.
        if (e.gradient)
        {
            d.colour("gradientTop", actual.gradientTop, e.gradientTop);
            d.colour("gradientBottom", actual.gradientBottom, e.gradientBottom);
        }
        else
        {
            d.colour("fill", actual.fill, e.fill);
        }
        d.colour("stroke", actual.stroke, e.stroke);
        if (e.stroke != none)
            d.number("strokeWidth", actual.strokeWidth, e.strokeWidth);
        d.flag("shadow", actual.shadow, e.shadow);
        if (e.shadow)
        {
            d.number("shadowDx", actual.shadowDx, e.shadowDx);
            d.number("shadowDy", actual.shadowDy, e.shadowDy);
            d.number("shadowRadius", actual.shadowRadius, e.shadowRadius);
            d.number("shadowAlpha", actual.shadowAlpha, e.shadowAlpha);
        }
        d.flag("softShadow", actual.softShadow, e.softShadow);
        if (e.softShadow)
        {
            d.number("softShadowDx", actual.softShadowDx, e.softShadowDx);
            d.number("softShadowDy", actual.softShadowDy, e.softShadowDy);
            d.number("softShadowBlur", actual.softShadowBlur, e.softShadowBlur);
            d.number("softShadowAlpha", actual.softShadowAlpha, e.softShadowAlpha);
        }
        break;
    case DrawItem::Kind::text:
        d.number("x", actual.x, e.x);
        d.number("y", actual.y, e.y);
        d.string("text", actual.text, e.text);
        d.number("fontSize", actual.fontSize, e.fontSize);
        d.number("tracking", actual.tracking, e.tracking);
        if (actual.align != e.align)
            d.add("align", std::string(1, actual.align), std::string(1, e.align));
        d.colour("textColour", actual.textColour, e.textColour);
        // Comparing the texts needs no equality operator on ColourRun.
        if (detail::runsText(actual.runs) != detail::runsText(e.runs))
            d.add("runs", detail::runsText(actual.runs), detail::runsText(e.runs));
        // std::to_string prints the small integer as a number; streaming the uint8_t itself would
        // print a character.
        if (actual.fontStyle != e.fontStyle)
            d.add("fontStyle", std::to_string(actual.fontStyle), std::to_string(e.fontStyle));
        break;
    // The braces end the life of samePoints before the next case label, since a switch may not
    // jump past an initialisation into its scope.
    case DrawItem::Kind::path:
    {
        // The sizes are compared first, which keeps the index valid in both vectors. The loop
        // stops at the first point that differs, and two empty paths are equal.
        bool samePoints = actual.points.size() == e.points.size();
        for (size_t i = 0; samePoints && i < e.points.size(); ++i)
            samePoints =
                detail::near(actual.points[i].x, e.points[i].x) && detail::near(actual.points[i].y, e.points[i].y);
        if (!samePoints)
            d.add("points", detail::pointsText(actual.points), detail::pointsText(e.points));
        d.flag("closed", actual.closed, e.closed);
        // The fill of an open path is left out of the comparison.
        if (e.closed)
            d.colour("fill", actual.fill, e.fill);
        d.colour("textColour (stroke)", actual.textColour, e.textColour);
        d.number("strokeWidth", actual.strokeWidth, e.strokeWidth);
        break;
    }
    case DrawItem::Kind::icon:
        d.string("icon", actual.icon, e.icon);
        d.number("x", actual.x, e.x);
        d.number("y", actual.y, e.y);
        d.number("w", actual.w, e.w);
        d.number("h", actual.h, e.h);
        d.colour("textColour", actual.textColour, e.textColour);
        break;
    }
    if (d.count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.out.str();
}

inline std::vector<std::string> namesOf(const DrawList& list)
{
    std::vector<std::string> names;
    for (const auto& item : list.items)
        names.push_back(item.name);
    return names;
}

// Numbers the names, so repeated ones can be told apart. An empty list gives an empty string.
inline std::string namesText(const std::vector<std::string>& names)
{
    std::string s;
    for (size_t i = 0; i < names.size(); ++i)
        s += "\n    " + std::to_string(i) + " \"" + names[i] + "\"";
    return s;
}

// The whole list: the same items in the same order, each equal in every field
// that is drawn, and each in the group given (when one is given).
inline void expectItems(const DrawList& list, const std::vector<Expect>& expected, const std::string& group = {})
{
    std::vector<std::string> wanted;
    for (const auto& e : expected)
        wanted.push_back(e.name);
    const auto names = namesOf(list);
    // One missing item would shift the ones after it and flood the output, so the names are
    // settled first. Equal names also mean equal lengths, which makes list.items[i] below valid.
    if (names != wanted)
    {
        ADD_FAILURE() << "the recipe drew these items:" << namesText(names) << "\n  expected:" << namesText(wanted);
        return;
    }
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto same = sameItem(list.items[i], expected[i]);
        if (!same)
            ADD_FAILURE() << "item " << i << " \"" << expected[i].name << "\" (" << detail::kindName(expected[i].kind)
                          << "):" << same.message();
        // An empty group means the caller makes no claim about it.
        if (!group.empty())
        {
            EXPECT_EQ(list.items[i].group, group) << "item " << i << " \"" << expected[i].name << "\"";
        }
    }
}

// Returns the first match, or null. The pointer leads into the list, so it is good while that list
// lives and its items are not moved.
inline const DrawItem* findItem(const DrawList& list, const std::string& name)
{
    for (const auto& item : list.items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// Some items of a list, found by name, each compared whole; for states that
// change a few items of a long list. Where several items share a name (the
// rows of a card), the one at the expected position is taken.
inline void expectNamedItems(const DrawList& list, const std::vector<Expect>& expected)
{
    for (const auto& e : expected)
    {
        std::vector<const DrawItem*> named;
        for (const auto& candidate : list.items)
            if (candidate.name == e.name)
                named.push_back(&candidate);
        // A lone match is taken wherever it lies, so a misplaced item is reported by its x and y
        // rather than as missing.
        const DrawItem* item = named.size() == 1 ? named.front() : nullptr;
        // Among several of one name the position decides, and the last one at that position wins.
        for (const auto* candidate : named)
            if (named.size() > 1 && detail::near(candidate->x, e.x) && detail::near(candidate->y, e.y))
                item = candidate;
        // Null here means either that the name was not drawn or that several were and none lies at
        // the expected place; the message tells which.
        if (item == nullptr)
        {
            ADD_FAILURE() << "no item \"" << e.name << "\"" << (named.empty() ? "" : " at that position")
                          << "; the recipe drew:" << namesText(namesOf(list));
            continue;
        }
        const auto same = sameItem(*item, e);
        // The distance from the start of the items is the drawn item's index in the list, not its
        // place in expected.
        if (!same)
            ADD_FAILURE() << "item " << (item - list.items.data()) << " \"" << e.name << "\" ("
                          << detail::kindName(e.kind) << "):" << same.message();
    }
}

// The items a recipe draws, as expected items: for a panel whose recipe
// calls a widget recipe (whose own items are stated in a table of literal
// values), the widget called with the arguments the panel must pass.
inline std::vector<Expect> itemsOf(const std::function<void(DrawList&)>& build)
{
    DrawList list;
    build(list);
    std::vector<Expect> items;
    // Expect adds no fields of its own, so initialising its base from the item carries everything
    // over, the group included.
    for (const auto& item : list.items)
        items.push_back(Expect{item});
    return items;
}

// Keeps the order of the parts, which expectItems relies on. The parts are copied, as an
// initializer_list hands out const elements.
inline std::vector<Expect> concat(std::initializer_list<std::vector<Expect>> parts)
{
    std::vector<Expect> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Names that must not be drawn in a state.
inline void expectAbsent(const DrawList& list, const std::vector<std::string>& names)
{
    for (const auto& name : names)
        EXPECT_EQ(findItem(list, name), nullptr) << "\"" << name << "\" is drawn";
}
} // namespace kesta::test
