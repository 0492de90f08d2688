#pragma once

// Devices for the recording tests and benchmarks: an "Ea+" counter and a few recording-list variables on models
// of the device model table that the tests add.

#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/VariableDef.h"

#include <QString>

#include <iterator>

namespace tolvane {

namespace rectest {

inline constexpr int32_t kElectricModel = 9001;  // model name "M/1": a separator to be made path-safe
inline constexpr int32_t kGasModel = 9002;

inline const TVariableDef kTable[] = {
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlEnergies, u"@qty", 1.0, 0},
    {u"avg U12", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlStatistics, u"V", 1.0, 0},
    {u"avg U23", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlStatistics, u"V", 1.0, 0},
    {u"THD U12", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlThd, u"%", 1.0, 0},
    {u"H I1 r3", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlHarmonics, u"%", 1.0, 0},
    {u"State", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 0, u"", 1.0, 0},
};

class RecDevice : public TSensor {
public:
    RecDevice(const QString& name, int32_t id, int32_t model) : TSensor(name, 1, model, id)
    {
        AddVariables(kTable, std::size(kTable));
    }
    TVariable* var(const char16_t* n) const { return GetVariable(QString::fromUtf16(n)); }
    void SetEnergy(uint32_t v) { var(u"Ea+")->SetUInt(v); }
};

inline void LoadTestModels()
{
    if (!SensorModels.FindDeviceModel(kElectricModel))
        SensorModels.Load(QStringLiteral("9001;0;Meter;M/1;Std;;0;0;0;1;0\n9002;0;Gas meter;GM;Std;;1;0;0;1;0\n"), 0);
}

} // namespace rectest

} // namespace tolvane
