#include "horizon/ScreenOverlay.h"

#include "horizon/HorizonAxis.h"
#include "ui/WidgetRecipes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace darv::ui
{

namespace
{

// U+00B7 MIDDLE DOT as UTF-8: draw items hold UTF-8 text.
const std::string dot = "\xC2\xB7";
const std::string sep = " " + dot + " ";

constexpr std::uint32_t lightInk = 0xEDE9E1;
constexpr std::uint32_t grey = 0x8C8A85;
constexpr std::uint32_t dimGrey = 0x6A6965;
constexpr std::uint32_t amber = 0xFFBE26;
constexpr std::uint32_t badgeText = 0x16171A;

// The byte length of text cut to at most limit bytes without splitting a
// UTF-8 sequence.
std::size_t cutUtf8(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// snprintf of one value into a buffer of limit + 1 bytes.
template <typename... Args> std::string formatted(std::size_t limit, const char* format, Args... args)
{
    char buffer[96] = {};
    std::snprintf(buffer, std::min(limit + 1, sizeof(buffer)), format, args...);
    return std::string(buffer);
}

DrawItem& addDirectText(DrawList& list, const std::string& name, float x, float y, const std::string& text,
                        float size, float tracking, std::uint32_t rgb, char align)
{
    DrawItem& item = list.add(DrawItem::Kind::text, name);
    item.x = x;
    item.y = y;
    item.text = text;
    item.fontSize = size;
    item.tracking = tracking;
    item.textColour = rgb;
    item.align = align;
    item.opacity = 1.0f;
    return item;
}

struct Tick
{
    double hz;
    const char* label;
};

constexpr Tick ticks[] = {{63.0, "63"},    {125.0, "125"}, {250.0, "250"}, {500.0, "500"},  {1000.0, "1K"},
                          {2000.0, "2K"},  {4000.0, "4K"}, {8000.0, "8K"}, {16000.0, "16K"}};

} // namespace

std::string BandReadout::line() const
{
    std::string whole = prefix + type + tail;
    whole.resize(cutUtf8(whole, 95));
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
    if (hz >= 1000.0)
        return formatted(31, "%.2f KHZ", hz / 1000.0);
    return formatted(31, "%.0f HZ", hz);
}

BandReadout bandReadout(int bandNumber, const std::string& typeName, double freqHz, double gainDb, double q)
{
    BandReadout r;
    r.prefix = "BAND " + std::to_string(bandNumber) + sep;
    r.type = typeName;
    r.tail = sep + bandFrequencyText(freqHz) + sep + formatted(31, "%+.1f DB", gainDb) + sep +
             formatted(31, "Q %.2f", q);
    return r;
}

std::string bandDragLabel(double freqHz, double gainDb)
{
    return bandFrequencyText(freqHz) + sep + formatted(31, "%+.1f DB", gainDb);
}

std::string focusValueText(double hz)
{
    if (hz >= 1000.0)
        return formatted(31, "%.1f KHZ", hz / 1000.0);
    return formatted(31, "%.0f HZ", hz);
}

std::string peakValueText(double peakDb, bool bypass)
{
    if (peakDb > 0.0 && !bypass)
        return formatted(15, "-%.1f", peakDb);
    return "0.0";
}

void buildScreenOverlay(DrawList& list, const OverlayState& s)
{
    // The light ink greys out as bypass fades in.
    const std::uint32_t ink = mixRgb(lightInk, grey, s.bypassFade);

    list.setGroup("ekran");
    buildSectionLabel(list, "hassasiyet etiketi", 22.0f, 56.0f, "SENSITIVITY", grey, 9.0f, 'L');
    list.addText("secili bant bilgisi", 702.0f, 56.0f,
                 bandReadout(s.bandNumber, s.typeName, s.freqHz, s.gainDb, s.q).line(), 10.0f, ink, 10.0f, 'R',
                 1.0f);

    list.setGroup("zemin_cizgisi");
    list.addBox("on kenar", 12.0f, 452.0f, 700.0f, 1.0f, ink, noColour, 1.0f, 0.3f);
    for (const auto& tick : ticks)
    {
        const float x = static_cast<float>(darv::ufuk::frequencyToX(tick.hz));
        list.addBox(std::string("frekans tik ") + tick.label, x - 0.5f, 457.0f, 1.0f, 3.0f, dimGrey, noColour, 1.0f,
                    1.0f);
        list.addText(std::string("frekans ") + tick.label, x, 462.0f, tick.label, 9.0f, dimGrey, 8.0f, 'C', 1.0f);
    }

    float limitX[2] = {0.0f, 0.0f};
    for (int h = 0; h < 2; ++h)
    {
        const bool low = h == 0;
        const double f = low ? s.focusLowHz : s.focusHighHz;
        const float x = std::clamp(static_cast<float>(darv::ufuk::frequencyToX(f)), 12.5f, 711.5f);
        limitX[h] = x;
        const float hover = s.glowIndex == h ? s.glowHover : 0.0f;
        const float press = s.glowIndex == h ? s.glowPress : 0.0f;
        const std::uint32_t c = mixRgb(ink, amber, press);
        const std::string side = low ? "alt" : "ust";

        DrawItem& line = list.add(DrawItem::Kind::box, "focus " + side + " sinir");
        line.x = roundToHundredth(x - 0.5f);
        line.y = 74.0f;
        line.w = 1.0f;
        line.h = 474.0f;
        line.fill = press > 0.5f ? amber : lightInk;
        line.stroke = noColour;
        line.strokeWidth = 1.0f;
        line.opacity = 0.22f + 0.23f * hover * (1.0f - press) + 0.38f * press;

        const float tip = low ? x + 5.0f : x - 5.0f;
        list.addPath("focus " + side + " tutamak", std::vector<DrawPoint>{{x, 480.0f}, {tip, 486.0f}, {x, 492.0f}}, c,
                     0.0f, 1.0f, true, c);
        list.addText("focus " + side + " deger", low ? x + 9.0f : x - 9.0f, 481.0f, focusValueText(f), 9.0f, c, 12.0f,
                     low ? 'L' : 'R', 1.0f);
    }
    list.addBox("focus bandi", limitX[0], 485.5f, limitX[1] - limitX[0], 1.0f, grey, noColour, 1.0f, 0.6f);
    buildSectionLabel(list, "gecmis etiketi", 22.0f, 146.0f, "HISTORY", grey, 9.0f, 'L');
    addDirectText(list, "gecmis sure", 132.0f, 146.0f, "8 S" + sep + "NOW IN FRONT", 9.0f, 12.0f, dimGrey, 'L');

    list.setGroup("toplam");
    buildSectionLabel(list, "toplam etiketi", 476.0f, 504.0f, "REDUCTION", grey, 9.0f, 'L');
    addDirectText(list, "toplam tepe", 600.0f, 504.0f, "PEAK", 9.0f, 14.0f, grey, 'R');
    addDirectText(list, "toplam deger", 674.0f, 496.0f, peakValueText(s.peakDb, s.bypass), 24.0f, 4.0f,
                  mixRgb(lightInk, dimGrey, s.bypassFade), 'R');
    addDirectText(list, "toplam birim", 698.0f, 506.0f, "DB", 10.0f, 14.0f, grey, 'R');

    if (s.bypass)
    {
        list.addBox("bypass rozet", 26.0f, 496.0f, 200.0f, 20.0f, lightInk, noColour, 1.0f, 1.0f);
        addDirectText(list, "bypass rozet yazi", 126.0f, 500.5f, "BYPASS" + sep + "KESTA IS OFF", 9.0f, 14.0f,
                      badgeText, 'C');
    }
    else if (s.delta)
    {
        list.addBox("delta rozet", 26.0f, 496.0f, 200.0f, 20.0f, amber, noColour, 1.0f, 1.0f);
        addDirectText(list, "delta rozet yazi", 126.0f, 500.5f, "DELTA" + sep + "REMOVED ONLY", 9.0f, 14.0f, badgeText,
                      'C');
    }
}

} // namespace darv::ui
