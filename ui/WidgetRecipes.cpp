/*
 * Turns widget descriptions into draw list items: toggles, labels, buttons, selectors and faders.
 * The functions keep nothing between calls; position, value and hover and press levels all come in
 * as arguments, so the caller does the animating and calls again for each new picture. Items are
 * added from back to front, body before lamp or caption and halo before cap, and that order
 * matters wherever they overlap. The raised widgets share one press effect: the drop shadow fades
 * out over the first half of the press while the soft shadow grows over all of it.
 */
#include "ui/WidgetRecipes.h"

#include "ui/Palette.h"

namespace darv::ui
{
namespace
{

void setGradient(DrawItem& item, uint32_t top, uint32_t bottom)
{
    item.gradient = true;
    item.gradientTop = top;
    item.gradientBottom = bottom;
}

void setDropShadow(DrawItem& item, float dx, float dy, float radius, float alpha)
{
    item.shadow = true;
    item.shadowDx = dx;
    item.shadowDy = dy;
    item.shadowRadius = radius;
    item.shadowAlpha = alpha;
}

void setSoftShadow(DrawItem& item, float dx, float dy, float blur, float alpha)
{
    item.softShadow = true;
    item.softShadowDx = dx;
    item.softShadowDy = dy;
    item.softShadowBlur = blur;
    item.softShadowAlpha = alpha;
}
} // namespace

// Only "on" and "disabled" are recognised; any other state string draws the toggle as off. accent
// matters only when it is on, where it selects the amber body.
void buildToggle(DrawList& list, const std::string& name, float x, float y, float w, float h, const std::string& text,
                 const std::string& state, bool accent, HoverPress levels)
{
    const bool on = state == "on";
    const bool disabled = !on && state == "disabled";
    const float press = levels.press;

    if (on)
    {
        const uint32_t base = accent ? palette::amber : palette::light;
        // The lit body has a plain fill that moves between three colours with the levels; its soft
        // shadow is constant and does not follow the press.
        auto& body =
            list.addBox(name + " govde", x, y, w, h,
                        mixRgbHoverPress(base, stepRgbToward(base, palette::white, 13), darkenRgb(base), levels),
                        noColour, 1.0f, 1.0f);
        setSoftShadow(body, 0.0f, 2.0f, 4.0f, 0.35f);
    }
    else if (disabled)
    {
        list.addBox(name + " govde", x, y, w, h, palette::card, palette::rule, 1.0f, 1.0f);
    }
    else
    {
        auto& body = list.addBox(name + " govde", x, y, w, h, noColour, palette::rule, 1.0f, 1.0f);
        setGradient(body, mixHP(palette::raisedTop, palette::raisedTopLit, levels),
                    mixHP(palette::raisedBottom, palette::raisedBottomLit, levels));
        // At a press of 0.25 the drop shadow has an alpha of 0.25 and the soft one 0.125; from 0.5
        // on only the soft one is left, reaching 0.5 at full press. The test also keeps the drop
        // shadow's alpha from going negative.
        if (press < 0.5f)
            setDropShadow(body, 0.0f, 2.0f, 6.0f, (1.0f - 2.0f * press) * 0.5f);
        if (press > 0.0f)
            setSoftShadow(body, 0.0f, 2.0f, 4.0f, press * 0.5f);
    }

    // The lamp is 8 units square and centred on the height. It ends at x + 20, 10 units short of
    // the caption.
    const float lampX = x + 12.0f;
    const float lampY = y + h / 2.0f - 4.0f;
    if (on)
        list.addBox(name + " lamba", lampX, lampY, 8.0f, 8.0f, palette::canvas, noColour, 1.0f, 1.0f);
    else if (disabled)
        list.addBox(name + " lamba", lampX, lampY, 8.0f, 8.0f, noColour, palette::disabled, 1.0f, 1.0f);
    else
        list.addBox(name + " lamba", lampX, lampY, 8.0f, 8.0f, noColour,
                    mixRgb(palette::secondary, palette::light, maxLevel(levels)), 1.0f, 1.0f);

    // The caption of a lit toggle takes the canvas colour, as does its lamp, to stand out from the
    // bright body.
    const uint32_t captionRgb = on ? palette::canvas : (disabled ? palette::disabled : palette::light);
    list.addText(name + " yazi", x + 30.0f, y + h / 2.0f - 7.9f, text, 12.0f, captionRgb, 18.0f, 'L', 1.0f);
}

void buildSectionLabel(DrawList& list, std::string_view name, float x, float y, std::string_view text, uint32_t rgb,
                       float size, char align)
{
    // Names and texts are joined in the item's own string, so that a list
    // being rewritten allocates nothing for them once warm.
    if (align == 'L')
    {
        // The slashes are an item of their own in the disabled colour, and the suffix keeps its
        // name apart from that of the text.
        list.addText(name, x, y, "//", size, palette::disabled, 14.0f, 'L', 1.0f).name.append(" //");
        // Leaves room for two slashes, each 0.6 of the size wide and widened by 1.14, plus a gap
        // of 6: at size 10 the text starts 19.68 to the right of x. A change to the tracking or
        // the slashes has to be carried over here.
        list.addText(name, x + size * 0.6f * 2.0f * 1.14f + 6.0f, y, text, size, rgb, 14.0f, 'L', 1.0f);
        return;
    }
    // For other alignments the slashes and the text form one item in one colour, so that they are
    // aligned as a whole and no width has to be estimated.
    list.addText(name, x, y, "// ", size, rgb, 14.0f, align, 1.0f).text.append(text);
}

void buildActionButton(DrawList& list, const std::string& name, float x, float y, float w, float h,
                       const std::string& text, uint32_t textRgb, HoverPress levels, bool accent, bool disabled,
                       float size)
{
    const float press = levels.press;
    if (disabled)
    {
        list.addBox(name + " govde", x, y, w, h, palette::card, palette::rule, 1.0f, 1.0f);
    }
    else
    {
        // accent changes the outline and drops the light line further down, nothing else; a
        // disabled button ignores it.
        auto& body =
            list.addBox(name + " govde", x, y, w, h, noColour, accent ? palette::amber : palette::black, 1.0f, 1.0f);
        setGradient(body, mixHP(palette::raisedMid, palette::raisedMidLit, levels),
                    mixHP(palette::raisedBottom, palette::raisedBottomLit, levels));
        if (press < 0.5f)
            setDropShadow(body, 0.0f, 1.0f, 4.0f, (1.0f - 2.0f * press) * 0.5f);
        if (press > 0.0f)
            setSoftShadow(body, 0.0f, 1.0f, 4.0f, press * 0.6f);
        // The thin light line along the top edge fades together with the drop shadow and is gone
        // at half press. An amber outline goes without it.
        if (!accent && press < 0.5f)
            list.addBox(name + " kenar isik", x + 1.0f, y + 1.0f, w - 2.0f, 1.0f, palette::white, noColour, 1.0f,
                        (1.0f - 2.0f * press) * 0.05f);
    }

    const uint32_t captionRgb = disabled ? palette::disabled : mixRgb(textRgb, palette::light, maxLevel(levels));
    list.addText(name + " yazi", x + w / 2.0f, y + h / 2.0f - 6.5f, text, size, captionRgb, 14.0f, 'C', 1.0f);
}

void buildSegmented(DrawList& list, const std::string& name, float x, float y, float w,
                    const std::vector<std::string>& options, int selected, float h, bool enabled, const RailSlot& slot)
{
    // The frame is drawn even without options; the return after it also keeps the cell width from
    // being divided by zero.
    list.addBox(name + " kutu", x, y, w, h, palette::well, palette::rule, 1.0f, 1.0f);
    if (options.empty())
        return;

    const int n = static_cast<int>(options.size());
    const float cw = w / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
    {
        const float cx = x + static_cast<float>(i) * cw;
        // At most one cell gets the levels. A segment outside the options, such as -1, lights
        // none.
        const HoverPress levels = slot.segment == i ? HoverPress{slot.hover, slot.press} : HoverPress{0.0f, 0.0f};
        const bool active = levels.hover > 0.0f || levels.press > 0.0f;
        const bool isSelected = i == selected;
        const float press = levels.press;
        const float max = maxLevel(levels);

        // A selected index outside the options matches no cell, so all are drawn unselected.
        // enabled affects only the line on top of the selected cell and the captions, not the cell
        // fills.
        if (isSelected)
        {
            auto& cell =
                list.addBox(name + " secili", cx + 1.0f, y + 1.0f, cw - 2.0f, h - 2.0f, noColour, noColour, 1.0f, 1.0f);
            // Cells are inset by 1 on every side to leave the frame visible: with w = 240 and
            // three options, cell 1 starts at x + 81 and is 78 wide.
            setGradient(cell, mixHP(palette::raisedHigh, 0x3D3E46u, levels),
                        mixHP(palette::raisedMid, palette::raisedMidLit, levels));
            if (press > 0.0f)
                setSoftShadow(cell, 0.0f, 1.0f, 4.0f, press * 0.6f);
            list.addBox(name + " secili ust", cx + 1.0f, y + 1.0f, cw - 2.0f, 1.0f,
                        enabled ? palette::light : palette::secondary, noColour, 1.0f, 0.55f);
        }
        else if (active)
        {
            // Drawn only while lit. Its colour starts from that of the frame's fill, so the cell
            // fades in instead of jumping.
            auto& cell =
                list.addBox(indexedName(name + " hucre", i), cx + 1.0f, y + 1.0f, cw - 2.0f, h - 2.0f,
                            mixRgb(mixRgb(palette::well, palette::wellLit, max), darkenRgb(palette::wellLit), press),
                            noColour, 1.0f, 1.0f);
            if (press > 0.0f)
                setSoftShadow(cell, 0.0f, 1.0f, 4.0f, press * 0.6f);
        }

        // Each divider stands on the left edge of its cell, in the column left free by the inset.
        // The first cell has none, so n options give n - 1 dividers.
        if (i > 0)
            list.addBox(indexedName(name + " ayrac", i), cx, y + 5.0f, 1.0f, h - 10.0f, palette::rule, noColour, 1.0f,
                        1.0f);

        uint32_t captionRgb;
        if (isSelected)
            captionRgb = enabled ? palette::light : palette::secondary;
        else
            captionRgb = enabled ? mixRgb(palette::disabled, palette::secondary, max) : palette::disabled;
        list.addText(name + " " + options[static_cast<size_t>(i)], cx + cw / 2.0f, y + h / 2.0f - 6.6f,
                     options[static_cast<size_t>(i)], 9.0f, captionRgb, 12.0f, 'C', 1.0f);
    }
}

// value is the position along the track from 0 to 1 and is not clamped here: with x = 100, w = 200
// and 0.42 the fill is 84 wide and the cap is centred at 184, while a value above 1 would put the
// cap past the track's end.
void buildFader(DrawList& list, const std::string& name, float x, float cy, float w, double value, bool big,
                bool enabled, int ticks, float capHeight, HoverPress levels)
{
    // One thickness serves both the track and the cap's width.
    const float t = big ? 3.0f : 2.0f;
    // A capHeight of zero or less selects the default for the fader's size.
    const float ch = capHeight > 0.0f ? capHeight : (big ? 22.0f : 14.0f);
    const double capX = static_cast<double>(x) + static_cast<double>(w) * value;
    const float hover = levels.hover;
    const float press = levels.press;

    list.addBox(name + " iz", x, cy - t / 2.0f, w, t, mixRgb(0x0D0E10u, palette::horizonTop, maxLevel(levels)),
                noColour, 1.0f, 1.0f);

    uint32_t fillRgb = 0x3A3B40u;
    // A big fader stays amber at every level; a small one brightens with the press alone, not with
    // the hover.
    if (enabled)
        fillRgb = big ? palette::amber : mixRgb(palette::secondary, palette::light, press);
    list.addBox(name + " dolgu", x, cy - t / 2.0f, static_cast<float>(static_cast<double>(w) * value), t, fillRgb,
                noColour, 1.0f, 1.0f);

    // One tick has no spacing; it is drawn as none rather than divided by zero.
    if (ticks >= 2)
    {
        // The ticks span the full track with ticks - 1 gaps: 11 ticks over 200 units stand 20
        // apart. The shift by 0.5 centres each 1-wide tick on its position, and every fifth,
        // starting with the first, is longer.
        const double spacing = static_cast<double>(w) / static_cast<double>(ticks - 1);
        for (int i = 0; i < ticks; ++i)
            list.addBox(indexedName(name + " tik", i), static_cast<float>(static_cast<double>(x) + i * spacing - 0.5),
                        cy + 8.0f, 1.0f, i % 5 == 0 ? 4.0f : 2.0f, palette::disabled, noColour, 1.0f, 1.0f);
    }

    // The cap's edges are taken from the double-precision centre.
    const auto capLeft = [capX](double offset) { return static_cast<float>(capX + offset); };
    // The hover halo gives way to the press halo: with full hover and a press of 0.5 their alphas
    // are 0.07 and 0.15. Both are added before the cap so that it lies on top of them.
    const float hoverHalo = (1.0f - press) * hover;
    if (hoverHalo > 0.0f)
        list.addBox(name + " kapak hale", capLeft(-t / 2.0 - 3.0), cy - ch / 2.0f - 3.0f, t + 6.0f, ch + 6.0f,
                    palette::light, noColour, 1.0f, hoverHalo * 0.14f);
    if (press > 0.0f)
        list.addBox(name + " kapak hale", capLeft(-t / 2.0 - 4.0), cy - ch / 2.0f - 4.0f, t + 8.0f, ch + 8.0f,
                    palette::amber, noColour, 1.0f, press * 0.3f);

    auto& capItem = list.addBox(name + " kapak", capLeft(-t / 2.0), cy - ch / 2.0f, t, ch,
                                enabled ? palette::light : palette::secondary, noColour, 1.0f, 1.0f);
    setDropShadow(capItem, 0.0f, 1.0f, 3.0f, 0.6f);
}

} // namespace darv::ui
