// The start-up of a program whose resource library is missing (this binary has none beside it).
#include "tests/dravik/app/DravikFixture.h"

#include "shared/ui/Splash.h"

#include <QEventLoop>

using namespace dravik;

namespace {

class WithoutLibraryTest : public DravikFixture {};

// Counts how often a window was shown.
struct ShowCounter : QObject {
    int shows = 0;
    // Counts Show events by adding the comparison's 0 or 1, and returns false so the splash still
    // receives every event.
    bool eventFilter(QObject*, QEvent* event) override
    {
        shows += event->type() == QEvent::Show;
        return false;
    }
};

TEST_F(WithoutLibraryTest, SplashUnlessNosplashThenTheMenuThenTheFixedErrorAndTheEnd)
{
    struct Case {
        QStringList arguments;
        int splashShows;
    };
    // With "-nosplash" the splash must never be shown; with no arguments it is shown exactly once.
    const Case cases[] = {{{QStringLiteral("-nosplash")}, 0}, {{}, 1}};
    for (const Case& c : cases) {
        ResetGlobals(); // the identity comes from the library, so it stays empty
        CreateForms(c.arguments);
        ShowCounter splash;
        forms.splash->installEventFilter(&splash);
        QString text, title, buttons;
        ui::PageFrame* page = nullptr;
        // Records the popup's texts and the page that was current while it was open, then presses
        // OK.
        OnNextPopup(mainForm.get(), [&](QDialog& popup) {
            text = PopupText(popup);
            title = popup.findChild<QLabel*>(QStringLiteral("MessageTitle"))->text();
            for (QPushButton* b : popup.findChildren<QPushButton*>())
                buttons += b->text();
            page = mainForm->currentPage;
            PressPopupButton(popup, "buttonOk");
        });
        QEventLoop loop;
        // After 20 s the loop exits with 99, so a start-up that never asks to quit fails here
        // instead of hanging.
        QTimer::singleShot(20000, &loop, [&] { loop.exit(99); });
        // The code QuitRequested carries becomes the return value of loop.exec(), which is
        // expected to be 1.
        QObject::connect(mainForm.get(), &TMainForm::QuitRequested, &loop, &QEventLoop::exit);
        mainForm->show();
        EXPECT_EQ(mainForm->currentPage, menu);
        EXPECT_EQ(loop.exec(), 1);

        EXPECT_EQ(splash.shows, c.splashShows);
        EXPECT_EQ(text,
                  QStringLiteral("An error occured reading resource DLL.\nPlease retry or reinstall the software"));
        EXPECT_EQ(title, QString()) << "the product name was never read";
        EXPECT_EQ(buttons, QStringLiteral("OK"));
        EXPECT_EQ(page, menu);
        EXPECT_EQ(mainForm->Updater(), nullptr);
        EXPECT_EQ(global::Preferences.comPort, QString()) << "the preferences were not read";
        EXPECT_EQ(menu->SoftwareCfgButton->text(), QStringLiteral("Software configuration"));
        // The filter is removed before the stack-held counter goes out of scope at the end of the
        // iteration.
        forms.splash->removeEventFilter(&splash);
        mainForm.reset();
    }
}

} // namespace
