// The screening of entity and character references in outside XML: JUCE's
// parser reads past the end of a text that ends inside a hexadecimal
// reference, and takes other damaged references as wrong characters, so
// every reference must be complete and well formed before the parser sees
// the text. Checked on the screening itself and through each reader.

#include "processor/DarvProcessor.h"
#include "processor/FactoryPresets.h"
#include "processor/PresetLibrary.h"
#include "processor/SafeXml.h"
#include "tests/processor/StateTestSupport.h"

#include <gtest/gtest.h>

using darv::PresetLibrary;
using darv::PresetValue;

namespace
{
juce::String codePoint(juce::juce_wchar c)
{
    return juce::String::charToString(c);
}

juce::String chunkText(const juce::MemoryBlock& chunk)
{
    juce::String text;
    EXPECT_TRUE(darv::textFromUtf8(static_cast<const char*>(chunk.getData()) + 8,
                                   static_cast<size_t>(chunk.getSize()) - 9, text));
    return text;
}

TEST(UntrustedXml, RefusesEveryReferenceThatIsNotCompleteAndWellFormed)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        {"the hex reference the text ends inside", "<A>&#xeeeee"},
        {"the same in an attribute value", "<A v=\"&#xeeeee"},
        {"the same after the root", "<A/>&#xeeeee"},
        {"the same after a closed root", "<A>x</A>&#xeeeee"},
        {"the same before the root", "&#xeeeee"},
        {"the same between attributes", "<A &#xeeeee"},
        {"the same after the declaration", "<?xml version=\"1.0\"?>&#xeeeee"},
        {"a text ending in one hex digit", "<A>&#xe"},
        {"a text ending in eight hex digits", "<A>&#x0010ffff"},
        {"a text ending after &#x", "<A>&#x"},
        {"a text ending after &#", "<A>&#"},
        {"a text ending after &", "<A>&"},
        {"nine hex digits", "<A>&#x000000041;</A>"},
        {"no hex digits", "<A>&#x;</A>"},
        {"a hex reference ended by another character", "<A v=\"&#x41\"/>"},
        {"upper-case X", "<A>&#X41;</A>"},
        {"a decimal reference without ;", "<A>&#65</A>"},
        {"a decimal reference without ; in an attribute", "<A v=\"&#65\"/>"},
        {"a decimal reference the text ends inside", "<A>&#65"},
        {"letters in a decimal reference", "<A>&#6a;</A>"},
        {"a sign in a decimal reference", "<A>&#-65;</A>"},
        {"thirteen decimal digits", "<A>&#0000000000065;</A>"},
        {"no digits", "<A>&#;</A>"},
        {"& alone", "<A>fish & chips</A>"},
        {"& alone in an attribute value", "<A v=\"fish & chips\"/>"},
        {"&;", "<A>&;</A>"},
        {"an unknown name", "<A>&nbsp;</A>"},
        {"a name without ;", "<A>&amp</A>"},
        {"a known name in another letter case", "<A>&AMP;</A>"},
        {"a name the text ends inside", "<A v=\"&quo"},
        {"code point zero", "<A>&#0;</A>"},
        {"code point zero in hex", "<A>&#x0;</A>"},
        {"beyond U+10FFFF in hex", "<A>&#x110000;</A>"},
        {"beyond U+10FFFF in decimal", "<A>&#1114112;</A>"},
        {"the largest eight-digit hex value", "<A>&#xffffffff;</A>"},
        {"the largest twelve-digit decimal value", "<A>&#999999999999;</A>"},
        {"the first surrogate", "<A>&#xD800;</A>"},
        {"the last surrogate", "<A>&#xdfff;</A>"},
        {"a surrogate in decimal", "<A v=\"&#55296;\"/>"},
        // Comments and CDATA sections are no hiding place: the parser does
        // not always see them where XML does.
        {"an unclosed comment", "<A/><!-- &#xeeeee"},
        {"an unclosed CDATA section", "<A><![CDATA[&#xeeeee"},
        {"a comment inside an attribute value", "<A v=\"<!-- & -->\"/>"},
        {"a comment inside a tag", "<A <!-- & --> />"},
        {"a damaged reference after a closed comment", "<!-- x --><A>&#xeeeee"},
        {"& alone in a comment", "<A><!-- fish & chips --></A>"},
        {"an unknown name in a CDATA section", "<A><![CDATA[&x;]]></A>"},
        {"letters in a decimal reference in a comment", "<A><!-- &#6a; --></A>"},
        // The parser ends "<?" at the next "?>", inside the CDATA section, and
        // parses "<A>&#x" after the unknown name as markup, reading past its
        // end (found by the fuzzer). The reference itself may be well formed:
        // the name ends at its ';'.
        {"a CDATA section the parser reads as text", "<?><![CDATA[?><V>&<A>&#x;]]>"},
        {"a CDATA section the parser reads as text, with a whole reference", "<?><![CDATA[?><V>&<A>&#x41;]]>"},
        {"a surrogate in a CDATA section", "<A><![CDATA[&#xD800;]]></A>"},
        {"a comment the parser reads as an attribute value after an unquoted one",
         "<R><A v=x '<B w=\"'> <!-- &#6a; -->\"/></R>"},
        {"a comment the parser reads as an attribute value after a closing tag",
         "<R><A></A x=\"> <B w=\"> <!-- &#6a; -->\"/></R>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(darv::isSafeXmlText(c.text));
        EXPECT_EQ(darv::parseUntrustedXml(c.text), nullptr);
    }
}

