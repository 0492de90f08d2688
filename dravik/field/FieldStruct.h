#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// What the field operations read from the interface: the field's units with their wanted new values and the
// results of the checks, and the interface's link table. Touched by one thread at a time: the operation's thread
// while it runs, the page before and after.
namespace dravik {

class TModuleModel;

struct TFieldFirmware {
    uint8_t Id = 0;
    uint32_t VersionA = 0;            // versions packed major << 16 | minor << 8 | build
    uint32_t ApplicationVersion = 0;
    uint32_t BootVersion = 0;
    uint8_t Flags = 0;                // TFirmwareFlag bits; set by the wizard
};

// How the wizard judged a firmware record against the catalogue and the firmware packages.
enum TFirmwareFlag : uint8_t {
    fwVersionRead = 0x01,
    fwUpToDate = 0x02,
    fwUpgradeAvailable = 0x04,
    fwUnsupported = 0x08,
    fwPackage = 0x10,
    fwOffered = 0x20,          // upgradable here, and newer (or the upgrade forced)
    fwNeedsUsb = 0x40,         // a unit behind the interface whose upgrade needs the USB cable
};

// Results of the structure checks.
enum TFieldCheckResult : int32_t {
    frNone = 0,
    frNotConfigured = 1,      // universal module with configuration 255
    frNoAddress = 3,          // rotary switch at 0
    frUnknownModel = 4,
    frDuplicatedFunction = 5,
    frDuplicatedAddress = 6,
    frInvalidFirmware = 7,
    frIncompatibleFirmware = 8,
    frNotInProject = 9,
    frMissingInField = 10,    // the wizard's, for project modules the field lacks
    frAlreadyAddressed = 11,
    frInterfaceAddress = 12,  // the unit's new group address is the interface's
};

struct TFieldModule {
    uint8_t Configuration = 0;         // 255: a universal module not yet configured
    uint8_t StaticAddress = 0;         // rotary switch; 0 none
    uint8_t GroupAddress = 0;
    uint32_t ObjectCode = 0;
    uint64_t IdCode = 0;
    uint8_t NewConfiguration = 0;
    uint8_t NewGroupAddress = 0;
    uint32_t NewObjectCode = 0;
    QString CodeText;                  // at most 15 characters
    TModuleModel* Model = nullptr;     // not owned; null when the catalogue lacks the object code
    TModuleModel* NewModel = nullptr;
    int32_t UnitIndex = 0;             // 0 single unit; 1, 2, 3 the units of a multi-unit module
    int32_t NextUnit = -1;             // the adapted unit of this adapter
    int32_t PreviousUnit = -1;         // the adapter of this adapted unit
    uint32_t FirmwareCount = 0;
    TFieldFirmware Firmware[3];
    bool Universal = false;
    int32_t Result = 0;                // TFieldCheckResult
    bool Reachable = true;
    int32_t HandleRow = 0;
};

// Item 0 is the interface, items 1.. the units.
struct TModuleFieldStructure {
    std::vector<TFieldModule> Modules;
    uint32_t ValidCount = 0;           // items without a check result
    uint32_t GroupCount = 0;           // distinct group addresses among the units without a check result

    uint32_t Count() const { return uint32_t(Modules.size()); }
    void Clear() { Modules.clear(); ValidCount = GroupCount = 0; }
};

struct TFieldLink {
    uint64_t FirstIdCode = 0;
    uint64_t SecondIdCode = 0;
    bool Empty = false;                // either id code is all ones
};

struct TFieldLinks {
    std::vector<TFieldLink> Links;

    uint32_t Count() const { return uint32_t(Links.size()); }
    void Clear() { Links.clear(); }
};

// The units an import left out because no project file could hold them: a group address that no set can have
// (outside 1-247), or an object code the catalogue lacks. Indexes into the structure's items.
struct TFieldImportResult {
    std::vector<uint32_t> OutsideAddresses;
    std::vector<uint32_t> UnknownModels;

    bool Complete() const { return OutsideAddresses.empty() && UnknownModels.empty(); }
    // One line per kind left out, naming the group addresses or object codes; empty when complete.
    QString Message(const TModuleFieldStructure& structure) const;
};

// The structure of the interface's configuration table as read (count bytes): items in table order but the
// units sorted by id code, stale adapted units dropped, units of a module numbered, adapters paired. False, and
// the structure untouched, when a record runs past the end.
bool StructureFromTable(const uint8_t* table, uint32_t count, TModuleFieldStructure& structure);
// The entries of the interface's link table as read; a partial entry at the end is left out.
void LinksFromTable(const uint8_t* table, uint32_t count, TFieldLinks& links);

// Firmware records from groups of three version values: at most 3, and count / 3 of them.
uint32_t FirmwareFromVersions(const uint32_t* values, uint32_t count, TFieldFirmware (&firmware)[3]);

} // namespace dravik
