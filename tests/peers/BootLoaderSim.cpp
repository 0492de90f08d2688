/*
 * Simulates the boot-loader side of Modbus function 0x45. answer takes each request PDU under the
 * mutex, and answerLocked checks it against the transfer state: active firmware, announced length
 * and CRC, block size, last block number and the checked flag. It then builds the reply or an
 * exception PDU. A transfer has to run start, blocks numbered from 1, end, then restart, and
 * commands out of turn are refused. The test thread calls the fault setters and the readers under
 * the same mutex. After holdLastBlock, answer takes the final block and then waits on m_released
 * with the lock given up, until releaseLastBlock.
 */
#include "tests/peers/BootLoaderSim.h"

#include "tests/peers/ModbusSlaveImage.h"

#include <zlib.h>

#include <utility>

namespace peers {

namespace {

// Reads a big-endian unsigned value of the given number of bytes starting at the given offset, so
// bytes 00 01 00 give 256. The callers check the PDU size first so that every byte read lies
// inside it.
uint32_t get(const QByteArray& b, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// Appends the lowest given number of bytes of v, most significant first, so put(b, 0x010200, 3)
// appends 01 02 00. Higher bits are dropped.
void put(QByteArray& b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char(v >> (8 * i)));
}

// An exception reply for function 0x45 carrying the given refusal code.
QByteArray refuse(uint8_t code) { return modbusExceptionPdu(BootLoaderSim::Function, code); }

} // namespace

BootLoaderSim::BootLoaderSim(BootIdentity identity, QList<BootFirmware> firmware)
    : m_identity(identity), m_firmware(std::move(firmware))
{
    // The default next version is the current one plus one, which raises the patch byte of a
    // packed version: 0x010200 becomes 0x010201.
    for (const BootFirmware& f : m_firmware)
        m_next[f.id] = f.version + 1;
}

// Linear search; -1 when no firmware has that id.
int BootLoaderSim::indexOf(uint8_t firmwareId) const
{
    for (int i = 0; i < m_firmware.size(); ++i)
        if (m_firmware[i].id == firmwareId)
            return i;
    return -1;
}

std::optional<QByteArray> BootLoaderSim::answer(const QByteArray& pdu)
{
    // The lock covers answerLocked and is then handed to the wait, so the condition variable
    // releases it while an acknowledgement is held.
    std::unique_lock lock(m_mutex);
    std::optional<QByteArray> reply = answerLocked(pdu);
    // The test looks at the device while it waits: the lock is given up meanwhile.
    if (std::exchange(m_holding, false))
        m_released.wait(lock, [this] { return !m_holdLast; });
    return reply;
}

std::optional<QByteArray> BootLoaderSim::answerLocked(const QByteArray& pdu)
{
    // Once silent, every request that reaches here goes unanswered. So does a PDU too short to
    // hold a subcommand.
    if (m_silent || pdu.size() < 2)
        return std::nullopt;
    const QByteArray head = pdu.left(2);
    // The second byte selects the command; the function byte in pdu[0] is not checked here.
    switch (uint8_t(pdu[1])) {
    case 0x01: {
        if (pdu.size() != 3)
            return refuse(3);
        const int i = indexOf(uint8_t(pdu[2]));
        if (i < 0)
            return refuse(2);
        QByteArray reply = pdu;
        // The reply echoes the request and then appends the fields. An object code set by
        // reportObjectCode takes the place of the identity's.
        put(reply, m_reportedCode.value_or(m_identity.objectCode), 2);
        put(reply, m_identity.partId, 2);
        put(reply, m_firmware[i].version, 3);
        put(reply, m_identity.bootVersion, 3);
        put(reply, m_identity.blockSize, 2);
        return reply;
    }
    case 0x02: {
        if (pdu.size() != 13)
            return refuse(3);
        const int i = indexOf(uint8_t(pdu[2]));
        if (i < 0)
            return refuse(2);
        // Fields sit at fixed offsets: length in bytes 3 to 6, CRC in 7 to 10, block size in 11
        // and 12, which is why exactly 13 bytes are required.
        const uint32_t length = get(pdu, 3, 4);
        const int blockSize = int(get(pdu, 11, 2));
        // A zero or oversized image or block size is refused before any state changes.
        if (length == 0 || length > m_identity.flashSize || blockSize == 0 || blockSize > m_identity.blockSize)
            return refuse(3);
        m_boot = true;
        m_active = m_firmware[i].id;
        // Starting erases: the application version becomes 0 and the image is cleared. All
        // transfer state starts over, even when another transfer was under way.
        m_firmware[i].version = 0;
        m_length = length;
        m_crc = get(pdu, 7, 4);
        m_blockSize = blockSize;
        m_last = 0;
        m_checked = false;
        m_images[m_active].clear();
        return pdu.left(3);
    }
    case 0x03: {
        // Blocks are only taken while a transfer is under way and before a good end.
        if (m_active < 0 || m_checked)
            return refuse(1);
        if (pdu.size() < 4)
            return refuse(3);
        const int number = int(get(pdu, 2, 2));
        // Silence starts at the first block numbered k or above and then covers every request
        // until clearFaults.
        if (m_silentFrom > 0 && number >= m_silentFrom) {
            m_silent = true;
            return std::nullopt;
        }
        // A repeat of the last block taken is acknowledged again without appending. The m_last > 0
        // test keeps a block 0 from matching before any block has been taken.
        if (number == m_last && m_last > 0)
            return pdu.left(4);
        QByteArray& image = m_images[m_active];
        // Every block is full size except the last, which is the rest. With length 300 and block
        // size 128 the blocks are 128, 128, then 44. Once the image is full, expected is 0 and any
        // further new block is refused.
        const int expected = int(std::min<uint32_t>(uint32_t(m_blockSize), m_length - uint32_t(image.size())));
        if (number != m_last + 1 || expected == 0 || pdu.size() - 4 != expected)
            return refuse(3);
        // This runs after the size checks, so only a well-formed block uses up the refusal. The
        // entry is removed, so the resent block is taken.
        if (m_refuseOnce.removeOne(number))
            return refuse(4);
        image.append(pdu.mid(4));
        m_last = number;
        ++m_taken;
        // A hold is only set when this block completes the image. answer then waits after
        // answerLocked returns.
        m_holding = m_holdLast && uint32_t(image.size()) == m_length;
        return pdu.left(4);
    }
    case 0x04: {
        if (m_active < 0)
            return refuse(1);
        if (pdu.size() != 10)
            return refuse(3);
        const QByteArray& image = m_images[m_active];
        // zlib CRC-32 over the image taken so far, seeded with crc32(0, Z_NULL, 0).
        const uint32_t crc = uint32_t(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(image.constData()),
                                            uInt(image.size())));
        // The image must be complete, the length and CRC sent with end must equal those from
        // start, and the computed CRC must match as well.
        if (uint32_t(image.size()) != m_length || get(pdu, 2, 4) != m_length || get(pdu, 6, 4) != m_crc ||
            crc != m_crc)
            return refuse(4);
        m_checked = true;
        return head;
    }
    case 0x05: {
        if (pdu.size() != 2)
            return refuse(3);
        if (m_active < 0 || !m_checked)
            return refuse(1);
        const int i = indexOf(uint8_t(m_active));
        // The firmware gets the version from setNextVersion or the constructor's default. Its
        // image is kept for image().
        m_firmware[i].version = m_next.value(m_active);
        m_boot = false;
        m_active = -1;
        return head;
    }
    default:
        return refuse(1);
    }
}

