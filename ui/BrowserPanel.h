#pragma once

#include "ui/DrawList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace darv
{
class DarvProcessor;
}

namespace darv::ui
{

// What the browser's recipe draws, filled by the browser's paint.
struct BrowserView
{
    std::string tab = "FACTORY";
    std::vector<std::string> folders;
    int32_t selectedFolder = 0;
    int32_t hoveredFolder = -1;
    std::vector<std::string> names;
    int32_t currentRow = -1;
    int32_t hoveredRow = -1;
    int32_t scroll = 0;
    std::string searchText;
    bool searchFocused = false;
    std::string emptyText;
    int32_t hoveredTab = -1;
    int32_t hoveredButton = -1;
    int32_t pressedButton = -1;
};

// The browser card, drawn relative to (x0, y0); the browser passes (240, 38).
// Draws at most the rows that fit and never reads past the names.
void buildBrowser(DrawList& list, const BrowserView& view, float x0, float y0);

// The preset browser: an overlay card over the canvas (its coordinates are
// canvas units) with the FACTORY and USER tabs, a folder column, a scrolling
// list, a search box that doubles as the name field of SAVE AS, and the SAVE,
// SAVE AS, SET DEFAULT and IMPORT actions. It keeps no preset state of its
// own: the library and the current preset live in the processor, which runs
// every operation. Rows remember the folder and name of their entry, so that
// a rescan made meanwhile (by this or another editor of the instance) never
// makes a row load another preset. Message thread only.
class BrowserPanel : public juce::Component, public juce::TextEditor::Listener
{
  public:
    // The search box draws only its text, caret and selection; the recipe
    // draws the field under it.
    class PlainLAF : public juce::LookAndFeel_V4
    {
      public:
        void fillTextEditorBackground(juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    struct Row
    {
        juce::String name;
        juce::String folder;
    };

    // The action buttons, by index.
    enum Button : int32_t
    {
        saveButton = 0,
        saveAsButton = 1,
        setDefaultButton = 2,
        importButton = 3
    };

    static constexpr int visibleRows = 10;
    static constexpr int statusMilliseconds = 2600;

    explicit BrowserPanel(DarvProcessor& p);
    ~BrowserPanel() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    // The search field's outline follows the box's focus, however it came.
    void focusOfChildComponentChanged(FocusChangeType) override { repaint(); }

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    // Shows the current preset: its tab, folder and row. Called on opening.
    void syncToCurrentPreset();
    // Opens on the current preset straight in naming mode.
    void openForSaving();

    void setTab(bool user);
    void rebuildList();
    void beginNaming();
    void endNaming(bool save);
    void pressButton(int32_t button);
    // Loads the preset a row stood for, found again by folder and name; false
    // (and nothing loaded) when it is gone or the row does not exist.
    bool loadRow(int row);
    // Up (-1) or down (+1) from the row of the current preset.
    void stepRow(int direction);
    void say(const juce::String& text);
    // What the import dialog hands back; also the entry point of tests.
    void importChosenFile(const juce::File& file);

    // Hit tests in canvas units; -1 for none. Indices are always valid.
    int tabAt(juce::Point<float> p) const;
    int buttonAt(juce::Point<float> p) const;
    int folderAt(juce::Point<float> p) const;
    int rowAt(juce::Point<float> p) const;
    static bool inCard(juce::Point<float> p);

    // The last row that shows the current preset, or -1.
    int rowOfCurrentPreset() const;
    int maxScroll() const;
    BrowserView makeView() const;

    std::function<void()> onClose;
    std::function<void()> onPresetChanged;
    DarvProcessor& processor;
    PlainLAF plainLaf;
    juce::TextEditor search;
    bool naming = false;
    bool userTab = false;
    juce::StringArray folders;
    int32_t selectedFolder = 0;
    int32_t scroll = 0;
    int32_t hoveredRow = -1;
    int32_t hoveredFolder = -1;
    int32_t hoveredTab = -1;
    int32_t hoveredButton = -1;
    int32_t pressedButton = -1;
    std::vector<Row> rows;
    juce::String status;
    std::unique_ptr<juce::FileChooser> chooser;

  private:
    // Up and Down reach the browser while the search box has the focus (a
    // single-line text editor would swallow them).
    class SearchKeys : public juce::KeyListener
    {
      public:
        explicit SearchKeys(BrowserPanel& b) : browser(b) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override;

      private:
        BrowserPanel& browser;
    };

    // Every status message is cleared when its own delay ends, also when a
    // later message replaced it meanwhile. The deadlines are kept here and
    // served by a timer the browser owns, so nothing outlives the browser and
    // no callback is left pending when the message loop ends.
    class StatusTimer : public juce::Timer
    {
      public:
        explicit StatusTimer(BrowserPanel& b) : browser(b) {}
        void schedule(juce::uint32 deadline);
        void timerCallback() override;

      private:
        void rearm(juce::uint32 now);
        BrowserPanel& browser;
        std::deque<juce::uint32> deadlines;
    };

    void clearSearchQuietly();
    void updateHover(juce::Point<float> p);

    StatusTimer statusTimer{*this};

    SearchKeys searchKeys{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrowserPanel)
};

} // namespace darv::ui
