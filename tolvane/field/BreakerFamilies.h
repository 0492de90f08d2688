#pragma once

#include "tolvane/field/Sensor.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace tolvane {

// "State" of a breaker from its contacts: 2 tripped, 1 closed, 0 open; not valid when a contact is not valid or
// none is on. A breaker without a tripped contact passes null for it.
void DeriveBreakerState(TVariable* state, const TVariable* open, const TVariable* closed, const TVariable* tripped);

// Base of the measuring circuit breakers: supply direction, energies, powers, breaker state and the state log.
// Never instantiated on its own.
class TSensorHarvu3Sulv3Tovik : public TSensor {
public:
    int32_t GetOption(int32_t index) const override;
    bool HasFunction(int32_t kind) const override;
    void SetOptions(int32_t word) override;
    void SetOption(int32_t index, int32_t value) override;
    QString StateCsvHeader(QChar listSeparator) const override;
    QString StateCsvValues(QChar listSeparator, QChar decimalSeparator) const override;
    bool HasStateLog() const override;
    void OnVariableRead(TVariable* variable) override;

    // Fed from its load side: energies swap direction and powers change sign. Option 0, bit 0 of options.
    std::atomic<bool> reversedSupply{false};

protected:
    TSensorHarvu3Sulv3Tovik(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    // Protection thresholds and delays from an operating-mode word ("Overl Op" ...) or "NePr Op".
    void DeriveProtection(const QString& name);
    // "Trip Type" from the lowest set bit of a protection trip word among the given bits; not valid with the word.
    void SetTripTypeFromProtectionWord(const TVariable* word, int bits);
    // "Trip Type" from a residual-current trip word: bit 0 gives 6, bit 1 gives 5.
    void SetTripTypeFromResidualWord(const TVariable* word);
};

class TSensorHarvu3 : public TSensorHarvu3Sulv3Tovik {
public:
    TSensorHarvu3(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    bool IsVariableSupported(const TVariable* variable) const override;
    int32_t CheckConfiguration() override;
    void OnVariableRead(TVariable* variable) override;

    // Register layout, set at each successful identification: 0 answers "#ModbusVersion", 1 does not.
    std::atomic<int32_t> modbusVariant{0};
};

class TSensorSulv3 : public TSensorHarvu3Sulv3Tovik {
public:
    TSensorSulv3(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    void OnVariableRead(TVariable* variable) override;
};

class TSensorTovik : public TSensorHarvu3Sulv3Tovik {
public:
    TSensorTovik(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    void OnVariableRead(TVariable* variable) override;
};

} // namespace tolvane
