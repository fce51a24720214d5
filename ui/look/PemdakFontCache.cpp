/*
 * Validates font bytes and turns them into JUCE typefaces, keeping one per weight for reuse. A
 * request goes from getTypeface to makeTypeface, which runs the header check and, on Linux and
 * BSD, a trial opening with FreeType before JUCE sees the data. The cached pointers are filled on
 * first use and have no lock.
 */
#include "ui/look/PemdakFontCache.h"

#include <KestaFonts.h>

#include <cstdint>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace pemdak::ui
{
namespace
{

// Font files store numbers high byte first; reading by bytes works on any host order and
// alignment.
std::uint32_t readBigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint16_t readBigEndian16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

#if JUCE_LINUX || JUCE_BSD
// JUCE's FreeType typeface dereferences the face and its first character map
// without checking either, so the data must open as a face with a map first.
bool freeTypeOpensWithCharmap(const void* data, std::size_t size)
{
    // This library instance lives only for the trial, apart from the one JUCE uses.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    const bool ok =
        FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) == 0 &&
        face != nullptr && face->num_charmaps > 0 && face->charmaps != nullptr;
    // The face belongs to the library, so it must be released first.
    if (face != nullptr)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}
#endif

} // namespace

JUCE_IMPLEMENT_SINGLETON(PemdakFontCache)

PemdakFontCache::~PemdakFontCache()
{
    // JUCE's singleton macro needs this, or the instance pointer would dangle after deletion.
    clearSingletonInstance();
}

bool PemdakFontCache::looksLikeSfnt(const void* data, std::size_t size)
{
    constexpr std::size_t headerSize = 12;
    constexpr std::size_t recordSize = 16;
    if (data == nullptr || size < headerSize)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);

    const std::uint32_t version = readBigEndian32(bytes);
    const bool knownVersion =
        version == 0x00010000u || version == 0x4F54544Fu /* OTTO */ || version == 0x74727565u /* true */;
    if (!knownVersion)
        return false;

    // Ten tables need 12 + 160 = 172 bytes, so the loop below never reads a record past the end.
    const std::size_t numTables = readBigEndian16(bytes + 4);
    if (numTables == 0 || headerSize + numTables * recordSize > size)
        return false;

    bool hasCmap = false;
    bool hasHead = false;
    for (std::size_t i = 0; i < numTables; ++i)
    {
        const unsigned char* record = bytes + headerSize + i * recordSize;
        // Held in 64 bits because the sum of two 32-bit values could wrap and pass the size test.
        const std::uint64_t offset = readBigEndian32(record + 8);
        const std::uint64_t length = readBigEndian32(record + 12);
        if (offset + length > size)
            return false;
        // A record begins with its four-byte table tag.
        hasCmap = hasCmap || std::memcmp(record, "cmap", 4) == 0;
        hasHead = hasHead || std::memcmp(record, "head", 4) == 0;
    }
    return hasCmap && hasHead;
}

juce::Typeface::Ptr PemdakFontCache::makeTypeface(const void* data, std::size_t size)
{
    if (!looksLikeSfnt(data, size))
        return {};
#if JUCE_LINUX || JUCE_BSD
    if (!freeTypeOpensWithCharmap(data, size))
        return {};
#endif
    return juce::Typeface::createSystemTypefaceFor(data, size);
}

juce::Typeface::Ptr PemdakFontCache::getTypeface(int style)
{
    PemdakFontCache* const c = getInstance();
    if (c == nullptr)
        return {};

    // A weight that cannot be made falls through to Regular, and since its pointer stays null the
    // next call tries it again.
    if (style == 3)
    {
        if (c->bold == nullptr)
            c->bold = makeTypeface(KestaFonts::JetBrainsMonoBold_ttf, KestaFonts::JetBrainsMonoBold_ttfSize);
        if (c->bold != nullptr)
            return c->bold;
    }
    else if (style == 4)
    {
        if (c->extraBold == nullptr)
            c->extraBold =
                makeTypeface(KestaFonts::JetBrainsMonoExtraBold_ttf, KestaFonts::JetBrainsMonoExtraBold_ttfSize);
        if (c->extraBold != nullptr)
            return c->extraBold;
    }

    if (c->regular == nullptr)
        c->regular = makeTypeface(KestaFonts::JetBrainsMonoRegular_ttf, KestaFonts::JetBrainsMonoRegular_ttfSize);
    return c->regular;
}

} // namespace pemdak::ui
