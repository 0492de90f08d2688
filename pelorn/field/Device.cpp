/*
 * Builds the meters of the field families and gives them what they share: the default name, the
 * power-integration and run-hours settings that most families keep, KTA and KTV derived from the
 * starred ratio reads, and a name lookup over the register tables. A family constructor calls
 * AddVariables for its table. Each call records where that table's variables start in Variables
 * and points at one name index shared by every device of that table. GetVariable searches these
 * indexes from the last table back, and the address texts also order devices for sorting.
 */
#include "pelorn/field/Device.h"

#include "pelorn/field/DeviceFamilies.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "shared/UiText.h"

#include <mutex>

namespace pelorn {

namespace {

constexpr int32_t powerIntegrationTimes[] = {5, 8, 10, 15, 20, 30, 60, -1};

} // namespace

TDevice* TDevice::Create(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                         uint32_t mbusSecondaryAddress, int32_t part)
{
    // A model without spec has no family to choose from, so no device is made.
    if (!model || !model->Spec)
        return nullptr;
    switch (model->Spec->Family) {
    case mfParvikThreePhase:
        return new TDeviceParvik3ph(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress);
    case mfParvikSinglePhase:
        return new TDeviceParvik1ph(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress);
    case mfLumaroBasic:
        return new TDeviceLumaroBasic(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress);
    case mfLumaroStandard:
        return new TDeviceLumaroStandard(name, model, modbusAddress, mbusPrimaryAddress, mbusSecondaryAddress,
                                         part);
    default:
        return nullptr;
    }
}

TDevice::TDevice(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                 uint32_t mbusSecondaryAddress, int32_t part)
    : Model(model), ModbusAddress(modbusAddress), MBusPrimaryAddress(mbusPrimaryAddress),
      MBusSecondaryAddress(mbusSecondaryAddress), Part(part)
{
    // The address members are set in the initializer list before this body runs, so GetAddressText
    // already sees them here.
    Name = !name.isEmpty() ? name
                           : UiFormat(QStringLiteral("Configuration"), QStringLiteral("DefaultDeviceName"),
                                      QStringLiteral("Device #%s"), GetAddressText(false));
}

TDevice::~TDevice() = default;

const int32_t* TDevice::GetPowerIntegrationTimes() const { return powerIntegrationTimes; }

float TDevice::GetRunHoursThresholdMax() const { return 50.0f; }

QString TDevice::GetRunHoursThresholdUnit() const { return QStringLiteral("%"); }

void TDevice::VariableRead(TVariable* variable)
{
    const QString name = variable->Name();
    // A read of "*KTA" updates KTA and a read of "*KTV" updates KTV; any other name returns at
    // once. Example: a ciMaximumCurrent model passes the read KTA on but keeps KTV at 1.0.
    const bool kta = name == u"*KTA";
    if (!kta && name != u"*KTV")
        return;
    TVariable* derived = GetVariable(kta ? QStringLiteral("KTA") : QStringLiteral("KTV"));
    if (!derived)
        return;
    if (!variable->IsValid()) {
        derived->SetNotValid();
        return;
    }
    // Only models with a current-input setting take the meter's ratios; the others always measure directly.
    const uint32_t kind = Model->Spec ? Model->Spec->CurrentInputKind() : ciNone;
    if (kta)
        derived->SetUInt(kind == ciTransformerRatios || kind == ciMaximumCurrent ? variable->GetUInt() : 1u);
    else
        derived->SetFloat(kind == ciTransformerRatios ? variable->GetFloat() : 1.0);
}

const TDevice::TNameIndex& TDevice::NameIndexOf(const TVariableSpec* table, int count)
{
    static std::mutex mutex;
    static std::map<std::pair<const TVariableSpec*, int>, TNameIndex> indexes;
    std::lock_guard lock(mutex);
    // The key is the table pointer and row count; operator[] adds an empty index on the first
    // call, which is then filled under the lock. The returned reference stays valid after the lock
    // is released, since std::map never moves its nodes. A table of 0 rows keeps an empty index
    // and is looked at again on each call.
    TNameIndex& index = indexes[{table, count}];
    if (index.empty())
        for (int i = 0; i < count; ++i)
            index[QString::fromUtf16(table[i].Name)] = size_t(i);
    return index;
}

void TDevice::AddVariables(const TVariableSpec* table, int count)
{
    // The offset is taken before the rows are appended. Example: a first table of 100 rows starts
    // at 0 and a second at 100, so the second table's row 5 is Variables[105].
    m_tables.emplace_back(Variables.size(), &NameIndexOf(table, count));
    Variables.reserve(Variables.size() + size_t(count));
    for (int i = 0; i < count; ++i)
        Variables.push_back(std::make_unique<TVariable>(&table[i], this));
}

TVariable* TDevice::GetVariable(const QString& name) const
{
    // The later table wins, as a later row of the same table does.
    for (auto table = m_tables.rbegin(); table != m_tables.rend(); ++table) {
        // The index gives the row within its table; adding the table's offset gives the place in
        // Variables.
        const auto it = table->second->find(name);
        if (it != table->second->end())
            return Variables[table->first + it->second].get();
    }
    return nullptr;
}

QString TDevice::GetAddressText(bool padded) const
{
    return FormatDeviceAddress(ModbusAddress, MBusPrimaryAddress, MBusSecondaryAddress, Part, padded);
}

QString TDevice::GetModelName() const { return !ProductName.isEmpty() ? ProductName : Model->Name; }

QString FormatDeviceAddress(uint8_t modbusAddress, uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress,
                            int32_t part, bool padded)
{
    // Example: Modbus 5 without M-Bus gives "5", padded "005"; part is not shown in this case.
    if (mbusPrimaryAddress == 0 && mbusSecondaryAddress == 0)
        return QString::asprintf(padded ? "%03hu" : "%hu", uint16_t(modbusAddress));
    // A secondary address takes precedence over the primary: 0x1234ABCD gives "1234ABCD" whatever
    // the primary is. Primary 12 with part 2 gives "12-2", padded "012-2".
    QString text = mbusSecondaryAddress != 0 ? QString::asprintf("%08X", mbusSecondaryAddress)
                                             : QString::asprintf(padded ? "%03hu" : "%hu", uint16_t(mbusPrimaryAddress));
    if (part != 0)
        text += QString::asprintf("-%hd", int16_t(part));
    return text;
}

QString FormatIdCode(uint32_t idCode)
{
    // Example: 0x00120034 gives "0012-0034".
    return QString::asprintf("%04hX-%04hX", uint16_t(idCode >> 16), uint16_t(idCode));
}

int CompareDevicesByAddress(const TDevice* a, const TDevice* b)
{
    // The padded texts make three-digit addresses sort in numeric order, "005" before "012"; the
    // next line reduces the comparison to -1, 0 or 1.
    const int c = QString::compare(a->GetAddressText(true), b->GetAddressText(true), Qt::CaseSensitive);
    return (c > 0) - (c < 0);
}

} // namespace pelorn
