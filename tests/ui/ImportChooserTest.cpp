// The preset browser's import dialog where the operating system has none:
// JUCE's own dialog, inside the editor and in the editor's look and feel.

#include "support/XTestSupport.h"
#include "ui/BrowserPanel.h"
#include "ui/DarvEditor.h"
#include "ui/PanelHarness.h"

#include <gtest/gtest.h>

namespace
{
juce::FileChooserDialogBox* findDialog(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(child))
            return dialog;
    return nullptr;
}

TEST(ImportChooser, JucesOwnDialogOpensInsideTheEditorInItsLookAndFeel)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the operating system's dialog is used here";
    // A dialog that went to the desktop after all must fail the test, not
    // end the process: no JUCE application installed an X error handler.
    kesta::x::installHostErrorHandler();
    kesta::test::EditorHarness h(1000);
    ASSERT_NE(h.editor, nullptr);
    h.editor->quickstart->setVisible(false);
    h.editor->openBrowser();
    auto& browser = *h.editor->browser;
    kesta::test::CanvasMouse mouse{h, browser};
    const juce::Point<float> import{671.0f, 416.0f}; // the IMPORT button
    mouse.click(import);
    ASSERT_NE(browser.chooser, nullptr);

    auto* dialog = findDialog(browser);
    ASSERT_NE(dialog, nullptr) << "the dialog is not inside the editor";
    EXPECT_FALSE(dialog->isOnDesktop());
    EXPECT_EQ(&dialog->getLookAndFeel(), &h.editor->lookAndFeel);
    // Within the canvas, so that even the smallest window shows all of it.
    EXPECT_TRUE(browser.getLocalBounds().contains(dialog->getBounds())) << dialog->getBounds().toString();

    // Gone with the chooser.
    browser.chooser.reset();
    EXPECT_EQ(findDialog(browser), nullptr);
}
} // namespace
