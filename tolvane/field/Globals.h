#pragma once

#include "tolvane/field/Gateways.h"
#include "tolvane/field/Loads.h"
#include "tolvane/field/MeasureGroups.h"
#include "tolvane/field/Racks.h"
#include "tolvane/field/Users.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;

namespace platform {
class Thread;
}

namespace tolvane {

namespace global {

// Identity and folders of the running program: written during start-up on the main thread, read-only after.
struct TConfig {
    QString companyName;
    int32_t companyNumber = 0;
    QString publisherName;
    QString productName;
    int32_t productId = 0;
    QString productUpdateKey;
    QString productVersion;
    QString dataFolderName;
    QString registryKeyName;
    QString appDataDir;
    QString repositoryDir;
    uint32_t channelFlags = 0;  // bit 0 pre-releases, bit 1 internal releases allowed
    QString workDir;            // holds "system.db", every other database and, by default, the CSV folder
    // Seconds a device's kept energy reading stays good for across a stop of the program (machine value
    // "MaxEnergyGapHours"); a longer stop starts the recording from the first reading again.
    int64_t maxEnergyGap = 24 * 3600;
};

struct TCurrency {
    QString code;
    QString symbol;
};
inline constexpr int kCurrencyCount = 6;
// The fixed currency table; currencyIndex indexes it.
const TCurrency& Currency(int index);

// The user's settings, kept in table setting of the system database.
struct TSettings {
    int32_t currencyIndex = 0;
    QString currencyCode;
    QString currencySymbol;
    double kWhCost = 0.0;
    double gasCost = 0.0;
    double waterCost = 0.0;
    double gasKWhPerM3 = 0.0;
    QChar csvListSeparator;
    QChar csvDecimalSeparator;
    QString csvDir;
};

// Written once during start-up, before the system database is opened; read-only after.
struct TCmdLineSwitches {
    QString pin;
    QString start;
    uint8_t nosplash = 0;
    uint8_t nosample = 0;
    uint8_t norecord = 0;
    uint8_t nodownload = 0;
    uint8_t noswupgrade = 0;
};

// The program-wide records and objects of one run. main() creates it before any window; the members are built in
// declaration order and destroyed in the reverse order, after Shutdown() has stopped every thread that uses them.
// Only one context exists at a time; App() reaches it from code that is not handed it.
class TAppContext {
public:
    TAppContext();
    ~TAppContext();
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    // Asks the recorder, the history download and the gateways' communication threads to end, without waiting,
    // so that the waits of the end overlap.
    void TerminateThreads();
    // What the main window does when it closes: asks those threads to end, waits for the recorder, the history
    // download and the gateways' communication threads in that order, closes SystemDb.
    // Idempotent; the destructor runs it first.
    void Shutdown();

    TConfig Config;
    TSettings Settings;
    // Held by the settings page while it changes Settings and by the recorder while it copies them.
    std::mutex SettingsLock;
    TCmdLineSwitches CmdLineSwitches;
    TRacks Racks;
    TLoads Loads;
    TMeasureGroups MeasureGroups;
    TGateways Gateways;  // its destructor stops and waits for every communication thread
    TUsers Users;

    sqlite3* SystemDb = nullptr;  // main thread only
    // Held by the recorder and the history download while they open or create a yearly consumption database.
    std::mutex ConsumptionDbLock;
    // Set by the start-up sequence; Shutdown terminates and waits for them before anything else goes away.
    std::unique_ptr<platform::Thread> RecorderThread;
    std::unique_ptr<platform::Thread> DownloaderThread;
    // Receives kWhCost, gasCost and waterCost after every successful load or save of the settings (the cost
    // table of the consumption series).
    std::function<void(double kWhCost, double gasCost, double waterCost)> SetUnitCosts;
};

// The context that exists now; calling it when none exists is a programming error (the process ends).
TAppContext& App();

} // namespace global

} // namespace tolvane
