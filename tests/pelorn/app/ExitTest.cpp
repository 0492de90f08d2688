// How Pelorn ends: closing its window ends every thread it started, whatever page was open, before the window,
// the application and the program's records go.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/app/CfgDevs.h"
#include "platform/Thread.h"

using namespace pelorn;

namespace {

class ExitTest : public PelornFixture {};

TEST_F(ExitTest, ClosingTheWindowOverAPageThatPollsEndsTheLoopAndEveryThread)
{
    // Each case pairs the object name of a menu button with the object name of the page it must
    // open. Both pages keep the variables loop polling.
    struct Case {
        const char* button;
        const char* page;
    };
    // Every pass shows a new main window, because the pass before it closed its window and reset
    // mainForm.
    for (const Case& c : {Case{"ViewButton", "ViewForm"}, Case{"CfgOnlineEditButton", "ConfigurationForm"}}) {
        SCOPED_TRACE(c.button);
        ShowMainWindow({QStringLiteral("-nosplash")});
        RunStartTimer();
        ASSERT_TRUE(Updater().started());
        ImportProject(WriteProject("exit.xml", SimMeters::Channel::Rtu, {{SimMeters::kParvik3ph, 1, "Parvik"}}));
        menu->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        ASSERT_EQ(mainForm->currentPage->objectName(), QString::fromLatin1(c.page));
        // Waiting for the first pass means the close happens while the loop is actually polling.
        ASSERT_TRUE(Devices.WaitForFirstPass());
        ASSERT_TRUE(Devices.LoopRunning());
        Devices.Modified = false;  // no closing question

        mainForm->close();
        EXPECT_FALSE(mainForm->isVisible());
        EXPECT_FALSE(Devices.LoopRunning());
        // This passes if the updater never started, or if it started and has finished.
        EXPECT_FALSE(Updater().started() && !Updater().finished());
        EXPECT_EQ(platform::Thread::runningCount(), 0);
        // The comm log must end with the loop's end marker, which shows the loop finished before
        // the records were closed.
        QFile file(TheCommLog().fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("END VARIABLES LOOP"))) << log.right(300).toStdString();
        mainForm.reset();
    }
}

} // namespace
