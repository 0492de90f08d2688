/*
 * Tests loading and saving of the system database collections (racks, loads, measure groups,
 * gateways with their devices, users) through a fixture bound to a work folder. SetUp loads a
 * small sensor model table if none is loaded, sets nosample and opens the database. reopen drops
 * the app context, optionally writes rows with sql(), and opens a new context on the same folder
 * so the loading code sees those rows. Tests call Insert, Update and Delete with the context's
 * sqlite3 handle and compare memory with the file; holdReadLock makes saves fail with a "locked"
 * error so that unchanged state can be checked. clearChangeMarks resets the per-device and gateway
 * change flags before an edit so that its marks can be read.
 */
#include "SysDbFixture.h"

#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/SystemDb.h"

#include <QFileInfo>

#include <cmath>

using namespace tolvane;

namespace {

// Model codes of the table loaded below.
constexpr int32_t kMeter = 2;
constexpr int32_t kConcentrator = 3;
// Used as counterId of concentrator channels; device 7 in the gateway test names the meter model
// (2) as counter and is not loaded.
constexpr int32_t kCounter = 4;

class CollectionsTest : public SysDbFixture {
protected:
    void SetUp() override
    {
        SysDbFixture::SetUp();
        // SensorModels is not part of the per-test context, so it is loaded only while empty.
        if (SensorModels.Count() == 0)
            SensorModels.Load(QStringLiteral("1;1;Counter first;K0;Std;;0;0;0;0;0\n"
                                             "2;1;Meter;M1;Std;;0;0;0;1;0\n"
                                             "3;20;Concentrator;C4;Std;;0;0;1;4;0\n"
                                             "4;3;Counter;K1;Std;;0;0;0;0;0\n"),
                              0);
        // Every new context gets this switch; reopen sets it again.
        m_app->CmdLineSwitches.nosample = 1;
        open();
    }

    void open()
    {
        QString error;
        // A fatal assert inside a helper only returns from open, so the calling test carries on
        // after a failed open.
        ASSERT_TRUE(OpenSystemDatabase(*m_app, error)) << error.toStdString();
    }

    // A new run on the same work folder, after rows were written with the sqlite3 tool.
    void reopen(const QString& rows = {})
    {
        // Config is copied before the context that owns it is destroyed, keeping workDir on the
        // same folder.
        const global::TConfig config = m_app->Config;
        m_app.reset();
        // Rows are written only after the old context is gone, and the open below loads them.
        if (!rows.isEmpty())
            sql(rows);
        m_app = std::make_unique<global::TAppContext>();
        m_app->Config = config;
        m_app->CmdLineSwitches.nosample = 1;
        open();
    }

    sqlite3* db() const { return m_app->SystemDb; }

    // Searches every gateway and returns nullptr when no gateway has a device with that id.
    TSensor* device(int32_t id) const
    {
        const TGateways& gateways = m_app->Gateways;
        for (int g = 0; g < gateways.Count(); ++g)
            if (TSensor* d = gateways.Get(g)->FindSensorById(id))
                return d;
        return nullptr;
    }

    void clearChangeMarks()
    {
        for (int g = 0; g < m_app->Gateways.Count(); ++g)
            for (int i = 0; i < m_app->Gateways.Get(g)->SensorCount(); ++i)
                m_app->Gateways.Get(g)->GetSensor(i)->changed.store(false);
        // Takes and clears the gateways' configuration flag, so a later Take reports only edits
        // made afterwards.
        m_app->Gateways.TakeConfigurationChanged();
    }

