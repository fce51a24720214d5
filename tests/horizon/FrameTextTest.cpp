// The horizon's own texts (needle and delta values, handle numbers) are set
// like the texts around them on the screen overlay: the same Regular face,
// size, tracking, alignment, colour and opacity give the same glyphs at the
// same place. A frame text drawn in another face or style would stand out
// from the overlay's values beside it.

#include "horizon/render/SceneDrawing.h"
#include "ui/DrawList.h"
#include "ui/DrawListRendering.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct TextCase
{
    const char* text;
    float size, tracking;
    char align;
    std::uint32_t colour;
    float opacity;
};

const TextCase texts[] = {
    {"-4.0", 9.0f, 4.0f, 'C', 0xFFBE26, 1.0f},    {"3", 8.0f, 0.0f, 'C', 0x8C8A85, 1.0f},
    {"-12.5", 9.0f, 4.0f, 'C', 0xFFBE26, 0.35f},  {"1.0 KHZ", 9.0f, 12.0f, 'R', 0xEDE9E1, 1.0f},
    {"100 HZ", 9.0f, 12.0f, 'L', 0xEDE9E1, 0.6f}, {"-24.0", 12.0f, 10.0f, 'L', 0xFFBE26, 1.0f},
};

juce::Image blank()
{
    return juce::Image(juce::Image::ARGB, 1000, 560, true);
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}

TEST(FrameTexts, SetLikeTheOverlaysTexts)
{
    for (const TextCase& c : texts)
    {
        SCOPED_TRACE(c.text);
        darv::ufuk::Frame frame;
        auto& item = frame.allocItem(3);
        item.kind = 2;
        item.text = c.text;
        item.x = 300.0f;
        item.y = 250.0f;
        item.fontSize = c.size;
        item.tracking = c.tracking;
        item.align = c.align;
        item.colour = c.colour;
        item.opacity = c.opacity;

        juce::Image horizon = blank(), overlay = blank();
        {
            juce::Graphics g(horizon);
            darv::scene::paintFrame(g, frame, false);
        }
        {
            darv::ui::DrawList list;
            list.addText("text", 300.0f, 250.0f, c.text, c.size, c.colour, c.tracking, c.align, c.opacity);
            juce::Graphics g(overlay);
            darv::ui::renderDrawList(g, list);
        }
        int ink = 0;
        for (int y = 230; y < 280; ++y)
            for (int x = 200; x < 400; ++x)
                ink += overlay.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        ASSERT_GT(ink, 10) << "the overlay's text shows";
        EXPECT_EQ(differingPixels(horizon, overlay), 0);
    }
}
} // namespace