TEST(UntrustedXml, AcceptsWellFormedReferencesAsTheParserReadsThem)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String attribute; // the root's attribute v
        juce::String content;   // the root's text
    };
    const Case cases[] = {
        {"the five names", "<A v=\"&lt;&gt;&amp;&quot;&apos;\">&lt;&gt;&amp;&quot;&apos;</A>", "<>&\"'", "<>&\"'"},
        {"one hex digit", "<A v=\"&#x9;\">&#x41;</A>", "\t", "A"},
        {"eight hex digits", "<A v=\"&#x0010FFFF;\">&#x0001f600;</A>", codePoint(0x10ffff), codePoint(0x1f600)},
        {"the scalar values next to the surrogates", "<A v=\"&#xD7FF;\">&#xe000;</A>", codePoint(0xd7ff),
         codePoint(0xe000)},
        {"decimal", "<A v=\"&#1;&#233;\">&#1114111;</A>", codePoint(1) + codePoint(0xe9), codePoint(0x10ffff)},
        {"twelve decimal digits", "<A v=\"&#000000000065;\">x</A>", "A", "x"},
        {"a reference that makes a separator", "<A v=\"A&#59;B\">&#x3c;&#62;</A>", "A;B", "<>"},
        {"references in a comment and a CDATA section",
         "<?xml version=\"1.0\"?><!-- fish &amp; chips --><A v=\"x\"><!-- &#65; --><![CDATA[&lt;x &#x41;]]></A>"
         "<!-- &amp; -->",
         "x", "&lt;x &#x41;"},
        {"no references", "<A v=\"plain\">text</A>", "plain", "text"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(darv::isSafeXmlText(c.text));
        const auto xml = darv::parseUntrustedXml(c.text);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("v"), c.attribute);
        EXPECT_EQ(xml->getAllSubText(), c.content);
    }
}

// Every character a name can hold goes out escaped by JUCE's writer (names,
// '&', quotes and brackets, control characters and everything beyond ASCII as
// decimal references) and comes back the same.
const juce::String everyKindOfCharacter = "A & B <\"C\"> 'D'\t" + codePoint(1) + codePoint(0xe9) + codePoint(0xffff) +
                                          codePoint(0x1f600) + codePoint(0x10ffff) + "\n\r";

