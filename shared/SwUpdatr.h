#pragma once

#include "shared/SwUpdatrVersion.h"

#include "platform/Thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class SettingsKey;
class WindowRecordReceiver;
}

// What the update engine reads of the running program: in a product program its global::TConfig. The update agent
// gives its own identity here and fills the product entry per managed product.
struct TUpdaterProgramInfo {
    QString companyName;
    QString publisherName;
    QString productName;
    std::int32_t productId = 0;
    QString productUpdateKey;
    QString productVersion; // display text of the program's version
    QString repositoryDir;
    std::uint32_t channelFlags = 0; // bit 0 pre-releases allowed, bit 1 internal releases allowed
    QString executablePath; // the running program's own file; its version block is the installed version
};

// How the update server is reached. The address and the CA file are machine settings of the installation.
struct TUpdateServerSettings {
    QString baseAddress; // "https://host:443/", with the final slash
    QString caFile;      // a further CA certificate file to trust; empty for the system's roots alone
    int connectTimeoutMs = 7500;
    int readTimeoutMs = 5000;
    int retryDelayMs = 1000;
};

// The update server settings of the installation: the machine values "UpdateServer" (base address) and
// "UpdateCaFile" under Software/<company>/<key>.
TUpdateServerSettings ReadUpdateServerSettings(const QString& company, const QString& key);

// The update channel flags of a product's machine values: bit 0 when AllowPreRelease is present and not 0, bit 1
// likewise for AllowInternal.
std::uint32_t ReadUpdateChannelFlags(const platform::SettingsKey& machine);

enum TUpdaterState : std::int32_t {
    usIdle = 0,
    usProductDataError = 1,
    usNoInstaller = 2,
    usChecking = 3,
    usInstallerReady = 4,
    usDownloading = 100, // 100 + percentage received, up to 200
};

enum TUpdateAction : std::int32_t {
    uaNone = 0,
    uaFullCheck = 1,  // first cycle and automatic checks; notifies every main window
    uaUserCheck = 2,  // asked for by the settings page; notifies the other programs
    uaLocalRescan = 3 // after another program reported on this product; no server, no notification
};

// The update engine of every program: a thread that once a day, and when asked, scans the local repository of
// installers, asks the update server for a newer version, downloads and verifies it, and tells the main windows of
// the suite's programs whether an installer is ready. One instance per process (GetInstance); further instances
// exist only in tests and in the update agent.
//
// Threads: the request fields, State, CheckResult and StateText may be used from any thread; the installer queries
// (GetInstallerVersionText, GetReleaseNotesFile, RunInstaller) hold the installer list's lock. Everything else
// runs on the update thread.
class TSoftwareUpdaterThread : public platform::Thread {
public:
    // The record sent between the programs' main windows: 540 bytes, little-endian, no padding.
    struct TUpdateNotification {
        static constexpr int kSize = 540;
        static constexpr int kMaxNameLength = 259;

        std::array<char16_t, 260> productName {}; // zero-terminated UTF-16, the rest zero
        std::int32_t productId = 0;
        std::int32_t senderProductId = 0;
        std::int32_t state = 0;
        std::int32_t action = 0;
        std::int32_t checkResult = 0;

        // Keeps the first 259 characters of a longer name.
        void SetProductName(const QString& name);
        QString ProductName() const;
        QByteArray ToBytes() const;
        // Nothing unless exactly kSize bytes.
        static std::optional<TUpdateNotification> FromBytes(const QByteArray& bytes);
    };

    struct TInstaller {
        std::int32_t productId = 0;
        TVersion version;
        QString path;
    };

    struct TDeleteInfo {
        TVersion version;
        std::int32_t reason = 0;
    };

    // The process's update thread; the first call creates it, not started, through the factory when one was set.
    static TSoftwareUpdaterThread* GetInstance();
    // A program with a variant of the thread (the update agent) sets its factory before the first GetInstance.
    using TInstanceFactory = std::unique_ptr<TSoftwareUpdaterThread> (*)();
    static void SetInstanceFactory(TInstanceFactory factory);

