#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace pelorn {

struct TModelSpec;

// "%d.%d.%d" of bits 16-23, 8-15 and 0-7 of a packed firmware version.
QString FormatFirmwareVersion(uint32_t version);

// One meter model of the catalogue.
class TModel {
public:
    // The newest firmware the packages offer for the model; FirmwareId 0 means none (the other fields empty).
    struct TFirmware {
        uint8_t FirmwareId = 0;
        uint32_t Version = 0;  // major x 65536 + minor x 256 + patch
        QString PackagePath;   // full path of the package that holds it
        QString EntryName;     // the firmware file inside the package
        uint32_t EntrySize = 0;

        QString GetVersionText() const { return FormatFirmwareVersion(Version); }
    };

    QString Name;
    QString Description;
    uint16_t ObjectCode = 0;
    const TModelSpec* Spec = nullptr;  // null when the model-spec table has no row for the object code
    TFirmware Firmware;

    // The registered firmware; null when there is none.
    const TFirmware* GetFirmware() const { return Firmware.FirmwareId != 0 ? &Firmware : nullptr; }
    // Registers the offer when there is no firmware yet or its version is strictly higher: of equal versions the
    // one offered first stays.
    void UpdateFirmware(uint8_t firmwareId, uint32_t version, const QString& packagePath, const QString& entryName,
                        uint32_t entrySize);
    // -1 when no firmware is registered or firmwareId is another one; 1 when version is the registered one or
    // higher (the meter is up to date); 0 when it is lower.
    int CheckFirmware(uint8_t firmwareId, uint32_t version) const;
};

// The model catalogue: models by object code, owned. Filled on the main thread at start-up, first from the model
// list, then with the firmware of the packages; only read afterwards.
class TModels {
public:
    TModels() = default;
    TModels(const TModels&) = delete;
    TModels& operator=(const TModels&) = delete;

    // One model per line "code;name;description" (CR LF, LF or CR end a line; a final line break opens no further
    // line; fields past the third are ignored). The code is hexadecimal after optional blanks and "0x", its low 16
    // bits; no digits give 0. A later line of the same code replaces the earlier model. A line with fewer than three
    // fields throws std::runtime_error naming the line; the models of the lines before it stay.
    void LoadFromText(const QString& text);
    // The model of that object code; null when there is none.
    TModel* Find(uint16_t objectCode) const;
    int Count() const { return int(m_models.size()); }
    // Forgets every model (a test's fresh catalogue); no device may refer to one then.
    void Clear() { m_models.clear(); }

    // Reads every package of the folder (shared/FwPackage.h: ListFirmwarePackages) into the catalogue, opening
    // encrypted entries with global::Secrets' package password. Never fails: a package that cannot be read
    // registers nothing more and the next one is read.
    void LoadFirmwarePackages(const QString& folder);
    // Reads one package and offers its firmware to the model it serves; throws the reader's FirmwarePackageError
    // (for example "Object code 7F00 is unsupported" when the catalogue has no such model).
    void ReadFirmwarePackage(const QString& path);

private:
    std::map<uint16_t, std::unique_ptr<TModel>> m_models;
};

// The program's one catalogue.
extern TModels Models;

} // namespace pelorn
