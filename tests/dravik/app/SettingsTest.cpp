// Dravik's settings page offscreen: opened from the menu, its port and language choices saved to the user's
// preferences, the update row over a scripted engine and over the real update thread against the HTTPS update
// server peer, the release notes and the installation.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/app/Settings.h"
#include "platform/SerialPort.h"
#include "platform/VersionBlock.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/UpdateServerPeer.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"
#include "tests/support/ScriptedUpdateEngine.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QTextBrowser>

using namespace dravik;

namespace {

// Returns the texts of the box's items in list order.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The program started without the update thread running, the menu shown; the ports of the machine are the
// test's.
class SettingsTest : public DravikFixture {
protected:
    void SetUp() override
    {
        // The enumerator returns the fixture's ports member at each call. Tests therefore change
        // ports before opening the page. TearDown hands back an empty function.
        platform::setSerialPortEnumerator([this] { return std::optional(ports); });
        Start();
    }
    void TearDown() override { platform::setSerialPortEnumerator({}); }

    void Start()
    {
        // The page is found by its object name after the forms are created. A null result fails
        // the test at once.
        CreateForms({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ShowMainWindow();
        page = qobject_cast<TSettingsForm*>(FindForm(QStringLiteral("SettingsForm")));
        ASSERT_NE(page, nullptr);
    }

    // As the user opens the page: Software configuration on the main menu.
    void Open()
    {
        // Going to the main menu first means the click lands on the menu even when the settings
        // page is already showing.
        mainForm->ShowMainMenu();
        Click(menu->SoftwareCfgButton);
        ASSERT_EQ(mainForm->currentPage, page);
    }

    QString StateText() const { return page->SwUpdateStateLabel->text(); }

    QList<platform::SerialPortEntry> ports;
    TSettingsForm* page = nullptr;
    ScriptedUpdateEngine engine;
};

// ---- Version, language and port

TEST_F(SettingsTest, PortListSortedAsTextWithTheInterfaceInTheAutoItem)
{
    struct Case {
        const char* what;
        QList<platform::SerialPortEntry> ports;
        const char* stored;
        QStringList items;
        int selected;
    };
    // COM10 is the interface. Sorting as text puts COM10 between COM1 and COM2.
    const QList<platform::SerialPortEntry> withInterface = {
        {QStringLiteral("COM2"), QStringLiteral("USB Serial Port"), {}},
        {QStringLiteral("COM10"), QStringLiteral("tevra interface"), {}},
        {QStringLiteral("COM1"), QStringLiteral("Communications Port"), {}},
    };
    const QList<platform::SerialPortEntry> without = {{QStringLiteral("COM3"), QStringLiteral("USB Serial Port"), {}}};
    // A stored "auto" in any case selects item 0, which names the interface port in parentheses,
    // or shows plain "Auto" when there is none. A stored port that is no longer present selects
    // nothing (-1).
    const Case cases[] = {
        {"interface present", withInterface, "auto", Strings({"Auto (COM10)", "COM1", "COM10", "COM2"}), 0},
        {"auto in capitals", without, "AUTO", Strings({"Auto", "COM3"}), 0},
        {"a stored port", withInterface, "COM2", Strings({"Auto (COM10)", "COM1", "COM10", "COM2"}), 3},
        {"the stored port is gone", without, "COM7", Strings({"Auto", "COM3"}), -1},
        {"no port at all", {}, "auto", Strings({"Auto"}), 0},
    };
    for (const Case& c : cases) {
        ports = c.ports;
        global::Preferences.comPort = QString::fromLatin1(c.stored);
        mainForm->ShowMainMenu();
        Open();
        EXPECT_EQ(Items(page->ComPortComboBox), c.items) << c.what;
        EXPECT_EQ(page->ComPortComboBox->currentIndex(), c.selected) << c.what;
        // Just after opening nothing has changed, so saving is disabled.
        EXPECT_FALSE(page->SwInfoSaveButton->isEnabled()) << c.what;
    }
    EXPECT_EQ(page->VersionLabel->text(), QStringLiteral("Dravik: ") + global::Config.productVersion);
}

// A language file names its language as it likes: a name as long as the tester's is cut at its end with "\u2026" in
// the closed box and shows whole in its hint; a short one shows whole, with no hint.
TEST_F(SettingsTest, ALanguageNameTooWideForTheBoxIsCutAtTheEndAndWholeInTheHint)
{
    const struct {
        const char* code;
        uint16_t id;
        QString name;
        bool cut;
    } cases[] = {{"DEU", 0x0407, QStringLiteral("Deutsch"), false},
                 {"ITA", 0x0410, LongName(true).left(60), true},
                 {"FRA", 0x040C, LongName(false).left(300), true}};
    // The language files exist before Start, so the newly created forms list all three.
    for (const auto& c : cases)
        AddLanguage(c.code, c.id, "[SW Info]\nSaveButton=Save\n", c.name.toUtf8());
    Start();
    Open();
    const auto* box = qobject_cast<const ui::StringComboBox*>(page->LanguageComboBox);
    // Only the StringComboBox offers ShownText, the text as cut for the closed box.
    ASSERT_NE(box, nullptr) << "a plain combo box clips a name";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.size() << " characters");
        // Each name is chosen by its own text, and the box must report it whole as its current
        // text.
        page->LanguageComboBox->setCurrentIndex(box->findText(c.name));
        ASSERT_EQ(box->currentText(), c.name);
        ExpectFittedText(box->ShownText(), box->toolTip(), c.name, c.cut);
    }
}

// A fresh install: beside the program only the English file the build puts there.
class ShippedLanguageTest : public SettingsTest {
protected:
    // SettingsTest::SetUp is not called here, so the forms are not created; each test calls Start
    // itself. The shipped English file is copied into the lang folder, and the text handler is
    // made anew so that it sees the file.
    void SetUp() override
    {
        platform::setSerialPortEnumerator([this] { return std::optional(ports); });
        const QString shipped = qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/dravik/Dravik.ENU.lng");
        ASSERT_TRUE(QFile::copy(shipped, QDir(path("lang")).filePath(QStringLiteral("Dravik.ENU.lng"))))
            << shipped.toStdString();
        uiTexts.reset();
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("dravik"), kTextOptions);
    }
};

