// The first-run card: its picture, the buttons that count only on a release
// over the pressed button, the keys it swallows, when the editor shows it,
// and its Return and Escape keys through a real window on the X server.

#include "PanelHarness.h"
#include "RecipeExpect.h"
#include "support/XTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using darv::ui::QuickstartPanel;
using kesta::test::CanvasMouse;
using kesta::test::EditorHarness;
using namespace kesta::test;
using darv::ui::HoverPress;

void pump(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

class QuickstartTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { kesta::x::installHostErrorHandler(); }
    // The test home is shared with tests running beside these: it is left
    // with the card seen, as they expect. Only the locked suite below takes
    // the file away.
    void SetUp() override
    {
        folder().createDirectory();
        seen().replaceWithText("1");
    }
    void TearDown() override { seen().replaceWithText("1"); }

    juce::File folder() const { return darv::PresetLibrary::getBaseDirectory(); }
    juce::File seen() const { return folder().getChildFile("quickstart.seen"); }
};

TEST_F(QuickstartTest, ButtonsAreHalfOpenRectanglesWithAGap)
{
    struct Case
    {
        float x, y;
        int button;
    };
    const Case cases[] = {{540, 356, 0},  {635.99f, 383.99f, 0}, {636, 370, -1}, {643.99f, 370, -1},
                          {644, 370, 1},  {739.99f, 370, 1},     {740, 370, -1}, {600, 355.99f, -1},
                          {600, 384, -1}, {500, 250, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.x) + ", " + juce::String(c.y));
        EXPECT_EQ(QuickstartPanel::buttonAt({c.x, c.y}), c.button);
    }
}

std::vector<Expect> skip(HoverPress levels)
{
    return itemsOf(
        [=](DrawList& l)
        { darv::ui::buildActionButton(l, "SKIP", 540, 356, 96, 28, "SKIP", 0x8C8A85, levels, false, false, 10); });
}
std::vector<Expect> start(HoverPress levels)
{
    return itemsOf(
        [=](DrawList& l)
        { darv::ui::buildActionButton(l, "START", 644, 356, 96, 28, "START", 0xEDE9E1, levels, true, false, 10); });
}

