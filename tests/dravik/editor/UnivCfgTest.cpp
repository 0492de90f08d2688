// The universal module dialog: which configuration it shows chosen, and what OK, Cancel, the close button and
// Escape give back.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/editor/UnivCfg.h"
#include "shared/ui/Tabs.h"

#include <QRadioButton>

using namespace dravik;

namespace {

// Creates every form, shows the main window and finds the universal configuration dialog by its
// form name; the same dialog must be returned by FindUnivConfigDialog.
class UnivCfgTest : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
        dialog = qobject_cast<TUnivModuleConfigForm*>(FindForm(kUnivConfigFormName));
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(FindUnivConfigDialog(), dialog);
    }

    // Looks for the radio button of that object name anywhere in the dialog; gives null when there
    // is none.
    QRadioButton* Option(const char* name) const
    {
        return dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    // The radio buttons on, by name, in the grid shown.
    QStringList Checked() const
    {
        QStringList on;
        // Only the active tab's layout is searched, so the buttons of the grid not shown are not
        // counted.
        for (QRadioButton* b : dialog->TabControl->ActiveItem()->ItemLayout()->findChildren<QRadioButton*>())
            if (b->isChecked())
                on << b->objectName();
        return on;
    }

    // Runs the dialog; while it is open, act on it and take what it shows.
    int Run(bool command, int value, std::function<void()> act)
    {
        // The zero-time single shot is queued before Execute and fires inside the dialog's modal
        // loop, so shown and tab hold the state at opening, before act changes anything.
        QTimer::singleShot(0, dialog, [this, act] {
            shown = Checked();
            tab = dialog->TabControl->ItemIndex();
            act();
        });
        // Returns the dialog's modal result, such as ui::mrOk or ui::mrCancel.
        return dialog->Execute(command, value);
    }

    TUnivModuleConfigForm* dialog = nullptr;
    QStringList shown;
    int tab = -1;
};

TEST_F(UnivCfgTest, TheCurrentValueIsChosenOrElseTheGridsFirstOption)
{
    struct Case {
        bool command;
        int value;
        int tab;
        const char* chosen;
    };
    // State values go to tab 0 and command values to tab 1; a value with no option falls back to
    // the first option of its grid's order in the next test, so state 9 and -1 choose 4 and
    // command 99 chooses F.
    const Case cases[] = {
        {false, 11, 0, "StateBRadioButton"},
        {true, 11, 1, "CommandBRadioButton"},
        {false, 9, 0, "State4RadioButton"},  // state modules have no configuration 9
        {true, 99, 1, "CommandFRadioButton"},
        {false, -1, 0, "State4RadioButton"},
        {true, 0, 1, "Command0RadioButton"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.command, c.value, [this] { dialog->OkButton->click(); }), ui::mrOk);
        EXPECT_EQ(tab, c.tab) << c.value;
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.chosen)}) << c.command << ' ' << c.value;
        // After OK, Selected equals the tag of the chosen radio button.
        EXPECT_EQ(dialog->Selected(), int(ui::Tag(Option(c.chosen))));
    }
}

TEST_F(UnivCfgTest, GridsOfferTheirConfigurationsInColumns)
{
    struct Case {
        const char* prefix;
        QWidget* grid;
        int rows;
        const char* order; // the options column by column, '.' for a placeholder
    };
    // Option i of the order string sits at column i / rows and row i % rows in 254 by 75 cells;
    // for example the state 'B' at i = 6 with five rows lies at column 1, row 1, so its rectangle
    // is (254, 75, 254, 75).
    const Case cases[] = {
        {"State", dialog->StateGridLayout, 5, "4C12.3B7F.56E.0"},
        {"Command", dialog->CommandGridLayout, 6, "FEDC192856AB734.0"},
    };
    for (const Case& c : cases) {
        const QString order = QString::fromLatin1(c.order);
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] == u'.')
                continue;
            const QString name = QString::fromLatin1(c.prefix) + order[i];
            QWidget* option = c.grid->findChild<QWidget*>(name + QStringLiteral("Layout"));
            ASSERT_NE(option, nullptr) << name.toStdString();
            EXPECT_EQ(option->geometry(), QRect((i / c.rows) * 254, (i % c.rows) * 75, 254, 75)) << name.toStdString();
            QRadioButton* radio = option->findChild<QRadioButton*>(name + QStringLiteral("RadioButton"));
            ASSERT_NE(radio, nullptr);
            // A radio button's tag is the option's character read as a hexadecimal digit, so 'B'
            // is 11.
            EXPECT_EQ(ui::Tag(radio), order.mid(i, 1).toInt(nullptr, 16));
        }
        // The grid holds no radio buttons other than those named: 12 in the state grid, which has
        // 15 characters and 3 placeholders, and 16 in the command grid.
        EXPECT_EQ(c.grid->findChildren<QRadioButton*>().size(), order.size() - order.count(u'.'));
    }
}

TEST_F(UnivCfgTest, OkTakesTheChoiceAndEveryWayOutElseKeepsTheLastOne)
{
    // Clicking State7 and then OK makes 7 the selected configuration.
    EXPECT_EQ(Run(false, 2, [this] {
                  Option("State7RadioButton")->click();
                  dialog->OkButton->click();
              }),
              ui::mrOk);
    EXPECT_EQ(dialog->Selected(), 7);

    const std::pair<const char*, std::function<void()>> cancels[] = {
        {"Cancel", [this] { dialog->CancelButton->click(); }},
        {"close button", [this] { dialog->CloseButton->click(); }},
        {"Escape",
         [this] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(dialog, &escape);
         }},
    };
    // Each way out other than OK returns ui::mrCancel, and Selected stays 7, even though E was
    // clicked and the dialog was opened on 3.
    for (const auto& [what, act] : cancels) {
        EXPECT_EQ(Run(true, 3, [&, act] {
                      Option("CommandERadioButton")->click();
                      act();
                  }),
                  ui::mrCancel)
            << what;
        EXPECT_EQ(dialog->Selected(), 7) << what;
    }
}

TEST_F(UnivCfgTest, TextsInEnglishWithoutALanguageFile)
{
    // With no language file loaded, the captions are the English defaults.
    EXPECT_EQ(dialog->Caption->text(), QStringLiteral("Universal module configuration"));
    EXPECT_EQ(dialog->StateLabel->text(),
              QStringLiteral("Select in which configuration you want to use the universal state module"));
    EXPECT_EQ(dialog->OkButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->CancelButton->text(), QStringLiteral("Cancel"));
}

} // namespace
