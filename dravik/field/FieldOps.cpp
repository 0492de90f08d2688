/*
 * Reads a field bus's units through its interface over a serial port, checks them against each
 * other and against the project's module sets, imports them as sets, and writes addresses, dip
 * switch configurations, group names, saved variables and the interface clock back. Most
 * operations go through RunOnCommThread, which claims the project's single CommThread slot, runs a
 * body on a one-shot thread and waits for it. Each body enters interface sessions or broadcast
 * module sessions as steps 1 and 2, runs its requests as step 3 or later, and always leaves the
 * service session. A TModuleFieldStructure is the shared state: Modules[0] is the interface and
 * entries from 1 are units. Reads fill it, checks set each item's Result and Reachable, and writes
 * compare the New* fields with the current ones and copy them over on success.
 */
#include "dravik/field/FieldStruct.h"
#include "dravik/field/FieldSteps.h"

#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/ConfigTable.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>

namespace dravik {

namespace {

// Capacity of the configuration table buffer; GetFieldStructure passes it to ReadConfiguration as
// the largest number of bytes to read.
constexpr uint32_t TableBufferSize = 8192;

// What the one-shot thread hands its body.
struct TOperationRecord {
    // The project the operation runs for.
    TModuleSets* Project;
    // Written by the thread's body and read only after waitFor returns.
    uint32_t Error;
    // Points at the caller's function object, which stays valid because RunOnCommThread blocks
    // until the thread has finished.
    const std::function<uint32_t(TCommThread&)>* Body;
};

// Example: header "GET FIELD STRUCTURE" and port "COM3" give "GET FIELD STRUCTURE (COM port:
// COM3)".
QString HeaderLine(const char* header, const QString& port)
{
    return QString::fromLatin1(header) + QStringLiteral(" (COM port: ") + port + u')';
}

// A null model counts as having no flag, so callers need no separate null check.
bool HasModelFlag(const TModuleModel* model, uint32_t flag) { return model && (model->GetFlags() & flag) != 0; }

// The unit's text as the wizard shows it: the last two bytes, "-", the other non-zero bytes; empty for texts of
// no words or of 8 words and more. Zero-terminated like the record it comes from.
QString CodeTextOf(const uint8_t* text, uint32_t bytes)
{
    // Fewer than 2 bytes cannot hold the two tail bytes. Example: the 6 bytes
    // 'A','B',0,'C','X','Y' give "XY-ABC": the tail pair comes first, then a dash, then A, B and C
    // with the zero skipped.
    if (bytes < 2 || bytes >= 15)
        return {};
    QByteArray out;
    out.append(char(text[bytes - 2]));
    out.append(char(text[bytes - 1]));
    out.append('-');
    // i + 2 < bytes visits every byte in front of the tail pair.
    for (uint32_t i = 0; i + 2 < bytes; ++i)
        if (text[i] != 0)
            out.append(char(text[i]));
    // The loop never appends a zero, so a zero can only come from the tail pair. A zero in the
    // second-to-last byte gives an empty text, and a zero in the last byte keeps only one
    // character.
    const qsizetype end = out.indexOf('\0');
    return QString::fromLatin1(end >= 0 ? out.left(end) : out);
}

// Distinct group addresses among units without a finding.
class TGroupCounter {
public:
    // Resets both totals on the structure, so each check that builds a counter starts from zero.
    explicit TGroupCounter(TModuleFieldStructure& structure) : m_structure(structure)
    {
        structure.ValidCount = 0;
        structure.GroupCount = 0;
    }
    // Every call raises ValidCount, the interface's too. Only units (index 1 and up) take part in
    // the group count, and a group counts once, the first time it is seen. Example: units in
    // groups 3, 3 and 5 raise GroupCount to 2 and ValidCount to 3.
    void Count(uint32_t index, uint8_t group)
    {
        ++m_structure.ValidCount;
        if (index >= 1 && m_counters[group]++ == 0)
            ++m_structure.GroupCount;
    }

private:
    TModuleFieldStructure& m_structure;
    // One zero-initialised counter for each possible 8-bit group value, so any group byte is a
    // valid index.
    std::array<uint32_t, 256> m_counters{};
};

// 7 for a firmware record not read, 8 for one not supported; a later record's code replaces an earlier one's.
int32_t FirmwareFinding(const TFieldModule& item)
{
    int32_t result = frNone;
    // At most three records are looked at, matching the three-entry Firmware array that
    // FirmwareFromVersions fills.
    for (uint32_t f = 0; f < std::min<uint32_t>(item.FirmwareCount, 3); ++f) {
        if ((item.Firmware[f].Flags & fwVersionRead) == 0)
            result = frInvalidFirmware;
        // Tested after the not-read flag, so within one record an unsupported version wins over
        // one that was not read.
        if ((item.Firmware[f].Flags & fwUnsupported) != 0)
            result = frIncompatibleFirmware;
    }
    return result;
}

// 5 when another unit of the group shares a capability, 6 when it has the same object code; 6 is never lowered.
template <typename GroupOf, typename Counts>
int32_t DuplicateFinding(const TModuleFieldStructure& structure, uint32_t i, GroupOf groupOf, Counts counts)
{
    const TFieldModule& item = structure.Modules[i];
    // Starts from the item's existing Result, so a finding set earlier is kept unless a duplicate
    // replaces it.
    int32_t result = item.Result;
    // Starts at 1, so the interface is never compared with a unit.
    for (uint32_t j = 1; j < structure.Count(); ++j) {
        const TFieldModule& other = structure.Modules[j];
        if (j == i || !counts(other) || groupOf(other) != groupOf(item)
            || !ModelsShareCapability(int32_t(item.NewObjectCode), int32_t(other.NewObjectCode)))
            continue;
        // Example: the item and another unit of group 3 both have object code 0x12, which gives
        // frDuplicatedAddress. Two different codes whose models share a capability give
        // frDuplicatedFunction, unless the address finding was already set.
        if (item.NewObjectCode == other.NewObjectCode)
            result = frDuplicatedAddress;
        else if (result != frDuplicatedAddress)
            result = frDuplicatedFunction;
    }
    return result;
}

// The project's modules for which no unit of the set's group with a result below 3 has the module's object code.
template <typename GroupOf, typename Counts>
bool AppendMissing(const TModuleSets& project, const TModuleFieldStructure& structure, std::vector<TModule*>& missing,
                   GroupOf groupOf, Counts counts)
{
    bool any = false;
    // The project lock is taken before each set's own lock; the same order is used elsewhere in
    // this file.
    platform::ReadLockGuard guard(project.Lock);
    for (const TModuleSet* set : project.Sets) {
        platform::ReadLockGuard setGuard(set->Lock);
        for (TModule* module : set->Modules) {
            // min(1, size) skips the interface without stepping past end() on an empty vector.
            const bool present = std::any_of(structure.Modules.begin() + std::min<size_t>(1, structure.Modules.size()),
                                             structure.Modules.end(), [&](const TFieldModule& item) {
                                                 // The match is by object code alone, so one field
                                                 // unit satisfies every project module of that set
                                                 // that has its code.
                                                 return item.Result < 3 && counts(item) && groupOf(item) == set->Address
                                                        && int32_t(item.NewObjectCode) == module->GetObjectCode();
                                             });
            if (!present) {
                // The vector is not cleared here, so each module that is not found is added to
                // whatever the caller already put in it.
                missing.push_back(module);
                any = true;
            }
        }
    }
    return any;
}

// The comparison's findings of one item without a finding yet: firmware, universal module, project. r as the
// comparison returns it.
template <typename GroupOf>
void ProjectFindings(const TModuleSets& project, TFieldModule& item, uint32_t i, bool withList, GroupOf groupOf, int& r)
{
    // Only items still without a finding get the firmware check. A firmware finding sets r to 1
    // even if it was 2 before.
    if (item.Result == frNone) {
        item.Result = FirmwareFinding(item);
        if (item.Result != frNone)
            r = 1;
    }
    // A universal unit whose planned configuration is still 255. r becomes 2 only while nothing
    // else was found, so 2 never replaces 1, but a later 1 replaces 2.
    if (item.Result == frNone && item.Universal && item.NewConfiguration == 255) {
        item.Result = frNotConfigured;
        if (r == 0)
            r = 2;
    }
    // The project lookup runs only when the caller wants a missing list, and never for the
    // interface. The unit needs a set at its group address that holds a module of its NewModel.
    if (item.Result == frNone && withList && i >= 1) {
        const TModuleSet* set = project.FindSetByAddress(groupOf(item));
        if (!set || !set->FindModuleByModel(item.NewModel)) {
            item.Result = frNotInProject;
            r = 1;
        }
    }
}

// Display sessions: interface sessions when the interface shows the names, else module sessions to the display.
struct TDisplayLink {
    // The bus client of the running operation.
    TModbusClient& Client;
    // 0 when the interface itself shows the names (FindDisplay stores 0 for that case), otherwise
    // the group address of the display module.
    uint8_t Address;
    // Used only on the module route, where requests go to the display module at Address.
    uint16_t ObjectCode;

