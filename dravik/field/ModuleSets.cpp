/*
 * Keeps the project's sets, modules and links in vectors guarded by reader-writer locks, always
 * taking the system Lock before a set's Lock. It also passes one variable write at a time from a
 * page to the variables loop. HandOverWrite publishes the variable in PendingWrite, and
 * ServePendingWrite on the loop performs it. CloseWriteSlot fails a write still waiting when the
 * loop stops. Each released write bumps m_writesDone, which a waiter compares with the value it
 * saw at hand-over.
 */
#include "dravik/field/ModuleSets.h"

#include "dravik/field/Communic.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"

#include <algorithm>

namespace dravik {

// Built in this order and destroyed in the reverse one: the project (and its loop) goes before the catalogue.
TModuleModels ModuleModels;
TModuleSets ModuleSets;

namespace {

// Removes the first occurrence; false when the pointer is absent.
template <typename T>
bool RemoveFirst(std::vector<T*>& items, const T* item)
{
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

} // namespace

// ---- one set

TModuleSet::TModuleSet() = default;

// The other set's read lock is held while copying; each AddModule takes this set's write lock and
// marks the project modified. Name stays empty and Address stays 1.
TModuleSet::TModuleSet(const TModuleSet& other)
{
    platform::ReadLockGuard guard(other.Lock);
    for (const TModule* module : other.Modules)
        AddModule(new TModule(*module));
}

TModuleSet::~TModuleSet()
{
    // Links are not touched here: DeleteSet and ~TModuleSets remove them before a set is freed.
    for (TModule* module : Modules)
        delete module;
    Modules.clear();
}

void TModuleSet::AddModule(TModule* module)
{
    {
        // No duplicate check; Owner is set under the lock so a finder never sees a listed module
        // without its owner.
        platform::WriteLockGuard guard(Lock);
        Modules.push_back(module);
        module->Owner = this;
    }
    ModuleSets.Modified = true;
}

void TModuleSet::DeleteModule(TModule* module)
{
    // The set lock is released before DeleteLink takes the system Lock, since holding it would
    // reverse the lock order.
    bool present = false;
    {
        platform::ReadLockGuard guard(Lock);
        present = std::find(Modules.begin(), Modules.end(), module) != Modules.end();
    }
    if (present) {
        // The links go first, under the system lock alone.
        const std::vector<TModulesLink*> links = module->Links;
        for (TModulesLink* link : links)
            ModuleSets.DeleteLink(link);
        platform::WriteLockGuard guard(Lock);
        // Checked again under the write lock: the module may have left the set while no lock was
        // held.
        if (RemoveFirst(Modules, module))
            delete module;
    }
    // Marked modified even when the module was not in the set.
    ModuleSets.Modified = true;
}

TModule* TModuleSet::FindModuleByModel(const TModuleModel* model) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModule* module : Modules)
        if (module->Model == model)
            return module;
    return nullptr;
}

TModule* TModuleSet::FindModuleByType(int32_t modelType) const
{
    // The first module of that model in set order; null also when the catalogue lacks the type.
    const TModuleModel* model = ModuleModels.FindByType(modelType);
    return model ? FindModuleByModel(model) : nullptr;
}

TModule* TModuleSet::FindModuleById(uint64_t idCode) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModule* module : Modules)
        if (module->IdCode == idCode)
            return module;
    return nullptr;
}

TVariable* TModuleSet::FindVariable(const QString& name) const
{
    platform::ReadLockGuard guard(Lock);
    for (const TModule* module : Modules)
        if (TVariable* v = module->FindVariable(name))
            return v;
    return nullptr;
}

// n selects one capability word of the model; any common bit counts, and modules without a model
// never do.
bool TModuleSet::HasFunction(int n, uint32_t mask) const
{
    platform::ReadLockGuard guard(Lock);
    for (const TModule* module : Modules)
        if (module->Model && (module->Model->GetCapabilities(n) & mask) != 0)
            return true;
    return false;
}

bool TModuleSet::HasLinks() const
{
    platform::ReadLockGuard guard(Lock);
    for (const TModule* module : Modules)
        if (!module->Links.empty())
            return true;
    return false;
}

// The highest state wins, so one failure (2) outweighs successes (1): states {1, 2, 0} give 2. An
// empty set gives 0.
int32_t TModuleSet::GetCommStatus() const
{
    platform::ReadLockGuard guard(Lock);
    int32_t status = 0;
    for (const TModule* module : Modules)
        status = std::max(status, module->CommState.load());
    return status;
}

uint8_t TModuleSet::GetInterfaceAddress() const { return ModuleSets.InterfaceAddress; }

// Example: "  Hall\tA " loses the tab as a control character and is trimmed to "HallA".
void TModuleSet::TakeFieldName(QStringView name)
{
    QString kept;
    kept.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A well-formed surrogate pair is kept whole; a lone surrogate fails the next test and is
        // dropped.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            kept.append(c);
            kept.append(name[++i]);
        } else if (!c.isSurrogate() && !c.isNonCharacter() && c.category() != QChar::Other_Control) {
            kept.append(c);
        }
    }
    kept = kept.trimmed();
    if (!kept.isEmpty())
        Name = kept;
}

