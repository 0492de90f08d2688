/*
 * Defines the four meter families, each of which adds its own register table in its constructor.
 * After a read, the three-phase Parvik family marks values not valid when the meter's settings
 * rule them out: tariff energies when the external input counts pulses, phase values on a
 * three-phase wiring without a neutral, and line voltages on a single phase. The single-phase
 * Parvik family fills in the connection code that the meter leaves empty. Both read hooks end in
 * TDevice::VariableRead, so KTA and KTV are still derived; the Lumaro standard family changes only
 * the configuration limits.
 */
#include "pelorn/field/DeviceFamilies.h"

#include "pelorn/field/DeviceTables.h"
#include "pelorn/field/Variable.h"
#include "platform/Regex.h"

namespace pelorn {

namespace {

// Connection codes (high byte of Connection) of the wirings that have a neutral or a single phase.
constexpr uint32_t connSinglePhase = 0x11;
constexpr uint32_t connThreePhaseNeutral1E = 0x41;
constexpr uint32_t connThreePhaseNeutral3E = 0x43;

// The high byte of the device's Connection, or -1 when it is missing or not valid.
int ConnectionCode(const TDevice& device)
{
    const TVariable* connection = device.GetVariable(QStringLiteral("Connection"));
    if (!connection || !connection->IsValid())
        return -1;
    // Gives bits 8 to 15 of the value, so a Connection of 0x4100 yields 0x41.
    return int(connection->GetUInt(0xFF00) >> 8);
}

struct TAvailabilityPatterns {
    // Matches names such as "Ea+ T1" or "Er- T2".
    platform::Regex tariffEnergy{QStringLiteral("^E[ar][\\+-] T[12]$")};
    // P, Q or S of phase 1 to 3, e.g. "Q2"; the next patterns take V1 to V3 and U12, U23, U31.
    platform::Regex phasePower{QStringLiteral("^[PQS][123]$")};
    platform::Regex phaseVoltage{QStringLiteral("^V[123]$")};
    platform::Regex lineVoltage{QStringLiteral("^U(?:12|23|31)$")};
};

const TAvailabilityPatterns& AvailabilityPatterns()
{
    // Built once on the first call, which C++ makes thread-safe, and then shared by every device.
    static const TAvailabilityPatterns patterns;
    return patterns;
}

} // namespace

TDeviceParvik3ph::TDeviceParvik3ph(const QString& name, TModel* model, uint8_t modbusAddress,
                                   uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress)
    : TDevice(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress, 0)
{
    AddVariables(Parvik3phTable, Parvik3phRowCount);
}

void TDeviceParvik3ph::VariableRead(TVariable* variable)
{
    const TAvailabilityPatterns& p = AvailabilityPatterns();
    const QString name = variable->Name();
    bool notAvailable = false;
    if (p.tariffEnergy.IsMatch(name)) {
        // With bit 0x40 the external input counts pulses and selects no tariff.
        const TVariable* extInput = GetVariable(QStringLiteral("Ext input Cfg"));
        // A missing or not valid Ext input Cfg leaves the energies available.
        notAvailable = extInput && extInput->IsValid() && (extInput->GetUInt() & 0x40) != 0;
    } else if (p.phasePower.IsMatch(name) || p.phaseVoltage.IsMatch(name)) {
        // Phase values need a neutral, or the single phase.
        const int code = ConnectionCode(*this);
        // An unknown connection (-1) keeps every phase value; 0x11, 0x41 or 0x43 keeps P1 valid,
        // and any other known code clears it.
        notAvailable = code >= 0 && code != connSinglePhase && code != connThreePhaseNeutral1E &&
                       code != connThreePhaseNeutral3E;
    } else if (p.lineVoltage.IsMatch(name)) {
        // A code of -1 also keeps the line voltages, since it differs from 0x11.
        notAvailable = ConnectionCode(*this) == connSinglePhase;
    }
    // A value is only ever cleared here, never made valid again.
    if (notAvailable)
        variable->SetNotValid();
    TDevice::VariableRead(variable);
}

TDeviceParvik1ph::TDeviceParvik1ph(const QString& name, TModel* model, uint8_t modbusAddress,
                                   uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress)
    : TDevice(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress, 0)
{
    AddVariables(Parvik1phTable, Parvik1phRowCount);
}

void TDeviceParvik1ph::VariableRead(TVariable* variable)
{
    // The meter leaves the connection code empty; it can only be single-phase.
    if (variable->Name() == u"Connection") {
        // The check and the change are made within one TUpdate of the variable. Example: a read of
        // 0x0003 becomes 0x1103.
        TVariable::TUpdate update(*variable);
        if (variable->IsValid() && variable->GetUInt(0xFF00) == 0)
            variable->SetUInt(variable->GetUInt() | (connSinglePhase << 8));
    }
    TDevice::VariableRead(variable);
}

TDeviceLumaroBasic::TDeviceLumaroBasic(const QString& name, TModel* model, uint8_t modbusAddress,
                                       uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress)
    : TDevice(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress, 0)
{
    AddVariables(LumaroBasicTable, LumaroBasicRowCount);
}

TDeviceLumaroStandard::TDeviceLumaroStandard(const QString& name, TModel* model, uint8_t modbusAddress,
                                             uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress,
                                             int32_t part)
    : TDevice(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress, part)
{
    AddVariables(LumaroStandardTable, LumaroStandardRowCount);
}

const int32_t* TDeviceLumaroStandard::GetPowerIntegrationTimes() const
{
    // Like the base list with 3 minutes in front, still ending in -1.
    static constexpr int32_t times[] = {3, 5, 8, 10, 15, 20, 30, 60, -1};
    return times;
}

// 99.99 MW replaces the base limit of 50 %.
float TDeviceLumaroStandard::GetRunHoursThresholdMax() const { return 99.99f; }

QString TDeviceLumaroStandard::GetRunHoursThresholdUnit() const { return QStringLiteral("MW"); }

} // namespace pelorn