    bool OnInterface() const { return Address == 0; }
    // The reply code that steps 1 and 2 must see, which depends on the route.
    uint32_t Accepted() const { return OnInterface() ? InterfaceSessionEntered : ModuleSessionEntered; }
    uint32_t Service(bool enter)
    {
        return OnInterface() ? Client.ServiceSession(InterfaceSlave, enter)
                             : Client.ModuleServiceSession(InterfaceSlave, Address, ObjectCode, enter);
    }
    uint32_t Configuration(bool enter)
    {
        return OnInterface() ? Client.ConfigurationSession(InterfaceSlave, enter)
                             : Client.ModuleConfigurationSession(InterfaceSlave, Address, ObjectCode, enter);
    }
    uint32_t ReadName(uint8_t group, QString& name)
    {
        return OnInterface() ? Client.ReadInterfaceGroupName(InterfaceSlave, group, name)
                             : Client.ReadDisplayGroupName(InterfaceSlave, Address, ObjectCode, group, name);
    }
    uint32_t WriteName(uint8_t group, const QString& name)
    {
        return OnInterface() ? Client.WriteInterfaceGroupName(InterfaceSlave, group, name)
                             : Client.WriteDisplayGroupName(InterfaceSlave, Address, ObjectCode, group, name);
    }

    // Steps 1 and 2 enter the display's service and configuration sessions, step 3 runs once for the set (every
    // set in set order with none) until one fails; then the service session is left. The error word.
    uint32_t ForEachSet(const TModuleSets& project, const TModuleSet* only,
                        const std::function<uint32_t(TModuleSet*)>& request)
    {
        TFieldSteps steps;
        // The configuration session is entered only after the service session has been accepted.
        if (steps.Run(1, [&] { return Service(true); }, Accepted())
            && steps.Run(2, [&] { return Configuration(true); }, Accepted())) {
            // The project lock stays held while the bus requests run for each set.
            platform::ReadLockGuard guard(project.Lock);
            for (TModuleSet* set : project.Sets)
                if ((!only || set == only) && !steps.Run(3, [&] { return request(set); }))
                    break;
        }
        // Runs even when entering a session failed, so the service session is left whatever
        // happened.
        TFieldSteps::Exit([&] { return Service(false); });
        return steps.Error;
    }
};

// Broadcast sessions of every module.
uint32_t ModuleBroadcastSession(TModbusClient& client, uint8_t code, bool enter)
{
    // Any code not listed here, scService included, goes to the service session.
    switch (code) {
    case scConfiguration: return client.ModuleConfigurationSession(InterfaceSlave, 0, 0, enter);
    case scDiagnostic: return client.ModuleDiagnosticSession(InterfaceSlave, 0, 0, enter);
    case scPowerbus: return client.ModulePowerbusSession(InterfaceSlave, 0, 0, enter);
    default: return client.ModuleServiceSession(InterfaceSlave, 0, 0, enter);
    }
}

// Steps 1 and 2 of the module part of an operation: the modules' service session and a second one, by broadcast.
bool EnterModuleSessions(TFieldSteps& steps, TModbusClient& client, uint8_t second)
{
    // The second session is entered only after the service session was accepted.
    return steps.Run(1, [&] { return ModuleBroadcastSession(client, scService, true); }, ModuleSessionEntered)
           && steps.Run(2, [&] { return ModuleBroadcastSession(client, second, true); }, ModuleSessionEntered);
}

void ExitModuleSessions(TModbusClient& client)
{
    // Leaves the broadcast service session; only that session is exited here.
    TFieldSteps::Exit([&] { return ModuleBroadcastSession(client, scService, false); });
}

// Steps 1 and 2 of the interface part: its service session and a second one.
bool EnterInterfaceSessions(TFieldSteps& steps, TModbusClient& client, const std::function<uint32_t()>& second)
{
    // The caller chooses the second session (diagnostic or customer), so one helper serves reads
    // and writes.
    return steps.Run(1, [&] { return client.ServiceSession(InterfaceSlave, true); }, InterfaceSessionEntered)
           && steps.Run(2, second, InterfaceSessionEntered);
}

void ExitInterfaceSessions(TModbusClient& client)
{
    // Runs as an exit, whatever state steps 1 to 3 ended in.
    TFieldSteps::Exit([&] { return client.ServiceSession(InterfaceSlave, false); });
}

} // namespace

// ---- the operation scheme

void LogResult(uint32_t error) { CommLog("RESULT: 0x%02X-%04X\n", error >> 16, error & 0xFFFF); }

uint32_t RunOnCommThread(TModuleSets& project, const char* header, const QString& port,
                         const std::function<uint32_t(TCommThread&)>& body)
{
    // Lives on this stack frame; the thread reaches it through the data pointer.
    TOperationRecord record{&project, 0, &body};
    auto thread = std::make_unique<TCommThread>(
        [](TCommThread* t, void* data) {
            auto* r = static_cast<TOperationRecord*>(data);
            r->Error = (*r->Body)(*t);
            return true;
        },
        &record);
    TCommThread* none = nullptr;
    // Claims the slot only when it is empty. When another operation holds it, the call returns at
    // once, and the unique_ptr destroys the thread without starting it.
    if (!project.CommThread.compare_exchange_strong(none, thread.get()))
        return ErrorWord(1, mbNotOpen);
    // The header is logged only after the slot has been claimed.
    CommLogState().line(HeaderLine(header, port));
    thread->SetPort(port);
    thread->start();
    // Blocks the caller until the body has finished, which keeps the record and body valid for the
    // whole run.
    thread->waitFor();
    LogResult(record.Error);
    // The slot is released before the thread object is destroyed. While the body runs,
    // WriteGroupNames finds this thread through CommThread.
    project.CommThread = nullptr;
    thread.reset();
    return record.Error;
}

// Runs the body on the caller's thread with a client of its own; the CommThread slot is not
// claimed.
uint32_t RunDirect(const char* header, const QString& port, const std::function<uint32_t(TModbusClient&)>& body)
{
    CommLogState().line(HeaderLine(header, port));
    uint32_t error = 0;
    {
        TModbusClient client;
        client.SetPort(port);
        client.Open();
        error = body(client);
        // The client is closed and leaves its scope before the result is logged and the comm log
        // is closed.
        client.Close();
    }
    LogResult(error);
    CloseCommLog();
    return error;
}

uint32_t FirmwareFromVersions(const uint32_t* values, uint32_t count, TFieldFirmware (&firmware)[3])
{
    // Three words per record and at most three records; words short of a full record are ignored.
    // Example: count 7 gives 2 records and drops the seventh word, count 9 gives 3.
    const uint32_t records = std::min<uint32_t>(count / 3, 3);
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t* v = values + 3 * i;
        // The top byte of the first word and the low 24 bits of each of the three words fill the
        // record; the last field starts at 0.
        firmware[i] = TFieldFirmware{uint8_t(v[0] >> 24), v[0] & 0xFFFFFF, v[1] & 0xFFFFFF, v[2] & 0xFFFFFF, 0};
    }
    return records;
}

