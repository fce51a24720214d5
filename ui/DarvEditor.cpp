#include "ui/DarvEditor.h"

#include "processor/AtomicFile.h"
#include "processor/DarvProcessor.h"
#include "ui/DrawColours.h"
#include "ui/Palette.h"
#include "ui/WindowVisibility.h"
#include "ui/XEventPump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace darv
{

namespace
{
// In canvas units, because Content::paint cuts it out in its own unscaled coordinates.
const juce::Rectangle<int> horizonRectangle{12, 48, 700, 500};

// The editors alive in the process (message thread only): when the editor
// that owns an instance's history callback closes, another editor of that
// instance takes it over.
std::vector<DarvEditor*>& liveEditors()
{
    // Raw pointers in order of opening, newest last. Each constructor adds its editor and
    // releaseHistoryCallback removes it during destruction, so no entry outlives its editor.
    static std::vector<DarvEditor*> editors;
    return editors;
}

// The edit history's change callback. A named type rather than a lambda, so
// that an editor can tell whether the callback installed is still its own
// before it clears it. The history may report from a host thread that is not
// the message thread; the strip is then refreshed asynchronously.
struct HistoryHook
{
    // Only compared for identity, to see whose hook is installed; calls reach the editor through
    // the safe pointer below.
    DarvEditor* owner = nullptr;
    juce::Component::SafePointer<DarvEditor> editor;

    void operator()() const
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (auto* e = editor.getComponent())
                e->refreshStrip();
            return;
        }
        // The queued call carries its own safe pointer, so an editor deleted before the message is
        // delivered is skipped.
        auto target = editor;
        juce::MessageManager::callAsync(
            [target]
            {
                if (auto* e = target.getComponent())
                    e->refreshStrip();
            });
    }
};

// Decimal digits after an optional sign, like String::getIntValue but
// saturating instead of overflowing.
int parseLeadingInteger(const juce::String& text)
{
    // Parsing stops at the first character that is not a digit: "-12ab" gives -12, and text
    // without leading digits gives 0.
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }
    std::int64_t value = 0;
    while (juce::CharacterFunctions::isDigit(*p))
    {
        // Clamping after every digit keeps the next multiplication far inside 64 bits and the
        // result inside an int. "12345678901" reaches 1234567890 at its tenth digit, is cut to
        // 1000000000, and stays there.
        value = std::min<std::int64_t>(value * 10 + (*p - '0'), 1000000000);
        ++p;
    }
    return static_cast<int>(negative ? -value : value);
}
} // namespace

//==============================================================================
void DarvEditor::Content::paint(juce::Graphics& g)
{
    if (hole)
        g.excludeClipRegion(horizonRectangle);
    g.fillAll(ui::colourFromRgb(ui::palette::canvas, 1.0f));
}

