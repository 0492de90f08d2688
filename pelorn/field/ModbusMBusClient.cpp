/*
 * Extends the Modbus RTU client to reach meters on an M-Bus line. A device is first addressed in
 * M-Bus (initialised by primary address or selected by secondary address), switched to Modbus RTU,
 * polled through the base client, and switched back with a Modbus register write. Transact frames
 * each M-Bus request with checksum and stop byte, reads the reply in windows derived from the baud
 * rate, and checks its framing. Port timeouts follow the mode: M-Bus ones on open, after a rate
 * change and after a switch back; Modbus ones after a switch to Modbus.
 */
#include "pelorn/field/ModbusMBusClient.h"

#include "platform/SerialPort.h"
#include "platform/SerialReplyGate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace pelorn {

namespace {

std::atomic<int64_t> firstOpenPauseMs{2000};

// A baud rate of 0 is divided as 1, so the timing formulas never divide by zero.
uint32_t NonZero(uint32_t baudRate) { return std::max<uint32_t>(baudRate, 1); }

} // namespace

std::chrono::milliseconds MBusFirstOpenPause() { return std::chrono::milliseconds(firstOpenPauseMs.load()); }

void SetMBusFirstOpenPause(std::chrono::milliseconds pause) { firstOpenPauseMs = pause.count(); }

uint8_t MBusChecksum(const uint8_t* bytes, int count)
{
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = uint8_t(sum + bytes[i]);
    return sum;
}

TModbusMBusClient::TModbusMBusClient(const QString& comPort, uint32_t baudRate, int32_t parity,
                                     bool secondaryAddressing, std::optional<std::chrono::milliseconds> firstOpenPause)
    : TModbusRtuClient(comPort, baudRate, parity, 0), m_secondaryAddressing(secondaryAddressing),
      m_firstOpenPause(firstOpenPause.value_or(MBusFirstOpenPause()))
{
}

TModbusMBusClient::~TModbusMBusClient() = default;

// At 2400 baud, 412500 / 2400 = 171, plus 50 gives 221 ms; at 9600 baud the result is 42 + 50 = 92
// ms.
uint32_t TModbusMBusClient::FirstByteWindow(uint32_t baudRate) { return 412500 / NonZero(baudRate) + 50; }

uint32_t TModbusMBusClient::ReadWindow(uint32_t baudRate, int count)
{
    // A negative count, or one over 261, is taken as 261. At 2400 baud, 10 bytes give 57 ms and
    // 261 bytes give 1495 ms.
    const int n = count < 0 ? 261 : std::min(count, 261);
    return uint32_t(n) * 13750 / NonZero(baudRate);
}

TModbusRtuClient::PortTimeouts TModbusMBusClient::MBusTimeoutsFor(uint32_t baudRate)
{
    return {0, std::max<uint32_t>(1, 13750 / NonZero(baudRate)), 50};
}

TModbusRtuClient::PortTimeouts TModbusMBusClient::ModbusTimeoutsFor(uint32_t baudRate)
{
    // 2400 baud gives 458, raised to the floor of 1000; 300 baud gives 3666.
    return {std::max<uint32_t>(1000, 1100000 / NonZero(baudRate)), 1, 50};
}

uint8_t TModbusMBusClient::BaudRateCi(uint32_t baudRate)
{
    // The lowest set bit of baudRate / 300 picks the CI: 300 gives 0xB8, 2400 (steps 8, bit 3)
    // gives 0xBB, and 9600 (steps 32, bit 5) gives 0xBD. Below 300 steps is 0, and 0xC0 is
    // returned.
    const uint32_t steps = baudRate / 300;
    for (int bit = 0; bit < 8; ++bit)
        if (steps & (1u << bit))
            return uint8_t(0xB8 + bit);
    return 0xC0;
}

bool TModbusMBusClient::Open()
{
    if (!TModbusRtuClient::Open())
        return false;
    SetMBusTimeouts();
    // The pause is paid once per port: reopening the same port skips it, while another port pays
    // it and becomes the remembered one.
    if (ComPort() != m_lastOpenedPort) {
        std::this_thread::sleep_for(m_firstOpenPause);
        m_lastOpenedPort = ComPort();
    }
    return true;
}

void TModbusMBusClient::SetMBusTimeouts()
{
    if (IsOpen())
        SetTimeouts(MBusTimeoutsFor(BaudRate()));
}