// ---- reading the field

bool StructureFromTable(const uint8_t* table, uint32_t count, TModuleFieldStructure& structure)
{
    std::vector<TConfigTableRecord> records;
    // On a table that ReadConfigTable rejects, the structure is left unchanged.
    if (!ReadConfigTable(table, count, records))
        return false;
    std::vector<TFieldModule> items;
    items.reserve(records.size());
    for (const TConfigTableRecord& r : records) {
        TFieldModule item;
        // Current and New* values start equal, so the write operations find nothing to change
        // until the New* fields are edited.
        item.Configuration = item.NewConfiguration = r.Configuration;
        item.StaticAddress = r.StaticAddress;
        item.GroupAddress = item.NewGroupAddress = r.GroupAddress;
        item.ObjectCode = item.NewObjectCode = r.ObjectCode;
        item.Model = item.NewModel = ModuleModels.FindByObjectCode(int32_t(r.ObjectCode));
        item.CodeText = CodeTextOf(r.Text, r.TextBytes);
        item.IdCode = r.IdCode;
        // Keeps the record's position in the table before sorting.
        item.HandleRow = int32_t(items.size());
        items.push_back(item);
    }
    // Only the units are sorted; the first record stays at index 0. The sort is stable and
    // compares id codes unsigned, so equal ids keep their table order.
    if (items.size() > 1)
        std::stable_sort(items.begin() + 1, items.end(), [](const TFieldModule& a, const TFieldModule& b) {
            return uint32_t(a.IdCode) < uint32_t(b.IdCode);
        });

    // An adapted unit belongs right behind its adapter; anywhere else the interface lists a stale one.
    for (size_t i = 1; i < items.size();) {
        // An adapted unit right after the interface (i == 1) is always removed. Elsewhere it stays
        // only when the entry before it has a known adapter model.
        const TModuleModel* model = items[i].Model;
        const TModuleModel* before = items[i - 1].Model;
        // After an erase, i stays put, because the next entry has moved into slot i.
        if (model && model->IsAdaptedUnit(0) && (i == 1 || !before || !before->IsAdapterFor(0)))
            items.erase(items.begin() + ptrdiff_t(i));
        else
            ++i;
    }

    // Units of one module carry consecutive id codes. The walk goes on behind the last unit it numbered, so a
    // unit missing from the field costs no other module its numbers.
    for (size_t i = 1; i < items.size();) {
        // An unknown model counts as one unit, so no partners are searched for it.
        const uint32_t units = items[i].Model ? items[i].Model->GetUnitCount() : 1;
        size_t last = i;
        uint32_t found = 1;
        for (size_t k = i + 1; k < items.size() && found < units; ++k) {
            // A partner needs the same object code and the next id in sequence. Example: a 3-unit
            // model at id 10 whose unit 12 is missing numbers id 11 as 2, keeps scanning to the
            // end for 12, and the walk resumes right behind id 11.
            if (items[k].ObjectCode == items[i].ObjectCode && items[k].IdCode == items[i].IdCode + found) {
                items[k].UnitIndex = int32_t(found + 1);
                // Set only when at least one partner was found, so a single-unit module keeps its
                // default UnitIndex.
                items[i].UnitIndex = 1;
                last = k;
                ++found;
            }
        }
        i = last + 1;
    }

    for (size_t i = 1; i < items.size(); ++i) {
        if (items[i].Model && items[i].Model->IsAdapterFor(0) && i + 1 < items.size()
            && items[i + 1].IdCode == items[i].IdCode + 1) {
            // Pairs an adapter with the unit right after it when that unit's id is one higher.
            items[i].NextUnit = int32_t(i + 1);
            items[i + 1].PreviousUnit = int32_t(i);
            // Skips the paired unit, so it is not checked as an adapter itself.
            ++i;
        }
    }
    // Replaces the whole vector, index 0 included.
    structure.Modules = std::move(items);
    return true;
}

