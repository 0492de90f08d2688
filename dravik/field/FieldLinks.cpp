/*
 * Reads the interface's link table and turns it into module links, and sends link, link-test, LED
 * and alarm requests to the field modules. GetFieldLinks runs on the comm thread: it enters the
 * interface's service and diagnostic sessions and reads the table page by page. LinksFromTable
 * then splits the table into entries of two big-endian id codes. SetLinksFromField matches those
 * id codes to known modules, and DecodeLinkSettings derives each link's trigger code and entities
 * from module variables. The session-based commands chain TFieldSteps and end with an exit of the
 * service session, whether or not the earlier steps succeeded.
 */
#include "dravik/field/FieldStruct.h"
#include "dravik/field/FieldSteps.h"

#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace dravik {

namespace {

// Room for 512 entries of 16 bytes; a longer table makes ReadLinks fail with 516.
constexpr uint32_t LinkTableBufferSize = 8192;
constexpr uint32_t LinkEntrySize = 16;
// An id code of all ones marks an unused side of a table entry.
constexpr uint64_t NoIdCode = ~uint64_t(0);
// A map position holding this value counts as unused, the same as 0.
constexpr uint16_t FreeMapPosition = 0x8000;

// Big-endian: bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
uint64_t Get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The value of a variable that exists and counts as valid.
std::optional<uint32_t> Readable(const TModule* module, const char* name)
{
    const TVariable* v = module->FindVariable(QString::fromLatin1(name));
    if (!v || !v->CountsAsValid())
        return std::nullopt;
    return v->GetUInt();
}

// The register address of a module's variable.
std::optional<int32_t> AddressOf(const TModule* module, const char* name)
{
    const TVariable* v = module->FindVariable(QString::fromLatin1(name));
    if (!v)
        return std::nullopt;
    return int32_t(RegisterAddressOf(v->Spec->Register));
}

// Entity = trigger code - address of the variable + base; nullopt when the trigger lacks the variable.
std::optional<int32_t> EntityFrom(const TModule* trigger, uint16_t triggerCode, const char* name, int32_t base)
{
    const std::optional<int32_t> address = AddressOf(trigger, name);
    if (!address)
        return std::nullopt;
    // Example: trigger code 0x1005, variable address 0x1000 and base 1 give entity 6.
    return int32_t(triggerCode) - *address + base;
}

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The breaker states 20-26 of a trigger code, tried in turn while the entity is outside the states found so far.
int32_t BreakerStates(const TModule* trigger, uint16_t code, int32_t entity)
{
    // An entity the caller already found in 1-11 is kept unchanged; types 1000, 1001 and 1010 pass
    // 0, so the search always runs for them.
    if (Within(entity, 1, 11))
        return entity;
    const struct {
        const char* name;
        int32_t base;
        int32_t high;   // a result within 20..high ends the search
    } states[] = {{"Opened", 20, 22}, {"pAlarm OvLoad", 23, 24}, {"Alarm OvTemp", 25, 25}, {"Tripped OvLoad", 26, 26}};
    // Each state the trigger has overwrites entity, and a state it lacks leaves the previous
    // value. That value is then tested against this state's range. Example: Opened yielding 21
    // stops at once; yielding 25 goes on to the overload alarm.
    for (const auto& s : states) {
        if (const std::optional<int32_t> e = EntityFrom(trigger, code, s.name, s.base))
            entity = *e;
        if (Within(entity, 20, s.high))
            break;
    }
    return entity;
}

int32_t EarthLeakage(const TModule* trigger, uint16_t code, int32_t entity)
{
    // A breaker state from 20-26 lies within 1-30, so it is kept and the earth-leakage variables
    // are not consulted.
    if (Within(entity, 1, 30))
        return entity;
    if (const std::optional<int32_t> e = EntityFrom(trigger, code, "pAlarm EaLk", 31))
        entity = *e;
    if (Within(entity, 31, 32))
        return entity;
    // The tripped result with base 33 is returned whatever its value.
    if (const std::optional<int32_t> e = EntityFrom(trigger, code, "Tripped EaLk", 33))
        entity = *e;
    return entity;
}

// Where a module takes link commands: its rotary address when set, else its group; a missing module is nobody.
struct TLinkParty {
    uint8_t Address = 0;
    uint16_t ObjectCode = 0;
    // A missing module keeps address 0, object code 0 and the all-ones id code.
    uint64_t IdCode = NoIdCode;

