#pragma once

#include "shared/UiTextHandler.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/HttpGatewaySim.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/PageDriving.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <bit>
#include <functional>
#include <map>
#include <memory>

namespace tolvane {

// A small plant in the system database of an application context: panel boards, measure groups, gateways each
// served by a Modbus gateway simulator and a web simulator on loopback, and devices behind them. No communication
// thread runs ("nosample"): a test sets the states itself, or starts one gateway's thread against its simulators.
class TPlant {
public:
    explicit TPlant(global::TAppContext& app) : m_app(app) { app.CmdLineSwitches.nosample = 1; }

    // Device models of the plant: a meter and a breaker with a "State", as the model table of the library has them.
    static constexpr int32_t kMeterModel = 902;
    static constexpr int32_t kBreakerModel = 907;
    static void LoadModels()
    {
        if (!SensorModels.FindDeviceModel(kBreakerModel))
            SensorModels.Load(kModelRows, 0);
    }
    // The plant's models and the rows given, each row linked to the forms that exist now (its configuration
    // panel); the fixture empties the table again when it ends.
    static void LoadModelsLinkedToForms(const QString& rows)
    {
        SensorModels.Clear();
        SensorModels.SetFormFinder([](const QString& name) -> QObject* { return FindForm(name); });
        SensorModels.Load(kModelRows + rows, 0);
        SensorModels.SetFormFinder({});
    }
    static inline const QString kModelRows =
        QStringLiteral("902;1;Meter;M1;Std;;0;0;0;1;0\n907;30;Breaker;B3;Std;;0;0;0;1;0\n");

    TRack* Rack(const QString& name, const QString& description = QString())
    {
        auto rack = std::make_unique<TRack>(name, description, -1);
        TRack* kept = rack.get();
        EXPECT_EQ(m_app.Racks.Insert(rack, m_app.SystemDb), QString());
        return kept;
    }

    TMeasureGroup* Group(const QString& name, const QString& description = QString())
    {
        auto group = std::make_unique<TMeasureGroup>(name, description, -1, m_app.Loads);
        TMeasureGroup* kept = group.get();
        EXPECT_EQ(m_app.MeasureGroups.Insert(group, m_app.SystemDb), QString());
        return kept;
    }

    // A gateway at the address of a new Modbus simulator.
    TGateway* Gateway(const QString& name, const QString& description = QString())
    {
        auto modbus = std::make_unique<peers::ModbusGatewaySim>();
        const QString address = QStringLiteral("127.0.0.1:%1").arg(modbus->port());
        auto gateway = std::make_unique<TGateway>(name, description, address, -1);
        TGateway* kept = gateway.get();
        EXPECT_EQ(m_app.Gateways.Insert(gateway, m_app.SystemDb), QString());
        m_modbus[kept] = std::move(modbus);
        m_web[kept] = std::make_unique<peers::HttpGatewaySim>();
        return kept;
    }

    TSensor* Device(TGateway* gateway, const QString& name, int32_t model, uint8_t unitId)
    {
        LoadModels();
        std::unique_ptr<TSensor> device(CreateSensor(name, unitId, model, -1));
        EXPECT_NE(device, nullptr);
        if (!device)
            return nullptr;
        device->loadId = kLoadOthers;  // as a new device of the devices page has it
        TSensor* kept = device.get();
        EXPECT_EQ(gateway->InsertSensor(device, m_app.SystemDb, m_app.Gateways), QString());
        return kept;
    }

    peers::ModbusGatewaySim& Modbus(const TGateway* gateway) { return *m_modbus.at(gateway); }

