#pragma once

#include "tolvane/field/Sensor.h"
#include "tolvane/field/VariableDef.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tolvane {

// A module model accepted in a set behind the interface, with the presence bits it adds per function kind
// (0 state, 1 command, 2 pulse metering, 3 measuring).
struct TTevraModuleCode {
    uint32_t code;
    uint8_t presence[4];
};

inline constexpr size_t kTevraModuleCodes = 27;
extern const TTevraModuleCode TevraModuleCodes[kTevraModuleCodes];

// Byte i of a row's variantMask selects the bits of presence word i that make the row exist.
inline constexpr size_t kTevraTableRows = 181;
extern const TVariableDef TevraTable[kTevraTableRows];

// A set of modules sharing one Modbus address behind a module interface. Identification reads the interface's
// module configuration; the modules found at the set's address decide which variables exist.
class TSensorTevra : public TSensor {
public:
    TSensorTevra(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GetOption(int32_t index) const override;
    bool HasFunction(int32_t kind) const override;
    bool SupportsEqCheck() const override;
    void SetOptions(int32_t word) override;
    void SetOption(int32_t index, int32_t value) override;
    int32_t GeneralLayout() const override;
    bool IsVariableSupported(const TVariable* variable) const override;
    int32_t Identify(TCommThread* thread) override;
    uint32_t IdentificationDueIn(uint32_t now) const override;
    void OnVariableRead(TVariable* variable) override;

    // Parses the interface's configuration data and checks the modules at this device's address: 1 supported
    // (presence words rebuilt), 2 unsupported or unreadable (presence words kept).
    int32_t CheckSet(const uint8_t* data, int length);

    // Modbus unit id of the module interface (option 1, low byte of options).
    std::atomic<uint8_t> interfaceUnitId{0};
    // Function groups present, by kind: 0 state, 1 command, 2 pulse metering, 3 measuring. Pages read them.
    std::array<std::atomic<uint32_t>, 4> presence{};

    static constexpr int kConfigurationCapacity = 8192;
};

} // namespace tolvane
