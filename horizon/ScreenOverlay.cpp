/*
 * Formats the horizon's readouts as text and lays them out as draw items in canvas coordinates.
 * UfukView::rebuildOverlay copies the parameter snapshot, fades, peak, selected band and glows
 * into overlayState, and rebuildScreenOverlay hands that to writeOverlay, which fills the list.
 * buildScreenOverlay runs the same writer without the rewrite bracket, so both entry points
 * produce the same items. The writer reads only the OverlayState it is given, so a new value on
 * screen needs a field there, a copy in rebuildOverlay and a reason to set overlayDirty.
 */
#include "horizon/ScreenOverlay.h"

#include "horizon/HorizonAxis.h"
#include "horizon/UfukView.h"
#include "ui/Palette.h"
#include "ui/WidgetRecipes.h"

#include <algorithm>
#include <cstdio>

namespace darv::ui
{

namespace
{

// U+00B7 MIDDLE DOT as UTF-8: draw items hold UTF-8 text.
#define KESTA_DOT "\xC2\xB7"
// As macros these join with neighbouring string literals at compile time, so they can sit inside
// format patterns. The separator is 4 bytes long, not 3, because the dot takes two, and that
// counts against the buffer sizes below.
#define KESTA_SEP " " KESTA_DOT " "

// Texts are formatted into fixed buffers; each limit is the buffer size less
// the terminator.
using Line = char[96];
using Value = char[32];
using Peak = char[16];

template<std::size_t N, typename... Args> void format(char (&out)[N], const char* pattern, Args... args)
{
    // snprintf returns the length the whole text needs, not the length it wrote, so a result of 96
    // or more for a Line means the text was cut.
    const int n = std::snprintf(out, N, pattern, args...);
    // A cut must not leave half a UTF-8 character at the end.
    if (n >= static_cast<int>(N))
    {
        std::size_t end = N - 1;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
            --end;
        out[end] = '\0';
    }
}

// Kilohertz in the given pattern from 1000 Hz up, else whole hertz.
std::string frequencyText(double hz, const char* kilohertzPattern)
{
    // The pattern must hold exactly one floating-point conversion, since the frequency in
    // kilohertz is the only argument passed with it.
    Value out;
    if (hz >= 1000.0)
        format(out, kilohertzPattern, hz / 1000.0);
    else
        format(out, "%.0f HZ", hz);
    return out;
}

// Must stay word for word the same as the parts bandReadout makes, or the type word drawn here and
// the one hit-tested drift apart. The default state reads "BAND 4 · BELL · 1.00 KHZ · +0.0 DB · Q
// 1.00".
void formatReadoutLine(Line& out, int bandNumber, const char* typeName, double freqHz, double gainDb, double q)
{
    format(out, "BAND %d" KESTA_SEP "%s" KESTA_SEP "%s" KESTA_SEP "%+.1f DB" KESTA_SEP "Q %.2f", bandNumber, typeName,
           bandFrequencyText(freqHz).c_str(), gainDb, q);
}

// One frequency mark gives two draw items, so it carries two item names: tickName for the small
// box and labelName for the text below it.
struct Tick
{
    double hz;
    const char* label;
    const char* tickName;
    const char* labelName;
};

constexpr Tick ticks[] = {
    {63.0, "63", "frekans tik 63", "frekans 63"},       {125.0, "125", "frekans tik 125", "frekans 125"},
    {250.0, "250", "frekans tik 250", "frekans 250"},   {500.0, "500", "frekans tik 500", "frekans 500"},
    {1000.0, "1K", "frekans tik 1K", "frekans 1K"},     {2000.0, "2K", "frekans tik 2K", "frekans 2K"},
    {4000.0, "4K", "frekans tik 4K", "frekans 4K"},     {8000.0, "8K", "frekans tik 8K", "frekans 8K"},
    {16000.0, "16K", "frekans tik 16K", "frekans 16K"},
};

struct LimitNames
{
    const char* line;
    const char* grip;
    const char* value;
};

constexpr LimitNames limitNames[2] = {{"focus alt sinir", "focus alt tutamak", "focus alt deger"},
                                      {"focus ust sinir", "focus ust tutamak", "focus ust deger"}};

// The one place that decides what the overlay holds. Items are added in a fixed order, and the
// only ones that come and go are the two of the badge at the end.
void writeOverlay(DrawList& list, const OverlayState& s)
{
    // The light ink greys out as bypass fades in.
    const std::uint32_t ink = mixRgb(palette::light, palette::secondary, s.bypassFade);

    list.group.assign("ekran");
    buildSectionLabel(list, "hassasiyet etiketi", 22.0f, 56.0f, "SENSITIVITY", palette::secondary, 9.0f, 'L');
    Line line;
    formatReadoutLine(line, s.bandNumber, s.typeName.c_str(), s.freqHz, s.gainDb, s.q);
    list.addText("secili bant bilgisi", 702.0f, 56.0f, line, 10.0f, ink, 10.0f, 'R', 1.0f);

    list.group.assign("zemin_cizgisi");
    list.addBox("on kenar", 12.0f, 452.0f, 700.0f, 1.0f, ink, noColour, 1.0f, 0.3f);
    for (const auto& tick : ticks)
    {
        const float x = static_cast<float>(darv::ufuk::frequencyToX(tick.hz));
        list.addBox(tick.tickName, x - 0.5f, 457.0f, 1.0f, 3.0f, palette::disabled, noColour, 1.0f, 1.0f);
        list.addText(tick.labelName, x, 462.0f, tick.label, 9.0f, palette::disabled, 8.0f, 'C', 1.0f);
    }

    // Keeps the clamped positions so that the band drawn after the loop ends exactly on the two
    // limit lines, even when a limit is held at the edge.
    float limitX[2] = {0.0f, 0.0f};
    for (int h = 0; h < 2; ++h)
    {
        const bool low = h == 0;
        const double f = low ? s.focusLowHz : s.focusHighHz;
        // The line is 1 unit wide and centred on x, so 12.5 to 711.5 keeps it whole within the
        // horizon's span of 12 to 712.
        const float x = std::clamp(static_cast<float>(darv::ufuk::frequencyToX(f)), 12.5f, 711.5f);
        limitX[h] = x;
        // The state carries one glow for both handles. The handle that glowIndex doesn't name is
        // drawn at rest, and with -1 both are.
        const float hover = s.glowIndex == h ? s.glowHover : 0.0f;
        const float press = s.glowIndex == h ? s.glowPress : 0.0f;
        const std::uint32_t c = mixRgb(ink, palette::amber, press);

        // Opacity is 0.22 at rest, 0.45 fully hovered and 0.60 fully pressed; the hover share
        // fades out as press rises, so the two never add up. The line's colour switches at half
        // press, while the grip and value blend gradually.
        list.addBox(limitNames[h].line, x - 0.5f, 74.0f, 1.0f, 474.0f, press > 0.5f ? palette::amber : palette::light,
                    noColour, 1.0f, 0.22f + 0.23f * hover * (1.0f - press) + 0.38f * press);

        // Each grip points into the range.
        list.addPath(limitNames[h].grip, {{x, 480.0f}, {low ? x + 5.0f : x - 5.0f, 486.0f}, {x, 492.0f}}, c, 0.0f, 1.0f,
                     true, c);
        list.addText(limitNames[h].value, low ? x + 9.0f : x - 9.0f, 481.0f, focusValueText(f), 9.0f, c, 12.0f,
                     low ? 'L' : 'R', 1.0f);
    }
    list.addBox("focus bandi", limitX[0], 485.5f, limitX[1] - limitX[0], 1.0f, palette::secondary, noColour, 1.0f,
                0.6f);
    buildSectionLabel(list, "gecmis etiketi", 22.0f, 146.0f, "HISTORY", palette::secondary, 9.0f, 'L');
    list.addText("gecmis sure", 132.0f, 146.0f, "8 S" KESTA_SEP "NOW IN FRONT", 9.0f, palette::disabled, 12.0f, 'L',
                 1.0f);

    list.group.assign("toplam");
    buildSectionLabel(list, "toplam etiketi", 476.0f, 504.0f, "REDUCTION", palette::secondary, 9.0f, 'L');
    list.addText("toplam tepe", 600.0f, 504.0f, "PEAK", 9.0f, palette::secondary, 14.0f, 'R', 1.0f);
    // The number drops to 0.0 as soon as bypass is set, while its colour follows the slower bypass
    // fade.
    list.addText("toplam deger", 674.0f, 496.0f, peakValueText(s.peakDb, s.bypass), 24.0f,
                 mixRgb(palette::light, palette::disabled, s.bypassFade), 4.0f, 'R', 1.0f);
    list.addText("toplam birim", 698.0f, 506.0f, "DB", 10.0f, palette::secondary, 14.0f, 'R', 1.0f);

    // Both badges use the same rectangle, so at most one is drawn, and bypass wins when both are
    // on.
    if (s.bypass)
    {
        list.addBox("bypass rozet", 26.0f, 496.0f, 200.0f, 20.0f, palette::light, noColour, 1.0f, 1.0f);
        list.addText("bypass rozet yazi", 126.0f, 500.5f, "BYPASS" KESTA_SEP "KESTA IS OFF", 9.0f, palette::canvas,
                     14.0f, 'C', 1.0f);
    }
    else if (s.delta)
    {
        list.addBox("delta rozet", 26.0f, 496.0f, 200.0f, 20.0f, palette::amber, noColour, 1.0f, 1.0f);
        list.addText("delta rozet yazi", 126.0f, 500.5f, "DELTA" KESTA_SEP "REMOVED ONLY", 9.0f, palette::canvas, 14.0f,
                     'C', 1.0f);
    }
}

} // namespace

// The limit of 95 bytes is what a Line holds besides its terminator.
std::string BandReadout::line() const
{
    std::string whole = prefix + type + tail;
    std::size_t n = whole.size();
    if (n > 95)
    {
        // whole[n] is the first byte to go. If it continues a character, n moves back to that
        // character's first byte so the whole character goes: a dot at bytes 94 and 95 gives n =
        // 94.
        n = 95;
        while (n > 0 && (static_cast<unsigned char>(whole[n]) & 0xC0) == 0x80)
            --n;
        whole.resize(n);
    }
    return whole;
}

std::string bandTypeName(int type)
{
    if (type == 1)
        return "LOW SHELF";
    if (type == 2)
        return "HIGH SHELF";
    return "BELL";
}

std::string bandFrequencyText(double hz)
{
    return frequencyText(hz, "%.2f KHZ");
}

// Splits the line around the type word so that its place can be measured: the width of prefix is
// where the word starts and the width of head() is where it ends.
BandReadout bandReadout(int bandNumber, const std::string& typeName, double freqHz, double gainDb, double q)
{
    Line prefix, tail;
    format(prefix, "BAND %d" KESTA_SEP, bandNumber);
    format(tail, KESTA_SEP "%s" KESTA_SEP "%+.1f DB" KESTA_SEP "Q %.2f", bandFrequencyText(freqHz).c_str(), gainDb, q);
    return BandReadout{prefix, typeName, tail};
}

std::string bandDragLabel(double freqHz, double gainDb)
{
    Line out;
    format(out, "%s" KESTA_SEP "%+.1f DB", bandFrequencyText(freqHz).c_str(), gainDb);
    return out;
}

std::string focusValueText(double hz)
{
    return frequencyText(hz, "%.1f KHZ");
}

std::string peakValueText(double peakDb, bool bypass)
{
    Peak out;
    // A NaN peak fails this comparison and also shows 0.0. The minus sign comes from the pattern,
    // since the reduction is held as a positive number.
    if (peakDb > 0.0 && !bypass)
        format(out, "-%.1f", peakDb);
    else
        format(out, "0.0");
    return out;
}

void buildScreenOverlay(DrawList& list, const OverlayState& state)
{
    writeOverlay(list, state);
}

void rebuildScreenOverlay(DrawList& list, const OverlayState& state)
{
    // writeOverlay must run between these two calls: the first lets it write over the old items
    // and the second drops those left over, such as the badge after bypass is switched off.
    list.beginRewrite();
    writeOverlay(list, state);
    list.endRewrite();
}

// The view's overlay: filled from the values it shows and rewritten in place.
void UfukView::rebuildOverlay()
{
    overlayDirty = false;

    OverlayState& s = overlayState;
    s.focusLowHz = snapshot.focusLowHz;
    s.focusHighHz = snapshot.focusHighHz;
    s.delta = snapshot.delta != 0;
    s.bypass = snapshot.bypass != 0;
    s.bypassFade = scene.bypassFade;
    // Nothing in the overlay draws this fade, but renderFrame compares it with the scene's.
    // Without the copy the two would stay apart after a change and the overlay would be rebuilt on
    // every frame.
    s.deltaFade = scene.deltaFade;
    s.peakDb = peakShown;
    // selectedBand counts from 0 and the readout from 1.
    s.bandNumber = selectedBand + 1;
    const auto band = readBand(selectedBand);
    s.freqHz = band.freqHz;
    s.gainDb = band.gainDb;
    s.q = band.q;
    s.typeName = bandTypeName(band.type);
    // When both handles glow the high one wins.
    s.glowIndex = -1;
    s.glowHover = s.glowPress = 0.0f;
    for (int h = 0; h < 2; ++h)
        if (focusGlow[h].hover > 0.01f || focusGlow[h].press > 0.01f)
        {
            s.glowIndex = h;
            s.glowHover = focusGlow[h].hover;
            s.glowPress = focusGlow[h].press;
        }

    rebuildScreenOverlay(*overlayList, s);
    ++overlayRebuilds;
    furniture.repaint();
}

bool UfukView::overlayShowsOldSnapshot() const
{
    // Exact comparison works because rebuildOverlay copies these values from the snapshot
    // unchanged.
    return overlayState.focusLowHz != snapshot.focusLowHz || overlayState.focusHighHz != snapshot.focusHighHz ||
           overlayState.delta != (snapshot.delta != 0) || overlayState.bypass != (snapshot.bypass != 0);
}

} // namespace darv::ui
