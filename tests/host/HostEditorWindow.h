#pragma once

// A host's window around a hosted plug-in's editor, and an audio thread that
// keeps a hosted instance processing meanwhile.

#include "support/XTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>

namespace kesta::test
{

// A top-level window on the desktop holding the editor that the hosted
// plug-in made, the way a host shows it. The window follows the editor's
// size; resizeTo goes through the host side's resize path (the plug-in's size
// check, then its onSize). Message thread.
class HostEditorWindow
{
  public:
    explicit HostEditorWindow(const kesta::x::Connection& x);
    ~HostEditorWindow();

    // Makes the editor, shows it and waits until the plug-in's X window is
    // mapped; false when any step failed.
    bool open(juce::AudioPluginInstance& plugin);
    void close();
    bool isOpen() const { return editor != nullptr; }

    // As a user dragging the host window's frame would.
    void resizeTo(int width, int height);

    // The plug-in's own X window inside the host window, and its geometry once
    // it has settled (three equal readings in a row, or after five seconds).
    unsigned long pluginWindow() const;
    kesta::x::Geometry settledGeometry() const;

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    juce::Component& getHostComponent();

  private:
    class Frame;

    const kesta::x::Connection& x;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioPluginInstance* plugin = nullptr;
};

// Runs processBlock on a prepared instance in a thread of its own, as a
// host's audio thread does, until stopped or destroyed.
class AudioThread
{
  public:
    AudioThread(juce::AudioPluginInstance& plugin, int blockSize);
    ~AudioThread();
    void stop();
    long blocks() const { return blockCount.load(); }

  private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running{true};
    std::atomic<long> blockCount{0};
    std::thread thread;
};

// Pumps the message loop until the condition holds or the time runs out. The
// default leaves a sanitizer build on a loaded machine (several times slower)
// room for what takes well under a second, and lets a fault that prevents
// the condition fail the test within seconds.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

// Pictures of a window, taken while the message loop is pumped, until one
// passes the test or the time runs out; the last one taken. Painting reaches
// the X server on its own schedule, later on a loaded machine.
kesta::x::Picture pictureWhen(const kesta::x::Connection& x, unsigned long window,
                              const std::function<bool(const kesta::x::Picture&)>& shows,
                              int timeoutMilliseconds = 5000);

// The widest editor the plug-in allows on a display of this user area:
// 48 pixels of the height kept free, the width less 16, 750 to 2000.
int expectedWidthLimit(int userWidth, int userHeight);
int heightForWidth(int width);

} // namespace kesta::test
