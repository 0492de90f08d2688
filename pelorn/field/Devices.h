#pragma once

#include "pelorn/field/Communic.h"
#include "platform/RwLock.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class QDomDocument;

namespace pelorn {

class TDevice;
class TVariable;
struct TFieldDevice;
struct TFieldStructure;
struct TGetFieldInfoData;
struct TGetFieldStructureData;

// A project file that cannot be read: the message is the plain English text the main window wraps.
class ProjectFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pelorn's project in memory: the channel and the meters, and the tasks that talk to them, each on a
// TCommThread of its own. At most one task runs at a time. The variables loop walks the list without its lock,
// so the set stops a running loop itself before the list is cleared or replaced and before it is destroyed.
// Between passes the loop sleeps until its next block is due; whatever changes what is due wakes it.
class TDevices {
public:
    // How long a writer waits for the loop to take a write handed over before it takes it back.
    static constexpr std::chrono::seconds WriteHandOverBound{60};

    TDevices();
    ~TDevices();
    TDevices(const TDevices&) = delete;
    TDevices& operator=(const TDevices&) = delete;

    // The project differs from the file last written or read; the configuration page sets it too.
    bool Modified = false;
    // The project was read from a file (the closing question offers saving to it rather than exporting).
    bool LoadedFromFile = false;
    TModbusClientParams Channel;

    // Takes ownership; sets modified.
    void AddDevice(TDevice* device, bool lock);
    // Deletes every device; sets modified, also on an empty list.
    void ClearDevices(bool lock);
    // The first device in list order of that name; null when none.
    TDevice* FindByName(const QString& name, bool caseSensitive) const;
    // The flags for that device and 0 for the others; a null device gives every device the flags.
    void SetPollFlags(TDevice* device, uint32_t flags);

    // Starts the loop (returns at once; nothing when one runs) or stops it (waits for its end; nothing when none
    // runs). allOnce: every due variable is read until read well once; resetFirstPass: the first pass starts by
    // clearing each device's read-in-this-pass marks.
    void SetVariablesLoop(bool start, bool readAllOnce, bool resetFirstPass);
    bool LoopRunning() const { return m_loopRunning.load(std::memory_order_acquire); }
    // True from the start of the loop until it has polled every device once.
    bool FirstPass() const { return m_firstPass.load(std::memory_order_acquire); }
    // Waits until the loop has polled every device once, or has stopped; true when its first pass is over.
    bool WaitForFirstPass();

    // Writes 0 to the whole "Modbus table" register of every device that has one, up to 3 tries each, on its own
    // thread over channel; returns when done.
    void SetModbusTable(const TModbusClientParams& channel);

    // Hands a write to the running loop and waits until the loop has served it. A write with no loop running
    // is refused at once; one the loop stops without serving, or has not taken within the bound, is taken back.
    // Refused and taken back writes get write status 2. True when the loop served the write.
    bool HandOverWrite(TVariable* variable);
    // The write handed over and not yet finished; null when none.
    TVariable* PendingWrite() const
    {
        return reinterpret_cast<TVariable*>(m_pendingWrite.load(std::memory_order_acquire) & ~uintptr_t(1));
    }
    // For the loop, before each variable step: performs a write waiting in the slot, if any.
    void ServePendingWrite(TCommThread& thread, TDevice* polled);

    // The device search: probes data's addresses (or walks the M-Bus secondary addresses) on its own thread,
    // reporting every step through data's progress callback on the main thread; returns at once. data and its
    // result set must live until the final report (code 5, 6 or 7).
    void SearchDevices(const TModbusClientParams& channel, TGetFieldStructureData* data);
    // Reads the listed rows again (after a firmware upgrade) and returns when done.
    void GetDevicesData(const TModbusClientParams& channel, TGetFieldInfoData* data);
    // Replaces the project by the devices of the result set; onlyGood skips rows of status 3 or more.
    void CreateFromSearch(const TFieldStructure& result, bool onlyGood);
    // The grading of a row: its firmware flags, then its status.
    void EvaluateFirmware(TFieldDevice& row) const;
    static void SetFieldDeviceStatus(TFieldDevice& row);
    // Marks the two parts of two-part meters found at consecutive addresses; a lone part is incomplete.
    static void PairTwoPartDevices(TFieldStructure& result);
    // The user's ForceFwUpgrade preference: an up-to-date meter is offered its registered firmware too. The main
    // window copies it here when it has read the preferences.
    std::atomic<bool> ForceFwUpgrade{false};

    // The project file. SaveToXml fills an empty document and clears modified; LoadFromXml replaces channel and
    // devices as a whole or, when anything in the document is wrong, throws ProjectFileError and keeps the project.
    void SaveToXml(QDomDocument& document);
    void LoadFromXml(const QDomDocument& document);
    // The import and export of the main window: the document helpers of shared/XmlFile.h around the two above.
    // A failed write keeps the old file and sets modified back, so the closing question is still asked.
    void SaveToFile(const QString& path);
    void LoadFromFile(const QString& path);

    // The device list; walk it under Lock's read lock (the loop's own thread walks it without).
    const std::vector<std::unique_ptr<TDevice>>& List() const { return m_devices; }
    mutable platform::RwLock Lock;

private:
    bool LoopStep(TCommThread& thread);
    void StopLoop();
    // Milliseconds from the tick now until the loop's next block is due (0: due already); none when only a
    // change can make one due.
    std::optional<uint32_t> MsUntilNextDue(uint32_t now) const;
    // Ends the loop's sleep between passes: something changed what is due.
    void WakeLoop();
    // Tells writers and first-pass waiters that the slot, the first pass or the running state changed.
    void NotifyWaiters();

    std::vector<std::unique_ptr<TDevice>> m_devices;
    std::mutex m_loopMutex;                      // start and stop
    TCommThread* m_loopThread = nullptr;         // guarded by m_loopMutex
    std::atomic<bool> m_loopRunning{false};
    std::atomic<bool> m_firstPass{false};
    std::atomic<bool> m_readAllOnce{false};
    std::atomic<bool> m_resetFirstPass{false};
    // The pending-write slot: 0 empty, a TVariable pointer handed over, the pointer with bit 0 set while the
    // loop serves it. Only whole-value atomic changes, so writer and loop never both own a write.
    std::atomic<uintptr_t> m_pendingWrite{0};
    // Writers and first-pass waiters wait on it for the atomics above; a change is notified after it is made.
    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
};

// The program's one project.
extern TDevices Devices;

} // namespace pelorn
