#pragma once

#include "tolvane/field/Sensor.h"

#include <QString>

#include <cstdint>

namespace tolvane {

// One channel of a pulse concentrator. The counted quantity ("Ea+") is energy, gas or water by the measure type of
// the channel's counter model; a concentrator set up for another kind of meter makes the channel unsupported.
class TSensorQuentaMivo2 : public TSensor {
public:
    TSensorQuentaMivo2(const QString& name, uint8_t unitId, int32_t model, int32_t channel, int32_t counterId,
                       int32_t id);

    bool HasFunction(int32_t kind) const override;
    int32_t GeneralLayout() const override;
    int32_t CheckConfiguration() override;
    void OnVariableRead(TVariable* variable) override;
};

class TSensorParvikImp : public TSensor {
public:
    TSensorParvikImp(const QString& name, uint8_t unitId, int32_t model, int32_t channel, int32_t counterId,
                     int32_t id);

    bool HasFunction(int32_t kind) const override;
    int32_t GeneralLayout() const override;
    int32_t CheckConfiguration() override;
    void OnVariableRead(TVariable* variable) override;
};

class TSensorTevraPulseCounter : public TSensor {
public:
    TSensorTevraPulseCounter(const QString& name, uint8_t unitId, int32_t model, int32_t channel,
                             int32_t counterId, int32_t id);

    bool HasFunction(int32_t kind) const override;
    int32_t GeneralLayout() const override;
    int32_t CheckConfiguration() override;
    void OnVariableRead(TVariable* variable) override;
};

} // namespace tolvane
