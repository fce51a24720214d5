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

// Steps over a comment or CDATA section that starts at p, when it ends and
// every "&#" in it begins a well-formed character reference (false with p
// unmoved otherwise). closerMissing remembers that its closer occurs nowhere
// after an earlier opener, so that many unclosed openers cost one search, not
// one each.
bool skipClosed(juce::String::CharPointerType& p, const char* opener, const char* closer, bool& closerMissing)
{
    if (closerMissing || !startsWith(p, opener))
        return false;
    const auto body = p + static_cast<int>(std::strlen(opener));
    const int close = body.indexOf(juce::CharPointer_ASCII(closer));
    if (close < 0)
    {
        closerMissing = true;
        return false;
    }
    const auto end = body + close;
    // A well-formed reference holds none of the closer's characters, so none
    // reaches into it.
    for (auto q = body; q.getAddress() < end.getAddress();)
    {
        if (*q == '&' && q[1] == '#')
        {
            if (!skipWellFormedReference(q))
                return false;
            continue;
        }
        ++q;
    }
    p = end + static_cast<int>(std::strlen(closer));
    return true;
}

// Whether every '&' in the text begins a well-formed reference. JUCE's parser
// reads a hexadecimal reference that the text ends inside one character past
// the text's end, and goes on reading whatever memory follows; other damaged
// references give it wrong characters. An '&' counts everywhere (in tags, in
// attribute values, in text, before and after the root) except inside a
// comment or CDATA section between tags, where XML allows it bare. Those are
// skipped only when they end, so every stretch skipped ends before the text
// does and no reference the text ends inside can hide in one. The parser
// does not always split a document as this scan does (it ends an element
// silently at an unquoted attribute value, a closing tag at its first '>',
// and reads on after many errors), so it may read a skipped stretch as text:
// a character reference is therefore checked there too, while a bare '&' or
// a name, which the parser then reads as an error or an '&', is let pass.
bool hasOnlyWellFormedReferences(const juce::String& text)
{
    bool inTag = false, commentCloserMissing = false, cdataCloserMissing = false;
    juce::juce_wchar quote = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        const auto c = *p;
        if (c == '&')
        {
            if (!skipWellFormedReference(p))
                return false;
            continue;
        }
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                inTag = false;
        }
        else if (c == '<')
        {
            if (skipClosed(p, "<!--", "-->", commentCloserMissing) ||
                skipClosed(p, "<![CDATA[", "]]>", cdataCloserMissing))
                continue;
            inTag = true;
        }
        ++p;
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
