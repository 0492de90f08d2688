#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// The programs' persistent values in place of the registry: QSettings in INI format, one file per key path
// "Software/<company>/<key>" (the file <scope folder>/Software/<company>/<key>.ini).
// Machine values live in QSettings' system scope and are only ever read; user values live in the user scope.
// Value names match without regard to case, as registry value names do. The INI store keeps no type:
// an integer is its decimal text.
// Each object is for one thread at a time; objects on different threads may use the same key.

// "Software/<company>/<key>"
QString settingsKeyPath(const QString& company, const QString& key);

// Read access to one key path in one scope.
class SettingsKey {
public:
    virtual ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // The full path of the backing file.
    QString fileName() const;
    bool contains(const QString& name) const;
    // The text of the value; nullopt when it is missing.
    std::optional<QString> readString(const QString& name) const;
    // The value as a 32-bit integer (decimal text, -2147483648 to 4294967295, the upper half read as the
    // negative number with the same 32 bits); nullopt when it is missing or no such number.
    std::optional<int> readInteger(const QString& name) const;

protected:
    SettingsKey(QSettings::Scope scope, const QString& company, const QString& key);
    // The stored spelling of a name, or the name itself when it is not stored yet.
    QString storedName(const QString& name) const;

    std::unique_ptr<QSettings> m_settings;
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

    // Store the value at once; false when the file cannot be written (nothing is then guaranteed stored).
    bool writeString(const QString& name, const QString& value);
    bool writeInteger(const QString& name, int value);

private:
    bool write(const QString& name, const QVariant& value);
};

} // namespace platform