    TSoftwareUpdaterThread();
    ~TSoftwareUpdaterThread() override;

    // Set before start().
    void SetProgram(const TUpdaterProgramInfo& program) { m_program = program; }
    void SetServer(const TUpdateServerSettings& server) { m_server = server; }
    // The window channel of this program's own main window, to tell it from the others' (notification target bit 0);
    // set again whenever the window listens under a new caption.
    void SetOwnWindow(const QString& endpointPath);

    // Asks for a cycle: writes the pending action, the notification targets and the state 3, in that order.
    void Request(std::int32_t action, std::int32_t targets);

    std::int32_t State() const { return m_state.load(); }
    std::int32_t CheckResult() const { return m_checkResult.load(); }
    QString StateText() const;
    std::int32_t PendingAction() const { return m_pendingAction.load(); }
    std::int32_t NotificationTargets() const { return m_targets.load(); }
    // Invalid until the first cycle has ended, unless set.
    QDateTime LastCheck() const;
    // The time of the last check of an earlier run, before start(); invalid for never.
    void SetLastCheck(const QDateTime& time);
    // Whole days between automatic checks; 0 turns them off.
    void SetCheckPeriod(int days) { m_checkPeriod.store(days); }
    int CheckPeriod() const { return m_checkPeriod.load(); }

    // An empty product name means this program's own product. Format 0 long text, 1 short text, 2 full text.
    QString GetInstallerVersionText(const QString& productName, int format) const;
    QString GetReleaseNotesFile(const QString& productName) const;
    bool RunInstaller(const QString& productName, bool runAfterwards);
    // True when any product has an installer ready.
    bool HasInstallers() const;

    // One tick of the thread body after its one-second sleep; true when a cycle ran.
    bool Tick();

    static void WriteLog(const QString& filePath, const QString& message);
    static void TrimLogFile(const QString& filePath);

protected:
    void execute() override;

    // Runs first in a cycle, after the state and the check result were reset and before the header is logged.
    virtual void BeginCycle() {}
    // Steps of one cycle between the header and the notifications; the update agent runs them per product.
    virtual void RunCycle(std::int32_t action, std::vector<TUpdateNotification>& records);
    // The header of a cycle's log entries, naming the running program.
    QString CycleHeader() const;

    bool GatherProductInfo();
    bool ScanLocalRepository(bool checking);
    bool CheckRemote();
    // Called by the HTTPS client while the download runs; false breaks it off (the thread is to terminate).
    bool DownloadProgress(std::int64_t received);
    void CompleteCheck(std::int32_t action, std::vector<TUpdateNotification>& records);
    // Sends nothing once the thread is to terminate: the window ending it may be waiting for it.
    void NotifyMainForms(const TUpdateNotification& record, bool own, bool others);

    // Writes to the product's log, or to the running program's own one.
    void Log(const QString& message) const;
    void LogOwn(const QString& message) const;

    void SetState(std::int32_t state) { m_state.store(state); }
    void SetCheckResult(std::int32_t result) { m_checkResult.store(result); }
    void SetStateText(const QString& text);

    // The product the current cycle works on.
    struct TProductEntry {
        QString productName;
        std::int32_t productId = 0;
        QString productUpdateKey;
        TVersion installedVersion;
        QString repositoryDir;
        std::uint32_t channelFlags = 0;
    };

    TUpdaterProgramInfo m_program;
    TUpdateServerSettings m_server;
    TProductEntry m_product;
    TVersion m_bestLocalVersion;
    QString m_bestInstallerPath;

private:
    const TInstaller* FindInstaller(const QString& productName) const; // m_installersLock held

    std::atomic<std::int32_t> m_state {usIdle};
    std::atomic<std::int32_t> m_checkResult {0};
    std::atomic<std::int32_t> m_pendingAction {uaFullCheck};
    std::atomic<std::int32_t> m_targets {3};
    std::atomic<int> m_checkPeriod {1};
    std::int64_t m_contentLength = 0; // of the download running now; update thread only
    bool m_chunked = false;            // update thread only

