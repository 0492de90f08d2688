// The settings page offscreen: controls found by name, acted on, and what the user sees checked; the system
// database checked with the sqlite3 tool.

#include "ShellFixture.h"
#include "NameChecks.h"
#include "shared/UiTextHandler.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/recording/Download.h"
#include "tolvane/recording/Recorder.h"
#include "tolvane/shell/Backup.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"
#include "tolvane/shell/Settings.h"

#include "shared/ui/Controls.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace tolvane;

namespace {

// Runs the sqlite3 command-line tool in its own process on the file and returns its output
// trimmed, so a test sees what is on disk rather than what the program's connection holds. The
// tool's default list mode puts one row per line and separates columns with "|". A non-zero exit
// is only an EXPECT, so the test goes on and compares whatever was printed.
QString Sql(const QString& path, const QString& sql)
{
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("sqlite3"), {path, sql}, &out), 0) << sql.toStdString();
    return QString::fromUtf8(out).trimmed();
}

// Truncates any existing file. The ASSERT leaves only this helper on failure, not the calling
// test, so a file that cannot be opened shows up as a failed assertion followed by whatever the
// test checks next.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Stands in for the update engine. The page reads State, CheckResult and StateText, and tests set
// those fields directly to drive what it shows. Every call that acts is written to log, so a test
// can prove that a check was or was not requested.
class FakeUpdateEngine : public TUpdateEngine {
public:
    int32_t State() const override { return state; }
    int32_t CheckResult() const override { return checkResult; }
    QString StateText() const override { return stateText; }
    void Request(int32_t action, int32_t targets) override
    {
        // Three entries per Request, so comparing the log shows both arguments and the state
        // change. Switching to 3 is what makes the page show "Checking..." right after a check is
        // asked for.
        log << QStringLiteral("action %1").arg(action) << QStringLiteral("targets %1").arg(targets)
            << QStringLiteral("state 3");
        state = 3;
    }
    // Format 0 gives the long text with the build in parentheses, used in the notes header and the
    // install question. Any other format gives the short text, used in the state label.
    QString GetInstallerVersionText(int format) const override
    {
        return format == 0 ? QStringLiteral("2.1.0 (7)") : QStringLiteral("2.1.0");
    }
    QString GetReleaseNotesFile() const override { return notes; }
    bool RunInstaller(bool runAfterwards) override
    {
        // QString::arg has no bool overload, so true is written as "1", which is the "run 1" the
        // installation test expects.
        log << QStringLiteral("run %1").arg(runAfterwards);
        return true;
    }

    int32_t state = 0;
    int32_t checkResult = 0;
    QString stateText;
    QString notes;
    QStringList log;
};

// Stands in for the folder dialog. It records every start folder it is opened with and answers
// with a fixed folder.
class FakeChooser : public TFolderChooser {
public:
    bool ChooseFolder(QWidget*, const QString&, const QString& start, QString& folder) override
    {
        starts << start;
        // On cancel, folder is still overwritten with the empty answer, and the false return is
        // what tells the page to keep its old text.
        folder = answer;
        return !answer.isEmpty();
    }
    QString answer;  // empty: the user cancels
    QStringList starts;
};

// A recorder that stops when asked and tells when it is gone.
class MarkedThread : public platform::Thread {
public:
    // Holds a reference to the test's flag, so that flag must outlive this thread object.
    explicit MarkedThread(bool& gone) : m_gone(gone) {}
    // The flag is set only after waitFor returns, so a true flag proves the object was destroyed
    // and not merely asked to stop. The backup test uses this to show that the running recorder
    // was replaced.
    ~MarkedThread() override
    {
        terminate();
        waitFor();
        m_gone = true;
    }

protected:
    void execute() override
    {
        // Keeps sleeping until the call returns true. That ends execute and lets the destructor's
        // waitFor return.
        while (!sleepUnlessTerminated(std::chrono::milliseconds(1000))) {
        }
    }

private:
    bool& m_gone;
};

// A recorder that does not stop when asked until the test lets it.
class StuckThread : public platform::Thread {
public:
    ~StuckThread() override
    {
        // Releasing first lets the destructor finish even when a test ends without releasing the
        // thread itself.
        release = true;
        waitFor();
    }
    // Atomic because the test thread writes it while the worker thread polls it.
    std::atomic<bool> release{false};

protected:
    void execute() override
    {
        // Ignores terminate(), so any stop request from the page runs into its wait limit.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Sends a synthetic focus-out straight to the widget. Offscreen there is no real window focus, so
// this is how the page's leave handling, such as clamping and reformatting a cost box, is
// triggered.
void Leave(QWidget* box)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &event);
}

// Synthetic focus-in for the same reason; entering a user box is what the users tab counts as
// "entered".
void Enter(QWidget* box)
{
    QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &event);
}

// Typing goes through the box's validator, as keys would.
void Type(QLineEdit* box, const QString& text)
{
    // Selecting everything first makes insert replace the whole text. If the validator refuses the
    // new text, the old text stays as it was.
    box->selectAll();
    box->insert(text);
}