void TModbusMBusClient::SetModbusReadTimeouts()
{
    if (IsOpen())
        SetTimeouts(ModbusTimeoutsFor(BaudRate()));
}

bool TModbusMBusClient::SetComBaudRate(uint32_t baudRate)
{
    int code = mbOk;
    QString error;
    if (!IsOpen()) {
        code = mbOpenFailed;
        error = QString::fromLocal8Bit(std::strerror(EBADF));
    } else if (!Port()->setBaudRate(int32_t(std::min<uint32_t>(baudRate, INT32_MAX)))) {
        code = mbShortReply;
        error = Port()->errorString();
    }
    if (code != mbOk) {
        CommLog("- Change baud rate of COM port %s: ERROR 0x%04X: %s", qUtf8Printable(ComPort()), unsigned(code),
                qUtf8Printable(error));
        return false;
    }
    // The client's rate changes only after the port accepted it, and the timeouts are then derived
    // from the new rate.
    SetLineBaudRate(baudRate);
    SetMBusTimeouts();
    CommLog("- Change baud rate of COM port %s: OK", qUtf8Printable(ComPort()));
    return true;
}

bool TModbusMBusClient::ReadWithin(uint8_t* buffer, int bufferSize, int expected, int& count, bool first)
{
    using Clock = std::chrono::steady_clock;
    // The first read of a reply waits for its first byte; later reads get a window sized to the
    // bytes expected.
    const std::chrono::milliseconds window(first ? FirstByteWindow(BaudRate()) : ReadWindow(BaudRate(), expected));
    const auto start = Clock::now();
    count = 0;
    const int wanted = expected < 0 ? bufferSize : std::min(expected, bufferSize);
    platform::SerialPort* port = Port();
    if (!port)
        return false;
    // Waits on the port rather than spinning: the read returns as soon as the bytes are in or the window ends.
    while (count < wanted) {
        const auto left = window - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Each read gets what is left of the window, floored at 0, so all reads together stay
        // within it.
        const int64_t n = port->read(buffer + count, wanted - count, std::max(left, std::chrono::milliseconds(0)));
        if (n < 0)
            return false;
        count += int(n);
        if (Clock::now() - start >= window)
            break;
    }
    // True only when exactly the expected count arrived, so an open-ended read always gives false;
    // count tells how much came.
    return expected >= 0 && count == expected;
}

int TModbusMBusClient::Transact(const uint8_t* frame, int frameLength, uint8_t* out, int outSize, int& outLength,
                                bool singleCharacter)
{
    if (!IsOpen())
        return mbNotOpen;
    if (frameLength > MaxFrameBeforeChecksum)
        return mbRequestTooLong;
    frameLength = std::max(frameLength, 0);
    uint8_t tx[MaxFrameBeforeChecksum + 2];
    std::memcpy(tx, frame, size_t(frameLength));
    // The checksum covers C, A, CI and data, from byte 4 of a long frame (after 0x68 L L 0x68) or
    // byte 1 of a short one. For example, 0x10 0x40 0x05 gets 0x45, then 0x16.
    const int from = frameLength > 0 && tx[0] == 0x68 ? 4 : 1;
    tx[frameLength] = MBusChecksum(tx + from, std::max(frameLength - from, 0));
    tx[frameLength + 1] = 0x16;
    const int txLength = frameLength + 2;

    platform::SerialPort* port = Port();
    // Stale input is dropped first so it cannot pass as this reply.
    port->purge();
    CommLogFrame("   -> ", tx, txLength);
    const PortTimeouts t = Timeouts();
    if (port->write(tx, txLength, std::chrono::milliseconds(int64_t(txLength) * t.writeMultiplier + t.writeConstant))
        != txLength)
        return mbNoReply;
    platform::passSerialReplyGate(ComPort(), tx, txLength);

    uint8_t in[ReceiveBuffer];
    int count = 0;
    // The first read expects outSize bytes, or is open-ended in single-character mode.
    ReadWithin(in, ReceiveBuffer, singleCharacter ? Unlimited : outSize, count, true);
    if (count > 0) {
        int rest = 0;
        // For a long frame, the 3 further header bytes are read. If both L bytes agree and the
        // fourth byte is 0x68, L + 2 more bytes follow; a bad header leads to an open-ended read.
        if (!singleCharacter && in[0] == 0x68) {
            int got = 0;
            const bool header = ReadWithin(in + count, ReceiveBuffer - count, 3, got, false);
            count += got;
            if (header)
                rest = in[1] == in[2] && in[3] == 0x68 ? in[1] + 2 : Unlimited;
        } else if (!((in[0] == 0xE5 && !singleCharacter) || (singleCharacter && outSize == 1))) {
            rest = Unlimited;
        }
        if (rest != 0 && count < ReceiveBuffer) {
            int got = 0;
            ReadWithin(in + count, ReceiveBuffer - count, rest, got, false);
            count += got;
        }
    }
    CommLogFrame("   <- ", in, count);

    if (count == 0)
        return mbShortReply;
    if (count == 1 && in[0] == 0xE5) {
        if (outSize > 0)
            out[0] = 0xE5;
        outLength = 1;
        return mbOk;
    }
    // Anything not starting with 0x68, or shorter than the 9 bytes of a minimal long frame (L =
    // 3), is copied raw and reported damaged.
    if (in[0] != 0x68 || count < 9) {
        outLength = std::min(count, std::max(outSize, 0));
        std::memcpy(out, in, size_t(outLength));
        return mbDamaged;
    }
    const int l = in[1];
    // A long frame is 0x68 L L 0x68, L bytes, checksum, 0x16, so count must be L + 6: L = 10 needs
    // 16 bytes.
    if (in[3] != 0x68 || in[1] != in[2] || l != count - 6)
        return mbFrame;
    if (MBusChecksum(in + 4, l) != in[count - 2])
        return mbFrame;
    if (l > outSize)
        return mbBufferTooSmall;
    // Only the L bytes from C on are returned, so out[0] is C, out[1] A and out[2] CI.
    std::memcpy(out, in + 4, size_t(l));
    outLength = l;
    return mbOk;
}

