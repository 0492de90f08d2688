#pragma once

#include "dravik/field/ModelTables.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QDomElement;

// One module of a module set: its model, its identity in the field, one variable per row of its type's table, the
// user's names of its items, the links it takes part in and the requests waiting for the variables loop.
// Main thread for everything but what the loop writes (communication state, LED state, variable values and
// states: atomic) and the request queue (its own mutex).
namespace dravik {

class TCommThread;
class TModuleModel;
class TModuleSet;
class TVariable;
struct TModulesLink;

// Requests queued to the variables loop.
enum TExtCommRequest : int32_t {
    ecLedOn = 0,
    ecLedOff = 1,
    ecLedToggle = 2,
    ecWriteSetName = 3,  // on a set
};

// First in, first out; a page pushes (waking the loop) while the loop pops.
class TRequestQueue {
public:
    void Push(TExtCommRequest code);
    // The first code, removed; nullopt when the queue is empty.
    std::optional<TExtCommRequest> Pop();
    bool Empty() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::deque<TExtCommRequest> m_codes;  // guarded by m_mutex
};

// "%04hX-%04hX-%04hX-%04hX" of the four 16-bit words of an id code, most significant first.
QString IdCodeToText(uint64_t idCode);

class TModule {
public:
    TModule();
    // A copy for editing: name, model (no defaults), values and item names; no identity, owner or links.
    TModule(const TModule& other);
    TModule& operator=(const TModule&) = delete;
    ~TModule();

    const TModelCapabilities* Capabilities = nullptr;  // the model type's capability entry; null without a model
    QString Name;                   // empty: the model's display name
    uint64_t IdCode = 0;            // 0 for a module not read from the field
    uint8_t Configuration = 0;
    uint8_t StaticAddress = 0;
    TModuleModel* Model = nullptr;  // not owned
    TModuleSet* Owner = nullptr;    // not owned; set by TModuleSet::AddModule
    std::atomic<int32_t> CommState{0};  // 0 no exchange yet, 1 the last one succeeded, 2 it failed
    std::atomic<uint32_t> PollMask{0};
    std::atomic<bool> LedState{false};
    std::vector<std::unique_ptr<TVariable>> Variables;  // in table order
    std::map<QString, TVariable*> VariableMap;  // exact names; of duplicated names the last row
    std::map<QString, QString> Settings;        // item names and the pages' per-module settings
    std::vector<TModulesLink*> Links;           // not owned; the module is trigger or action
    TRequestQueue Requests;

    // Rebuilds the variables for the model (null: none), gives them their divisors, stores the type's defaults
    // when asked, and (re)sets every nameable item to its default name.
    void SetModel(TModuleModel* model, bool setDefaults);
    void SetDefaultValues();
    TVariable* FindVariable(const QString& name) const;
    // The model type; 0 without a model.
    int32_t ModelType() const;
    QString GetName() const;
    uint8_t GetGroupAddress() const;
    int32_t GetObjectCode() const;
    QString GetSetting(const QString& key) const;
    // Whether a configuration variable matters under the module's current values.
    bool IsVariableInUse(const TVariable* variable) const;
    // The range of a measure for event thresholds; false (outputs unchanged) when none is known.
    bool GetMeasureLimits(const QString& measure, double& minimum, double& maximum) const;
    bool CanTrigger(const TModule* action, bool force) const;
    bool CanBeTriggeredBy(const TModule* trigger, bool force) const;
    void RemoveLink(TModulesLink* link);
    void ClearLinks();
    // The module's project-file item: id (empty), the model code, the saved variables in table order and the
    // settings in key order. Only for a module with a model.
    void SaveToXml(QDomElement& item) const;
    // Reads a module item: the model first (elements before it are ignored), then variables before settings, names
    // compared ignoring ASCII case. A value read from the file becomes valid; settings are never created. Throws
    // FmtException (shared/MiscRout.h).
    void LoadFromXml(const QDomElement& item);
    // Writes every saved variable in use on the thread's client; true when every write succeeded.
    bool WriteSavedVariables(TCommThread* thread);

    // One turn of the variables loop on the module: at most one queued LED request, then every variable step
    // (the pending write first, then the block due there). True when the thread is to end.
    bool Poll(TCommThread* thread, bool readOnce, bool reread);
    // The diagnostic LED through the interface at the project's interface address; true when it failed.
    bool LightLed(bool on, TCommThread* thread);

    // Block requests on a thread's client, to the module's group address. first is an index into Variables.
    static uint32_t ReadRegisterBlock(TModule* module, TCommThread* thread, uint32_t first, uint32_t count);
    static uint32_t ReadBitBlock(TModule* module, TCommThread* thread, uint32_t first, uint32_t count);
    static uint32_t WriteRegisters(TModule* module, TCommThread* thread, TVariable* variable);
    static uint32_t WriteCoil(TModule* module, TCommThread* thread, TVariable* variable);

private:
    // A block read by the loop, and the communication state it gives; then the pause after a request.
    void ReadBlock(TCommThread* thread, uint32_t first, uint32_t count);
    bool HasFlag(uint32_t flag) const;
    // The variable counts as valid (a missing one does not).
    bool IsValid(const char* name) const;

    // The communication state shows a lost port rather than the module; the loop's own.
    bool m_showsLoss = false;
};

} // namespace dravik
