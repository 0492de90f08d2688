#pragma once

#include <QString>

#include <cstdint>

class TUiTextHandler;

namespace pelorn {

namespace global {

// The user's preferences: the project folder, the last search settings and the forced firmware upgrade switch.
// Main thread only. Loading gives every value its default and bounds; a record never loaded is empty, 0 and false.
struct TPreferences {
    QString DataDir; // project folder

    struct TModbusRtuSearch {
        QString ComPort;
        uint16_t BaudRate = 0;
        int32_t Parity = 0; // 0 none, 1 odd, 2 even
        int32_t Timeout = 0; // ms
        bool AllCombinations = false;
        uint8_t AddressFrom = 0;
        uint8_t AddressTo = 0;
        bool AllAddresses = false;
    };
    struct TModbusTcpSearch {
        QString IpAddress; // an address, optionally followed by a colon and a port
        int32_t ReadTimeout = 0; // ms
        uint8_t AddressFrom = 0;
        uint8_t AddressTo = 0;
        bool AllAddresses = false;
    };
    struct TMBusSearch {
        QString ComPort;
        uint16_t BaudRate = 0;
        bool SecondaryAddressing = false;
        uint8_t AddressFrom = 0;
        uint8_t AddressTo = 0;
        bool AllAddresses = false;
    };
    struct TSearch {
        int32_t Protocol = 0; // 0 Modbus RTU, 1 Modbus TCP, 2 M-Bus
        TModbusRtuSearch ModbusRtu;
        TModbusTcpSearch ModbusTcp;
        TMBusSearch MBus;
    } Search;

    bool ForceFwUpgrade = false; // set by an installer or by hand; never written
};

} // namespace global

// Reads the user values of key Software/<company>/<key>. LanguageId (default: the user's default language id)
// is selected at once with notification, so every form shows its texts before the rest is read; then DataDir
// (default: the Documents folder), ForceFwUpgrade and the search values, each missing or unreadable value taking
// its own default and bounds. False only when the key's file cannot be read (every value then takes its default).
bool LoadPreferences(global::TPreferences& preferences, TUiTextHandler& uiTexts, const QString& company,
                     const QString& key);

// Writes the handler's current language id alone, or else DataDir and the search values (never LanguageId nor
// ForceFwUpgrade). False when a write fails; the values written before it stay written.
bool SavePreferences(const global::TPreferences& preferences, const TUiTextHandler& uiTexts, const QString& company,
                     const QString& key, bool languageOnly);

} // namespace pelorn
