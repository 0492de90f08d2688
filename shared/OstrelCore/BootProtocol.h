#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// The boot-loader protocol of the devices that take firmware over their Modbus link: one vendor function, 0x45,
// whose second byte names the command. Every multi-byte field is big-endian; versions are three bytes (major,
// minor, patch). A device refuses a request with the Modbus exception reply [0xC5][code].
//
//   command         request                                          reply
//   identify  0x01  [45][01][fw]                                     [45][01][fw][object code 2][part id 2]
//                                                                    [application version 3][boot loader 3][block size 2]
//   start     0x02  [45][02][fw][length 4][CRC-32 4][block size 2]   [45][02][fw]
//   block     0x03  [45][03][number 2][data]                         [45][03][number 2]
//   end       0x04  [45][04][length 4][CRC-32 4]                     [45][04]
//   restart   0x05  [45][05]                                         [45][05]
//
// identify changes nothing. start enters the boot loader and erases the application; blocks are numbered from 1,
// each but the last carries exactly the block size; the device acknowledges the block it has just taken again when
// it comes twice (a lost acknowledgement) and refuses a gap. end checks the length and the CRC-32 (that of zlib)
// of everything taken; restart leaves the boot loader into the new application once end has passed. A device
// reached through an interface gets these requests inside the interface's tunnel (function 0x42).
namespace ostrel {

inline constexpr uint8_t BootFunction = 0x45;

enum TBootCommand : uint8_t {
    bcIdentify = 0x01,
    bcStart = 0x02,
    bcBlock = 0x03,
    bcEnd = 0x04,
    bcRestart = 0x05,
};

inline constexpr int IdentifyReplyLength = 15;

struct TBootIdentity {
    uint8_t FirmwareId = 0;
    uint16_t ObjectCode = 0;
    uint16_t PartId = 0;
    uint32_t ApplicationVersion = 0;   // packed major << 16 | minor << 8 | patch; 0 while in the boot loader
    uint32_t BootLoaderVersion = 0;
    uint16_t BlockSize = 0;
};

QByteArray IdentifyRequest(uint8_t firmwareId);
QByteArray StartRequest(uint8_t firmwareId, uint32_t length, uint32_t crc, uint16_t blockSize);
QByteArray BlockRequest(uint16_t number, const char* data, int size);
QByteArray EndRequest(uint32_t length, uint32_t crc);
QByteArray RestartRequest();

// The length of the reply a request is acknowledged with (identify: IdentifyReplyLength).
int AcknowledgementLength(const QByteArray& request);
// True when reply is the acknowledgement of request: its leading bytes echoed, its length as the command gives.
bool IsAcknowledgement(const QByteArray& request, const QByteArray& reply);
// The identity in an identify reply to the given firmware; nullopt for a reply of another shape or firmware.
std::optional<TBootIdentity> DecodeIdentify(const QByteArray& reply, uint8_t firmwareId);

// CRC-32 of an image, as start and end carry it.
uint32_t ImageCrc32(const QByteArray& image);

} // namespace ostrel
