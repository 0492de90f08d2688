/*
 * Models the generic Modbus meter whose one energy register is described by four aux-data
 * settings. SetAuxData parses each setting's text and forces it into the accepted values. It
 * stores the result in the atomic fields that the Get* overrides hand to the communication thread
 * for every variable, and writes the normalised text back to auxData. SetAuxDataMap rebuilds all
 * settings from a whole map.
 */
#include "tolvane/field/GenericSensor.h"

#include "tolvane/field/MeterTables.h"

#include <QLocale>

#include <algorithm>

#include <cmath>
#include <iterator>
#include <optional>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Each default is already in the exact form SetAuxData writes back, so loading them changes
// nothing.
const TAuxDataDefault kGenericDefaults[] = {
    {u"Ea+ function", u"03"},
    {u"Ea+ address", u"0x0000"},
    {u"Ea+ type", u"ui32be"},
    {u"Ea+ mult factor", u"1.000"},
};

// A whole number in decimal, or in hexadecimal after "0x"; nothing for any other text.
std::optional<qlonglong> parseInteger(const QString& text, bool allowHex)
{
    const QString t = text.trimmed();
    bool ok = false;
    // With allowHex, " 0x1F " gives 31; without it "0x1F" fails, and so does "12abc".
    const qlonglong v = allowHex && t.startsWith(u"0x"_s, Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                : t.toLongLong(&ok, 10);
    return ok ? std::optional<qlonglong>(v) : std::nullopt;
}

} // namespace

TSensorGeneric::TSensorGeneric(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    naMode = 2;
    configState = 1;
    AddVariables(kGenericTable, std::size(kGenericTable));
    InitAuxData(kGenericDefaults, std::size(kGenericDefaults));
}

void TSensorGeneric::SetAuxData(const QString& key, const QString& value)
{
    // The canonical spelling is stored, so a key typed in another case never leaves a second entry.
    const auto is = [&key](const char16_t* canonical) {
        return key.compare(QStringView(canonical), Qt::CaseInsensitive) == 0;
    };
    if (is(u"Ea+ function")) {
        // Only 4 chooses input registers; anything else, unreadable text included, becomes 3. The
        // value is masked first, so "260" also gives 4, stored as "04".
        const uint8_t fn = uint8_t(parseInteger(value, false).value_or(3) & 0xFF);
        energyFunction = fn == 4 ? 4 : 3;
        auxData[u"Ea+ function"_s] = QString::asprintf("%02X", unsigned(energyFunction.load()));
    } else if (is(u"Ea+ address")) {
        // Unreadable text gives 0; "70000" is cut to 4464 and stored as "0x1170".
        energyAddress = uint16_t(parseInteger(value, true).value_or(0) & 0xFFFF);
        auxData[u"Ea+ address"_s] = QString::asprintf("0x%04X", unsigned(energyAddress.load()));
    } else if (is(u"Ea+ type")) {
        const QString type = value.toLower();
        // Compared in lower case; any type but "ui16" and "ui64be" reads as 32 bits, e.g. "int32"
        // becomes "ui32be".
        energyFormat = type == u"ui16" ? rfUInt16 : type == u"ui64be" ? rfUInt64 : rfUInt32;
        auxData[u"Ea+ type"_s] = energyFormat == rfUInt16 ? u"ui16"_s : energyFormat == rfUInt64 ? u"ui64be"_s
                                                                                                   : u"ui32be"_s;
    } else if (is(u"Ea+ mult factor")) {
        // Always "." as decimal separator, whatever the user's locale.
        QLocale c = QLocale::c();
        // With group separators rejected, "1,000" fails and becomes 1.0 instead of 1000.
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        double factor = c.toDouble(value.trimmed(), &ok);
        if (!ok || std::isnan(factor))
            factor = 1.0;
        // Infinity passes the NaN test and is clamped here; "0.0004" becomes 0.001, and "2.34567"
        // is stored as "2.346".
        factor = std::clamp(factor, 0.001, 1000.0);
        const QString text = QString::number(factor, 'f', 3);
        // The device uses exactly what the stored text says, so a reload changes nothing.
        energyFactor = text.toDouble();
        auxData[u"Ea+ mult factor"_s] = text;
    }
}

void TSensorGeneric::SetAuxDataMap(const std::map<QString, QString>& map)
{
    const std::map<QString, QString> pairs = map;  // the map may be this device's own
    // Clearing first drops every key other than the four, because SetAuxData ignores unknown keys.
    auxData.clear();
    for (const auto& [key, value] : pairs)
        SetAuxData(key, value);
}

// Every variable is read with the same function, address, format and scale, all taken from the
// four settings.
int32_t TSensorGeneric::GetRegisterFormat(const TVariable*) const { return energyFormat; }

uint8_t TSensorGeneric::GetFunctionCode(const TVariable*) const { return energyFunction; }

uint16_t TSensorGeneric::GetRegisterAddress(const TVariable*) const { return energyAddress; }

double TSensorGeneric::GetScale(const TVariable*) const { return energyFactor; }

int32_t TSensorGeneric::GeneralLayout() const { return 0; }

} // namespace tolvane
