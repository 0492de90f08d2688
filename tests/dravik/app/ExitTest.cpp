// How Dravik ends: closing its window ends every thread it started, whatever page was open, before the window,
// the application and the program's records go.
#include "tests/dravik/app/LiveViewFixture.h"

#include "platform/Thread.h"

using namespace dravik;

namespace {

class ExitTest : public LiveViewFixture {
protected:
    // The update thread and the variables loop running, the live view (or the grid view, into which the loop runs
    // on) open; then the window is closed.
    void CloseOver(bool grid)
    {
        mainForm->StartTimerTimer();
        ASSERT_TRUE(mainForm->Updater()->started());
        Unit(1, 23, 0x11);
        OpenView();
        if (grid) {
            Click(view->GridViewButton);
            ASSERT_EQ(mainForm->currentPage, ui::FindForm(kViewGridFormName));
        }
        ASSERT_TRUE(RefreshUntil([] {}, [] { return ModuleSets.LoopFirstPass.load() == 0; }));
        ASSERT_NE(ModuleSets.CommThread.load(), nullptr);
        ModuleSets.Modified = false;  // no closing question

        mainForm->close();
        EXPECT_FALSE(mainForm->isVisible());
        EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
        EXPECT_EQ(platform::Thread::runningCount(), 0);
    }
};

TEST_F(ExitTest, ClosingTheWindowOverTheLiveViewEndsTheLoopAndEveryThread) { CloseOver(false); }

TEST_F(ExitTest, ClosingTheWindowOverTheGridViewEndsTheLoopAndEveryThread) { CloseOver(true); }

} // namespace
