// Pelorn's message pop-up over the current page: buttons in order with their captions, Enter and Escape, the
// results, the text on several lines, the icon by kind, the page's scene disabled meanwhile.
#include "tests/pelorn/app/PelornFixture.h"

#include "shared/ui/Controls.h"

#include <QKeyEvent>

using namespace pelorn;

namespace {

// Fixture that opens the main window with the -nosplash and -noswupgrade switches and drives
// MessageDialog through the OnNextPopup hook, so each test can read the open pop-up and then close
// it.
class PopupTest : public PelornFixture {
protected:
    void SetUp() override { ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")}); }

    // What Run reads from the pop-up while it is open. sceneEnabled starts true, so a hook that
    // never ran makes the tests that expect false fail.
    struct Seen {
        // Appended in the order findChildren lists the buttons, so a Seen must not be reused
        // across runs.
        QStringList captions;
        // objectName of the button marked default; stays empty when none is.
        QString defaultButton;
        // The style name ui::StyleLookup gives for the MessageIcon widget; the tests expect it
        // empty for an unlisted kind.
        QString icon;
        QString title;
        QString text;
        bool sceneEnabled = true;
    };

    // Shows the pop-up and acts on it with act once it is open; returns its result.
    int Run(int kind, uint32_t buttons, const QString& text, Seen& seen, std::function<void(QDialog&)> act)
    {
        // The hook is registered before MessageDialog is called, and MessageDialog returns only
        // once the pop-up is gone. The lambda holds seen by reference, which stays valid because
        // Run cannot return earlier. act is captured by copy.
        OnNextPopup(mainForm.get(), [&, act](QDialog& popup) {
            for (QPushButton* b : popup.findChildren<QPushButton*>()) {
                seen.captions << b->text();
                if (b->isDefault())
                    seen.defaultButton = b->objectName();
            }
            seen.icon = ui::StyleLookup(popup.findChild<QWidget*>(QStringLiteral("MessageIcon")));
            seen.title = popup.findChild<QLabel*>(QStringLiteral("MessageTitle"))->text();
            seen.text = PopupText(popup);
            // Read here because the open pop-up is the only moment the page's scene is expected to
            // be disabled.
            seen.sceneEnabled = menu->vgScene->isEnabled();
            // Runs last, after everything is read, because both kinds of act close the pop-up.
            act(popup);
        });
        // The dialog's result code, for example mrYes after Enter on a Yes/No pop-up whose default
        // is buttonYes.
        return mainForm->MessageDialog(kind, buttons, text);
    }
    // Builds an act that sends a single key press, with no release, straight to the pop-up.
    static std::function<void(QDialog&)> Key(Qt::Key key)
    {
        return [key](QDialog& popup) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&popup, &press);
            // Escape without a cancel button leaves the pop-up open: close it with its first button.
            if (popup.isVisible())
                popup.findChildren<QPushButton*>().first()->click();
        };
    }
};

// For mbOK, Escape is expected to give mrOk, either from the key itself or from the fallback click
// on the first and only button.
TEST_F(PopupTest, ButtonsDefaultsEscapeAndResults)
{
    struct Case {
        uint32_t buttons;
        QStringList captions;
        const char* defaultButton;
        int enter;
        int escape;
    };
    // Each row gives the flags, the captions in order, the default button's name, and the results
    // for Enter and Escape. With Retry and Cancel, Cancel comes first although Retry is the
    // default. In the last row No is or-ed before Yes and two further bits are set, yet only Yes
    // and No appear, in that order.
    const Case cases[] = {
        {mbOK, Strings({"OK"}), "buttonOk", mrOk, mrOk},
        {mbYes | mbNo, Strings({"Yes", "No"}), "buttonYes", mrYes, mrNo},
        {mbYes | mbNo | mbCancel, Strings({"Yes", "No", "Cancel"}), "buttonYes", mrYes, mrCancel},
        {mbRetry | mbCancel, Strings({"Cancel", "Retry"}), "buttonRetry", mrRetry, mrCancel},
        {mbNo | mbYes | (1u << 11) | (1u << 20), Strings({"Yes", "No"}), "buttonYes", mrYes, mrNo},
    };
    for (const Case& c : cases) {
        // Two separate Seen objects, because Run appends captions.
        Seen enter, escape;
        EXPECT_EQ(Run(mtConfirmation, c.buttons, QStringLiteral("?"), enter, Key(Qt::Key_Return)), c.enter)
            << c.buttons;
        EXPECT_EQ(enter.captions, c.captions) << c.buttons;
        EXPECT_EQ(enter.defaultButton, QString::fromLatin1(c.defaultButton)) << c.buttons;
        EXPECT_EQ(Run(mtConfirmation, c.buttons, QStringLiteral("?"), escape, Key(Qt::Key_Escape)), c.escape)
            << c.buttons;
    }
    Seen each;
    // Six flags give six captions. Pressing Help is expected to return mrNone rather than a button
    // result.
    EXPECT_EQ(Run(mtInformation, mbAbort | mbIgnore | mbAll | mbNoToAll | mbYesToAll | mbHelp, QString(), each,
                  [](QDialog& popup) { PressPopupButton(popup, "buttonHelp"); }),
              mrNone);
    EXPECT_EQ(each.captions, Strings({"Abort", "Ignore", "All", "No to all", "Yes to all", "Help"}));
}

