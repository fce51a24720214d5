#pragma once

#include "processor/AtomicFile.h"
#include "processor/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace darv
{

// One stored parameter value: a parameter ID and its plain (not normalised)
// value.
struct PresetValue
{
    juce::String id;
    float value = 0.0f;
};

struct PresetEntry
{
    juce::String folder;
    juce::String name;
    juce::String description; // empty for user presets
    bool isFactory = false;
    juce::File file; // empty for factory presets
    std::vector<PresetValue> values;
};

// The presets the plug-in offers: the 23 factory presets, then the user's own
// files in base / "UserPresets" / "MY PRESETS", plus the default preset
// base / "default.kestapreset". Owned by the processor; used on the message
// thread (the processor serialises its own use of it).
//
// Files in the user folder come from outside: only regular files of at most
// 1 MiB are read, and text with a document type or entity declaration is
// refused before it reaches the XML parser.
class PresetLibrary
{
  public:
    // Results of importFile besides an entry index.
    static constexpr int importNotAPreset = -1;
    static constexpr int importCouldNotSave = -2;

    // The largest preset file that is read.
    static constexpr size_t maximumPresetFileBytes = 1024 * 1024;

    explicit PresetLibrary(const juce::File& baseDirectory);

    // The preset base folder: the user's application-data folder, then
    // "Pemdak", then "KESTA".
    static juce::File getBaseDirectory();
    static const juce::StringArray& factoryFolders();
    static const juce::String& userFolderName();

    // Index of the first entry with exactly this folder and name, else -1.
    int find(const juce::String& folder, const juce::String& name) const;

    void rescanUserPresets();

    // Parses one preset document; clears the values first. Fails on text that
    // is not XML or is refused as unsafe, on another root than "DARV_PRESET",
    // and when no known, finite value was kept.
    static bool readPresetFile(const juce::String& xmlText, juce::String& name, std::vector<PresetValue>& values);
    static juce::String toXmlText(const juce::String& name, const std::vector<PresetValue>& values);
    static juce::String sanitisePresetName(const juce::String& name);

    // Writes a user preset and returns its entry's index after the rescan, or
    // -1. With overwrite, an existing user preset of that name is written in
    // its own file; without, nothing existing is ever replaced and the name is
    // numbered when taken.
    int saveUserPreset(const juce::String& name, const std::vector<PresetValue>& values, bool overwrite);

    // Copies a foreign preset file into the user folder as a new user preset:
    // its entry's index, importNotAPreset when the file is missing or no
    // preset, importCouldNotSave when its copy could not be written.
    int importFile(const juce::File& file);

    bool loadDefault(std::vector<PresetValue>& values) const;
    bool saveDefault(const std::vector<PresetValue>& values) const;

    juce::File getUserFolder() const;
    juce::File getDefaultPresetFile() const;

    juce::File baseDirectory;
    std::vector<PresetEntry> entries;
    size_t factoryCount = 0;

  private:
    int indexOfUserFile(const juce::File& file) const;
    const PresetEntry* userEntryNamed(const juce::String& name) const;
};

} // namespace darv
