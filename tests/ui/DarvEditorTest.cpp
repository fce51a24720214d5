// The editor window in-process: its canvas and panels, the size arithmetic
// and limits, the two settings files, the counts of open editors, the tick,
// the overlays and the history callback shared by several editors.

#include <gtest/gtest.h>

// JUCE's X11 types, for the display JUCE talks to; the X headers' macros
// come after the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "horizon/render/SceneRenderer.h"
#include "processor/DarvProcessor.h"
#include "support/XTestSupport.h"
#include "ui/DarvEditor.h"
#include "ui/WindowVisibility.h"

#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using darv::DarvEditor;
using darv::DarvProcessor;
using Hit = darv::ui::StripPanel::Hit;

// Delivers queued messages and timer ticks for the given number of milliseconds. A test that never
// calls this gets no tick or asynchronous refresh, because nothing else here runs the message
// loop. That is why many tests call timerCallback() themselves and can check the state both before
// and after one tick.
void pump(int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

class EditorTest : public ::testing::Test
{
  protected:
    // Windows are put on the desktop here, and no JUCE application installed
    // an X error handler.
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }

    // The settings live in files, so they would carry over from one test to the next. Removing the
    // stored width and marking the card as seen gives each test the default 1000 by 560 window
    // with no overlay open.
    void SetUp() override
    {
        folder().createDirectory();
        windowSize().deleteFile();
        // The first-run card is shown only where a test wants it.
        quickstartSeen().replaceWithText("1");
    }

    // The count is static and shared by the whole process, so an editor leaked by one test would
    // change the frame rate cap in later ones. Editors local to a test body are gone by now, while
    // the fixture's processor still exists.
    void TearDown() override { EXPECT_EQ(DarvEditor::openEditorCount.load(), 0); }

    // Read from the processor at each call, so the two file helpers below follow a test that
    // points baseDirectory elsewhere.
    juce::File folder() const { return processor.presetLibrary.baseDirectory; }
    juce::File windowSize() const { return folder().getChildFile("window.size"); }
    juce::File quickstartSeen() const { return folder().getChildFile("quickstart.seen"); }

    // A new instance for each test, since GoogleTest builds a fixture per test. As a fixture
    // member it outlives the editors created in the test body, which keep using it until they
    // close.
    DarvProcessor processor;
};

