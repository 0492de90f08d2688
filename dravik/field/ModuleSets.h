#pragma once

#include "dravik/field/Module.h"
#include "platform/RwLock.h"

#include <QString>

class QDateTime;

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class QDomDocument;
class QDomElement;

// The open project in memory: module sets with their modules, the push-and-link associations, the interface, and
// what the communication side shares with the pages. Lock order: the system Lock before a set's Lock, never after.
// The variables loop walks sets and modules without locks, so sets and modules change only while no loop runs.
namespace dravik {

class TCommThread;
class TModuleModel;
class TVariable;
struct TFieldImportResult;
struct TFieldLinks;
struct TModuleFieldStructure;

// The group addresses a set can have: the only ones a project file holds.
constexpr bool IsSetAddress(int address) { return address >= 1 && address <= 247; }

// One push-and-link association. Owned by ModuleSets.Links from TModuleSets::AddLink on.
struct TModulesLink {
    TModule* Trigger = nullptr;
    TModule* Action = nullptr;
    uint32_t TriggerEntity = 0;  // 1-based
    uint32_t ActionEntity = 0;   // 1-based
    uint16_t TriggerCode = 0;    // register address of the trigger's variable; 0x8000 marks a free map position
    uint8_t Valid = 0;           // 0 until saved or read from the field
    uint8_t Alarm = 0;
};

// What the set items of a project file say of the whole project; the last item that carries a value wins.
struct TProjectAddressing {
    std::optional<uint8_t> InterfaceAddress;
    std::optional<bool> AdvancedAddressing;
};

class TModuleSet {
public:
    TModuleSet();
    // A copy for "Duplicate group": no name, address 1, copies of the other's modules in its order.
    TModuleSet(const TModuleSet& other);
    TModuleSet& operator=(const TModuleSet&) = delete;
    ~TModuleSet();

    QString Name;
    uint8_t Address = 1;
    TRequestQueue Requests;
    std::atomic<uint32_t> RequestResult{0};  // 0 queued, 1 done, 2 failed
    std::vector<TModule*> Modules;           // owned; guarded by Lock
    mutable platform::RwLock Lock;

    void AddModule(TModule* module);
    // Destroys the module with every link it takes part in; nothing when it is not in the set.
    void DeleteModule(TModule* module);
    TModule* FindModuleByModel(const TModuleModel* model) const;
    TModule* FindModuleByType(int32_t modelType) const;
    TModule* FindModuleById(uint64_t idCode) const;
    TVariable* FindVariable(const QString& name) const;
    bool HasFunction(int n, uint32_t mask) const;
    bool HasLinks() const;
    int32_t GetCommStatus() const;
    uint8_t GetAddress() const { return Address; }
    uint8_t GetInterfaceAddress() const;

    // The variables loop's turn on the set: at most one set request, then every module. True when the thread is
    // to end.
    bool PollStep(TCommThread* thread, bool readOnce, bool reread);
    // To every module's queue, or to the set's own (RequestResult back to 0).
    void QueueRequest(TExtCommRequest code, bool toModules);
    // Has the running loop write the set's name to the display and waits for it; true when it was written. False
    // at once without a loop, and when the loop stops first.
    bool WriteName();

    // Takes a name the display keeps for the set: control characters and characters no XML file can hold
    // dropped, blanks trimmed (a file keeps no name of blanks alone). A name with nothing left changes nothing.
    void TakeFieldName(QStringView name);

    // Appends the set's children to its project-file item; modules without a model are left out.
    void SaveToXml(QDomElement& item) const;
    // Reads a set item into this (new, unlisted) set and its project-wide values into project. False when the item
    // is no set (its model is not 21): it is to be dropped. Throws FmtException (shared/MiscRout.h).
    bool LoadFromXml(const QDomElement& item, TProjectAddressing& project);
};

class TModuleSets {
public:
    TModuleSets();
    TModuleSets(const TModuleSets&) = delete;
    TModuleSets& operator=(const TModuleSets&) = delete;
    ~TModuleSets();

    std::atomic<bool> Modified{false};
    bool ProjectLoaded = false;
    uint8_t InterfaceAddress = 0;
    TModuleModel* InterfaceModel = nullptr;
    bool AdvancedAddressing = false;
    bool FieldLinksRead = false;
    std::atomic<TCommThread*> CommThread{nullptr};  // owned while set
    std::atomic<uint8_t> LoopReadOnce{0};
    std::atomic<uint8_t> LoopRereadAll{0};
    std::atomic<uint8_t> LoopFirstPass{0};
    std::atomic<TVariable*> PendingWrite{nullptr};
    uint8_t DisplayAddress = 255;  // 0 the interface has the display; 255 none
    uint32_t DisplayObjectCode = 0;
    std::vector<TModuleSet*> Sets;       // owned; guarded by Lock
    std::vector<TModulesLink*> Links;    // owned; guarded by Lock
    mutable platform::RwLock Lock;

