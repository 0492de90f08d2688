// Rows of gateways, devices and their aux data in the system database.

#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Racks.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>

namespace tolvane {

namespace {

constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 00:00 as a date-time
constexpr double kSecondsPerDay = 86400.0;

// Reuses one prepared statement, binding, running and resetting it for each key. It stops at the
// first failed row and returns that error, and rows written before it stay unless the caller's
// transaction discards them. It only adds or replaces rows and never deletes keys that are missing
// from the map.
QString SaveAuxRows(sqlite3* db, int32_t sensorId, const std::map<QString, QString>& auxData)
{
    // An empty map returns success without preparing a statement; throughout this file an empty
    // QString means success.
    if (auxData.empty())
        return QString();
    TSqlStatement insert(db, QStringLiteral("INSERT OR REPLACE INTO sensorAuxData (sensorId, dataId, value) VALUES "
                                            "(?1, ?2, ?3);"));
    for (const auto& [key, value] : auxData) {
        insert.BindInt(1, sensorId).BindText(2, key).BindText(3, value);
        if (!insert.Run())
            return insert.Error();
        // Reset lets the same prepared statement be bound again for the next key.
        insert.Reset();
    }
    return QString();
}

// The channel a device row carries: only concentrator channels have one.
int32_t StoredChannel(const TSensor& device)
{
    // A device that is not a concentrator stores 0, whatever channel the object holds.
    return device.IsConcentrator() ? device.channel : 0;
}

} // namespace

// Writes under the sensor's current id, outside any transaction.
QString TSensor::SaveAuxData(sqlite3* db) const
{
    return SaveAuxRows(db, id, auxData);
}

QString TSensor::DeleteAuxData(sqlite3* db) const
{
    TSqlStatement remove(db, QStringLiteral("DELETE FROM sensorAuxData WHERE sensorId = ?1"));
    remove.BindInt(1, id);
    return remove.Run() ? QString() : remove.Error();
}

// Reads every gateway and its devices in one joined query ordered by gateway id and then by device
// order, so each gateway's rows come in a single consecutive run and a new gateway begins when the
// id changes. The left joins give a gateway with no devices one row whose device columns are null.
// Gateways and devices whose stored values fail validation are skipped rather than reported. Aux
// rows are fetched per device with a second statement that is prepared once.
QString TGateways::LoadFromDatabase(sqlite3* db, const TRacks& racks, bool noSample)
{
    TSqlStatement join(db, QStringLiteral(
        "SELECT g.id, g.name, g.description, g.hostname, g.flags, g.rackId, g.eqSensorId, g.visible, g.sampled, s.id, "
        "s.model, s.name, s.unitId, s.counterId, s.channel, s.flags, s.options, IFNULL(s.remoteId, -1), s.loadId, "
        "s.group1Id, s.group2Id, s.group3Id, s.group4Id, s.group5Id, s.visible, s.sampled, (SELECT AVG((result & 1) "
        "!= 0) FROM eqcheck.data WHERE s.id = sensorId) AS eq1, (SELECT AVG((result & 2) != 0) FROM eqcheck.data "
        "WHERE s.id = sensorId) AS eq2, ru.lastDailyDt, ru.lastDailyDto,  ru.lastMonthlyDt, ru.lastMonthlyDto,  "
        "ru.lastYearlyDt, ru.lastYearlyDto FROM gateway g  LEFT OUTER JOIN sensor s ON g.id = s.gatewayId  LEFT "
        "OUTER JOIN remoteUpdate ru ON s.id = ru.sensorId ORDER BY g.id, s.sorder"));
    if (join.Failed())
        return join.Error();
    TSqlStatement aux(db, QStringLiteral("SELECT dataId, value FROM sensorAuxData WHERE sensorId = ?1"));
    if (aux.Failed())
        return aux.Error();

    TGateway* current = nullptr;
    int64_t lastGatewayId = 0;
    bool first = true;
    while (join.Next()) {
        const int64_t gatewayId = join.Int(0);
        // first is needed because a gateway with id 0 would otherwise match the initial
        // lastGatewayId and never be created.
        if (first || gatewayId != lastGatewayId) {
            first = false;
            lastGatewayId = gatewayId;
            current = nullptr;
            QString address;
            const QString name = join.Text(1);
            // A gateway with an empty name or an invalid host leaves current null, and the check
            // below then drops every device row of that gateway.
            if (name.isEmpty() || !TGateway::ValidateHostname(join.Text(3), address))
                continue;
            auto gateway = std::make_unique<TGateway>(name, join.Text(2), address, static_cast<int32_t>(gatewayId));
            gateway->flags.store(static_cast<uint32_t>(join.Int(4)));
            const auto rackId = static_cast<int32_t>(join.Int(5));
            gateway->SetRackId(rackId, racks.FindById(rackId) != nullptr);
            gateway->SetEqSensorId(static_cast<int32_t>(join.Int(6)), false);
            gateway->visible.store(join.Int(7) != 0);
            gateway->sampled.store(join.Int(8) != 0);
            current = gateway.get();
            gateways.push_back(std::move(gateway));
        }
        // A null device id is the single row of a gateway that has no devices.
        if (!current || join.IsNull(9))
            continue;

        const auto model = static_cast<int32_t>(join.Int(10));
        const TSensorModel* deviceModel = SensorModels.FindDeviceModel(model);
        const bool hasCounter = !join.IsNull(13);
        const auto counterId = hasCounter ? static_cast<int32_t>(join.Int(13)) : -1;
        const auto channel = static_cast<int32_t>(join.Int(14));
        // A row is dropped when its model is unknown, when a non-null counter model is unknown, or
        // when its channel exceeds the model's channel count: channel 5 on a 4-channel model is
        // dropped, while channel 4 is kept.
        if (!deviceModel || (hasCounter && !SensorModels.FindCounterModel(counterId)) ||
            channel > deviceModel->channelCount)
            continue;
        const auto id = static_cast<int32_t>(join.Int(9));
        TSensor* device =
            CreateSensor(join.Text(11), static_cast<uint8_t>(join.Int(12)), model, id, channel, counterId);
        if (!device)
            continue;
        // The device is the gateway's eq sensor when its id equals the gateway's eqSensorId
        // column.
        device->SetEqSensor(id == join.Int(6));
        device->flags = static_cast<int32_t>(join.Int(15));
        device->SetOptions(static_cast<int32_t>(join.Int(16)));
        // IFNULL in the query turns a NULL remote id into -1, the inverse of InsertSensor, which
        // stores NULL for a negative one.
        device->remoteId = static_cast<int32_t>(join.Int(17));
        device->loadId = static_cast<int32_t>(join.Int(18));
        device->SetGroups({static_cast<int32_t>(join.Int(19)), static_cast<int32_t>(join.Int(20)),
                           static_cast<int32_t>(join.Int(21)), static_cast<int32_t>(join.Int(22)),
                           static_cast<int32_t>(join.Int(23))});
        // Reset before rebinding, because the previous device's query was stepped to its end.
        aux.Reset();
        aux.BindInt(1, id);
        while (aux.Next())
            device->SetAuxData(aux.Text(0), aux.Text(1));
        device->sampled.store(join.Int(25) != 0);
        // eq1 and eq2 are the fraction of this device's check rows with bit 1 or bit 2 set. Above
        // 0.05 the bit is set: 1 hit in 10 rows gives 0.1 and sets it, while 1 in 25 gives 0.04
        // and leaves it clear. With no check rows AVG is NULL and eqResult is left alone.
        if (!join.IsNull(26) && !join.IsNull(27))
            device->eqResult.store((join.Double(26) > 0.05 ? 1 : 0) | (join.Double(27) > 0.05 ? 2 : 0));
        // Each of the three pairs of update columns is summed as seconds and turned into days
        // after the epoch date-time: a sum of 86400 gives 25570.0.
        for (int i = 0; i < 3; ++i)
            device->lastRemoteUpdate[static_cast<size_t>(i)] =
                kUnixEpochDateTime + static_cast<double>(join.Int(28 + 2 * i) + join.Int(29 + 2 * i)) / kSecondsPerDay;
        current->AddSensor(device);
    }

    // Sorting by name with ties broken by id, then sorting each gateway's devices, happens only
    // after all rows are read. Communication starts last, once each gateway's devices are in
    // place.
    std::sort(gateways.begin(), gateways.end(),
              [](const auto& a, const auto& b) { return CompareGatewaysByName(a.get(), b.get()); });
    for (const auto& gateway : gateways) {
        gateway->SortSensors();
        gateway->StartCommunication(noSample);
    }
    // A stepping error ends Next() just like the end of the rows. It is reported here, after the
    // gateways read so far are already in the list and started.
    if (join.Failed())
        return join.Error();
    if (aux.Failed())
        return aux.Error();
    return QString();
}

QString TGateways::Insert(std::unique_ptr<TGateway>& gateway, sqlite3* db)
{
    // sorder becomes one past the current highest, or 1 for the first gateway because of IFNULL.
    TSqlStatement insert(db, QStringLiteral("INSERT INTO gateway (name, description, hostname, flags, rackId, sorder) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5, IFNULL((SELECT MAX(sorder) FROM gateway), 0) "
                                            "+ 1);"));
    insert.BindText(1, gateway->name).BindText(2, gateway->description).BindText(3, gateway->GetHostname());
    insert.BindInt(4, gateway->flags.load()).BindInt(5, gateway->rackId.load());
    if (!insert.Run())
        return insert.Error();
    // The row id becomes the gateway's id before it moves into the list. On success the caller's
    // pointer is left empty; on failure the caller keeps the gateway.
    gateway->id = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
    Add(std::move(gateway));
    return QString();
}

QString TGateways::Update(TGateway* live, const TGateway& copy, sqlite3* db, const TRacks& racks)
{
    TSqlStatement update(db, QStringLiteral("UPDATE gateway SET name = ?1, description = ?2, hostname = ?3, flags = "
                                            "?4, rackId = ?5, eqSensorId = ?6, sampled = ?7, visible = ?8 WHERE id = "
                                            "?9;"));
    update.BindText(1, copy.name).BindText(2, copy.description).BindText(3, copy.GetHostname());
    update.BindInt(4, copy.flags.load()).BindInt(5, copy.rackId.load()).BindInt(6, copy.eqSensorId.load());
    update.BindInt(7, copy.sampled.load() ? 1 : 0).BindInt(8, copy.visible.load() ? 1 : 0).BindInt(9, live->id);
    if (!update.Run())
        return update.Error();

    // A change of name, host, port or rack marks every device changed. A change of eq sensor alone
    // marks only the old and the new eq devices.
    const bool significant = copy.name != live->name || copy.Host() != live->Host() || copy.Port() != live->Port() ||
                             copy.rackId.load() != live->rackId.load();
    const int32_t oldEq = live->eqSensorId.load();
    const int32_t newEq = copy.eqSensorId.load();
    if (significant || oldEq != newEq) {
        // A read lock is enough because changed is atomic and the device list itself is not
        // altered.
        platform::ReadLockGuard guard(live->lock);
        for (int i = 0, n = live->SensorCount(); i < n; ++i) {
            TSensor* device = live->GetSensor(i);
            if (significant || device->id == oldEq || device->id == newEq)
                device->changed.store(true);
        }
    }
    {
        // The communication thread and the recorder read the texts under the gateway's read lock.
        platform::WriteLockGuard guard(live->lock);
        live->name = copy.name;
        live->description = copy.description;
    }
    live->SetHostname(copy.GetHostname());
    live->flags.store(copy.flags.load());
    live->SetRackId(copy.rackId.load(), racks.FindById(copy.rackId.load()) != nullptr);
    live->SetEqSensorId(newEq, true);
    live->sampled.store(copy.sampled.load());
    live->visible.store(copy.visible.load());
    // Only significant or eq changes force the configuration flag; other changes, such as flags,
    // visibility or sampling, do not.
    if (significant || oldEq != newEq)
        NotifyConfigurationChanged(true);
    return QString();
}

QString TGateways::Delete(TGateway* gateway, sqlite3* db)
{
    // Both statements run inside one SqlTransaction call, with the gateway's devices deleted
    // before the gateway itself. The in-memory gateway is removed only if that call returns no
    // error.
    const QString error = SqlTransaction(db, [&] {
        for (const char16_t* sql :
             {u"DELETE FROM sensor WHERE gatewayId = ?1;", u"DELETE FROM gateway WHERE id = ?1;"}) {
            TSqlStatement remove(db, QString::fromUtf16(sql));
            remove.BindInt(1, gateway->id);
            if (!remove.Run())
                return remove.Error();
        }
        return QString();
    });
    if (!error.isEmpty())
        return error;
    Remove(gateway);
    return QString();
}

QString TGateway::InsertSensor(std::unique_ptr<TSensor>& device, sqlite3* db, TGateways& gateways)
{
    int32_t newId = -1;
    // The sensor row and its aux rows are written inside one SqlTransaction call, and the aux rows
    // use the new row id. Any non-empty string the lambda returns is passed back, and the device
    // then stays with the caller with its id unchanged.
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement insert(db, QStringLiteral(
            "INSERT INTO sensor (name, model, unitId, counterId, channel, flags, options, gatewayId, remoteId, loadId, "
            "group1Id, group2Id, group3Id, group4Id, group5Id, sorder) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
            "?10, ?11, ?12, ?13, ?14, ?15, IFNULL((SELECT MAX(sorder) FROM sensor WHERE gatewayId = ?8), 0) + 1);"));
        insert.BindText(1, device->name).BindInt(2, device->model).BindInt(3, device->unitId);
        // Only a concentrator stores a counter model; other devices store NULL, which
        // LoadFromDatabase reads as having no counter.
        if (device->IsConcentrator())
            insert.BindInt(4, device->counterId);
        else
            insert.BindNull(4);
        insert.BindInt(5, StoredChannel(*device)).BindInt(6, device->flags).BindInt(7, device->options);
        insert.BindInt(8, id);
        if (device->remoteId < 0)
            insert.BindNull(9);
        else
            insert.BindInt(9, device->remoteId);
        insert.BindInt(10, device->loadId);
        for (int slot = 0; slot < 5; ++slot)
            insert.BindInt(11 + slot, device->groupIds[static_cast<size_t>(slot)]);
        if (!insert.Run())
            return insert.Error();
        newId = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
        return SaveAuxRows(db, newId, device->auxData);
    });
    if (!error.isEmpty())
        return error;
    // On success ownership passes to the gateway and the caller's pointer is left empty.
    TSensor* added = device.release();
    added->id = newId;
    AddSensor(added);
    added->changed.store(true);
    gateways.NotifyConfigurationChanged(true);
    return QString();
}