//==============================================================================
TEST_F(EditorTest, BuildsTheCanvasAndItsPanelsInOrderAtTheirBounds)
{
    ASSERT_TRUE(processor.hasEditor());
    // createEditor() hands over ownership, so the unique_ptr closes the editor at the end of the
    // test, before TearDown counts the open ones.
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditor());
    auto* editor = dynamic_cast<DarvEditor*>(made.get());
    ASSERT_NE(editor, nullptr);

    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 560);
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_TRUE(editor->isResizable());
    EXPECT_EQ(editor->getConstrainer(), &editor->constrainer);
    EXPECT_DOUBLE_EQ(editor->constrainer.getFixedAspectRatio(), 1000.0 / 560.0);
    // The two minimums have the same aspect as the full canvas: 750 * 560 / 1000 = 420. If they
    // disagreed, the fixed ratio and the lower limits could not both hold at the smallest size.
    EXPECT_EQ(editor->constrainer.getMinimumWidth(), 750);
    EXPECT_EQ(editor->constrainer.getMinimumHeight(), 420);
    EXPECT_EQ(editor->constrainer.getMaximumWidth(), editor->maxWidthForDisplay());
    // No corner resizer: the canvas is the editor's only child.
    ASSERT_EQ(editor->getNumChildComponents(), 1);

    auto& content = *editor->content;
    EXPECT_EQ(editor->getChildComponent(0), &content);
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 1000, 560));
    // The canvas leaves its hole over the horizon exactly while the view's
    // renderer is not the software one (OpenGL starts out pending).
    const bool accelerated = editor->ufukView->renderer != nullptr && !editor->ufukView->renderer->isSoftware();
    EXPECT_EQ(content.isOpaque(), !accelerated);
    EXPECT_EQ(content.hole, accelerated);
    // Both start at the opposite of the expected answer, so the checks fail if the call leaves
    // them alone. The canvas itself lets clicks pass while its panels still receive theirs.
    bool self = true, children = false;
    content.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    struct Expected
    {
        juce::Component* panel;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    // Listed in child order, which JUCE paints from back to front. The three hidden overlays come
    // last and span the whole canvas, so they cover the strip, view and rail when shown. The
    // layout adds up as 12 + 700 + 12 = 724 for the rail's left edge, and 724 + 264 = 988 leaves
    // 12 at the right.
    const Expected expected[] = {
        {editor->strip.get(), {0, 0, 1000, 40}, true},   {editor->ufukView.get(), {12, 48, 700, 500}, true},
        {editor->rail.get(), {724, 48, 264, 500}, true}, {editor->browser.get(), {0, 0, 1000, 560}, false},
        {editor->gear.get(), {0, 0, 1000, 560}, false},  {editor->quickstart.get(), {0, 0, 1000, 560}, false},
    };
    // Fatal on purpose: the loop below indexes six children, and a missing one would give a null
    // pointer or shift the panels after it.
    ASSERT_EQ(content.getNumChildComponents(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(content.getChildComponent(i), expected[i].panel);
        EXPECT_EQ(expected[i].panel->getBounds(), expected[i].bounds);
        EXPECT_EQ(expected[i].panel->isVisible(), expected[i].visible);
    }

    // The strip shows the current preset from the start: none yet.
    EXPECT_EQ(editor->strip->getState().folder, "FACTORY");
    EXPECT_EQ(editor->strip->getState().name, "INIT");
    EXPECT_EQ(editor->gear->scalePercent, 100);
}

TEST_F(EditorTest, CanvasScalesWithTheWidthAndPaintsTheBackground)
{
    DarvEditor editor(processor);
    editor.setSize(1500, 840);
    // getLocalArea() maps through transforms as well as positions, so this is the area the canvas
    // really covers in the editor. At 1500 wide the scale is 1.5, which takes the view from (12,
    // 48, 700, 500) to (18, 72, 1050, 750).
    const auto area = editor.getLocalArea(editor.content.get(), editor.content->getLocalBounds());
    EXPECT_EQ(area, juce::Rectangle<int>(0, 0, 1500, 840));
    // The view's rectangle in the editor follows the scale.
    EXPECT_EQ(editor.getLocalArea(editor.ufukView.get(), editor.ufukView->getLocalBounds()),
              juce::Rectangle<int>(18, 72, 1050, 750));

    // The points tested on this image sit in the gaps at scale 1.5. The view spans x 18 to 1068
    // and ends at y 822, and the rail spans x 1086 to 1482. So x 5 is left of the view, 1077 lies
    // between the two, and 1495 is right of the rail.
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    // Points where no panel paints: below the strip, beside the view and the rail.
    for (auto p : {juce::Point<int>(5, 835), juce::Point<int>(1077, 400), juce::Point<int>(1495, 835)})
    {
        SCOPED_TRACE(p.toString());
        EXPECT_EQ(image.getPixelAt(p.x, p.y).getARGB(), 0xFF16171Au);
    }
}

TEST_F(EditorTest, AHostImposedSizeOfAnotherAspectStillShowsTheWholeCanvas)
{
    DarvEditor editor(processor);
    struct Case
    {
        int width, height;
    };
    for (const auto& c : {Case{1000, 400}, Case{1600, 560}, Case{800, 700}})
    {
        SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
        editor.setSize(c.width, c.height);
        const auto area = editor.getLocalArea(editor.content.get(), editor.content->getLocalBounds().toFloat());
        EXPECT_GE(area.getX(), -0.01f);
        EXPECT_GE(area.getY(), -0.01f);
        EXPECT_LE(area.getRight(), static_cast<float>(c.width) + 0.01f);
        EXPECT_LE(area.getBottom(), static_cast<float>(c.height) + 0.01f);
        // The canvas fills one of the two directions.
        EXPECT_TRUE(std::abs(area.getWidth() - static_cast<float>(c.width)) < 1.0f ||
                    std::abs(area.getHeight() - static_cast<float>(c.height)) < 1.0f);
        // And is centred in the other: the margins on opposite sides differ
        // by at most the pixel that rounding leaves.
        EXPECT_NEAR(area.getX(), static_cast<float>(c.width) - area.getRight(), 1.01f);
        EXPECT_NEAR(area.getY(), static_cast<float>(c.height) - area.getBottom(), 1.01f);
        // The margins are painted, not left to whatever was there.
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(image.getPixelAt(c.width - 1, c.height - 1).getARGB(), 0xFF16171Au);
        EXPECT_EQ(image.getPixelAt(0, c.height - 1).getARGB(), 0xFF16171Au);
    }
}

// A renderer that draws with OpenGL as far as the editor can tell.
class AcceleratedRenderer : public darv::scene::SceneRenderer
{
  public:
    const char* name() const override { return "opengl"; }
    bool attach(juce::Component&, juce::Component&) override { return true; }
    void detach() override {}
    bool isReady() const override { return true; }
    bool hasFailed() const override { return false; }
    juce::String describe() const override { return "opengl (ready)"; }
    void setViewBounds(juce::Rectangle<float>) override {}
    void submit(const darv::ufuk::Frame&) override {}
    void requestRedraw() override {}
    // This answer is what the hole depends on: the canvas stays open over the view while its
    // renderer says it is not software. The other overrides do nothing or report success, so no
    // graphics context is needed.
    bool isSoftware() const override { return false; }
    void paint(juce::Graphics&) override {}
    bool renderToImage(const darv::ufuk::Frame&, float, juce::Image&) override { return false; }
};

// What the canvas alone paints, without its children.
juce::Image paintCanvas(DarvEditor::Content& content)
{
    // The last argument clears the image to transparent. A pixel the canvas skips therefore reads
    // as alpha 0, which is how the tests recognise the hole.
    juce::Image image(juce::Image::ARGB, 1000, 560, true);
    juce::Graphics g(image);
    content.paint(g);
    return image;
}

TEST_F(EditorTest, CanvasLeavesAHoleOverTheHorizonOnlyForAnAcceleratedRenderer)
{
    // A reference to the factory shared by the views, so assigning through it changes the renderer
    // of every view built afterwards. The saved copy has to go back at the end, or later tests in
    // this process would get the stub.
    auto& factory = darv::ui::UfukView::defaultRendererFactory();
    const auto original = factory;
    factory = [] { return std::make_unique<AcceleratedRenderer>(); };
    {
        // The editor lives in its own scope so that it is destroyed before the factory is replaced
        // again.
        DarvEditor editor(processor);
        ASSERT_NE(editor.ufukView->renderer, nullptr);
        EXPECT_TRUE(editor.content->hole);
        EXPECT_FALSE(editor.content->isOpaque());
        // The view covers x 12 to 711 and y 48 to 547. The checks take one pixel well inside, the
        // last pixel inside, and the first pixel outside on each of the four sides, so a hole that
        // is off by one at an outer edge shows up.
        auto image = paintCanvas(*editor.content);
        EXPECT_EQ(image.getPixelAt(300, 300).getAlpha(), 0); // the horizon rectangle
        EXPECT_EQ(image.getPixelAt(711, 547).getAlpha(), 0); // its last pixel
        EXPECT_EQ(image.getPixelAt(712, 300).getARGB(), 0xFF16171Au);
        EXPECT_EQ(image.getPixelAt(11, 300).getARGB(), 0xFF16171Au);
        EXPECT_EQ(image.getPixelAt(300, 47).getARGB(), 0xFF16171Au);
        EXPECT_EQ(image.getPixelAt(300, 548).getARGB(), 0xFF16171Au);

        // The view falls back to software: the next tick closes the hole.
        editor.ufukView->createRenderer(true);
        ASSERT_TRUE(editor.ufukView->renderer->isSoftware());
        // Replacing the renderer does not repaint or reopen the canvas by itself. The hole stays
        // until timerCallback() compares it with the current renderer.
        EXPECT_TRUE(editor.content->hole);
        editor.timerCallback();
        EXPECT_FALSE(editor.content->hole);
        EXPECT_TRUE(editor.content->isOpaque());
        image = paintCanvas(*editor.content);
        EXPECT_EQ(image.getPixelAt(300, 300).getARGB(), 0xFF16171Au);
    }
    factory = original;

    // No accelerated renderer at all: no hole from the start.
    factory = [] { return std::unique_ptr<darv::scene::SceneRenderer>(); };
    {
        DarvEditor editor(processor);
        EXPECT_FALSE(editor.content->hole);
        EXPECT_TRUE(editor.content->isOpaque());
    }
    factory = original;
}

//==============================================================================
TEST(EditorSizeArithmetic, HeightsAndPercentsRoundToEven)
{
    struct Case
    {
        int width, height, percent;
    };
    // The height is width * 0.56 rounded, as in 1280 * 0.56 = 716.8, which gives 717. The
    // percentage is width / 10, and a tie goes to the even neighbour: 1005 gives 100.5 and becomes
    // 100, while 1015 gives 101.5 and becomes 102. Heights never tie, because width * 14 / 25
    // cannot end in exactly one half.
    const Case cases[] = {
        {1000, 560, 100}, {1280, 717, 128}, {750, 420, 75},   {2000, 1120, 200}, {1771, 992, 177},
        {1214, 680, 121}, {784, 439, 78},   {1005, 563, 100}, {1015, 568, 102},  {1842, 1032, 184},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(DarvEditor::heightForWidth(c.width), c.height);
        EXPECT_EQ(DarvEditor::percentOfWidth(c.width), c.percent);
    }
    EXPECT_EQ(DarvEditor::widthOfPercent(130), 1300);
    EXPECT_EQ(DarvEditor::widthOfPercent(175), 1750);
    EXPECT_EQ(DarvEditor::widthOfPercent(75), 750);
}

TEST(EditorSizeArithmetic, WidthLimitFollowsTheUserArea)
{
    struct Case
    {
        int width, height, limit;
    };
    // The rows fit a margin of 16 in width and 48 in height, with the smaller result rounded down
    // and held between 750 and 2000. For 1920x1040, (1040 - 48) / 0.56 = 1771.4 gives 1771. For
    // 800x552 the height would allow 900, so the width decides: 800 - 16 = 784. In the last row
    // the height times 1000 no longer fits a 32-bit int, so the arithmetic must not overflow.
    const Case cases[] = {
        {1920, 1040, 1771}, {1920, 1080, 1842}, {1366, 728, 1214}, {800, 552, 784}, {640, 432, 750},
        {3840, 2160, 2000}, {1000, 2000, 984},  {0, 0, 750},       {-50, -50, 750}, {100000, 100000000, 2000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
        const juce::Rectangle<int> area(0, 0, c.width, c.height);
        EXPECT_EQ(DarvEditor::maxWidthForUserArea(&area), c.limit);
    }
    // With no display to ask, the upper limit applies rather than the lower one.
    EXPECT_EQ(DarvEditor::maxWidthForUserArea(nullptr), 2000);
}

TEST(EditorSizeArithmetic, FrameRateCapByEditorsInTheProcess)
{
    // Pairs of editor count and cap, with both sides of each step covered: up to 2 editors run
    // uncapped, which is written as 0, then 3 and 4 get 40, 5 to 8 get 30, and 9 or more get 20.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 0},  {2, 0},  {3, 40},  {4, 40},
                                         {5, 30}, {8, 30}, {9, 20}, {100, 20}};
    for (const auto& [editors, cap] : cases)
    {
        SCOPED_TRACE(editors);
        EXPECT_EQ(DarvEditor::frameRateCapForEditorCount(editors), cap);
    }
}

//==============================================================================
TEST_F(EditorTest, WindowSizeFileIsReadOnlyWhenSmallRegularAndNumeric)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int width;
    };
    const Case cases[] = {
        {"plain", "1280", 1280},
        {"padded", "  1280\r\n", 1280},
        {"trailing text", "1280px", 1280},
        {"with a plus sign", "+1280", 1280},
        {"small", "300", 300},
        {"no number", "wide", 0},
        {"zero", "0", 0},
        {"negative", "-5", 0},
        {"empty", "", 0},
        {"huge number", "99999999999999999999999", 1000000000},
        {"longer than a few dozen bytes", std::string(40, ' ') + "1280", 0},
        {"not text", std::string("\xff\xfe\x31\x00", 4), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(windowSize().replaceWithData(c.bytes.data(), c.bytes.size()) || c.bytes.empty());
        if (c.bytes.empty())
            windowSize().create();
        EXPECT_EQ(DarvEditor::readWindowSizeFile(windowSize()), c.width);
    }

    windowSize().deleteFile();
    EXPECT_EQ(DarvEditor::readWindowSizeFile(windowSize()), 0);
    ASSERT_TRUE(windowSize().createDirectory());
    EXPECT_EQ(DarvEditor::readWindowSizeFile(windowSize()), 0);
    ASSERT_TRUE(windowSize().deleteRecursively());
    // A FIFO with no writer must not hang the editor's constructor.
    ASSERT_EQ(::mkfifo(windowSize().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(DarvEditor::readWindowSizeFile(windowSize()), 0);
    windowSize().deleteFile();
}

TEST_F(EditorTest, FirstWidthComesFromTheSettingsFileWithinLimits)
{
    struct Case
    {
        const char* text;
        int width;
    };
    // The temporary editor is needed just to ask for the display's limit. It also marks the
    // instance's size as known and writes the settings file when it closes. The flag is reset on
    // the next line, and each case below rewrites or deletes the file.
    const int limit = std::min(2000, DarvEditor(processor).maxWidthForDisplay());
    processor.editorSizeKnown = false;
    // Text without a positive number falls back to 1000, while a number out of range is clamped:
    // "300" becomes 750 and "5000" becomes the display's limit.
    const Case cases[] = {
        {nullptr, 1000}, {"1280", std::min(1280, limit)}, {"300", 750}, {"wide", 1000}, {"0", 1000}, {"-5", 1000},
        {"5000", limit}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text != nullptr ? c.text : "no file");
        if (c.text != nullptr)
            windowSize().replaceWithText(c.text);
        else
            windowSize().deleteFile();
        {
            DarvEditor editor(processor);
            EXPECT_EQ(editor.getWidth(), c.width);
            EXPECT_EQ(editor.getHeight(), DarvEditor::heightForWidth(c.width));
            // The constructor stores the size it chose in the processor, which is what later
            // editors of the same instance open with.
            EXPECT_EQ(processor.editorWidth.load(), c.width);
            EXPECT_TRUE(processor.editorSizeKnown.load());
        }
        // A fresh instance again: no size in the project.
        processor.editorSizeKnown = false;
    }
}

TEST_F(EditorTest, LaterEditorsOfAnInstanceOpenAtItsSizeNotTheFiles)
{
    {
        DarvEditor first(processor);
        // The card's callback resizes the editor at once: 130 percent is 1300 wide, and 1300 *
        // 0.56 = 728 high. The display must allow at least 1300 for this to hold; a user area of
        // 1366x728 would stop at 1214.
        first.gear->onScale(130);
        EXPECT_EQ(first.getWidth(), 1300);
        EXPECT_EQ(first.getHeight(), 728);
        EXPECT_EQ(first.gear->scalePercent, 130);

        // A second one at the same time.
        DarvEditor second(processor);
        EXPECT_EQ(second.getWidth(), 1300);
    }
    // Both editors have closed by now, and each had a width of 1300, so the order in which they
    // wrote the file does not matter.
    EXPECT_EQ(windowSize().loadFileAsString(), "1300");
    // A different value in the file shows which source wins: the third editor must take 1300 from
    // the processor and ignore the 900.
    windowSize().replaceWithText("900");
    DarvEditor third(processor);
    EXPECT_EQ(third.getWidth(), 1300);
    EXPECT_EQ(processor.editorHeight.load(), 728);
}

TEST_F(EditorTest, ClosingWritesTheWidthOnlyWithinTheRange)
{
    struct Case
    {
        int width;
        const char* written;
    };
    // Both ends of the range are included: 750 and 2000 are written, 700 and 2001 are not. An
    // out-of-range size leaves no file at all rather than a clamped number.
    const Case cases[] = {{2000, "2000"}, {750, "750"}, {1234, "1234"}, {700, nullptr}, {2001, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        windowSize().deleteFile();
        {
            DarvEditor editor(processor);
            // As a host that ignores the constraint would.
            editor.setSize(c.width, DarvEditor::heightForWidth(c.width));
        }
        if (c.written == nullptr)
        {
            EXPECT_FALSE(windowSize().exists());
        }
        else
        {
            // The bare number: no line end, no byte-order mark.
            juce::MemoryBlock bytes;
            ASSERT_TRUE(windowSize().loadFileAsData(bytes));
            EXPECT_EQ(bytes.toString(), c.written);
            // The size is compared as well as the text, because a terminating zero byte would
            // disappear in the conversion to a string.
            EXPECT_EQ(bytes.getSize(), std::strlen(c.written));
        }
    }
}

TEST_F(EditorTest, ClosingIntoAFolderThatCannotBeMadeIsQuiet)
{
    // A file where the settings folder's parent should be.
    const auto blocked = processor.presetLibrary.baseDirectory;
    processor.presetLibrary.baseDirectory = juce::File::createTempFile("not-a-folder");
    ASSERT_TRUE(processor.presetLibrary.baseDirectory.create());
    // Its parent is an ordinary file, so creating this directory must fail whatever rights the
    // user running the test has.
    const auto badBase = processor.presetLibrary.baseDirectory.getChildFile("KESTA");
    processor.presetLibrary.baseDirectory = badBase;
    {
        DarvEditor editor(processor);
        // The card has to close even though the marker that it was seen cannot be stored.
        editor.quickstart->onDone();
        EXPECT_FALSE(editor.quickstart->isVisible());
    }
    // Checked after the editor's scope has ended, so the attempt to write the width on closing is
    // covered too.
    EXPECT_FALSE(badBase.exists());
    badBase.getParentDirectory().deleteFile();
    processor.presetLibrary.baseDirectory = blocked;
}

TEST_F(EditorTest, SettingsScaleRowsResizeWithinTheDisplaysLimit)
{
    DarvEditor editor(processor);
    const int limit = editor.maxWidthForDisplay();
    struct Case
    {
        int percent, width;
    };
    // The requested percentage is turned into a width and then clamped: 50 asks for 500 and gets
    // 750, and 300 asks for 3000 and gets the display's limit. The card afterwards shows the
    // percentage really reached, not the one requested.
    const Case cases[] = {{130, 1300}, {175, std::min(1750, limit)}, {50, 750}, {300, limit}, {100, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        editor.gear->onScale(c.percent);
        EXPECT_EQ(editor.getWidth(), c.width);
        EXPECT_EQ(editor.getHeight(), DarvEditor::heightForWidth(c.width));
        EXPECT_EQ(editor.gear->scalePercent, DarvEditor::percentOfWidth(c.width));
    }
    // A resize that does not come from the card must still update its percentage. These two widths
    // are the ties 100.5 and 101.5, which both go to the even number.
    editor.setSize(1005, 563);
    EXPECT_EQ(editor.gear->scalePercent, 100);
    editor.setSize(1015, 568);
    EXPECT_EQ(editor.gear->scalePercent, 102);
}

//==============================================================================
TEST_F(EditorTest, CountsRiseAndFallWithEveryEditorOfEveryInstance)
{
    // A second instance separates the two counters: editorsOpen belongs to one processor,
    // openEditorCount to the process.
    DarvProcessor other;
    EXPECT_EQ(DarvEditor::openEditorCount.load(), 0);
    auto a = std::make_unique<DarvEditor>(processor);
    auto b = std::make_unique<DarvEditor>(processor);
    auto c = std::make_unique<DarvEditor>(other);
    EXPECT_EQ(processor.editorsOpen.load(), 2);
    EXPECT_EQ(other.editorsOpen.load(), 1);
    EXPECT_EQ(DarvEditor::openEditorCount.load(), 3);

    // Three editors in the process: every view is capped at 40 frames a second.
    for (auto* e : {a.get(), b.get(), c.get()})
    {
        // The tick is called directly, so the test does not depend on timing. It reads the
        // process-wide count and remembers it in lastOpenEditorCount, including for the editor of
        // the other instance.
        e->timerCallback();
        EXPECT_EQ(e->ufukView->frameRateCap, 40);
        EXPECT_EQ(e->lastOpenEditorCount, 3);
    }

    b.reset();
    EXPECT_EQ(processor.editorsOpen.load(), 1);
    EXPECT_EQ(DarvEditor::openEditorCount.load(), 2);
    // The cap goes at each remaining editor's next tick.
    EXPECT_EQ(a->ufukView->frameRateCap, 40);
    // Two editors are left, which is within the uncapped range, so the tick sets the cap back to
    // 0. Closing an editor does not reach into the others; they find out for themselves.
    a->timerCallback();
    c->timerCallback();
    EXPECT_EQ(a->ufukView->frameRateCap, 0);
    EXPECT_EQ(c->ufukView->frameRateCap, 0);

    c.reset();
    a.reset();
    EXPECT_EQ(processor.editorsOpen.load(), 0);
    EXPECT_EQ(other.editorsOpen.load(), 0);
    EXPECT_EQ(DarvEditor::openEditorCount.load(), 0);
}

// The analysis feed publishes only while an editor of the instance is open.
TEST_F(EditorTest, AnOpenEditorStartsTheAnalysisFeed)
{
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise the same on every run. The samples lie between -0.5 and 0.5 and
    // differ between the channels.
    juce::Random random(3);
    auto process = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, random.nextFloat() - 0.5f);
            processor.processBlock(buffer, midi);
        }
    };
    // Room for 2049 values each, which is more than the 1025 bins reported below.
    std::vector<float> spectrum(2049), gain(2049);
    int bins = 0;
    float rate = 0.0f, windowGain = 0.0f;

    // 40 blocks of 512 samples are 20480 samples, or about 0.43 seconds at 48 kHz. The same amount
    // is enough for a result once an editor is open, so the failure here comes from the missing
    // editor and not from too little audio.
    process(40);
    EXPECT_FALSE(processor.readAnalysis(0, spectrum.data(), gain.data(), bins, rate, windowGain));
    {
        DarvEditor editor(processor);
        process(40);
        EXPECT_TRUE(processor.readAnalysis(0, spectrum.data(), gain.data(), bins, rate, windowGain));
        EXPECT_EQ(bins, 1025);
    }
    EXPECT_EQ(processor.editorsOpen.load(), 0);
    processor.releaseResources();
}

