#pragma once

#include <cstdint>

// The editor's palette: every colour the design gives in more than one place,
// named for what it is for. 0xRRGGBB, alpha apart, as draw lists and horizon
// frames carry them. A colour given in one place only stays where it is used.
namespace darv::ui::palette
{

// Light text, light plates (the BYPASS badge, a toggle that is on), the caps
// of faders and the horizon's ridges.
inline constexpr std::uint32_t light = 0xEDE9E1;
// Secondary text, captions and icons at rest.
inline constexpr std::uint32_t secondary = 0x8C8A85;
// Disabled text, the slashes of section labels and scale ticks.
inline constexpr std::uint32_t disabled = 0x6A6965;
// The accent: what is on, selected or pressed, the DELTA badge and flame.
inline constexpr std::uint32_t amber = 0xFFBE26;
// Cards, and the bodies of disabled buttons.
inline constexpr std::uint32_t card = 0x1C1D21;
// Outlines and rules.
inline constexpr std::uint32_t rule = 0x2E2F35;
// The horizon's background and value plates, and the text fields.
inline constexpr std::uint32_t plate = 0x121315;
// The editor's background, and dark text on light plates.
inline constexpr std::uint32_t canvas = 0x16171A;
// The horizon's frame and the shade outside the focus range, the strip's
// bottom edge.
inline constexpr std::uint32_t shade = 0x0B0C0E;
// The top of the horizon's background, which fades into plate; a fader's
// track when lit.
inline constexpr std::uint32_t horizonTop = 0x1A1B1F;

// The gradient of raised controls, at rest and lit by hover: top and bottom.
// The bottom at rest is also the strip's top and a hovered A/B slot.
inline constexpr std::uint32_t raisedTop = 0x2C2D32;
inline constexpr std::uint32_t raisedTopLit = 0x393A41;
inline constexpr std::uint32_t raisedBottom = 0x1F2024;
inline constexpr std::uint32_t raisedBottomLit = 0x2C2D33;
// The top of an action button and the bottom of a selected segment.
inline constexpr std::uint32_t raisedMid = 0x2A2B30;
inline constexpr std::uint32_t raisedMidLit = 0x37383F;
// The top of a selected segment, and the strip buttons' bottom when lit.
inline constexpr std::uint32_t raisedHigh = 0x303137;

// A segmented selector's well, and a cell in it lit by hover.
inline constexpr std::uint32_t well = 0x141517;
inline constexpr std::uint32_t wellLit = 0x212226;
// The plate behind a hovered or selected row of a list.
inline constexpr std::uint32_t rowPlate = 0x4E4F53;
// Highlights along top edges.
inline constexpr std::uint32_t white = 0xFFFFFF;
// The dimming curtain behind a card, and the outline of a plain action button.
inline constexpr std::uint32_t black = 0x000000;

} // namespace darv::ui::palette
