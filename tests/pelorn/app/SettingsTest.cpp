// Pelorn's settings page offscreen: the version, the language saved alone to the preferences, the update row
// redrawn in the new language, the check left at "Checking..." without a running thread, and the installation
// closing Pelorn by its own rules.
#include "tests/pelorn/app/PelornFixture.h"

#include "shared/ui/Tabs.h"

#include <QComboBox>

using namespace pelorn;

namespace {

class SettingsTest : public PelornFixture {
protected:
    // Italian and English beside the program; the program started in English without a running update thread.
    void SetUp() override
    {
        AddLanguage("ENG", 2057, "English", "");
        AddLanguage("ITA", 1040, "Italiano",
                    "[SW Info]\nHeaderTitle=Configurazione software\nSwUpdateUpdated=Versione aggiornata\n"
                    "Language=Lingua :\n[Common]\nBackButton=indietro\n");
        SetUserValue(QStringLiteral("LanguageId"), 2057);
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ASSERT_EQ(mainForm->startupError, QString());
        RunStartTimer();
    }

    // As the user opens the page: Software configuration on the main menu.
    void Open()
    {
        mainForm->ShowMainMenu();
        Click(menu->SoftwareCfgButton);
        ASSERT_EQ(mainForm->currentPage, settings);
    }
    void ChooseLanguage(const char* name)
    {
        Choose(settings->LanguageComboBox, settings->LanguageComboBox->findText(QString::fromUtf8(name)));
    }

