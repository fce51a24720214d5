/*
 * Hosts a plug-in's editor in a desktop window and watches it through the X server, while a
 * separate thread can keep the same instance processing audio. Opening, resizing and closing act
 * on the JUCE side, then pump the message loop so the effects can reach the X window that the
 * geometry and picture reads look at. Waiting is done by polling against a deadline, so a
 * condition that never comes true ends in a result the caller must check.
 */
#include "host/HostEditorWindow.h"

#include "host/HostFixture.h"

#include <algorithm>
#include <cmath>

namespace kesta::test
{

class HostEditorWindow::Frame : public juce::Component
{
  public:
    void childBoundsChanged(juce::Component* child) override
    {
        // The frame takes the child's size; once the two match, the check ends the exchange.
        if (child != nullptr && child->getBounds() != getLocalBounds())
            setSize(child->getWidth(), child->getHeight());
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

HostEditorWindow::HostEditorWindow(const kesta::x::Connection& connection) : x(connection) {}

HostEditorWindow::~HostEditorWindow()
{
    close();
}

juce::Component& HostEditorWindow::getHostComponent()
{
    return *frame;
}

bool HostEditorWindow::open(juce::AudioPluginInstance& instance)
{
    close();
    plugin = &instance;
    editor.reset(instance.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    frame = std::make_unique<Frame>();
    frame->setSize(editor->getWidth(), editor->getHeight());
    frame->addToDesktop(0);
    frame->setVisible(true);
    frame->addAndMakeVisible(*editor);
    // An editor object alone is not enough: its X window must also be mapped and over 100 pixels
    // wide. On a timeout the editor and frame stay in place until close().
    return pumpUntil(
        [this]
        {
            const auto g = kesta::x::geometryOf(x, pluginWindow());
            return g.valid && g.viewable && g.width > 100;
        });
}

// The editor goes before the frame that shows it, and a non-null editor implies a frame. Calling
// this when nothing is open only pumps messages.
void HostEditorWindow::close()
{
    if (editor != nullptr)
    {
        frame->removeChildComponent(editor.get());
        editor.reset();
    }
    if (frame != nullptr)
    {
        frame->removeFromDesktop();
        frame.reset();
    }
    plugin = nullptr;
    kesta::test::pumpMessages(50);
}

void HostEditorWindow::resizeTo(int width, int height)
{
    if (editor == nullptr)
        return;
    editor->setSize(width, height);
    kesta::test::pumpMessages(50);
}

unsigned long HostEditorWindow::pluginWindow() const
{
    if (frame == nullptr || frame->getPeer() == nullptr)
        return 0;
    return kesta::x::findEmbeddedClient(x, reinterpret_cast<unsigned long>(frame->getWindowHandle()));
}

kesta::x::Geometry HostEditorWindow::settledGeometry() const
{
    kesta::x::Geometry last;
    int same = 0;
    const auto end = juce::Time::getMillisecondCounter() + 5000u;
    while (same < 3 && juce::Time::getMillisecondCounter() < end)
    {
        kesta::test::pumpMessages(20);
        const auto g = kesta::x::geometryOf(x, pluginWindow());
        // Counts matches with the previous reading: widths 1000, 1200, 1200, 1200, 1200 at one
        // height end the loop at the fifth. An invalid reading restarts the count.
        same = (g.valid && g.width == last.width && g.height == last.height) ? same + 1 : 0;
        last = g;
    }
    return last;
}

AudioThread::AudioThread(juce::AudioPluginInstance& p, int blockSize) : plugin(p)
{
    thread = std::thread(
        [this, blockSize]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random(7);
            while (running.load())
            {
                // Refilled for each block because processBlock writes its output into the same
                // buffer.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i, (random.nextFloat() - 0.5f) * 0.2f);
                plugin.processBlock(buffer, midi);
                blockCount.fetch_add(1);
                // Roughly real time at 48 kHz, so the message thread gets its share.
                std::this_thread::sleep_for(std::chrono::milliseconds(blockSize * 1000 / 48000));
            }
        });
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    running.store(false);
    // Lets the destructor follow an explicit stop(); the join waits for the block in progress.
    if (thread.joinable())
        thread.join();
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        kesta::test::pumpMessages(20);
    }
    return true;
}

kesta::x::Picture pictureWhen(const kesta::x::Connection& x, unsigned long window,
                              const std::function<bool(const kesta::x::Picture&)>& shows, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    auto picture = kesta::x::grab(x, window);
    while (!(!picture.empty() && shows(picture)) && juce::Time::getMillisecondCounter() < end)
    {
        kesta::test::pumpMessages(50);
        picture = kesta::x::grab(x, window);
    }
    return picture;
}

int expectedWidthLimit(int userWidth, int userHeight)
{
    // For 1920 x 1040, the height gives 992000 / 560 = 1771 and the width 1904, so the limit is
    // 1771.
    const int m = std::min((userHeight * 1000 - 48000) / 560, userWidth - 16);
    return std::clamp(m, 750, 2000);
}

int heightForWidth(int width)
{
    return static_cast<int>(std::lround(width * 0.56));
}

} // namespace kesta::test