// A temporary profile and work folder with a system database (users ADMINISTRATOR 11111, INSTALLER 22222 and
// USER 33333), the main window with its menu page and the settings page, German number formats.
class SettingsTest : public ShellFixture {
protected:
    // The order matters. The language files and the system database must exist before the forms
    // are built, and the fakes must be installed before the page is shown, so that no real update
    // check or folder dialog runs.
    void SetUp() override
    {
        SetUpProfile();
        // Only these two language files exist, which is why the language list holds exactly two
        // entries. The Italian file's HeaderTitle is what the header shows after switching to it.
        WriteFile(QDir(path("lang")).filePath(QStringLiteral("tolvane.ENU.lng")),
                  "[Identification]\nLanguageName=English\nLanguageId=1033\n");
        WriteFile(QDir(path("lang")).filePath(QStringLiteral("tolvane.ITA.lng")),
                  "[Identification]\nLanguageName=Italiano\nLanguageId=1040\n[SW Info]\nHeaderTitle=Lingua\n");

        CreateContext();
        // Set before the page is built; the software tab shows it as "Tolvane: 2.0.3".
        app->Config.productVersion = QStringLiteral("2.0.3");
        app->Config.workDir = path("work");
        // The work folder must exist before the system database is opened, since system.db lives
        // there.
        ASSERT_TRUE(QDir().mkpath(app->Config.workDir));
        QString error;
        ASSERT_TRUE(OpenSystemDatabase(*app, error)) << error.toStdString();
        ASSERT_TRUE(LoadSettings(*app, error)) << error.toStdString();

        // English (1033) is selected before the forms are built so that every expected text in
        // these tests is English.
        uiTexts->SelectLanguage(1033, false);
        mainForm = std::make_unique<TMainForm>(*app, *uiTexts);
        menu = new TMenuForm(*mainForm);
        // Only the menu slot is filled, so the menu is the page that Back returns to.
        mainForm->SetForms(nullptr, menu, nullptr, nullptr, nullptr);
        page = new TSettingsForm(*mainForm);
        page->SetUpdateEngine(&engine);
        auto owned = std::make_unique<FakeChooser>();
        // The raw pointer stays usable for setting answers because the page takes over the chooser
        // object itself.
        chooser = owned.get();
        page->SetFolderChooser(std::move(owned));
        // Counts quit requests instead of ending the test process; install and restore are
        // expected to quit exactly once.
        page->SetQuitApplication([this] { ++quits; });
        mainForm->ShowPage(page->vgScene);
    }

    QString SystemDbPath() const { return QDir(app->Config.workDir).filePath(QStringLiteral("system.db")); }

    // Searches all descendants of the page by object name. A missing control is reported with its
    // name, but null is still returned to the caller.
    template <typename T>
    T* Find(const char* name) const
    {
        T* control = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit* Box(const char* name) const { return Find<QLineEdit>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QCheckBox* Check(const char* name) const { return Find<QCheckBox>(name); }

    // Waits until both timers of the backup tab have run and the pop-ups are answered.
    void WaitForBackupTab(int popups)
    {
        // The backup and restore work runs from the two timers. The Backup button being enabled
        // again marks the end, and popups is the least number of pop-up texts that must have been
        // recorded by then.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return !page->BackupTimer->isActive() && !page->RestoreTimer->isActive() &&
                   popupAnswers.texts.size() >= popups && Button("BackupButton")->isEnabled();
        }));
    }

    // A member, so it is constructed before SetUp runs: settings are loaded and numbers formatted
    // with the German decimal comma. The database stores numbers with a period regardless.
    testsupport::ScopedLocale locale{"de_DE.utf8"};
    TSettingsForm* page = nullptr;
    FakeUpdateEngine engine;
    FakeChooser* chooser = nullptr;
    int quits = 0;
    // Tests read the texts of the pop-ups shown from it and preload the answers given, in order.
    Popups popupAnswers;
};

// ---- Bill of energy

TEST_F(SettingsTest, CostBoxesAreClampedRoundedAndSaved)
{
    // typed goes through the validator; shown is the text after the box is left.
    struct Case {
        const char* box;
        QString typed;
        QString shown;
    };
    // Each box is clamped to its range and rounded to its decimals. For example, 2000000 is over
    // the cost limit and shows as 1000000,000. An empty box gives 0,000, and the ratio box is
    // clamped to 100 with six decimals. "1,2,3" gets past typing but cannot be read as a number,
    // so it also ends as 0,000.
    const Case cases[] = {
        {"kWhElectricityCostTextBox", QStringLiteral("2000000"), QStringLiteral("1000000,000")},
        {"m3GasCostTextBox", QString(), QStringLiteral("0,000")},
        {"m3WaterCostTextBox", QStringLiteral("0,12345"), QStringLiteral("0,123")},
        {"m3WaterCostTextBox", QStringLiteral("0,0625"), QStringLiteral("0,062")},  // half goes to the even digit
        {"m3WaterCostTextBox", QStringLiteral("1,2,3"), QStringLiteral("0,000")},
        {"kWhM3GasRatioTextBox", QStringLiteral("150"), QStringLiteral("100,000000")},
        {"kWhM3GasRatioTextBox", QStringLiteral("10,1234567"), QStringLiteral("10,123457")},
    };
    for (const Case& c : cases) {
        Type(Box(c.box), c.typed);
        Leave(Box(c.box));
        // Box() is called again each time, so a missing control also reports the case.
        EXPECT_EQ(Box(c.box)->text(), c.shown) << c.box << " " << c.typed.toStdString();
    }
    // Letters and the other separator are refused as they are typed.
    Type(Box("m3GasCostTextBox"), QStringLiteral("1.5x"));
    EXPECT_EQ(Box("m3GasCostTextBox")->text(), QStringLiteral("0,000"));
    // A left box is in the settings at once.
    EXPECT_EQ(app->Settings.kWhCost, 1000000.0);
    EXPECT_EQ(app->Settings.gasKWhPerM3, 10.123457);

    auto* currency = Find<QComboBox>("CurrencyComboBox");
    // Six currencies; index 5 is PLN, whose symbol is copied to the settings on save.
    ASSERT_EQ(currency->count(), 6);
    EXPECT_EQ(currency->itemText(0), QStringLiteral("EUR (€)"));
    EXPECT_EQ(currency->itemText(5), QStringLiteral("PLN (zł)"));
    currency->setCurrentIndex(5);
    // The gas box is never left, yet 0.5 is stored, so saving reads the box's current text.
    Type(Box("m3GasCostTextBox"), QStringLiteral("0,5"));
    ASSERT_TRUE(Button("BillSaveButton")->isEnabled());
    Button("BillSaveButton")->click();

    EXPECT_FALSE(Button("BillSaveButton")->isEnabled());
    EXPECT_EQ(Find<QLabel>("BillHintLabel")->text(), QStringLiteral("Bill of energy settings saved"));
    // The hint timer is running after the save.
    EXPECT_TRUE(page->BillHintTimer->isActive());
    EXPECT_EQ(app->Settings.currencyIndex, 5);
    EXPECT_EQ(app->Settings.currencySymbol, QStringLiteral("zł"));
    // The rows are ordered by id in binary order, so "Currency" and "Gas..." sort before "kWh
    // cost". Water is 0.0 because the last water case left 0,000. The currency is stored by its
    // code, not by its symbol.
    EXPECT_EQ(Sql(SystemDbPath(), QStringLiteral("SELECT id, value FROM setting WHERE id IN ('kWh cost', 'Gas m³ cost', "
                                                 "'Water m³ cost', 'Gas KWh/m³', 'Currency') ORDER BY id;")),
              QStringLiteral("Currency|PLN\nGas KWh/m³|10.123457\nGas m³ cost|0.5\nWater m³ cost|0.0\n"
                             "kWh cost|1000000.0"));
    EXPECT_TRUE(popupAnswers.texts.isEmpty());

    // Showing the page again drops what was not saved and clears the hint.
    currency->setCurrentIndex(1);
    // FormShow reloads the controls from the settings, so the unsaved index 1 goes back to the
    // saved 5.
    page->FormShow();
    EXPECT_EQ(currency->currentIndex(), 5);
    EXPECT_EQ(Find<QLabel>("BillHintLabel")->text(), QString());
    EXPECT_FALSE(Button("BillSaveButton")->isEnabled());
}

