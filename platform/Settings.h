#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The programs' persistent values in place of the registry: QSettings in INI format, one file per key path
// "Software/<company>/<key>" (the file <scope folder>/Software/<company>/<key>.ini).
// Machine values live in QSettings' system scope and are only ever read; user values live in the user scope.
// A section is a subkey of the key, its levels separated by '\' or '/' ("Search\Modbus RTU"); the empty section
// is the key itself. Section and value names match without regard to case at every level, as registry names do;
// a name that is not stored yet keeps the spelling it is written with. The INI store keeps no type: an integer is
// its decimal text.
// Each object is for one thread at a time; objects on different threads may use the same key.

// "Software/<company>/<key>"
QString settingsKeyPath(const QString& company, const QString& key);

// A development or test installation keeps its values in folders of its own: SUITE_MACHINE_SETTINGS_DIR for the
// machine values, SUITE_USER_SETTINGS_DIR for the user values, each when set. Call before any value is read.
void useSettingsFoldersFromEnvironment();

// Read access to one key path in one scope.
class SettingsKey {
public:
    virtual ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    struct Value {
        QString name;
        QString data;
    };

    // The full path of the backing file.
    QString fileName() const;
    // False when the backing file exists but cannot be read or parsed; a missing file is an empty key.
    bool readable() const;

    bool contains(const QString& name) const { return contains(QString(), name); }
    bool contains(const QString& section, const QString& name) const;
    bool hasSection(const QString& section) const;
    // The text of the value; nullopt when it is missing.
    std::optional<QString> readString(const QString& name) const { return readString(QString(), name); }
    std::optional<QString> readString(const QString& section, const QString& name) const;
    // The value as a 32-bit integer (decimal text, -2147483648 to 4294967295, the upper half read as the
    // negative number with the same 32 bits); nullopt when it is missing or no such number.
    std::optional<int> readInteger(const QString& name) const { return readInteger(QString(), name); }
    std::optional<int> readInteger(const QString& section, const QString& name) const;
    // Every value of a section with its text, in the store's order (by name); empty when the section is missing.
    std::vector<Value> values(const QString& section) const;

protected:
    SettingsKey(QSettings::Scope scope, const QString& company, const QString& key);
    // The store's path of a value: the stored spelling of each section level and of the name, or the given
    // spelling from the first level that is not stored. Empty when a name holds a level separator.
    QString storedPath(const QString& section, const QString& name) const;

    std::unique_ptr<QSettings> m_settings;

private:
    // The stored spelling of a section's levels joined by '/'; *stored is false when a level is not stored.
    QString storedGroup(const QString& section, bool* stored) const;
    QStringList children(const QString& group, bool groups) const;
};

// Values of the machine (system scope); read-only.
class MachineSettings final : public SettingsKey {
public:
    MachineSettings(const QString& company, const QString& key);
};

// Values of the user (user scope); readable and writable.
class UserSettings final : public SettingsKey {
public:
    UserSettings(const QString& company, const QString& key);

    // Store the value at once; false when the file cannot be written (nothing is then guaranteed stored) or the
    // value name holds a level separator.
    bool writeString(const QString& name, const QString& value) { return writeString(QString(), name, value); }
    bool writeString(const QString& section, const QString& name, const QString& value);
    bool writeInteger(const QString& name, int value) { return writeInteger(QString(), name, value); }
    bool writeInteger(const QString& section, const QString& name, int value);
    // Deletes the value; true when it is gone afterwards (also when it was never there).
    bool remove(const QString& name) { return remove(QString(), name); }
    bool remove(const QString& section, const QString& name);

private:
    bool write(const QString& section, const QString& name, const QString& value);
};

} // namespace platform
