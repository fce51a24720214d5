// The font cache: which face each style gets, that each is made once, what the
// embedded faces cover, and that bad font data never reaches the platform's
// typeface loader.

#include "ui/look/PemdakFontCache.h"

#include <KestaFonts.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pemdak::ui
{
namespace
{

TEST(PemdakFontCache, StylesMapToRegularExceptBoldAndExtraBold)
{
    const juce::Typeface::Ptr regular = PemdakFontCache::getTypeface(0);
    const juce::Typeface::Ptr bold = PemdakFontCache::getTypeface(3);
    const juce::Typeface::Ptr extraBold = PemdakFontCache::getTypeface(4);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(extraBold, nullptr);
    EXPECT_NE(regular.get(), bold.get());
    EXPECT_NE(regular.get(), extraBold.get());
    EXPECT_NE(bold.get(), extraBold.get());

    for (const int style : {0, 1, 2, 5, -1, 1000})
    {
        SCOPED_TRACE(style);
        EXPECT_EQ(PemdakFontCache::getTypeface(style).get(), regular.get());
    }
    EXPECT_EQ(PemdakFontCache::getTypeface(3).get(), bold.get());
    EXPECT_EQ(PemdakFontCache::getTypeface(4).get(), extraBold.get());

    EXPECT_EQ(regular->getName(), "JetBrains Mono");
    EXPECT_EQ(regular->getStyle(), "Regular");
    EXPECT_EQ(bold->getStyle(), "Bold");
    EXPECT_TRUE((extraBold->getName() + " " + extraBold->getStyle()).contains("ExtraBold"));
}

TEST(PemdakFontCache, RecreatedAfterDeletionWhileOldTypefacesStayUsable)
{
    const juce::Typeface::Ptr before = PemdakFontCache::getTypeface(0);
    ASSERT_NE(before, nullptr);
    PemdakFontCache::deleteInstance();
    EXPECT_EQ(PemdakFontCache::getInstanceWithoutCreating(), nullptr);

    const juce::Typeface::Ptr after = PemdakFontCache::getTypeface(0);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(PemdakFontCache::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(before->getName(), after->getName());
    EXPECT_GT(juce::Font(before).withHeight(10.0f).getStringWidthFloat("M"), 0.0f);
}

// Every character the editor draws: printable ASCII, the middle dot of the
// settings line and the readout, the arrow of "A→B" and the single angle
// quotes of the strip's preset arrows.
std::vector<juce::juce_wchar> charactersTheEditorDraws()
{
    std::vector<juce::juce_wchar> chars;
    for (juce::juce_wchar c = 0x20; c <= 0x7E; ++c)
        chars.push_back(c);
    for (const juce::juce_wchar c : {0x00B7, 0x2192, 0x2039, 0x203A})
        chars.push_back(c);
    return chars;
}

TEST(PemdakFontCache, EveryFaceMapsEveryCharacterTheEditorDraws)
{
    for (const int style : {0, 3, 4})
    {
        SCOPED_TRACE(style);
        const juce::Typeface::Ptr face = PemdakFontCache::getTypeface(style);
        ASSERT_NE(face, nullptr);
        for (const juce::juce_wchar c : charactersTheEditorDraws())
        {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(c));
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
            ASSERT_EQ(glyphs.size(), 1);
            // A missing character falls back to the blank glyph.
            EXPECT_EQ(glyphs[0], static_cast<int>(c));
            if (c != 0x20)
            {
                juce::Path outline;
                EXPECT_TRUE(face->getOutlineForGlyph(glyphs[0], outline));
                EXPECT_FALSE(outline.isEmpty());
            }
            EXPECT_NEAR(offsets[1], 600.0f / 1320.0f, 1.0e-4f); // monospaced
        }
    }
}

std::vector<unsigned char> regularBytes()
{
    const auto* data = reinterpret_cast<const unsigned char*>(KestaFonts::JetBrainsMonoRegular_ttf);
    return {data, data + KestaFonts::JetBrainsMonoRegular_ttfSize};
}

// A header and one table record, the rest zeros.
std::vector<unsigned char> fakeSfnt(std::uint32_t version, int numTables, const char* tag, std::uint32_t offset,
                                    std::uint32_t length, std::size_t size)
{
    std::vector<unsigned char> bytes(size, 0);
    auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put32(0, version);
    bytes[4] = static_cast<unsigned char>(numTables >> 8);
    bytes[5] = static_cast<unsigned char>(numTables & 0xFF);
    if (size >= 28)
    {
        std::memcpy(bytes.data() + 12, tag, 4);
        put32(20, offset);
        put32(24, length);
    }
    return bytes;
}

TEST(PemdakFontCache, OnlyFontDataIsHandedToTheTypefaceLoader)
{
    const std::vector<unsigned char> font = regularBytes();
    const std::vector<unsigned char> truncated(font.begin(), font.begin() + 4000);
    std::vector<unsigned char> wrongMagic = font;
    wrongMagic[0] = 'w';
    const std::vector<unsigned char> text = {'<', 'h', 't', 'm', 'l', '>', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'f'};
    std::vector<unsigned char> scrambled = font;
    for (std::size_t i = 400; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<unsigned char>(i * 7919u);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool looksLikeFont;
        bool makesTypeface;
    };
    const Case cases[] = {
        {"the embedded Regular file", font, true, true},
        {"its first 4000 bytes", truncated, false, false},
        {"a wrong version tag", wrongMagic, false, false},
        {"text", text, false, false},
        {"a header without tables", fakeSfnt(0x00010000, 0, "cmap", 0, 0, 64), false, false},
        {"a directory longer than the data", fakeSfnt(0x00010000, 300, "cmap", 0, 0, 64), false, false},
        {"a table beyond the data", fakeSfnt(0x4F54544F, 1, "cmap", 40, 100, 64), false, false},
        {"no head table", fakeSfnt(0x00010000, 1, "cmap", 28, 8, 64), false, false},
        {"tables whose contents are noise", scrambled, true, false},
        {"four bytes", {0x00, 0x01, 0x00, 0x00}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PemdakFontCache::looksLikeSfnt(c.bytes.data(), c.bytes.size()), c.looksLikeFont);
        EXPECT_EQ(PemdakFontCache::makeTypeface(c.bytes.data(), c.bytes.size()) != nullptr, c.makesTypeface);
    }
    EXPECT_FALSE(PemdakFontCache::looksLikeSfnt(nullptr, 100));
    EXPECT_EQ(PemdakFontCache::makeTypeface(nullptr, 0), nullptr);
}

} // namespace
} // namespace pemdak::ui
