/*
 * Holds the single instances of the program-wide records and overrides the built-in secrets with
 * values read from the machine settings key.
 */
#include "dravik/field/Globals.h"

#include "platform/Settings.h"

namespace dravik::global {

TConfig Config;
TPreferences Preferences;
TCmdLineSwitches CmdLineSwitches;
TData Data;
TSecrets Secrets;

void LoadSecrets(TSecrets& secrets, const platform::SettingsKey& machine)
{
    const struct {
        const char* name;
        QString* value;
    } values[] = {
        {"FactoryAccessCode", &secrets.factoryAccessCode},
        {"CustomerAccessCode", &secrets.customerAccessCode},
        {"PackagePassword", &secrets.packagePassword},
    };
    // A missing or empty setting keeps the default already in the field.
    for (const auto& v : values)
        if (std::optional<QString> text = machine.readString(QString::fromLatin1(v.name)); text && !text->isEmpty())
            *v.value = *text;
}

} // namespace dravik::global