uint32_t TModuleSets::GetFieldStructure(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "GET FIELD STRUCTURE", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        // Lives inside the thread's body, so the table is freed when the body returns.
        std::vector<uint8_t> table(TableBufferSize);
        uint32_t count = 0;
        TFieldSteps steps;
        if (EnterInterfaceSessions(steps, client, [&] { return client.DiagnosticSession(InterfaceSlave, true); }))
            steps.Run(3, [&] { return client.ReadConfiguration(InterfaceSlave, table.data(), TableBufferSize, count); });
        ExitInterfaceSessions(client);
        if (steps.Error != 0)
            return steps.Error;

        // The table is parsed only after the sessions have been left. A table that does not parse
        // is reported as step 3 with mbCountMismatch.
        return StructureFromTable(table.data(), count, structure) ? uint32_t(0) : ErrorWord(3, mbCountMismatch);
    });
}

uint32_t TModuleSets::GetInterfaceInfo(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "GET INTERFACE INFO", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        uint16_t objectCode = 0;
        uint32_t values[3] = {};
        uint32_t count = 3;
        TFieldSteps steps;
        if (EnterInterfaceSessions(steps, client, [&] { return client.DiagnosticSession(InterfaceSlave, true); })
            && steps.Run(3, [&] { return client.ReadInterfaceObjectCode(InterfaceSlave, objectCode); }))
            steps.Run(4, [&] {
                // Set to the array's capacity of 3 right before the read, which may change it.
                count = 3;
                return client.ReadInterfaceVersions(InterfaceSlave, values, count);
            });
        ExitInterfaceSessions(client);
        if (steps.Error != 0)
            return steps.Error;
        TFieldModule item;
        item.GroupAddress = InterfaceSlave;
        item.ObjectCode = objectCode;
        item.Model = ModuleModels.FindByObjectCode(objectCode);
        item.FirmwareCount = FirmwareFromVersions(values, count, item.Firmware);
        // Replaces the structure with the interface alone, so any units read earlier are dropped.
        structure.Modules.assign(1, item);
        return uint32_t(0);
    });
}