//==============================================================================
DarvEditor::DarvEditor(DarvProcessor& p) : juce::AudioProcessorEditor(p), processor(p)
{
    setLookAndFeel(&lookAndFeel);

    content = std::make_unique<Content>();
    content->setOpaque(true);
    content->setInterceptsMouseClicks(false, true);
    addAndMakeVisible(*content);
    content->setBounds(0, 0, canvasWidth, canvasHeight);

    strip = std::make_unique<ui::StripPanel>();
    content->addAndMakeVisible(*strip);
    ufukView = std::make_unique<ui::UfukView>(processor);
    content->addAndMakeVisible(*ufukView);
    rail = std::make_unique<ui::RailPanel>(processor);
    content->addAndMakeVisible(*rail);

    browser = std::make_unique<ui::BrowserPanel>(processor);
    content->addChildComponent(*browser);
    browser->setVisible(false);
    browser->onClose = [this] { closeOverlays(); };
    browser->onPresetChanged = [this] { refreshStrip(); };

    gear = std::make_unique<ui::GearPanel>(processor);
    content->addChildComponent(*gear);
    gear->setVisible(false);
    gear->onClose = [this] { closeOverlays(); };
    gear->onScale = [this](int percent)
    {
        setWidthWithinLimits(widthOfPercent(percent));
        // The card marked the clicked size. When the display's limit leaves
        // the width as it was, resized never runs: mark the size the window
        // really has here.
        gear->scalePercent = percentOfWidth(getWidth());
        gear->rebuildRows();
        gear->repaint();
    };
    gear->onSaveAs = [this]
    {
        closeOverlays();
        openBrowser();
        browser->openForSaving();
    };
    gear->onDelete = [this]
    {
        processor.deleteCurrentUserPreset();
        closeOverlays();
        refreshStrip();
    };
    gear->onQuickstart = [this]
    {
        closeOverlays();
        showQuickstart();
    };

    quickstart = std::make_unique<ui::QuickstartPanel>();
    content->addChildComponent(*quickstart);
    quickstart->setVisible(false);
    quickstart->onDone = [this]
    {
        // A failed write only means the card shows again next time.
        const auto file = quickstartSeenFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText("1", false, false, "\r\n");
        quickstart->setVisible(false);
    };

    strip->onHit = [this](ui::StripPanel::Hit hit) { handleStripHit(hit); };
    liveEditors().push_back(this);
    installHistoryCallback();
    refreshStrip();

    int width = 0;
    if (processor.editorSizeKnown.load())
        width = processor.editorWidth.load();
    else
        width = readWindowSizeFile(windowSizeFile());
    if (width <= 0)
        width = canvasWidth;

    constrainer.setFixedAspectRatio(static_cast<double>(canvasWidth) / static_cast<double>(canvasHeight));
    constrainer.setSizeLimits(minimumWidth, heightForWidth(minimumWidth), maximumWidth, heightForWidth(maximumWidth));
    setConstrainer(&constrainer);
    setResizable(true, false);

    width = width < minimumWidth ? minimumWidth : std::min(width, maxWidthForDisplay());
    setSize(width, heightForWidth(width));
    updateSizeLimits();

    gear->scalePercent = percentOfWidth(getWidth());
    gear->rebuildRows();
    gear->repaint();

    processor.editorsOpen.fetch_add(1);
    openEditorCount.fetch_add(1);

    ufukView->attachRenderer(*this, false);
    updateHole();
    content->repaint();

    startTimerHz(60);

    if (!quickstartSeenFile().existsAsFile())
        showQuickstart();
}

DarvEditor::~DarvEditor()
{
    // Comes first because timerCallback uses the panels without null checks.
    stopTimer();

    // A width outside the limits, such as one imposed by a host, is not remembered.
    const int width = getWidth();
    if (width >= minimumWidth && width <= maximumWidth)
    {
        // Failures are ignored: the next editor then opens at 1000 or the
        // project's size.
        const auto file = windowSizeFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText(juce::String(width), false, false, "\r\n");
    }

    ufukView->detachRenderer();
    // The safe pointer still yields this editor until its base class is destroyed, so the callback
    // has to go before the strip that refreshStrip uses.
    releaseHistoryCallback();

    openEditorCount.fetch_sub(1);
    processor.editorsOpen.fetch_sub(1);

    setConstrainer(nullptr);
    setLookAndFeel(nullptr);

    // Children go before content, their parent.
    quickstart.reset();
    gear.reset();
    browser.reset();
    rail.reset();
    ufukView.reset();
    strip.reset();
    content.reset();
}

//==============================================================================
void DarvEditor::installHistoryCallback()
{
    processor.editState.onChange = HistoryHook{this, juce::Component::SafePointer<DarvEditor>(this)};
}

// With editors A and B of one instance opened in that order, B holds the hook. Closing B hands it
// to A; closing A first changes nothing, since the owner is B. This editor leaves the list first,
// so the search cannot pick it.
void DarvEditor::releaseHistoryCallback()
{
    auto& editors = liveEditors();
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());

    auto& onChange = processor.editState.onChange;
    // Null when the callback is empty or holds some other type of callable.
    const auto* hook = onChange.target<HistoryHook>();
    if (hook == nullptr || hook->owner != this)
        return; // another editor (or nobody) owns it now

    // Hand it to the newest other editor of the same instance, if any.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
    {
        if (&(*it)->processor == &processor)
        {
            (*it)->installHistoryCallback();
            return;
        }
    }
    onChange = nullptr;
}

//==============================================================================
void DarvEditor::visibilityChanged()
{
    if (ui::WindowVisibility::isShowing(*this, juce::Time::getMillisecondCounterHiRes()))
        becameShowing();
}

void DarvEditor::becameShowing()
{
    // Keeps the next timer tick from running this a second time for the same appearance.
    wasShowing = true;
    updateSizeLimits();
    // A focus grab before the window is on screen does nothing; the card's
    // Return and Escape keys need it now.
    if (quickstart != nullptr && quickstart->isVisible())
        quickstart->grabKeyboardFocus();
}