    explicit TLinkParty(const TModule* module)
    {
        if (!module)
            return;
        // A non-zero rotary address wins over the group address.
        Address = module->StaticAddress != 0 ? module->StaticAddress : module->GetGroupAddress();
        ObjectCode = uint16_t(module->GetObjectCode());
        IdCode = module->IdCode;
    }
};

// Steps that pause after each success, so the modules settle before the next command.
bool RunPaced(TFieldSteps& steps, uint32_t step, const std::function<uint32_t()>& request, uint32_t accepted = 0)
{
    if (!steps.Run(step, request, accepted))
        return false;
    // The 150 ms pause follows only a successful step; a failure returns at once.
    FieldPause(150);
    return true;
}

} // namespace

// Enters the module's service session, then its diagnostic session, waits pauseMs and switches the
// LED.
uint32_t SwitchModuleLed(TModbusClient& client, uint8_t slave, uint8_t group, uint16_t objectCode, bool on,
                         int pauseMs)
{
    TFieldSteps steps;
    if (steps.Run(1, [&] { return client.ModuleServiceSession(slave, group, objectCode, true); }, ModuleSessionEntered)
        && steps.Run(2, [&] { return client.ModuleDiagnosticSession(slave, group, objectCode, true); },
                     ModuleSessionEntered)) {
        if (pauseMs > 0)
            FieldPause(pauseMs);
        steps.Run(3, [&] { return client.SetModuleDiagnosticLed(slave, group, objectCode, on); });
    }
    // Runs in every case, also when step 1 or 2 failed, so the module is not left in a session.
    TFieldSteps::Exit([&] { return client.ModuleServiceSession(slave, group, objectCode, false); });
    return steps.Error;
}

void LinksFromTable(const uint8_t* table, uint32_t count, TFieldLinks& links)
{
    links.Links.clear();
    // Written as count - at so the unsigned loop stops before a trailing partial entry. Example:
    // count 40 gives entries at 0 and 16, and the last 8 bytes are ignored.
    for (uint32_t at = 0; count - at >= LinkEntrySize; at += LinkEntrySize) {
        TFieldLink link;
        link.FirstIdCode = Get64(table + at);
        link.SecondIdCode = Get64(table + at + 8);
        // Empty entries are still kept, so the order of Links follows the order of the table.
        link.Empty = link.FirstIdCode == NoIdCode || link.SecondIdCode == NoIdCode;
        links.Links.push_back(link);
    }
}

uint32_t TModuleSets::GetFieldLinks(TFieldLinks& links, const QString& port)
{
    const uint32_t error = RunOnCommThread(*this, "GET FIELD LINKS", port, [&](TCommThread& thread) {
        TModbusClient& client = *thread.Client;
        std::vector<uint8_t> table(LinkTableBufferSize);
        uint32_t count = 0;
        TFieldSteps steps;
        // Step 3 is negated, so the error can only be cleared when the read failed. 769 is 768 +
        // exception 1.
        if (steps.Run(1, [&] { return client.ServiceSession(InterfaceSlave, true); }, InterfaceSessionEntered)
            && steps.Run(2, [&] { return client.DiagnosticSession(InterfaceSlave, true); }, InterfaceSessionEntered)
            && !steps.Run(3, [&] { return client.ReadLinks(InterfaceSlave, table.data(), LinkTableBufferSize, count); },
                          0, TFieldSteps::Tries, mbFunction + 1)
            && steps.Error == ErrorWord(3, mbFunction + 1) && count == 0)
            steps.Error = 0;   // exception 1 to the first page: the interface's way of saying it holds no links
        // The exit runs even after a failed step; a failure on the exit does not replace
        // steps.Error.
        TFieldSteps::Exit([&] { return client.ServiceSession(InterfaceSlave, false); });
        if (steps.Error != 0)
            return steps.Error;
        // On a failure links is left as it was.
        LinksFromTable(table.data(), count, links);
        return uint32_t(0);
    });
    // A failure also resets the flag, so the flag only records whether the last read succeeded.
    FieldLinksRead = error == 0;
    return error;
}

