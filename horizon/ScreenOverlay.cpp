/*
 * Turns an OverlayState into draw items: labels, the band readout, frequency ticks, focus limits,
 * the peak value and a badge. writeOverlay fixes their sequence and sets the list's group before
 * each run of items, while its Writer either appends to the list or writes over it. The small
 * formatters print into stack buffers and also serve the public text functions, so a value reads
 * alike in both.
 */
#include "horizon/ScreenOverlay.h"

#include "horizon/HorizonAxis.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace darv::ui
{

namespace
{

// U+00B7 MIDDLE DOT as UTF-8: draw items hold UTF-8 text.
#define KESTA_DOT "\xC2\xB7"
#define KESTA_SEP " " KESTA_DOT " "

constexpr std::uint32_t lightInk = 0xEDE9E1;
constexpr std::uint32_t grey = 0x8C8A85;
constexpr std::uint32_t dimGrey = 0x6A6965;
constexpr std::uint32_t amber = 0xFFBE26;
constexpr std::uint32_t badgeText = 0x16171A;

// Texts are formatted into fixed buffers; each limit is the buffer size less
// the terminator.
using Line = char[96];
using Value = char[32];
using Peak = char[16];

// N is deduced from the array, so the limit follows the buffer; a plain char pointer does not
// compile here.
template<std::size_t N, typename... Args> void format(char (&out)[N], const char* pattern, Args... args)
{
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

// Two decimals from 1000 up, whole hertz below: 1600 gives 1.60 KHZ, 520 gives 520 HZ.
void formatBandFrequency(Value& out, double hz)
{
    if (hz >= 1000.0)
        format(out, "%.2f KHZ", hz / 1000.0);
    else
        format(out, "%.0f HZ", hz);
}

// One decimal where the band form has two: 13000 reads 13.0 KHZ here and 13.00 KHZ there.
void formatFocusValue(Value& out, double hz)
{
    if (hz >= 1000.0)
        format(out, "%.1f KHZ", hz / 1000.0);
    else
        format(out, "%.0f HZ", hz);
}

// Gives the same text as bandReadout joined by BandReadout::line, so the two patterns must change
// together. Band 4, BELL, 4000, 3.0 and 1.4 give BAND 4 · BELL · 4.00 KHZ · +3.0 DB · Q 1.40.
void formatReadoutLine(Line& out, int bandNumber, const char* typeName, double freqHz, double gainDb, double q)
{
    Value freq;
    formatBandFrequency(freq, freqHz);
    format(out, "BAND %d" KESTA_SEP "%s" KESTA_SEP "%s" KESTA_SEP "%+.1f DB" KESTA_SEP "Q %.2f", bandNumber, typeName,
           freq, gainDb, q);
}

// The reduction comes in as a positive number and is shown with a minus: 4.2 reads -4.2. Zero,
// negative and NaN fail the comparison and read 0.0, as does bypass.
void formatPeak(Peak& out, double peakDb, bool bypass)
{
    if (peakDb > 0.0 && !bypass)
        format(out, "-%.1f", peakDb);
    else
        format(out, "0.0");
}

// Appends items to a list, or, given a start of 0, writes over the items it
// already holds and drops the rest: the strings and point lists of a reused
// item keep their storage, so a rebuild of the same shape allocates nothing.
class Writer
{
  public:
    Writer(DrawList& l, std::size_t start) : list(l), used(start) {}

    // Takes the next slot and grows the list only when none is left. Use the returned reference
    // before the next add, as growing may move the items.
    DrawItem& add(DrawItem::Kind kind, const char* name)
    {
        if (used == list.items.size())
            list.items.emplace_back();
        DrawItem& item = list.items[used++];
        // Assigning a fresh item directly would lose the old buffers, so they are moved out, the
        // item is reset, and they are moved back and emptied. Without the reset, a box taking a
        // triangle's slot would keep closed set to true.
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
        item.icon.clear();
        item.text.clear();
        item.runs.clear();
        item.points.clear();
        item.kind = kind;
        item.name.assign(name);
        // The group is read at this moment, so it has to be set on the list before the item is
        // added.
        item.group.assign(list.group);
        return item;
    }

    // As DrawList::addBox: geometry rounded to 0.01.
    DrawItem& box(const char* name, float x, float y, float w, float h, std::uint32_t fill, float opacity)
    {
        DrawItem& item = add(DrawItem::Kind::box, name);
        item.x = roundToHundredth(x);
        item.y = roundToHundredth(y);
        item.w = roundToHundredth(w);
        item.h = roundToHundredth(h);
        item.fill = fill;
        item.stroke = noColour;
        item.strokeWidth = 1.0f;
        item.opacity = opacity;
        return item;
    }

    // As DrawList::addText (rounded) or, with exact set, an item appended
    // directly with its coordinates as given.
    DrawItem& text(const char* name, float x, float y, const char* text, float size, std::uint32_t rgb, float tracking,
                   char align, bool exact = false)
    {
        DrawItem& item = add(DrawItem::Kind::text, name);
        item.x = exact ? x : roundToHundredth(x);
        item.y = exact ? y : roundToHundredth(y);
        item.text.assign(text);
        item.fontSize = size;
        item.textColour = rgb;
        item.tracking = tracking;
        item.align = align;
        item.opacity = 1.0f;
        return item;
    }

    // A closed, filled triangle without stroke, as DrawList::addPath.
    void triangle(const char* name, DrawPoint a, DrawPoint b, DrawPoint c, std::uint32_t rgb)
    {
        DrawItem& item = add(DrawItem::Kind::path, name);
        for (const DrawPoint& p : {a, b, c})
            item.points.push_back({roundToHundredth(p.x), roundToHundredth(p.y)});
        item.textColour = rgb;
        item.strokeWidth = 0.0f;
        item.opacity = 1.0f;
        item.closed = true;
        item.fill = rgb;
    }

    // The section label of the widget recipes with align 'L': the two slashes
    // in the dim colour, then the caption after them.
    void sectionLabel(const char* name, const char* slashesName, float x, float y, const char* caption,
                      std::uint32_t rgb, float size)
    {
        text(slashesName, x, y, "//", size, dimGrey, 14.0f, 'L');
        // The caption's offset grows with the type size: at 9 it is 9 * 0.6 * 2 * 1.14 + 6 =
        // 18.312, so a label at 22 puts its caption at 40.31 after rounding.
        text(name, x + size * 0.6f * 2.0f * 1.14f + 6.0f, y, caption, size, rgb, 14.0f, 'L');
    }

    // Drops what an earlier, longer pass left behind, such as the badge's box and text once
    // neither bypass nor delta is on.
    void finish(bool trim)
    {
        if (trim && used < list.items.size())
            list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(used), list.items.end());
    }

  private:
    DrawList& list;
    std::size_t used;
};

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

// The list must be the one the Writer was made with, because the group is set here and read back
// through the Writer. It stays at the last group written, so a caller adding more items sets its
// own.
void writeOverlay(Writer& w, DrawList& list, const OverlayState& s)
{
    // The light ink greys out as bypass fades in.
    const std::uint32_t ink = mixRgb(lightInk, grey, s.bypassFade);

    list.group.assign("ekran");
    w.sectionLabel("hassasiyet etiketi", "hassasiyet etiketi //", 22.0f, 56.0f, "SENSITIVITY", grey, 9.0f);
    Line line;
    formatReadoutLine(line, s.bandNumber, s.typeName.c_str(), s.freqHz, s.gainDb, s.q);
    w.text("secili bant bilgisi", 702.0f, 56.0f, line, 10.0f, ink, 10.0f, 'R');

    list.group.assign("zemin_cizgisi");
    w.box("on kenar", 12.0f, 452.0f, 700.0f, 1.0f, ink, 0.3f);
    for (const auto& tick : ticks)
    {
        const float x = static_cast<float>(darv::ufuk::frequencyToX(tick.hz));
        w.box(tick.tickName, x - 0.5f, 457.0f, 1.0f, 3.0f, dimGrey, 1.0f);
        w.text(tick.labelName, x, 462.0f, tick.label, 9.0f, dimGrey, 8.0f, 'C');
    }

    float limitX[2] = {0.0f, 0.0f};
    for (int h = 0; h < 2; ++h)
    {
        const bool low = h == 0;
        const double f = low ? s.focusLowHz : s.focusHighHz;
        // The limit line is one unit wide and centred, so 12.5..711.5 keeps it inside 12..712, the
        // span of the edge box drawn above.
        const float x = std::clamp(static_cast<float>(darv::ufuk::frequencyToX(f)), 12.5f, 711.5f);
        limitX[h] = x;
        // Only the limit that glowIndex points at lights up; a value other than 0 or 1 leaves both
        // at rest.
        const float hover = s.glowIndex == h ? s.glowHover : 0.0f;
        const float press = s.glowIndex == h ? s.glowPress : 0.0f;
        const std::uint32_t c = mixRgb(ink, amber, press);

        DrawItem& limit = w.add(DrawItem::Kind::box, limitNames[h].line);
        limit.x = roundToHundredth(x - 0.5f);
        limit.y = 74.0f;
        limit.w = 1.0f;
        limit.h = 474.0f;
        limit.fill = press > 0.5f ? amber : lightInk;
        limit.stroke = noColour;
        limit.strokeWidth = 1.0f;
        // At rest 0.22, fully hovered 0.45, fully pressed 0.60. The hover share shrinks as press
        // grows, so the two do not add up.
        limit.opacity = 0.22f + 0.23f * hover * (1.0f - press) + 0.38f * press;

        // Each grip points into the range.
        w.triangle(limitNames[h].grip, {x, 480.0f}, {low ? x + 5.0f : x - 5.0f, 486.0f}, {x, 492.0f}, c);
        Value value;
        formatFocusValue(value, f);
        w.text(limitNames[h].value, low ? x + 9.0f : x - 9.0f, 481.0f, value, 9.0f, c, 12.0f, low ? 'L' : 'R');
    }
    // Joins the clamped positions, so its ends meet the limit lines; it is centred on 486, the
    // height of the grips' tips.
    w.box("focus bandi", limitX[0], 485.5f, limitX[1] - limitX[0], 1.0f, grey, 0.6f);
    w.sectionLabel("gecmis etiketi", "gecmis etiketi //", 22.0f, 146.0f, "HISTORY", grey, 9.0f);
    w.text("gecmis sure", 132.0f, 146.0f, "8 S" KESTA_SEP "NOW IN FRONT", 9.0f, dimGrey, 12.0f, 'L', true);

    list.group.assign("toplam");
    w.sectionLabel("toplam etiketi", "toplam etiketi //", 476.0f, 504.0f, "REDUCTION", grey, 9.0f);
    w.text("toplam tepe", 600.0f, 504.0f, "PEAK", 9.0f, grey, 14.0f, 'R', true);
    Peak peak;
    formatPeak(peak, s.peakDb, s.bypass);
    // The number turns to 0.0 as soon as bypass is set, while its colour follows bypassFade.
    w.text("toplam deger", 674.0f, 496.0f, peak, 24.0f, mixRgb(lightInk, dimGrey, s.bypassFade), 4.0f, 'R', true);
    w.text("toplam birim", 698.0f, 506.0f, "DB", 10.0f, grey, 14.0f, 'R', true);

    // Both badges fill the same rectangle, so at most one is written, and bypass wins over delta.
    // The text centre 126 is 26 + 200 / 2.
    if (s.bypass)
    {
        w.box("bypass rozet", 26.0f, 496.0f, 200.0f, 20.0f, lightInk, 1.0f);
        w.text("bypass rozet yazi", 126.0f, 500.5f, "BYPASS" KESTA_SEP "KESTA IS OFF", 9.0f, badgeText, 14.0f, 'C',
               true);
    }
    else if (s.delta)
    {
        w.box("delta rozet", 26.0f, 496.0f, 200.0f, 20.0f, amber, 1.0f);
        w.text("delta rozet yazi", 126.0f, 500.5f, "DELTA" KESTA_SEP "REMOVED ONLY", 9.0f, badgeText, 14.0f, 'C', true);
    }
}

} // namespace

std::string BandReadout::line() const
{
    std::string whole = prefix + type + tail;
    std::size_t n = whole.size();
    if (n > 95)
    {
        // whole[95] is the first byte to go. If it continues a character, the cut moves back to
        // that character's lead byte: with a dot in bytes 94 and 95, n becomes 94 and the dot is
        // dropped whole.
        n = 95;
        while (n > 0 && (static_cast<unsigned char>(whole[n]) & 0xC0) == 0x80)
            --n;
        whole.resize(n);
    }
    return whole;
}

// A number other than 1 or 2 reads as BELL.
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
    Value out;
    formatBandFrequency(out, hz);
    return out;
}

