#include "dravik/editor/LinkCfg.h"

#include "dravik/editor/ModuleValues.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModelTables.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"

#include <chrono>
#include <thread>

namespace dravik {

namespace {

constexpr uint16_t kFreeMapPosition = 0x8000;
constexpr uint32_t kWriteFailedStep = 0xFF;
// The first pass reads only the two modules' configuration registers, so it is short even in a large project.
constexpr auto kFirstPassBound = std::chrono::seconds(5);

bool IsMeasureModule(int32_t type)
{
    return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54) || type == 1011;
}

QString Numbered(const char* name, int n) { return QString::fromLatin1(name) + u' ' + QString::number(n); }

// Frees a map position and forgets its value, so the loop reads what the module holds now.
void FreeMapPosition(TModuleValues& values, TModule* module, const QString& variable)
{
    if (values.WriteUInt(module, variable, kFreeMapPosition))
        TModuleValues::Invalidate(module, variable);
}

// The link's settings in one module, back to "not linked": alarms and link marks cleared, map positions freed.
// Times, delays, thresholds, automation values and alarm texts stay.
void ResetLinkSettings(TModuleValues& values, TModule* module, uint32_t entity, bool asTrigger, bool validLink)
{
    if (!module || entity == 0)
        return;
    const int32_t type = module->ModelType();
    if (type == 22 && asTrigger) {
        for (int j = 1; j <= 3; ++j) {
            const uint32_t mask = (uint32_t(j) == entity ? 0x02u : 0u) | (validLink ? 0x20u : 0u);
            if (mask != 0)
                values.WriteUInt(module, Numbered("Options", j), 0, mask);
        }
    } else if (type == 22) {
        for (int j = 1; j <= 3; ++j)
            FreeMapPosition(values, module, Numbered("Map position", j));
    } else if (type == 30) {
        for (int j = 1; j <= 2; ++j)
            FreeMapPosition(values, module, Numbered("Map position", j));
    } else if (type >= 31 && type <= 33) {
        FreeMapPosition(values, module, QStringLiteral("Map position Open"));
        FreeMapPosition(values, module, QStringLiteral("Map position Close"));
    } else if (IsMeasureModule(type)) {
        const uint32_t mask = (entity == 1 ? 0x01u : 0u) | (validLink ? 0x02u : 0u);
        if (mask != 0)
            values.WriteUInt(module, QStringLiteral("Options Ev1"), 0, mask);
    }
}

// A loop of our own polls only the link's modules, and the masked writes need their values read first.
bool StartLoopForLink(const TModulesLink& link, const QString& port)
{
    ModuleSets.SetPolling(nullptr, 0);
    for (TModule* module : {link.Trigger, link.Action})
        if (module)
            module->PollMask = pmConfiguration;
    ModuleSets.VariablesLoop(true, 1, 0, port);
    const auto deadline = std::chrono::steady_clock::now() + kFirstPassBound;
    while (ModuleSets.CommThread.load() && ModuleSets.LoopFirstPass.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void StopLoop() { ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto")); }

} // namespace

uint32_t DeleteModulesLink(TModulesLink* link, bool online)
{
    if (!online) {
        ModuleSets.DeleteLink(link);
        return 0;
    }
    const QString port = global::Preferences.comPort;
    const bool startedHere = !ModuleSets.CommThread.load();
    if (startedHere)
        StartLoopForLink(*link, port);

    TModuleValues values(true);
    ResetLinkSettings(values, link->Trigger, link->TriggerEntity, true, link->Valid != 0);
    ResetLinkSettings(values, link->Action, link->ActionEntity, false, link->Valid != 0);
    if (values.Failed()) {
        if (startedHere)
            StopLoop();
        return (kWriteFailedStep << 16) | (values.Failure()->Code & 0xFFFF);
    }

    uint32_t error = 0;
    if (link->Valid) {
        // LINK MODULES opens the port itself.
        StopLoop();
        error = ModuleSets.LinkModules(link->Trigger, link->Action, 1, port);
        // A loop of our own would only be stopped again.
        if (!startedHere)
            ModuleSets.VariablesLoop(true, 1, 0, port);
    } else if (startedHere) {
        StopLoop();
    }
    ModuleSets.DeleteLink(link);
    return error;
}

} // namespace dravik
