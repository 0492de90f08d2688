#pragma once

// Pelorn's main window and forms on a temporary profile, for in-process tests of its pages.

#include "pelorn/app/DeviceList.h"
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/Settings.h"
#include "pelorn/app/View.h"
#include "pelorn/app/View_Lmr.h"
#include "pelorn/app/View_Prv.h"
#include "pelorn/field/Communic.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "platform/ResourceLibrary.h"
#include "platform/SerialPort.h"
#include "shared/CommLog.h"
#include "shared/UiTextHandler.h"
#include "tests/pelorn/app/SimMeters.h"
#include "tests/support/ConfiguratorTesting.h"
#include "tests/support/PageDriving.h"
#include "tests/support/ScriptedUpdateEngine.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A temporary profile (home, machine and user values, an empty language folder), the identity of the shipped
// library (Tevra / Pelorn, product id 30), an empty catalogue and project. CreateForms makes the main window and
// every form as the program does, with a scripted file chooser; nothing is shown until ShowMainWindow.
class PelornFixture : public ::testing::Test {
protected:
    PelornFixture()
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
        ResetCommLog();
        SetIdentity();
        SetUserValue(QStringLiteral("DataDir"), path("projects"));
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("pelorn"));
    }

    ~PelornFixture() override
    {
        mainForm.reset();
        uiTexts.reset();
        platform::setExtraSerialPorts(QStringList());
        m_meters.reset();
        ResetGlobals();
        ResetCommLog();
    }

    // Each test is a program run of its own: its log file is named anew, in the folder its start-up gives.
    static void ResetCommLog()
    {
        pelorn::TheCommLog().reset();
        pelorn::SetCommLogFolder(QString());
    }

    static void ResetGlobals()
    {
        using namespace pelorn::global;
        Config = TConfig();
        Preferences = TPreferences();
        CmdLineSwitches = TCmdLineSwitches();
        Data = TData();
        pelorn::Devices.ClearDevices(true);
        pelorn::Devices.Modified = false;
        pelorn::Devices.LoadedFromFile = false;
        pelorn::Devices.ForceFwUpgrade = false;
        pelorn::Models.Clear();
    }

    // The identity the resource library gives; the start-up sets it again when it reads the library.
    void SetIdentity()
    {
        pelorn::global::TConfig& config = pelorn::global::Config;
        config.companyName = QStringLiteral("Tevra");
        config.publisherName = QStringLiteral("Tevra");
        config.productName = QStringLiteral("Pelorn");
        config.productId = 30;
        config.productUpdateKey = QStringLiteral("pelorn");
        config.registryKeyName = QStringLiteral("Pelorn");
        config.defaultFolderName = QStringLiteral("Pelorn");
        config.appDataDir = path("appdata");
        pelorn::global::Preferences.DataDir = path("projects");
    }

    QString path(const QString& name) const { return m_profile.filePath(name); }
    QString path(const char* name) const { return path(QString::fromUtf8(name)); }

    void SetMachineValue(const QString& name, const QVariant& value)
    {
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/Tevra"),
                          QStringLiteral("Pelorn"));
        machine.setValue(name, value);
    }
    void SetUserValue(const QString& name, const QVariant& value)
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/Tevra"),
                       QStringLiteral("Pelorn"));
        user.setValue(name, value);
    }
    QVariant UserValue(const QString& name) const
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/Tevra"),
                       QStringLiteral("Pelorn"));
        return user.value(name);
    }
    QStringList UserValueNames() const
    {
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/Tevra"),
                       QStringLiteral("Pelorn"));
        return user.allKeys();
    }

    // A language file "pelorn.<code>.lng" in the language folder, and a new text handler that lists it; the main
    // window and the forms are closed first (they hold the old handler) and must be made again.
    void AddLanguage(const char* code, uint16_t id, const QByteArray& name, const QByteArray& body)
    {
        mainForm.reset();
        QFile file(QDir(path("lang")).filePath(QStringLiteral("pelorn.%1.lng").arg(QString::fromLatin1(code))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Identification]\nLanguageName=" + name + "\nLanguageId=" + QByteArray::number(id) + "\n" + body);
        file.close();
        uiTexts.reset();
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("pelorn"));
    }

    // The main window and every form, as the entry point makes them; arguments are the command line.
    void CreateForms(const QStringList& arguments = {})
    {
        mainForm = std::make_unique<pelorn::TMainForm>(*uiTexts, arguments);
        pelorn::CreateForms(*mainForm);
        menu = pelorn::Forms().menu;
        settings = pelorn::Forms().settings;
        auto chooser = std::make_unique<ScriptedFileChooser>();
        files = chooser.get();
        mainForm->SetFileChooser(std::move(chooser));
    }

    // Shows the main window along the program's start-up with "-nosplash" (unless the arguments say otherwise):
    // resource library, machine and user values, the menu. The start and header timers are stopped before they
    // fire; the tests run them by hand. A start-up error stays in startupError.
    void ShowMainWindow(QStringList arguments = {QStringLiteral("-nosplash")})
    {
        CreateForms(arguments);
        mainForm->show();
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
    }

    // Runs the start timer's step as it fires; the update thread then exists (an IdleUpdater).
    void RunStartTimer() { mainForm->StartTimerTimer(); }
    IdleUpdater& Updater() { return static_cast<IdleUpdater&>(*mainForm->Updater()); }

    // The simulated meters, their lines listed after the system's serial ports.
    SimMeters& Meters()
    {
        if (!m_meters) {
            m_meters = std::make_unique<SimMeters>();
            platform::setExtraSerialPorts(m_meters->SerialPorts());
        }
        return *m_meters;
    }

    // A file in the profile's project folder; a copy of a test project there.
    QString ProjectPath(const char* name) const { return QDir(path("projects")).filePath(QString::fromUtf8(name)); }
    QString CopyProject(const char* name)
    {
        const QString target = ProjectPath(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(SUITE_PELORN_PROJECT), target));
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

    // A device of a project written by WriteProject: catalogue model, Modbus address (the M-Bus primary address
    // too on the M-Bus line), name.
    struct ProjectDevice {
        uint16_t model;
        int address;
        const char* name;
    };
    // A project file in the project folder whose channel is one of the simulated meters' (RTU and M-Bus 8N1 at
    // their line speeds, short time-outs; the gateway on 127.0.0.1).
    // gatewayPort: another Modbus TCP server on 127.0.0.1 than the simulated gateway.
    QString WriteProject(const char* fileName, SimMeters::Channel channel, const QList<ProjectDevice>& devices,
                         int gatewayPort = 0)
    {
        SimMeters& meters = Meters();
        QString channelXml;
        switch (channel) {
        case SimMeters::Channel::Rtu:
            channelXml = QStringLiteral("<protocol>modbus-rtu</protocol><com_port>%1</com_port><baudrate>%2</baudrate>"
                                        "<parity>0</parity><timeout>200</timeout>")
                             .arg(meters.RtuPort())
                             .arg(SimMeters::kRtuBaudRate);
            break;
        case SimMeters::Channel::MBus:
            channelXml = QStringLiteral("<protocol>m-bus</protocol><com_port>%1</com_port><baudrate>%2</baudrate>"
                                        "<parity>0</parity>")
                             .arg(meters.MBusPort())
                             .arg(SimMeters::kMBusBaudRate);
            break;
        case SimMeters::Channel::Gateway:
            channelXml = QStringLiteral("<protocol>modbus-tcp</protocol><ip_address>127.0.0.1</ip_address>"
                                        "<port>%1</port><read_timeout>500</read_timeout>")
                             .arg(gatewayPort ? gatewayPort : meters.GatewayPort());
            break;
        }
        QString items;
        for (const ProjectDevice& d : devices) {
            items += QStringLiteral("<item><model>0x%1</model><modbus_addr>%2</modbus_addr>")
                         .arg(d.model, 4, 16, QLatin1Char('0'))
                         .arg(d.address);
            if (channel == SimMeters::Channel::MBus)
                items += QStringLiteral("<mbus_addr>%1</mbus_addr>").arg(d.address);
            items += QStringLiteral("<name>%1</name></item>").arg(QString::fromUtf8(d.name).toHtmlEscaped());
        }
        const QString path = ProjectPath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><communication_channel>%1"
                                  "</communication_channel>%2</devices>")
                       .arg(channelXml, items)
                       .toUtf8());
        return path;
    }
    // Imports the file through the menu's Import button, as the user does.
    void ImportProject(const QString& path)
    {
        files->Choose(path);
        menu->ImportButton->click();
        menu->UpdateButtons();
    }

    static int DeviceCount()
    {
        platform::ReadLockGuard lock(pelorn::Devices.Lock);
        return int(pelorn::Devices.List().size());
    }

    std::unique_ptr<TUiTextHandler> uiTexts;
    std::unique_ptr<pelorn::TMainForm> mainForm;
    pelorn::TMenuForm* menu = nullptr;
    pelorn::TSettingsForm* settings = nullptr;
    ScriptedFileChooser* files = nullptr;

private:
    QTemporaryDir m_profile;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
    std::unique_ptr<SimMeters> m_meters;
};
