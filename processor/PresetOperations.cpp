// The processor's current preset and the operations the editor runs on it:
// load, step, save, save as default and delete. Message thread; presetLock
// keeps them apart from the host's state calls.

#include "processor/DarvProcessor.h"

#include "processor/ParameterLayout.h"

#include <cmath>

namespace darv
{
namespace
{
// The normalised value of a plain one, or false when it must not be applied:
// a value that is not a finite number is refused, a finite one is clamped to
// the parameter's range first.
bool normalisedFor(const juce::RangedAudioParameter& parameter, float plain, float& normalised)
{
    if (!std::isfinite(plain))
        return false;
    const auto& range = parameter.getNormalisableRange();
    normalised = parameter.convertTo0to1(juce::jlimit(range.start, range.end, plain));
    return std::isfinite(normalised);
}
} // namespace

void DarvProcessor::applyDefaultPreset()
{
    std::vector<PresetValue> values;
    {
        const juce::ScopedLock sl(presetLock);
        if (!presetLibrary.loadDefault(values))
            return;
    }
    // No gesture around the changes: the edit history records none of them.
    for (const auto& v : values)
    {
        auto* parameter = apvts.getParameter(v.id);
        float normalised = 0.0f;
        if (parameter != nullptr && normalisedFor(*parameter, v.value, normalised))
            parameter->setValueNotifyingHost(normalised);
    }
}

void DarvProcessor::applyPresetValues(const std::vector<PresetValue>& values)
{
    const juce::ScopedLock sl(presetLock);
    editState.performAsOneStep(
        [this, &values]
        {
            for (const auto& v : values)
            {
                auto* parameter = apvts.getParameter(v.id);
                float normalised = 0.0f;
                if (parameter == nullptr || !normalisedFor(*parameter, v.value, normalised))
                    continue;
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(normalised);
                parameter->endChangeGesture();
            }
        });
}

int DarvProcessor::currentPresetIndex() const
{
    const juce::ScopedLock sl(presetLock);
    if (presetName.isEmpty())
        return -1;
    return presetLibrary.find(presetFolder, presetName);
}

std::vector<PresetValue> DarvProcessor::currentPresetValues() const
{
    std::vector<PresetValue> values;
    for (const auto& id : presetParameterIds())
        if (auto* parameter = apvts.getParameter(id))
            values.push_back({id, parameter->convertFrom0to1(parameter->getValue())});
    return values;
}

juce::String DarvProcessor::presetDisplayName() const
{
    const juce::ScopedLock sl(presetLock);
    if (presetName.isEmpty())
        return "INIT";
    return presetFolder + " / " + presetName;
}

bool DarvProcessor::currentUserPresetName(juce::String* name) const
{
    const juce::ScopedLock sl(presetLock);
    const bool isUser = presetFolder == PresetLibrary::userFolderName() && presetName.isNotEmpty();
    if (isUser && name != nullptr)
        *name = presetName;
    return isUser;
}

void DarvProcessor::loadPreset(int index)
{
    const juce::ScopedLock sl(presetLock);
    if (index < 0 || static_cast<size_t>(index) >= presetLibrary.entries.size())
        return;
    // Copied: applying the values runs listeners that may look at the library.
    const auto entry = presetLibrary.entries[static_cast<size_t>(index)];
    applyPresetValues(entry.values);
    presetFolder = entry.folder;
    presetName = entry.name;
}

void DarvProcessor::stepPreset(int delta)
{
    const juce::ScopedLock sl(presetLock);
    const int count = static_cast<int>(presetLibrary.entries.size());
    if (count == 0)
        return;
    const int current = presetLibrary.find(presetFolder, presetName);
    juce::int64 target = 0;
    if (current < 0)
        target = delta > 0 ? 0 : count - 1;
    else
        target = (static_cast<juce::int64>(current) + delta + count) % count;
    if (target < 0)
        return;
    loadPreset(static_cast<int>(target));
}

bool DarvProcessor::saveUserPreset(const juce::String& name, bool overwrite)
{
    const juce::ScopedLock sl(presetLock);
    const int index = presetLibrary.saveUserPreset(name, currentPresetValues(), overwrite);
    if (index < 0)
        return false;
    const auto& entry = presetLibrary.entries[static_cast<size_t>(index)];
    presetFolder = entry.folder;
    presetName = entry.name;
    return true;
}

bool DarvProcessor::saveAsDefault()
{
    const juce::ScopedLock sl(presetLock);
    return presetLibrary.saveDefault(currentPresetValues());
}

bool DarvProcessor::deleteCurrentUserPreset()
{
    const juce::ScopedLock sl(presetLock);
    if (presetFolder != PresetLibrary::userFolderName() || presetName.isEmpty())
        return false;
    const int index = presetLibrary.find(presetFolder, presetName);
    if (index < 0)
        return false;

    const auto file = presetLibrary.entries[static_cast<size_t>(index)].file;
    const bool deleted = file != juce::File() && file.deleteFile() && !file.exists();
    presetLibrary.rescanUserPresets();
    // A preset whose file is still there stays the current one.
    if (deleted)
    {
        presetFolder = {};
        presetName = {};
    }
    return deleted;
}

} // namespace darv