TEST(UntrustedXml, ThePluginsOwnFilesAreStillRead)
{
    // A written preset.
    const std::vector<PresetValue> values{{"depth", 0.45f}, {"mix", 0.25f}};
    const auto presetText = PresetLibrary::toXmlText(everyKindOfCharacter, values);
    EXPECT_TRUE(presetText.contains("&amp;") && presetText.contains("&#233;"));
    EXPECT_TRUE(darv::isSafeXmlText(presetText));
    juce::String name;
    std::vector<PresetValue> read;
    ASSERT_TRUE(PresetLibrary::readPresetFile(presetText, name, read));
    EXPECT_EQ(name, everyKindOfCharacter);
    ASSERT_EQ(read.size(), values.size());

    // Every factory preset as a file of its own (what saving one under a new
    // name writes).
    for (const auto& row : darv::factoryPresetRows())
    {
        SCOPED_TRACE(row.name);
        const auto rowValues = darv::factoryPresetValues(row);
        const auto text = PresetLibrary::toXmlText(juce::String::fromUTF8(row.name), rowValues);
        ASSERT_TRUE(PresetLibrary::readPresetFile(text, name, read));
        EXPECT_EQ(name, juce::String::fromUTF8(row.name));
        EXPECT_EQ(read.size(), rowValues.size());
    }

    // A saved state, with the strings it carries.
    kesta::test::CleanPresetFolder clean;
    darv::DarvProcessor source, target;
    kesta::test::gestureTo(source, "depth", 0.8f);
    source.editState.selectSlot(true);
    kesta::test::gestureTo(source, "mix", 0.4f);
    source.presetFolder = everyKindOfCharacter;
    source.presetName = everyKindOfCharacter;
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    EXPECT_TRUE(darv::isSafeXmlText(chunkText(chunk)));
    target.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(target.presetFolder, everyKindOfCharacter);
    EXPECT_EQ(target.presetName, everyKindOfCharacter);
    EXPECT_EQ(target.editState.toString(), source.editState.toString());
}

// What a restore may change.
struct Restorable
{
    std::vector<float> values;
    juce::String folder, name, ab;

    static Restorable of(darv::DarvProcessor& p)
    {
        Restorable r;
        for (auto* parameter : p.getParameters())
            r.values.push_back(parameter->getValue());
        r.folder = p.presetFolder;
        r.name = p.presetName;
        r.ab = p.editState.toString();
        return r;
    }
    bool operator==(const Restorable& o) const
    {
        return values == o.values && folder == o.folder && name == o.name && ab == o.ab;
    }
};

// A saved state with one damage put into its text.
struct DamagedState
{
    const char* what;
    juce::String find, replaceWith;
};

TEST(UntrustedXml, AStateChunkWithADamagedReferenceChangesNothing)
{
    kesta::test::CleanPresetFolder clean;
    darv::DarvProcessor source, target;
    kesta::test::gestureTo(source, "depth", 0.9f);
    source.editState.selectSlot(true);
    kesta::test::gestureTo(source, "mix", 0.2f);
    source.presetFolder = "BASS";
    source.presetName = "BOX CUT";
    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    const auto text = chunkText(saved);
    ASSERT_TRUE(text.contains("presetName=\"BOX CUT\"") && text.contains("</DARV>"));
    const int abStart = text.indexOf("ab=\"") + 4;
    const auto abText = text.substring(abStart, text.indexOf(abStart, "\""));
    ASSERT_TRUE(abText.startsWith("B;1;"));

    const DamagedState cases[] = {
        {"unterminated after the root", "</DARV>", "</DARV>&#xeeeee"},
        {"cut off inside a reference in the text", "</DARV>", "&#xeeeee"},
        {"out of range in an attribute", "presetName=\"BOX CUT\"", "presetName=\"BOX CUT&#x110000;\""},
        {"a surrogate in an attribute", "presetName=\"BOX CUT\"", "presetName=\"&#55296;\""},
        // The A/B text, the only damage: refused with the rest, so the slots
        // stay as they are.
        {"out of range in the ab text", abText, abText + "&#x110000;"},
        {"an unknown name in the ab text", abText, abText.replace(";", "&semi;")},
        {"letters in a decimal reference in the ab text", abText, abText.replaceFirstOccurrenceOf(";", "&#5x;")},
    };

    kesta::test::gestureTo(target, "depth", 0.1f);
    target.presetName = "MINE";
    juce::MemoryBlock targetState;
    target.getStateInformation(targetState);
    const auto before = Restorable::of(target);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto damaged = text.replaceFirstOccurrenceOf(c.find, c.replaceWith);
        ASSERT_NE(damaged, text);
        const auto chunk = kesta::test::chunkOfText(damaged);
        target.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_TRUE(Restorable::of(target) == before);
        // Back to the target's own state, so each case is judged alone.
        target.setStateInformation(targetState.getData(), static_cast<int>(targetState.getSize()));
    }

    // The undamaged state is taken, ab text and all.
    target.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(target.presetName, "BOX CUT");
    EXPECT_EQ(target.editState.toString(), source.editState.toString());

    // The same text in the wrapper the damaged cases went through is taken
    // too: what refused them was the damage, not the wrapping.
    target.setStateInformation(targetState.getData(), static_cast<int>(targetState.getSize()));
    ASSERT_EQ(target.presetName, "MINE");
    const auto rewrapped = kesta::test::chunkOfText(text);
    target.setStateInformation(rewrapped.getData(), static_cast<int>(rewrapped.getSize()));
    EXPECT_EQ(target.presetName, "BOX CUT");
}