TEST_F(EditorTest, TheTickRunsFromConstructionAndCapsOnItsFirstRun)
{
    DarvEditor editor(processor);
    // -1 can never equal a real count, so the first tick sees a change and sets the cap even when
    // this is the sole editor.
    EXPECT_EQ(editor.lastOpenEditorCount, -1);
    // A value the cap function does not produce. Without it, the 0 expected below could not be
    // told from a cap that was never set.
    editor.ufukView->frameRateCap = 99;
    pump(100);
    EXPECT_EQ(editor.lastOpenEditorCount, 1);
    EXPECT_EQ(editor.ufukView->frameRateCap, 0);
}

//==============================================================================
TEST_F(EditorTest, HistoryCallbackBelongsToTheLatestEditorAndIsHandedOn)
{
    DarvProcessor other;
    auto a = std::make_unique<DarvEditor>(processor);
    auto b = std::make_unique<DarvEditor>(processor);
    auto elsewhere = std::make_unique<DarvEditor>(other);
    auto& history = processor.editState;

    // The change refreshes the strip of the owner at once, the other editor's
    // only at its tick.
    history.pushUndo(history.capture());
    EXPECT_TRUE(b->strip->getState().canUndo);
    EXPECT_FALSE(a->strip->getState().canUndo);
    a->timerCallback();
    EXPECT_TRUE(a->strip->getState().canUndo);

    // The owner closes: the other editor of the instance takes it over.
    b.reset();
    ASSERT_TRUE(static_cast<bool>(history.onChange));
    // Emptying the history and then calling the callback by hand shows that it now leads to a: the
    // undo flag set by the tick above is cleared without another tick.
    history.clearHistory();
    history.onChange();
    EXPECT_FALSE(a->strip->getState().canUndo);

    // A newer editor takes it; closing the older one leaves it alone.
    auto c = std::make_unique<DarvEditor>(processor);
    // Closing a must not clear or reassign the callback, since c owns it now. The change pushed
    // next still has to reach c's strip at once.
    a.reset();
    history.pushUndo(history.capture());
    EXPECT_TRUE(c->strip->getState().canUndo);

    c.reset();
    EXPECT_FALSE(static_cast<bool>(history.onChange));
    history.undo(); // nobody listening: nothing to crash into
    // The other instance keeps its own callback throughout, and it is emptied when its own last
    // editor closes.
    EXPECT_TRUE(static_cast<bool>(other.editState.onChange));
    elsewhere.reset();
    EXPECT_FALSE(static_cast<bool>(other.editState.onChange));
}

