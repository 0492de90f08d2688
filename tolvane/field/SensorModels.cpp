/*
 * Parses a semicolon-separated device model table into TSensorModel rows held by the global
 * SensorModels, answers lookups over those rows, and builds a device of the matching family class
 * from a model code. Load splits each line with SplitFields, offsets the first field by 1000 times
 * base to form the code, and links each row to forms through the finder set earlier with
 * SetFormFinder, so the finder has to be set before Load. Lookups scan the rows in load order and
 * return the first match. Rows with channelCount 0 are counter models and rows with a positive
 * channelCount are device models. CreateSensor looks a code up as a device model and picks the
 * family class by its class type.
 */
#include "tolvane/field/SensorModels.h"

#include "tolvane/field/BreakerFamilies.h"
#include "tolvane/field/GenericSensor.h"
#include "tolvane/field/IoDevices.h"
#include "tolvane/field/MeterFamilies.h"
#include "tolvane/field/PulseCounters.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TevraInterface.h"
#include "shared/MiscRout.h"

#include <QStringList>

#include <cstdint>
#include <stdexcept>

namespace tolvane {

// Load appends to this one table, so loading several texts with different bases builds one
// combined table.
TSensorModels SensorModels;

namespace {

// Fields separated by ';' only; a field that opens with '"' runs to its closing quote, "" standing for one.
QStringList SplitFields(QStringView line)
{
    // For example, a;"b;""c""";d gives the three fields a, b;"c" and d. An empty line gives one
    // empty field, and a trailing ';' gives a last empty field.
    QStringList fields;
    QString field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == u'"') {
            ++i;
            while (i < line.size()) {
                // Inside quotes, a doubled quote adds one quote and does not close the field.
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        }
        // Text after a closing quote still joins the field, so "x"y gives xy. An unclosed quote
        // takes the rest of the line.
        while (i < line.size() && line[i] != u';')
            field += line[i++];
        fields.append(field);
        if (i >= line.size())
            return fields;
        ++i;  // the separator
    }
}

int32_t Number(const QString& field)
{
    bool ok = false;
    const int32_t v = field.toInt(&ok);
    // A field that does not parse as a decimal number counts as 0, so a bad number never rejects a
    // row.
    return ok ? v : 0;
}

} // namespace

void TSensorModels::SetFormFinder(FormFinder finder) { m_findForm = std::move(finder); }

void TSensorModels::Load(const QString& text, int32_t base)
{
    const QStringList lines = SplitTextLines(text);

    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringList f = SplitFields(lines[n]);
        // A plug-in's number can put the code past what a code holds: such a row is as bad as a short one.
        const int64_t code = f.isEmpty() ? 0 : int64_t(Number(f[0])) + 1000 * int64_t(base);
        // The empty line is tested on its own because SplitFields would return one field for it.
        // The message gives the line number counting from 1.
        if (lines[n].isEmpty() || f.size() < 7 || code < INT32_MIN || code > INT32_MAX)
            throw std::runtime_error("Invalid device model table line " + std::to_string(n + 1) + ": "
                                     + lines[n].toStdString());
        auto m = std::make_unique<TSensorModel>();
        m->code = int32_t(code);
        m->classType = Number(f[1]);
        m->displayName = f[2];
        m->modelName = f[3];
        m->measureType = Number(f[6]);
        // Only a line of exactly 11 fields fills columns 7 to 10. Any other length keeps
        // channelCount 0, so that row becomes a counter model.
        if (f.size() == 11) {
            m->column7 = Number(f[7]);
            m->isConcentrator = Number(f[8]) != 0;
            m->channelCount = Number(f[9]);
            bool ok = false;
            // The flags are hexadecimal, so "5" sets bits 0 and 2. Text that does not parse leaves
            // no flags.
            const uint32_t flags = f[10].toUInt(&ok, 16);
            m->optionFlags = ok ? flags : 0;
        }
        if (m_findForm) {
            // Fields 4 and 5 are used only to name forms; a field 4 of Meter looks up
            // MaintenanceMeterForm.
            m->maintenanceForm = m_findForm(QStringLiteral("Maintenance") + f[4] + QStringLiteral("Form"));
            m->configurationForm = m_findForm(QStringLiteral("Sensors") + f[5] + QStringLiteral("Form"));
        }
        m_models.push_back(std::move(m));
    }
}

