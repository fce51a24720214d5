// The cards repaint themselves as the user works them (they have no tick): a
// step that changes what a card draws (a hover, a press, a release, the
// pointer leaving, a wheel turn, a key) must ask for a repaint, or the screen
// keeps the old picture: a button or row left lit, a press that never shows.

#include "processor/DarvProcessor.h"
#include "ui/BrowserPanel.h"
#include "ui/DrawListRendering.h"
#include "ui/GearPanel.h"
#include "ui/PanelHarness.h"
#include "ui/QuickstartPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kesta::test;
using Point = juce::Point<float>;

// The card's picture at half the canvas's size.
juce::Image pictureOf(juce::Component& card)
{
    // The image starts cleared to transparent, so pixels that the card leaves unpainted compare
    // equal from one picture to the next.
    juce::Image image(juce::Image::ARGB, 500, 280, true);
    juce::Graphics g(image);
    // The card paints in canvas coordinates, so the scale must be set before paint: the point
    // (700, 370) lands on pixel (350, 185).
    g.addTransform(juce::AffineTransform::scale(0.5f));
    // Calling paint directly shows the card's present state whether or not it asked for a repaint,
    // which is what lets a forgotten request be noticed.
    card.paint(g);
    return image;
}

// Exact comparison: one differing pixel is enough. The second image is read at the first one's
// coordinates, so both must have the same size, as pictureOf guarantees.
bool samePicture(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

struct Step
{
    std::string label;
    std::function<void()> act;
};

// Runs the steps in order; after each one whose picture differs from the one
// before, a repaint must have been asked for.
void expectRepaintsWhereThePictureChanges(juce::Component& card, const std::vector<Step>& steps)
{
    // JUCE drops repaint requests of a hidden component, so the card must be visible before any
    // step runs.
    card.setVisible(true);
    auto& counter = RepaintCounter::attach(card);
    auto before = pictureOf(card);
    int changedSteps = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.label);
        // Cleared for each step, so that a request made by an earlier step cannot cover for one
        // that is missing here.
        counter.repaints = 0;
        s.act();
        auto after = pictureOf(card);
        // Checked in one direction only: a step may ask for a repaint without changing the
        // picture.
        if (!samePicture(before, after))
        {
            ++changedSteps;
            EXPECT_GT(counter.repaints, 0) << "the screen keeps the picture from before";
        }
        before = after;
    }
    // Keeps the test from passing when the steps miss their targets and nothing changes. The
    // division drops the remainder, so 15 steps give 7 and at least 8 must change the picture.
    EXPECT_GT(changedSteps, static_cast<int>(steps.size()) / 2) << "the steps must show something";
}

struct CardRepaint : ::testing::Test
{
    void SetUp() override
    {
        const auto base = darv::PresetLibrary::getBaseDirectory();
        base.createDirectory();
        base.getChildFile("quickstart.seen").replaceWithText("1");
    }

    // The helpers only build a step, and nothing reaches the card until it runs. The point is
    // copied but the card is held by reference, so it must outlive the steps.
    template<typename Card> static std::function<void()> move(Card& c, Point p)
    {
        return [&c, p] { c.mouseMove(mouseEvent(c, p)); };
    }
    template<typename Card> static std::function<void()> down(Card& c, Point p)
    {
        return [&c, p] { c.mouseDown(mouseEvent(c, p, buttonDown())); };
    }
    template<typename Card> static std::function<void()> up(Card& c, Point p)
    {
        return [&c, p] { c.mouseUp(mouseEvent(c, p)); };
    }
    template<typename Card> static std::function<void()> exit(Card& c)
    {
        return [&c] { c.mouseExit(mouseEvent(c, {5, 550})); };
    }
};

