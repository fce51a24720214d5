#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace darv::ufuk
{

// Colour value meaning "none" (no fill, no outline).
constexpr std::uint32_t noColour = 0xFFFFFFFFu;

struct FramePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// One drawable of a horizon frame, in canvas units: a path (kind 0), a
// rectangle (1) or a text (2). Every colour of the item is drawn with its
// opacity. Items are reused from frame to frame, so a builder writes every
// field its kind uses.
struct FrameItem
{
    std::uint8_t kind = 0;
    std::string name;
    std::vector<FramePoint> points;
    std::uint32_t colour = 0;
    float width = 1.0f;
    float opacity = 1.0f;
    float dashLength = 0.0f;
    float dashGap = 0.0f;
    std::uint8_t dashed = 0;
    std::uint8_t closed = 0;
    std::uint32_t fill = noColour;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::uint32_t outline = noColour;
    std::string text;
    float fontSize = 9.0f;
    float tracking = 0.0f;
    char align = 'C';
};

// One horizon frame: six layers drawn 0 first and 5 last, items of a layer in
// order. Only the first used[l] items of layer l belong to the current frame;
// the rest are spare. Owned by the horizon view, written by buildFrame and read
// by the renderers, all on the message thread.
struct Frame
{
    static constexpr int layerCount = 6;

    // The next item of a layer for the current frame, reusing a spare one
    // when there is one. Clears dashed and closed and sets fill and outline to
    // none; every other field keeps what the previous frame left.
    FrameItem& allocItem(int layer);

    std::array<std::vector<FrameItem>, layerCount> layers;
    std::int32_t used[layerCount] = {0, 0, 0, 0, 0, 0};
    bool nameItems = false;
};

inline FrameItem& Frame::allocItem(int layer)
{
    auto& items = layers[static_cast<std::size_t>(layer)];
    if (used[layer] >= static_cast<std::int32_t>(items.size()))
        items.emplace_back();
    auto& item = items[static_cast<std::size_t>(used[layer])];
    ++used[layer];
    item.dashed = 0;
    item.closed = 0;
    item.fill = noColour;
    item.outline = noColour;
    return item;
}

} // namespace darv::ufuk
