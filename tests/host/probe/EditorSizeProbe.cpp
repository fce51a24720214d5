// Opens the built plug-in's editor as a host does on whatever X server it runs
// under, asks through the host's resize path for a window far wider than any
// screen, and prints the size the plug-in's X window ended up with:
// "editor WIDTH HEIGHT". Run by a test inside a private xvfb-run of a chosen
// screen size. Exit code 0 when the editor opened. With KESTA_PROBE_PICTURE
// set to a path, a PNG of the editor as first opened is written there.

#include "host/HostEditorWindow.h"
#include "host/HostFixture.h"
#include "support/GlDrivers.h"
#include "support/TestHome.h"
#include "support/XTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    kesta::test::useFreshHome();
    kesta::test::pinGlDrivers();
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        kesta::x::installHostErrorHandler();
        kesta::x::Connection x;
        auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                          .getChildFile("Pemdak")
                          .getChildFile("KESTA");
        folder.createDirectory();
        folder.getChildFile("quickstart.seen").replaceWithText("1");
        folder.getChildFile("window.size").replaceWithText("2000");

        juce::String error;
        auto plugin = kesta::test::loadPlugin(48000.0, 512, &error);
        if (x.isOpen() && plugin != nullptr)
        {
            kesta::test::HostEditorWindow window(x);
            if (window.open(*plugin))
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
                std::printf("opened %d %d\neditor %d %d\n", opened.width, opened.height, resized.width, resized.height);
                result = 0;
            }
            window.close();
        }
        else
        {
            std::printf("could not load: %s\n", error.toRawUTF8());
        }
        plugin.reset();
        juce::DeletedAtShutdown::deleteAll();
    }
    std::fflush(stdout);
    return result;
}
