#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform {
class SettingsKey;
}

// Firmware packages (".fwz"): ZIP archives whose entry "fwz.xml" (any letter case) names the hardware they serve by
// object code and lists their firmware entries with id and version. An entry flagged encrypted (traditional ZIP
// encryption, flag bit 0) opens with the package password, any other entry without one. Both configurators read
// packages here and register what they find by their own rules. Packages come from outside: every read is bounded,
// and a damaged archive or description gives an error, never a crash. Any thread; no state.

// The machine value that holds the package password, and the password when the machine names none.
QString PackagePasswordValueName();
QString DefaultPackagePassword();
// The package password of this machine. A secret: never log or show it.
QString ReadPackagePassword(const platform::SettingsKey& machine);

// "%d.%d.%d" of the three bytes of a packed firmware version (major << 16 | minor << 8 | build).
QString FirmwareVersionText(uint32_t version);
// The packed version of a "major.minor.patch" text, each part a decimal number 0-255; nullopt for anything else.
std::optional<uint32_t> ParseFirmwareVersionText(const QString& text);

// One FW element of a description that passed: id and version not 0, NAME an entry of the archive.
struct TFirmwarePackageItem {
    uint8_t FirmwareId = 0;
    uint32_t Version = 0;     // major x 65536 + minor x 256 + patch
    QString EntryName;        // as the description gives it
    uint32_t EntrySize = 0;   // uncompressed; 200000 when the entry's information cannot be read
};

// What a package offers: the hardware's object code and its firmware, in document order.
struct TFirmwarePackageContent {
    uint16_t ObjectCode = 0;
    std::vector<TFirmwarePackageItem> Items;
};

class FirmwarePackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest description read; a larger one is "Error reading XML file".
inline constexpr uint32_t MaxPackageDescriptionSize = 1024 * 1024;
// The largest entry taken out into memory.
inline constexpr uint32_t MaxFirmwareEntrySize = 64 * 1024 * 1024;
// The size registered for an entry whose information cannot be read.
inline constexpr uint32_t UnknownFirmwareEntrySize = 200000;

// The packages of a folder, as full paths: ordinary files whose names end in ".fwz" in any letter case, hidden ones
// (name beginning with ".") left out, ordered by name without regard to letter case so every run reads them in the
// same order. Empty when the folder is missing or empty.
QStringList ListFirmwarePackages(const QString& folder);

// Reads the package at path. knowsObjectCode tells whether the program serves the hardware named by the description.
// Throws FirmwarePackageError with, in the order of the checks: "Unable to open .FWZ file", "Unable to locate file
// FWZ.XML", "Unable to open file FWZ.XML", "Error reading XML file" (also for a read or CRC failure, a description
// above MaxPackageDescriptionSize, a document that is not well formed or has a DTD), "<fwz> node not found", "<hw>
// node not found", the integer conversion's text when HW "ID" is not a number, "Object code %04X is unsupported".
// FW_VER and NAME are read from a child element's text or, when FW has no such child, from its attribute.
TFirmwarePackageContent ReadFirmwarePackageFile(const QString& path, const QString& password,
                                                const std::function<bool(uint16_t objectCode)>& knowsObjectCode);

// Failures of ExtractFirmwarePackageEntry, numbered as the firmware pages number them.
enum TFirmwareExtractResult : int32_t {
    ferOk = 0,
    ferOpenPackage = 1,  // the package is no readable archive
    ferLocateEntry = 2,  // no entry of that name, letter case ignored
    ferOpenEntry = 3,    // the entry cannot be opened (password chosen by its encryption flag)
    ferReadEntry = 4,    // a read error, a CRC or size mismatch, or an entry above MaxFirmwareEntrySize
};

// Takes the named entry (letter case ignored) out of its package into bytes: the declared size is read and no more,
// and the CRC is checked. bytes is emptied on failure. The entry name never becomes a path here.
TFirmwareExtractResult ExtractFirmwarePackageEntry(const QString& path, const QString& entryName,
                                                   const QString& password, QByteArray& bytes);