TEST_F(PopupTest, TitleTwoLinesIconsAndTheScene)
{
    struct Case {
        int kind;
        const char* icon;
    };
    // One icon style per known kind; kind 9 is outside them and expects an empty style.
    const Case cases[] = {{mtWarning, "iconwarning"},          {mtError, "iconerror"},
                          {mtInformation, "iconinformation"}, {mtConfirmation, "iconconfirmation"},
                          {9, ""}};
    for (const Case& c : cases) {
        Seen seen;
        Run(c.kind, mbOK, QStringLiteral("first line\nsecond line"), seen,
            [](QDialog& popup) { PressPopupButton(popup, "buttonOk"); });
        EXPECT_EQ(seen.icon, QString::fromLatin1(c.icon)) << c.kind;
        EXPECT_EQ(seen.title, QStringLiteral("Pelorn"));
        EXPECT_EQ(seen.text, QStringLiteral("first line\nsecond line"));
        EXPECT_FALSE(seen.sceneEnabled);
        // Checked after Run returns, so the scene is re-enabled once the pop-up closes.
        EXPECT_TRUE(menu->vgScene->isEnabled()) << "enabled again afterwards";
    }
    // A scene disabled before the pop-up stays disabled after it.
    menu->vgScene->setEnabled(false);
    Seen seen;
    Run(mtError, mbOK, QStringLiteral("x"), seen, [](QDialog& popup) { PressPopupButton(popup, "buttonOk"); });
    // The pop-up re-enables only what it disabled itself.
    EXPECT_FALSE(menu->vgScene->isEnabled());
}

TEST_F(PopupTest, CaptionsFromALanguageFileWhateverTheKeysCase)
{
    // The language file has to exist before CreateForms rebuilds the forms and before
    // SelectLanguage picks its id.
    AddLanguage("ITA", 1040, "Italiano", "[Common]\nButtonYes=Si\nButtonNo=No\nButtonCancel=Annulla\n");
    CreateForms();
    mainForm->show();
    // 1040 is the LanguageId that AddLanguage gave the Italian file above.
    uiTexts->SelectLanguage(1040, true);
    Seen seen;
    Run(mtConfirmation, mbYes | mbNo | mbCancel, QStringLiteral("?"), seen,
        [](QDialog& popup) { PressPopupButton(popup, "buttonCancel"); });
    EXPECT_EQ(seen.captions, Strings({"Si", "No", "Annulla"}));
}

// ShowError and AskConfirmation format through the checked formatter: a translated format that does not fit
// its arguments falls back to the English one.
TEST_F(PopupTest, ErrorsAndQuestionsThroughTheCheckedFormatter)
{
    Popups popups;
    // Answers are pressed in turn: OK on the first pop-up, No on the second. texts collects each
    // pop-up's formatted message.
    popups.answers = Strings({"buttonOk", "buttonNo"});
    // %s takes COM3 and %d takes 7, giving the first expected text.
    EXPECT_EQ(mainForm->ShowError(QStringLiteral("Port %s, code %d"), QStringLiteral("COM3"), 7), mrOk);
    EXPECT_EQ(mainForm->AskConfirmation(mbYes | mbNo, QStringLiteral("Delete %s?"), QStringLiteral("meter")), mrNo);
    EXPECT_EQ(popups.texts, Strings({"Port COM3, code 7", "Delete meter?"}));
}

} // namespace