TEST(UntrustedXml, APresetFileWithADamagedReferenceIsSkipped)
{
    kesta::test::TemporaryFolder base;
    const auto folder = base.folder.getChildFile("UserPresets").getChildFile("MY PRESETS");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto good = PresetLibrary::toXmlText("GOOD", {{"depth", 0.5f}}).trimEnd();
    ASSERT_TRUE(good.endsWith("</DARV_PRESET>"));
    const DamagedState cases[] = {
        {"unterminated after the root", "</DARV_PRESET>", "</DARV_PRESET>&#xeeeee"},
        {"cut off inside a reference in the text", "</DARV_PRESET>", "&#xeeeee"},
        {"a hex reference ended by a line break in the name", "name=\"GOOD\">", "name=\"&#x47"},
        {"out of range in the name", "name=\"GOOD\"", "name=\"GOOD&#x110000;\""},
        {"& alone in the name", "name=\"GOOD\"", "name=\"G & D\""},
        {"a decimal reference without ; in a value", "v=\"0.5\"", "v=\"&#48.5\""},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto damaged = good.replaceFirstOccurrenceOf(c.find, c.replaceWith);
        ASSERT_NE(damaged, good);
        ASSERT_TRUE(folder.getChildFile("damaged" + juce::String(++n) + ".kestapreset").replaceWithText(damaged));
    }
    ASSERT_TRUE(folder.getChildFile("good.kestapreset").replaceWithText(good));

    PresetLibrary library(base.folder);
    std::vector<juce::String> listed;
    for (size_t i = library.factoryCount; i < library.entries.size(); ++i)
        listed.push_back(library.entries[i].file.getFileName() + ": " + library.entries[i].name);
    EXPECT_EQ(listed, std::vector<juce::String>{"good.kestapreset: GOOD"});
    EXPECT_EQ(library.importFile(folder.getChildFile("damaged1.kestapreset")), PresetLibrary::importNotAPreset);
}
} // namespace