int TModbusMBusClient::SendShortFrame(uint8_t c, uint8_t a, uint8_t* out, int outSize, int& outLength,
                                      bool singleCharacter)
{
    const uint8_t frame[3] = {0x10, c, a};
    return Transact(frame, 3, out, outSize, outLength, singleCharacter);
}

int TModbusMBusClient::SendLongFrame(uint8_t c, uint8_t a, uint8_t ci, const uint8_t* data, int dataLength,
                                     uint8_t* out, int outSize, int& outLength, bool singleCharacter)
{
    dataLength = std::max(dataLength, 0);
    // L counts C, A, CI and the data in one byte; anything longer cannot be framed.
    if (dataLength + 3 > 255)
        return mbRequestTooLong;
    uint8_t frame[MaxFrameBeforeChecksum];
    const uint8_t l = uint8_t(dataLength + 3);
    frame[0] = 0x68;
    frame[1] = l;
    frame[2] = l;
    frame[3] = 0x68;
    frame[4] = c;
    frame[5] = a;
    frame[6] = ci;
    if (dataLength > 0)
        std::memcpy(frame + 7, data, size_t(dataLength));
    return Transact(frame, 7 + dataLength, out, outSize, outLength, singleCharacter);
}

int TModbusMBusClient::InitializeSlave(uint8_t address)
{
    CommLog("- Initialize M-Bus slave (address: %02X)", unsigned(address));
    SetMBusTimeouts();
    uint8_t out[1];
    int length = 0;
    const int result = SendShortFrame(0x40, address, out, 1, length, true);
    return LogResult(result == mbOk && length > 1 ? mbLength : result);
}