void BootLoaderSim::setNextVersion(uint8_t firmwareId, uint32_t version)
{
    std::lock_guard lock(m_mutex);
    m_next[firmwareId] = version;
}

void BootLoaderSim::silentFromBlock(int k)
{
    std::lock_guard lock(m_mutex);
    m_silentFrom = k;
}

void BootLoaderSim::refuseBlockOnce(int k)
{
    std::lock_guard lock(m_mutex);
    m_refuseOnce.append(k);
}

void BootLoaderSim::reportObjectCode(uint16_t objectCode)
{
    std::lock_guard lock(m_mutex);
    m_reportedCode = objectCode;
}

// Ends silence and drops pending refusals and any reported object code; a hold set by
// holdLastBlock is left as it is.
void BootLoaderSim::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_silentFrom = 0;
    m_silent = false;
    m_refuseOnce.clear();
    m_reportedCode.reset();
}

void BootLoaderSim::holdLastBlock()
{
    std::lock_guard lock(m_mutex);
    m_holdLast = true;
}

void BootLoaderSim::releaseLastBlock()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdLast = false;
    }
    // Notified after the lock is released, so the waiting answer can take it at once.
    m_released.notify_all();
}

bool BootLoaderSim::inBootLoader() const
{
    std::lock_guard lock(m_mutex);
    return m_boot;
}

uint32_t BootLoaderSim::applicationVersion(uint8_t firmwareId) const
{
    std::lock_guard lock(m_mutex);
    const int i = indexOf(firmwareId);
    return i < 0 ? 0 : m_firmware[i].version;
}

QList<uint32_t> BootLoaderSim::versionValues() const
{
    std::lock_guard lock(m_mutex);
    QList<uint32_t> values;
    for (const BootFirmware& f : m_firmware)
        values << (uint32_t(f.id) << 24 | f.version) << f.version << m_identity.bootVersion;
    return values;
}

QByteArray BootLoaderSim::image(uint8_t firmwareId) const
{
    std::lock_guard lock(m_mutex);
    // Empty for a firmware that never started a transfer.
    return m_images.value(firmwareId);
}

int BootLoaderSim::blocksTaken() const
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

} // namespace peers