TEST_F(CardRepaint, Quickstart)
{
    darv::ui::QuickstartPanel card;
    // Calling an empty std::function throws, so a handler that does nothing is set before any
    // button is pressed.
    card.onDone = [] {};
    expectRepaintsWhereThePictureChanges(card, {
                                                   {"onto SKIP", move(card, {560, 370})},
                                                   {"onto START", move(card, {700, 370})},
                                                   {"into the gap", move(card, {640, 370})},
                                                   {"onto START again", move(card, {700, 370})},
                                                   {"press START", down(card, {700, 370})},
                                                   {"release on START", up(card, {700, 370})},
                                                   {"press SKIP", down(card, {560, 370})},
                                                   {"release away", up(card, {300, 200})},
                                                   {"onto SKIP", move(card, {560, 370})},
                                                   {"leave", exit(card)},
                                               });
}

TEST_F(CardRepaint, SettingsCard)
{
    darv::DarvProcessor processor;
    darv::ui::GearPanel card(processor);
    card.onScale = [](int) {};
    card.rebuildRows();
    std::vector<Step> steps;
    // One column, ten heights. Each hover is compared with the one before, not with the untouched
    // card.
    for (const float y : {50.0f, 140.0f, 170.0f, 190.0f, 220.0f, 250.0f, 270.0f, 300.0f, 330.0f, 370.0f})
        steps.push_back({"over the row at " + std::to_string(y), move(card, {500, y})});
    steps.push_back({"leave", exit(card)});
    steps.push_back({"onto 130 %", move(card, {500, 250})});
    steps.push_back({"press 130 %", down(card, {500, 250})});
    // The second press comes without a release or a move in between, so the press itself has to
    // account for any change in the picture.
    steps.push_back({"press 80 %", down(card, {500, 145})});
    steps.push_back({"leave", exit(card)});
    expectRepaintsWhereThePictureChanges(card, steps);
}

TEST_F(CardRepaint, PresetBrowser)
{
    darv::DarvProcessor processor;
    darv::ui::BrowserPanel card(processor);
    card.syncToCurrentPreset();
    card.onPresetChanged = [] {};
    // Takes the turn and returns the step that makes it. The other wheel details stay zero, and
    // the pointer stays at one point over the card.
    const auto wheel = [&card](float dy)
    {
        return [&card, dy]
        {
            juce::MouseWheelDetails details{};
            details.deltaY = dy;
            card.mouseWheelMove(mouseEvent(card, {500, 200}), details);
        };
    };
    // The key goes straight to the card's handler, so the test needs no window or keyboard focus.
    const auto key = [&card](int code) { return [&card, code] { card.keyPressed(juce::KeyPress(code)); }; };
    // Steps build on the state left by those before them: Escape follows SAVE AS, the up key
    // follows the down key, and the wheel turns back after turning down. Reordering can leave
    // steps that draw nothing new, and of these 19 at least 10 must change the picture.
    expectRepaintsWhereThePictureChanges(
        card,
        {
            {"onto the USER tab", move(card, {388, 60})},
            {"onto a folder", move(card, {320, 152})},
            {"onto another folder", move(card, {320, 178})},
            {"onto a row", move(card, {500, 152})},
            {"onto another row", move(card, {500, 204})},
            {"onto SAVE AS", move(card, {405, 416})},
            {"press SAVE AS", down(card, {405, 416})},
            {"release", up(card, {405, 416})},
            {"Escape ends naming", [&card] { card.textEditorEscapeKeyPressed(card.search); }},
            {"leave", exit(card)},
            {"press a folder", down(card, {320, 178})},
            {"press a row", down(card, {500, 152})},
            {"down key", key(juce::KeyPress::downKey)},
            {"up key", key(juce::KeyPress::upKey)},
            {"press the ALL folder", down(card, {320, 126})},
            {"wheel down", wheel(-1.0f)},
            {"wheel up", wheel(1.0f)},
            {"press the USER tab", down(card, {388, 60})},
            {"press the FACTORY tab", down(card, {300, 60})},
        });
}
} // namespace
