#pragma once

#include <QString>

#include <cstdint>

namespace platform {
class SettingsKey;
}

// Dravik's program-wide records: one static instance each, empty until the start-up fills them on the main
// thread; read-only for everybody else after that, except where a field says who changes it.
namespace dravik::global {

// Identity and folders of the program.
struct TConfig {
    QString companyName;        // first field of resource string 100
    int32_t companyNumber = 0;  // second field of string 100; 0 when it is no number
    QString publisherName;      // third field of string 100
    QString productName;        // first field of string 101
    int32_t productId = 0;      // second field of string 101; the product id of the update notices
    QString productUpdateKey;   // third field of string 101
    QString productVersion;     // FixedProductVersion of the program, format 0
    QString registryKeyName;    // resource string 102
    QString appDataDir;         // local application data, company name, a blank and product name
    QString repositoryDir;      // appDataDir + "/swupdate"
    uint32_t channelFlags = 0;  // bit 0 AllowPreRelease, bit 1 AllowInternal
    QString defaultFolderName;  // resource string 103
};

// The user's preferences; the settings page changes them on the main thread.
struct TPreferences {
    QString dataDir;            // project folder (DataDir; default the Documents folder)
    QString comPort;            // "auto" (any case) or a port name (ComPort; default "auto")
    bool forceFwUpgrade = false;
};

struct TCmdLineSwitches {
    QString start;
    QString xml;
    bool nosplash = false;
    bool noswupgrade = false;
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