// The settings page lists the file as English; the start-up takes it for every English user, and any other user
// keeps the built-in texts, which read the same.
TEST_F(ShippedLanguageTest, IsListedAsEnglishAndTakenByEnglishUsers)
{
    struct Case {
        uint16_t user;
        uint16_t chosen; // 0: none
        const char* shown;
    };
    // Users 0x0409 and 0x0809 both take the English file, whose id is 0x0409. User 0x0410 takes
    // none (0), and the box then shows no current text.
    const Case cases[] = {{0x0409, 0x0409, "English"}, {0x0809, 0x0409, "English"}, {0x0410, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Forms and the main window are dropped, so Start builds them again with the user value of
        // the case.
        forms = dravik::TForms();
        mainForm.reset();
        SetUserValue(QStringLiteral("LanguageId"), c.user);
        Start();
        Open();
        EXPECT_EQ(uiTexts->LanguageId(), c.chosen);
        EXPECT_EQ(Items(page->LanguageComboBox), QStringList{QStringLiteral("English")});
        EXPECT_EQ(page->LanguageComboBox->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(page->LanguageLabel->text(), QStringLiteral("Language :"));
    }
}

// Two languages; the page opened on a stored port that may be gone.
class SaveTest : public SettingsTest {
protected:
    // Two ports (COM3, and COM4 as the interface) and two languages (English 0x0809 and Italian
    // 0x0410). The texts start in English, and selecting it must return 0.
    void SetUp() override
    {
        platform::setSerialPortEnumerator([this] { return std::optional(ports); });
        ports = {{QStringLiteral("COM3"), QStringLiteral("USB Serial Port"), {}},
                 {QStringLiteral("COM4"), QStringLiteral("Tevra Interface"), {}}};
        AddLanguage("ENG", 0x0809, "[SW Info]\nSaveButton=Save\n");
        AddLanguage("ITA", 0x0410,
                    "[SW Info]\nSaveButton=Salva\n[Main menu]\nSoftwareCfgButton=Configurazione software\n");
        Start();
        ASSERT_EQ(uiTexts->SelectLanguage(0x0809, false), 0);
    }

    // The stored port is put both in the preferences and in the user values before the page opens.
    void OpenOn(const char* storedPort)
    {
        global::Preferences.comPort = QString::fromLatin1(storedPort);
        SetUserValue(QStringLiteral("ComPort"), global::Preferences.comPort);
        Open();
    }

    // Replaces the user folder with a plain file of the same name, so writing user values fails.
    void BlockUserValues()
    {
        QDir(path("user")).removeRecursively();
        QFile blocker(path("user"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
};

TEST_F(SaveTest, LanguageAndPortAreSavedAndEveryFormTakesTheNewTexts)
{
    struct Case {
        const char* what;
        const char* storedPort;
        const char* language;  // the language chosen, or none
        int port;              // the port item chosen, or -1 for none
        const char* savedPort;
        int savedLanguage;
        const char* menuCaption;
    };
    // language is only tested for null, and any value chooses Italian by its data, 0x0410. Port
    // item 0 saves "auto" and item 2 saves COM4. A stored port that is gone is saved back
    // unchanged when only the language changes.
    const Case cases[] = {
        {"language changed", "auto", "Test", -1, "auto", 0x0410, "Configurazione software"},
        {"port auto", "COM3", nullptr, 0, "auto", 0x0809, "Software configuration"},
        {"port by name", "auto", nullptr, 2, "COM4", 0x0809, "Software configuration"},
        {"stored port gone, language alone", "COM9", "Test", -1, "COM9", 0x0410, "Configurazione software"},
    };
    for (const Case& c : cases) {
        // Each case switches back to English first, so an Italian choice from the previous case
        // does not carry over.
        ASSERT_EQ(uiTexts->SelectLanguage(0x0809, true), 0);
        OpenOn(c.storedPort);
        if (c.language)
            Choose(page->LanguageComboBox, page->LanguageComboBox->findData(0x0410));
        if (c.port >= 0)
            Choose(page->ComPortComboBox, c.port);
        // Any change of language or port must enable saving.
        ASSERT_TRUE(page->SwInfoSaveButton->isEnabled()) << c.what;
        Click(page->SwInfoSaveButton);

        // A successful save disables the button again.
        EXPECT_FALSE(page->SwInfoSaveButton->isEnabled()) << c.what;
        EXPECT_EQ(uiTexts->LanguageId(), c.savedLanguage) << c.what;
        EXPECT_EQ(UserValue(QStringLiteral("LanguageId")).toInt(), c.savedLanguage) << c.what;
        EXPECT_EQ(UserValue(QStringLiteral("ComPort")).toString(), QString::fromLatin1(c.savedPort)) << c.what;
        EXPECT_EQ(global::Preferences.comPort, QString::fromLatin1(c.savedPort)) << c.what;
        // The texts message reached the menu and this page.
        EXPECT_EQ(menu->SoftwareCfgButton->text(), QString::fromUtf8(c.menuCaption)) << c.what;
        EXPECT_EQ(page->SwInfoSaveButton->text(),
                  c.savedLanguage == 0x0410 ? QStringLiteral("Salva") : QStringLiteral("Save")) << c.what;
    }
}

TEST_F(SaveTest, AFailedSaveKeepsTheButtonAndTheLanguage)
{
    OpenOn("auto");
    Choose(page->LanguageComboBox, page->LanguageComboBox->findData(0x0410));
    BlockUserValues();
    Click(page->SwInfoSaveButton);
    // A failed save leaves saving enabled, yet the chosen language is already in use on the page.
    EXPECT_TRUE(page->SwInfoSaveButton->isEnabled());
    EXPECT_EQ(uiTexts->LanguageId(), 0x0410);
    EXPECT_EQ(page->SwInfoSaveButton->text(), QStringLiteral("Salva"));
}

// ---- The update row

class UpdateRowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The scripted engine replaces the page's engine after the common set-up.
        page->SetUpdateEngine(&engine);
    }

    // The engine reaches state from idle; the page's timer ticks at each step.
    void Reach(int32_t state, int32_t checkResult = 1)
    {
        // The idle tick comes first, so the tick on state is always a change. The page redraws
        // only when the state changes, as the "as drawn" check in the next test shows.
        engine.state = usIdle;
        page->UpdateTimerTimer();
        engine.state = state;
        engine.checkResult = checkResult;
        page->UpdateTimerTimer();
    }
};

TEST_F(UpdateRowTest, OpeningFromTheMenuAsksForACheckAndEachStateShowsItsRow)
{
    // Opening from the menu sends the engine exactly one request, logged as "action 2 targets 2".
    Open();
    EXPECT_EQ(engine.log, Strings({"action 2 targets 2"}));
    EXPECT_EQ(StateText(), QStringLiteral("Checking..."));
    EXPECT_TRUE(page->UpdateTimer->isActive());
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Software configuration"));

    struct Case {
        int32_t state;
        int32_t checkResult;
        bool notes;
        const char* text;
        bool busy;
        const char* result;  // style of the result icon, or none when hidden
        bool install;
        bool link;
    };
    const char* ok = "PathSoftwareUpdateOkStyle";
    const char* ko = "PathSoftwareUpdateKoStyle";
    // The notes link shows only with a notes path and a ready installer. A failed check with a
    // ready installer shows two lines. usDownloading + 42 is shown as 42%.
    const Case cases[] = {
        {usProductDataError, 0, false, "Unable to get product data", false, nullptr, false, false},
        {usNoInstaller, 1, false, "The current version is up to date", false, ok, false, false},
        {usNoInstaller, 2, false, "An error occurred while connecting to the update server", false, ko, false, false},
        {usChecking, 0, false, "Checking...", true, nullptr, false, false},
        {usInstallerReady, 1, true, "Version 2.01.00-PR3 is ready to be installed", false, ok, true, true},
        {usInstallerReady, 1, false, "Version 2.01.00-PR3 is ready to be installed", false, ok, true, false},
        {usInstallerReady, 2, true,
         "An error occurred while connecting to the update server\n"
         "A pre-downloaded version 2.01.00-PR3 is ready to be installed",
         false, ko, true, true},
        {usDownloading + 42, 1, false, "Downloading... 42%", true, nullptr, false, false},
    };
    // The engine supplies this text for the product data error state.
    engine.stateText = QStringLiteral("Unable to get product data");
    for (const Case& c : cases) {
        engine.notes = c.notes ? QStringLiteral("/repo/relnotes_2.01.00.03-0.html") : QString();
        Reach(c.state, c.checkResult);
        EXPECT_EQ(StateText(), QString::fromUtf8(c.text)) << c.state;
        EXPECT_TRUE(page->SwUpdateLayout->isVisibleTo(page)) << c.state;
        EXPECT_EQ(page->SwUpdateIconCheckingPanel->isVisibleTo(page), c.busy) << c.state;
        EXPECT_EQ(page->SwUpdateIconCheckingPanel->Rotating(), c.busy) << c.state;
        EXPECT_EQ(page->SwUpdateIconResultPanel->isVisibleTo(page), c.result != nullptr) << c.state;
        if (c.result) {
            EXPECT_EQ(ui::StyleLookup(page->SwUpdateIconResultPanel), QString::fromLatin1(c.result)) << c.state;
        }
        EXPECT_EQ(page->SwUpdateInstallButton->isVisibleTo(page), c.install) << c.state;
        EXPECT_EQ(page->SwUpdateNotesLabel->isVisibleTo(page), c.link) << c.state;
        EXPECT_FALSE(page->SwUpdateCheckButton->isVisibleTo(page));
    }

    // A tick with the state last shown draws nothing again, whatever else changed.
    page->SwUpdateStateLabel->setText(QStringLiteral("as drawn"));
    engine.checkResult = 2;
    page->UpdateTimerTimer();
    EXPECT_EQ(StateText(), QStringLiteral("as drawn"));

    // The page's own timer shows each new state.
    engine.state = usIdle;
    // Only the page's own timer runs here. Going idle hides the row, and no new request is sent.
    ASSERT_TRUE(testsupport::waitFor([&] { return !page->SwUpdateLayout->isVisibleTo(page); }));
    EXPECT_EQ(engine.log, Strings({"action 2 targets 2"})) << "the timer only looks";
}

TEST_F(SettingsTest, WithoutAnUpdateThreadTheRowKeepsItsLook)
{
    // The settings test sets no engine, so the state text stays empty while the row and timer stay
    // on.
    Open();
    EXPECT_EQ(StateText(), QString());
    EXPECT_TRUE(page->SwUpdateLayout->isVisibleTo(page));
    EXPECT_TRUE(page->UpdateTimer->isActive());
}

TEST_F(SettingsTest, AnUpdateThreadThatNeverRunsLeavesTheCheckShowing)
{
    // "noswupgrade": the start timer makes the thread and does not start it.
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    ASSERT_NE(mainForm->Updater(), nullptr);
    Open();
    // Opening the page records a user check for the thread, even though the thread never runs to
    // act on it.
    EXPECT_EQ(mainForm->Updater()->PendingAction(), uaUserCheck);
    EXPECT_EQ(mainForm->Updater()->NotificationTargets(), 2);
    page->UpdateTimerTimer();
    EXPECT_EQ(StateText(), QStringLiteral("Checking..."));
    EXPECT_TRUE(page->SwUpdateIconCheckingPanel->Rotating());
    EXPECT_FALSE(page->SwUpdateIconResultPanel->isVisibleTo(page));
}

TEST_F(UpdateRowTest, ReleaseNotesAndBackWithoutANewCheck)
{
    // The notes file lives in a temporary folder that is removed with it at the end of the test.
    QTemporaryDir folder;
    const QString notes = folder.filePath(QStringLiteral("relnotes_2.01.00.03-0.html"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p>Faster firmware upgrade</p></body></html>");
    }
    engine.notes = notes;
    Open();
    Reach(usInstallerReady);
    ASSERT_TRUE(page->SwUpdateNotesLabel->isVisibleTo(page));

    Click(page->SwUpdateNotesLabel);
    EXPECT_EQ(page->TabControl->TabIndex(), TSettingsForm::tabSwUpdateNotes);
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Dravik 2.01.00 Pre-release 3 - What's new"));
    // The update timer stops while the notes tab is shown and runs again after Back.
    EXPECT_FALSE(page->UpdateTimer->isActive());
    EXPECT_TRUE(page->SwUpdateNotesWebBrowser->toPlainText().contains(QStringLiteral("Faster firmware upgrade")));
    EXPECT_EQ(page->SwUpdateNotesWebBrowser->document()->defaultFont().family(), QStringLiteral("Verdana"));
    // The non-VG layout that holds the browser fills the notes layout exactly.
    EXPECT_EQ(page->SwUpdateNotesNonVGLayout->geometry(), page->SwUpdateNotesLayout->rect());

    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->TabIndex(), TSettingsForm::tabSwInfo);
    EXPECT_EQ(mainForm->currentPage, page);
    EXPECT_TRUE(page->UpdateTimer->isActive());
    EXPECT_EQ(engine.log, Strings({"action 2 targets 2"})) << "no new check";

    // A second Back leaves the page. Opening it from the menu again sends a second request.
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    Open();
    EXPECT_EQ(engine.log, Strings({"action 2 targets 2", "action 2 targets 2"})) << "the menu asks again";
}

TEST_F(UpdateRowTest, InstallAsksThenStartsTheInstallerAndClosesTheProgram)
{
    Open();
    Reach(usInstallerReady);
    ASSERT_TRUE(page->SwUpdateInstallButton->isVisibleTo(page));
    // The log is cleared, so the checks below see only the installer runs.
    engine.log.clear();
    Popups popups;
    const QString question = QStringLiteral(
        "Program will be closed and Dravik 2.01.00 Pre-release 3 will be installed. Would you like to continue?");

    popups.answers = Strings({"buttonNo"});
    Click(page->SwUpdateInstallButton);
    EXPECT_EQ(engine.log, QStringList());

    // The first run is set to fail to start the installer, so the window must stay visible.
    engine.installerStarts = false;
    popups.answers = Strings({"buttonYes"});
    Click(page->SwUpdateInstallButton);
    EXPECT_EQ(engine.log, Strings({"run 1"}));
    EXPECT_TRUE(mainForm->isVisible()) << "the installer did not start";

    engine.installerStarts = true;
    popups.answers = Strings({"buttonYes"});
    Click(page->SwUpdateInstallButton);
    EXPECT_EQ(engine.log, Strings({"run 1", "run 1"}));
    EXPECT_FALSE(mainForm->isVisible());
    // The same question is asked at each of the three presses, including the one answered No.
    EXPECT_EQ(popups.texts, QStringList({question, question, question}));
}

// ---- Texts

TEST_F(UpdateRowTest, ALanguageFileReachesEveryCaption)
{
    // The C++ "\\n" writes a backslash and n into the file, which the header shows as a line
    // break. %s, %u and %%, as in "Scarico %u%%", are filled as in printf, giving "Scarico 7%".
    AddLanguage("ITA", 0x0410,
                "[Common]\nBackButton=indietro\nHomeButton=home page\n"
                "[SW Info]\nHeaderTitle=Configurazione\\nsoftware\nVersion=Versione :\nSwUpdateNotes=Novità\n"
                "SwUpdateInstall=Installa\nLanguage=Lingua :\nComPort=Porta COM :\nSaveButton=Salva\n"
                "SwUpdateChecking=Verifica...\nSwUpdateUpdated=Aggiornato\nSwUpdateRemoteError=Server assente\n"
                "SwUpdateReadyInstallOk=Pronta la %s\nSwUpdateReadyInstallKo=Pronta da prima la %s\n"
                "SwUpdateDownloading=Scarico %u%%\n"
                "SwUpdateInstallHint=Chiudo e installo %s %s?\n");
    Start();
    page->SetUpdateEngine(&engine);
    // Italian is selected after the forms are created, and selecting it must return 0.
    ASSERT_EQ(uiTexts->SelectLanguage(0x0410, true), 0);
    Open();

    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {page->BackButton, "indietro"}, {page->HomeButton, "home page"}, {page->SwUpdateNotesLabel, "Novità"},
        {page->SwUpdateInstallButton, "Installa"}, {page->SwInfoSaveButton, "Salva"}};
    for (const auto& [button, text] : buttons)
        EXPECT_EQ(button->text(), QString::fromUtf8(text)) << button->objectName().toStdString();
    const std::pair<QLabel*, const char*> labels[] = {
        {page->VersionTagLabel, "Versione :"}, {page->LanguageLabel, "Lingua :"}, {page->ComPortLabel, "Porta COM :"},
        {page->HeaderTitleLabel, "Configurazione\nsoftware"}};
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), QString::fromUtf8(text)) << label->objectName().toStdString();

    struct Case {
        int32_t state;
        int32_t checkResult;
        const char* text;
    };
    const Case cases[] = {
        {usChecking, 0, "Verifica..."},
        {usNoInstaller, 1, "Aggiornato"},
        {usNoInstaller, 2, "Server assente"},
        {usInstallerReady, 1, "Pronta la 2.01.00-PR3"},
        {usInstallerReady, 2, "Server assente\nPronta da prima la 2.01.00-PR3"},
        {usDownloading + 7, 1, "Scarico 7%"},
    };
    for (const Case& c : cases) {
        Reach(c.state, c.checkResult);
        EXPECT_EQ(StateText(), QString::fromUtf8(c.text)) << c.state;
    }

    Popups popups;
    popups.answers = Strings({"buttonNo"});
    Click(page->SwUpdateInstallButton);
    // The two %s are filled with the product name and the version to install.
    EXPECT_EQ(popups.texts, Strings({"Chiudo e installo Dravik 2.01.00 Pre-release 3?"}));
}

