/*
 * Builds the boot-loader request PDUs and checks the acknowledgements to them, packing fields
 * big-endian through Put and Get. AcknowledgementLength gives the reply length each command
 * expects, and IsAcknowledgement compares that length and the echoed leading bytes. DecodeIdentify
 * unpacks the identify reply's fields only after that check has passed. ImageCrc32 is zlib's
 * CRC-32 of the whole image.
 */
#include "shared/OstrelCore/BootProtocol.h"

#include <zlib.h>

namespace ostrel {

namespace {

// Appends the low bytes of value, most significant first: Put(b, 0x1234, 2) appends 0x12 0x34, and
// higher bytes are dropped.
void Put(QByteArray& b, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char(value >> (8 * i)));
}

// The caller must ensure that b holds at least at + bytes bytes.
uint32_t Get(const QByteArray& b, int at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | uint8_t(b[at + i]);
    return value;
}

QByteArray Head(TBootCommand command)
{
    QByteArray b;
    b.append(char(BootFunction));
    b.append(char(command));
    return b;
}

} // namespace

QByteArray IdentifyRequest(uint8_t firmwareId) { return Head(bcIdentify) + char(firmwareId); }

QByteArray StartRequest(uint8_t firmwareId, uint32_t length, uint32_t crc, uint16_t blockSize)
{
    QByteArray b = Head(bcStart) + char(firmwareId);
    Put(b, length, 4);
    Put(b, crc, 4);
    Put(b, blockSize, 2);
    return b;
}

QByteArray BlockRequest(uint16_t number, const char* data, int size)
{
    QByteArray b = Head(bcBlock);
    Put(b, number, 2);
    b.append(data, size);
    return b;
}

QByteArray EndRequest(uint32_t length, uint32_t crc)
{
    QByteArray b = Head(bcEnd);
    Put(b, length, 4);
    Put(b, crc, 4);
    return b;
}

QByteArray RestartRequest() { return Head(bcRestart); }

int AcknowledgementLength(const QByteArray& request)
{
    // A request shorter than 2 bytes falls into the default of 2.
    switch (request.size() >= 2 ? uint8_t(request[1]) : 0) {
    case bcIdentify: return IdentifyReplyLength;
    case bcStart: return 3;
    case bcBlock: return 4;
    default: return 2;
    }
}

bool IsAcknowledgement(const QByteArray& request, const QByteArray& reply)
{
    if (request.size() < 2)
        return false;
    const int length = AcknowledgementLength(request);
    // An identify reply echoes only function, command and firmware id. Every other acknowledgement
    // is a full prefix of its request: a block reply must equal the request's first 4 bytes.
    const int echoed = uint8_t(request[1]) == bcIdentify ? 3 : length;
    return reply.size() == length && request.size() >= echoed && reply.left(echoed) == request.left(echoed);
}

std::optional<TBootIdentity> DecodeIdentify(const QByteArray& reply, uint8_t firmwareId)
{
    // Comparing against a rebuilt request makes the firmware id part of the check, and the fixed
    // length of 15 keeps every offset below in range.
    if (!IsAcknowledgement(IdentifyRequest(firmwareId), reply))
        return std::nullopt;
    TBootIdentity identity;
    identity.FirmwareId = firmwareId;
    identity.ObjectCode = uint16_t(Get(reply, 3, 2));
    identity.PartId = uint16_t(Get(reply, 5, 2));
    identity.ApplicationVersion = Get(reply, 7, 3);
    identity.BootLoaderVersion = Get(reply, 10, 3);
    identity.BlockSize = uint16_t(Get(reply, 13, 2));
    return identity;
}

uint32_t ImageCrc32(const QByteArray& image)
{
    // crc32 called with no data gives zlib's starting value.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call; an image is far below that.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(image.constData()), uInt(image.size()));
    return uint32_t(crc);
}

} // namespace ostrel