uint32_t TModuleSets::SetLinksFromField(const TFieldLinks& links)
{
    // The module links are rebuilt entirely from the field table.
    ClearLinks();
    for (const TFieldLink& entry : links.Links) {
        TModule* first = FindModuleById(entry.FirstIdCode);
        TModule* second = FindModuleById(entry.SecondIdCode);
        // An entry with one known module still makes a link, with a null partner.
        if (!first && !second)
            continue;
        auto* link = new TModulesLink;
        // The first module triggers when it can trigger the second; otherwise the pair is swapped.
        // A missing first module makes the second the trigger with no action.
        const bool forward = first && first->CanTrigger(second, false);
        link->Trigger = forward ? first : second;
        link->Action = forward ? second : first;
        AddLink(link);
        DecodeLinkSettings(link);
        // Valid is set even when DecodeLinkSettings finds no entities.
        link->Valid = 1;
    }
    Modified = true;
    // Counts the field table, not the links added, so skipped entries are included.
    return links.Count();
}

bool TModuleSets::DecodeLinkSettings(TModulesLink* link)
{
    // Cleared first so that a link whose variables are missing ends with zeros.
    link->TriggerEntity = 0;
    link->ActionEntity = 0;
    link->TriggerCode = 0;
    const auto used = [](uint32_t value) { return value != 0 && value != FreeMapPosition; };

    if (const TModule* action = link->Action) {
        std::vector<std::pair<const char*, uint32_t>> positions;
        const int32_t type = action->ModelType();
        // The action's type picks its map-position variables, and the first readable used one
        // wins. Example: type 30 with position 1 at 0x8000 and position 2 at 0x1234 gives trigger
        // code 0x1234 and action entity 2.
        if (type == 22)
            positions = {{"Map position 1", 1}, {"Map position 2", 2}, {"Map position 3", 3}};
        else if (type == 30)
            positions = {{"Map position 1", 1}, {"Map position 2", 2}};
        else if (IsOneOf(type, {31, 32, 33}))
            positions = {{"Map position Open", 1}, {"Map position Close", 2}};
        for (const auto& [name, entity] : positions) {
            const std::optional<uint32_t> value = Readable(action, name);
            if (value && used(*value)) {
                link->TriggerCode = uint16_t(*value);
                link->ActionEntity = entity;
                break;
            }
        }
        // Comparing the optional with 0 is true only for a readable zero. Close is checked last,
        // so it wins when both automations are 0.
        if (link->TriggerCode != 0 && IsOneOf(type, {31, 32, 33})) {
            if (Readable(action, "Automation Open") == 0u)
                link->ActionEntity = 4;
            if (Readable(action, "Automation Close") == 0u)
                link->ActionEntity = 3;
        }
    }

    const TModule* trigger = link->Trigger;
    const uint16_t code = link->TriggerCode;
    // Without a trigger code no trigger entity can be derived, so TriggerEntity stays 0.
    if (trigger && code != 0) {
        const int32_t type = trigger->ModelType();
        std::optional<int32_t> entity;
        const auto from = [&](const char* name) { entity = EntityFrom(trigger, code, name, 1); };
        if (type == 22)
            from("Input 1");
        else if (IsOneOf(type, {23, 29}))
            from("Opened");
        else if (type == 24)
            from("Draw-out");
        else if (type == 25)
            from("Discharged");
        else if (IsOneOf(type, {33, 37}))
            from("Contact 1");
        else if (IsOneOf(type, {35, 36, 44, 49, 50, 51, 52, 53, 54}))
            from("Event 1");
        else if (IsOneOf(type, {1000, 1001, 1010}))
            entity = BreakerStates(trigger, code, 0);
        else if (IsOneOf(type, {1002, 1003}))
            entity = EarthLeakage(trigger, code, BreakerStates(trigger, code, 0));
        else if (type == 1011) {
            // A valid event entity of 1-11 passes through BreakerStates unchanged; otherwise the
            // breaker states are tried.
            from("Event 1");
            entity = BreakerStates(trigger, code, entity.value_or(0));
        }
        // A code below the variable's address gives no entity rather than a wrapped one.
        link->TriggerEntity = uint32_t(std::max(entity.value_or(0), 0));
    }
    // True only when both sides were decoded.
    return link->TriggerEntity > 0 && link->ActionEntity > 0;
}

