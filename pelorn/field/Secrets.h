#pragma once

#include <QString>

namespace platform {
class SettingsKey;
}

namespace pelorn::global {

// Values that the program keeps out of logs and pages. The start-up loads them with the machine settings, before
// the firmware packages are read; until then they hold their defaults.
struct TSecrets {
    QString PackagePassword;  // opens the encrypted entries of firmware packages

    TSecrets();
    // Reads the machine's values; a missing value keeps its default.
    void Load(const platform::SettingsKey& machine);
};

extern TSecrets Secrets;

} // namespace pelorn::global