TEST_F(EditorTest, HistoryChangesFromAnotherThreadRefreshLaterOrNotAtAll)
{
    auto editor = std::make_unique<DarvEditor>(processor);
    processor.editState.pushUndo(processor.editState.capture());
    editor->strip->setState({}, "INIT", false, false, false, false);
    std::thread([&] { processor.editState.onChange(); }).join();
    EXPECT_FALSE(editor->strip->getState().canUndo); // not touched from that thread
    pump(50);
    EXPECT_TRUE(editor->strip->getState().canUndo);

    // Gone before the message arrives: the message finds nobody.
    const auto callback = processor.editState.onChange.current();
    ASSERT_NE(callback, nullptr);
    std::thread([&] { (*callback)(); }).join();
    editor.reset();
    pump(50);
}

//==============================================================================
TEST_F(EditorTest, StripHitsDriveHistoryPresetsAndOverlays)
{
    DarvEditor editor(processor);
    auto& history = processor.editState;

    // From the initial state the first step forward lands on the front entry of the library.
    // Loading it also records an undo step, which the undo and redo hits below rely on.
    editor.handleStripHit(Hit::nextPreset);
    const auto first = processor.presetLibrary.entries.front();
    EXPECT_EQ(juce::String(editor.strip->getState().folder), first.folder);
    EXPECT_EQ(juce::String(editor.strip->getState().name), first.name);
    EXPECT_TRUE(editor.strip->getState().canUndo);

    editor.handleStripHit(Hit::undo);
    EXPECT_FALSE(editor.strip->getState().canUndo);
    EXPECT_TRUE(editor.strip->getState().canRedo);
    editor.handleStripHit(Hit::redo);
    EXPECT_TRUE(editor.strip->getState().canUndo);

    // Stepping back from the front of the list wraps round to the last entry.
    editor.handleStripHit(Hit::previousPreset);
    const auto last = processor.presetLibrary.entries.back();
    EXPECT_EQ(juce::String(editor.strip->getState().name), last.name);

    editor.handleStripHit(Hit::slotB);
    EXPECT_TRUE(history.isSlotBActive());
    EXPECT_TRUE(editor.strip->getState().slotBActive);
    // Copying while B is active must leave B marked as valid, so that switching to A and back does
    // not find an empty slot.
    editor.handleStripHit(Hit::copyToOther);
    EXPECT_TRUE(history.slotBValid);
    editor.handleStripHit(Hit::slotA);
    EXPECT_FALSE(editor.strip->getState().slotBActive);

    // The preset field toggles the browser.
    editor.handleStripHit(Hit::presetField);
    EXPECT_TRUE(editor.browser->isVisible());
    EXPECT_TRUE(editor.strip->getState().browserOpen);
    editor.handleStripHit(Hit::presetField);
    EXPECT_FALSE(editor.browser->isVisible());
    EXPECT_FALSE(editor.strip->getState().browserOpen);

    // The menu over an open browser swaps it for the settings card.
    editor.setSize(1300, 728);
    editor.handleStripHit(Hit::presetField);
    editor.handleStripHit(Hit::menu);
    EXPECT_FALSE(editor.browser->isVisible());
    EXPECT_TRUE(editor.gear->isVisible());
    EXPECT_FALSE(editor.strip->getState().browserOpen);
    EXPECT_EQ(editor.gear->scalePercent, 130);
    editor.handleStripHit(Hit::menu);
    EXPECT_FALSE(editor.gear->isVisible());

    // Values outside the nine targets do nothing.
    const auto name = editor.strip->getState().name;
    editor.handleStripHit(static_cast<Hit>(9));
    editor.handleStripHit(static_cast<Hit>(-1));
    EXPECT_EQ(editor.strip->getState().name, name);
    EXPECT_FALSE(editor.browser->isVisible());
    EXPECT_FALSE(editor.gear->isVisible());

    // The strip's own callback reaches the same handler.
    ASSERT_TRUE(static_cast<bool>(editor.strip->onHit));
    editor.strip->onHit(Hit::presetField);
    EXPECT_TRUE(editor.browser->isVisible());
}

