// The page kit's modal form and the file dialog's filters.
#include "shared/ui/FileChooser.h"
#include "shared/ui/MessagePopup.h"
#include "shared/ui/ModalForm.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PageHost.h"
#include "shared/UiText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

class Host : public ui::PageHost {
public:
    Host() : ui::PageHost(Qt::Window) { resize(890, 640); }
    void ShowMainMenu() override {}
    QWidget* MenuScene() const override { return nullptr; }

protected:
    QString ProductName() const override { return QStringLiteral("Product"); }
};

// A modal form whose close button aborts while it works and confirms otherwise, as the firmware page's does.
class TestForm : public ui::ModalForm {
public:
    explicit TestForm(ui::PageHost& host)
        : ui::ModalForm(host, QStringLiteral("TestForm"), QSize(400, 300), QStringLiteral("RootHudWindowStyle"))
    {
        OkButton = ui::MakeButton(Background, QStringLiteral("OkButton"), QString(), {300, 250, 80, 28});
        connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(ui::mrOk); });
    }
    void LoadTexts() override
    {
        Caption->setText(UiText(QStringLiteral("Test"), QStringLiteral("Title"), QStringLiteral("Test title")));
        OkButton->setText(UiText(QStringLiteral("Test"), QStringLiteral("OkButton"), QStringLiteral("OK")));
        ++texts;
    }
    void CloseButtonClick() override
    {
        ++closes;
        if (!working)
            ui::ModalForm::CloseButtonClick();
    }
    QPushButton* OkButton = nullptr;
    bool working = false;
    int closes = 0;
    int texts = 0;
};

// Runs act once the form is up, then whatever it left open is closed with OK after it.
int RunModal(TestForm& form, const std::function<void()>& act)
{
    QTimer::singleShot(0, &form, [&] {
        act();
        if (form.isVisible())
            form.OkButton->click();
    });
    return form.ShowModal();
}

void Press(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(ModalForm, CloseButtonEscapeAndTheWindowsCloseAllRunCloseButtonClick)
{
    Host host;
    auto* form = ui::CreateForm<TestForm>(host);
    EXPECT_EQ(form->texts, 1) << "its texts from creation";
    EXPECT_EQ(form->Caption->text(), QStringLiteral("Test title"));
    EXPECT_EQ(form->Caption->objectName(), QStringLiteral("caption"));
    EXPECT_EQ(form->CloseButton->objectName(), QStringLiteral("closebutton"));

    struct Case {
        const char* what;
        std::function<void(TestForm&)> act;
        bool working;
        int result;
    };
    const Case cases[] = {
        {"close button", [](TestForm& f) { f.CloseButton->click(); }, false, ui::mrCancel},
        {"Escape", [](TestForm& f) { Press(&f, Qt::Key_Escape); }, false, ui::mrCancel},
        {"window closed", [](TestForm& f) { f.close(); }, false, ui::mrCancel},
        {"OK", [](TestForm& f) { f.OkButton->click(); }, false, ui::mrOk},
        {"Escape while working keeps it open", [](TestForm& f) { Press(&f, Qt::Key_Escape); }, true, ui::mrOk},
        {"close while working keeps it open", [](TestForm& f) { f.close(); }, true, ui::mrOk},
    };
    for (const Case& c : cases) {
        form->working = c.working;
        form->closes = 0;
        const int result = RunModal(*form, [&] { c.act(*form); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(form->ModalResult(), c.result) << c.what;
        EXPECT_EQ(form->closes, c.result == ui::mrOk && !c.working ? 0 : 1) << c.what;
    }
    ui::SendToAllForms(ui::kTextsChangedMessage);
    EXPECT_EQ(form->texts, 2);
}

TEST(ModalForm, OpensCentredOnTheMainWindow)
{
    Host host;
    host.move(100, 50);
    host.show();
    auto* form = ui::CreateForm<TestForm>(host);
    QPoint at;
    RunModal(*form, [&] { at = form->geometry().center(); });
    const QPoint off = at - host.geometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << ", " << off.y();
}

TEST(FileDialogFilters, EachEntryWithItsPatternsInEitherCase)
{
    EXPECT_EQ(ui::NameFilters(QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*")),
              (QStringList{QStringLiteral("XML files (*.xml) (*.XML *.xml)"), QStringLiteral("Any file (*.*) (*.*)")}));
    EXPECT_EQ(ui::NameFilters(QStringLiteral("Packages|*.fwz;*.ZIP|dangling")),
              QStringList{QStringLiteral("Packages (*.fwz *.FWZ *.ZIP *.zip)")});
    EXPECT_EQ(ui::NameFilters(QString()), QStringList());
}

} // namespace