// ---- checks

bool TModuleSets::CheckFieldStructure(TModuleFieldStructure& structure)
{
    // A first pass resets every item, so each check starts fresh and HandleRow follows the current
    // order.
    std::vector<TFieldModule>& items = structure.Modules;
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i].Result = frNone;
        items[i].Reachable = true;
        items[i].HandleRow = int32_t(i);
    }
    bool any = false;
    for (uint32_t i = 0; i < items.size(); ++i) {
        TFieldModule& item = items[i];
        // Findings are checked in order: unknown model, no static address, then duplicates. The
        // interface can only get the first two.
        if (!item.Model) {
            item.Result = frUnknownModel;
            item.Reachable = false;
        } else if (item.StaticAddress == 0) {
            item.Result = frNoAddress;
            item.Reachable = false;
        } else if (i >= 1) {
            item.Result = DuplicateFinding(
                structure, i, [](const TFieldModule& m) { return m.GroupAddress; },
                [](const TFieldModule& m) { return m.StaticAddress != 0; });
            // A unit with the same object code in its group becomes unreachable; one that only
            // shares a function stays reachable.
            item.Reachable = item.Result != frDuplicatedAddress;
        }
        any = any || item.Result != frNone;
    }
    // True when any item, the interface included, has a finding.
    return any;
}

int TModuleSets::CompareFieldWithProject(TModuleFieldStructure& structure, std::vector<TModule*>* missing)
{
    const auto group = [](const TFieldModule& m) { return m.GroupAddress; };
    TGroupCounter counter(structure);
    // 0 for no finding, 1 for any finding, 2 when the only findings are universal units that are
    // not configured.
    int r = 0;
    for (uint32_t i = 0; i < structure.Count(); ++i) {
        TFieldModule& item = structure.Modules[i];
        // An item flagged earlier, by CheckFieldStructure for example, forces r to 1 and is not
        // counted.
        if (item.Result != frNone) {
            r = 1;
            continue;
        }
        ProjectFindings(*this, item, i, missing != nullptr, group, r);
        if (item.Result == frNone)
            counter.Count(i, item.GroupAddress);
    }
    // Only units with a static address can satisfy a project module here.
    if (missing && AppendMissing(*this, structure, *missing, group,
                                 [](const TFieldModule& m) { return m.StaticAddress != 0; }))
        r = 1;
    return r;
}

bool TModuleSets::CheckAddressing(TModuleFieldStructure& structure)
{
    TGroupCounter counter(structure);
    bool any = false;
    for (uint32_t i = 0; i < structure.Count(); ++i) {
        TFieldModule& item = structure.Modules[i];
        // Counts only known units with no static address yet. A unit that already has one is
        // flagged, and so is the interface if its address is not 0.
        item.Result = !item.Model ? frUnknownModel : item.StaticAddress != 0 ? frAlreadyAddressed : frNone;
        if (item.Result == frNone)
            counter.Count(i, item.GroupAddress);
        any = any || item.Result != frNone;
    }
    return any;
}

int TModuleSets::CheckAdvancedStructure(TModuleFieldStructure& structure, std::vector<TModule*>* missing)
{
    // Checks the planned group addresses and counts every unit, addressed or not.
    const auto group = [](const TFieldModule& m) { return m.NewGroupAddress; };
    const auto every = [](const TFieldModule&) { return true; };
    TGroupCounter counter(structure);
    for (TFieldModule& item : structure.Modules)
        item.Result = frNone;
    int r = 0;
    for (uint32_t i = 0; i < structure.Count(); ++i) {
        TFieldModule& item = structure.Modules[i];
        // A unit the free addresses ran out for keeps 254: no set can take it.
        if (i >= 1 && !IsSetAddress(item.NewGroupAddress)) {
            item.Result = frNoAddress;
            r = 1;
        } else if (i >= 1 && item.NewGroupAddress == structure.Modules[0].NewGroupAddress) {
            item.Result = frInterfaceAddress;
            r = 1;
        } else {
            if (i >= 1) {
                item.Result = DuplicateFinding(structure, i, group, every);
                if (item.Result != frNone)
                    r = 1;
            }
            // Runs for the interface too, where only the firmware and universal checks apply. It
            // does nothing when a duplicate finding was already set.
            ProjectFindings(*this, item, i, missing != nullptr, group, r);
        }
        if (item.Result == frNone)
            counter.Count(i, item.NewGroupAddress);
    }
    if (missing && AppendMissing(*this, structure, *missing, group, every))
        r = 1;
    return r;
}

