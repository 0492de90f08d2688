// Column lists, headers and rows of the recorder's summary CSV files, built from the plant model.

#include "tolvane/field/Gateways.h"
#include "tolvane/field/Loads.h"
#include "tolvane/field/MeasureGroups.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TimeFmt.h"

#include <QStringList>

#include <cmath>
#include <functional>

namespace tolvane {

namespace {

// Gives empty text for a device without a model, so its header cell still reads like 12_ [unit].
QString modelName(const TSensor& device)
{
    const TSensorModel* m = device.Model();
    return m ? m->modelName : QString();
}

// A NaN value leaves its cell empty so the column count stays the same. Any other value is
// formatted with no decimals and then given the caller's decimal separator.
QString countText(double value, QChar decimalSeparator)
{
    return std::isnan(value) ? QString() : ReplaceDecimalSeparator(FormatFixed(value, 0), decimalSeparator);
}

// The sampled devices of sampled gateways whose flags bit 0 is clear, under the list's and each gateway's lock.
QStringList collectDevices(const TGateways& gateways, const std::function<bool(const TSensor&)>& take,
                           const std::function<QString(const TSensor&)>& text)
{
    QStringList items;
    // The list's read lock is held across the whole walk and each gateway's lock is taken inside
    // it, so the locks nest list first, gateway second.
    platform::ReadLockGuard listGuard(gateways.lock);
    for (int i = 0; i < gateways.Count(); ++i) {
        const TGateway* gateway = gateways.Get(i);
        // Skips null slots, gateways with flags bit 0 set (they keep their own history) and
        // gateways whose sampling is off.
        if (!gateway || (gateway->flags.load() & 1) || !gateway->sampled.load())
            continue;
        platform::ReadLockGuard guard(gateway->lock);
        // SensorCount and GetSensor count only devices not marked deleted, so the index runs over
        // live devices; GetSensor rescans from the front on each call.
        for (int j = 0; j < gateway->SensorCount(); ++j) {
            const TSensor* device = gateway->GetSensor(j);
            // Items come in gateway order, then device order. The id list, header and values built
            // with the same filter therefore line up column by column, as long as the model does
            // not change between the calls.
            if (device && device->sampled.load() && take(*device))
                items << text(*device);
        }
    }
    return items;
}

// Builds a predicate that keeps devices of one measure type; the type is captured by value, so the
// lambda outlives the argument.
auto ofMeasureType(int32_t measureType)
{
    return [measureType](const TSensor& d) { return d.MeasureType() == measureType; };
}

// A device counts as a state device when it has a variable named State, whatever its measure type.
bool hasState(const TSensor& d) { return d.GetVariable(QStringLiteral("State")) != nullptr; }

QString deviceId(const TSensor& d) { return QString::number(d.id); }

// Shared walk for the load and measure-group lists: under the list's read lock, visible entries
// that pass take are turned into text and joined.
template <typename List, typename Take, typename Text>
QString joinVisible(const List& list, QChar listSeparator, Take take, Text text)
{
    QStringList items;
    platform::ReadLockGuard guard(list.lock);
    for (int i = 0; i < list.Count(); ++i) {
        const auto* entry = list.Get(i);
        if (entry->visible && take(*entry))
            items << text(*entry);
    }
    return items.join(listSeparator);
}

} // namespace

QString TGateways::SensorIdList(int32_t measureType, QChar listSeparator) const
{
    return collectDevices(*this, ofMeasureType(measureType), deviceId).join(listSeparator);
}

QString TGateways::SensorsCsvHeader(int32_t measureType, QChar listSeparator) const
{
    const QString unit = QuantityUnit(measureType, 0);
    return collectDevices(*this, ofMeasureType(measureType),
                          [&](const TSensor& d) {
                              // Builds the header cell <id>_<model> [<unit>]; for example id 12,
                              // model M and unit kWh give 12_M [kWh]. CsvQuote applies quoting
                              // with the list separator in mind.
                              return CsvQuote(QString::number(d.id) + u'_' + modelName(d) + QStringLiteral(" [") +
                                                  unit + u']',
                                              listSeparator);
                          })
        .join(listSeparator);
}

QString TGateways::SensorsCsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const
{
    // Uses the device's quarter energy; NaN gives an empty cell.
    return collectDevices(*this, ofMeasureType(measureType),
                          [&](const TSensor& d) { return countText(d.quarterEnergy.load(), decimalSeparator); })
        .join(listSeparator);
}

QString TGateways::StateSensorIdList(QChar listSeparator) const
{
    return collectDevices(*this, hasState, deviceId).join(listSeparator);
}

QString TGateways::StatesCsvHeader(QChar listSeparator) const
{
    return collectDevices(*this, hasState,
                          [&](const TSensor& d) {
                              return CsvQuote(QString::number(d.id) + u'_' + modelName(d), listSeparator);
                          })
        .join(listSeparator);
}

// The decimal separator is unused because state cells hold words, not numbers.
QString TGateways::StatesCsvValues(QChar listSeparator, QChar) const
{
    return collectDevices(*this, hasState,
                          [](const TSensor& d) {
                              const TVariable* state = d.GetVariable(QStringLiteral("State"));
                              // A missing or not yet valid State variable yields an empty cell.
                              if (!state || !state->valid.load(std::memory_order_acquire))
                                  return QString();
                              // 0, 1 and 2 map to OPEN, CLOSED and TRIPPED; any other value gives
                              // an empty cell.
                              switch (state->GetInt()) {
                              case 0:
                                  return QStringLiteral("OPEN");
                              case 1:
                                  return QStringLiteral("CLOSED");
                              case 2:
                                  return QStringLiteral("TRIPPED");
                              default:
                                  return QString();
                              }
                          })
        .join(listSeparator);
}

QString TLoads::IdList(int32_t measureType, QChar listSeparator) const
{
    // A load's measure type is derived from its id through LoadMeasureType.
    return joinVisible(
        *this, listSeparator, [measureType](const TLoad& l) { return LoadMeasureType(l.id) == measureType; },
        [](const TLoad& l) { return QString::number(l.id); });
}

QString TLoads::CsvHeader(int32_t measureType, QChar listSeparator) const
{
    const QString unit = QuantityUnit(measureType, 0);
    return joinVisible(
        *this, listSeparator, [measureType](const TLoad& l) { return LoadMeasureType(l.id) == measureType; },
        [&](const TLoad& l) { return CsvQuote(l.DisplayName() + QStringLiteral(" [") + unit + u']', listSeparator); });
}

QString TLoads::CsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const
{
    // Uses Energy(0) of each matching load as a whole number, or an empty cell when it is NaN.
    return joinVisible(
        *this, listSeparator, [measureType](const TLoad& l) { return LoadMeasureType(l.id) == measureType; },
        [&](const TLoad& l) { return countText(l.Energy(0), decimalSeparator); });
}

QString TMeasureGroups::IdList(QChar listSeparator) const
{
    // Lists every visible group; groups are not filtered by measure type, and only the header unit
    // and the values depend on it.
    return joinVisible(
        *this, listSeparator, [](const TMeasureGroup&) { return true; },
        [](const TMeasureGroup& g) { return QString::number(g.id); });
}

QString TMeasureGroups::CsvHeader(int32_t measureType, QChar listSeparator) const
{
    const QString unit = QuantityUnit(measureType, 0);
    return joinVisible(
        *this, listSeparator, [](const TMeasureGroup&) { return true; },
        [&](const TMeasureGroup& g) { return CsvQuote(g.name + QStringLiteral(" [") + unit + u']', listSeparator); });
}

QString TMeasureGroups::CsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const
{
    return joinVisible(
        *this, listSeparator, [](const TMeasureGroup&) { return true; },
        [&](const TMeasureGroup& g) {
            // QuarterTotals is read only for measure types 0 to 2. Any other type gives 0.0, which
            // prints as 0 rather than an empty cell, because only NaN is blanked.
            const double total = measureType >= 0 && measureType <= 2 ? g.QuarterTotals()[measureType] : 0.0;
            return countText(total, decimalSeparator);
        });
}

} // namespace tolvane
