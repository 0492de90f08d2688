#include "tolvane/field/SensorModels.h"

#include "tolvane/field/Sensor.h"
#include "tolvane/field/TevraInterface.h"

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

TSensorModels SensorModels;

namespace {

// Fields separated by ';' only; a field that opens with '"' runs to its closing quote, "" standing for one.
QStringList SplitFields(QStringView line)
{
    QStringList fields;
    QString field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == u'"') {
            ++i;
            while (i < line.size()) {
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
    return ok ? v : 0;
}

} // namespace

void TSensorModels::SetFormFinder(FormFinder finder) { m_findForm = std::move(finder); }

void TSensorModels::Load(const QString& text, int32_t base)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // The break that ends the last line opens no further line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringList f = SplitFields(lines[n]);
        if (lines[n].isEmpty() || f.size() < 7)
            throw std::runtime_error("Invalid device model table line " + std::to_string(n + 1) + ": "
                                     + lines[n].toStdString());
        auto m = std::make_unique<TSensorModel>();
        m->code = Number(f[0]) + 1000 * base;
        m->classType = Number(f[1]);
        m->displayName = f[2];
        m->modelName = f[3];
        m->measureType = Number(f[6]);
        if (f.size() == 11) {
            m->column7 = Number(f[7]);
            m->isConcentrator = Number(f[8]) != 0;
            m->channelCount = Number(f[9]);
            bool ok = false;
            const uint32_t flags = f[10].toUInt(&ok, 16);
            m->optionFlags = ok ? flags : 0;
        }
        if (m_findForm) {
            m->maintenanceForm = m_findForm(QStringLiteral("Maintenance") + f[4] + QStringLiteral("Form"));
            m->configurationForm = m_findForm(QStringLiteral("Sensors") + f[5] + QStringLiteral("Form"));
        }
        m_models.push_back(std::move(m));
    }
}

int TSensorModels::Count() const { return static_cast<int>(m_models.size()); }

const TSensorModel* TSensorModels::Get(int index) const
{
    return index >= 0 && index < Count() ? m_models[index].get() : nullptr;
}

const TSensorModel* TSensorModels::FindDeviceModel(int32_t code) const
{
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
    const TSensorModel* m = SensorModels.FindDeviceModel(model);
    if (!m)
        return nullptr;
    switch (m->classType) {
    case 50:
        return new TSensorTevra(name, unitId, model, id);
    default:
        return nullptr;
    }
}
