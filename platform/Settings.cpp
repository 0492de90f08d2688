#include "platform/Settings.h"

namespace platform {

QString settingsKeyPath(const QString& company, const QString& key)
{
    return QStringLiteral("Software/") + company + QLatin1Char('/') + key;
}

SettingsKey::SettingsKey(QSettings::Scope scope, const QString& company, const QString& key)
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("Software/") + company, key))
{
    // A user key never shows machine values, nor a key the values of its company's file.
    m_settings->setFallbacksEnabled(false);
}

SettingsKey::~SettingsKey() = default;

QString SettingsKey::fileName() const { return m_settings->fileName(); }

QString SettingsKey::storedName(const QString& name) const
{
    if (m_settings->contains(name))
        return name;
    const QStringList stored = m_settings->childKeys();
    for (const QString& candidate : stored) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return name;
}

bool SettingsKey::contains(const QString& name) const { return m_settings->contains(storedName(name)); }

std::optional<QString> SettingsKey::readString(const QString& name) const
{
    const QVariant value = m_settings->value(storedName(name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<int> SettingsKey::readInteger(const QString& name) const
{
    const std::optional<QString> text = readString(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok, 10);
    if (!ok || value < -2147483648LL || value > 4294967295LL)
        return std::nullopt;
    return int(quint32(value));
}

MachineSettings::MachineSettings(const QString& company, const QString& key)
    : SettingsKey(QSettings::SystemScope, company, key)
{
}

UserSettings::UserSettings(const QString& company, const QString& key) : SettingsKey(QSettings::UserScope, company, key)
{
}

bool UserSettings::write(const QString& name, const QVariant& value)
{
    if (!m_settings->isWritable())
        return false;
    m_settings->setValue(storedName(name), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool UserSettings::writeString(const QString& name, const QString& value) { return write(name, value); }

bool UserSettings::writeInteger(const QString& name, int value) { return write(name, QString::number(value)); }

} // namespace platform