TEST_F(SettingsTest, FailedSaveShowsTheDatabaseErrorAndKeepsTheButton)
{
    // Dropping the table makes the save's SQL fail. SQLite's own message ("no such table") is
    // appended to the pop-up text.
    ASSERT_EQ(sqlite3_exec(app->SystemDb, "DROP TABLE setting;", nullptr, nullptr, nullptr), SQLITE_OK);
    Type(Box("kWhElectricityCostTextBox"), QStringLiteral("0,3"));
    Button("BillSaveButton")->click();
    ASSERT_EQ(popupAnswers.texts.size(), 1);
    EXPECT_TRUE(popupAnswers.texts[0].startsWith(QStringLiteral("An error occured saving software settings.\nno such table")))
        << popupAnswers.texts[0].toStdString();
    // Save stays enabled so the user can try again. The in-memory value is still updated even
    // though the database write failed.
    EXPECT_TRUE(Button("BillSaveButton")->isEnabled());
    EXPECT_EQ(app->Settings.kWhCost, 0.3);
}

// ---- CSV options

TEST_F(SettingsTest, CsvSeparatorsAndFolder)
{
    page->SelectTab(TSettingsForm::tabCsvOptions, true);
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("CSV options"));
    // The German defaults of a new database: decimal comma, semicolon between fields.
    EXPECT_TRUE(Find<QRadioButton>("DecimalCommaRadioButton")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("ListSemicolonRadioButton")->isChecked());
    EXPECT_FALSE(Button("CsvOptionsSaveButton")->isEnabled());

    // A comma between fields together with a decimal comma is refused on save. Both separators
    // stay as they were, and no database row is touched.
    Find<QRadioButton>("ListCommaRadioButton")->click();
    EXPECT_TRUE(Button("CsvOptionsSaveButton")->isEnabled());
    Button("CsvOptionsSaveButton")->click();
    ASSERT_EQ(popupAnswers.texts,
              QStringList{QStringLiteral("An error occured saving software settings.\nInvalid separators combination.")});
    EXPECT_EQ(app->Settings.csvListSeparator, u';');
    EXPECT_EQ(app->Settings.csvDecimalSeparator, u',');

    const QString oldDir = Box("CsvPathTextBox")->text();
    chooser->answer.clear();
    // The empty answer cancels, so the box keeps its text. The second call therefore also starts
    // at the old folder, as the starts list shows.
    Button("FolderPathButton")->click();
    EXPECT_EQ(Box("CsvPathTextBox")->text(), oldDir);
    chooser->answer = path("exports");
    Button("FolderPathButton")->click();
    EXPECT_EQ(chooser->starts, (QStringList{oldDir, oldDir}));
    EXPECT_EQ(Box("CsvPathTextBox")->text(), path("exports"));

    // A decimal period makes the comma list separator valid. The pop-up count stays at 1, so this
    // save raised no error.
    Find<QRadioButton>("DecimalPeriodRadioButton")->click();
    Button("CsvOptionsSaveButton")->click();
    EXPECT_FALSE(Button("CsvOptionsSaveButton")->isEnabled());
    EXPECT_EQ(popupAnswers.texts.size(), 1);
    // Binary order of the ids puts "CSV decimal separator" before "CSV directory" (e before i),
    // and both before "CSV list separator". That gives period, folder, comma.
    EXPECT_EQ(Sql(SystemDbPath(), QStringLiteral("SELECT value FROM setting WHERE id IN ('CSV decimal separator', "
                                                 "'CSV list separator', 'CSV directory') ORDER BY id;")),
              QStringLiteral(".\n%1\n,").arg(path("exports")));
}

// ---- Frame and software tab

TEST_F(SettingsTest, BackGoesToTheSoftwareTabOrToTheMenu)
{
    struct Case {
        int tab;
        bool toMenu;
    };
    // Tabs 2 and 3, the CSV options and the release notes, lead back to the software tab. Every
    // other case leads to the menu.
    const Case cases[] = {{0, true}, {2, false}, {3, false}, {4, true}, {5, true}};
    for (const Case& c : cases) {
        // Shown again each time because the previous case may have left the menu shown.
        mainForm->ShowPage(page->vgScene);
        page->SelectTab(c.tab, true);
        // Cleared so that returning to the software tab is shown to request no new update check.
        engine.log.clear();
        page->BackButton->click();
        EXPECT_EQ(mainForm->currentPage == menu, c.toMenu) << c.tab;
        if (!c.toMenu) {
            EXPECT_EQ(page->TabControl->TabIndex(), 1);
            EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Language and CSV files structure"));
            EXPECT_TRUE(engine.log.isEmpty()) << "no new check";
        }
    }
}

