/*
 * Registry-style keys are kept in INI files through QSettings. Every lookup and write resolves its
 * path through storedPath. That walks the section's levels with storedGroup, matching each against
 * the stored child groups without regard to case, and then matches the value name against the
 * child keys. Writing and removing reuse a spelling that is already stored rather than creating a
 * second entry that differs in case. Reads give nullopt for missing values, and integers are
 * parsed from their text.
 */
#include "platform/Settings.h"

namespace platform {

// Company "X" and key "Y" give "Software/X/Y", the same text the SettingsKey constructor passes as
// the organization plus the key.
QString settingsKeyPath(const QString& company, const QString& key)
{
    return QStringLiteral("Software/") + company + QLatin1Char('/') + key;
}

void useSettingsFoldersFromEnvironment()
{
    // An unset or empty variable leaves QSettings' default folder for that scope untouched.
    const QString machine = qEnvironmentVariable("SUITE_MACHINE_SETTINGS_DIR");
    if (!machine.isEmpty())
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machine);
    const QString user = qEnvironmentVariable("SUITE_USER_SETTINGS_DIR");
    if (!user.isEmpty())
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user);
}

SettingsKey::SettingsKey(QSettings::Scope scope, const QString& company, const QString& key)
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("Software/") + company, key))
{
    // A user key never shows machine values, nor a key the values of its company's file.
    m_settings->setFallbacksEnabled(false);
}

SettingsKey::~SettingsKey() = default;

QString SettingsKey::fileName() const { return m_settings->fileName(); }

namespace {

// Where a name is stored among the names of one level: its own spelling first, else any that differs in case only.
std::optional<QString> matchName(const QStringList& stored, const QString& name)
{
    // The exact spelling wins, so with "Port" and "port" both stored, "port" resolves to "port".
    // Otherwise the first case-insensitive match in the list's order is taken.
    if (stored.contains(name))
        return name;
    for (const QString& candidate : stored) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return std::nullopt;
}

// A value name must be a single level; a separator would make its path reach into a subgroup.
bool isLevelName(const QString& name) { return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\'); }

// The store reads an unquoted "a, b" as a list; the registry text it stands for is the whole line.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

} // namespace

bool SettingsKey::readable() const { return m_settings->status() == QSettings::NoError; }

QStringList SettingsKey::children(const QString& group, bool groups) const
{
    // beginGroup changes the shared current group of m_settings, so it is always ended again;
    // otherwise later full paths would resolve inside it.
    if (!group.isEmpty())
        m_settings->beginGroup(group);
    const QStringList names = groups ? m_settings->childGroups() : m_settings->childKeys();
    if (!group.isEmpty())
        m_settings->endGroup();
    return names;
}

QString SettingsKey::storedGroup(const QString& section, bool* stored) const
{
    // Backslashes become '/' and empty levels are skipped, so "\Search\\Modbus" and
    // "Search/Modbus" resolve to the same group.
    QString levels = section;
    levels.replace(u'\\', u'/');
    QString group;
    *stored = true;
    for (const QString& level : levels.split(u'/', Qt::SkipEmptyParts)) {
        QString spelling = level;
        // Once a level is missing, deeper levels cannot be stored either. They are not looked up
        // and keep the caller's spelling. For example, with "Search/Modbus RTU" stored,
        // "search\modbus rtu\new" gives "Search/Modbus RTU/new" and sets *stored to false.
        if (*stored) {
            const std::optional<QString> match = matchName(children(group, true), level);
            if (match)
                spelling = *match;
            else
                *stored = false;
        }
        group = group.isEmpty() ? spelling : group + u'/' + spelling;
    }
    return group;
}

QString SettingsKey::storedPath(const QString& section, const QString& name) const
{
    if (!isLevelName(name))
        return QString();
    bool stored = false;
    const QString group = storedGroup(section, &stored);
    // The name is matched against stored keys only when the whole group exists.
    const QString spelling = stored ? matchName(children(group, false), name).value_or(name) : name;
    return group.isEmpty() ? spelling : group + u'/' + spelling;
}

bool SettingsKey::hasSection(const QString& section) const
{
    bool stored = false;
    // The empty section gives no levels and leaves *stored true, so the key itself always counts
    // as a section.
    storedGroup(section, &stored);
    return stored;
}

bool SettingsKey::contains(const QString& section, const QString& name) const
{
    // An empty path means the name held a separator, so nothing is looked up.
    const QString path = storedPath(section, name);
    return !path.isEmpty() && m_settings->contains(path);
}

std::optional<QString> SettingsKey::readString(const QString& section, const QString& name) const
{
    const QString path = storedPath(section, name);
    const QVariant value = path.isEmpty() ? QVariant() : m_settings->value(path);
    if (!value.isValid())
        return std::nullopt;
    return textOf(value);
}

std::optional<int> SettingsKey::readInteger(const QString& section, const QString& name) const
{
    const std::optional<QString> text = readString(section, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Both the int32 and uint32 ranges are accepted, and the cast through quint32 wraps the upper
    // half. "4294967295" gives -1, and "2147483648" gives -2147483648. The base-10 parse fails on
    // "0x10" or "12abc".
    const qint64 value = text->trimmed().toLongLong(&ok, 10);
    if (!ok || value < -2147483648LL || value > 4294967295LL)
        return std::nullopt;
    return int(quint32(value));
}

std::vector<SettingsKey::Value> SettingsKey::values(const QString& section) const
{
    bool stored = false;
    const QString group = storedGroup(section, &stored);
    std::vector<Value> out;
    if (!stored)
        return out;
    // Names come from the stored group's own keys, so each is read with its stored spelling.
    for (const QString& name : children(group, false))
        out.push_back({name, textOf(m_settings->value(group.isEmpty() ? name : group + u'/' + name))});
    return out;
}

MachineSettings::MachineSettings(const QString& company, const QString& key)
    : SettingsKey(QSettings::SystemScope, company, key)
{
}

UserSettings::UserSettings(const QString& company, const QString& key) : SettingsKey(QSettings::UserScope, company, key)
{
}

bool UserSettings::write(const QString& section, const QString& name, const QString& value)
{
    const QString path = storedPath(section, name);
    // A file that cannot be written is refused before any value is set.
    if (path.isEmpty() || !m_settings->isWritable())
        return false;
    m_settings->setValue(path, value);
    // sync writes the file at once, so the status checked next reflects this write.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool UserSettings::writeString(const QString& section, const QString& name, const QString& value)
{
    return write(section, name, value);
}

bool UserSettings::writeInteger(const QString& section, const QString& name, int value)
{
    return write(section, name, QString::number(value));
}

bool UserSettings::remove(const QString& section, const QString& name)
{
    const QString path = storedPath(section, name);
    if (path.isEmpty() || !m_settings->isWritable())
        return false;
    // A value that is not there counts as removed, and the file is left untouched.
    if (!m_settings->contains(path))
        return true;
    m_settings->remove(path);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace platform