// ---- the project

TModuleSets::TModuleSets() = default;

// The loop stops first, then any other thread. Links are freed while their modules still exist,
// and only then are the sets and their modules deleted.
TModuleSets::~TModuleSets()
{
    VariablesLoop(false, 0, 0, QString());
    StopCommThread();
    ClearLinks();
    for (TModuleSet* set : Sets)
        delete set;
    Sets.clear();
}

void TModuleSets::StopCommThread()
{
    // The exchange lets one caller alone free the thread. The slot closes afterwards, so a page
    // waiting on a write is released as failed.
    if (TCommThread* thread = CommThread.exchange(nullptr)) {
        thread->terminate();
        thread->waitFor();
        delete thread;
    }
    CloseWriteSlot();
}

TModuleSet* TModuleSets::FindSetByName(const QString& name) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModuleSet* set : Sets)
        if (set->Name == name)
            return set;
    return nullptr;
}

TModuleSet* TModuleSets::FindSetByNameNoCase(const QString& name) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModuleSet* set : Sets)
        if (set->Name.compare(name, Qt::CaseInsensitive) == 0)
            return set;
    return nullptr;
}

TModuleSet* TModuleSets::FindSetByAddress(uint8_t address) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModuleSet* set : Sets)
        if (set->Address == address)
            return set;
    return nullptr;
}

TModuleSet* TModuleSets::FindSetByGroupAddress(uint8_t address) const
{
    platform::ReadLockGuard guard(Lock);
    for (TModuleSet* set : Sets)
        if (set->GetAddress() == address)
            return set;
    return nullptr;
}

TModule* TModuleSets::FindModuleById(uint64_t idCode) const
{
    platform::ReadLockGuard guard(Lock);
    for (const TModuleSet* set : Sets)
        if (TModule* module = set->FindModuleById(idCode))
            return module;
    return nullptr;
}

void TModuleSets::AddSet(TModuleSet* set)
{
    {
        platform::WriteLockGuard guard(Lock);
        Sets.push_back(set);
    }
    Modified = true;
}

// The set's links are gathered under its read lock, taken after the system Lock. They are
// collected first because DeleteLink changes module->Links.
void TModuleSets::DeleteSet(TModuleSet* set)
{
    {
        platform::WriteLockGuard guard(Lock);
        if (std::find(Sets.begin(), Sets.end(), set) != Sets.end()) {
            std::vector<TModulesLink*> links;
            {
                platform::ReadLockGuard setGuard(set->Lock);
                for (const TModule* module : set->Modules)
                    links.insert(links.end(), module->Links.begin(), module->Links.end());
            }
            // A link of two modules of the set stands twice in the list; DeleteLink ignores the second.
            for (TModulesLink* link : links)
                DeleteLink(link);
            // The set's modules are freed by its destructor, now that no link points at them.
            RemoveFirst(Sets, set);
            delete set;
        }
    }
    // Marked modified even when the set was not listed.
    Modified = true;
}

// Either end may be null; there is no duplicate check, so adding a link twice lists it twice.
void TModuleSets::AddLink(TModulesLink* link)
{
    {
        platform::WriteLockGuard guard(Lock);
        Links.push_back(link);
        if (link->Trigger)
            link->Trigger->Links.push_back(link);
        if (link->Action)
            link->Action->Links.push_back(link);
    }
    Modified = true;
}

// Only a link found in Links is detached from both modules and freed; a pointer not listed is
// ignored.
void TModuleSets::DeleteLink(TModulesLink* link)
{
    {
        platform::WriteLockGuard guard(Lock);
        if (RemoveFirst(Links, link)) {
            if (link->Trigger)
                link->Trigger->RemoveLink(link);
            if (link->Action)
                link->Action->RemoveLink(link);
            delete link;
        }
    }
    Modified = true;
}

// Every module's list is emptied before the links are freed, so no module keeps a pointer to a
// freed link.
void TModuleSets::ClearLinks()
{
    platform::WriteLockGuard guard(Lock);
    for (const TModuleSet* set : Sets) {
        platform::ReadLockGuard setGuard(set->Lock);
        for (TModule* module : set->Modules)
            module->ClearLinks();
    }
    for (TModulesLink* link : Links)
        delete link;
    Links.clear();
}

// Null when the catalogue has no model with that object code.
void TModuleSets::SetInterfaceModel(int32_t objectCode) { InterfaceModel = ModuleModels.FindByObjectCode(objectCode); }

// Example for address 12: "Group 12", then "Group 12 (1)", "Group 12 (2)" and so on until no set
// has the name; the literals are the default formats.
QString TModuleSets::NewSetName(uint8_t address) const
{
    const QString section = QStringLiteral("Module sets");
    QString name = UiFormat(section, QStringLiteral("DefaultBaseName"), QStringLiteral("Group %u"), unsigned(address));
    for (unsigned counter = 1; FindSetByName(name); ++counter)
        name = UiFormat(section, QStringLiteral("DefaultBaseNameN"), QStringLiteral("Group %u (%u)"),
                        unsigned(address), counter);
    return name;
}