TEST_F(SettingsTest, OpeningTheSoftwareTabAsksForACheckOnce)
{
    // Set before opening. The request then moves the fake to state 3, which is why the label reads
    // "Checking...".
    engine.state = 2;
    page->SelectTab(TSettingsForm::tabSwInfo, false);
    EXPECT_EQ(engine.log, (QStringList{QStringLiteral("action 2"), QStringLiteral("targets 2"), QStringLiteral("state 3")}));
    EXPECT_EQ(Find<QLabel>("SwUpdateStateLabel")->text(), QStringLiteral("Checking..."));
    EXPECT_TRUE(page->UpdateTimer->isActive());
    EXPECT_EQ(Find<QLabel>("VersionLabel")->text(), QStringLiteral("Tolvane: 2.0.3"));

    Button("CsvOptionsButton")->click();
    // The update timer runs only while the software tab is shown. Leaving it for the CSV tab stops
    // the timer.
    EXPECT_FALSE(page->UpdateTimer->isActive());
    page->BackButton->click();
    // Still three entries after returning to the software tab: the check is requested once, not on
    // every visit.
    EXPECT_EQ(engine.log.size(), 3);
    page->FormHide();
    EXPECT_FALSE(page->UpdateTimer->isActive());
}

TEST_F(SettingsTest, UpdateStatesShowTheirTextsAndButtons)
{
    struct Case {
        int32_t state;
        int32_t checkResult;
        QString notes;
        QString label;
        bool install;
        bool notesLink;
        bool checkingIcon;
        bool resultIcon;
    };
    const QString remoteError = QStringLiteral("An error occurred while connecting to the update server");
    // Each row gives engine state, check result and notes file, then the expected label and which
    // buttons and icons are visible. A check result of 2 marks a failed connection, both alone and
    // together with an installable version. State 1 shows the engine's own state text.
    const Case cases[] = {
        {2, 0, {}, QStringLiteral("Version is up to date"), false, false, false, true},
        {3, 0, {}, QStringLiteral("Checking..."), false, false, true, false},
        {2, 2, {}, remoteError, false, false, false, true},
        {4, 0, QStringLiteral("/notes.html"), QStringLiteral("Version 2.1.0 is ready to be installed"), true, true, false,
         true},
        {105, 0, {}, QStringLiteral("Downloading... 5%"), false, false, true, false},
        {4, 2, {}, remoteError + QStringLiteral("\nA pre-downloaded version 2.1.0 is ready to be installed"), true,
         false, false, true},
        {1, 0, {}, QStringLiteral("No product data"), false, false, false, false},
    };
    page->SelectTab(TSettingsForm::tabSwInfo, true);
    engine.stateText = QStringLiteral("No product data");
    for (const Case& c : cases) {
        engine.state = c.state;
        engine.checkResult = c.checkResult;
        engine.notes = c.notes;
        // Polled because the page refreshes from its update timer, not when the fake's fields
        // change.
        ASSERT_TRUE(testsupport::waitFor([&] { return Find<QLabel>("SwUpdateStateLabel")->text() == c.label; }))
            << c.state << " " << Find<QLabel>("SwUpdateStateLabel")->text().toStdString();
        EXPECT_FALSE(Find<QWidget>("SwUpdateLayout")->isHidden());
        EXPECT_EQ(Button("SwUpdateInstallButton")->isHidden(), !c.install) << c.state;
        EXPECT_EQ(Button("SwUpdateNotesLabel")->isHidden(), !c.notesLink) << c.state;
        EXPECT_EQ(Find<ui::IconPanel>("SwUpdateIconCheckingPanel")->isHidden(), !c.checkingIcon) << c.state;
        auto* result = Find<ui::IconPanel>("SwUpdateIconResultPanel");
        EXPECT_EQ(result->isHidden(), !c.resultIcon) << c.state;
        if (c.resultIcon) {
            // The result icon's style follows the check result: 2 selects the Ko style, anything
            // else the Ok style.
            EXPECT_EQ(ui::StyleLookup(result), c.checkResult == 2 ? QStringLiteral("PathSoftwareUpdateKoStyle")
                                                                  : QStringLiteral("PathSoftwareUpdateOkStyle"));
        }
        EXPECT_TRUE(Button("SwUpdateCheckButton")->isHidden());
    }
    engine.state = 0;
    // State 0 hides the whole update area.
    EXPECT_TRUE(testsupport::waitFor([&] { return Find<QWidget>("SwUpdateLayout")->isHidden(); }));
    // No case here caused a check request; only the displayed texts and controls changed.
    EXPECT_TRUE(engine.log.isEmpty());
}

TEST_F(SettingsTest, ReleaseNotesAndInstallation)
{
    QTemporaryDir notesDir;
    const QString notes = notesDir.filePath(QStringLiteral("notes.html"));
    WriteFile(notes, "<html><body><p>Faster reports</p></body></html>");
    engine.state = 4;
    engine.notes = notes;
    page->SelectTab(TSettingsForm::tabSwInfo, true);
    // Called directly so that the install button and notes link are drawn at once instead of on
    // the next tick.
    page->UpdateTimerTimer(TSettingsForm::umRedraw);

    // The notes link is found as a QPushButton despite its Label name.
    Button("SwUpdateNotesLabel")->click();
    EXPECT_EQ(page->TabControl->TabIndex(), 3);
    // The header uses the long version text (format 0), and the update timer stops while the notes
    // tab is shown.
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Tolvane 2.1.0 (7) - What's new"));
    EXPECT_FALSE(page->UpdateTimer->isActive());
    EXPECT_TRUE(Find<QTextBrowser>("SwUpdateNotesWebBrowser")->toPlainText().contains(QStringLiteral("Faster reports")));
    page->BackButton->click();
    EXPECT_EQ(page->TabControl->TabIndex(), 1);

    // Answers are used one per pop-up in order: "No" cancels without running the installer, and
    // "Yes" runs it and quits once.
    popupAnswers.answers = {QStringLiteral("buttonNo"), QStringLiteral("buttonYes")};
    Button("SwUpdateInstallButton")->click();
    EXPECT_TRUE(engine.log.isEmpty());
    Button("SwUpdateInstallButton")->click();
    EXPECT_EQ(engine.log, QStringList{QStringLiteral("run 1")});
    EXPECT_EQ(quits, 1);
    const QString question =
        QStringLiteral("Program will be closed and Tolvane 2.1.0 (7) will be installed. Would you like to continue?");
    EXPECT_EQ(popupAnswers.texts, (QStringList{question, question}));
}

