#pragma once

#include "pelorn/field/Communic.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pelorn {

class TModel;

// One search as the search page asks for it. Baud rate 0xFFFF and parity -1 stand for every value; only the
// progress page reads them.
struct TSearchParams {
    TModbusClientParams Channel;
    std::vector<uint8_t> Addresses;  // probed in this order; empty for an M-Bus search by secondary address
};

// Statuses of a result row; FieldDeviceStatusKeys gives their texts' keys.
enum TFieldDeviceStatus : int32_t {
    fdsOk = 0,
    fdsIncompleteId = 1,
    fdsOutdatedFw = 2,
    fdsNoResponse = 3,
    fdsBusConflict = 4,
    fdsAlienDevice = 5,
    fdsInvalidModel = 6,
    fdsInvalidFw = 7,
};
// "" for 0, then "IncompleteId" ... "InvalidFw".
extern const char* const FieldDeviceStatusKeys[8];

// Firmware flags of a row.
enum TFirmwareFlag : uint32_t {
    ffVersionRead = 0x01,
    ffUpToDate = 0x02,
    ffOlder = 0x04,
    ffNoUpgrade = 0x08,
    ffRegistered = 0x10,
    ffUpgradeOffered = 0x20,
};

// Progress codes of a search report.
enum TSearchProgress : int32_t {
    spProbe = 0,          // before a probe of a primary address, and before identifying a device found
    spNobody = 1,         // nobody answered, or the device gave no row
    spGoodRow = 2,        // a row with a status below 3
    spBadRow = 3,         // a row with a status of 3 or more
    spProbeMask = 4,      // before a probe of a secondary-address mask
    spDone = 5,           // every address or mask done
    spAborted = 6,
    spPortFailure = 7,    // the channel did not open, or a port or connection failure stopped the search
};

// One result row.
struct TFieldDevice {
    int32_t Class = 0;        // 1 identified, 2 answered but not identifiable, 3 bus conflict; 0 after a re-read
    int32_t Part = 0;         // 0 a whole meter, 1 or 2 a part of a two-part meter (set by the pairing)
    uint8_t Address = 0;      // primary address probed; 0 for a device found by secondary address
    uint32_t SecondaryAddress = 0;
    uint16_t ObjectCode = 0;
    uint32_t IdCode = 0;
    QString ProductName;
    TModel* Model = nullptr;  // null when the catalogue lacks the object code
    uint8_t FirmwareId = 0;
    uint32_t FirstVersion = 0;
    uint32_t FirmwareVersion = 0;  // major << 16 | minor << 8 | patch
    uint32_t ThirdVersion = 0;
    uint32_t Flags = 0;            // TFirmwareFlag
    int32_t Status = 0;            // TFieldDeviceStatus
};

// The result set of a search.
struct TFieldStructure {
    static constexpr int MaxRows = 255;

    TModbusClientParams Channel;  // the channel that found the rows (the progress page fills it)
    int32_t Count = 0;
    std::array<TFieldDevice, MaxRows> Rows{};
    int32_t GoodCount = 0;        // rows with a status below 3
    int32_t UpgradeCount = 0;     // rows offering an upgrade
};

// Shared by the search task and the progress page, which owns it. The task writes it only between reports; the
// page may read and write it during a report (its abort request goes into Abort then).
struct TGetFieldStructureData {
    std::vector<uint8_t> Addresses;
    TFieldStructure* Result = nullptr;
    std::function<void()> Progress;    // runs on the main thread while the task waits
    int32_t ProgressCode = 0;          // TSearchProgress
    uint8_t CurrentAddress = 0;
    uint32_t CurrentSecondaryAddress = 0;  // or the mask being probed
    bool Abort = false;
};

// A repeated reading of some rows of a result set (after a firmware upgrade).
struct TGetFieldInfoData {
    TFieldStructure* Result = nullptr;
    std::vector<int32_t> Rows;
};

} // namespace pelorn