    // Two gateways with one device each (ids 1 and 2), on panel board 1, load 100, groups 3 and 7.
    static QString plant()
    {
        // Device 1 fills group slots with 3, 7 and 8, device 2 only with 7; the group test relies
        // on this when group 7 is hidden.
        return QStringLiteral(
            "INSERT INTO rack VALUES(1, 'Main', '', 1, 1);"
            "INSERT INTO load VALUES(100, 'Pumps', 7, 1), (101, 'Ovens', 8, 1);"
            "INSERT INTO 'group' VALUES(3, 'Floor', '', 1, 1), (7, 'tenant', '', 2, 1), (8, 'Hall', '', 3, 1);"
            "INSERT INTO gateway (id, name, hostname, rackId, sorder) VALUES(1, 'GW1', '127.0.0.1', 1, 1), "
            "(2, 'GW2', '127.0.0.2:1502', 1, 2);"
            "INSERT INTO sensor (id, name, model, unitId, gatewayId, loadId, group1Id, group2Id, group3Id, sorder) "
            "VALUES(1, 'M1', 2, 1, 1, 100, 3, 7, 8, 1), (2, 'M2', 2, 2, 2, 101, 7, 0, 0, 1);");
    }
};

// A fresh folder gets consinfo.db with the built-in loads and three users, but no racks or
// gateways.
TEST_F(CollectionsTest, NewDatabaseLoadsBuiltInRows)
{
    EXPECT_TRUE(QFileInfo::exists(QDir(m_app->Config.workDir).filePath(QStringLiteral("consinfo.db"))));
    QStringList names;
    for (int i = 0; i < m_app->Loads.Count(); ++i)
        names << m_app->Loads.Get(i)->DisplayName();
    EXPECT_EQ(names.join(u','), QStringLiteral("Heating,Air conditioning,Hot water,Ventilation,Lighting,Wall sockets,"
                                               "Others,Gas,Water"));
    ASSERT_EQ(m_app->Users.Count(), 3);
    EXPECT_EQ(m_app->Users.Get(0)->userName, QStringLiteral("ADMINISTRATOR"));
    EXPECT_EQ(m_app->Users.Get(2)->userName, QStringLiteral("USER"));
    EXPECT_EQ(m_app->Racks.Count(), 0);
    EXPECT_EQ(m_app->Gateways.Count(), 0);
}

// With the middle of three machine PINs empty, opening must fail, name InitialPinInstaller in the
// error and leave neither a file nor a handle.
TEST_F(CollectionsTest, MissingInitialPinEndsStartAndLeavesNoFile)
{
    const QString path = dbPath();
    m_app.reset();
    // Removing the file forces the open to create it, which is the step that needs the PINs.
    QFile::remove(path);
    setMachinePins({QStringLiteral("11111"), QString(), QStringLiteral("33333")});
    m_app = std::make_unique<global::TAppContext>();
    m_app->Config.companyName = QStringLiteral("TestCo");
    m_app->Config.registryKeyName = QStringLiteral("Tolvane");
    m_app->Config.workDir = workDir();
    QString error;
    EXPECT_FALSE(OpenSystemDatabase(*m_app, error));
    EXPECT_TRUE(error.contains(QLatin1String("InitialPinInstaller"))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QLatin1String("\nProgram will be terminated."))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dbPath()));
    EXPECT_EQ(m_app->SystemDb, nullptr);
}

