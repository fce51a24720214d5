#include "processor/BootLog.h"

namespace darv
{

juce::String makeBootLine(const juce::Time& now)
{
    const juce::String version = KESTA_VERSION_STRING;
    return "[Boot] Pemdak KESTA " + version + " engine " + version + " vst3 build " + juce::String(__DATE__) + " " +
           juce::String(__TIME__) + " at " + now.toISO8601(true);
}

void writeBootLog(const juce::File& folder)
{
    const auto line = makeBootLine(juce::Time::getCurrentTime());
    juce::Logger::outputDebugString(line);

    if (!folder.createDirectory().wasOk())
        return;
    // appendText writes UTF-8 without a byte-order mark; CR LF is asked for
    // explicitly so the file reads the same on every system.
    folder.getChildFile("boot.log").appendText(line + "\n", false, false, "\r\n");
}

juce::File presetBaseFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Pemdak")
        .getChildFile("KESTA");
}

} // namespace darv
