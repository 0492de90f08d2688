#pragma once

#include "tolvane/field/Sensor.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>

namespace tolvane {

// A Modbus meter no other family knows: one active energy read from a register the user describes in four
// aux-data settings ("Ea+ function", "Ea+ address", "Ea+ type", "Ea+ mult factor").
class TSensorGeneric : public TSensor {
public:
    TSensorGeneric(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    // Interprets the four settings and stores their normalised texts; any other key is dropped.
    void SetAuxData(const QString& key, const QString& value) override;
    void SetAuxDataMap(const std::map<QString, QString>& map) override;
    int32_t GetRegisterFormat(const TVariable* variable) const override;
    uint8_t GetFunctionCode(const TVariable* variable) const override;
    uint16_t GetRegisterAddress(const TVariable* variable) const override;
    double GetScale(const TVariable* variable) const override;
    int32_t GeneralLayout() const override;

    // Set by pages through the aux data, read by the communication thread.
    std::atomic<uint8_t> energyFunction{3};     // 3 holding or 4 input registers
    std::atomic<uint16_t> energyAddress{0};
    std::atomic<int32_t> energyFormat{rfUInt32};  // rfUInt16, rfUInt32 or rfUInt64
    std::atomic<double> energyFactor{1.0};      // 0.001 to 1000
};

} // namespace tolvane