void TSensorModels::Clear() { m_models.clear(); }

int TSensorModels::Count() const { return static_cast<int>(m_models.size()); }

const TSensorModel* TSensorModels::Get(int index) const
{
    // A negative or too-large index gives null, not an exception.
    return index >= 0 && index < Count() ? m_models[index].get() : nullptr;
}

const TSensorModel* TSensorModels::FindDeviceModel(int32_t code) const
{
    // A row with a negative channelCount matches neither this lookup nor FindCounterModel.
    for (const auto& m : m_models) {
        if (m->channelCount > 0 && m->code == code)
            return m.get();
    }
    return nullptr;
}

const TSensorModel* TSensorModels::FindCounterModel(int32_t code) const
{
    for (const auto& m : m_models) {
        if (m->channelCount == 0 && m->code == code)
            return m.get();
    }
    return nullptr;
}

const TSensorModel* TSensorModels::FindDeviceModelByType(int32_t classType) const
{
    for (const auto& m : m_models) {
        if (m->channelCount > 0 && m->classType == classType)
            return m.get();
    }
    return nullptr;
}

const TSensorModel* TSensorModels::FindCounterModelByType(int32_t classType) const
{
    for (const auto& m : m_models) {
        if (m->channelCount == 0 && m->classType == classType)
            return m.get();
    }
    return nullptr;
}

TSensor* CreateSensor(const QString& name, uint8_t unitId, int32_t model, int32_t id, int32_t channel,
                      int32_t counterId)
{
    // Only device models are searched, so the code of a counter model gives null.
    const TSensorModel* m = SensorModels.FindDeviceModel(model);
    if (!m)
        return nullptr;
    // Only class types 20, 21 and 22 pass channel and counterId on; the other families ignore
    // them.
    switch (m->classType) {
    case 1:
        return new TSensorKelm10Kelm20(name, unitId, model, id);
    case 2:
        return new TSensorKelm40Kelm60(name, unitId, model, id);
    case 10:
        return new TSensorParvikHesk2(name, unitId, model, id);
    case 11:
        return new TSensorParvikHesk4Pd(name, unitId, model, id);
    case 12:
        return new TSensorParvikHesk4Pt(name, unitId, model, id);
    case 13:
        return new TSensorParvikHesk1(name, unitId, model, id);
    case 20:
        return new TSensorQuentaMivo2(name, unitId, model, channel, counterId, id);
    case 21:
        return new TSensorParvikImp(name, unitId, model, channel, counterId, id);
    case 22:
        return new TSensorTevraPulseCounter(name, unitId, model, channel, counterId, id);
    case 30:
        return new TSensorHarvu3(name, unitId, model, id);
    case 31:
        return new TSensorSulv3(name, unitId, model, id);
    case 32:
        return new TSensorTovik(name, unitId, model, id);
    case 40:
        return new TSensorLumaro(name, unitId, model, id);
    case 50:
        return new TSensorTevra(name, unitId, model, id);
    case 60:
        return new TSensorGeneric(name, unitId, model, id);
    case 100:
        return new TSensorOrvu7VokraIo(name, unitId, model, id);
    case 101:
        return new TSensorOrvu7VokraProg(name, unitId, model, id);
    case 102:
        return new TSensorOrvu7VokraEle(name, unitId, model, id);
    case 103:
        return new TSensorRilm30(name, unitId, model, id);
    default:
        return nullptr;
    }
}

} // namespace tolvane