TEST_F(EditorTest, TheTickKeepsTheStripOnPresetsLoadedElsewhere)
{
    DarvEditor editor(processor);
    const auto last = processor.presetLibrary.entries.size() - 1;
    // Without a callback the load cannot refresh the strip directly, which leaves the tick as the
    // one way for the new name to arrive.
    processor.editState.onChange = nullptr; // as if another component had it
    processor.loadPreset(static_cast<int>(last));
    EXPECT_EQ(editor.strip->getState().name, "INIT");
    editor.timerCallback();
    EXPECT_EQ(juce::String(editor.strip->getState().name), processor.presetLibrary.entries[last].name);
}

TEST_F(EditorTest, SettingsCardActionsOpenTheRightOverlay)
{
    DarvEditor editor(processor);
    editor.handleStripHit(Hit::menu);
    ASSERT_TRUE(editor.gear->isVisible());
    // Saving is done in the browser, so the card closes and the browser opens in its place. The
    // strip's browserOpen flag has to follow although no strip target was hit.
    editor.gear->onSaveAs();
    EXPECT_FALSE(editor.gear->isVisible());
    EXPECT_TRUE(editor.browser->isVisible());
    EXPECT_TRUE(editor.strip->getState().browserOpen);

    editor.browser->onClose();
    EXPECT_FALSE(editor.browser->isVisible());

    editor.handleStripHit(Hit::menu);
    editor.gear->onDelete(); // no user preset: nothing to delete
    EXPECT_FALSE(editor.gear->isVisible());
    EXPECT_EQ(editor.strip->getState().name, "INIT");

    editor.handleStripHit(Hit::menu);
    editor.gear->onClose();
    EXPECT_FALSE(editor.gear->isVisible());

    editor.handleStripHit(Hit::menu);
    editor.gear->onQuickstart();
    EXPECT_FALSE(editor.gear->isVisible());
    EXPECT_TRUE(editor.quickstart->isVisible());
    // Child 5 is the last of the six and therefore in front, so the card is not covered by another
    // overlay.
    EXPECT_EQ(editor.content->getChildComponent(5), editor.quickstart.get());
}

