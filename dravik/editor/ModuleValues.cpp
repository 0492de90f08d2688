#include "dravik/editor/ModuleValues.h"

#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"

namespace dravik {

TVariable* TModuleValues::Target(TModule* module, const QString& variable) const
{
    // After a failure nothing more goes out: later writes would land on a module left half configured.
    if (m_failure || !module)
        return nullptr;
    return module->FindVariable(variable);
}

bool TModuleValues::Finish(TModule* module, TVariable* target, bool written, uint32_t code)
{
    if (written) {
        ModuleSets.Modified = true;
        return true;
    }
    m_failure = TFailure{module, target->GetName(), code};
    return false;
}

bool TModuleValues::WriteUInt(TModule* module, const QString& variable, uint32_t value, uint32_t mask)
{
    TVariable* target = Target(module, variable);
    if (!target)
        return false;
    if (!m_online) {
        target->Store(double((target->GetUInt() & ~mask) | (value & mask)));
        return Finish(module, target, true, 0);
    }
    // The bits outside the mask come from the last read: without one they would be sent as zeros.
    if (mask != 0xFFFFFFFF && !target->Valid.load())
        return Finish(module, target, false, 0);
    // A fresh state tells this write's result from an earlier one's.
    target->WriteState = 0;
    const bool written = target->WriteUInt(value, mask, nullptr);
    return Finish(module, target, written, target->WriteState.load() == 2 ? target->LastWriteStatus.load() : 0);
}

bool TModuleValues::WriteReal(TModule* module, const QString& variable, double value)
{
    TVariable* target = Target(module, variable);
    if (!target)
        return false;
    if (!m_online) {
        target->Store(value);
        return Finish(module, target, true, 0);
    }
    target->WriteState = 0;
    const bool written = target->WriteData(DoubleBits(value), nullptr);
    return Finish(module, target, written, target->WriteState.load() == 2 ? target->LastWriteStatus.load() : 0);
}

void TModuleValues::Invalidate(TModule* module, const QString& variable)
{
    if (TVariable* target = module ? module->FindVariable(variable) : nullptr)
        target->Valid = false;
}

} // namespace dravik
