#pragma once

#include "pelorn/field/Device.h"

namespace pelorn {

// Parvik three-phase meters: some values are not available in some wirings or tariff settings.
class TDeviceParvik3ph : public TDevice {
public:
    TDeviceParvik3ph(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                     uint32_t mbusSecondaryAddress);
    void VariableRead(TVariable* variable) override;
};

// Parvik single-phase meters: a meter that reports no connection is single-phase.
class TDeviceParvik1ph : public TDevice {
public:
    TDeviceParvik1ph(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                     uint32_t mbusSecondaryAddress);
    void VariableRead(TVariable* variable) override;
};

class TDeviceLumaroBasic : public TDevice {
public:
    TDeviceLumaroBasic(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                       uint32_t mbusSecondaryAddress);
};

// Lumaro standard meters, some of them two devices in one housing.
class TDeviceLumaroStandard : public TDevice {
public:
    TDeviceLumaroStandard(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                          uint32_t mbusSecondaryAddress, int32_t part);
    const int32_t* GetPowerIntegrationTimes() const override;
    float GetRunHoursThresholdMax() const override;
    QString GetRunHoursThresholdUnit() const override;
};

} // namespace pelorn
