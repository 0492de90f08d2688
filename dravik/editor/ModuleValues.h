#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The one way the editor pages change module variables: online each value goes to the module through the running
// variables loop, offline it is stored in the project. Either way the project counts as modified.
namespace dravik {

class TModule;
class TVariable;

class TModuleValues {
public:
    // The first write that failed. Code is the variable's write result, 0 when nothing was sent (no loop serving
    // writes, or a masked write of a value never read from the module).
    struct TFailure {
        TModule* Module = nullptr;
        QString Variable;
        uint32_t Code = 0;
    };

    explicit TModuleValues(bool online) : m_online(online) {}

    bool Online() const { return m_online; }

    // An integer variable's bits under mask: online TVariable::WriteUInt through the loop (the other bits as last
    // read); offline (old & ~mask) | (value & mask), marked valid. True when the value was written or stored;
    // false when the module lacks the variable (skipped), the write failed, or an earlier one did.
    bool WriteUInt(TModule* module, const QString& variable, uint32_t value, uint32_t mask = 0xFFFFFFFF);
    // A real variable: online its 8 bytes through the loop; offline stored and marked valid. As WriteUInt.
    bool WriteReal(TModule* module, const QString& variable, double value);
    // The variable's value no longer counts as known (a map position freed, re-read by the loop); nothing when
    // the module lacks it.
    static void Invalidate(TModule* module, const QString& variable);

    bool Failed() const { return m_failure.has_value(); }
    const std::optional<TFailure>& Failure() const { return m_failure; }

private:
    TVariable* Target(TModule* module, const QString& variable) const;
    bool Finish(TModule* module, TVariable* target, bool written, uint32_t code);

    bool m_online;
    std::optional<TFailure> m_failure;
};

} // namespace dravik
