// A gateway's history file, downloaded from its web server (a simulator serving the fuzzer's bytes as the one
// file of the walk) and stored into the consumption databases.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/peers/HttpGatewaySim.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/Download.h"

#include <QTemporaryDir>

#include <mutex>

#include <sqlite3.h>

using namespace tolvane;

namespace {

// Built once for the process and shared by every run: a work directory, an application context
// with one load and one measure group, one gateway with two sensors, and a web simulator whose
// handler reads the current input from file.
struct Plant {
    Plant()
    {
        EnsureFuzzApplication();
        app.Config.workDir = work.path();
        // The in-memory database exists only to feed the two LoadFromDatabase calls and is closed
        // right after them.
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        SqlExec(db, QStringLiteral("CREATE TABLE load (id INTEGER PRIMARY KEY, name TEXT, sorder INTEGER, "
                                   "visible INTEGER); INSERT INTO load VALUES (1, 'Heating', 1, 1);"
                                   "CREATE TABLE 'group' (id INTEGER PRIMARY KEY, name TEXT, description TEXT, "
                                   "sorder INTEGER, visible INTEGER); INSERT INTO 'group' VALUES (3, 'F', '', 1, 1);"));
        app.Loads.LoadFromDatabase(db);
        app.MeasureGroups.LoadFromDatabase(db);
        sqlite3_close(db);
        auto gw = std::make_unique<TGateway>(QStringLiteral("GW"), QString(), QStringLiteral("127.0.0.1"), 1);
        // The raw pointer stays usable after the unique_ptr is moved into app.Gateways below,
        // because the context then owns the gateway for the rest of the process.
        gateway = gw.get();
        gateway->flags = 1;
        for (int i = 1; i <= 2; ++i) {
            auto* d = new TSensor(QStringLiteral("D%1").arg(i), uint8_t(i), -1, 0, -1, 10 + i);
            d->remoteId = i;
            d->flags = i == 1 ? 2 : 3;
            d->loadId = 1;
            // Group id 3 and load id 1 match the rows inserted into the database above.
            d->groupIds = {3, 0, 0, 0, 0};
            gateway->AddSensor(d);
            devices[i - 1] = d;
        }
        app.Gateways.Add(std::move(gw));
        // Every /command.xml request gets the same fixed reply; every other target is answered
        // with the current input, read under the mutex because the entry point replaces file
        // between runs.
        web.setHandler([this](const QByteArray& target) {
            if (target.startsWith("/command.xml"))
                return peers::HttpGatewaySim::Reply{200, "ResDIR: done"};
            std::lock_guard guard(mutex);
            return peers::HttpGatewaySim::Reply{200, file};
        });
    }

    QTemporaryDir work;
    global::TAppContext app;
    peers::HttpGatewaySim web;
    TGateway* gateway = nullptr;
    TSensor* devices[2] = {};
    std::mutex mutex;
    QByteArray file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Plant* plant = new Plant;
    {
        std::lock_guard guard(plant->mutex);
        // This makes a deep copy, unlike FuzzBytes, because file stays in the plant after this
        // call returns and the handler may read it then.
        plant->file = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    // Both devices stand at 07:00 and the download is at 09:10: the walk takes the hour file of 08:00 alone.
    const QDateTime seven(QDate(2024, 5, 17), QTime(7, 0), Qt::LocalTime);
    // The positions are reset on every run so each input starts from the same state, whatever an
    // earlier download left in the sensors.
    for (TSensor* d : plant->devices)
        d->lastRemoteUpdate = {LocalDateTimeToDouble(seven), LocalDateTimeToDouble(seven.addDays(-1)),
                               LocalDateTimeToDouble(seven.addMonths(-1))};
    TGatewayDownloadThread download(plant->gateway, QDateTime(QDate(2024, 5, 17), QTime(9, 10), Qt::LocalTime),
                                    plant->app, TDownloadOptions{plant->web.port(), 300});
    // The outcome of the download isn't checked; only crashes and sanitizer reports count for this
    // driver.
    download.waitFor(std::chrono::seconds(30));
    return 0;
}