    mutable std::mutex m_textLock;
    QString m_stateText;   // guarded by m_textLock
    QDateTime m_lastCheck; // guarded by m_textLock
    QString m_ownWindow;   // guarded by m_textLock

    mutable std::mutex m_installersLock;
    std::vector<std::pair<QString, TInstaller>> m_installers; // guarded by m_installersLock
};

// The receiving half of the update notification that a product's main window holds: listens under the window's
// caption and asks the update thread for a local rescan when another program reports on this product.
class TUpdateNotificationReceiver : public QObject {
    Q_OBJECT
public:
    TUpdateNotificationReceiver(TSoftwareUpdaterThread* thread, std::int32_t ownProductId, QObject* parent = nullptr);

    // Listens as a "TMainForm" window with this caption (again after every change of the caption).
    bool Listen(const QString& caption);
    // Stops listening; a sender waiting for this window gets nothing at once.
    void Close();
    QString EndpointPath() const;
    platform::WindowRecordReceiver* Channel() const { return m_channel; }

    // True when the record asks this program for a rescan: about this product, from another product, settled state.
    static bool Concerns(const TSoftwareUpdaterThread::TUpdateNotification& record, std::int32_t ownProductId);

private:
    TSoftwareUpdaterThread* m_thread;
    std::int32_t m_ownProductId;
    platform::WindowRecordReceiver* m_channel;
};

// What the update engine needs of a program's identity record (its global::TConfig), this executable included.
template <typename TConfig>
TUpdaterProgramInfo UpdaterProgramInfo(const TConfig& config, const QString& executablePath)
{
    TUpdaterProgramInfo program;
    program.companyName = config.companyName;
    program.publisherName = config.publisherName;
    program.productName = config.productName;
    program.productId = config.productId;
    program.productUpdateKey = config.productUpdateKey;
    program.productVersion = config.productVersion;
    program.repositoryDir = config.repositoryDir;
    program.channelFlags = config.channelFlags;
    program.executablePath = executablePath;
    return program;
}

// A product main window's hold on the process's update thread: obtains it, hands it the program and the update
// server, receives the other programs' notices under the window's caption, starts it, and stops it again. The
// thread object itself stays the update engine's. Main thread only.
class TUpdaterLink {
public:
    TUpdaterLink() = default;
    ~TUpdaterLink() { Stop(); }
    TUpdaterLink(const TUpdaterLink&) = delete;
    TUpdaterLink& operator=(const TUpdaterLink&) = delete;

    // The process's thread (created suspended on the first call) with the program and server, and the notice
    // receiver as a child of owner; the thread does not run yet.
    void Attach(const TUpdaterProgramInfo& program, const TUpdateServerSettings& server, QObject* owner);
    // As above with a thread of the caller's, which outlives the link.
    void Attach(TSoftwareUpdaterThread* thread, const TUpdaterProgramInfo& program,
                const TUpdateServerSettings& server, QObject* owner);
    // Receives notices as a main window of this caption, and tells the thread which window is its own. Nothing
    // before Attach.
    void Listen(const QString& caption);
    // Starts the attached thread.
    void Run();
    // The first half of Stop, for a window that asks all its threads to end before it waits for any: asks the
    // thread to end and stops receiving notices for good, so that the thread never waits for this window, whose
    // thread is about to wait for it.
    void Terminate();
    // Asks a started thread to end (Terminate) and waits for it.
    void Stop();

    TSoftwareUpdaterThread* Thread() const { return m_thread; }
    TUpdateNotificationReceiver* Receiver() const { return m_receiver; }

    // The installer-ready flag for the pages' update icon, once per change: 1 ready, 0 not ready (no newer
    // installer, idle, product data error); nothing while the thread checks or downloads, while the flag is
    // unchanged, or without a thread. The first decided state always counts as a change.
    std::optional<int> TakeIconChange();

private:
    TSoftwareUpdaterThread* m_thread = nullptr;
    QPointer<TUpdateNotificationReceiver> m_receiver; // its owner's child: it may go first
    bool m_started = false;
    bool m_ending = false;
    std::optional<int> m_sentIcon;
};