BandReadout bandReadout(int bandNumber, const std::string& typeName, double freqHz, double gainDb, double q)
{
    Value freq;
    formatBandFrequency(freq, freqHz);
    Line prefix, tail;
    format(prefix, "BAND %d" KESTA_SEP, bandNumber);
    format(tail, KESTA_SEP "%s" KESTA_SEP "%+.1f DB" KESTA_SEP "Q %.2f", freq, gainDb, q);
    return BandReadout{prefix, typeName, tail};
}

std::string bandDragLabel(double freqHz, double gainDb)
{
    Value freq;
    formatBandFrequency(freq, freqHz);
    Line out;
    format(out, "%s" KESTA_SEP "%+.1f DB", freq, gainDb);
    return out;
}

std::string focusValueText(double hz)
{
    Value out;
    formatFocusValue(out, hz);
    return out;
}

std::string peakValueText(double peakDb, bool bypass)
{
    Peak out;
    formatPeak(out, peakDb, bypass);
    return out;
}

// Starts at the current end, so items already in the list stay as they are.
void buildScreenOverlay(DrawList& list, const OverlayState& state)
{
    Writer w(list, list.items.size());
    writeOverlay(w, list, state);
    w.finish(false);
}

// Starts at slot 0 and trims, so the list should hold nothing but this overlay: other items in it
// are overwritten or dropped.
void rebuildScreenOverlay(DrawList& list, const OverlayState& state)
{
    Writer w(list, 0);
    writeOverlay(w, list, state);
    w.finish(true);
}

} // namespace darv::ui