TEST_F(SettingsTest, SavingALanguageReloadsTextsAndStoresTheId)
{
    page->SelectTab(TSettingsForm::tabSwInfo, true);
    auto* languages = Find<QComboBox>("LanguageComboBox");
    // Two entries, one per language file written in SetUp.
    ASSERT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->currentText(), QStringLiteral("English"));
    EXPECT_FALSE(Button("SwInfoSaveButton")->isEnabled());

    languages->setCurrentIndex(languages->findText(QStringLiteral("Italiano")));
    ASSERT_TRUE(Button("SwInfoSaveButton")->isEnabled());
    Button("SwInfoSaveButton")->click();
    EXPECT_EQ(uiTexts->LanguageId(), 1040);
    // The header now comes from the Italian file, so the texts were reloaded and not only the id
    // stored.
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Lingua"));
    EXPECT_FALSE(Button("SwInfoSaveButton")->isEnabled());
    // The chosen language is kept in the user-scope ini settings, not in the system database.
    QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/TestCo"),
                   QStringLiteral("Tolvane"));
    EXPECT_EQ(user.value(QStringLiteral("LanguageId")).toInt(), 1040);
}

// ---- Users

class UsersTabTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Logging in with PIN 11111 makes ADMINISTRATOR the current user, which limits what can be
        // changed on their own entry.
        ASSERT_NE(app->Users.Login(QStringLiteral("11111")), nullptr);
        page->SelectTab(TSettingsForm::tabUsers, true);
        // FormShow after selecting the tab fills the users list, so no user is selected yet.
        page->FormShow();
    }

    void SelectUser(const QString& name)
    {
        auto* list = Find<QComboBox>("UsersComboBox");
        // An empty name picks "Add user" at index 0. findText gives -1 for an unknown name, which
        // clears the selection.
        list->setCurrentIndex(name.isEmpty() ? 0 : list->findText(name));
    }

    // "Add user" with each box entered once, then the input typed.
    void NewUser(const QString& name, const QString& pin, const QString& confirm)
    {
        SelectUser(QString());
        const std::pair<const char*, QString> input[] = {
            {"NewUserTextBox", name}, {"PinTextBox", pin}, {"PinConfirmTextBox", confirm}};
        for (const auto& [box, text] : input) {
            // Entering a box first clears its placeholder text, such as "(insert a name)". Save
            // becomes enabled only after all three boxes have been entered.
            Enter(Box(box));
            Type(Box(box), text);
        }
    }

    QString UserRow(const QString& name) const
    {
        // The result reads "permission|enabled", for example "24|1".
        return Sql(SystemDbPath(),
                   QStringLiteral("SELECT permission, enabled FROM user WHERE username = '%1';").arg(name));
    }
};

TEST_F(UsersTabTest, TheListOffersAddUserThenTheUsersAndNothingSelected)
{
    auto* list = Find<QComboBox>("UsersComboBox");
    // Index -1 means nothing is selected, so every edit control starts disabled.
    EXPECT_EQ(list->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Add user"), QStringLiteral("ADMINISTRATOR"),
                                  QStringLiteral("INSTALLER"), QStringLiteral("USER")}));
    EXPECT_TRUE(Box("NewUserTextBox")->isHidden());
    EXPECT_FALSE(Box("PinTextBox")->isEnabled());
    EXPECT_FALSE(Check("SystemCfgCheckBox")->isEnabled());
    EXPECT_FALSE(Button("UsersSaveButton")->isEnabled());
}