// ---- The real update thread

// The update thread of the program against the HTTPS update server peer, which offers a newer installer with its
// release notes. A runtime folder of its own keeps the cycle lock apart from other programs' on this machine.
class RealUpdaterTest : public SettingsTest {
protected:
    void SetUp() override
    {
        // The runtime folder is made first and restricted to its owner. XDG_RUNTIME_DIR points at
        // it before the common set-up starts the program.
        ASSERT_TRUE(QDir().mkpath(path("runtime")));
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        runtime = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
        SettingsTest::SetUp();
        page->SetUpdateEngine(&threadEngine);
    }

    // Appends an encoded version block to the given body. By default the body is a shell script
    // that exits with 0.
    static QByteArray Versioned(const char* version, const QByteArray& body = "#!/bin/sh\nexit 0\n")
    {
        platform::VersionBlock block;
        block.set(QStringLiteral("FixedFileVersion"), QString::fromLatin1(version));
        block.set(QStringLiteral("FixedProductVersion"), QString::fromLatin1(version));
        block.set(QStringLiteral("ProductRevision"), QStringLiteral("20240102"));
        block.set(QStringLiteral("InternalName"), QStringLiteral("TestCo;dravik"));
        return body + platform::encodeVersionBlock(block);
    }

    std::unique_ptr<testsupport::ScopedEnv> runtime;
    peers::TestCa ca;
    // The server's certificate is issued by ca, whose file is written later for the thread's
    // settings.
    peers::UpdateServerPeer server {ca.issueServerCertificate()};
    TSoftwareUpdaterThread thread;
    TUpdaterThreadEngine threadEngine {thread};
};

