// The font cache: which face each style gets, that each is made once, what the
// embedded faces cover, and that bad font data never reaches the platform's
// typeface loader.

#include "ui/look/PemdakFontCache.h"

#include <KestaFonts.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pemdak::ui
{
namespace
{

// Faces are compared by address, not by name, so a second face made for the same style would fail
// here even if it looked identical.
TEST(PemdakFontCache, StylesMapToRegularExceptBoldAndExtraBold)
{
    // These three references are held to the end of the test. A face could otherwise be freed and
    // its address reused, and the pointer comparisons below would mean nothing.
    const juce::Typeface::Ptr regular = PemdakFontCache::getTypeface(0);
    const juce::Typeface::Ptr bold = PemdakFontCache::getTypeface(3);
    const juce::Typeface::Ptr extraBold = PemdakFontCache::getTypeface(4);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(extraBold, nullptr);
    EXPECT_NE(regular.get(), bold.get());
    EXPECT_NE(regular.get(), extraBold.get());
    EXPECT_NE(bold.get(), extraBold.get());

    // Every style number tried here other than 3 and 4, negative and far too large ones included,
    // must give the shared Regular face and not null.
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
    // The weight may be reported in the family name or in the style name, so the two are joined
    // before the search.
    EXPECT_TRUE((extraBold->getName() + " " + extraBold->getStyle()).contains("ExtraBold"));
}

TEST(PemdakFontCache, RecreatedAfterDeletionWhileOldTypefacesStayUsable)
{
    const juce::Typeface::Ptr before = PemdakFontCache::getTypeface(0);
    ASSERT_NE(before, nullptr);
    // Deleting the cache drops only its own references; the one in "before" keeps that face alive.
    // The null check has to come before the next getTypeface call, which creates the cache again.
    PemdakFontCache::deleteInstance();
    EXPECT_EQ(PemdakFontCache::getInstanceWithoutCreating(), nullptr);

    const juce::Typeface::Ptr after = PemdakFontCache::getTypeface(0);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(PemdakFontCache::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(before->getName(), after->getName());
    // Measuring a width makes the old face do real work after its cache has gone, which a check of
    // the pointer alone would not.
    EXPECT_GT(juce::Font(before).withHeight(10.0f).getStringWidthFloat("M"), 0.0f);
}

// When the last plug-in instance of a process goes, JUCE's GUI shutdown
// deletes the cache itself (not through deleteInstance); a host that keeps
// the module loaded and opens a new instance then draws with a new cache,
// never with the deleted one.
TEST(PemdakFontCache, DeletedAtGuiShutdownAndMadeAgainForTheNextInstance)
{
    const juce::Typeface::Ptr before = PemdakFontCache::getTypeface(0);
    ASSERT_NE(before, nullptr);
    delete PemdakFontCache::getInstance(); // what juce::DeletedAtShutdown::deleteAll does
    const bool forgotten = PemdakFontCache::getInstanceWithoutCreating() == nullptr;
    if (!forgotten)
        PemdakFontCache::singletonHolder.instance = nullptr; // leave no deleted cache to later tests
    ASSERT_TRUE(forgotten) << "the singleton still points at the deleted cache";

    const juce::Typeface::Ptr after = PemdakFontCache::getTypeface(0);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(PemdakFontCache::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(after->getName(), "JetBrains Mono");
    EXPECT_GT(juce::Font(after).withHeight(10.0f).getStringWidthFloat("M"), 0.0f);
    EXPECT_GT(juce::Font(before).withHeight(10.0f).getStringWidthFloat("M"), 0.0f);
}

// Every character the editor draws: printable ASCII, the middle dot of the
// settings line and the readout, the arrow of "A→B" and the single angle
// quotes of the strip's preset arrows.
std::vector<juce::juce_wchar> charactersTheEditorDraws()
{
    std::vector<juce::juce_wchar> chars;
    // The range stops at 0x7E because 0x7F is a control character. It gives 95 characters, and the
    // four below make 99.
    for (juce::juce_wchar c = 0x20; c <= 0x7E; ++c)
        chars.push_back(c);
    for (const juce::juce_wchar c : {0x00B7, 0x2192, 0x2039, 0x203A})
        chars.push_back(c);
    return chars;
}

std::uint16_t read16(const unsigned char* p)
{
    // Font files store numbers with the high byte first, so the bytes 01 02 read as 258. There is
    // no bounds check here; the caller makes sure that two bytes are there.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t read32(const unsigned char* p)
{
    // Each byte is widened before its shift. A byte of 0x80 or more would otherwise be promoted to
    // a signed int and shifted by 24 into its sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The glyph index of a BMP character in the font file's Windows Unicode
// character map (platform 3, encoding 1, format 4); 0 when it is not mapped.
// Read from the bytes themselves: JUCE quietly takes a missing character from
// a system fallback face, so drawing it proves nothing about the embedded one.
int glyphIndexOf(const unsigned char* font, std::size_t size, std::uint16_t c)
{
    // The table directory starts at byte 12 with 16 bytes per record, the table's offset being 8
    // bytes into its record. The size is first compared after this walk, so the buffer must hold
    // the whole directory.
    const std::size_t numTables = read16(font + 4);
    std::size_t cmap = 0;
    for (std::size_t i = 0; i < numTables; ++i)
        if (std::memcmp(font + 12 + 16 * i, "cmap", 4) == 0)
            cmap = read32(font + 12 + 16 * i + 8);
    // Zero can stand for "not found" because offset 0 is the file header, never a table.
    if (cmap == 0 || cmap + 4 > size)
        return 0;
    std::size_t sub = 0;
    for (std::size_t i = 0, n = read16(font + cmap + 2); i < n; ++i)
    {
        // Each 8-byte record holds platform, encoding and an offset counted from the start of the
        // cmap table, not of the file.
        const unsigned char* record = font + cmap + 4 + 8 * i;
        if (read16(record) == 3 && read16(record + 2) == 1)
            sub = cmap + read32(record + 4);
    }
    if (sub == 0 || sub + 14 > size || read16(font + sub) != 4)
        return 0;
    // The field holds twice the segment count. Four parallel arrays follow, with one padding word
    // after the first, hence the extra 2. With 3 segments and sub at 100, ends is 114, starts 122,
    // deltas 128 and rangeOffsets 134, and the file must reach byte 140.
    const std::size_t segments = read16(font + sub + 6) / 2;
    const std::size_t ends = sub + 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t rangeOffsets = deltas + 2 * segments;
    if (rangeOffsets + 2 * segments > size)
        return 0;
    for (std::size_t i = 0; i < segments; ++i)
    {
        // Segments are sorted by their last character, so the first one ending at or after c is
        // the only one that can hold it. If that one starts after c, the character lies in a gap.
        if (read16(font + ends + 2 * i) < c)
            continue;
        const std::uint16_t start = read16(font + starts + 2 * i);
        if (start > c)
            return 0;
        const std::uint16_t delta = read16(font + deltas + 2 * i);
        const std::uint16_t rangeOffset = read16(font + rangeOffsets + 2 * i);
        // The sum wraps at 65536, which is how a delta can lower the value: 0x41 + 0xFFE3 is
        // 0x10024, so the glyph is 0x24.
        if (rangeOffset == 0)
            return (c + delta) & 0xFFFF;
        // A range offset counts from the position of its own entry. With that entry at byte 134,
        // an offset of 6 and c two past the start, the glyph is read at 134 + 6 + 4 = 144.
        const std::size_t at = rangeOffsets + 2 * i + rangeOffset + 2 * std::size_t(c - start);
        if (at + 2 > size)
            return 0;
        const std::uint16_t glyph = read16(font + at);
        // A stored 0 means a missing glyph and must stay 0; adding the delta would make it look
        // like a real one.
        return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    return 0;
}

TEST(PemdakFontCache, EveryFaceMapsEveryCharacterTheEditorDraws)
{
    struct Face
    {
        const char* name;
        const char* data;
        int size;
        int style;
    };
    // The last column has to name the style that the cache serves from the same file, or the bytes
    // of one face would be checked against the drawing of another.
    const Face faces[] = {
        {"Regular", KestaFonts::JetBrainsMonoRegular_ttf, KestaFonts::JetBrainsMonoRegular_ttfSize, 0},
        {"Bold", KestaFonts::JetBrainsMonoBold_ttf, KestaFonts::JetBrainsMonoBold_ttfSize, 3},
        {"ExtraBold", KestaFonts::JetBrainsMonoExtraBold_ttf, KestaFonts::JetBrainsMonoExtraBold_ttfSize, 4},
    };
    for (const Face& face : faces)
    {
        SCOPED_TRACE(face.name);
        const auto* bytes = reinterpret_cast<const unsigned char*>(face.data);
        const auto size = static_cast<std::size_t>(face.size);
        // The reader can tell a missing character: this face has no CJK.
        EXPECT_EQ(glyphIndexOf(bytes, size, 0x4E00), 0);

        const juce::Typeface::Ptr typeface = PemdakFontCache::getTypeface(face.style);
        ASSERT_NE(typeface, nullptr);
        for (const juce::juce_wchar c : charactersTheEditorDraws())
        {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(c));
            EXPECT_NE(glyphIndexOf(bytes, size, static_cast<std::uint16_t>(c)), 0);
            // And as drawn: one monospaced advance of 600 of the face's 1320
            // units of height.
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
            // The offsets hold one entry more than the glyphs, so with exactly one glyph
            // offsets[1] is its right edge, which is its advance at a font height of 1.
            ASSERT_EQ(glyphs.size(), 1);
            EXPECT_NEAR(offsets[1], 600.0f / 1320.0f, 1.0e-4f);
        }
    }
}

std::vector<unsigned char> regularBytes()
{
    // Returns a copy, which the caller can cut and overwrite without touching the embedded data.
    const auto* data = reinterpret_cast<const unsigned char*>(KestaFonts::JetBrainsMonoRegular_ttf);
    return {data, data + KestaFonts::JetBrainsMonoRegular_ttfSize};
}

// A header and one table record, the rest zeros.
std::vector<unsigned char> fakeSfnt(std::uint32_t version, int numTables, const char* tag, std::uint32_t offset,
                                    std::uint32_t length, std::size_t size)
{
    std::vector<unsigned char> bytes(size, 0);
    auto put32 = [&bytes](std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put32(0, version);
    bytes[4] = static_cast<unsigned char>(numTables >> 8);
    bytes[5] = static_cast<unsigned char>(numTables & 0xFF);
    // The header takes 12 bytes and one record 16, so a record is written only from 28 bytes up.
    // Its checksum field stays zero.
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
    // The directory at the front survives the cut, but it still describes tables that now run past
    // the end.
    const std::vector<unsigned char> truncated(font.begin(), font.begin() + 4000);
    std::vector<unsigned char> wrongMagic = font;
    wrongMagic[0] = 'w';
    const std::vector<unsigned char> text = {'<', 'h', 't', 'm', 'l', '>', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'f'};
    std::vector<unsigned char> scrambled = font;
    // Noise starts at byte 400, which leaves room for the header and up to 24 table records. The
    // structure therefore still passes and only the contents are bad.
    for (std::size_t i = 400; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<unsigned char>(i * 7919u);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool looksLikeFont;
        bool makesTypeface;
    };
    // The made-up headers each break one rule: 300 records would need 4812 bytes of the 64, and a
    // table at 40 of length 100 would end at 140. In the "no head table" case the table ends at 36
    // and fits, so only the missing table can reject it. The scrambled file is the one case where
    // the two answers differ.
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
    // A null pointer must be turned down even when the length beside it claims 100 bytes.
    EXPECT_FALSE(PemdakFontCache::looksLikeSfnt(nullptr, 100));
    EXPECT_EQ(PemdakFontCache::makeTypeface(nullptr, 0), nullptr);
}

} // namespace
} // namespace pemdak::ui