QString TGateway::UpdateSensor(TSensor* live, const TSensor& copy, sqlite3* db, TGateways& gateways)
{
    // Model, counter model and remote id are not written, so they cannot change here, and the
    // visible column is always set to 1.
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement update(db, QStringLiteral(
            "UPDATE sensor SET name = ?1, unitId = ?2, channel = ?3, flags = ?4, options = ?5,  loadId = ?6, group1Id "
            "= ?7, group2Id = ?8, group3Id = ?9, group4Id = ?10, group5Id = ?11, sampled = ?12, visible = ?13 WHERE "
            "id = ?14;"));
        update.BindText(1, copy.name).BindInt(2, copy.unitId).BindInt(3, StoredChannel(copy));
        update.BindInt(4, copy.flags).BindInt(5, copy.options).BindInt(6, copy.loadId);
        for (int slot = 0; slot < 5; ++slot)
            update.BindInt(7 + slot, copy.groupIds[static_cast<size_t>(slot)]);
        update.BindInt(12, copy.sampled.load() ? 1 : 0).BindInt(13, 1).BindInt(14, live->id);
        if (!update.Run())
            return update.Error();
        return SaveAuxRows(db, live->id, copy.auxData);
    });
    if (!error.isEmpty())
        return error;

    // Compared before the live device is overwritten. Changes to sampling or aux data alone do not
    // count as a change.
    const bool changed = copy.name != live->name || copy.unitId != live->unitId || copy.channel != live->channel ||
                         copy.flags != live->flags || copy.options != live->options || copy.loadId != live->loadId ||
                         copy.groupIds != live->groupIds;
    {
        // The communication thread and the recorder read these under the gateway's read lock.
        platform::WriteLockGuard guard(lock);
        live->name = copy.name;
        live->unitId = copy.unitId;
        // Only a concentrator takes the new channel, matching what StoredChannel writes to the
        // row.
        if (live->IsConcentrator())
            live->channel = copy.channel;
        live->flags = copy.flags;
        live->SetOptions(copy.options);
        live->loadId = copy.loadId;
        live->SetGroups(copy.groupIds);
        live->sampled.store(copy.sampled.load());
        live->SetAuxDataMap(copy.auxData);
        if (changed)
            live->changed.store(true);
    }
    // Options and aux data may change which of the device's variables exist, and so what is due.
    Wake();
    // Not forced: the flag is raised only if some device, this one or another, is marked changed.
    if (changed)
        gateways.NotifyConfigurationChanged(false);
    return QString();
}