TEST_F(RealUpdaterTest, OpenedFromTheMenuItChecksShowsTheReadyInstallerWithItsNotesAndStartsIt)
{
    // The installer tells its arguments, so the test sees it started.
    const QByteArray marker = QFile::encodeName(path("installer-arguments"));
    // The script writes its arguments, each followed by '|', to a .tmp file and then renames it.
    // The marker therefore appears only once it is complete.
    const QByteArray installer =
        Versioned("2.1.0.0", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker
                                 + "'\nexit 0\n");
    // The check reply carries the installer's MD5 hash and its size in bytes.
    const QByteArray hash = QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex();
    server.setReplies("update/check",
                      {peers::HttpReply::json(R"({"availableVersion":"2.01.00.00","revision":"20240102",)"
                                              R"("filename":"setup.exe","hash":")" + hash + R"(","filesize":)" +
                                              QByteArray::number(installer.size()) +
                                              R"(,"releaseNotes":"<p>Faster firmware upgrade</p>"})")});
    peers::HttpReply download;
    download.headers = {{"Content-Type", "application/octet-stream"}};
    download.body = installer;
    server.setReplies("update/download", {download});

    ca.writeCaFile(path("ca.pem"));
    TUpdateServerSettings settings;
    settings.baseAddress = server.baseAddress();
    settings.caFile = path("ca.pem");
    thread.SetServer(settings);
    TUpdaterProgramInfo program;
    program.companyName = program.publisherName = QStringLiteral("TestCo");
    program.productName = QStringLiteral("Dravik");
    program.productId = 20;
    program.productUpdateKey = QStringLiteral("dravik");
    program.repositoryDir = path("swupdate");
    program.executablePath = path("dravik");
    QDir().mkpath(program.repositoryDir);
    {
        QFile file(program.executablePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Versioned("2.0.0.0"));
    }
    thread.SetProgram(program);

    // The page opens before the thread starts, so it shows the check as pending.
    Open();
    EXPECT_EQ(StateText(), QStringLiteral("Checking..."));
    EXPECT_TRUE(page->SwUpdateIconCheckingPanel->Rotating());
    thread.start();
    // Waits up to 30 seconds for the thread to check, download and report the ready installer.
    ASSERT_TRUE(testsupport::waitFor([&] { return page->SwUpdateNotesLabel->isVisibleTo(page); },
                                     std::chrono::seconds(30)))
        << StateText().toStdString();
    EXPECT_EQ(StateText(), QStringLiteral("Version 2.01.00 is ready to be installed"));
    EXPECT_TRUE(page->SwUpdateInstallButton->isVisibleTo(page));
    Click(page->SwUpdateNotesLabel);
    EXPECT_TRUE(page->SwUpdateNotesWebBrowser->toPlainText().contains(QStringLiteral("Faster firmware upgrade")));
    EXPECT_EQ(server.requests().front().target, "/update/check");

    Click(page->BackButton);
    Popups popups;
    popups.answers = Strings({"buttonYes"});
    Click(page->SwUpdateInstallButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(QFile::decodeName(marker)); }));
    QFile arguments(QFile::decodeName(marker));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The installer was started with /upgrade and /run, and the program window is then hidden.
    EXPECT_EQ(arguments.readAll(), QByteArray("/upgrade|/run|"));
    EXPECT_FALSE(mainForm->isVisible());
}

} // namespace
