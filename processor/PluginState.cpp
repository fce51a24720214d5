// The plug-in's state in the host's project: the parameter tree as XML in
// JUCE's binary wrapper, with the editor size, the current preset's folder and
// name and the A/B slots as properties of its root.
//
// The host may call these on another thread than JUCE's message thread. The
// live tree is therefore only read and replaced through the tree's own lock
// (copyState, replaceState) and the properties are written into the copy;
// the preset strings are guarded by presetLock and the edit history by its own
// lock. Neither lock is held while the other is taken or while parameters are
// set: a parameter calls its listeners under a lock of its own, and the
// history's gesture listener may be waiting there on the message thread.

#include "processor/DarvProcessor.h"

#include "processor/SafeXml.h"

#include <cmath>
#include <cstring>

namespace darv
{
namespace
{
constexpr juce::uint32 chunkMagic = 0x21324356;
constexpr int chunkHeaderBytes = 8;

// JUCE's binary XML wrapper, read strictly: the magic number, a length that
// the chunk really holds, and text that passes the outside-text checks.
std::unique_ptr<juce::XmlElement> readStateChunk(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < chunkHeaderBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    juce::uint32 magic = 0, length = 0;
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&length, bytes + 4, 4);
    magic = juce::ByteOrder::swapIfBigEndian(magic);
    length = juce::ByteOrder::swapIfBigEndian(length);
    if (magic != chunkMagic || length == 0 || length > maximumUntrustedXmlBytes ||
        length > static_cast<juce::uint32>(sizeInBytes - chunkHeaderBytes))
        return nullptr;
    juce::String text;
    if (!textFromUtf8(bytes + chunkHeaderBytes, length, text))
        return nullptr;
    return parseUntrustedXml(text);
}

int clampedSize(const juce::XmlElement& root, const char* name, int fallback, int lowest, int highest)
{
    if (!root.hasAttribute(name))
        return fallback;
    const auto value = root.getStringAttribute(name).getLargeIntValue();
    return static_cast<int>(juce::jlimit<juce::int64>(lowest, highest, value));
}
} // namespace

void DarvProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    if (editorSizeKnown.load())
    {
        state.setProperty("uiW", editorWidth.load(), nullptr);
        state.setProperty("uiH", editorHeight.load(), nullptr);
    }
    {
        const juce::ScopedLock sl(presetLock);
        state.setProperty("presetFolder", presetFolder, nullptr);
        state.setProperty("presetName", presetName, nullptr);
    }
    state.setProperty("ab", editState.toString(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void DarvProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = readStateChunk(data, sizeInBytes);
    const auto type = apvts.state.getType();
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(type.toString()))
        return;

    // The restored tree keeps the tree's own type, whatever the letter case of
    // the chunk.
    juce::ValueTree restored(type);
    restored.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(*xml), nullptr);

    // A stored value that is not a finite number keeps the parameter's
    // current value; a finite one is clamped to its range. Text after the
    // number (a value such as "1nan") is not kept in the tree, so the next
    // save stores the number that was read.
    for (auto child : restored)
    {
        auto* parameter = apvts.getParameter(child.getProperty("id").toString());
        if (parameter == nullptr || !child.hasProperty("value"))
            continue;
        const auto stored = child.getProperty("value");
        const auto value = static_cast<float>(static_cast<double>(stored));
        const auto& range = parameter->getNormalisableRange();
        if (!std::isfinite(value))
            child.setProperty("value", parameter->convertFrom0to1(parameter->getValue()), nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty("value", juce::jlimit(range.start, range.end, value), nullptr);
        else if (!stored.toString().containsOnly("0123456789+-.eE"))
            child.setProperty("value", value, nullptr);
    }

    apvts.replaceState(restored);

    // A state without a width (saved before any editor opened) leaves the
    // size as it is.
    if (xml->hasAttribute("uiW"))
    {
        editorWidth.store(clampedSize(*xml, "uiW", 1000, 750, 2000));
        editorHeight.store(clampedSize(*xml, "uiH", 560, 420, 1120));
        editorSizeKnown.store(true);
    }

    {
        const juce::ScopedLock sl(presetLock);
        presetFolder = xml->getStringAttribute("presetFolder");
        presetName = xml->getStringAttribute("presetName");
    }

    // Undo after a project load never jumps back into the previous session,
    // whether or not the slots could be restored.
    editState.clearHistory();
    editState.fromString(xml->getStringAttribute("ab"));

    triggerAsyncUpdate();
}

} // namespace darv
