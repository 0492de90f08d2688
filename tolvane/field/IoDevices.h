#pragma once

#include "tolvane/field/Sensor.h"

#include <QString>

#include <cstdint>

namespace tolvane {

// I/O module: 24 digital inputs, 4 analog inputs, 6 outputs and their configuration words. The maintenance page
// names each channel with the device's "... tag" aux data.
class TSensorOrvu7VokraIo : public TSensor {
public:
    TSensorOrvu7VokraIo(const QString& name, uint8_t unitId, int32_t model, int32_t id);
};

// Output module: 6 outputs and their configuration words.
class TSensorOrvu7VokraProg : public TSensor {
public:
    TSensorOrvu7VokraProg(const QString& name, uint8_t unitId, int32_t model, int32_t id);
};

// Electronic protection of a breaker: currents, trip data and thresholds.
class TSensorOrvu7VokraEle : public TSensor {
public:
    TSensorOrvu7VokraEle(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    void OnVariableRead(TVariable* variable) override;
};

// Automatic transfer switch between a primary and a secondary supply.
class TSensorRilm30 : public TSensor {
public:
    TSensorRilm30(const QString& name, uint8_t unitId, int32_t model, int32_t id);
};

} // namespace tolvane