TEST_F(CollectionsTest, DamagedFileIsReportedAndKept)
{
    const QString path = dbPath();
    m_app.reset();
    // 4096 bytes of 'x' are not a valid database; the open must fail and leave those bytes as they
    // were.
    const QByteArray garbage(4096, 'x');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    m_app = std::make_unique<global::TAppContext>();
    m_app->Config.workDir = workDir();
    QString error;
    EXPECT_FALSE(OpenSystemDatabase(*m_app, error));
    EXPECT_TRUE(error.endsWith(QLatin1String("\nProgram will be terminated."))) << error.toStdString();
    EXPECT_EQ(m_app->SystemDb, nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(CollectionsTest, RacksLoadSortSaveAndDetach)
{
    // Only racks 3, 4 and 1 load: the row with id 0 and the nameless row are skipped, and the
    // order Alpha, alpha, beta ignores case and the fourth column.
    reopen(QStringLiteral("INSERT INTO rack VALUES(1, 'beta', '', 1, 1), (2, '', '', 2, 1), (0, 'zero', '', 3, 1), "
                          "(3, 'Alpha', '', 5, 1), (4, 'alpha', '', 4, 0);"
                          "INSERT INTO gateway (id, name, hostname, rackId, sorder) VALUES(1, 'G1', '127.0.0.1', 3, "
                          "1), (2, 'G2', '127.0.0.2', 3, 2), (3, 'G3', '127.0.0.3', 1, 3), (4, 'G4', '127.0.0.4', 9, "
                          "4);"
                          "INSERT INTO sensor (id, name, model, unitId, gatewayId, sorder) VALUES(1, 'D', 2, 1, 3, "
                          "1);"));
    TRacks& racks = m_app->Racks;
    ASSERT_EQ(racks.Count(), 3);
    EXPECT_EQ(racks.Get(0)->id, 3);
    EXPECT_EQ(racks.Get(1)->id, 4);
    EXPECT_EQ(racks.Get(2)->id, 1);
    EXPECT_FALSE(racks.Get(1)->visible);
    EXPECT_EQ(racks.FindByName(QStringLiteral("ALPHA")), racks.Get(0));
    // Rack 9 does not exist, so G4 reads 0 in memory while the file keeps 9, as the group_concat
    // below shows.
    EXPECT_EQ(m_app->Gateways.FindByName(QStringLiteral("G4"))->rackId.load(), 0);  // unknown board

    auto added = TRacks::NewRack();
    added->name = QStringLiteral("Aaa");
    // An empty string means success; Insert takes ownership, leaving added null.
    ASSERT_EQ(racks.Insert(added, db()), QString());
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(racks.Get(3)->name, QStringLiteral("Aaa"));
    // Aaa is stored with sorder 6, one past the largest (5), and is listed last in memory even
    // though its name would sort first.
    EXPECT_EQ(sql(QStringLiteral("SELECT sorder FROM rack WHERE name = 'Aaa';")), QStringLiteral("6"));

    // Disabling detaches both gateways in the file and in memory; enabling again leaves them detached.
    TRack disabled = *racks.Get(0);
    disabled.visible = false;
    ASSERT_EQ(racks.Update(racks.Get(0), disabled, db()), QString());
    // G1 and G2 were on rack 3; G3 keeps rack 1 and the file still holds 9 for G4.
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(rackId) FROM (SELECT rackId FROM gateway ORDER BY id);")),
              QStringLiteral("0,0,1,9"));
    EXPECT_EQ(m_app->Gateways.FindByName(QStringLiteral("G1"))->rackId.load(), 0);
    disabled.visible = true;
    ASSERT_EQ(racks.Update(racks.Get(0), disabled, db()), QString());
    EXPECT_EQ(m_app->Gateways.FindByName(QStringLiteral("G2"))->rackId.load(), 0);

    // A rename marks the devices of its gateways, a description alone does not.
    TRack* beta = racks.FindById(1);
    clearChangeMarks();
    TRack edited = *beta;
    edited.description = QStringLiteral("only the description");
    ASSERT_EQ(racks.Update(beta, edited, db()), QString());
    EXPECT_FALSE(device(1)->changed.load());
    EXPECT_FALSE(m_app->Gateways.TakeConfigurationChanged());
    edited.name = QStringLiteral("Beta");
    ASSERT_EQ(racks.Update(beta, edited, db()), QString());
    EXPECT_TRUE(device(1)->changed.load());
    EXPECT_TRUE(m_app->Gateways.TakeConfigurationChanged());

    // Another connection holding the file: the error comes back, nothing changes, the next save works.
    edited.name = QStringLiteral("Gamma");
    holdReadLock();
    // While another connection holds the lock, both Update and Delete return an error containing
    // "locked".
    EXPECT_TRUE(racks.Update(beta, edited, db()).contains(QLatin1String("locked")));
    EXPECT_TRUE(racks.Delete(beta, db()).contains(QLatin1String("locked")));
    releaseLock();
    // The failed update left the name in memory and in the file.
    EXPECT_EQ(beta->name, QStringLiteral("Beta"));
    EXPECT_EQ(sql(QStringLiteral("SELECT name FROM rack WHERE id = 1;")), QStringLiteral("Beta"));
    ASSERT_EQ(racks.Update(beta, edited, db()), QString());
    EXPECT_EQ(sql(QStringLiteral("SELECT name FROM rack WHERE id = 1;")), QStringLiteral("Gamma"));

    // Deleting rack 1 also detaches G3, in the file and in memory.
    ASSERT_EQ(racks.Delete(beta, db()), QString());
    EXPECT_EQ(racks.FindById(1), nullptr);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM rack WHERE id = 1;")), QStringLiteral("0"));
    EXPECT_EQ(sql(QStringLiteral("SELECT rackId FROM gateway WHERE id = 3;")), QStringLiteral("0"));
    EXPECT_EQ(m_app->Gateways.FindByName(QStringLiteral("G3"))->rackId.load(), 0);
}

TEST_F(CollectionsTest, LoadsOrderSaveDetachAndAccumulate)
{
    // Renaming built-in load 1 in the file does not change its display name, which stays
    // "Heating".
    reopen(plant() + QStringLiteral("UPDATE load SET name = 'Stored' WHERE id = 1;"));
    TLoads& loads = m_app->Loads;
    QStringList names;
    for (int i = 0; i < loads.Count(); ++i)
        names << loads.Get(i)->DisplayName();
    // The user loads 100 and 101 come after Wall sockets and before Others.
    EXPECT_EQ(names.join(u','), QStringLiteral("Heating,Air conditioning,Hot water,Ventilation,Lighting,Wall sockets,"
                                               "Pumps,Ovens,Others,Gas,Water"));
    // Lookup by name ignores case.
    EXPECT_EQ(loads.FindByName(QStringLiteral("WALL SOCKETS")), loads.FindById(6));

    // A new load is placed before "Others" and every group gets an empty entry for it.
    auto fans = TLoads::NewLoad();
    fans->name = QStringLiteral("Fans");
    ASSERT_EQ(loads.Insert(fans, db()), QString());
    const int32_t fansId = loads.FindByName(QStringLiteral("fans"))->id;
    // Index 8 follows Heating through Wall sockets (0 to 5), Pumps (6) and Ovens (7), just before
    // Others.
    EXPECT_EQ(loads.Get(8)->id, fansId);
    for (int i = 0; i < m_app->MeasureGroups.Count(); ++i)
        EXPECT_TRUE(std::isnan(m_app->MeasureGroups.Get(i)->Energies(1).at(fansId)));

    // Disabling moves the devices to "Others" in the file and in memory; enabling moves nothing back.
    clearChangeMarks();
    TLoad* pumps = loads.FindById(100);
    TLoad edited = *pumps;
    edited.visible = false;
    ASSERT_EQ(loads.Update(pumps, edited, db()), QString());
    // Load 99 takes the devices of the hidden load.
    EXPECT_EQ(sql(QStringLiteral("SELECT loadId FROM sensor WHERE id = 1;")), QStringLiteral("99"));
    EXPECT_EQ(device(1)->loadId, 99);
    EXPECT_TRUE(device(1)->changed.load());
    // Device 2 is on load 101 and is not marked.
    EXPECT_FALSE(device(2)->changed.load());
    edited.visible = true;
    ASSERT_EQ(loads.Update(pumps, edited, db()), QString());
    EXPECT_EQ(device(1)->loadId, 99);

    TLoad* ovens = loads.FindById(101);
    holdReadLock();
    EXPECT_TRUE(loads.Delete(ovens, db()).contains(QLatin1String("locked")));
    releaseLock();
    EXPECT_EQ(device(2)->loadId, 101);
    EXPECT_EQ(loads.FindById(101), ovens);
    ASSERT_EQ(loads.Delete(ovens, db()), QString());
    EXPECT_EQ(loads.FindById(101), nullptr);
    EXPECT_EQ(sql(QStringLiteral("SELECT loadId FROM sensor WHERE id = 2;")), QStringLiteral("99"));
    EXPECT_EQ(device(2)->loadId, 99);

    // Load 5 accumulates 1.5 + 2.0 = 3.5 in slot 0; load 777 does not exist and its energy is
    // dropped.
    loads.AddEnergy(5, 1.5, 0);
    loads.AddEnergy(5, 2.0, 0);
    loads.AddEnergy(777, 9.0, 0);
    TLoad* lighting = loads.FindById(5);
    EXPECT_DOUBLE_EQ(lighting->Energy(0), 3.5);
    // Slot 1 was never fed and stays NaN; a copied TLoad keeps the accumulated value.
    EXPECT_TRUE(std::isnan(lighting->Energy(1)));
    EXPECT_DOUBLE_EQ(TLoad(*lighting).Energy(0), 3.5);
    // Resetting returns the slot to NaN, not to 0.
    loads.ResetEnergy(0);
    EXPECT_TRUE(std::isnan(lighting->Energy(0)));
}

TEST(LoadMeasureTypeTest, RangesOfIds)
{
    // Ids 1 to 9, 99 and 150 give type 0, 10 to 19 type 1, 20 to 29 type 2; 0, 30, 98 and negative
    // ids give -1.
    const std::pair<int32_t, int32_t> cases[] = {{0, -1}, {1, 0},   {9, 0},   {10, 1},  {19, 1},  {20, 2},
                                                 {29, 2}, {30, -1}, {98, -1}, {99, 0},  {150, 0}, {-5, -1}};
    for (const auto& [id, type] : cases)
        EXPECT_EQ(LoadMeasureType(id), type) << id;
}

TEST_F(CollectionsTest, GroupsDetachKeepsOtherSlotsAndSplitEnergyByLoad)
{
    // Group 9 has no name and is not loaded; the rest load as Floor, Hall, tenant, ignoring case.
    reopen(plant() + QStringLiteral("INSERT INTO 'group' VALUES(9, '', '', 4, 1);"));
    TMeasureGroups& groups = m_app->MeasureGroups;
    ASSERT_EQ(groups.Count(), 3);  // the nameless row is skipped
    EXPECT_EQ(groups.Get(0)->name, QStringLiteral("Floor"));
    EXPECT_EQ(groups.Get(2)->name, QStringLiteral("tenant"));
    // Each group keeps one energy entry per load.
    EXPECT_EQ(groups.Get(0)->Energies(0).size(), static_cast<size_t>(m_app->Loads.Count()));

    // The first argument holds the five group slots; zeros add to no group.
    groups.AddEnergy({3, 7, 0, 0, 0}, 5, 2.0, 0);
    groups.AddEnergy({3, 7, 0, 0, 0}, 10, 1.0, 0);
    groups.AddEnergy({3, 7, 0, 0, 0}, 55, 4.0, 0);  // no such load
    for (int32_t id : {3, 7}) {
        const TMeasureGroup* group = groups.FindById(id);
        EXPECT_DOUBLE_EQ(group->Energies(0).at(5), 2.0);
        EXPECT_EQ(group->Energies(0).count(55), 0u);
        EXPECT_TRUE(std::isnan(group->Energies(0).at(1)));
        // Load 5 has type 0 and load 10 type 1, so the totals are {2.0, 1.0, 0.0}; the 4.0 on load
        // 55 is dropped.
        EXPECT_EQ(group->QuarterTotals(), (std::array<double, 3>{2.0, 1.0, 0.0}));
    }
    groups.ResetEnergy(0);
    // After the reset all three totals read 0.
    EXPECT_EQ(groups.FindById(3)->QuarterTotals(), (std::array<double, 3>{}));

    // A rename that changes only the case is a change.
    clearChangeMarks();
    TMeasureGroup* tenant = groups.FindById(7);
    TMeasureGroup edited = *tenant;
    edited.name = QStringLiteral("Tenant");
    ASSERT_EQ(groups.Update(tenant, edited, db()), QString());
    EXPECT_TRUE(device(1)->changed.load());
    EXPECT_TRUE(device(2)->changed.load());

    // Hiding group 7 clears it from every slot: device 1 goes from 3,7,8 to 3,0,8 and device 2
    // from 7 to 0.
    edited.visible = false;
    ASSERT_EQ(groups.Update(tenant, edited, db()), QString());
    EXPECT_EQ(sql(QStringLiteral("SELECT group1Id, group2Id, group3Id FROM sensor ORDER BY id;")),
              QStringLiteral("3|0|8\n0|0|0"));
    EXPECT_EQ(device(1)->groupIds, (std::array<int32_t, 5>{3, 0, 8, 0, 0}));

    auto added = groups.NewGroup();
    added->name = QStringLiteral("Annex");
    // A new group is appended rather than placed by name, though Annex would sort first.
    ASSERT_EQ(groups.Insert(added, db()), QString());
    EXPECT_EQ(groups.Get(groups.Count() - 1)->name, QStringLiteral("Annex"));

    TMeasureGroup* floor = groups.FindById(3);
    holdReadLock();
    EXPECT_TRUE(groups.Delete(floor, db()).contains(QLatin1String("locked")));
    releaseLock();
    EXPECT_EQ(device(1)->groupIds[0], 3);
    ASSERT_EQ(groups.Delete(floor, db()), QString());
    EXPECT_EQ(groups.FindById(3), nullptr);
    // Deleting group 3 clears only the slot that held it.
    EXPECT_EQ(device(1)->groupIds, (std::array<int32_t, 5>{0, 0, 8, 0, 0}));
    EXPECT_EQ(sql(QStringLiteral("SELECT group1Id FROM sensor WHERE id = 1;")), QStringLiteral("0"));
}

TEST_F(CollectionsTest, GatewayRowsLoadSkippingWhatCannotBeBuilt)
{
    // Gateway 2 has no name and 3 has an unreadable host, so both are skipped. Devices 3 (on
    // gateway 3), 4 (model 77), 6 (channel 5) and 7 (non-counter counterId) are not loaded either.
    reopen(QStringLiteral(
        "INSERT INTO gateway (id, name, hostname, eqSensorId, sorder, flags) VALUES(1, 'GW-b', '127.0.0.1', 2, 1, 1), "
        "(2, '', '127.0.0.2', 0, 2, 0), (3, 'bad', 'no host:xx', 0, 3, 0), (4, 'GW-a', '127.0.0.4:1502', 0, 4, 0), "
        "(5, 'GW-c', '127.0.0.5', 0, 5, 0);"
        "INSERT INTO sensor (id, name, model, unitId, counterId, channel, gatewayId, remoteId, loadId, group1Id, "
        "sorder) VALUES(1, 'zeta', 2, 1, NULL, 0, 1, NULL, 5, 0, 2), (2, 'alpha', 2, 2, NULL, 0, 1, 42, 6, 0, 1), "
        "(3, 'on bad', 2, 1, NULL, 0, 3, NULL, 5, 0, 1), (4, 'unknown model', 77, 1, NULL, 0, 1, NULL, 5, 0, 3), "
        "(5, 'channel', 3, 3, 4, 2, 1, NULL, 5, 0, 4), (6, 'beyond', 3, 3, 4, 5, 1, NULL, 5, 0, 5), "
        "(7, 'not a counter', 3, 3, 2, 1, 1, NULL, 5, 0, 6);"
        "INSERT INTO sensorAuxData VALUES(2, 'Ea+ type', 'ui32be'), (2, 'Note', 'x');"));
    // A second open with rows in the attached remote-update database.
    m_app->Shutdown();
    sql(QStringLiteral("INSERT INTO remoteUpdate (sensorId, lastDailyDt, lastDailyDto) VALUES(2, 86400, 3600);"),
        QDir(m_app->Config.workDir).filePath(QStringLiteral("consinfo.db")));
    reopen();

    TGateways& gateways = m_app->Gateways;
    ASSERT_EQ(gateways.Count(), 3);
    // Gateways and their devices load in name order, not by sorder: zeta has sorder 2 yet comes
    // after channel with sorder 4.
    EXPECT_EQ(gateways.Get(0)->name, QStringLiteral("GW-a"));
    EXPECT_EQ(gateways.Get(0)->GetHostname(), QStringLiteral("127.0.0.4:1502"));
    EXPECT_EQ(gateways.Get(0)->SensorCount(), 0);
    TGateway* b = gateways.Get(1);
    EXPECT_EQ(b->flags.load(), 1u);
    ASSERT_EQ(b->SensorCount(), 3);
    EXPECT_EQ(b->GetSensor(0)->name, QStringLiteral("alpha"));
    EXPECT_EQ(b->GetSensor(1)->name, QStringLiteral("channel"));
    EXPECT_EQ(b->GetSensor(2)->name, QStringLiteral("zeta"));

    const TSensor* alpha = b->GetSensor(0);
    // GW-b's eqSensorId 2 makes alpha its energy-quality device.
    EXPECT_TRUE(alpha->isEqSensor.load());
    EXPECT_EQ(alpha->remoteId, 42);
    EXPECT_EQ(alpha->loadId, 6);
    EXPECT_EQ(alpha->auxData.at(QStringLiteral("Note")), QStringLiteral("x"));
    // 86400 + 3600 = 90000 seconds, added to 25569 as 90000 / 86400 days.
    EXPECT_DOUBLE_EQ(alpha->lastRemoteUpdate[0], 25569.0 + 90000.0 / 86400.0);
    EXPECT_DOUBLE_EQ(alpha->lastRemoteUpdate[1], 25569.0);
    // A NULL remoteId reads as -1.
    EXPECT_EQ(b->GetSensor(2)->remoteId, -1);
    EXPECT_EQ(b->GetSensor(1)->channel, 2);
    EXPECT_EQ(b->GetSensor(1)->counterId, kCounter);
}

TEST_F(CollectionsTest, DeviceRowsWithAuxDataInOneTransaction)
{
    auto gateway = TGateways::NewGateway();
    gateway->name = QStringLiteral("GW");
    gateway->SetHostname(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(m_app->Gateways.Insert(gateway, db()), QString());
    TGateway* gw = m_app->Gateways.FindByName(QStringLiteral("gw"));
    ASSERT_NE(gw, nullptr);
    auto other = TGateways::NewGateway();
    other->name = QStringLiteral("Other");
    other->SetHostname(QStringLiteral("127.0.0.2"));
    ASSERT_EQ(m_app->Gateways.Insert(other, db()), QString());

    const auto insert = [&](TGateway* target, const QString& name, int32_t model, int32_t channel) {
        // The arguments are name, unit 1, model, id -1 for a new device, channel, and a counter
        // only when a channel is given.
        std::unique_ptr<TSensor> d(CreateSensor(name, 1, model, -1, channel, channel ? kCounter : -1));
        d->auxData[QStringLiteral("Ea+ address")] = QStringLiteral("0x10");
        const QString error = target->InsertSensor(d, db(), m_app->Gateways);
        EXPECT_EQ(error, QString()) << error.toStdString();
        // The new device is found through the rowid of the last insert on this handle.
        return target->FindSensorById(static_cast<int32_t>(sqlite3_last_insert_rowid(db())));
    };
    TSensor* first = insert(gw, QStringLiteral("first"), kMeter, 0);
    TSensor* channel = insert(gw, QStringLiteral("channel"), kConcentrator, 3);
    insert(m_app->Gateways.FindByName(QStringLiteral("Other")), QStringLiteral("elsewhere"), kMeter, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(channel, nullptr);
    // sorder counts per gateway, so elsewhere on Other gets 1; counterId and remoteId stay NULL
    // when not given.
    EXPECT_EQ(sql(QStringLiteral("SELECT name, sorder, IFNULL(counterId, 'null'), channel, IFNULL(remoteId, 'null') "
                                 "FROM sensor ORDER BY id;")),
              QStringLiteral("first|1|null|0|null\nchannel|2|4|3|null\nelsewhere|1|null|0|null"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM sensorAuxData WHERE dataId = 'Ea+ address';")),
              QStringLiteral("3"));
    EXPECT_TRUE(first->changed.load());
    EXPECT_TRUE(m_app->Gateways.TakeConfigurationChanged());

    // The aux rows failing takes the device row with them.
    sql(QStringLiteral("ALTER TABLE sensorAuxData RENAME TO parked;"));
    std::unique_ptr<TSensor> refused(CreateSensor(QStringLiteral("refused"), 5, kMeter, -1));
    refused->auxData[QStringLiteral("k")] = QStringLiteral("v");
    EXPECT_TRUE(gw->InsertSensor(refused, db(), m_app->Gateways).contains(QLatin1String("sensorAuxData")));
    // On failure the caller keeps ownership and the gateway still has two devices.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM sensor WHERE name = 'refused';")), QStringLiteral("0"));
    EXPECT_EQ(gw->SensorCount(), 2);
    sql(QStringLiteral("ALTER TABLE parked RENAME TO sensorAuxData;"));

    // A change of letter case is a change; the aux map is replaced in memory and written.
    clearChangeMarks();
    // The same id with a case-only rename, new unit, aux value and group slots.
    std::unique_ptr<TSensor> edited(CreateSensor(QStringLiteral("FIRST"), 9, kMeter, first->id));
    edited->auxData[QStringLiteral("Ea+ address")] = QStringLiteral("0x20");
    edited->SetGroups({4, 0, 0, 0, 0});
    ASSERT_EQ(gw->UpdateSensor(first, *edited, db(), m_app->Gateways), QString());
    EXPECT_EQ(first->name, QStringLiteral("FIRST"));
    EXPECT_EQ(first->unitId, 9);
    EXPECT_TRUE(first->changed.load());
    EXPECT_EQ(sql(QStringLiteral("SELECT name, unitId, group1Id FROM sensor WHERE id = %1;").arg(first->id)),
              QStringLiteral("FIRST|9|4"));
    EXPECT_EQ(sql(QStringLiteral("SELECT value FROM sensorAuxData WHERE sensorId = %1;").arg(first->id)),
              QStringLiteral("0x20"));

    // Deleting the energy-quality device clears it from the gateway, in the file and in memory.
    TGateway eqCopy(gw->name, gw->description, gw->GetHostname(), gw->id);
    eqCopy.eqSensorId.store(first->id);
    ASSERT_EQ(m_app->Gateways.Update(gw, eqCopy, db(), m_app->Racks), QString());
    EXPECT_TRUE(first->isEqSensor.load());
    holdReadLock();
    EXPECT_TRUE(gw->DeleteSensor(first, db(), m_app->Gateways).contains(QLatin1String("locked")));
    releaseLock();
    // The locked delete left the device unmarked and the gateway's reference in place.
    EXPECT_FALSE(first->deleted.load());
    EXPECT_EQ(gw->eqSensorId.load(), first->id);
    const int32_t firstId = first->id;
    ASSERT_EQ(gw->DeleteSensor(first, db(), m_app->Gateways), QString());
    EXPECT_EQ(gw->eqSensorId.load(), 0);
    EXPECT_EQ(sql(QStringLiteral("SELECT eqSensorId FROM gateway WHERE id = %1;").arg(gw->id)), QStringLiteral("0"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM sensor WHERE id = %1;").arg(firstId)), QStringLiteral("0"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM sensorAuxData WHERE sensorId = %1;").arg(firstId)),
              QStringLiteral("0"));
    EXPECT_EQ(gw->SensorCount(), 1);  // marked: the communication thread frees it at its turn

    // A gateway is deleted with its device rows.
    ASSERT_EQ(m_app->Gateways.Delete(gw, db()), QString());
    EXPECT_EQ(m_app->Gateways.Count(), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(name) FROM sensor;")), QStringLiteral("elsewhere"));
}

TEST_F(CollectionsTest, GatewayUpdateMarksDevicesOnlyForSignificantChanges)
{
    reopen(plant());
    TGateway* gw = m_app->Gateways.FindByName(QStringLiteral("GW2"));
    const auto edit = [&](const QString& name, const QString& description, const QString& address) {
        // The rack is kept, so only name, description and address vary between calls.
        TGateway copy(name, description, address, gw->id);
        copy.rackId.store(gw->rackId.load());
        clearChangeMarks();
        EXPECT_EQ(m_app->Gateways.Update(gw, copy, db(), m_app->Racks), QString());
        return device(2)->changed.load();
    };
    // A description alone marks nothing; dropping the port from the address marks; a case-only
    // rename marks.
    EXPECT_FALSE(edit(QStringLiteral("GW2"), QStringLiteral("new text"), QStringLiteral("127.0.0.2:1502")));
    EXPECT_EQ(gw->description, QStringLiteral("new text"));
    EXPECT_TRUE(edit(QStringLiteral("GW2"), QStringLiteral("new text"), QStringLiteral("127.0.0.2")));
    EXPECT_EQ(sql(QStringLiteral("SELECT hostname FROM gateway WHERE id = 2;")), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(edit(QStringLiteral("gw2"), QStringLiteral("new text"), QStringLiteral("127.0.0.2")));
    EXPECT_EQ(gw->name, QStringLiteral("gw2"));
}

TEST_F(CollectionsTest, UsersLoginPermissionsAndSaves)
{
    TUsers& users = m_app->Users;
    // With no user logged in, no permission is granted.
    EXPECT_FALSE(users.HasPermission(0));
    TUser* installer = users.Login(QStringLiteral("22222"));
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->userName, QStringLiteral("INSTALLER"));
    const std::pair<int, bool> bits[] = {{0, false}, {1, true}, {4, true}, {5, false}, {33, true}, {-31, true}};
    for (const auto& [button, allowed] : bits)
        EXPECT_EQ(users.HasPermission(button), allowed) << button;
    // A PIN that matches no user clears the current user.
    EXPECT_EQ(users.Login(QStringLiteral("99999")), nullptr);
    EXPECT_EQ(users.Current(), nullptr);

    // A disabled user is found by its PIN but never becomes current.
    TUser edited = *installer;
    edited.enabled = false;
    ASSERT_EQ(users.Update(installer, edited, db()), QString());
    // Login returns the disabled user, yet Current stays null and its permissions are not granted.
    EXPECT_EQ(users.Login(QStringLiteral("22222")), installer);
    EXPECT_EQ(users.Current(), nullptr);
    EXPECT_FALSE(users.HasPermission(1));

    // A new PIN given in the clear is stored hashed; the list stays in name order.
    auto added = std::make_unique<TUser>(QStringLiteral("Bob"), QStringLiteral("44444"), true, 0x08, -1);
    ASSERT_EQ(users.Insert(added, db()), QString());
    // Bob lands between ADMINISTRATOR and INSTALLER in name order.
    EXPECT_EQ(users.Get(1)->userName, QStringLiteral("Bob"));
    EXPECT_FALSE(IsLegacyPin(users.Get(1)->pin));
    EXPECT_TRUE(sql(QStringLiteral("SELECT password FROM user WHERE username = 'Bob';")).startsWith(u"pbkdf2-sha256$"));
    EXPECT_EQ(users.FindByPassword(QStringLiteral("44444")), users.Get(1));

    TUser* bob = users.Get(1);
    holdReadLock();
    EXPECT_TRUE(users.Delete(bob, db()).contains(QLatin1String("locked")));
    releaseLock();
    EXPECT_EQ(users.FindByName(QStringLiteral("bob")), bob);
    ASSERT_EQ(users.Delete(bob, db()), QString());
    EXPECT_EQ(users.FindByName(QStringLiteral("bob")), nullptr);
    // The deletion brings the table back to the three starting users.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM user;")), QStringLiteral("3"));
}

TEST(PinTest, HashedAndLegacyForms)
{
    const QString stored = HashPin(QStringLiteral("12345"));
    // Two hashes of the same PIN differ, so equality of stored strings cannot be used to check a
    // PIN.
    EXPECT_NE(stored, HashPin(QStringLiteral("12345")));  // a fresh salt each time
    const struct {
        QString stored;
        const char* typed;
        bool matches;
    } cases[] = {
        {stored, "12345", true},
        {stored, "12346", false},
        {QStringLiteral("12345"), "12345", true},
        {QStringLiteral("12345"), "1234", false},
        {QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA"), "12345", false},
        {QStringLiteral("pbkdf2-sha256$999999999999$AAAA$AAAA"), "12345", false},
        {QStringLiteral("md5$1$x$y"), "12345", false},
        {QString(), "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinMatches(c.stored, QLatin1String(c.typed)), c.matches) << c.stored.toStdString() << " " << c.typed;
    // Only all-digit text counts as the legacy form; a letter or the hashed form does not.
    EXPECT_TRUE(IsLegacyPin(QStringLiteral("00000")));
    EXPECT_FALSE(IsLegacyPin(QStringLiteral("0000a")));
    EXPECT_FALSE(IsLegacyPin(stored));
}

} // namespace
