/*
 * Finds the plug-in in the built bundle, instantiates it through JUCE's VST3 format and gives
 * tests the message pumping and parameter lookup they share.
 */
#include "host/HostFixture.h"

namespace kesta::test
{
std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath());
    if (types.size() != 1)
        return nullptr;
    // Copied because the array deletes its descriptions on return.
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double sampleRate, int blockSize, juce::String* error)
{
    auto description = describeBundle();
    if (description == nullptr)
    {
        if (error != nullptr)
            *error = "no plug-in found in " + bundlePath();
        return nullptr;
    }
    juce::VST3PluginFormat format;
    juce::String message;
    auto instance = format.createInstanceFromDescription(*description, sampleRate, blockSize, message);
    // Written on success too, so a null instance, not this text, signals failure.
    if (error != nullptr)
        *error = message;
    return instance;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Names are compared after a cut to 100 characters, and the first match wins; the plug-in
    // keeps ownership.
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}
} // namespace kesta::test