void DarvEditor::resized()
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    // The canvas follows the width. A host that imposes a size of another
    // aspect gets the whole canvas scaled to fit and centred, never clipped:
    // a window too wide gets its margin on both sides, one too tall above and
    // below.
    float scale = width / static_cast<float>(canvasWidth);
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    if (static_cast<float>(canvasHeight) * scale > height + 1.0f && height > 0.0f)
    {
        scale = height / static_cast<float>(canvasHeight);
        offsetX = std::round((width - static_cast<float>(canvasWidth) * scale) * 0.5f);
    }
    else
    {
        // Zero at the canvas's own aspect, whose height is rounded to a pixel.
        offsetY = std::round((height - static_cast<float>(canvasHeight) * scale) * 0.5f);
    }
    if (content != nullptr)
    {
        content->setTransform(juce::AffineTransform::scale(scale).translated(offsetX, offsetY));
        content->setBounds(0, 0, canvasWidth, canvasHeight);
    }

    processor.editorWidth.exchange(getWidth());
    processor.editorHeight.exchange(getHeight());
    processor.editorSizeKnown.exchange(true);

    if (ufukView != nullptr)
        ufukView->updateRendererBounds();

    if (gear != nullptr)
    {
        gear->scalePercent = percentOfWidth(getWidth());
        gear->rebuildRows();
        gear->repaint();
    }
}

void DarvEditor::paint(juce::Graphics& g)
{
    // Only the margins a host-imposed size leaves beside the canvas.
    if (content == nullptr)
        return;
    g.excludeClipRegion(getLocalArea(content.get(), content->getLocalBounds()));
    if (!g.isClipEmpty())
        g.fillAll(ui::colourFromRgb(ui::palette::canvas, 1.0f));
}

//==============================================================================
void DarvEditor::timerCallback()
{
    // Input already read into Xlib's queue waits for the next X event in a
    // plug-in; handle it now, before the panels are animated and refreshed.
    // What it dispatches may close this editor.
    const juce::Component::SafePointer<DarvEditor> alive(this);
    ui::pumpQueuedXEvents();
    if (alive == nullptr)
        return;
    rail->tick();
    refreshStrip();
    strip->tick();

    const int editors = openEditorCount.load();
    if (editors != lastOpenEditorCount)
    {
        lastOpenEditorCount = editors;
        ufukView->frameRateCap = frameRateCapForEditorCount(editors);
    }

    updateHole();

    const bool showing = ui::WindowVisibility::isShowing(*this, juce::Time::getMillisecondCounterHiRes());
    if (showing && !wasShowing)
        becameShowing();
    wasShowing = showing;
}

void DarvEditor::updateHole()
{
    const bool wantHole = ufukView->renderer != nullptr && !ufukView->renderer->isSoftware();
    // Opacity must be the opposite of the hole, so equal values mean the state is stale. Without
    // this test every tick would repaint the canvas.
    if (content->isOpaque() == wantHole || content->hole != wantHole)
    {
        content->hole = wantHole;
        content->setOpaque(!wantHole);
        content->repaint();
    }
}

//==============================================================================
void DarvEditor::refreshStrip()
{
    const juce::String display = processor.presetDisplayName();
    juce::String folder;
    juce::String name = display;
    // Splits at the first separator only: "Bass / Deep / Sub" gives folder "Bass" and name "Deep /
    // Sub". Without a separator the folder stays empty.
    const int separator = display.indexOf(" / ");
    if (separator >= 0)
    {
        folder = display.substring(0, separator);
        name = display.substring(separator + 3);
    }
    auto& history = processor.editState;
    strip->setState(folder, name, history.canUndo(), history.canRedo(), history.isSlotBActive(),
                    browser != nullptr && browser->isVisible());
}

void DarvEditor::handleStripHit(ui::StripPanel::Hit hit)
{
    auto& history = processor.editState;
    // Cases match the underlying values of Hit, so reordering that enum changes what each hit
    // does.
    switch (static_cast<int>(hit))
    {
    case 0:
        history.undo();
        refreshStrip();
        break;
    case 1:
        history.redo();
        refreshStrip();
        break;
    case 2:
        processor.stepPreset(-1);
        refreshStrip();
        break;
    case 3:
        processor.stepPreset(1);
        refreshStrip();
        break;
    case 4:
        if (browser->isVisible())
            closeOverlays();
        else
            openBrowser();
        break;
    case 5:
        history.selectSlot(false);
        refreshStrip();
        break;
    case 6:
        history.selectSlot(true);
        refreshStrip();
        break;
    case 7:
        history.copyToOtherSlot();
        refreshStrip();
        break;
    case 8:
        if (gear->isVisible())
        {
            closeOverlays();
        }
        else
        {
            browser->setVisible(false);
            gear->setVisible(false);
            refreshStrip();
            gear->open(percentOfWidth(getWidth()));
        }
        break;
    default:
        break;
    }
}