QString TGateway::DeleteSensor(TSensor* device, sqlite3* db, TGateways& gateways)
{
    // The device row, the gateway's eqSensorId when it points at this device, and the aux rows are
    // removed inside one SqlTransaction call.
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement remove(db, QStringLiteral("DELETE FROM sensor WHERE id = ?1;"));
        remove.BindInt(1, device->id);
        if (!remove.Run())
            return remove.Error();
        TSqlStatement clearEq(db, QStringLiteral("UPDATE gateway SET eqSensorId = 0 WHERE id = ?1 AND eqSensorId = "
                                                 "?2;"));
        clearEq.BindInt(1, id).BindInt(2, device->id);
        if (!clearEq.Run())
            return clearEq.Error();
        return device->DeleteAuxData(db);
    });
    if (!error.isEmpty())
        return error;
    {
        platform::WriteLockGuard guard(lock);
        // The device is only marked deleted, not removed from the gateway.
        device->deleted.store(true);
        int32_t eq = device->id;
        // Clears the eq sensor only if it is this device: with eqSensorId 17, deleting device 17
        // gives 0, while with eqSensorId 9 it stays 9.
        eqSensorId.compare_exchange_strong(eq, 0);
    }
    gateways.NotifyConfigurationChanged(true);
    return QString();
}

} // namespace tolvane