TEST_F(EditorTest, QuickstartShowsUntilDismissedAndThenStaysAway)
{
    quickstartSeen().deleteFile();
    {
        DarvEditor editor(processor);
        EXPECT_TRUE(editor.quickstart->isVisible());
        editor.quickstart->onDone();
        EXPECT_FALSE(editor.quickstart->isVisible());
        EXPECT_EQ(quickstartSeen().loadFileAsString(), "1");
    }
    {
        DarvEditor editor(processor);
        EXPECT_FALSE(editor.quickstart->isVisible());
        // Reachable again from the settings card; dismissing writes anew.
        quickstartSeen().deleteFile();
        editor.gear->onQuickstart();
        editor.quickstart->onDone();
        EXPECT_TRUE(quickstartSeen().existsAsFile());
    }
    quickstartSeen().deleteFile();
    DarvEditor editor(processor);
    EXPECT_TRUE(editor.quickstart->isVisible());
}

// On the desktop, with the keyboard focus at stake: one at a time.
class EditorOnScreen : public EditorTest
{
};

// A focus grab made while the editor is off screen does nothing; the card
// must have the focus once the editor shows, however it comes on screen.
TEST_F(EditorOnScreen, QuickstartTakesTheFocusWhenTheEditorShows)
{
    quickstartSeen().deleteFile();
    for (bool parentFirst : {true, false})
    {
        SCOPED_TRACE(parentFirst ? "editor shown in a window already on screen" : "window shown around the editor");
        DarvEditor editor(processor);
        ASSERT_TRUE(editor.quickstart->isVisible());
        EXPECT_FALSE(editor.quickstart->hasKeyboardFocus(false));

        juce::Component window;
        window.setBounds(0, 0, 1000, 560);
        if (parentFirst)
        {
            window.addToDesktop(0);
            window.setVisible(true);
            window.addAndMakeVisible(editor);
        }
        else
        {
            window.addAndMakeVisible(editor);
            window.addToDesktop(0);
            window.setVisible(true);
        }
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (!editor.quickstart->hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() < end)
            pump(20);
        EXPECT_TRUE(editor.quickstart->hasKeyboardFocus(false)) << "the card had no focus 5 s after showing";
        window.removeChildComponent(&editor);
        window.removeFromDesktop();
    }
}

