// Opens the built plug-in's editor as a host does on whatever X server it runs
// under, asks through the host's resize path for a window far wider than any
// screen, and prints the size the plug-in's X window ended up with:
// "editor WIDTH HEIGHT". Run by a test inside a private xvfb-run of a chosen
// screen size. Exit code 0 when the editor opened. With KESTA_PROBE_PICTURE
// set to a path, a PNG of the editor as first opened is written there.

#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "host/probe/ProbeSupport.h"
#include "support/XTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    return kesta::test::runProbe("2000",
                                 [](const kesta::x::Connection& x, juce::AudioPluginInstance& plugin)
                                 {
                                     int result = 1;
                                     kesta::test::HostEditorWindow window(x);
                                     if (window.open(plugin))
                                     {
                                         const auto opened = window.settledGeometry();
                                         if (const char* picture = std::getenv("KESTA_PROBE_PICTURE"))
                                         {
                                             // A few frames of the horizon first.
                                             kesta::test::pumpMessages(600);
                                             kesta::x::savePng(window.pluginWindow(), picture);
                                         }
                                         window.resizeTo(4000, 2240);
                                         const auto resized = window.settledGeometry();
                                         std::printf("opened %d %d\neditor %d %d\n", opened.width, opened.height,
                                                     resized.width, resized.height);
                                         result = 0;
                                     }
                                     window.close();
                                     return result;
                                 });
}
