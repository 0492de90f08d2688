#pragma once

#include "dravik/field/ModelTables.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The module catalogue: one model per line of the catalogue text, each tied to a model type (the key of the static
// tables) and to the object code its modules report in the field, with the firmware the catalogue requires and the
// firmware the packages offer. Filled on the main thread at start-up, only read afterwards.
namespace dravik {

// "%d.%d.%d" of the three bytes of a packed firmware version (major << 16 | minor << 8 | build).
QString VersionToText(uint32_t version);

class TModuleModel {
public:
    struct TFirmware {
        uint8_t FirmwareId = 0;
        uint32_t Version = 0;  // major << 16 | minor << 8 | build
        QString PackagePath;   // full path of the package; empty for a catalogue item
        QString EntryName;     // the image inside the package; empty for a catalogue item
        int32_t Size = 0;      // uncompressed size of the image, the weight of its upgrade; 0 for a catalogue item
    };

    // Parses one catalogue line "type;code;name;object code;fifth number[;firmware items]". Fields are separated by
    // ";" (several in a row count as one); numbers follow the C conversions, the object code in hexadecimal; the
    // firmware items "%x:%u.%u.%u" are separated by "," or ";" and an item without all four numbers is skipped.
    // Throws std::runtime_error when one of the first five fields is missing.
    explicit TModuleModel(const QString& line);
    TModuleModel(const TModuleModel&) = delete;
    TModuleModel& operator=(const TModuleModel&) = delete;

    int32_t ModelType = 0;
    int32_t ModelCode = 0;     // the key of the model in the project file
    QString Name;
    int32_t ObjectCode = 0;
    int32_t FifthNumber = 0;   // negative: the modules page does not offer the model for adding
    const TModelCapabilities* Capabilities = nullptr;  // null when the type has no capability row
    uint32_t Flags = 0;
    std::vector<std::unique_ptr<TFirmware>> PackageFirmware;    // from the firmware packages
    std::vector<std::unique_ptr<TFirmware>> CatalogueFirmware;  // the minimum versions of the catalogue line

    // The name for the user: the variant for the company of section "Model names", key "0x%04X" of the object code,
    // whose English text is the catalogue's name (variants separated by "|"; the first when there is no variant for
    // the company number); "Device 0x%04X" when the variant is empty.
    QString GetDisplayName() const;
    // Capability word n (0-4); 0 without a capability row or for another n.
    uint32_t GetCapabilities(int n) const;
    uint32_t GetFlags() const { return Flags; }
    // Consecutive field units one module occupies.
    uint32_t GetUnitCount() const;
    // The adapter accepts the unit (object code 0: any unit).
    bool IsAdapterFor(int32_t objectCode) const;
    // The model is an adapted unit of that adapter value (0: of any).
    bool IsAdaptedUnit(uint32_t value) const;
    // The catalogue's minimum version of the firmware id is met; true when the catalogue names no minimum.
    bool IsFirmwareSupported(uint8_t firmwareId, uint32_t version) const;
    // 1 when version is at least the packages' version of the firmware id, 0 when a package is newer, -1 when no
    // package offers the id.
    int IsFirmwareUpToDate(uint8_t firmwareId, uint32_t version) const;
    // The packages' firmware of the id; null when none.
    TFirmware* FindFirmwarePackage(uint8_t firmwareId) const;
    // Records a package's firmware: an item of the same id with a higher version stays, any other is replaced, so
    // of equal versions the one recorded later wins.
    void AddFirmwarePackage(uint8_t firmwareId, uint32_t version, const QString& packagePath, const QString& entryName,
                            int32_t size);
};

class TModuleModels {
public:
    TModuleModels() = default;
    TModuleModels(const TModuleModels&) = delete;
    TModuleModels& operator=(const TModuleModels&) = delete;

    // Appends one model per line (CR LF, LF or CR end a line; a final break opens no further line). A line without
    // its first five fields throws std::runtime_error naming the line; the models of the lines before it stay.
    void LoadCatalogue(const QString& text);
    // Forgets every model; only while no module points into the catalogue.
    void Clear();
    // Reads every package of the folder, in the order of their names without regard to case; a package that cannot
    // be used contributes nothing more and the next one is read.
    void LoadFirmwarePackages(const QString& folder);
    // Reads one package and records its firmware with the model of its object code, opening encrypted entries with
    // the secrets' package password; throws FirmwarePackageError (shared/FwPackage.h) when it cannot be used.
    void ReadFirmwarePackage(const QString& path);

    int32_t Count() const { return int32_t(m_models.size()); }
    // The index lies in 0 .. Count() - 1.
    TModuleModel* GetModel(int32_t index) const { return m_models[size_t(index)].get(); }
    // The first model of the catalogue whose field matches; null when none.
    TModuleModel* FindByType(int32_t modelType) const;
    TModuleModel* FindByModelCode(int32_t modelCode) const;
    TModuleModel* FindByObjectCode(int32_t objectCode) const;

private:
    std::vector<std::unique_ptr<TModuleModel>> m_models;
};

// The program's one catalogue; defined beside ModuleSets (ModuleSets.cpp), which must go before it.
extern TModuleModels ModuleModels;

// Both object codes have a model in ModuleModels and the two models have a capability bit in common.
bool ModelsShareCapability(int32_t objectCodeA, int32_t objectCodeB);

} // namespace dravik