TEST_F(EditorOnScreen, SizeLimitsFollowTheDisplayWhenShown)
{
    DarvEditor editor(processor);
    // As a host that ignores the limits: the next showing shrinks it back.
    editor.setSize(2600, 1456);
    editor.constrainer.setSizeLimits(750, 420, 2600, 1456);
    juce::Component window;
    window.setBounds(0, 0, 1000, 560);
    window.addToDesktop(0);
    window.setVisible(true);
    // Made visible before it had a parent, so no visibility change arrives
    // while it shows: the tick notices that it came on screen.
    window.addAndMakeVisible(editor);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (editor.getWidth() == 2600 && juce::Time::getMillisecondCounter() < end)
        pump(20);
    ASSERT_NE(editor.getWidth(), 2600) << "no tick noticed within 5 s that the editor came on screen";
    const int limit = editor.maxWidthForDisplay();
    EXPECT_LE(limit, 2000);
    EXPECT_EQ(editor.constrainer.getMaximumWidth(), limit);
    EXPECT_EQ(editor.constrainer.getMaximumHeight(), DarvEditor::heightForWidth(limit));
    EXPECT_EQ(editor.getWidth(), limit);
    EXPECT_EQ(editor.getHeight(), DarvEditor::heightForWidth(limit));

    // Hidden and shown again while on screen: at once.
    editor.setSize(2600, 1456);
    editor.constrainer.setSizeLimits(750, 420, 2600, 1456);
    editor.setVisible(false);
    editor.setVisible(true);
    EXPECT_EQ(editor.getWidth(), limit);
    window.removeChildComponent(&editor);
    window.removeFromDesktop();
}