void DarvEditor::closeOverlays()
{
    browser->setVisible(false);
    gear->setVisible(false);
    refreshStrip();
}

void DarvEditor::openBrowser()
{
    // Hides the gear panel too, so the two overlays are never open together.
    closeOverlays();
    browser->setVisible(true);
    browser->toFront(true);
    browser->syncToCurrentPreset();
    refreshStrip();
}

void DarvEditor::showQuickstart()
{
    quickstart->setVisible(true);
    quickstart->toFront(true);
    // Off screen a grab does nothing; becameShowing grabs again.
    if (ui::WindowVisibility::isShowing(*quickstart, juce::Time::getMillisecondCounterHiRes()))
        quickstart->grabKeyboardFocus();
}

//==============================================================================
int DarvEditor::heightForWidth(int width)
{
    return juce::roundToInt(static_cast<float>(width) * 560.0f / 1000.0f);
}

int DarvEditor::percentOfWidth(int width)
{
    // Whole percents lose a little: 1004 gives 100, which widthOfPercent turns back into 1000.
    return juce::roundToInt(static_cast<float>(width) * 100.0f / 1000.0f);
}

int DarvEditor::widthOfPercent(int percent)
{
    return juce::roundToInt(static_cast<float>(percent) * 1000.0f / 100.0f);
}

// For an area of 1920 by 1080, height allows 1842 (about 1032 pixels tall) and width allows 1904,
// so 1842 is kept, subject to maximumWidth. The result never drops below minimumWidth, even on a
// smaller area.
int DarvEditor::maxWidthForUserArea(const juce::Rectangle<int>* userArea)
{
    if (userArea == nullptr)
        return maximumWidth;
    // The tallest window that leaves 48 pixels of the height free, no wider
    // than the area less 16 pixels. Wide arithmetic: a bogus display size
    // must not overflow.
    const std::int64_t byHeight = (static_cast<std::int64_t>(userArea->getHeight()) * 1000 - 48000) / 560;
    const std::int64_t byWidth = static_cast<std::int64_t>(userArea->getWidth()) - 16;
    const std::int64_t m = std::min(byHeight, byWidth);
    if (m < minimumWidth)
        return minimumWidth;
    return static_cast<int>(std::min<std::int64_t>(m, maximumWidth));
}

int DarvEditor::maxWidthForDisplay() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    // Before the editor has a window its screen position says nothing about the display, so the
    // primary one is used; becameShowing measures again later.
    if (isOnDesktop() || getPeer() != nullptr)
        display = displays.getDisplayForRect(getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return maxWidthForUserArea(display != nullptr ? &display->userArea : nullptr);
}

void DarvEditor::updateSizeLimits()
{
    const int m = maxWidthForDisplay();
    constrainer.setSizeLimits(minimumWidth, heightForWidth(minimumWidth), m, heightForWidth(m));
    // Only ever shrinks the window; a larger display raises the limit but leaves the size alone.
    if (getWidth() > m)
        setSize(m, heightForWidth(m));
}

void DarvEditor::setWidthWithinLimits(int width)
{
    width = width < minimumWidth ? minimumWidth : std::min(width, maxWidthForDisplay());
    setSize(width, heightForWidth(width));
}

int DarvEditor::frameRateCapForEditorCount(int editors)
{
    if (editors <= 2)
        return 0;
    if (editors <= 4)
        return 40;
    if (editors <= 8)
        return 30;
    return 20;
}

//==============================================================================
int DarvEditor::readWindowSizeFile(const juce::File& file)
{
    juce::String text;
    // A failed read gives 0, as do negative or non-numeric contents, and the constructor then
    // falls back to the canvas width. Positive values are returned unclamped; the constructor
    // limits them.
    if (!readRegularTextFile(file, maximumWindowSizeFileBytes, text))
        return 0;
    const int width = parseLeadingInteger(text.trim());
    return width > 0 ? width : 0;
}

juce::File DarvEditor::windowSizeFile() const
{
    return processor.presetLibrary.baseDirectory.getChildFile("window.size");
}

juce::File DarvEditor::quickstartSeenFile() const
{
    return processor.presetLibrary.baseDirectory.getChildFile("quickstart.seen");
}

} // namespace darv