TEST_F(UsersTabTest, AddingAUserNeedsEveryBoxEnteredAndSavesIt)
{
    SelectUser(QString());
    EXPECT_EQ(Box("NewUserTextBox")->text(), QStringLiteral("(insert a name)"));
    EXPECT_EQ(Box("PinTextBox")->text(), QStringLiteral("(insert a PIN)"));
    // Normal echo keeps the placeholder readable. Entering the box switches it to password echo.
    EXPECT_EQ(Box("PinTextBox")->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(Check("EnabledCheckBox")->isChecked());
    EXPECT_FALSE(Check("EnabledCheckBox")->isEnabled());
    EXPECT_FALSE(Check("DeleteCheckBox")->isEnabled());
    EXPECT_TRUE(Check("SoftwareCfgCheckBox")->isEnabled());

    Enter(Box("NewUserTextBox"));
    // The surrounding spaces are trimmed; the user is found afterwards as "Guest".
    Type(Box("NewUserTextBox"), QStringLiteral("  Guest "));
    Enter(Box("PinTextBox"));
    EXPECT_EQ(Box("PinTextBox")->echoMode(), QLineEdit::Password);
    Type(Box("PinTextBox"), QStringLiteral("55555"));
    EXPECT_FALSE(Button("UsersSaveButton")->isEnabled());
    Enter(Box("PinConfirmTextBox"));
    Type(Box("PinConfirmTextBox"), QStringLiteral("55555"));
    EXPECT_TRUE(Button("UsersSaveButton")->isEnabled());
    Check("ViewCheckBox")->click();
    Check("ExportCheckBox")->click();
    Button("UsersSaveButton")->click();

    EXPECT_TRUE(popupAnswers.texts.isEmpty()) << popupAnswers.texts.join(u'|').toStdString();
    TUser* guest = app->Users.FindByName(QStringLiteral("Guest"));
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(app->Users.FindByPassword(QStringLiteral("55555")), guest);
    // Permissions are stored as bits. ViewCheckBox is 8 and ExportCheckBox is 16, so a new user
    // with just those two boxes clicked is stored as 24, enabled 1.
    EXPECT_EQ(UserRow(QStringLiteral("Guest")), QStringLiteral("24|1"));
    // After saving, the new user is selected, and the PIN box is back to password echo.
    EXPECT_EQ(Find<QComboBox>("UsersComboBox")->currentText(), QStringLiteral("Guest"));
    EXPECT_EQ(Box("PinTextBox")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Button("UsersSaveButton")->isEnabled());
}

// Users named on the page with the tester's names: the users box and its open list cut a name at its end with "…",
// whole in its hint; a short name is drawn as it is.
TEST_F(UsersTabTest, AUserNameTooWideIsCutAtItsEndAndWholeInItsHint)
{
    const ScopedPageStyle style;
    struct Case {
        QString name;
        QString pin;
        bool cut;
        bool listCut;  // in the open list, which grows up to its screen's width
    };
    // A short name is never cut. Both tester names are cut in the closed box, but only the second
    // is also cut in the open list.
    for (const Case& c : {Case {QStringLiteral("Guest"), QStringLiteral("55555"), false, false},
                          Case {TesterName(true), QStringLiteral("55556"), true, false},
                          Case {TesterName(false), QStringLiteral("55557"), true, true}}) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        NewUser(c.name, c.pin, c.pin);
        Button("UsersSaveButton")->click();
        ASSERT_TRUE(popupAnswers.texts.isEmpty()) << popupAnswers.texts.join(u'|').toStdString();
        auto& users = *Find<ui::StringComboBox>("UsersComboBox");
        ExpectFittedCombo(users, c.name, c.cut);
        // ExpectFittedListEntry returns whether the list entry was cut, which must match listCut.
        EXPECT_EQ(ExpectFittedListEntry(users, users.currentIndex()), c.listCut);
    }
}

TEST_F(UsersTabTest, RefusedNewUsersChangeNothing)
{
    struct Case {
        QString name, pin, confirm, failure;
    };
    const QString invalidPin = QStringLiteral("Enter a valid PIN (5 digits).");
    const QString exists = QStringLiteral("User already exists.");
    // Each refused case shows its own reason. "administrator" matches the existing ADMINISTRATOR,
    // and PIN 22222 already belongs to INSTALLER, so both count as an existing user.
    const Case cases[] = {
        {QStringLiteral("Guest"), QStringLiteral("1234"), QStringLiteral("1234"), invalidPin},
        {QStringLiteral("Guest"), QStringLiteral("12345"), QStringLiteral("12346"),
         QStringLiteral("The PINs you typed do not match.\nPlease retype the new pin in both boxes.")},
        {QStringLiteral("   "), QStringLiteral("55555"), QStringLiteral("55555"),
         QStringLiteral("Specified name is invalid.\nPlease insert a different name.")},
        {QStringLiteral("administrator"), QStringLiteral("55555"), QStringLiteral("55555"), exists},
        {QStringLiteral("Guest"), QStringLiteral("22222"), QStringLiteral("22222"), exists},
    };
    for (const Case& c : cases) {
        popupAnswers.texts.clear();
        NewUser(c.name, c.pin, c.confirm);
        Button("UsersSaveButton")->click();
        EXPECT_EQ(popupAnswers.texts,
                  QStringList{QStringLiteral("An error occured saving user configuration.\n") + c.failure})
            << c.name.toStdString() << " " << c.pin.toStdString();
        // A refused save keeps the button enabled and the typed PIN in its box.
        EXPECT_TRUE(Button("UsersSaveButton")->isEnabled());
        EXPECT_EQ(Box("PinTextBox")->text(), c.pin);
    }
    // A letter that came in by other means than typing.
    popupAnswers.texts.clear();
    NewUser(QStringLiteral("Guest"), QString(), QString());
    // setText skips the validator, so the letter reaches the PIN check at save time and is refused
    // there.
    Box("PinTextBox")->setText(QStringLiteral("12a45"));
    Box("PinConfirmTextBox")->setText(QStringLiteral("12a45"));
    Button("UsersSaveButton")->click();
    EXPECT_EQ(popupAnswers.texts, QStringList{QStringLiteral("An error occured saving user configuration.\n") + invalidPin});
    // Nothing was added: three users both in memory and in the database.
    EXPECT_EQ(app->Users.Count(), 3);
    EXPECT_EQ(Sql(SystemDbPath(), QStringLiteral("SELECT COUNT(*) FROM user;")), QStringLiteral("3"));
}