namespace
{
juce::String nested(int depth, const juce::String& leaf = {})
{
    juce::String text;
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    text << leaf;
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    return text;
}

// Outside text is handed to the parser only up to 64 levels of elements; what
// is not an element (a self-closing leaf aside, which opens nothing below
// it) does not count, and closed elements give their levels back.
TEST(UntrustedXml, NestingUpToSixtyFourLevels)
{
    const struct
    {
        const char* what;
        juce::String text;
        bool safe;
    } cases[] = {
        {"64 levels", nested(64), true},
        {"65 levels", nested(65), false},
        {"64 levels and a self-closing leaf", nested(64, "<b/>"), true},
        {"64 levels and a self-closing leaf with an attribute", nested(64, "<b v=\"/\"/>"), true},
        {"64 levels twice over, one after the other", "<r>" + nested(63) + nested(63) + "</r>", true},
        {"a '>' inside a quoted attribute value", nested(63, "<b v=\">\"><c/></b>"), true},
        {"a '>' inside a quoted value at 65", nested(64, "<b v=\">\"></b>"), false},
        {"a quoted '/>' closes nothing at 65", nested(64, "<b v=\"/>\"></b>"), false},
        {"a quoted '/>' in single quotes at 65", nested(64, "<b v='/>'></b>"), false},
        {"levels inside a comment", nested(63, "<!--" + nested(10) + "-->"), true},
        {"levels inside a CDATA section", nested(63, "<![CDATA[" + nested(10) + "]]>"), true},
        {"the declaration before 64 levels", "<?xml version=\"1.0\"?>" + nested(64), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(darv::isSafeXmlText(c.text), c.safe);
        EXPECT_EQ(darv::parseUntrustedXml(c.text) != nullptr, c.safe);
    }

    // Through the preset reader: the root is the first level.
    const juce::String value = "<P id=\"depth\" v=\"0.5\"/>";
    juce::String name;
    std::vector<PresetValue> values;
    EXPECT_TRUE(PresetLibrary::readPresetFile("<DARV_PRESET>" + value + nested(63) + "</DARV_PRESET>", name, values));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_FALSE(PresetLibrary::readPresetFile("<DARV_PRESET>" + value + nested(64) + "</DARV_PRESET>", name, values));
}

// Outside text is parsed up to 1 MiB of UTF-8, counted in bytes, not in
// characters.
TEST(UntrustedXml, TextUpToOneMebibyte)
{
    constexpr int mebibyte = 1024 * 1024;
    auto document = [](int bytes, const juce::String& filler)
    {
        const juce::String head = "<A>", tail = "</A>";
        const int fillerBytes = static_cast<int>(filler.getNumBytesAsUTF8());
        const int room = bytes - static_cast<int>(head.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8());
        return head + juce::String::repeatedString(filler, room / fillerBytes) +
               juce::String::repeatedString("x", room % fillerBytes) + tail;
    };
    const struct
    {
        const char* what;
        juce::String text;
        bool safe;
    } cases[] = {
        {"exactly 1 MiB", document(mebibyte, "x"), true},
        {"one byte more", document(mebibyte + 1, "x"), false},
        {"1 MiB of two-byte characters", document(mebibyte, codePoint(0xe9)), true},
        {"one byte more of them", document(mebibyte + 1, codePoint(0xe9)), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(darv::isSafeXmlText(c.text), c.safe);
    }
}

// Each length of UTF-8 sequence at the edges of what it may encode: the
// smallest and largest code point, the overlong form just below, the
// surrogates and the end of Unicode. A preset file or a state from outside,
// and a file name in the user folder, are taken or left by this.
TEST(OutsideText, EveryUtf8SequenceLengthAtItsEdges)
{
    const struct
    {
        const char* what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"U+007F", "\x7f", true},
        {"U+0080", "\xc2\x80", true},
        {"U+007F overlong in two bytes", "\xc1\xbf", false},
        {"U+07FF", "\xdf\xbf", true},
        {"U+0800", "\xe0\xa0\x80", true},
        {"U+07FF overlong in three bytes", "\xe0\x9f\xbf", false},
        {"U+D7FF", "\xed\x9f\xbf", true},
        {"U+D800", "\xed\xa0\x80", false},
        {"U+DFFF", "\xed\xbf\xbf", false},
        {"U+E000", "\xee\x80\x80", true},
        {"U+FFFF", "\xef\xbf\xbf", true},
        {"U+10000", "\xf0\x90\x80\x80", true},
        {"U+FFFF overlong in four bytes", "\xf0\x8f\xbf\xbf", false},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"U+110000", "\xf4\x90\x80\x80", false},
        {"a lead byte beyond F4", "\xf5\x80\x80\x80", false},
        {"a continuation byte below 80", "\xc3\x7f", false},
        {"a continuation byte from C0", "\xc3\xc0", false},
        {"the last continuation byte", "\xc3\xbf", true},
        {"two of two bytes", "a\xc3\xa9", true},
        {"one of two bytes at the end", "a\xc3", false},
        {"four of four bytes", "a\xf0\x9f\x8e\xb5", true},
        {"three of four bytes at the end", "a\xf0\x9f\x8e", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::String text = "left over";
        EXPECT_EQ(darv::textFromUtf8(c.bytes.data(), c.bytes.size(), text), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(text.toStdString(), c.bytes);
        }
        else
        {
            EXPECT_TRUE(text.isEmpty());
        }
    }
}
} // namespace
