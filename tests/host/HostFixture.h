#pragma once

// Loads the built bundle through JUCE's own VST3 hosting, the way a host does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kesta::test
{
inline juce::String bundlePath()
{
    return KESTA_VST3_BUNDLE_PATH;
}

// The one plug-in description a host finds in the bundle (null if none).
std::unique_ptr<juce::PluginDescription> describeBundle();

// A new instance of the plug-in, created as a host creates it, or null with
// the host's error message.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double sampleRate = 48000.0, int blockSize = 512,
                                                      juce::String* error = nullptr);

// The plug-in's settings folder in the current home: window.size,
// quickstart.seen, UserPresets.
inline juce::File settingsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Pemdak")
        .getChildFile("KESTA");
}

// Runs the message loop for a while, as a host's main thread would.
void pumpMessages(int milliseconds = 50);

// The hosted parameter whose name is given, or null.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name);
} // namespace kesta::test