// Advanced: one past the highest address, else the first free address from 1, else 0 when all 255
// are taken. Basic counts within a decade with 10 as the floor. No sets gives 11, and sets 11 and
// 12 give 13. A highest of 19 gives the first free of 11-19, else 20.
uint8_t TModuleSets::NextFreeAddress() const
{
    unsigned highest = AdvancedAddressing ? 0 : 10;
    for (const TModuleSet* set : Sets)
        highest = std::max<unsigned>(highest, set->Address);
    if (AdvancedAddressing) {
        if (highest != 255)
            return uint8_t(highest + 1);
        for (unsigned address = 1; address <= 255; ++address)
            if (!FindSetByAddress(uint8_t(address)))
                return uint8_t(address);
        return 0;
    }
    const unsigned tens = highest / 10;
    if (highest % 10 != 9)
        return uint8_t(highest + 1);
    for (unsigned units = 1; units <= 9; ++units)
        if (!FindSetByAddress(uint8_t(tens * 10 + units)))
            return uint8_t(tens * 10 + units);
    return uint8_t(tens * 10 + 10);
}

// ---- the pending variable write

bool TModuleSets::HandOverWrite(TVariable* variable)
{
    // Only one write is pending at a time: the compare-exchange fails when PendingWrite is already
    // set. The loop is woken while m_writeMutex is held, which the wake lock's order allows.
    std::unique_lock lock(m_writeMutex);
    if (!m_writesServed)
        return false;
    TVariable* empty = nullptr;
    if (!PendingWrite.compare_exchange_strong(empty, variable, std::memory_order_acq_rel))
        return false;
    WakeLoop();
    // Any release after this point (served by the loop, or failed by CloseWriteSlot) changes the
    // counter and ends the waits.
    const uint64_t ticket = m_writesDone;
    const auto released = [&] { return m_writesDone != ticket; };
    // Timing out means the loop never set m_writeTaken under the mutex. Clearing the slot
    // withdraws the write, and ServePendingWrite's check under the mutex then finds nothing to
    // send.
    if (!m_writeChanged.wait_for(lock, WriteTakeBound, [&] { return released() || m_writeTaken; })) {
        PendingWrite.store(nullptr, std::memory_order_release);
        return false;
    }
    m_writeChanged.wait(lock, released);
    // The write counts only when the loop performed it and the variable reports write state 1.
    return m_lastWriteServed && variable->WriteState.load() == 1;
}

void TModuleSets::OpenWriteSlot()
{
    std::lock_guard lock(m_writeMutex);
    m_writesServed = true;
}

void TModuleSets::CloseWriteSlot()
{
    std::lock_guard lock(m_writeMutex);
    m_writesServed = false;
    m_writeTaken = false;
    // A write still pending is failed. If the loop is performing it, its later compare-exchange
    // finds the slot empty and does not release the waiter a second time.
    if (PendingWrite.exchange(nullptr, std::memory_order_acq_rel)) {
        m_lastWriteServed = false;
        ++m_writesDone;
        m_writeChanged.notify_all();
    }
}

// The write itself runs outside m_writeMutex, so a page or CloseWriteSlot is never blocked behind
// the field exchange.
bool TModuleSets::ServePendingWrite(TCommThread* thread)
{
    // Most passes find no write: only a pending one costs the lock.
    if (!PendingWrite.load(std::memory_order_acquire))
        return false;
    TVariable* variable = nullptr;
    {
        std::lock_guard lock(m_writeMutex);
        // A waiter whose bound passed has withdrawn it meanwhile.
        variable = PendingWrite.load(std::memory_order_acquire);
        if (!variable)
            return false;
        m_writeTaken = true;
        m_writeChanged.notify_all();
    }
    // A variable with a nonzero format goes out as registers, one with format 0 as a coil; the
    // outcome reaches the waiter through WriteState.
    if (variable->Spec->Format != 0)
        TModule::WriteRegisters(variable->Owner, thread, variable);
    else
        TModule::WriteCoil(variable->Owner, thread, variable);
    std::lock_guard lock(m_writeMutex);
    m_writeTaken = false;
    // A slot closed meanwhile has already failed its waiter.
    if (PendingWrite.compare_exchange_strong(variable, nullptr, std::memory_order_acq_rel)) {
        m_lastWriteServed = true;
        ++m_writesDone;
        m_writeChanged.notify_all();
    }
    return true;
}

// The sign of the difference orders the sets: addresses 3 and 12 give -9, so 3 comes first.
int CompareModuleSetsByAddress(const TModuleSet* a, const TModuleSet* b) { return int(a->Address) - int(b->Address); }

int CompareModulesByModelType(const TModule* a, const TModule* b) { return a->ModelType() - b->ModelType(); }

} // namespace dravik