int TModbusMBusClient::SelectSlave(uint32_t identification)
{
    CommLog("- Slave selection (identification no: %08X)", unsigned(identification));
    SetMBusTimeouts();
    // Identification low byte first; manufacturer, version and medium all wildcards.
    const uint8_t data[8] = {uint8_t(identification), uint8_t(identification >> 8), uint8_t(identification >> 16),
                             uint8_t(identification >> 24), 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[1];
    int length = 0;
    const int result = SendLongFrame(0x53, SecondaryUnit, 0x52, data, 8, out, 1, length, true);
    // Only a lone acknowledgement confirms the selection; a damaged or longer reply is a length
    // error.
    if (result == mbDamaged || (result == mbOk && length > 1))
        return LogResult(mbLength);
    return LogResult(result);
}

int TModbusMBusClient::SetSlaveBaudRate(uint8_t address, uint16_t baudRate)
{
    CommLog("- Set baud rate to %hu (address: %02X)", baudRate, unsigned(address));
    uint8_t out[1];
    int length = 0;
    const int result = SendLongFrame(0x53, address, BaudRateCi(baudRate), nullptr, 0, out, 1, length, false);
    return LogResult(result == mbOk && length > 1 ? mbLength : result);
}

int TModbusMBusClient::ReadIdentification(uint8_t address, uint32_t& identification, char* manufacturer)
{
    CommLog("- Read Identification no. (address: %02X)", unsigned(address));
    uint8_t out[255];
    int length = 0;
    const int result = SendShortFrame(0x5B, address, out, 255, length, true);
    if (result != mbOk)
        return LogResult(result);
    // C, A and CI, then at least 7 bytes of user data: a shorter reply must not leave a stale number behind.
    if (length < 10)
        return LogResult(mbLength);
    identification = uint32_t(out[3]) | uint32_t(out[4]) << 8 | uint32_t(out[5]) << 16 | uint32_t(out[6]) << 24;
    const unsigned m = unsigned(out[7]) | unsigned(out[8]) << 8;
    // Each 5-bit field plus 64 gives a letter, so 1 is 'A'; manufacturer needs room for 4 chars.
    manufacturer[0] = char(((m >> 10) & 0x1F) + 64);
    manufacturer[1] = char(((m >> 5) & 0x1F) + 64);
    manufacturer[2] = char((m & 0x1F) + 64);
    manufacturer[3] = 0;
    return LogResult(mbOk);
}

int TModbusMBusClient::SwitchToModbus(uint8_t address)
{
    CommLog("- Protocol switch from M-Bus to Modbus RTU (address: %02X)", unsigned(address));
    const uint8_t data[4] = {0xFF, 0x55, uint8_t(MBusProtocolSwitchCode), uint8_t(MBusProtocolSwitchCode >> 8)};
    uint8_t out[1];
    int length = 0;
    int result = SendLongFrame(0x53, address, 0x51, data, 4, out, 1, length, false);
    // The meter needs the time to change its protocol, answered or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (result == mbOk && length > 1)
        result = mbLength;
    if (result == mbOk)
        SetModbusReadTimeouts();
    return LogResult(result);
}

int TModbusMBusClient::SwitchToMBus(uint8_t unitId)
{
    CommLog("- Protocol switch from Modbus RTU to M-Bus (unit id: %u)", unsigned(unitId));
    // A Modbus write of multiple registers (function 16): address 0xFFFF, 1 register, 2 bytes, the
    // switch code high byte first.
    const uint8_t pdu[8] = {16,   0xFF, 0xFF, 0x00, 0x01, 0x02, uint8_t(MBusProtocolSwitchCode >> 8),
                            uint8_t(MBusProtocolSwitchCode)};
    uint8_t reply[MaxReplyPdu];
    int length = 5;
    const int result = Transaction(unitId, pdu, 8, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return LogResult(result);
    // The reply echoes the function, address and quantity in 5 bytes, and the address and quantity
    // are compared.
    if (length != 5)
        return LogResult(mbLength);
    static const uint8_t echo[4] = {0xFF, 0xFF, 0x00, 0x01};
    if (std::memcmp(reply + 1, echo, 4) != 0)
        return LogResult(mbContent);
    SetMBusTimeouts();
    return LogResult(mbOk);
}

template <typename Op>
int TModbusMBusClient::Repeated(int retries, Op op)
{
    // One try plus up to retries - 1 more, so retries of 0 or 1 give a single try. Success or a
    // port failure ends it early.
    int result = op();
    for (int i = 1; i < retries && result != mbOk && !IsPortFailure(result); ++i)
        result = op();
    return result;
}

int TModbusMBusClient::OpenDevice(uint8_t address, uint32_t secondaryAddress, int retries, bool alreadySelected)
{
    if (!alreadySelected) {
        const int result = Repeated(retries, [&] {
            return m_secondaryAddressing ? SelectSlave(secondaryAddress) : InitializeSlave(address);
        });
        if (result != mbOk)
            return result;
    }
    // With secondary addressing the selected slave answers at SecondaryUnit, so the switch and the
    // later close go there and the primary address is unused.
    const uint8_t target = m_secondaryAddressing ? SecondaryUnit : address;
    return Repeated(retries, [&] { return SwitchToModbus(target); });
}

int TModbusMBusClient::CloseDevice(uint8_t address, int retries)
{
    const uint8_t unit = m_secondaryAddressing ? SecondaryUnit : address;
    return Repeated(retries, [&] { return SwitchToMBus(unit); });
}

} // namespace pelorn