    ScriptedUpdateEngine engine;
};

// A fresh install: beside the program only the English file the build puts there.
class ShippedLanguageTest : public PelornFixture {
protected:
    void SetUp() override
    {
        const QString shipped = qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/pelorn/Pelorn.ENU.lng");
        ASSERT_TRUE(QFile::copy(shipped, QDir(path("lang")).filePath(QStringLiteral("Pelorn.ENU.lng"))))
            << shipped.toStdString();
        uiTexts.reset();
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("pelorn"));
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
    const Case cases[] = {{0x0409, 0x0409, "English"}, {0x0809, 0x0409, "English"}, {0x0410, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        mainForm.reset();
        SetUserValue(QStringLiteral("LanguageId"), c.user);
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        ASSERT_EQ(mainForm->startupError, QString());
        RunStartTimer();
        mainForm->ShowMainMenu();
        Click(menu->SoftwareCfgButton);
        ASSERT_EQ(mainForm->currentPage, settings);
        EXPECT_EQ(uiTexts->LanguageId(), c.chosen);
        QStringList items;
        for (int i = 0; i < settings->LanguageComboBox->count(); ++i)
            items << settings->LanguageComboBox->itemText(i);
        EXPECT_EQ(items, QStringList{QStringLiteral("English")});
        EXPECT_EQ(settings->LanguageComboBox->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(settings->LanguageLabel->text(), QStringLiteral("Language :"));
    }
}

TEST_F(SettingsTest, ShowsVersionAndLanguageWithoutPortControls)
{
    EXPECT_EQ(settings->VersionLabel->text(), QStringLiteral("Kestor configurator: 1.05.02")) << "design text";
    Open();
    EXPECT_EQ(settings->VersionLabel->text(),
              QStringLiteral("Pelorn: ") + global::Config.productVersion);
    EXPECT_EQ(settings->LanguageComboBox->currentText(), QStringLiteral("English"));
    EXPECT_FALSE(settings->SwInfoSaveButton->isEnabled());
    EXPECT_EQ(settings->findChild<QWidget*>(QStringLiteral("ComPortComboBox")), nullptr);
    EXPECT_EQ(settings->findChild<QWidget*>(QStringLiteral("ComPortLabel")), nullptr);
    EXPECT_EQ(settings->LanguageComboBox->nextInFocusChain(), settings->SwInfoSaveButton);
}

// The update thread exists but never runs: the check asked on opening stays at "Checking..." with the busy icon.
TEST_F(SettingsTest, WithTheThreadNeverStartedACheckStaysChecking)
{
    Open();
    EXPECT_EQ(Updater().PendingAction(), uaUserCheck);
    for (int tick = 0; tick < 3; ++tick)
        settings->UpdateTimerTimer();
    EXPECT_EQ(settings->SwUpdateStateLabel->text(), QStringLiteral("Checking..."));
    EXPECT_TRUE(settings->SwUpdateIconCheckingPanel->isVisibleTo(settings));
    EXPECT_FALSE(settings->SwUpdateInstallButton->isVisibleTo(settings));
}

TEST_F(SettingsTest, SavingALanguageRedrawsTheHeaderAndStateAndWritesOnlyTheLanguage)
{
    settings->SetUpdateEngine(&engine);
    Open();
    engine.state = usNoInstaller;
    settings->UpdateTimerTimer();
    EXPECT_EQ(settings->SwUpdateStateLabel->text(), QStringLiteral("The current version is up to date"));
    QFile::remove(path("user/Software/Tevra/Pelorn.ini"));

    ChooseLanguage("Italiano");
    EXPECT_TRUE(settings->SwInfoSaveButton->isEnabled());
    Click(settings->SwInfoSaveButton);
    EXPECT_EQ(uiTexts->LanguageId(), 1040);
    EXPECT_EQ(settings->HeaderTitleLabel->text(), QStringLiteral("Configurazione software"));
    EXPECT_EQ(settings->SwUpdateStateLabel->text(), QStringLiteral("Versione aggiornata"));
    EXPECT_EQ(settings->LanguageLabel->text(), QStringLiteral("Lingua :"));
    EXPECT_EQ(menu->BackButton->text(), QStringLiteral("indietro")) << "every form re-read its texts";
    EXPECT_EQ(UserValueNames(), Strings({"LanguageId"}));
    EXPECT_EQ(UserValue(QStringLiteral("LanguageId")).toInt(), 1040);
    EXPECT_FALSE(settings->SwInfoSaveButton->isEnabled());
    EXPECT_EQ(engine.log.size(), 1) << "no second check: " << engine.log.join(u',').toStdString();

    // A change back to the current language: written again, the row drawn again though its state did not change.
    ChooseLanguage("English");
    ChooseLanguage("Italiano");
    settings->SwUpdateStateLabel->clear();
    QFile::remove(path("user/Software/Tevra/Pelorn.ini"));
    Click(settings->SwInfoSaveButton);
    EXPECT_EQ(settings->SwUpdateStateLabel->text(), QStringLiteral("Versione aggiornata"));
    EXPECT_EQ(UserValue(QStringLiteral("LanguageId")).toInt(), 1040);
}

TEST_F(SettingsTest, AFailedWriteKeepsSaveEnabledAndTheLanguageInUse)
{
    Open();
    QDir(path("user")).removeRecursively();
    QFile blocker(path("user"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ChooseLanguage("Italiano");
    Click(settings->SwInfoSaveButton);
    EXPECT_TRUE(settings->SwInfoSaveButton->isEnabled());
    EXPECT_EQ(uiTexts->LanguageId(), 1040);
    EXPECT_EQ(settings->HeaderTitleLabel->text(), QStringLiteral("Configurazione software"));
}

// Install with unsaved project changes: the installer starts, then Pelorn's closing question; Cancel keeps it open.
TEST_F(SettingsTest, InstallAsksTheProjectQuestionAndCancelKeepsPelornOpen)
{
    settings->SetUpdateEngine(&engine);
    Open();
    engine.state = usInstallerReady;
    settings->UpdateTimerTimer();
    ASSERT_TRUE(settings->SwUpdateInstallButton->isVisibleTo(settings));
    Devices.Modified = true;
    mainForm->show();
    Popups popups;
    popups.answers = Strings({"buttonYes", "buttonCancel"});
    Click(settings->SwUpdateInstallButton);
    ASSERT_EQ(popups.texts.size(), 2);
    EXPECT_EQ(popups.texts[0], QStringLiteral("Program will be closed and Pelorn 2.01.00 Pre-release 3 will be "
                                              "installed. Would you like to continue?"));
    EXPECT_EQ(popups.texts[1], QStringLiteral("Do you want to export project to a file?"));
    EXPECT_EQ(engine.log.last(), QStringLiteral("run 1"));
    EXPECT_TRUE(mainForm->isVisible());

    // No to the install question: nothing starts.
    popups.answers = Strings({"buttonNo"});
    engine.log.clear();
    Click(settings->SwUpdateInstallButton);
    EXPECT_EQ(engine.log, QStringList());
    EXPECT_TRUE(mainForm->isVisible());
}

} // namespace