TFieldImportResult TModuleSets::ImportFieldStructure(const TModuleFieldStructure& structure, bool skipFailing)
{
    // The project's links are cleared and every set is deleted before the field is imported; the
    // project is rebuilt from scratch.
    ClearLinks();
    {
        platform::WriteLockGuard guard(Lock);
        for (TModuleSet* set : Sets)
            delete set;
        Sets.clear();
    }
    if (structure.Count() > 0) {
        // An interface with no address of its own set (the factory's 248, or 254 not yet addressed) is reached
        // at its fixed serial address.
        const uint8_t own = structure.Modules[0].GroupAddress;
        // IsSetAddress decides whether the interface keeps its own group address or falls back to
        // InterfaceSlave.
        InterfaceAddress = IsSetAddress(own) ? own : InterfaceSlave;
        InterfaceModel = structure.Modules[0].Model;
    }
    TFieldImportResult result;
    for (uint32_t i = 1; i < structure.Count(); ++i) {
        const TFieldModule& item = structure.Modules[i];
        // With skipFailing, units whose Result is 2 or above are left out and are not reported.
        if (skipFailing && item.Result >= 2)
            continue;
        // Neither could be saved: the project would not open again as the user left it.
        if (!IsSetAddress(item.GroupAddress)) {
            result.OutsideAddresses.push_back(i);
            continue;
        }
        if (!item.Model) {
            result.UnknownModels.push_back(i);
            continue;
        }
        // Units of one group join one set, created for the group's first unit and named by
        // NewSetName.
        TModuleSet* set = FindSetByAddress(item.GroupAddress);
        if (!set) {
            set = new TModuleSet;
            set->Name = NewSetName(item.GroupAddress);
            set->Address = item.GroupAddress;
            AddSet(set);
        }
        auto* module = new TModule;
        module->SetModel(item.Model, false);
        module->IdCode = item.IdCode;
        module->Configuration = item.Configuration;
        module->StaticAddress = item.StaticAddress;
        set->AddModule(module);
    }
    // The rebuilt project is marked modified and no longer counts as loaded.
    Modified = true;
    ProjectLoaded = false;
    return result;
}

QString TFieldImportResult::Message(const TModuleFieldStructure& structure) const
{
    const auto list = [&](const std::vector<uint32_t>& items, auto text) {
        QStringList values;
        for (uint32_t i : items) {
            // An index outside the structure gives an empty entry. Repeated values appear once.
            // Example: units at groups 250, 250 and 0 give "250, 0".
            const QString value = i < structure.Count() ? text(structure.Modules[i]) : QString();
            if (!values.contains(value))
                values << value;
        }
        return values.join(QStringLiteral(", "));
    };
    QStringList lines;
    if (!OutsideAddresses.empty())
        lines << QStringLiteral("Units at group addresses outside 1-247 were not imported (%1)")
                     .arg(list(OutsideAddresses, [](const TFieldModule& m) { return QString::number(m.GroupAddress); }));
    if (!UnknownModels.empty())
        lines << QStringLiteral("Units of models not in the catalogue were not imported (%1)")
                     .arg(list(UnknownModels, [](const TFieldModule& m) {
                         // The object code is written as four hex digits with zero padding: 0x12
                         // becomes "0x0012".
                         return QStringLiteral("0x%1").arg(m.ObjectCode, 4, 16, QLatin1Char('0'));
                     }));
    return lines.join(u'\n');
}

// ---- addressing, versions, dip switches

uint32_t TModuleSets::AssignAddresses(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "ASSIGN ADDRESSES", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        std::vector<TFieldModule>& items = structure.Modules;
        if (items.empty())
            return uint32_t(0);
        // The interface is re-addressed first, in a customer session; a failure ends the operation
        // before any unit is touched.
        if (items[0].NewGroupAddress != items[0].GroupAddress) {
            TFieldSteps steps;
            if (EnterInterfaceSessions(steps, client, [&] { return client.CustomerSession(InterfaceSlave, true); })
                && steps.Run(3, [&] { return client.AssignInterfaceAddress(InterfaceSlave, items[0].NewGroupAddress); }))
                items[0].GroupAddress = items[0].NewGroupAddress;
            ExitInterfaceSessions(client);
            if (steps.Error != 0)
                return steps.Error;
        }
        // When no unit needs a new address, the module sessions are never entered.
        if (std::none_of(items.begin() + 1, items.end(),
                         [](const TFieldModule& m) { return m.NewGroupAddress != m.GroupAddress; }))
            return uint32_t(0);
        TFieldSteps steps;
        if (EnterModuleSessions(steps, client, scConfiguration)) {
            for (size_t i = 1; i < items.size(); ++i) {
                // The pause comes before the skip test, so unchanged units wait too.
                FieldPause(5);
                TFieldModule& item = items[i];
                if (item.NewGroupAddress == item.GroupAddress)
                    continue;
                // Units are reached by IdCode, because their group address is the value being
                // changed.
                if (!steps.Run(3, [&] { return client.AssignModuleAddress(InterfaceSlave, item.IdCode, item.NewGroupAddress); }))
                    break;
                item.GroupAddress = item.NewGroupAddress;
            }
        }
        ExitModuleSessions(client);
        return steps.Error;
    });
}

