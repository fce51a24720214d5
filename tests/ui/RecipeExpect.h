#pragma once

// Recipes as data: a compact description of the items a recipe should append,
// compared field by field with what it did append.

#include "ui/DrawList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kesta::test
{
using darv::ui::DrawItem;
using darv::ui::DrawList;

// One expected item. Boxes compare geometry, fill, stroke and opacity; texts
// their position, text, colour and opacity; paths their stroke colour and
// fill; icons geometry and colour. text may be null to skip the text.
struct ExpectedItem
{
    const char* name;
    DrawItem::Kind kind;
    float x, y, w, h;
    std::uint32_t fill;
    std::uint32_t stroke;
    std::uint32_t textColour;
    float opacity;
    const char* text = nullptr;
};

constexpr auto box = DrawItem::Kind::box;
constexpr auto text = DrawItem::Kind::text;
constexpr auto path = DrawItem::Kind::path;
constexpr auto icon = DrawItem::Kind::icon;
constexpr std::uint32_t none = darv::ui::noColour;
constexpr std::uint32_t anyColour = 0xFEFEFEFEu;

inline void expectItem(const DrawItem& item, const ExpectedItem& e)
{
    SCOPED_TRACE("item \"" + std::string(e.name) + "\"");
    EXPECT_EQ(item.name, e.name);
    EXPECT_EQ(item.kind, e.kind);
    EXPECT_FLOAT_EQ(item.opacity, e.opacity);
    switch (e.kind)
    {
    case DrawItem::Kind::box:
    case DrawItem::Kind::icon:
        EXPECT_FLOAT_EQ(item.x, e.x);
        EXPECT_FLOAT_EQ(item.y, e.y);
        EXPECT_FLOAT_EQ(item.w, e.w);
        EXPECT_FLOAT_EQ(item.h, e.h);
        break;
    case DrawItem::Kind::text:
        EXPECT_FLOAT_EQ(item.x, e.x);
        EXPECT_FLOAT_EQ(item.y, e.y);
        if (e.text != nullptr)
        {
            EXPECT_EQ(item.text, e.text);
        }
        break;
    case DrawItem::Kind::path:
        break;
    }
    if (e.fill != anyColour)
    {
        EXPECT_EQ(item.fill, e.fill) << std::hex << item.fill;
    }
    if (e.stroke != anyColour)
    {
        EXPECT_EQ(item.stroke, e.stroke) << std::hex << item.stroke;
    }
    if (e.textColour != anyColour)
    {
        EXPECT_EQ(item.textColour, e.textColour) << std::hex << item.textColour;
    }
}

inline void expectItems(const DrawList& list, const std::vector<ExpectedItem>& expected)
{
    ASSERT_EQ(list.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE("index " + std::to_string(i));
        expectItem(list.items[i], expected[i]);
    }
}

inline std::vector<std::string> namesOf(const DrawList& list)
{
    std::vector<std::string> names;
    for (const auto& item : list.items)
        names.push_back(item.name);
    return names;
}

inline const DrawItem* findItem(const DrawList& list, const std::string& name)
{
    for (const auto& item : list.items)
        if (item.name == name)
            return &item;
    return nullptr;
}
} // namespace kesta::test
