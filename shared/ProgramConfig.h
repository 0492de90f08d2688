#pragma once

#include <QString>

#include <cstdint>

// Identity and folders of a configurator (Dravik, Pelorn), filled once by its start-up from its resource library,
// the program file and the machine values; read-only for everybody else after that.
struct TProgramConfig {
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

// The command-line switches a configurator's start-up acts on.
struct TStartSwitches {
    QString start;              // the menu button to press once started ("SoftwareCfg", ...)
    QString xml;                // a project file to load at start-up
    bool nosplash = false;
    bool noswupgrade = false;   // the update thread is made but never started
};
