#pragma once

#include "horizon/Frame.h"
#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace darv::scene
{

// Software drawing of horizon frames with juce::Graphics, in canvas
// coordinates: the software renderer paints whole frames with these, and the
// horizon view paints the items that the OpenGL mesh leaves out over the OpenGL
// surface. Message thread only; the scratch paths are kept per thread.

// The horizon rectangle in canvas units.
constexpr float horizonX = 12.0f;
constexpr float horizonY = 48.0f;
constexpr float horizonWidth = 700.0f;
constexpr float horizonHeight = 500.0f;

// The value plates' fill: rectangles with exactly this fill belong to the
// second pass over OpenGL.
constexpr std::uint32_t valuePlateFill = darv::ui::palette::plate;

// An item colour 0xRRGGBB with an opacity; the opacity is clamped to 0..1 and
// one that is not a number counts as 0.
juce::Colour itemColour(std::uint32_t rgb, float opacity);

// The horizon's opaque background: base fill, a top gradient, a dark outline.
void paintSceneBackground(juce::Graphics& g);

// The background when asked, then layers 0..5 and their live items in order.
void paintFrame(juce::Graphics& g, const darv::ufuk::Frame& frame, bool withBackground);

// True for the items drawn over an OpenGL surface by the second pass: every
// text, every rectangle filled with the value plates' colour, every rectangle
// of layers 4 and 5. The mesh leaves exactly these out.
bool isOverlayPassItem(int layer, const darv::ufuk::FrameItem& item);

// The second pass over an OpenGL surface, in the frame's order.
void paintOverlayItems(juce::Graphics& g, const darv::ufuk::Frame& frame);

void drawPathItem(juce::Graphics& g, const darv::ufuk::FrameItem& item);
void drawRectItem(juce::Graphics& g, const darv::ufuk::FrameItem& item);
void drawTextItem(juce::Graphics& g, const darv::ufuk::FrameItem& item);

// The pixel size of a frame image at a scale: round(700 x scale) by
// round(500 x scale), halves to even, each side capped at 16384. False for a
// scale that is not finite or not above 0, or a side that rounds to 0.
bool frameImageSize(float scale, int& width, int& height);

// Draws a frame with its background into a new ARGB image of frameImageSize,
// the horizon rectangle filling it. False, with out untouched, when the scale
// gives no image.
bool renderFrameToImage(const darv::ufuk::Frame& frame, float scale, juce::Image& out);

} // namespace darv::scene
