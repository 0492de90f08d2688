#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace peers {

// The boot side of a device that takes firmware over its Modbus link (function 0x45), for tests of the firmware
// component. Written from the protocol's description apart from the component, so the two check each other:
//
//   identify [45][01][fw]                     -> [45][01][fw][object code 2][part id 2][application 3][boot 3][block 2]
//   start    [45][02][fw][len 4][crc 4][bs 2] -> [45][02][fw]   enters the boot loader, erases (application 0)
//   block    [45][03][n 2][data]              -> [45][03][n 2]  n = last + 1 with bs bytes (the last block: the rest);
//                                                               n = last again is acknowledged again; else refused
//   end      [45][04][len 4][crc 4]           -> [45][04]       length and CRC-32 of what was taken
//   restart  [45][05]                         -> [45][05]       after a good end: the new application runs
//
// Refusals are exception replies: 1 a command out of turn, 2 an unknown firmware, 3 a bad length, block size or
// block number, 4 a failed check. A device owns one of these (ModuleBusSim units and the interface; the meter
// lines likewise); it answers its other requests as it likes while inBootLoader() (a module leaves its registers
// unanswered). Thread-safe: the line's thread answers while the test looks.
//
//     auto boot = std::make_shared<peers::BootLoaderSim>(peers::BootIdentity{0x2201, 0x6101}, {{0x01, 0x010200}});
//     bus.addUnit(peers::BusUnit(7).object(0x2201).group(5).boot(boot));
struct BootIdentity {
    uint16_t objectCode = 0;
    uint16_t partId = 0;
    uint32_t bootVersion = 0x010000;   // packed major << 16 | minor << 8 | patch
    uint16_t blockSize = 128;          // the largest block it takes
    uint32_t flashSize = 131072;       // the largest image it takes
};

struct BootFirmware {
    uint8_t id = 0;
    uint32_t version = 0;              // the application version it runs
};

class BootLoaderSim {
public:
    static constexpr uint8_t Function = 0x45;

    BootLoaderSim(BootIdentity identity, QList<BootFirmware> firmware);

    static bool isBootRequest(const QByteArray& pdu) { return !pdu.isEmpty() && uint8_t(pdu[0]) == Function; }
    // The reply PDU to a boot request; nullopt for silence.
    std::optional<QByteArray> answer(const QByteArray& pdu);

    // The version a firmware runs after a good end and restart; by default its old version with the patch + 1.
    void setNextVersion(uint8_t firmwareId, uint32_t version);

    // Faults. From block k (counted from 1) on the device says nothing more, to any request, until clearFaults().
    void silentFromBlock(int k);
    // Block k is refused with exception 4 the first time it comes.
    void refuseBlockOnce(int k);
    // identify answers with this object code.
    void reportObjectCode(uint16_t objectCode);
    void clearFaults();

    // From holdLastBlock() to releaseLastBlock() the last block of a transfer is taken and its acknowledgement
    // waits for the release, the line's thread with it: a test keeps the device in the middle of its upgrade until
    // the program under test is where the test wants it. Keep the hold short: the firmware component waits a second
    // for the acknowledgement, then sends the block again (that copy waits on the line and is acknowledged again
    // once released, at the cost of a time-out further on), and gives up after its third try.
    void holdLastBlock();
    // Lets a held acknowledgement go; a transfer that reaches its last block later is not held.
    void releaseLastBlock();

    bool inBootLoader() const;
    uint32_t applicationVersion(uint8_t firmwareId) const;
    // The versions reply of the device: per firmware id << 24 | application, application, boot loader.
    QList<uint32_t> versionValues() const;
    // The bytes the firmware took in its last transfer, complete or not.
    QByteArray image(uint8_t firmwareId) const;
    // Blocks taken in (not the repeated ones), over every transfer.
    int blocksTaken() const;

private:
    std::optional<QByteArray> answerLocked(const QByteArray& pdu);
    int indexOf(uint8_t firmwareId) const;

    mutable std::mutex m_mutex;
    const BootIdentity m_identity;
    QList<BootFirmware> m_firmware;          // guarded by m_mutex
    QHash<int, uint32_t> m_next;             // guarded by m_mutex
    QHash<int, QByteArray> m_images;         // guarded by m_mutex
    bool m_boot = false;                     // guarded by m_mutex
    int m_active = -1;                       // guarded by m_mutex: the firmware id of the transfer under way
    uint32_t m_length = 0;                   // guarded by m_mutex
    uint32_t m_crc = 0;                      // guarded by m_mutex
    int m_blockSize = 0;                     // guarded by m_mutex
    int m_last = 0;                          // guarded by m_mutex
    bool m_checked = false;                  // guarded by m_mutex
    int m_taken = 0;                         // guarded by m_mutex
    int m_silentFrom = 0;                    // guarded by m_mutex
    bool m_silent = false;                   // guarded by m_mutex
    QList<int> m_refuseOnce;                 // guarded by m_mutex
    std::optional<uint16_t> m_reportedCode;  // guarded by m_mutex
    bool m_holdLast = false;                 // guarded by m_mutex
    bool m_holding = false;                  // guarded by m_mutex: the reply answerLocked just made waits
    std::condition_variable m_released;
};

} // namespace peers
