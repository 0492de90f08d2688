#pragma once

// The consumption views offscreen over a recorded plant: the clock and the time zone pinned, standard and custom
// loads, measure groups, a gateway with devices of the three measure types and an I/O module, and the yearly
// databases of two years written by the recorder's own writer.

#include "tests/tolvane/shell/ShellFixture.h"
#include "tests/tolvane/views/RecordConsumption.h"

#include "platform/Clock.h"
#include "shared/ui/PagePicture.h"

#include <QFile>

#include <map>
#include <vector>

namespace tolvane {

class ViewsFixture : public ShellFixture {
protected:
    // Sunday 15 March 2026, 10:07:30 in Rome: the day, month and year before all lie in recorded files.
    static QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }
    static QDateTime DefaultNow() { return Local(2026, 3, 15, 10, 7, 30); }

    static constexpr int32_t kElectricModel = 9101;
    static constexpr int32_t kGasModel = 9102;
    static constexpr int32_t kWaterModel = 9103;
    static constexpr int32_t kIoModel = 9104;

    // A language file the text handler finds in the profile's language folder; none by default.
    virtual QByteArray LanguageFile() const { return {}; }

    void SetUp() override
    {
        SetUpProfile();
        if (const QByteArray language = LanguageFile(); !language.isEmpty()) {
            QFile file(path("lang") + QStringLiteral("/tolvane.ENU.lng"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(language);
        }
        CreateContext();
        CreateForms();
        OpenDatabase();
        app->Settings.currencySymbol = QStringLiteral("€");
        app->Settings.kWhCost = 0.25;
        app->Settings.gasCost = 0.8;
        app->Settings.waterCost = 2.0;
        app->Settings.gasKWhPerM3 = 10.0;
        // What loading the settings hands the consumption series for their conversion to money.
        TConsumption::SetUnitCosts(app->Settings.kWhCost, app->Settings.gasCost, app->Settings.waterCost);
        SetNow(DefaultNow());
        if (!SensorModels.FindDeviceModel(kIoModel))
            SensorModels.Load(QStringLiteral("9101;1;Electric meter;EM;Std;;0;0;0;1;0\n"
                                             "9102;1;Gas meter;GM;Std;;1;0;0;1;0\n"
                                             "9103;1;Water meter;WM;Std;;2;0;0;1;0\n"
                                             "9104;100;I/O module;IO;;;-1;0;0;1;0\n"),
                              0);
    }

    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        TConsumption::SetUnitCosts(0, 0, 0);
        ShellFixture::TearDown();
    }

    void SetNow(const QDateTime& local) { clock.setUtcNow(local.toUTC()); }
    // The page style of the resource library, for tests that look at what is drawn.
    void ApplyPageStyle() { ASSERT_EQ(ui::ApplyPageStyleBesideExecutable(QStringLiteral("TolvaneR")), QString()); }

    TLoad* AddLoad(const QString& name)
    {
        auto load = std::make_unique<TLoad>(name, -1);
        TLoad* kept = load.get();
        EXPECT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
        return kept;
    }
    void SetLoadEnabled(TLoad* load, bool enabled)
    {
        TLoad copy(*load);
        copy.visible = enabled;
        EXPECT_EQ(app->Loads.Update(load, copy, app->SystemDb), QString());
    }
    // The enabled electric loads in the list's order.
    std::vector<TLoad*> ElectricLoads() const
    {
        std::vector<TLoad*> loads;
        for (int i = 0; i < app->Loads.Count(); ++i)
            if (app->Loads.Get(i)->visible && LoadMeasureType(app->Loads.Get(i)->id) == 0)
                loads.push_back(app->Loads.Get(i));
        return loads;
    }

    // A gateway with devices of the given models, in that order (kept in devices).
    TGateway* AddDevices(const QString& gatewayName, std::initializer_list<int32_t> models)
    {
        TGateway* gateway = Plant().Gateway(gatewayName);
        uint8_t unit = 0;
        for (int32_t model : models) {
            ++unit;
            devices.push_back(
                Plant().Device(gateway, QStringLiteral("%1 device %2").arg(gatewayName).arg(unit), model, unit));
        }
        return gateway;
    }

    void Record(const std::vector<TRecordedQuarter>& amounts) { RecordConsumption(app->Config.workDir, amounts); }
    void RecordLoad(const QDateTime& quarter, const TLoad* load, double amount)
    {
        Record({{quarter, cfLoads, load->id, -1, amount}});
    }

    // The recorded plant: 15 enabled electric loads (the six standard ones, eight custom ones, then 99), a disabled
    // custom one and two measure groups; for the electric load at position n (from 1) in the list, n x the amounts
    // of its row below, plus the row's constant; gas, water and the groups' loads with their own amounts.
    struct TRecordedAmount {
        QDateTime quarter;
        double perPosition;
        double constant;
    };
    static std::vector<TRecordedAmount> ElectricAmounts()
    {
        return {
            {Local(2026, 3, 15, 8, 0), 10, 0},   {Local(2026, 3, 14, 9, 15), 5, 1}, {Local(2026, 3, 3, 12, 0), 7, 0},
            {Local(2026, 2, 10, 18, 30), 3, 2},  {Local(2026, 1, 20, 6, 45), 11, 0}, {Local(2025, 7, 4, 20, 0), 13, 0},
        };
    }
    void RecordPlant()
    {
        for (int i = 1; i <= 9; ++i)
            customLoads.push_back(AddLoad(QStringLiteral("Line %1").arg(i)));
        disabledLoad = customLoads.back();
        SetLoadEnabled(disabledLoad, false);
        const std::vector<TLoad*> electric = ElectricLoads();
        std::vector<TRecordedQuarter> amounts;
        for (size_t n = 0; n < electric.size(); ++n)
            for (const TRecordedAmount& a : ElectricAmounts())
                amounts.push_back({a.quarter, cfLoads, electric[n]->id, -1, a.perPosition * double(n + 1) + a.constant});
        // Offices: heating and the first custom line; production: the first custom line alone.
        offices = Plant().Group(QStringLiteral("Offices"));
        production = Plant().Group(QStringLiteral("production"));
        for (const TRecordedAmount& a : ElectricAmounts()) {
            amounts.push_back({a.quarter, cfGroups, offices->id, 1, a.perPosition / 2 + a.constant});
            amounts.push_back({a.quarter, cfGroups, offices->id, customLoads[0]->id, a.perPosition + 1});
            amounts.push_back({a.quarter, cfGroups, production->id, customLoads[0]->id, a.perPosition * 3});
        }
        amounts.push_back({Local(2026, 3, 15, 8, 0), cfLoads, disabledLoad->id, -1, 5000});
        amounts.push_back({Local(2026, 3, 15, 7, 0), cfLoads, 10, -1, 4});
        amounts.push_back({Local(2026, 3, 14, 7, 0), cfLoads, 10, -1, 6});
        amounts.push_back({Local(2026, 3, 15, 7, 0), cfLoads, 20, -1, 12});
        amounts.push_back({Local(2026, 3, 14, 7, 0), cfLoads, 20, -1, 3});
        Record(amounts);
    }

    // A gateway "Main" with two electricity meters, a gas and a water meter and an I/O module ("Main device 1" to
    // "5"), the meters recorded today, yesterday and last year.
    void RecordDevices()
    {
        AddDevices(QStringLiteral("Main"), {kElectricModel, kElectricModel, kGasModel, kWaterModel, kIoModel});
        const double today[] = {100, 40, 5, 7};
        std::vector<TRecordedQuarter> amounts;
        for (size_t i = 0; i < 4; ++i) {
            amounts.push_back({Local(2026, 3, 15, 8, 0), cfSensors, devices[i]->id, -1, today[i]});
            amounts.push_back({Local(2026, 3, 15, 9, 30), cfSensors, devices[i]->id, -1, today[i] / 2});
            amounts.push_back({Local(2026, 3, 14, 20, 0), cfSensors, devices[i]->id, -1, today[i] * 3});
            amounts.push_back({Local(2025, 11, 2, 20, 0), cfSensors, devices[i]->id, -1, today[i] * 9});
        }
        Record(amounts);
    }

    // What the sqlite3 program sums per id over one aggregation's rows of a period start (RecordConsumption.h).
    std::map<int32_t, double> SqliteSums(const QString& family, TConsumptionAggregation aggregation,
                                         const QDate& periodStart, int32_t loadId = -1) const
    {
        return tolvane::SqliteSums(app->Config.workDir, family, aggregation, periodStart, loadId);
    }
    static double SumOf(const std::map<int32_t, double>& sums, const std::vector<int32_t>& ids)
    {
        double sum = 0;
        for (int32_t id : ids)
            sum += sums.count(id) ? sums.at(id) : 0.0;
        return sum;
    }

    QString Sqlite(int year, const QString& sql) const { return RunSqlite(app->Config.workDir, year, sql); }

    // Replaces a year's file by bytes that are no database, and puts it back.
    void DamageYear(int year)
    {
        const QString path = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(year));
        ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".kept")));
        QFile broken(path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
    }
    void RepairYear(int year)
    {
        const QString path = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(year));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(path + QStringLiteral(".kept"), path));
    }

    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    std::vector<TLoad*> customLoads;
    std::vector<TSensor*> devices;
    TLoad* disabledLoad = nullptr;
    TMeasureGroup* offices = nullptr;
    TMeasureGroup* production = nullptr;
};

} // namespace tolvane
