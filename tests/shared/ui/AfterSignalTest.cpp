// The page kit once the program ends on a termination signal. A binary of its own: the signal stays taken for the
// rest of the process.
#include "platform/TerminationSignal.h"
#include "shared/ui/FileChooser.h"
#include "shared/ui/MessagePopup.h"
#include "shared/ui/ModalForm.h"
#include "tests/shared/ui/TestPageHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>

namespace {

using Host = testsupport::TestPageHost;

// Nobody is there to answer: a pop-up gives its Escape key's answer without showing, a modal form does not open
// and the file dialogs are cancelled.
TEST(AfterATerminationSignal, NoQuestionIsAskedAndNoModalWindowOpens)
{
    Host host;
    host.show();
    ASSERT_TRUE(platform::handleTerminationSignals(&host, [] {}));
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitFor([] { return platform::terminationRequested(); }));
    // A window that opens all the same is closed again, so that the test fails rather than waits.
    QStringList opened;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << modal->objectName();
            modal->hide();
        }
    });
    watch.start();

    const struct {
        uint32_t buttons;
        int answer;
    } cases[] = {
        {ui::mbYes | ui::mbNo | ui::mbCancel, ui::mrCancel},
        {ui::mbYes | ui::mbNo, ui::mrNo},
        {ui::mbOK, ui::mrOk},
        {ui::mbAbort | ui::mbRetry | ui::mbIgnore, ui::mrNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::RunMessagePopup(&host, nullptr, ui::mtConfirmation, c.buttons, QStringLiteral("Product"),
                                      QStringLiteral("Go on?")),
                  c.answer)
            << c.buttons;

    ui::ModalForm form(host, QStringLiteral("TestForm"), QSize(400, 300), QStringLiteral("RootHudWindowStyle"));
    EXPECT_EQ(form.ShowModal(), ui::mrCancel);

    ui::TFileDialog dialog;
    EXPECT_FALSE(ui::TDialogFileChooser().Execute(&host, dialog));
    QString folder;
    EXPECT_FALSE(ui::TDialogFolderChooser().ChooseFolder(&host, QStringLiteral("Folder"), QString(), folder));
    EXPECT_EQ(opened, QStringList());
}

} // namespace
