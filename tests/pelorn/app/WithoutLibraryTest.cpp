// The start-up of Pelorn whose resource library is missing (this binary has none beside it).
#include "tests/pelorn/app/PelornFixture.h"

#include "shared/ui/Splash.h"

#include <QEventLoop>

using namespace pelorn;

namespace {

class PelornWithoutLibraryTest : public PelornFixture {};

// Counts how often a window was shown.
struct ShowCounter : QObject {
    // Adds one for each Show event. Returning false lets the window show as usual.
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        shows += event->type() == QEvent::Show;
        return false;
    }
};

TEST_F(PelornWithoutLibraryTest, SplashUnlessNosplashThenTheMenuThenTheFixedErrorAndTheEnd)
{
    struct Case {
        QStringList arguments;
        int splashShows;
    };
    // With -nosplash the splash is never shown; with no arguments it is shown once.
    const Case cases[] = {{{QStringLiteral("-nosplash")}, 0}, {{}, 1}};
    for (const Case& c : cases) {
        ResetGlobals(); // the identity comes from the library, so it stays empty
        // Removes the user folder, so the last check can tell whether start-up or shutdown wrote
        // any preferences.
        QDir(path("user")).removeRecursively();
        CreateForms(c.arguments);
        ShowCounter shows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TSplashForm*>(w))
                w->installEventFilter(&shows);
        QString text, title;
        ui::PageFrame* page = nullptr;
        // Captures the popup's text, its title and the page current at that moment, then presses
        // OK so start-up can go on to quit.
        OnNextPopup(mainForm.get(), [&](QDialog& popup) {
            text = PopupText(popup);
            title = popup.findChild<QLabel*>(QStringLiteral("MessageTitle"))->text();
            page = mainForm->currentPage;
            PressPopupButton(popup, "buttonOk");
        });
        QEventLoop loop;
        // A 20 second timer exits with 99, so a hang fails the exec check instead of blocking.
        // QuitRequested exits with its own argument, which is expected to be 1.
        QTimer::singleShot(20000, &loop, [&] { loop.exit(99); });
        QObject::connect(mainForm.get(), &TMainForm::QuitRequested, &loop, &QEventLoop::exit);
        mainForm->show();
        // The menu is already the current page right after show, before the error popup appears.
        EXPECT_EQ(mainForm->currentPage, menu);
        EXPECT_EQ(loop.exec(), 1);

        EXPECT_EQ(shows.shows, c.splashShows);
        EXPECT_EQ(text,
                  QStringLiteral("An error occured reading resource DLL.\nPlease retry or reinstall the software"));
        EXPECT_EQ(title, QString()) << "the product name was never read";
        EXPECT_EQ(page, menu);
        EXPECT_EQ(mainForm->Updater(), nullptr);
        EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("Kestor Configurator")) << "the design caption stays";
        EXPECT_EQ(global::Preferences.DataDir, QString()) << "the preferences were not read";
        EXPECT_EQ(menu->SoftwareCfgButton->text(), QStringLiteral("Software configuration"));
        // Destroys the main form before checking the user folder, so anything written on close
        // would also show up.
        mainForm.reset();
        EXPECT_FALSE(QFileInfo::exists(path("user"))) << "no preferences written";
    }
}

} // namespace
