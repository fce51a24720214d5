#include "processor/SafeXml.h"

#include <cstring>
#include <limits>

namespace darv
{
namespace
{
// Far deeper than any document this plug-in writes (two levels), far shallower
// than what overflows the parser's recursion.
constexpr int maximumElementDepth = 64;

// Skips to just after the given terminator; false when the text ends first.
bool skipPast(juce::String::CharPointerType& p, const char* terminator)
{
    const int length = static_cast<int>(std::strlen(terminator));
    while (!p.isEmpty())
    {
        if (p.compareUpTo(juce::CharPointer_ASCII(terminator), length) == 0)
        {
            p += length;
            return true;
        }
        ++p;
    }
    return false;
}

bool startsWithIgnoringCase(juce::String::CharPointerType p, const char* prefix)
{
    return p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(prefix), static_cast<int>(std::strlen(prefix))) == 0;
}

// Whether the text's structure is one the parser handles: element nesting no
// deeper than maximumElementDepth (counted roughly: comments, CDATA and
// processing instructions skipped, quotes inside tags respected).
bool hasManageableStructure(const juce::String& text)
{
    int depth = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (startsWithIgnoringCase(p, "<!--"))
        {
            if (!skipPast(p, "-->"))
                break;
            continue;
        }
        if (startsWithIgnoringCase(p, "<![CDATA["))
        {
            if (!skipPast(p, "]]>"))
                break;
            continue;
        }
        if (startsWithIgnoringCase(p, "<?"))
        {
            if (!skipPast(p, "?>"))
                break;
            continue;
        }
        ++p;
        const bool closing = *p == '/';
        const bool declaration = *p == '!';
        juce::juce_wchar quote = 0, previous = 0;
        while (!p.isEmpty())
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            previous = c;
            ++p;
        }
        if (declaration)
            continue;
        if (closing)
            depth = std::max(0, depth - 1);
        else if (previous != '/' && ++depth > maximumElementDepth)
            return false;
    }
    return true;
}
bool isWellFormedUtf8(const unsigned char* data, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = data[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        juce::uint32 codePoint = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, codePoint = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, codePoint = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, codePoint = lead & 0x07u;
        else
            return false;
        if (size - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = data[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        const juce::uint32 smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

bool textFromUtf8(const void* data, size_t size, juce::String& text)
{
    text = {};
    if (size == 0)
        return true;
    if (data == nullptr || size > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !isWellFormedUtf8(static_cast<const unsigned char*>(data), size))
        return false;
    text = juce::String::fromUTF8(static_cast<const char*>(data), static_cast<int>(size));
    return true;
}

// At most one processing instruction, the XML declaration at the very start.
// Anywhere else, a processing instruction followed by text sends JUCE's
// parser into an endless loop (it skips the instruction, then steps back
// before it to read the text). Counted on the raw text, so no quoting can
// hide one.
bool hasOnlyALeadingDeclaration(const juce::String& text)
{
    auto body = text.trimStart();
    if (body[0] == 0xfeff) // a byte-order mark written by another editor
        body = body.substring(1);
    const int first = body.indexOf("<?");
    if (first < 0)
        return true;
    return first == 0 && body.indexOf(2, "<?") < 0;
}

namespace
{
// The most digits JUCE's parser reads in a character reference.
constexpr int maximumHexDigits = 8;
constexpr int maximumDecimalDigits = 12;

bool startsWith(juce::String::CharPointerType p, const char* prefix)
{
    return p.compareUpTo(juce::CharPointer_ASCII(prefix), static_cast<int>(std::strlen(prefix))) == 0;
}

// Steps over the reference that starts at p (on its '&') when it is complete
// and well formed: one of the five predefined names, or '#' and decimal or
// "#x" and hexadecimal digits, no more than the parser reads, naming a
// Unicode scalar value other than zero, then ';'. Names compare exactly, as
// XML names do (the parser would also take "&AMP;").
bool skipWellFormedReference(juce::String::CharPointerType& p)
{
    ++p;
    for (const char* name : {"lt;", "gt;", "amp;", "quot;", "apos;"})
    {
        if (startsWith(p, name))
        {
            p += static_cast<int>(std::strlen(name));
            return true;
        }
    }
    if (*p != '#')
        return false;
    ++p;
    const bool hex = *p == 'x';
    if (hex)
        ++p;
    juce::uint64 value = 0;
    int digits = 0;
    for (;; ++p)
    {
        const auto c = *p;
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            break;
        if (++digits > (hex ? maximumHexDigits : maximumDecimalDigits))
            return false;
        value = value * (hex ? 16u : 10u) + static_cast<juce::uint64>(digit);
    }
    if (digits == 0 || *p != ';')
        return false;
    ++p;
    return value >= 1 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
}

// Whether every '&' in the text begins a well-formed reference. JUCE's parser
// reads a hexadecimal reference that its text ends inside one character past
// that end and goes on reading whatever memory follows, takes other damaged
// references as wrong characters, and parses what follows an unknown name up
// to the next ';' as markup of its own, whose end a reference can then run
// into. Every '&' counts, in comments and CDATA sections too, where XML would
// allow a bare one: the parser does not split a document as XML does (a
// processing instruction ends at the first "?>" wherever that is, an element
// ends silently at an unquoted attribute value, a closing tag at its first
// '>', and it reads on after errors), so any '&' in the text can come to be
// read as a reference.
bool hasOnlyWellFormedReferences(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        if (*p != '&')
            ++p;
        else if (!skipWellFormedReference(p))
            return false;
    }
    return true;
}
} // namespace

bool isSafeXmlText(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maximumUntrustedXmlBytes)
        return false;
    if (text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY"))
        return false;
    return hasOnlyALeadingDeclaration(text) && hasManageableStructure(text) && hasOnlyWellFormedReferences(text);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text)
{
    if (!isSafeXmlText(text))
        return nullptr;
    // JUCE's parser returns what it got so far from a damaged document; a
    // document that is only partly there is refused whole instead.
    juce::XmlDocument document(text);
    auto element = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return nullptr;
    return element;
}

} // namespace darv