uint32_t TModuleSets::AssignDipSwitches(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "ASSIGN DIP-SWITCHES", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        std::vector<TFieldModule>& items = structure.Modules;
        // This test runs inside the thread's body, so the header is logged even when nothing needs
        // writing.
        if (items.size() < 2 || std::none_of(items.begin() + 1, items.end(), [](const TFieldModule& m) {
                return m.NewConfiguration != m.Configuration;
            }))
            return uint32_t(0);
        TFieldSteps steps;
        if (EnterModuleSessions(steps, client, scConfiguration)) {
            for (size_t i = 1; i < items.size(); ++i) {
                FieldPause(5);
                TFieldModule& item = items[i];
                // For an unchanged unit the request is skipped, but the lines below still run for
                // it.
                if (item.NewConfiguration != item.Configuration
                    && !steps.Run(3, [&] {
                           return client.AssignModuleDipSwitches(InterfaceSlave, item.IdCode, item.NewConfiguration);
                       }))
                    break;
                item.Configuration = item.NewConfiguration;
                // The object code and model take the planned values along with the configuration.
                item.ObjectCode = item.NewObjectCode;
                item.Model = item.NewModel;
                // The unit restarts with its new configuration before it takes the next request.
                FieldPause(500);
            }
        }
        ExitModuleSessions(client);
        return steps.Error;
    });
}

uint32_t TModuleSets::GetFieldVersions(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "GET FIELD VERSIONS", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        std::vector<TFieldModule>& items = structure.Modules;
        if (items.empty())
            return uint32_t(0);
        uint32_t values[9];
        uint32_t count = 0;
        TFieldSteps steps;
        // Up to 9 words, so up to three interface firmware records.
        if (EnterInterfaceSessions(steps, client, [&] { return client.DiagnosticSession(InterfaceSlave, true); })
            && steps.Run(3, [&] {
                   count = 9;
                   return client.ReadInterfaceVersions(InterfaceSlave, values, count);
               }))
            items[0].FirmwareCount = FirmwareFromVersions(values, count, items[0].Firmware);
        ExitInterfaceSessions(client);
        // Stops after the interface when its part failed or there are no units.
        if (steps.Error != 0 || items.size() < 2)
            return steps.Error;

        // The same steps object is used again, so the module part again uses steps 1 to 3.
        if (EnterModuleSessions(steps, client, scDiagnostic)) {
            for (size_t i = 1; i < items.size(); ++i) {
                FieldPause(5);
                TFieldModule& item = items[i];
                // Units that CheckFieldStructure marked as unreachable are skipped.
                if (!item.Reachable)
                    continue;
                bool read = false;
                // RunOptional decides whether the loop goes on. read separately records whether
                // this unit answered mbOk, so a failed read leaves the unit's firmware records
                // unchanged.
                const bool goOn = steps.RunOptional(3, [&] {
                    count = 9;
                    const uint32_t code = client.ReadModuleVersions(InterfaceSlave, item.GroupAddress,
                                                                    uint16_t(item.ObjectCode), values, count);
                    read = code == mbOk;
                    return code;
                });
                if (read)
                    item.FirmwareCount = FirmwareFromVersions(values, count, item.Firmware);
                if (!goOn)
                    break;
            }
        }
        ExitModuleSessions(client);
        return steps.Error;
    });
}

uint32_t TModuleSets::GetFieldDipSwitches(TModuleFieldStructure& structure, const QString& port)
{
    std::vector<TFieldModule>& items = structure.Modules;
    // Tested before the thread is started: without any dip-switch unit the result is 0, with no
    // session and no log entry.
    if (items.size() < 2 || std::none_of(items.begin() + 1, items.end(), [](const TFieldModule& m) {
            return HasModelFlag(m.Model, mfDipSwitches);
        }))
        return 0;
    return RunOnCommThread(*this, "GET FIELD DIP-SWITCHES", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        TFieldSteps steps;
        if (EnterModuleSessions(steps, client, scPowerbus)) {
            for (size_t i = 1; i < items.size(); ++i) {
                FieldPause(5);
                TFieldModule& item = items[i];
                if (!HasModelFlag(item.Model, mfDipSwitches) || !item.Reachable)
                    continue;
                uint8_t state = 0, second = 0;
                bool read = false;
                const bool goOn = steps.RunOptional(3, [&] {
                    const uint32_t code = client.ReadModuleDipSwitches(InterfaceSlave, item.GroupAddress,
                                                                       uint16_t(item.ObjectCode), item.IdCode, state,
                                                                       second);
                    read = code == mbOk;
                    return code;
                }, 1);
                if (read)
                    item.Universal = state == 0;
                if (!goOn)
                    break;
            }
        }
        ExitModuleSessions(client);
        return steps.Error;
    });
}

// ---- group names and the display

