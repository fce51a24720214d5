#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace darv
{

// The largest outside text (preset file, state chunk) that is ever parsed.
constexpr size_t maximumUntrustedXmlBytes = 1024 * 1024;

// Makes a string of outside bytes, only when they are well-formed UTF-8:
// JUCE's own conversion takes the bytes as they are, and its character
// iteration reads past the end of a cut-off multi-byte sequence.
bool textFromUtf8(const void* data, size_t size, juce::String& text);

// Whether text from outside may be handed to JUCE's XML parser: at most
// maximumUntrustedXmlBytes, no document type or entity declaration (the parser
// expands entities recursively, so a few bytes can exhaust memory or the
// stack), no element nesting deeper than the parser's recursion can take, no
// processing instruction inside the document (on which the parser can loop
// for good) and no entity or character reference that is not complete and
// well formed, anywhere, comments and CDATA sections included (the parser
// reads past the end of its text on one that the text ends inside).
bool isSafeXmlText(const juce::String& text);

// Parses outside text when isSafeXmlText allows it; null when refused, when
// the text is not XML or when the parser met an error anywhere in it.
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text);

} // namespace darv
