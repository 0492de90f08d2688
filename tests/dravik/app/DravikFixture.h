#pragma once

// Dravik's main window and forms on a temporary profile, for in-process tests of its pages.

#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/field/Globals.h"
#include "dravik/forms/Forms.h"
#include "platform/ResourceLibrary.h"
#include "shared/SwUpdatr.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/FileChooser.h"
#include "shared/ui/Splash.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/peers/ModuleBusSim.h"
#include "tests/support/ConfiguratorTesting.h"
#include "tests/support/PageDriving.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <memory>

// A temporary profile (home, machine and user values, an empty language folder), the identity TestCo/Dravik with
// its key, the test catalogue and an empty project (ModuleFixture). CreateForms makes the main window and every
// form as the program does, with a scripted file chooser; nothing is shown until ShowMainWindow.
class DravikFixture : public ModuleFixture {
protected:
    // Dravik's language files, as the entry point reads them.
    static constexpr TUiTextHandler::TOptions kTextOptions{.decodeLinesAtLoad = true};

    DravikFixture()
    {
        TSoftwareUpdaterThread::SetInstanceFactory([]() -> std::unique_ptr<TSoftwareUpdaterThread> {
            return std::make_unique<IdleUpdater>();
        });
        m_home = std::make_unique<testsupport::ScopedEnv>("HOME", QFile::encodeName(m_profile.path()));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path("machine"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("user"));
        QDir().mkpath(path("lang"));
        QDir().mkpath(path("projects"));
        ResetGlobals();
        SetIdentity();
        SetUserValue(QStringLiteral("DataDir"), path("projects"));
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("dravik"), kTextOptions);
    }

    ~DravikFixture() override
    {
        forms = dravik::TForms();
        mainForm.reset();
        uiTexts.reset();
        m_bus.reset();
        ResetGlobals();
    }

    static void ResetGlobals()
    {
        using namespace dravik::global;
        Config = TConfig();
        Preferences = TPreferences();
        CmdLineSwitches = TCmdLineSwitches();
        Data = TData();
        Config.appDataDir.clear();
    }

    // The identity the resource library would give; the start-up replaces it when it reads the library.
    void SetIdentity()
    {
        dravik::global::TConfig& config = dravik::global::Config;
        config.companyName = QStringLiteral("TestCo");
        config.publisherName = QStringLiteral("TestCo");
        config.productName = QStringLiteral("Dravik");
        config.productId = 20;
        config.registryKeyName = QStringLiteral("Dravik");
        config.defaultFolderName = QStringLiteral("Dravik");
        config.appDataDir = path("appdata");
        dravik::global::Preferences.comPort = QStringLiteral("auto");
        dravik::global::Preferences.dataDir = path("projects");
    }

    QString path(const QString& name) const { return m_profile.filePath(name); }
    QString path(const char* name) const { return path(QString::fromUtf8(name)); }

    void SetMachineValue(const QString& name, const QVariant& value)
    {
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/TestCo"),
                          QStringLiteral("Dravik"));
        machine.setValue(name, value);
    }
    void SetUserValue(const QString& name, const QVariant& value)
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/TestCo"),
                       QStringLiteral("Dravik"));
        user.setValue(name, value);
    }
    void RemoveUserValue(const QString& name)
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/TestCo"),
                       QStringLiteral("Dravik"));
        user.remove(name);
    }
    QVariant UserValue(const QString& name) const
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/TestCo"),
                       QStringLiteral("Dravik"));
        return user.value(name);
    }

    // A language file "dravik.<code>.lng" in the language folder, and a new text handler that lists it; the main
    // window and the forms are closed first (they hold the old handler) and must be made again.
    void AddLanguage(const char* code, uint16_t id, const QByteArray& body, const QByteArray& name = "Test")
    {
        forms = dravik::TForms();
        mainForm.reset();
        QFile file(QDir(path("lang")).filePath(QStringLiteral("dravik.%1.lng").arg(QString::fromLatin1(code))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Identification]\nLanguageName=" + name + "\nLanguageId=" + QByteArray::number(id) + "\n" + body);
        file.close();
        uiTexts.reset();
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("dravik"), kTextOptions);
    }

    // The catalogue of the resource library beside the test binary in place of the test one, as the start-up
    // loads it. Model types of it the tests use:
    static constexpr int32_t kBreakerStateType = 11;
    static constexpr int32_t kMeterType = 23;
    static void LoadShippedCatalogue()
    {
        dravik::ModuleModels.Clear();
        platform::ResourceLibrary library;
        ASSERT_EQ(library.loadBesideExecutable(QStringLiteral("DravikR")), QString());
        dravik::ModuleModels.LoadCatalogue(library.utf16Text(302).value_or(QString()));
    }

    // The main window and every form, as the entry point makes them; arguments are the command line.
    void CreateForms(const QStringList& arguments = {})
    {
        mainForm = std::make_unique<dravik::TMainForm>(*uiTexts, arguments);
        forms = dravik::CreateForms(*mainForm);
        menu = forms.menu;
        auto chooser = std::make_unique<ScriptedFileChooser>();
        files = chooser.get();
        mainForm->SetFileChooser(std::move(chooser));
    }

    // Shows the main window without the splash wait: its start-up runs on the shipped catalogue (the test one is
    // dropped first), the menu is shown, the start timer is stopped before it fires. A start-up error (no resource
    // library beside the binary) is dropped.
    void ShowMainWindow()
    {
        dravik::ModuleModels.Clear();
        TSplashForm* splash = forms.splash.get();
        mainForm->SetForms(nullptr, menu);
        mainForm->show();
        mainForm->SetForms(splash, menu);
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        mainForm->startupError.clear();
    }

    // The simulated interface and its module bus on a pseudo-terminal, its path the ComPort preference (also as
    // the user value, so a start-up reads it).
    peers::ModuleBusSim& Bus()
    {
        if (!m_bus) {
            m_bus = std::make_unique<peers::ModuleBusSim>();
            dravik::global::Preferences.comPort = m_bus->devicePath();
            SetUserValue(QStringLiteral("ComPort"), m_bus->devicePath());
        }
        return *m_bus;
    }

    // The project file path in the profile's project folder.
    QString ProjectPath(const char* name) const { return QDir(path("projects")).filePath(QString::fromUtf8(name)); }

    std::unique_ptr<TUiTextHandler> uiTexts;
    std::unique_ptr<dravik::TMainForm> mainForm;
    dravik::TForms forms;
    dravik::TMenuForm* menu = nullptr;
    ScriptedFileChooser* files = nullptr;

private:
    QTemporaryDir m_profile;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
    std::unique_ptr<peers::ModuleBusSim> m_bus;
};