// The card's own items, then the two buttons with the levels of each state:
// a held button is pressed and not hovered, and the hover never lights the
// other button while one is held.
TEST_F(QuickstartTest, PictureOfEachStateWhole)
{
    const std::vector<Expect> card{
        boxItem("perde", 0, 0, 1000, 560, 0x000000, none, 0.55f),
        boxItem("kart", 240, 160, 520, 240, 0x1C1D21, 0x2E2F35).dropShadow(0, 8, 16, 0.55f),
        textItem("baslik etiket", 260, 178, "// QUICKSTART", 9, 0xFFBE26, 18, 'L'),
        textItem("baslik", 260, 202, "WELCOME TO KESTA", 16.67f, 0xEDE9E1, 8, 'L'),
        textItem("govde 1", 260, 236, "The front ridge is your sound now; the past recedes behind it.", 11, 0x8C8A85, 2,
                 'L'),
        textItem("govde 2", 260, 254, "Each saffron needle is a resonance KESTA is cutting, in dB.", 11, 0x8C8A85, 2,
                 'L'),
        textItem("govde 3", 260, 272, "Set DEPTH, shape SENSITIVITY, press DELTA to hear what goes.", 11, 0x8C8A85, 2,
                 'L'),
    };
    struct Case
    {
        const char* label;
        int hover, pressed;
        HoverPress skipLevels, startLevels;
    } cases[] = {
        {"at rest", -1, -1, {0, 0}, {0, 0}},
        {"SKIP hovered", 0, -1, {1, 0}, {0, 0}},
        {"START hovered", 1, -1, {0, 0}, {1, 0}},
        {"SKIP held under the pointer", 0, 0, {0, 1}, {0, 0}},
        {"START held, pointer elsewhere", -1, 1, {0, 0}, {0, 1}},
        {"SKIP held, pointer on START", 1, 0, {0, 1}, {1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        DrawList list;
        darv::ui::buildQuickstart(list, c.hover, c.pressed);
        expectItems(list, concat({card, skip(c.skipLevels), start(c.startLevels)}), "quickstart");
    }
}

TEST_F(QuickstartTest, AClickCountsOnlyOnReleaseOverThePressedButton)
{
    EditorHarness h(1500);
    auto& card = *h.editor->quickstart;
    int done = 0;
    card.onDone = [&] { ++done; };
    CanvasMouse mouse{h, card};

    mouse.down({560.0f, 370.0f}); // SKIP
    EXPECT_EQ(card.pressedButton, 0);
    EXPECT_EQ(done, 0) << "nothing on the press";
    mouse.up({700.0f, 370.0f}); // released over START
    EXPECT_EQ(done, 0);
    EXPECT_EQ(card.pressedButton, -1);

    mouse.down({700.0f, 370.0f});
    mouse.up({640.0f, 370.0f}); // the gap
    EXPECT_EQ(done, 0);

    mouse.down({300.0f, 200.0f}); // backdrop and card text do nothing
    mouse.up({300.0f, 200.0f});
    mouse.down({400.0f, 240.0f});
    mouse.up({400.0f, 240.0f});
    EXPECT_EQ(done, 0);

    mouse.click({700.0f, 370.0f});
    EXPECT_EQ(done, 1);
    mouse.click({560.0f, 370.0f});
    EXPECT_EQ(done, 2);

    // The hover stays put through a drag: the card follows no drags.
    mouse.move({560.0f, 370.0f});
    mouse.down({560.0f, 370.0f});
    mouse.drag({700.0f, 370.0f});
    EXPECT_EQ(card.hoverButton, 0);
    mouse.up({700.0f, 370.0f});
    EXPECT_EQ(done, 2);

    mouse.move({700.0f, 370.0f});
    EXPECT_EQ(card.hoverButton, 1);
    EXPECT_EQ(card.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    mouse.move({640.0f, 370.0f});
    EXPECT_EQ(card.hoverButton, -1);

    // Every key is swallowed; only Return and Escape dismiss.
    EXPECT_TRUE(card.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(card.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(card.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(card.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(done, 4);
}

// On the desktop with the keyboard focus at stake: one at a time.
// The first-run file is taken away only here, under the desktop lock that the
// host tests hold too.
class QuickstartOnScreen : public QuickstartTest
{
};

TEST_F(QuickstartOnScreen, ShownOnAFreshHomeUntilSeenAndAgainFromTheSettingsCard)
{
    seen().deleteFile();
    {
        EditorHarness h(1000);
        auto& card = *h.editor->quickstart;
        EXPECT_TRUE(card.isVisible());
        EXPECT_EQ(h.editor->content->getChildComponent(h.editor->content->getNumChildComponents() - 1), &card);
        CanvasMouse mouse{h, card};
        mouse.click({700.0f, 370.0f}); // START
        EXPECT_FALSE(card.isVisible());
        EXPECT_EQ(seen().loadFileAsString(), "1");
    }
    {
        EditorHarness h(1000);
        EXPECT_FALSE(h.editor->quickstart->isVisible());
        h.editor->handleStripHit(darv::ui::StripPanel::Hit::menu);
        CanvasMouse gearMouse{h, *h.editor->gear};
        gearMouse.down({500.0f, 330.0f}); // QUICKSTART
        EXPECT_TRUE(h.editor->quickstart->isVisible());
        EXPECT_FALSE(h.editor->gear->isVisible());
    }
}

// The card shown as the editor opens takes Return and Escape through the
// window's peer, as a key typed on the X server reaches it.
TEST_F(QuickstartOnScreen, ReturnAndEscapeWorkWhenShownAtTheEditorsOpening)
{
    for (int key : {juce::KeyPress::returnKey, juce::KeyPress::escapeKey})
    {
        SCOPED_TRACE(key);
        seen().deleteFile();
        EditorHarness h(1000);
        auto& card = *h.editor->quickstart;
        ASSERT_TRUE(card.isVisible());

        juce::Component window;
        window.setBounds(0, 0, 1000, 560);
        window.addAndMakeVisible(*h.editor);
        window.addToDesktop(0);
        window.setVisible(true);
        const auto end = juce::Time::getMillisecondCounter() + 3000;
        while (!card.hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() < end)
            pump();
        ASSERT_TRUE(card.hasKeyboardFocus(false));
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);

        // A key the card swallows, then the one that dismisses it.
        EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::spaceKey)));
        EXPECT_TRUE(card.isVisible());
        peer->handleKeyPress(juce::KeyPress(key));
        EXPECT_FALSE(card.isVisible());
        EXPECT_TRUE(seen().existsAsFile());

        window.removeChildComponent(h.editor);
        window.removeFromDesktop();
    }
}

} // namespace
