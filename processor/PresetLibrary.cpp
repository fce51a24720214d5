#include "processor/PresetLibrary.h"

#include "processor/BootLog.h"
#include "processor/ParameterLayout.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>

namespace darv
{
namespace
{
const juce::String presetExtension = ".kestapreset";
constexpr int maximumNameLength = 40;
constexpr int numberedStemLength = 36;
constexpr int highestNumber = 999;

bool isPresetParameterId(const juce::String& id)
{
    const auto& ids = presetParameterIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool hasPresetExtension(const juce::File& file)
{
    const auto name = file.getFileName();
    return name.length() >= presetExtension.length() &&
           name.substring(name.length() - presetExtension.length()).equalsIgnoreCase(presetExtension);
}

juce::String nameWithoutPresetExtension(const juce::File& file)
{
    const auto name = file.getFileName();
    return name.dropLastCharacters(presetExtension.length());
}

// The files (anything but folders) in a folder whose names are well-formed
// UTF-8, listed without JUCE's directory iterator: that one turns every name
// into a string as it is, and on a name that is no UTF-8 (a lead byte
// without its continuation bytes, as in a name from another system's
// encoding) it sizes the string too small and writes past its end. Such
// files are left out; no string is ever made of their names.
juce::Array<juce::File> filesWithUtf8Names(const juce::File& folder)
{
    juce::Array<juce::File> files;
    DIR* directory = ::opendir(folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return files;
    const auto prefix = juce::File::addTrailingSeparator(folder.getFullPathName());
    while (const auto* entry = ::readdir(directory))
    {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        juce::String name;
        if (!textFromUtf8(raw, std::strlen(raw), name) || name.isEmpty())
            continue;
        const auto file = juce::File::createFileWithoutCheckingPath(prefix + name);
        if (!file.isDirectory())
            files.add(file);
    }
    ::closedir(directory);
    return files;
}

// Reads and parses a preset file from outside, refusing anything that is not a
// small regular file.
bool readPresetFromFile(const juce::File& file, juce::String& name, std::vector<PresetValue>& values)
{
    values.clear();
    name = {};
    juce::String text;
    if (!readRegularTextFile(file, PresetLibrary::maximumPresetFileBytes, text))
        return false;
    return PresetLibrary::readPresetFile(text, name, values);
}
} // namespace

PresetLibrary::PresetLibrary(const juce::File& base) : baseDirectory(base)
{
    for (const auto& row : factoryPresetRows())
    {
        PresetEntry entry;
        entry.folder = juce::String::fromUTF8(row.folder);
        entry.name = juce::String::fromUTF8(row.name);
        entry.description = juce::String::fromUTF8(row.description);
        entry.isFactory = true;
        entry.values = factoryPresetValues(row);
        entries.push_back(std::move(entry));
    }
    factoryCount = entries.size();
    rescanUserPresets();
}

juce::File PresetLibrary::getBaseDirectory()
{
    return presetBaseFolder();
}

const juce::StringArray& PresetLibrary::factoryFolders()
{
    static const juce::StringArray folders{"BASS", "DRUMS", "GUITARS", "KEYS", "MASTERING", "MIX BUS", "VOCALS"};
    return folders;
}

const juce::String& PresetLibrary::userFolderName()
{
    static const juce::String name{"MY PRESETS"};
    return name;
}

juce::File PresetLibrary::getUserFolder() const
{
    return baseDirectory.getChildFile("UserPresets").getChildFile(userFolderName());
}

juce::File PresetLibrary::getDefaultPresetFile() const
{
    return baseDirectory.getChildFile("default.kestapreset");
}

int PresetLibrary::find(const juce::String& folder, const juce::String& name) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].folder == folder && entries[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void PresetLibrary::rescanUserPresets()
{
    entries.resize(factoryCount);

    const auto folder = getUserFolder();
    if (!folder.isDirectory())
        return;

    // The extension and the order ignore letter case on every system, so a
    // folder copied between systems lists the same presets in the same order.
    auto files = filesWithUtf8Names(folder);
    files.removeIf([](const juce::File& f) { return !hasPresetExtension(f); });
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              {
                  const int ignoringCase = a.getFullPathName().compareIgnoreCase(b.getFullPathName());
                  if (ignoringCase != 0)
                      return ignoringCase < 0;
                  return a.getFullPathName().compare(b.getFullPathName()) < 0;
              });

    for (const auto& file : files)
    {
        PresetEntry entry;
        if (!readPresetFromFile(file, entry.name, entry.values))
            continue;

        // Every user preset is found by its name, so two files must not carry
        // the same one: a later file whose name is taken is listed under its
        // file name instead.
        const auto stem = nameWithoutPresetExtension(file);
        if (entry.name.isEmpty() || userEntryNamed(entry.name) != nullptr)
            entry.name = stem;
        if (entry.name.isEmpty() || userEntryNamed(entry.name) != nullptr)
            entry.name = file.getFileName();

        entry.folder = userFolderName();
        entry.isFactory = false;
        entry.file = file;
        entries.push_back(std::move(entry));
    }
}

bool PresetLibrary::readPresetFile(const juce::String& xmlText, juce::String& name, std::vector<PresetValue>& values)
{
    values.clear();
    name = {};

    const auto xml = parseUntrustedXml(xmlText);
    // Tags compare exactly: JUCE's own tag lookups ignore letter case, and
    // XML names do not.
    if (xml == nullptr || xml->getTagName() != "DARV_PRESET")
        return false;

    name = xml->getStringAttribute("name");
    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName() != "P")
            continue;
        const auto id = child->getStringAttribute("id");
        if (!isPresetParameterId(id))
            continue;
        // A value that is not a finite number (also after the narrowing to
        // float) never reaches a parameter.
        const auto value = static_cast<float>(child->getDoubleAttribute("v", 0.0));
        if (!std::isfinite(value))
            continue;
        values.push_back({id, value});
    }
    if (values.empty())
    {
        name = {};
        return false;
    }
    return true;
}

