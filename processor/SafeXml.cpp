#include "processor/SafeXml.h"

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

// The deepest element nesting of the text, counted roughly: comments, CDATA
// and processing instructions are skipped, quotes inside tags respected.
// Returns maximumElementDepth + 1 as soon as that is exceeded.
int nestingDepth(const juce::String& text)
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
            return maximumElementDepth + 1;
    }
    return depth;
}
} // namespace

bool isSafeXmlText(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maximumUntrustedXmlBytes)
        return false;
    if (text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY"))
        return false;
    return nestingDepth(text) <= maximumElementDepth;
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