    TModuleSet* FindSetByName(const QString& name) const;
    // Names compared with Unicode case folding.
    TModuleSet* FindSetByNameNoCase(const QString& name) const;
    TModuleSet* FindSetByAddress(uint8_t address) const;
    TModuleSet* FindSetByGroupAddress(uint8_t address) const;
    TModule* FindModuleById(uint64_t idCode) const;

    void AddSet(TModuleSet* set);
    // Destroys the set with its modules and every link they take part in; nothing when it is not in Sets.
    void DeleteSet(TModuleSet* set);
    void AddLink(TModulesLink* link);
    void DeleteLink(TModulesLink* link);
    // Frees every link; Modified stays as it is.
    void ClearLinks();
    void SetInterfaceModel(int32_t objectCode);

    QString NewSetName(uint8_t address) const;
    // Called from the user-interface thread only; reads Sets without the lock.
    uint8_t NextFreeAddress() const;

    // The project as the document element "devices" of the document; clears Modified.
    void SaveToXml(QDomDocument& document);
    // Replaces the project by the document's, all or nothing: every item is read into new sets first, and only
    // then the links are cleared and the sets swapped; a failure throws FmtException (shared/MiscRout.h) and leaves
    // the project, its links and its flags as they were. Stops a running communication thread before the swap.
    void LoadFromXml(const QDomDocument& document);
    // SaveToXml written to a file; a failed write throws XmlFileError (shared/XmlFile.h) and gives Modified back
    // its value.
    void SaveToFile(const QString& fileName);
    // A file read into a document and loaded with LoadFromXml: XmlFileError when the file is no acceptable XML
    // document, FmtException when its content is refused.
    void LoadFromFile(const QString& fileName);

    // The page side of a variable write: hands the variable to the running variables loop and waits until the
    // loop has served it. False at once when no loop serves writes or another write is pending; false when the
    // loop stops first. A write the loop has not taken within WriteTakeBound is withdrawn, so it is never sent
    // later, and fails; one it has taken is awaited to its end.
    bool HandOverWrite(TVariable* variable);
    static constexpr std::chrono::milliseconds kWriteTakeBound{5000};
    std::chrono::milliseconds WriteTakeBound = kWriteTakeBound;  // main thread only
    // The loop side: from OpenWriteSlot until CloseWriteSlot the loop serves writes; CloseWriteSlot fails a write
    // still pending.
    void OpenWriteSlot();
    void CloseWriteSlot();
    // Takes the pending write, if any, performs it on the thread's client and releases its waiter; true when there
    // was one.
    bool ServePendingWrite(TCommThread* thread);

    // ---- field operations: error words (step << 16) | code, 0 for success; port is a port name or "auto". The
    // thread operations run on a one-shot CommThread while the caller waits; none may run beside the loop.

    // The interface's configuration table into an empty structure; on failure the structure stays as it was.
    uint32_t GetFieldStructure(TModuleFieldStructure& structure, const QString& port);
    // Basic addressing by rotary switches; true when any item has a finding.
    bool CheckFieldStructure(TModuleFieldStructure& structure);
    // 0 no finding, 1 a finding other than 1, 2 only unconfigured universal modules. With a list, the project's
    // modules the field lacks are appended to it.
    int CompareFieldWithProject(TModuleFieldStructure& structure, std::vector<TModule*>* missing);
    // Before software addressing; true when any item has a finding.
    bool CheckAddressing(TModuleFieldStructure& structure);
    // Software addressing on the wanted addresses; as CompareFieldWithProject.
    int CheckAdvancedStructure(TModuleFieldStructure& structure, std::vector<TModule*>* missing);
    // Replaces the project's sets by the structure's units; with skipFailing, units with a result of 2 or more
    // stay out. Units no project file could hold stay out too: the result names them for the wizard. The
    // interface's address is its own when it has one in 1-247, else its fixed serial address 248.
    TFieldImportResult ImportFieldStructure(const TModuleFieldStructure& structure, bool skipFailing);
    uint32_t AssignAddresses(TModuleFieldStructure& structure, const QString& port);
    uint32_t AssignDipSwitches(TModuleFieldStructure& structure, const QString& port);
    uint32_t GetInterfaceInfo(TModuleFieldStructure& structure, const QString& port);
    uint32_t GetFieldVersions(TModuleFieldStructure& structure, const QString& port);
    // 0 without thread or log line when no unit has dip switches.
    uint32_t GetFieldDipSwitches(TModuleFieldStructure& structure, const QString& port);
    // The display's name of every set; a name read is cleaned as TModuleSet::TakeFieldName does.
    uint32_t GetFieldGroupNames(const QString& port);
    uint32_t ExportToField(TModuleFieldStructure& structure, const QString& port);
    // Direct; the write's own result code.
    uint32_t SetInterfaceRtc(const QDateTime& time, const QString& port);
    // Sets DisplayAddress (255 none, 0 the interface) and DisplayObjectCode; true when there is a display.
    bool FindDisplay();
    // GetFieldGroupNames on the preferred port; 0 without a display.
    uint32_t ReadGroupNames();
    // The set's name (every set's with none) to the display, on the running CommThread's client; 0 without a
    // display, (1 << 16) | 257 without a running thread.
    uint32_t WriteGroupNames(TModuleSet* set);

