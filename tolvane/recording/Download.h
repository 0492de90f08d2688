#pragma once

#include "platform/HttpGet.h"
#include "platform/Thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace tolvane {

class TGateway;
class TSensor;

namespace global {
class TAppContext;
}

// History downloads running now; the header icons show the download icon while it is above zero. Changed only on
// the scheduler's thread.
extern std::atomic<int32_t> RunningDownloadCount;

// How the download reaches a gateway's web server; tests point it at a simulator's port and shorten the waits.
struct TDownloadOptions {
    quint16 httpPort = 80;
    int timeoutMs = 2500;  // connect and read
};

// The gateway history protocol's request text, encoded as the gateway expects: the query keeps '+', the path
// encodes it; blanks, controls, non-ASCII and " * < > # % { } | \ ^ [ ] ` become %XX of their UTF-8 bytes.
QByteArray EncodeGatewayUrl(const QString& url);

// Fetches one gateway's hourly, daily and monthly history files and adds their energies to the yearly consumption
// databases. Runs from construction to the end of the walk; constructed and destroyed on the scheduler's thread.
class TGatewayDownloadThread final : public platform::Thread {
public:
    // now: the local date and time the walk never passes.
    TGatewayDownloadThread(TGateway* gateway, const QDateTime& now, global::TAppContext& app,
                           const TDownloadOptions& options = {});
    ~TGatewayDownloadThread() override;

    // One "Device" of a history file; no energy when "Ea" is missing or unreadable.
    struct DeviceValue {
        int32_t remoteId = -1;
        std::optional<double> energy;
    };

protected:
    void execute() override;
    // Breaks off the running request; no other starts after it.
    void onTerminate() override;

private:
    enum Result { rOk = 0, rSkip = 1, rFail = 2 };

    QDateTime StartStep() const;
    // Up to three tries: rOk with the body, rSkip on an HTTP error status, rFail when no reply came.
    Result Request(const QString& url, QByteArray& body) const;
    Result DirectoryCommand(const QDateTime& period, int aggregation);
    bool OpenDatabases(int year);
    void CloseDatabases();
    Result FetchFile(const QDateTime& period, int aggregation);
    bool StoreBody(const std::vector<DeviceValue>& values, const QDateTime& period, int aggregation);
    // Commits the open transactions, the yearly database first; on failure rolls back what is left.
    bool Commit();
    // Rolls back both connections and puts back the times of the devices written since the transactions began.
    void Rollback();

    TGateway* const m_gateway;
    const QDateTime m_now;  // wall clock, Qt::UTC spec: the walk steps whole hours of the local calendar
    global::TAppContext& m_app;
    const TDownloadOptions m_options;
    mutable platform::HttpCancel m_cancel;
    QString m_host;
    sqlite3* m_consDb = nullptr;
    uint16_t m_consYear = 0;
    sqlite3* m_infoDb = nullptr;
    QDateTime m_skipTarget;
    // Devices written in the open transactions, with their last remote-update times before.
    std::vector<std::pair<TSensor*, std::array<double, 3>>> m_touched;
};

// The scheduler: once per 15-second slot of the local clock, while no download runs, starts the download of the
// first gateway that keeps its own history and is due.
class TDownloaderThread final : public platform::Thread {
public:
    TDownloaderThread(bool createSuspended, global::TAppContext& app, const TDownloadOptions& options = {});
    ~TDownloaderThread() override;

protected:
    void execute() override;
    // Tells the running download to end too, so that it ends side by side with this thread.
    void onTerminate() override;

private:
    // Ends the download and frees it. It stays where onTerminate finds it until it has ended, and the lock is held
    // only to free it then, so that onTerminate never waits for its end.
    void FreeDownload();

    global::TAppContext& m_app;
    const TDownloadOptions m_options;
    std::mutex m_downloadMutex;
    std::unique_ptr<TGatewayDownloadThread> m_download;  // written under m_downloadMutex, on this thread only
};

} // namespace tolvane
