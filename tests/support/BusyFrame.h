#pragma once

// Frame items made by hand for the renderer and mesh tests, and a busy horizon
// frame of the kinds of items the frame builder writes: 24
// history ridges with amber valleys, the dashed sensitivity line and curve with
// five handles, the delta flame, the front ridge and eight needles (stem, cap,
// dashed ghost crest, cut bar, value plate and value), the focus shading and the
// delta frame. With meshedOnly the items the OpenGL mesh leaves out (texts, the
// 0x121315 plates, layers 4 and 5) are not added, so that a software picture of
// the frame shows exactly what the mesh holds.

#include "horizon/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kesta::test
{

// A path item in the colour and width given: open unless closed, filled with
// fill when closed and fill is not noColour.
inline darv::ufuk::FrameItem& addPath(darv::ufuk::Frame& frame, int layer, std::vector<darv::ufuk::FramePoint> points,
                                      std::uint32_t colour, float width, float opacity = 1.0f, bool closed = false,
                                      std::uint32_t fill = darv::ufuk::noColour)
{
    auto& item = frame.allocItem(layer);
    item.kind = 0;
    item.points = std::move(points);
    item.colour = colour;
    item.width = width;
    item.opacity = opacity;
    item.closed = closed ? 1 : 0;
    item.fill = fill;
    return item;
}

// A rectangle item: fill and outline may each be noColour.
inline darv::ufuk::FrameItem& addRect(darv::ufuk::Frame& frame, int layer, float x, float y, float w, float h,
                                      std::uint32_t fill, std::uint32_t outline = darv::ufuk::noColour,
                                      float opacity = 1.0f)
{
    auto& item = frame.allocItem(layer);
    item.kind = 1;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.fill = fill;
    item.outline = outline;
    item.opacity = opacity;
    return item;
}

inline void busyDiamond(darv::ufuk::FrameItem& item, float cx, float cy, float r)
{
    item.points = {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
}

inline float busyRound(float v)
{
    return std::round(v * 100.0f) / 100.0f;
}

inline void makeBusyFrame(darv::ufuk::Frame& frame, bool meshedOnly)
{
    for (auto& used : frame.used)
        used = 0;
    // Items refer to earlier ones while the layers grow: keep their storage put.
    for (auto& layer : frame.layers)
        layer.reserve(256);

    // History ridges, newest first, with a valley where the ridge rises.
    for (int r = 0; r < 24; ++r)
    {
        const float t = (float)r / 25.0f;
        const float p = std::pow(1.0f - t, 1.7f);
        const float baseY = 168.0f + 284.0f * p;
        const float scale = 0.18f + 0.82f * p;
        auto& ridge = addPath(frame, 0, {}, 0xEDE9E1, busyRound(0.6f + 0.9f * (1 - t)),
                              std::round((0.16f + 0.47f * std::pow(1 - t, 1.3f)) * 1000.0f) / 1000.0f);
        for (int c = 0; c < 351; ++c)
        {
            const float db = -60.0f + 30.0f * std::sin((float)c * 0.045f + (float)r * 0.3f) +
                             8.0f * std::sin((float)c * 0.31f + (float)r);
            ridge.points.push_back({12.0f + 2.0f * (float)c, busyRound(baseY - scale * 2.0f * (db + 84.0f))});
        }
        auto& valley = addPath(frame, 0, {}, 0xFFBE26, ridge.width + 1.0f, 0.5f * (1 - t));
        valley.points.assign(ridge.points.begin() + 120, ridge.points.begin() + 150);
    }

    // Sensitivity: dashed zero line, dashed curve, handles with their numbers.
    auto& zero = addPath(frame, 1, {}, 0x2E2F35, 1.0f, 0.9f);
    zero.points = {{12, 106}, {712, 106}};
    zero.dashed = 1;
    zero.dashLength = 2;
    zero.dashGap = 4;
    auto& curve = addPath(frame, 1, {}, 0xEDE9E1, 1.25f, 0.75f);
    for (int c = 0; c < 351; ++c)
        curve.points.push_back({12.0f + 2.0f * (float)c, busyRound(106.0f - 16.0f * std::sin((float)c * 0.02f))});
    curve.dashed = 1;
    curve.dashLength = 5;
    curve.dashGap = 4;
    for (int b = 0; b < 5; ++b)
    {
        const float x = 80.0f + 140.0f * (float)b;
        const float y = busyRound(106.0f - 16.0f * std::sin(((x - 12.0f) / 2.0f) * 0.02f));
        const bool selected = b == 3;
        auto& handle = addPath(frame, 1, {}, selected ? 0xFFBE26 : 0xEDE9E1, selected ? 1.0f : 1.25f, 1.0f);
        busyDiamond(handle, x, y, selected ? 6.0f : 5.0f);
        handle.closed = 1;
        handle.fill = selected ? 0xFFBE26u : 0x121315u;
        if (selected)
        {
            auto& halo = addPath(frame, 1, {}, 0xFFBE26, 1.0f, 0.35f);
            busyDiamond(halo, x, y, 10.0f);
            halo.closed = 1;
        }
        if (!meshedOnly)
        {
            auto& number = frame.allocItem(1);
            number.kind = 2;
            number.text = std::to_string(b + 1);
            number.x = x;
            number.y = y + 9;
            number.fontSize = 8;
            number.colour = 0x8C8A85;
            number.opacity = 1;
        }
    }

    // Delta flame: the fill under the curve, then its outline.
    auto& flame = addPath(frame, 2, {}, 0xFFBE26, 0.0f, 0.22f);
    flame.points.push_back({12, 452});
    for (int c = 0; c < 351; ++c)
    {
        const float reduction = std::max(0.0f, 6.0f * std::sin((float)c * 0.05f));
        flame.points.push_back({12.0f + 2.0f * (float)c, busyRound(452.0f - 9.0f * reduction)});
    }
    flame.points.push_back({712, 452});
    flame.closed = 1;
    flame.fill = 0xFFBE26;
    auto& outline = addPath(frame, 2, {}, 0xFFBE26, 1.5f, 1.0f);
    outline.points.assign(flame.points.begin() + 1, flame.points.end() - 1);

    // Front ridge and needles.
    auto& front = addPath(frame, 3, {}, 0xEDE9E1, 1.5f, 1.0f);
    for (int c = 0; c < 351; ++c)
    {
        const float db = -40.0f + 20.0f * std::sin((float)c * 0.06f);
        front.points.push_back({12.0f + 2.0f * (float)c, busyRound(452.0f - 2.0f * (db + 84.0f))});
    }
    for (int i = 0; i < 8; ++i)
    {
        const int c = 20 + 40 * i;
        const float x = 12.0f + 2.0f * (float)c + 0.37f;
        const float yB = front.points[(size_t)c].y;
        auto& stem = addPath(frame, 3, {}, 0xFFBE26, 1.0f, 0.5f);
        stem.points = {{x, 74}, {x, yB}};
        auto& cap = addPath(frame, 3, {}, 0xFFBE26, 0.0f, 1.0f);
        busyDiamond(cap, x, 74, 2.5f);
        cap.closed = 1;
        cap.fill = 0xFFBE26;
        auto& ghost = addPath(frame, 3, {}, 0xEDE9E1, 1.0f, 0.35f);
        for (int k = c - 7; k <= c + 7; ++k)
            ghost.points.push_back({12.0f + 2.0f * (float)k, front.points[(size_t)k].y - 10.0f});
        ghost.dashed = 1;
        ghost.dashLength = 1.5f;
        ghost.dashGap = 2.0f;
        addRect(frame, 3, x - 1.25f, yB, 2.5f, 3.0f + (float)i, 0xFFBE26, darv::ufuk::noColour, 1.0f);
        if (!meshedOnly)
        {
            addRect(frame, 3, x - 13, yB - 15, 26, 12, 0x121315, darv::ufuk::noColour, 0.85f);
            auto& value = frame.allocItem(3);
            value.kind = 2;
            char text[24];
            std::snprintf(text, sizeof(text), "-%.1f", 1.5 + i);
            value.text = text;
            value.x = x;
            value.y = yB - 15;
            value.fontSize = 9;
            value.colour = 0xFFBE26;
            value.opacity = 1;
        }
    }

    if (!meshedOnly)
    {
        addRect(frame, 4, 12, 74, 40, 474, 0x0B0C0E, darv::ufuk::noColour, 0.62f);
        addRect(frame, 4, 690, 74, 22, 474, 0x0B0C0E, darv::ufuk::noColour, 0.62f);
        addRect(frame, 5, 12, 48, 700, 500, darv::ufuk::noColour, 0xFFBE26, 1.0f);
    }
}

} // namespace kesta::test