TEST_F(UsersTabTest, EditingKeepsTheStoredPinUnlessANewOneIsTyped)
{
    TUser* installer = app->Users.FindByName(QStringLiteral("INSTALLER"));
    // The stored value is the hashed form, so this is what must survive a save when no new PIN is
    // typed.
    const QString storedPin = installer->pin;
    SelectUser(QStringLiteral("INSTALLER"));
    EXPECT_EQ(Box("PinTextBox")->echoMode(), QLineEdit::Password);
    // Five masked characters are shown, but this is not the stored hashed value.
    EXPECT_EQ(Box("PinTextBox")->text().size(), 5);
    EXPECT_TRUE(Box("NewUserTextBox")->isHidden());
    // Permission bits 1 to 4 of 0x1E.
    EXPECT_FALSE(Check("SoftwareCfgCheckBox")->isChecked());
    for (const char* box : {"SystemCfgCheckBox", "MaintenanceCheckBox", "ViewCheckBox", "ExportCheckBox"})
        EXPECT_TRUE(Check(box)->isChecked()) << box;
    EXPECT_TRUE(Check("EnabledCheckBox")->isEnabled());
    EXPECT_TRUE(Check("DeleteCheckBox")->isEnabled());

    Check("ExportCheckBox")->click();
    Check("SoftwareCfgCheckBox")->click();
    Button("UsersSaveButton")->click();
    EXPECT_TRUE(popupAnswers.texts.isEmpty());
    EXPECT_EQ(installer->pin, storedPin);
    // From 30 (0x1E), clicking Export removes 16 and clicking SoftwareCfg adds 1, giving 15.
    EXPECT_EQ(UserRow(QStringLiteral("INSTALLER")), QStringLiteral("15|1"));

    // Another user's PIN is refused; a free one is stored in its hashed form.
    Type(Box("PinTextBox"), QStringLiteral("33333"));
    Type(Box("PinConfirmTextBox"), QStringLiteral("33333"));
    Button("UsersSaveButton")->click();
    EXPECT_EQ(popupAnswers.texts,
              QStringList{QStringLiteral("An error occured saving user configuration.\nUser already exists.")});
    Type(Box("PinTextBox"), QStringLiteral("55555"));
    Type(Box("PinConfirmTextBox"), QStringLiteral("55555"));
    Check("EnabledCheckBox")->click();
    Button("UsersSaveButton")->click();
    // Still one pop-up, so the second save succeeded.
    EXPECT_EQ(popupAnswers.texts.size(), 1);
    EXPECT_EQ(app->Users.FindByPassword(QStringLiteral("55555")), installer);
    // Found by the plain PIN while the stored value differs from it, which shows that the PIN is
    // stored hashed.
    EXPECT_NE(installer->pin, QStringLiteral("55555"));
    // Clicking Enabled turned it off, so the row now reads 15|0.
    EXPECT_EQ(UserRow(QStringLiteral("INSTALLER")), QStringLiteral("15|0"));
}

TEST_F(UsersTabTest, DeletingLeavesNothingSelected)
{
    SelectUser(QStringLiteral("USER"));
    Check("DeleteCheckBox")->click();
    Button("UsersSaveButton")->click();
    EXPECT_EQ(app->Users.FindByName(QStringLiteral("USER")), nullptr);
    EXPECT_EQ(Sql(SystemDbPath(), QStringLiteral("SELECT COUNT(*) FROM user WHERE username = 'USER';")), u"0");
    EXPECT_EQ(Find<QComboBox>("UsersComboBox")->currentIndex(), -1);
    // Three entries remain: "Add user" and the two other users.
    EXPECT_EQ(Find<QComboBox>("UsersComboBox")->count(), 3);
    EXPECT_FALSE(Box("PinTextBox")->isEnabled());
    EXPECT_EQ(Box("PinTextBox")->text(), QString());
    EXPECT_FALSE(Check("DeleteCheckBox")->isChecked());
    EXPECT_FALSE(Button("UsersSaveButton")->isEnabled());
}

TEST_F(UsersTabTest, TheCurrentUserKeepsTheirOwnEntryAndBitZero)
{
    SelectUser(QStringLiteral("ADMINISTRATOR"));
    // The logged-in user cannot disable or delete their own entry, or remove their own SoftwareCfg
    // bit (value 1).
    EXPECT_FALSE(Check("EnabledCheckBox")->isEnabled());
    EXPECT_TRUE(Check("EnabledCheckBox")->isChecked());
    EXPECT_FALSE(Check("DeleteCheckBox")->isEnabled());
    EXPECT_FALSE(Check("SoftwareCfgCheckBox")->isEnabled());
    EXPECT_TRUE(Check("SoftwareCfgCheckBox")->isChecked());
    EXPECT_TRUE(Box("PinTextBox")->isEnabled());
    Check("ViewCheckBox")->click();
    Button("UsersSaveButton")->click();
    // ADMINISTRATOR has all five bits (31); clicking View removes 8, giving 23.
    EXPECT_EQ(UserRow(QStringLiteral("ADMINISTRATOR")), QStringLiteral("23|1"));
    EXPECT_EQ(app->Users.Current(), app->Users.FindByName(QStringLiteral("ADMINISTRATOR")));
}

// ---- Backup and restore

// A database in write-ahead-log mode with its last row still in the log, held open as the history download would.
class HeldWalDb {
public:
    // Write-ahead-log mode with automatic checkpoints turned off keeps the inserted row in the
    // -wal file rather than the main file. The connection stays open until destruction, so the row
    // is still only in the log while the backup runs. Return codes are not checked.
    explicit HeldWalDb(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (v TEXT);"
                     "INSERT INTO t VALUES ('latest');",
                     nullptr, nullptr, nullptr);
    }
    ~HeldWalDb() { sqlite3_close(m_db); }

private:
    sqlite3* m_db = nullptr;
};