    // ---- the variables loop

    // Starts the loop on the port (only when no communication thread runs) or stops it; stopping fails the
    // pending write and the set requests still waiting.
    void VariablesLoop(bool start, uint8_t readOnce, uint8_t rereadAll, const QString& port);
    // One pass over every set; the loop thread's callback with the project as user data.
    static bool VariablesLoopStep(TCommThread* thread, void* project);
    // Every module's poll mask: mask for the set's modules (every module's with none), 0 for the others.
    void SetPolling(TModuleSet* set, uint32_t mask);
    // Ends the running loop's sleep between passes: something was queued or changed what is due. From any thread.
    void WakeLoop();
    // Milliseconds from the tick now until the loop's next block, request or write is due (0: one is due now);
    // nullopt when none will ever be.
    std::optional<uint32_t> MsUntilNextDue(bool readOnce, uint32_t now) const;

    // ---- links, link commands, diagnostics and alarms

    // The interface's link table (exception 1 to its read is an empty table, read without error); FieldLinksRead
    // tells whether it was read. On failure the links stay as they were.
    uint32_t GetFieldLinks(TFieldLinks& links, const QString& port);
    // Replaces the project's links by those of the table whose modules the project has; the number of entries.
    uint32_t SetLinksFromField(const TFieldLinks& links);
    // The link's entities and trigger code from its modules' variables; true when both entities were found.
    bool DecodeLinkSettings(TModulesLink* link);
    // Mode 0 link, 1 unlink, 2 start push-and-link programming, 3 stop it. Direct.
    uint32_t LinkModules(TModule* trigger, TModule* action, int mode, const QString& port);
    // Direct.
    uint32_t TestLink(TModule* trigger, TModule* action, uint16_t triggerCode, const QString& port);
    uint32_t LightDiagnosticLed(uint8_t groupAddress, uint32_t objectCode, bool on, const QString& port);
    // 100 input registers of the interface's alarm table; one try. Direct.
    uint32_t GetFieldAlarms(uint16_t* values, const QString& port);

private:
    friend class TModuleSet;

    // Stops and frees the running communication thread, if any.
    void StopCommThread();
    // The loop's side of a set request: its result, and the waiter released.
    void FinishSetRequest(TModuleSet* set, uint32_t result);
    bool WaitSetRequest(TModuleSet* set);

    std::mutex m_loopMutex;
    std::condition_variable m_setRequestDone;
    bool m_loopRunning = false;   // guarded by m_loopMutex
    // The loop's thread for WakeLoop, cleared before the thread is freed. Taken after m_loopMutex or
    // m_writeMutex, never before.
    std::mutex m_wakeMutex;
    TCommThread* m_wakeTarget = nullptr;   // guarded by m_wakeMutex

    std::mutex m_writeMutex;
    std::condition_variable m_writeChanged;
    bool m_writesServed = false;  // guarded by m_writeMutex
    uint64_t m_writesDone = 0;    // writes released so far, served or failed; guarded by m_writeMutex
    bool m_lastWriteServed = false;  // the last released write was performed; guarded by m_writeMutex
    bool m_writeTaken = false;       // the loop is performing the pending write; guarded by m_writeMutex
};

int CompareModuleSetsByAddress(const TModuleSet* a, const TModuleSet* b);
int CompareModulesByModelType(const TModule* a, const TModule* b);

// The program's project. Defined after ModuleModels in the same unit, so it is destroyed first, its loop stopped
// while the catalogue its modules point into still exists.
extern TModuleSets ModuleSets;

} // namespace dravik