bool TModuleSets::FindDisplay()
{
    // 255 means no display; ReadGroupNames and WriteGroupNames test for it.
    DisplayAddress = 255;
    // An interface with the display flag gives address 0, which sends TDisplayLink through
    // interface sessions.
    if (HasModelFlag(InterfaceModel, mfDisplay)) {
        DisplayAddress = 0;
        return true;
    }
    platform::ReadLockGuard guard(Lock);
    for (const TModuleSet* set : Sets) {
        platform::ReadLockGuard setGuard(set->Lock);
        for (const TModule* module : set->Modules)
            if (HasModelFlag(module->Model, mfDisplay)) {
                DisplayAddress = set->Address;
                DisplayObjectCode = uint32_t(module->GetObjectCode());
                return true;
            }
    }
    return false;
}

uint32_t TModuleSets::ReadGroupNames()
{
    // Uses the port from the preferences; without a display it returns 0 and does not touch the
    // bus.
    return DisplayAddress == 255 ? 0 : GetFieldGroupNames(global::Preferences.comPort);
}

uint32_t TModuleSets::GetFieldGroupNames(const QString& port)
{
    return RunOnCommThread(*this, "GET FIELD GROUP NAMES", port, [&](TCommThread& thread) {
        TDisplayLink display{*thread.Client, DisplayAddress, uint16_t(DisplayObjectCode)};
        return display.ForEachSet(*this, nullptr, [&](TModuleSet* set) {
            QString name;
            const uint32_t code = display.ReadName(set->Address, name);
            // Only a successful read renames the set. The code is returned so that the first
            // failing set stops the loop.
            if (code == mbOk)
                set->TakeFieldName(name);
            return code;
        });
    });
}

uint32_t TModuleSets::WriteGroupNames(TModuleSet* set)
{
    if (DisplayAddress == 255)
        return 0;
    // No thread of its own: this works only while an operation holds CommThread, as
    // ExportToField's body does. Otherwise it returns mbNotOpen as step 1.
    TCommThread* thread = CommThread.load();
    if (!thread)
        return ErrorWord(1, mbNotOpen);
    TDisplayLink display{*thread->Client, DisplayAddress, uint16_t(DisplayObjectCode)};
    // With set null, every set's name is written. Each name is cut to 16 characters.
    return display.ForEachSet(*this, set, [&](TModuleSet* s) { return display.WriteName(s->Address, s->Name.left(16)); });
}

// ---- export and clock

uint32_t TModuleSets::ExportToField(TModuleFieldStructure& structure, const QString& port)
{
    return RunOnCommThread(*this, "EXPORT TO FIELD", port, [&](TCommThread& thread) {
        uint32_t error = 0;
        if (structure.Count() > 0)
            SetInterfaceModel(int32_t(structure.Modules[0].ObjectCode));
        if (FindDisplay()) {
            const uint32_t names = WriteGroupNames(nullptr);
            if (names != 0)
                error = ErrorWord(2, names);
        }
        // Every module is written whatever failed before; the first failure is the one reported.
        platform::ReadLockGuard guard(Lock);
        for (const TModuleSet* set : Sets) {
            platform::ReadLockGuard setGuard(set->Lock);
            for (TModule* module : set->Modules) {
                // A project module is matched to the first field unit with the same group address
                // and object code; modules that have no such unit are skipped.
                const auto item = std::find_if(structure.Modules.begin(), structure.Modules.end(),
                                               [&](const TFieldModule& m) {
                                                   return m.GroupAddress == module->GetGroupAddress()
                                                          && int32_t(m.ObjectCode) == module->GetObjectCode();
                                               });
                if (item == structure.Modules.end())
                    continue;
                // The field's id code and configuration are copied to the module before its
                // variables are written.
                module->IdCode = item->IdCode;
                module->Configuration = item->Configuration;
                // A module whose write succeeds, or any module once an error is already held, goes
                // on to the next.
                if (module->WriteSavedVariables(&thread) || error != 0)
                    continue;
                // Reported as step 3 with mbOk when no variable is found to blame.
                error = ErrorWord(3, mbOk);
                for (const auto& v : module->Variables)
                    if ((v->Spec->Flags & VariableSaved) != 0 && module->IsVariableInUse(v.get())
                        && v->WriteState.load() == 2) {
                        error = ErrorWord(3, v->LastWriteStatus.load());
                        break;
                    }
            }
        }
        return error;
    });
}

uint32_t TModuleSets::SetInterfaceRtc(const QDateTime& time, const QString& port)
{
    uint32_t code = 0;
    const QDate date = time.date();
    const QTime clock = time.time();
    RunDirect("SET INTERFACE RTC", port, [&](TModbusClient& client) {
        const uint16_t words[3] = {
            uint16_t(uint8_t(date.year() - 2000) << 8 | date.month()),
            uint16_t(date.day() << 8 | clock.hour()),
            uint16_t(clock.minute() << 8 | clock.second()),
        };
        // Three 16-bit registers, written in one request.
        code = client.WriteRegisters(InterfaceSlave, 16, 0x0090, 3, words);
        return code == mbOk ? 0u : ErrorWord(1, code);
    });
    // Returns the raw bus code, not the error word; the error word only reaches the log through
    // RunDirect.
    return code;
}

} // namespace dravik