    // Serves value for the device's variable at the registers its family table names, encoded as the device
    // encodes it, so the device's next read of it gives value ("I1 = 85 A").
    void SetValue(const TSensor* device, const QString& name, double value)
    {
        const TVariable* variable = device->GetVariable(name, true);
        ASSERT_NE(variable, nullptr) << name.toStdString();
        TVariable encoder(variable->def, const_cast<TSensor*>(device));
        switch (variable->def->valueType) {
        case vtDouble: encoder.writeValue = std::bit_cast<uint64_t>(value); break;
        case vtInt: encoder.writeValue = uint32_t(int32_t(value)); break;
        default: encoder.writeValue = uint32_t(value); break;
        }
        peers::ModbusGatewaySim& sim = Modbus(device->gateway);
        const int function = variable->ReadFunction() & 0x7F;
        const uint16_t address = variable->RegisterAddress();
        if (variable->Format() == rfBit) {
            if (function == 1)
                sim.setCoil(device->unitId, address, value != 0);
            else
                sim.setDiscreteInput(device->unitId, address, value != 0);
            return;
        }
        uint16_t words[4] = {};
        encoder.EncodeWrite(words);
        if (variable->Format() == rfExceptionStatus) {
            sim.setExceptionStatus(device->unitId, uint8_t(words[0]));
            return;
        }
        QList<uint16_t> list(words, words + std::max<uint32_t>(1, TVariable::FormatSize(variable->Format()) / 2));
        ASSERT_TRUE(function == 3 || function == 4) << name.toStdString() << " is not read from registers";
        if (function == 3)
            sim.setHoldingRegisters(device->unitId, address, list);
        else
            sim.setInputRegisters(device->unitId, address, list);
    }
    peers::HttpGatewaySim& Web(const TGateway* gateway) { return *m_web.at(gateway); }

private:
    global::TAppContext& m_app;
    std::map<const TGateway*, std::unique_ptr<peers::ModbusGatewaySim>> m_modbus;
    std::map<const TGateway*, std::unique_ptr<peers::HttpGatewaySim>> m_web;
};

// A temporary profile (home, machine and user values), a work folder with a system database holding the three
// built-in users (PINs 11111, 22222, 33333 with permissions 0x1F, 0x1E, 0x1C) and the main window with its pages.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpProfile();
        CreateContext();
    }

    // Home, machine values with the initial PINs, user values and an empty language folder.
    void SetUpProfile()
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = std::make_unique<testsupport::ScopedEnv>("HOME", m_dir.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path("machine"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("user"));
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/TestCo"),
                          QStringLiteral("Tolvane"));
        machine.setValue(QStringLiteral("InitialPinAdministrator"), QStringLiteral("11111"));
        machine.setValue(QStringLiteral("InitialPinInstaller"), QStringLiteral("22222"));
        machine.setValue(QStringLiteral("InitialPinUser"), QStringLiteral("33333"));
        machine.sync();
        QDir().mkpath(path("lang"));
    }

    // The application context and the text handler over the language folder as it stands now.
    void CreateContext()
    {
        app = std::make_unique<global::TAppContext>();
        app->Config.companyName = QStringLiteral("TestCo");
        app->Config.registryKeyName = QStringLiteral("Tolvane");
        app->Config.productName = QStringLiteral("Tolvane");
        app->Config.dataFolderName = QStringLiteral("Tolvane");
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("tolvane"),
                                                   TUiTextHandler::TOptions{.requireLanguageName = true});
    }

    void TearDown() override
    {
        mainForm.reset();
        plant.reset();
        uiTexts.reset();
        app.reset();
        // Rows may point at forms that are gone now.
        SensorModels.Clear();
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The main window and its pages, not shown (so no start-up runs).
    void CreateForms(const QStringList& arguments = {})
    {
        mainForm = std::make_unique<TMainForm>(*app, *uiTexts, arguments);
        menu = new TMenuForm(*mainForm);
        login = new TLoginForm(*mainForm);
        logout = new TLogoutForm(*mainForm);
        mainForm->SetForms(nullptr, menu, login, logout, nullptr);
    }

    // Shows the main window for page tests: its start-up runs (and fails, there being no resource library beside
    // the test), and is then forgotten, so no start-up error pop-up comes.
    void ShowMainWindow()
    {
        mainForm->show();
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        mainForm->startupError.clear();
    }

    // Opens a system database in the work folder, as the start-up would, with a disabled user of PIN 44444.
    void OpenDatabase()
    {
        app->Config.workDir = path("work");
        ASSERT_TRUE(QDir().mkpath(app->Config.workDir));
        QString error;
        ASSERT_TRUE(OpenSystemDatabase(*app, error)) << error.toStdString();
        auto disabled = std::make_unique<TUser>(QStringLiteral("DISABLED"), QStringLiteral("44444"), false, 0x1F, 0);
        ASSERT_EQ(app->Users.Insert(disabled, app->SystemDb), QString());
    }

    // The plant builder over the database that OpenDatabase opened.
    TPlant& Plant()
    {
        if (!plant)
            plant = std::make_unique<TPlant>(*app);
        return *plant;
    }

    std::unique_ptr<global::TAppContext> app;
    std::unique_ptr<TPlant> plant;
    std::unique_ptr<TUiTextHandler> uiTexts;
    std::unique_ptr<TMainForm> mainForm;
    TMenuForm* menu = nullptr;
    TLoginForm* login = nullptr;
    TLogoutForm* logout = nullptr;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
};

} // namespace tolvane