TEST_F(SettingsTest, BackupStopsTheRecorderCopiesAndStartsANewOne)
{
    page->SelectTab(TSettingsForm::tabBackup, true);
    QTemporaryDir target;
    chooser->answer = target.path();
    // No recorder ran before: the backup leaves one running.
    Button("BackupButton")->click();
    // Two pop-ups: the notice before starting and the result.
    WaitForBackupTab(2);
    EXPECT_EQ(popupAnswers.texts,
              (QStringList{QStringLiteral("The backup process may take several minutes."), QStringLiteral("Backup successfully.")}));
    ASSERT_NE(app->RecorderThread, nullptr);
    EXPECT_TRUE(app->RecorderThread->started());

    // Again while a recorder runs and another connection holds a database in write-ahead-log mode.
    bool stopped = false;
    app->RecorderThread = std::make_unique<MarkedThread>(stopped);
    app->RecorderThread->start();
    // The backed-up copy must contain 'latest', so the backup has to take in the row that is still
    // in the log.
    HeldWalDb held(QDir(app->Config.workDir).filePath(QStringLiteral("conssumm_2026.db")));
    popupAnswers.texts.clear();
    Button("BackupButton")->click();
    WaitForBackupTab(2);
    EXPECT_EQ(popupAnswers.texts[1], QStringLiteral("Backup successfully."));
    // True only if the MarkedThread object was destroyed, so the running recorder was stopped and
    // replaced by a real recorder thread.
    EXPECT_TRUE(stopped);
    EXPECT_NE(dynamic_cast<TRecorderThread*>(app->RecorderThread.get()), nullptr);
    EXPECT_TRUE(app->RecorderThread->started() && !app->RecorderThread->finished());
    EXPECT_EQ(Sql(target.filePath(QStringLiteral("conssumm_2026.db")), QStringLiteral("SELECT v FROM t;")), u"latest");
    EXPECT_EQ(Sql(target.filePath(QStringLiteral("system.db")),
                  QStringLiteral("SELECT username FROM user ORDER BY username;")),
              QStringLiteral("ADMINISTRATOR\nINSTALLER\nUSER"));
    // The chosen folder is the backup's alone: the box keeps its text and the dialog opens there again.
    EXPECT_EQ(Box("RestorePathTextBox")->text(), QString());
    EXPECT_EQ(chooser->starts, (QStringList{QString(), QString()}));
    EXPECT_FALSE(Button("RestoreButton")->isEnabled());
    EXPECT_TRUE(page->BackButton->isEnabled());
}

TEST_F(SettingsTest, BackupGivesUpOnARecorderThatDoesNotStop)
{
    // A short stop limit makes the give-up path quick; the stuck thread never stops when asked.
    page->SetThreadStopWait(std::chrono::milliseconds(20));
    auto stuck = std::make_unique<StuckThread>();
    StuckThread* recorder = stuck.get();
    app->RecorderThread = std::move(stuck);
    app->RecorderThread->start();
    page->SelectTab(TSettingsForm::tabBackup, true);
    QTemporaryDir target;
    chooser->answer = target.path();
    Button("BackupButton")->click();
    WaitForBackupTab(2);
    EXPECT_EQ(popupAnswers.texts[1], QStringLiteral("An error occured copying DB."));
    // Nothing is copied once stopping fails, and the controls are enabled again.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(page->HomeButton->isEnabled());
    EXPECT_TRUE(Box("RestorePathTextBox")->isEnabled());
    // The stuck recorder is kept rather than replaced.
    EXPECT_EQ(app->RecorderThread.get(), recorder);
    // Releasing here lets the thread end before the fixture is torn down.
    recorder->release = true;
}

TEST_F(SettingsTest, RestoreRefusesAFolderWithoutSystemDb)
{
    page->SelectTab(TSettingsForm::tabBackup, true);
    QTemporaryDir folder;
    // An empty file that is never copied: without system.db the restore is refused before anything
    // reaches the work folder.
    WriteFile(folder.filePath(QStringLiteral("conssumm_2025.db")), QByteArray());
    chooser->answer = folder.path();
    Button("ChooseFileButton")->click();
    EXPECT_EQ(Box("RestorePathTextBox")->text(), folder.path());
    ASSERT_TRUE(Button("RestoreButton")->isEnabled());
    Button("RestoreButton")->click();
    WaitForBackupTab(2);
    EXPECT_EQ(popupAnswers.texts, (QStringList{QStringLiteral("The restore process may take several minutes."),
                                               QStringLiteral("Unable to restore.\nSystem DB not found.")}));
    EXPECT_EQ(quits, 0);
    // The system database stays open and no quit is requested, so the program goes on as before.
    EXPECT_NE(app->SystemDb, nullptr);
    EXPECT_TRUE(Button("RestoreButton")->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(QDir(app->Config.workDir).filePath(QStringLiteral("conssumm_2025.db"))));
}

TEST_F(SettingsTest, RestoreReplacesTheDatabasesAndEndsTheProgram)
{
    QTemporaryDir folder;
    // The backup fixes the state to restore. The user added after it must be gone after the
    // restore.
    ASSERT_EQ(backup::BackupDatabases(app->Config.workDir, folder.path()), 0);
    auto later = std::make_unique<TUser>(QStringLiteral("LATER"), QStringLiteral("77777"), true, 1, 0);
    ASSERT_EQ(app->Users.Insert(later, app->SystemDb), QString());
    const QString system = SystemDbPath();
    // A -wal or -shm file left next to the restored system.db would be opened together with it.
    // The restore must remove both, and the integrity check at the end confirms the file opens
    // cleanly.
    WriteFile(system + QStringLiteral("-wal"), QByteArray(100, 'w'));
    WriteFile(system + QStringLiteral("-shm"), QByteArray(100, 's'));
    app->RecorderThread = std::make_unique<TRecorderThread>(false, *app);
    app->DownloaderThread = std::make_unique<TDownloaderThread>(false, *app);

    page->SelectTab(TSettingsForm::tabBackup, true);
    chooser->answer = folder.path();
    Button("ChooseFileButton")->click();
    Button("RestoreButton")->click();
    WaitForBackupTab(2);
    EXPECT_EQ(popupAnswers.texts[1],
              QStringLiteral("Restore successfully.\nThe program will be closed, you have to manually restart it."));
    EXPECT_EQ(quits, 1);
    // After a successful restore the database connection is closed and both threads are released
    // before the single quit request.
    EXPECT_EQ(app->SystemDb, nullptr);
    EXPECT_EQ(app->RecorderThread, nullptr);
    EXPECT_EQ(app->DownloaderThread, nullptr);
    EXPECT_FALSE(QFileInfo::exists(system + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(system + QStringLiteral("-shm")));
    EXPECT_EQ(Sql(system, QStringLiteral("SELECT COUNT(*) FROM user WHERE username = 'LATER';")), u"0");
    EXPECT_EQ(Sql(system, QStringLiteral("PRAGMA integrity_check;")), u"ok");
}

} // namespace
