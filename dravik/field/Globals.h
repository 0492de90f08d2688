#pragma once

#include "shared/ProgramConfig.h"

#include <QString>

#include <cstdint>

namespace platform {
class SettingsKey;
}

// Dravik's program-wide records: one static instance each, empty until the start-up fills them on the main
// thread; read-only for everybody else after that, except where a field says who changes it.
namespace dravik::global {

// Identity and folders of the program.
using TConfig = ::TProgramConfig;

// The user's preferences; the settings page changes them on the main thread.
struct TPreferences {
    QString dataDir;            // project folder (DataDir; default the Documents folder)
    QString comPort;            // "auto" (any case) or a port name (ComPort; default "auto")
    bool forceFwUpgrade = false;
};

struct TCmdLineSwitches : TStartSwitches {
    bool nobuflog = false;      // every communication log line reaches the disk at once
};

struct TData {
    QString projectFileName;    // empty while the project has no file
};

// Codes and passwords the program uses; machine values of the same names replace the defaults.
struct TSecrets {
    QString factoryAccessCode = QStringLiteral("C7E2");
    QString customerAccessCode = QStringLiteral("7351");
    QString packagePassword = QStringLiteral("QWM4");
};

extern TConfig Config;
extern TPreferences Preferences;
extern TCmdLineSwitches CmdLineSwitches;
extern TData Data;
extern TSecrets Secrets;

// Replaces each secret by the machine value FactoryAccessCode, CustomerAccessCode or PackagePassword when that
// value is set and not empty.
void LoadSecrets(TSecrets& secrets, const platform::SettingsKey& machine);

} // namespace dravik::global