//==============================================================================
// Whether the editor can be seen, as its tick learns it: from memory, with
// the window system asked whether the window is minimised at most every
// quarter of a second (here played by the test, where a window manager would
// answer).
class EditorVisibility : public EditorTest
{
  protected:
    void TearDown() override
    {
        darv::ui::WindowVisibility::minimisedQuery() = darv::ui::WindowVisibility::askWindowSystem;
        EditorTest::TearDown();
    }

    static ::Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    static unsigned long requestsSent(::Display* display)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return XNextRequest(display);
    }
};

// The test's X server has no window manager: JUCE's own isShowing would
// send a property read there on every tick and have it fail.
TEST_F(EditorVisibility, TheTickSendsTheXServerNoRequest)
{
    DarvEditor editor(processor);
    editor.setTopLeftPosition(40, 40);
    editor.addToDesktop(0);
    editor.setVisible(true);
    auto* display = juceDisplay();
    ASSERT_NE(display, nullptr);
    pump(200);
    // The view's own timer is left out: it has a test of its own.
    editor.ufukView->stopTimer();

    const kesta::x::ErrorCounter errors;
    const auto before = requestsSent(display);
    for (int tick = 0; tick < 60; ++tick)
        editor.timerCallback();
    EXPECT_EQ(requestsSent(display) - before, 0u);
    EXPECT_EQ(errors.on(display), 0);
    editor.removeFromDesktop();
}

// The editor and its horizon view tick on one window: they share the window
// system's answer, so the window is asked at most once a quarter of a second
// in all, not once per timer.
TEST_F(EditorVisibility, TheEditorAndItsViewAskAboutTheirWindowOnceBetweenThem)
{
    int questions = 0;
    darv::ui::WindowVisibility::minimisedQuery() = [&](juce::ComponentPeer&)
    {
        ++questions;
        return false;
    };
    DarvEditor editor(processor);
    editor.setTopLeftPosition(40, 40);
    editor.addToDesktop(0);
    editor.setVisible(true);
    pump(100);

    questions = 0;
    const double start = juce::Time::getMillisecondCounterHiRes();
    pump(1000);
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE(questions, 1);
    EXPECT_LE(questions, 1 + static_cast<int>(elapsed / darv::ui::WindowVisibility::askIntervalMs))
        << "over " << elapsed << " ms";
    editor.removeFromDesktop();
}

// A window restored from minimised comes on screen again: the tick notices
// within a quarter of a second and the size limits follow the display, as
// when it is shown (a host that ignored them meanwhile is put right).
TEST_F(EditorVisibility, RestoredFromMinimisedTheTickSeesItShowAgain)
{
    bool minimised = false;
    int questions = 0;
    darv::ui::WindowVisibility::minimisedQuery() = [&](juce::ComponentPeer&)
    {
        ++questions;
        return minimised;
    };
    DarvEditor editor(processor);
    editor.setTopLeftPosition(40, 40);
    editor.addToDesktop(0);
    editor.setVisible(true);
    pump(100);
    editor.ufukView->stopTimer();
    const int limit = editor.maxWidthForDisplay();

    minimised = true;
    juce::Thread::sleep(260);
    editor.timerCallback();
    editor.setSize(2600, 1456);
    editor.constrainer.setSizeLimits(750, 420, 2600, 1456);
    // Ticks while minimised leave it alone, and ask at most once.
    questions = 0;
    for (int tick = 0; tick < 10; ++tick)
        editor.timerCallback();
    EXPECT_EQ(editor.getWidth(), 2600);
    EXPECT_LE(questions, 1);

    minimised = false;
    juce::Thread::sleep(260);
    editor.timerCallback();
    EXPECT_EQ(editor.getWidth(), limit);
    EXPECT_EQ(editor.constrainer.getMaximumWidth(), limit);
    editor.removeFromDesktop();
}

} // namespace