juce::String PresetLibrary::toXmlText(const juce::String& name, const std::vector<PresetValue>& values)
{
    juce::XmlElement root("DARV_PRESET");
    root.setAttribute("format", 1);
    root.setAttribute("name", name);
    for (const auto& v : values)
    {
        auto* child = root.createNewChildElement("P");
        child->setAttribute("id", v.id);
        child->setAttribute("v", static_cast<double>(v.value));
    }
    return root.toString(juce::XmlElement::TextFormat());
}

juce::String PresetLibrary::sanitisePresetName(const juce::String& name)
{
    // Only these characters survive, so the result is always a plain file name
    // on every system.
    static const juce::String allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _.+&()#";
    auto result = name.trim().toUpperCase().retainCharacters(allowed).trim();
    // Trimmed again after the cut, so that sanitising a sanitised name changes
    // nothing.
    return result.substring(0, maximumNameLength).trim();
}

const PresetEntry* PresetLibrary::userEntryNamed(const juce::String& name) const
{
    for (size_t i = factoryCount; i < entries.size(); ++i)
        if (entries[i].name == name)
            return &entries[i];
    return nullptr;
}

int PresetLibrary::indexOfUserFile(const juce::File& file) const
{
    for (size_t i = factoryCount; i < entries.size(); ++i)
        if (entries[i].file == file)
            return static_cast<int>(i);
    return -1;
}

int PresetLibrary::saveUserPreset(const juce::String& name, const std::vector<PresetValue>& values, bool overwrite)
{
    const auto sanitised = sanitisePresetName(name);
    if (sanitised.isEmpty())
        return -1;

    const auto folder = getUserFolder();
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        return -1;

    auto fileFor = [&folder](const juce::String& n) { return folder.getChildFile(n + presetExtension); };

    juce::File target;
    if (overwrite)
    {
        // Saving over a listed user preset writes that preset's own file, even
        // when its file name differs from its name.
        const auto* existing = userEntryNamed(name);
        if (existing == nullptr)
            existing = userEntryNamed(sanitised);
        target = existing != nullptr ? existing->file : fileFor(sanitised);
        if (writeFileAtomically(target, toXmlText(sanitised, values)) != atomicWriteOk)
            return -1;
    }
    else
    {
        // Anything that carries the name, a folder too, counts as taken, and
        // the final move never replaces what may have appeared meanwhile. A
        // name listed already from a file of another name is taken as well:
        // the new preset could not be listed under it.
        bool written = false;
        for (int k = 1; k <= highestNumber && !written; ++k)
        {
            const auto candidate =
                k == 1 ? sanitised : sanitised.substring(0, numberedStemLength) + " " + juce::String(k);
            target = fileFor(candidate);
            if (target.exists() || userEntryNamed(candidate) != nullptr)
                continue;
            const int result = writeNewFileAtomically(target, toXmlText(candidate, values));
            if (result == atomicWriteTargetExists)
                continue;
            if (result != atomicWriteOk)
                return -1;
            written = true;
        }
        if (!written)
            return -1;
    }

    rescanUserPresets();
    return indexOfUserFile(target);
}

int PresetLibrary::importFile(const juce::File& file)
{
    juce::String name;
    std::vector<PresetValue> values;
    if (!readPresetFromFile(file, name, values))
        return importNotAPreset;
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();
    const int index = saveUserPreset(name, values, false);
    return index >= 0 ? index : importCouldNotSave;
}

bool PresetLibrary::loadDefault(std::vector<PresetValue>& values) const
{
    juce::String name;
    return readPresetFromFile(getDefaultPresetFile(), name, values);
}

bool PresetLibrary::saveDefault(const std::vector<PresetValue>& values) const
{
    if (!baseDirectory.createDirectory().wasOk())
        return false;
    return writeFileAtomically(getDefaultPresetFile(), toXmlText("DEFAULT", values)) == atomicWriteOk;
}

} // namespace darv