uint32_t TModuleSets::LinkModules(TModule* trigger, TModule* action, int mode, const QString& port)
{
    // Resolved before the request runs; a null module becomes address 0 with the all-ones id code.
    const TLinkParty first(trigger), second(action);
    return RunDirect("LINK MODULES", port, [&](TModbusClient& client) {
        TFieldSteps steps;
        // Mode 3 only exits the session. Mode 2 stops after starting programming and skips the
        // exit. Any other mode sends the link command, with link true only for mode 0. Group 0
        // with object code 0 is the broadcast, which only the interface answers.
        if (mode != 3
            && RunPaced(steps, 1, [&] { return client.ModuleServiceSession(InterfaceSlave, 0, 0, true); },
                        ModuleSessionEntered)
            && RunPaced(steps, 2, [&] { return client.ModuleConfigurationSession(InterfaceSlave, 0, 0, true); },
                        ModuleSessionEntered)
            && RunPaced(steps, 2, [&] { return client.StartPnlProgramming(InterfaceSlave); }, ModuleSessionEntered)
            && mode != 2) {
            FieldPause(5);
            RunPaced(steps, 3, [&] {
                return client.SendLinkCommand(InterfaceSlave, first.Address, first.ObjectCode, first.IdCode,
                                              second.Address, second.ObjectCode, second.IdCode, mode == 0);
            });
        }
        // Programming mode stays on until a later call ends it.
        if (mode != 2) {
            // The exit is broadcast as well, so it closes the service session of every module.
            FieldPause(1000);
            TFieldSteps::Exit([&] { return client.ModuleServiceSession(InterfaceSlave, 0, 0, false); });
        }
        return steps.Error;
    });
}

uint32_t TModuleSets::TestLink(TModule* trigger, TModule* action, uint16_t triggerCode, const QString& port)
{
    // A null module falls back to group 0 and object code 0, which is the broadcast address.
    const uint8_t triggerGroup = trigger ? trigger->GetGroupAddress() : 0;
    const uint16_t triggerObject = trigger ? uint16_t(trigger->GetObjectCode()) : 0;
    const uint8_t actionGroup = action ? action->GetGroupAddress() : 0;
    const uint16_t actionObject = action ? uint16_t(action->GetObjectCode()) : 0;
    return RunDirect("TEST LINK", port, [&](TModbusClient& client) {
        TFieldSteps steps;
        // Steps 1-3 prepare the trigger, 4-6 the action.
        const auto prepare = [&](uint32_t step, uint8_t group, uint16_t object) {
            // Per module: service session, then factory session, then TestModuleLink with trigger
            // address 0, which prepares the link test. Step 7 then runs the test on the trigger
            // with triggerCode.
            return RunPaced(steps, step, [&] { return client.ModuleServiceSession(InterfaceSlave, group, object, true); },
                            ModuleSessionEntered)
                   && RunPaced(steps, step + 1,
                               [&] { return client.ModuleFactorySession(InterfaceSlave, group, object, true); },
                               ModuleSessionEntered)
                   && RunPaced(steps, step + 2, [&] { return client.TestModuleLink(InterfaceSlave, group, object, 0); });
        };
        if (prepare(1, triggerGroup, triggerObject) && prepare(4, actionGroup, actionObject))
            RunPaced(steps, 7, [&] { return client.TestModuleLink(InterfaceSlave, triggerGroup, triggerObject, triggerCode); });
        TFieldSteps::Exit([&] { return client.ModuleServiceSession(InterfaceSlave, 0, 0, false); });
        return steps.Error;
    });
}

uint32_t TModuleSets::LightDiagnosticLed(uint8_t groupAddress, uint32_t objectCode, bool on, const QString& port)
{
    return RunDirect("LIGHT DIAGNOSTIC LED", port, [&](TModbusClient& client) {
        // The 5 ms pause falls between entering the diagnostic session and switching the LED.
        return SwitchModuleLed(client, InterfaceSlave, groupAddress, uint16_t(objectCode), on, 5);
    });
}

uint32_t TModuleSets::GetFieldAlarms(uint16_t* values, const QString& port)
{
    // Uses the stored InterfaceAddress rather than the fixed slave 248.
    const uint8_t slave = InterfaceAddress;
    return RunDirect("GET FIELD ALARMS", port, [&](TModbusClient& client) {
        // Function 4 reads 100 input registers from 0x2500, so values must hold at least 100
        // entries. A failure is reported as step 1.
        const uint32_t code = client.ReadRegisters(slave, 4, 0x2500, 100, values);
        return code == mbOk ? 0u : ErrorWord(1, code);
    });
}

} // namespace dravik
