#pragma once

// What the strip and rail tests share: an open editor at a scaled size, mouse
// events synthesised at canvas positions through the editor's transform, a
// repaint counter and a recorder of the host gestures the processor reports.

#include "processor/DarvProcessor.h"
#include "ui/DarvEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kesta::test
{

// Counts the repaints a component asks for, and the paints JUCE makes of it,
// by standing in for its cached image (the component owns it once set).
class RepaintCounter : public juce::CachedComponentImage
{
  public:
    explicit RepaintCounter(juce::Component& c) : owner(c) {}

    static RepaintCounter& attach(juce::Component& c)
    {
        auto* counter = new RepaintCounter(c);
        c.setCachedComponentImage(counter);
        return *counter;
    }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        owner.paint(g);
    }
    bool invalidateAll() override
    {
        ++repaints;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}

    int repaints = 0;
    int paints = 0;

  private:
    juce::Component& owner;
};

// Records the areas that the components inside a window ask it to repaint,
// by standing in for the cached image of the window's top-level component
// (the component owns it once set). The peer paints a top-level component
// directly and never through its cached image, so painting is unchanged; and
// what the X server exposes reaches the peer without passing here.
class WindowRequests : public juce::CachedComponentImage
{
  public:
    explicit WindowRequests(juce::Component& c) : owner(c) {}

    static WindowRequests& attach(juce::Component& topLevel)
    {
        auto* requests = new WindowRequests(topLevel);
        topLevel.setCachedComponentImage(requests);
        return *requests;
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back(owner.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;

  private:
    juce::Component& owner;
};

// Records every gesture begin and end the processor reports to its hosts.
class GestureRecorder : public juce::AudioProcessorListener
{
  public:
    explicit GestureRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~GestureRecorder() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.emplace_back(index, true);
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.emplace_back(index, false);
    }

    int begins() const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.second ? 1 : 0;
        return n;
    }

    // Every end follows a begin on the same parameter, and nothing is left
    // open.
    ::testing::AssertionResult balanced() const
    {
        std::map<int, int> depth;
        for (const auto& [index, begin] : events)
        {
            depth[index] += begin ? 1 : -1;
            if (depth[index] < 0)
                return ::testing::AssertionFailure() << "end without begin on parameter " << index;
        }
        for (const auto& [index, d] : depth)
            if (d != 0)
                return ::testing::AssertionFailure() << d << " gesture(s) left open on parameter " << index;
        return ::testing::AssertionSuccess();
    }

    void clear()
    {
        events.clear();
        changes.clear();
    }

    std::vector<std::pair<int, bool>> events;
    std::map<int, int> changes;

  private:
    juce::AudioProcessor& processor;
};

// An editor of a fresh processor at 1500 pixels wide (scale 1.5), so that
// every event position passes through the canvas transform.
struct EditorHarness
{
    explicit EditorHarness(int width = 1500)
    {
        made.reset(processor.createEditor());
        editor = dynamic_cast<darv::DarvEditor*>(made.get());
        if (editor != nullptr)
            editor->setSize(width, darv::DarvEditor::heightForWidth(width));
    }

    float scale() const { return static_cast<float>(editor->getWidth()) / 1000.0f; }

    // A canvas position in the local coordinates of one of the panels.
    juce::Point<float> local(juce::Component& panel, juce::Point<float> canvas) const
    {
        return panel.getLocalPoint(editor, canvas * scale());
    }

    juce::RangedAudioParameter& param(const char* id) { return *processor.apvts.getParameter(id); }

    // Runs the message loop (and with it the editor's 60 Hz tick).
    static void pump(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    darv::DarvProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> made;
    darv::DarvEditor* editor = nullptr;
};

inline juce::ModifierKeys buttonDown(bool shift = false)
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
}

inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {},
                                   int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                            local, now, clicks, dragged);
}

// A user's gestures at canvas positions on one panel of the editor.
struct CanvasMouse
{
    EditorHarness& h;
    juce::Component& panel;

    juce::MouseEvent at(juce::Point<float> canvas, juce::ModifierKeys mods = {}, int clicks = 1,
                        bool dragged = false) const
    {
        return mouseEvent(panel, h.local(panel, canvas), mods, clicks, dragged);
    }
    void move(juce::Point<float> p) const { panel.mouseMove(at(p)); }
    void exit(juce::Point<float> p) const { panel.mouseExit(at(p)); }
    void down(juce::Point<float> p, bool shift = false, int clicks = 1) const
    {
        panel.mouseDown(at(p, buttonDown(shift), clicks));
    }
    void drag(juce::Point<float> p, bool shift = false) const { panel.mouseDrag(at(p, buttonDown(shift), 1, true)); }
    void up(juce::Point<float> p) const { panel.mouseUp(at(p)); }
    void click(juce::Point<float> p, bool shift = false, int clicks = 1) const
    {
        down(p, shift, clicks);
        up(p);
    }
    void doubleClick(juce::Point<float> p) const
    {
        click(p, false, 1);
        click(p, false, 2);
        panel.mouseDoubleClick(at(p, {}, 2));
    }
    void wheel(juce::Point<float> p, float deltaY, bool shift = false, float deltaX = 0.0f) const
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        panel.mouseWheelMove(
            at(p, shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys()), details);
    }
};
} // namespace kesta::test
