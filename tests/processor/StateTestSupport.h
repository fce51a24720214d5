#pragma once

// Helpers shared by the tests of the edit history, the state and the presets.

#include "processor/DarvProcessor.h"
#include "processor/PresetLibrary.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace kesta::test
{

// A folder of its own, removed again. It lives under the process's own fresh
// HOME: test processes run side by side, and two of them picking "the next
// free name" in one shared folder can pick the same one and delete each
// other's files.
struct TemporaryFolder
{
    TemporaryFolder()
        : folder(parent().getNonexistentChildFile("kesta-state-test", "", false))
    {
        folder.createDirectory();
    }
    static juce::File parent()
    {
        const auto& home = currentTestHome();
        return home.empty() ? juce::File::getSpecialLocation(juce::File::tempDirectory)
                            : juce::File(juce::String(home)).getChildFile("scratch");
    }
    ~TemporaryFolder()
    {
        // Restore write access first in case a test took it away.
        folder.setReadOnly(false, true);
        folder.deleteRecursively();
    }
    juce::File folder;
};

// The processor reads its presets from the base folder under HOME, which the
// test main points at a fresh folder. Tests that put files there clear them
// before and after, so that tests in one process never see each other's.
inline void clearProcessorPresetFiles()
{
    const auto base = darv::PresetLibrary::getBaseDirectory();
    ASSERT_FALSE(kesta::test::currentTestHome().empty());
    ASSERT_TRUE(base.getFullPathName().startsWith(juce::String(kesta::test::currentTestHome())))
        << "refusing to touch a preset folder outside the test home";
    base.getChildFile("UserPresets").deleteRecursively();
    base.getChildFile("default.kestapreset").deleteFile();
}

struct CleanPresetFolder
{
    CleanPresetFolder() { clearProcessorPresetFiles(); }
    ~CleanPresetFolder() { clearProcessorPresetFiles(); }
};

inline juce::RangedAudioParameter& parameter(darv::DarvProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *p;
}

inline float plainValue(darv::DarvProcessor& processor, const juce::String& id)
{
    auto& p = parameter(processor, id);
    return p.convertFrom0to1(p.getValue());
}

// One finished gesture that moves the parameter to the plain value, as a
// control of the editor makes it.
inline void gestureTo(darv::DarvProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter(processor, id);
    p.beginChangeGesture();
    p.setValueNotifyingHost(p.convertTo0to1(plain));
    p.endChangeGesture();
}

// JUCE's binary wrapper around any text, well-formed or not, as a host hands
// a saved state back.
inline juce::MemoryBlock chunkOfText(const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte(0);
    return block;
}

inline void setWithoutGesture(darv::DarvProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(plain));
}

} // namespace kesta::test
