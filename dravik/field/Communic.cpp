/*
 * Talks Modbus RTU over a serial port and runs the polling thread around it. TModbusClient opens
 * the port at 38400 baud, and every request goes through Transaction: it frames the PDU with slave
 * address and CRC, paces the send after failures, writes it, reads back a reply of exactly the
 * expected length and checks it. The public request methods build their PDUs, check the reply's
 * fields and log their result through Finish. Requests to modules travel inside a tunnel PDU built
 * by TunnelRequest, and paged reads loop over Transaction. TCommThread owns one client, reopens
 * its port when the port is closed or renamed, and calls its callback once per loop, sleeping
 * between calls.
 */
#include "dravik/field/Communic.h"

#include "dravik/field/Globals.h"
#include "platform/Clock.h"
#include "platform/Crc16.h"
#include "platform/SerialPort.h"
#include "platform/SerialReplyGate.h"
#include "shared/MiscRout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

namespace dravik {

namespace {

using std::chrono::milliseconds;

// Writes value as two bytes, high byte first, as Modbus fields are laid out.
void Put16(uint8_t* p, unsigned value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// Function codes 1, 2 and 3 name their areas; every other code, 4 included, is logged as input
// registers.
const char* AreaName(uint8_t function)
{
    switch (function) {
    case 1: return "coils";
    case 2: return "discrete inputs";
    case 3: return "holding registers";
    default: return "input registers";
    }
}

} // namespace

// ---- communication log

CommLogFile& CommLogState()
{
    // Created on the first call; all callers share this one log.
    static CommLogFile log(
        QStringLiteral("Dravik_comm_"), [] { return global::Config.appDataDir; },
        [] { return global::CmdLineSwitches.nobuflog; });
    return log;
}

bool OpenCommLog() { return CommLogState().open(); }

void CloseCommLog() { CommLogState().close(); }

QString BytesToHex(const uint8_t* bytes, uint32_t count) { return HexDump(bytes, count); }

// ---- ports

bool ListComPorts(QStringList& list) { return platform::listSerialPorts(list); }

// Entries have the form "port=description". Returns the port part of the first entry whose
// description equals an accepted name, ignoring case; for example "COM5=<accepted name>" gives
// "COM5". Returns an empty string when listing fails or nothing matches.
QString FindInterfaceComPort(const QStringList* list)
{
    static const char* const accepted[] = {"Tevra Interface", "Tevra Display", "Lumaro Yelb Interface",
                                           "Lumaro Yelb Display"};
    QStringList own;
    // With no list given, the ports are listed here and kept in own for the loop.
    if (!list) {
        if (!ListComPorts(own))
            return {};
        list = &own;
    }
    for (const QString& entry : *list) {
        // Splits at the first '='; entries without one are skipped.
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString description = entry.mid(eq + 1);
        for (const char* a : accepted)
            if (description.compare(QLatin1String(a), Qt::CaseInsensitive) == 0)
                return entry.left(eq);
    }
    return {};
}

// ---- client

TModbusClient::TModbusClient() = default;

// Closing here releases the port and writes its close line to the log.
TModbusClient::~TModbusClient() { Close(); }

// Modbus CRC-16; Transaction relies on it giving 0 over a frame that has its CRC appended.
uint16_t TModbusClient::Crc16(const uint8_t* bytes, uint32_t length) { return platform::crc16Modbus(bytes, length); }

void TModbusClient::SetPort(const QString& name)
{
    // "auto" in any letter case is resolved at once; when no interface port is found the name
    // becomes empty.
    PortName = name.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ? FindInterfaceComPort() : name;
}

bool TModbusClient::Open(bool logFailure)
{
    if (PortHandle)
        Close();
    uint32_t code = mbOk;
    QString message;
    auto port = std::make_unique<platform::SerialPort>();
    // Three outcomes: the port could not be opened, it opened but its settings could not be read,
    // or it opened.
    switch (port->open(PortName)) {
    case platform::SerialPort::OpenResult::OpenFailed:
        code = mbOpenFailed;
        message = port->errorString();
        break;
    case platform::SerialPort::OpenResult::SettingsUnreadable:
        code = mbSettingsUnreadable;
        message = port->errorString();
        // Handing the port to PortHandle lets Close close it and log it as for any open port.
        PortHandle = std::move(port);
        Close();
        break;
    case platform::SerialPort::OpenResult::Opened: {
        // A pseudo-terminal that vanished while open is remembered by name and device number. The
        // same pair coming back is refused with ENODEV, so a stale node is not taken for the
        // device; a new device number, or a port that is not a pseudo-terminal, passes.
        if (m_lostPty && m_lostPty->name == PortName && port->isPseudoTerminal()
            && port->deviceNumber() == m_lostPty->device) {
            code = mbOpenFailed;
            message = QString::fromLocal8Bit(std::strerror(ENODEV));
            port->close();
            break;
        }
        platform::SerialLineSettings line;
        // 38400 baud with DTR and RTS raised; the other line settings keep SerialLineSettings'
        // defaults.
        line.baudRate = 38400;
        line.dtr = line.rts = true;
        if (port->configure(line)) {
            // After a successful open the lost identity is forgotten, and an open identity is
            // recorded only for a pseudo-terminal.
            m_lostPty.reset();
            m_openPty.reset();
            if (port->isPseudoTerminal())
                m_openPty = TPtyIdentity{PortName, port->deviceNumber()};
            PortHandle = std::move(port);
            // Late-reply tracking starts afresh for the new port.
            m_lateReplies.clear();
        } else {
            code = mbSettingsRefused;
            message = port->errorString();
            PortHandle = std::move(port);
            Close();
        }
        break;
    }
    }
    // Success is always logged, but a failure only when logFailure is set. The code is shown as
    // four hex digits, or the message alone if formatting fails.
    if (code == mbOk)
        CommLog("- Open COM port %s: %s", PortName, QStringLiteral("OK"));
    else if (logFailure)
        CommLog("- Open COM port %s: %s", PortName,
                platform::formatPrintf(QStringLiteral("ERROR 0x%04X: %s"), code, message).value_or(message));
    return code == mbOk;
}

void TModbusClient::Close()
{
    if (PortHandle) {
        // A lost identity is recorded only when the port vanished, not on an ordinary close.
        if (PortHandle->vanished())
            m_lostPty = m_openPty;
        m_openPty.reset();
        CommLog("- Close COM port %s", PortName);
        PortHandle->close();
        PortHandle.reset();
    }
    // PortName is cleared even without a handle; the thread restores it from WantedPort before
    // reopening.
    PortName.clear();
}

bool TModbusClient::IsOpen() const { return PortHandle && PortHandle->isOpen(); }

bool TModbusClient::DropVanished()
{
    // Returns true only when it has closed a vanished port.
    if (!PortHandle || !PortHandle->vanished())
        return false;
    Close();
    return true;
}

uint32_t TModbusClient::Receive(uint8_t* into, uint32_t count)
{
    // Returns 0 for a zero count, a closed port, or a read that returned nothing or an error; each
    // call waits at most Timeout.
    if (count == 0 || !IsOpen())
        return 0;
    const int64_t n = PortHandle->read(into, count, milliseconds(Timeout));
    return n > 0 ? uint32_t(n) : 0;
}

uint32_t TModbusClient::Transaction(uint8_t slave, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                                    uint32_t replyCapacity, uint32_t& expectedLength, uint32_t lengthBytePos,
                                    uint32_t lengthMultiplier)
{
    // The masking range is cleared on every return path, so one request's range never applies to
    // the next logged frame.
    if (!IsOpen() || requestLength > MaxPdu) {
        m_maskFrom = m_maskCount = 0;
        return !IsOpen() ? mbNotOpen : mbRequestTooLong;
    }

    // RTU frame: slave address, PDU, then the CRC with its low byte first.
    std::array<uint8_t, MaxPdu + 3> frame;
    frame[0] = slave;
    std::memcpy(frame.data() + 1, request, requestLength);
    const uint16_t crc = Crc16(frame.data(), requestLength + 1);
    frame[requestLength + 1] = uint8_t(crc);
    frame[requestLength + 2] = uint8_t(crc >> 8);
    const uint32_t frameLength = requestLength + 3;

    if (LastRequestFailed) {
        // The failed request's reply time has run out before the next request goes out; a reply later still is
        // waited out below.
        const uint32_t elapsed = platform::tickCount() - LastSendTick;
        // Example: with Timeout 500 and the failed request sent 200 ms ago, this sleeps 300 ms.
        // The unsigned tick difference stays right across wraparound.
        if (elapsed < Timeout)
            std::this_thread::sleep_for(milliseconds(Timeout - elapsed));
        // Waited out once: the further pages of a paged read follow at once.
        LastRequestFailed = false;
    }
    // Replies still pending from earlier exchanges are waited out before this frame goes out, and
    // the purge then drops any bytes left over.
    m_lateReplies.waitOut(*PortHandle, frame.data(), int(frameLength));
    // The send tick is taken here, so the pacing after a failure counts from this moment.
    LastSendTick = platform::tickCount();
    PortHandle->purge();

    // The request is logged with m_maskCount bytes from position m_maskFrom passed as the range to
    // mask.
    CommLogState().frameLine("   -> ", frame.data(), int(frameLength), int(m_maskFrom), int(m_maskCount));
    m_maskFrom = m_maskCount = 0;
    const milliseconds timeout(Timeout);
    // Write time-out of 50 ms plus 1 ms per frame byte.
    const int64_t written = PortHandle->write(frame.data(), frameLength, milliseconds(50 + frameLength));
    if (written != int64_t(frameLength)) {
        // A failed write is recorded as unsettled, because a reply may still arrive.
        m_lateReplies.exchanged(frame.data(), int(frameLength), true, timeout);
        DropVanished();
        return mbWriteFailed;
    }
    platform::passSerialReplyGate(PortName, frame.data(), int(frameLength));

    // Exact lengths, so a complete reply never waits for the time-out. An exception reply is whole with its first
    // five bytes, whatever length the request expected. Nothing is read past the buffer: a reply that would not
    // fit is reported as too long, and its rest is waited out before the next request to the slave.
    std::array<uint8_t, RxBufferSize> rx;
    bool overflow = false;
    uint32_t got = Receive(rx.data(), 5);
    uint32_t wanted = 5;
    if (got == 5 && !(rx[1] & 0x80)) {
        // expectedLength counts PDU bytes, so 3 is added for the slave byte and the CRC. A 0 means
        // unknown: the read aims to fill the buffer and ends by time-out.
        uint64_t total = expectedLength > 0 ? uint64_t(expectedLength) + 3 : RxBufferSize;
        const uint32_t p = std::min(lengthBytePos, RxBufferSize);
        // lengthBytePos is the 1-based frame position of a count byte, and the frame length is p +
        // multiplier*count + 2 CRC bytes. PagedRead passes 7 and 2, so a count of 10 gives 7 + 20
        // + 2 = 29 bytes.
        if (p > 0) {
            if (got < p)
                got += Receive(rx.data() + got, p - got);
            if (got >= p)
                total = p + uint64_t(lengthMultiplier) * rx[p - 1] + 2;
        }
        // On overflow, reading stops when the buffer is full.
        overflow = total > RxBufferSize;
        wanted = overflow ? RxBufferSize : uint32_t(total);
        if (wanted > got)
            got += Receive(rx.data() + got, wanted - got);
    }
    CommLogState().frameLine("   <- ", rx.data(), int(got));
    // A port that vanished during the exchange is closed here; the result is still worked out from
    // what was read.
    DropVanished();

    // Unsettled: more of this exchange's reply, or all of it, may still be on its way.
    bool unsettled = true;
    uint32_t result = mbFunction;
    if (got < 5) {
        result = mbNoReply;
    } else if (overflow) {
        result = mbReplyTooLong;
    } else if (Crc16(rx.data(), got) != 0) {
        result = mbCrc;
    } else if (rx[0] != slave) {
        result = mbOtherSlave;
    } else {
        // own means the same function code; exception means the same code with the top bit set.
        const bool own = rx[1] == request[0];
        const bool exception = !own && (rx[1] & 0x7F) == request[0];
        // A frame short of its length, or another request's answer: this one's own may still come.
        unsettled = got != wanted || !(own || exception);
        // got - 3 is the PDU length without the slave byte and the CRC.
        if (got - 3 > replyCapacity) {
            result = mbReplyTooLong;
        } else {
            std::memcpy(reply, rx.data() + 1, got - 3);
            // expectedLength now holds the actual PDU length, which callers compare with what they
            // expected.
            expectedLength = got - 3;
            // The exception code is added to mbFunction, so code 2 gives mbFunction+2; any other
            // function code gives mbFunction alone.
            result = own ? mbOk : exception ? mbFunction + rx[2] : mbFunction;
        }
    }
    m_lateReplies.exchanged(frame.data(), int(frameLength), unsettled, timeout);
    return result;
}

uint32_t TModbusClient::Finish(uint32_t result)
{
    // Any result other than mbOk makes the next Transaction first wait out the rest of this
    // request's time-out.
    LastRequestFailed = result != mbOk;
    CommLog("  Result: 0x%04X", result);
    return result;
}

uint32_t TModbusClient::ReadBits(uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* bits)
{
    CommLog("- Read %s (start address: 0x%04X, quantity: %u)", AreaName(function), start, quantity);
    // Rounds up to whole bytes: 10 coils need 2 bytes, so the expected PDU (function, byte count,
    // data) is 4 bytes.
    const uint32_t byteCount = (uint32_t(quantity) - 1) / 8 + 1;
    uint8_t request[5] = {function};
    Put16(request + 1, start);
    Put16(request + 3, quantity);
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = byteCount + 2;
    // A lengthBytePos of 0 means the reply length is fixed by length alone.
    uint32_t result = Transaction(slave, request, 5, reply.data(), uint32_t(reply.size()), length, 0, 0);
    if (result == mbOk) {
        if (length != byteCount + 2)
            result = mbLength;
        else if (reply[1] != byteCount)
            result = mbContent;
        else
            std::memcpy(bits, reply.data() + 2, byteCount);
    }
    return Finish(result);
}

uint32_t TModbusClient::ReadRegisters(uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity,
                                      uint16_t* values)
{
    CommLog("- Read %s (start address: 0x%04X, quantity: %u)", AreaName(function), start, quantity);
    uint8_t request[5] = {function};
    Put16(request + 1, start);
    Put16(request + 3, quantity);
    std::array<uint8_t, MaxPdu> reply;
    // For example, 3 registers give an expected PDU of 8 bytes.
    uint32_t length = 2 * uint32_t(quantity) + 2;
    uint32_t result = Transaction(slave, request, 5, reply.data(), uint32_t(reply.size()), length, 0, 0);
    if (result == mbOk) {
        if (length != 2 * uint32_t(quantity) + 2)
            result = mbLength;
        else if (reply[1] != 2 * quantity)
            result = mbContent;
        else
            for (uint32_t i = 0; i < quantity; ++i)
                values[i] = uint16_t(reply[2 + 2 * i] << 8 | reply[3 + 2 * i]);
    }
    return Finish(result);
}

uint32_t TModbusClient::ReadExceptionStatus(uint8_t slave, uint8_t& status)
{
    CommLog("- Read exception status");
    // Function 7; the reply PDU is the function code and one status byte.
    const uint8_t request[1] = {7};
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 2;
    uint32_t result = Transaction(slave, request, 1, reply.data(), uint32_t(reply.size()), length, 0, 0);
    if (result == mbOk) {
        if (length != 2)
            result = mbLength;
        else
            status = reply[1];
    }
    return Finish(result);
}

uint32_t TModbusClient::WriteTransaction(uint8_t slave, const uint8_t* request, uint32_t length)
{
    std::array<uint8_t, MaxPdu> reply;
    uint32_t replyLength = 5;
    uint32_t result = Transaction(slave, request, length, reply.data(), uint32_t(reply.size()), replyLength, 0, 0);
    if (result == mbOk) {
        if (replyLength != 5)
            result = mbLength;
        else if (std::memcmp(reply.data() + 1, request + 1, 4) != 0)
            result = mbContent;
    }
    return Finish(result);
}

uint32_t TModbusClient::WriteCoils(uint8_t slave, uint8_t function, uint16_t address, uint16_t quantity,
                                   const uint8_t* bytes)
{
    if (function == 5) {
        CommLog("- Write coil (address: 0x%04X)", address);
        // A single coil is written as 0xFF00 for on and 0x0000 for off.
        uint8_t request[5] = {5, 0, 0, uint8_t(bytes[0] ? 0xFF : 0x00), 0};
        Put16(request + 1, address);
        return WriteTransaction(slave, request, 5);
    }
    // Function codes other than 5 and 15 send nothing and return mbOk without Finish, which leaves
    // the log and the failure flag untouched.
    if (function != 15)
        return mbOk;
    CommLog("- Write coils (start address: 0x%04X, quantity: %u)", address, quantity);
    const uint32_t byteCount = (uint32_t(quantity) - 1) / 8 + 1;
    std::array<uint8_t, MaxPdu + 1> request{15};
    // Clamped to the request array; a length reaching MaxPdu+1 is then refused by Transaction as
    // too long.
    const uint32_t length = std::min<uint32_t>(6 + byteCount, MaxPdu + 1);
    Put16(request.data() + 1, address);
    Put16(request.data() + 3, quantity);
    request[5] = uint8_t(byteCount);
    std::memcpy(request.data() + 6, bytes, length - 6);
    return WriteTransaction(slave, request.data(), length);
}

uint32_t TModbusClient::WriteRegisters(uint8_t slave, uint8_t function, uint16_t address, uint16_t quantity,
                                       const uint16_t* values)
{
    if (function == 6) {
        CommLog("- Write holding register (address: 0x%04X)", address);
        uint8_t request[5] = {6};
        Put16(request + 1, address);
        Put16(request + 3, values[0]);
        return WriteTransaction(slave, request, 5);
    }
    if (function != 16)
        return mbOk;
    CommLog("- Write holding registers (start address: 0x%04X, quantity: %u)", address, quantity);
    std::array<uint8_t, MaxPdu + 1> request{16};
    // The number of values copied is clamped so they fit the request array.
    const uint32_t count = std::min<uint32_t>(quantity, (MaxPdu + 1 - 6) / 2);
    Put16(request.data() + 1, address);
    Put16(request.data() + 3, quantity);
    request[5] = uint8_t(2 * quantity);
    for (uint32_t i = 0; i < count; ++i)
        Put16(request.data() + 6 + 2 * i, values[i]);
    return WriteTransaction(slave, request.data(), 6 + 2 * count);
}

// ---- interface and module requests

namespace {

void Put64(uint8_t* p, uint64_t value)
{
    // Eight bytes, high byte first.
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(value >> (56 - 8 * i));
}

const char* EnterText(bool enter) { return enter ? "Enter" : "Exit"; }

// A group-name reply of n = 18 (16 characters and the end zero) is 39 bytes.
constexpr uint32_t GroupNameReplySize = 39;
// Frame position of the first byte after a session request's two bytes, directly and inside the tunnel.
constexpr uint32_t AccessCodeAt = 3;
// Tunnel header: 0x42, a two-byte length, 0, the group, a two-byte object code and 0, matching
// outer[0..7] in TunnelRequest.
constexpr uint32_t TunnelHeader = 8;

// [code][0 enter / 1 exit], and the access code's characters on entering.
QByteArray SessionPdu(uint8_t code, bool enter, const QString* accessCode, uint32_t& accessBytes)
{
    QByteArray pdu;
    pdu.append(char(code));
    pdu.append(char(enter ? 0 : 1));
    accessBytes = 0;
    if (enter && accessCode) {
        // The access code is sent as Latin-1 bytes with no length or terminator; accessBytes tells
        // the log how many bytes to mask.
        const QByteArray bytes = accessCode->toLatin1();
        pdu.append(bytes);
        accessBytes = uint32_t(bytes.size());
    }
    return pdu;
}

const uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

} // namespace

uint32_t TModbusClient::SessionRequest(uint8_t slave, uint8_t code, bool enter, const QString& name,
                                       const QString* accessCode)
{
    CommLog("- %s %s session", EnterText(enter), name);
    uint32_t accessBytes = 0;
    const QByteArray pdu = SessionPdu(code, enter, accessCode, accessBytes);
    // In the frame the slave byte, code and enter byte come first, so the access code starts at
    // position 3.
    m_maskFrom = AccessCodeAt;
    m_maskCount = accessBytes;
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 2;
    uint32_t result = Transaction(slave, Data(pdu), uint32_t(pdu.size()), reply.data(), MaxPdu, length, 0, 0);
    if (result == mbOk) {
        if (length != 2)
            result = mbLength;
        else if (std::memcmp(reply.data(), pdu.constData(), 2) != 0)
            result = mbContent;
    }
    return Finish(result);
}

uint32_t TModbusClient::ServiceSession(uint8_t slave, bool enter)
{
    return SessionRequest(slave, scService, enter, QStringLiteral("service"));
}

uint32_t TModbusClient::ConfigurationSession(uint8_t slave, bool enter)
{
    return SessionRequest(slave, scConfiguration, enter, QStringLiteral("configuration"));
}

uint32_t TModbusClient::DiagnosticSession(uint8_t slave, bool enter)
{
    return SessionRequest(slave, scDiagnostic, enter, QStringLiteral("diagnostic"));
}

uint32_t TModbusClient::CustomerSession(uint8_t slave, bool enter)
{
    // The only interface session that sends an access code.
    return SessionRequest(slave, scCustomer, enter, QStringLiteral("customer"),
                          &global::Secrets.customerAccessCode);
}

uint32_t TModbusClient::PagedRead(uint8_t slave, const uint8_t prefix[2], uint8_t* bytes, uint32_t capacity,
                                  uint32_t& count)
{
    // count holds the bytes of the pages received so far, also after a failure.
    count = 0;
    std::array<uint8_t, MaxPdu> reply;
    // The page count is one byte, so the last page is reached by page 255 at the latest.
    for (uint32_t page = 1;; ++page) {
        // The page number is sent as a single byte.
        const uint8_t request[4] = {prefix[0], prefix[1], 0x00, uint8_t(page)};
        uint32_t length = 0;
        // The expected length is left unknown; the word count at frame position 7 (reply[5]) sets
        // the length.
        const uint32_t result = Transaction(slave, request, 4, reply.data(), MaxPdu, length, 7, 2);
        if (result != mbOk)
            return result;
        // Reply layout: [1] echoes the prefix, [2] is the status (1 for success), [3] the page,
        // [4] the last page, [5] the data word count, and the data starts at [6].
        if (length < 3 || reply[1] != prefix[1])
            return mbContent;
        if (reply[2] != 1)
            return mbPageStatus;
        if (length > 3 && reply[3] != uint8_t(page))
            return mbOtherPage;
        if (length < 6 || 2u * reply[5] + 6 != length)
            return mbCountMismatch;
        const uint32_t size = 2u * reply[5];
        // capacity - count cannot underflow, because count never exceeds capacity.
        if (size > capacity - count)
            return mbReplyTooLong;
        std::memcpy(bytes + count, reply.data() + 6, size);
        count += size;
        // Ends at the last page named by reply[4]; a last page of 0 or 1 ends after the first
        // request.
        if (page >= reply[4])
            return mbOk;
    }
}

uint32_t TModbusClient::ReadConfiguration(uint8_t slave, uint8_t* bytes, uint32_t capacity, uint32_t& count)
{
    CommLog("- Read configuration");
    const uint8_t prefix[2] = {0x68, 0x29};
    return Finish(PagedRead(slave, prefix, bytes, capacity, count));
}

uint32_t TModbusClient::ReadLinks(uint8_t slave, uint8_t* bytes, uint32_t capacity, uint32_t& count)
{
    CommLog("- Read links");
    const uint8_t prefix[2] = {0x68, 0x30};
    return Finish(PagedRead(slave, prefix, bytes, capacity, count));
}

uint32_t TModbusClient::ReadInterfaceObjectCode(uint8_t slave, uint16_t& objectCode)
{
    CommLog("- Read interface object code");
    const uint8_t request[2] = {0x68, 0x03};
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 5;
    uint32_t result = Transaction(slave, request, 2, reply.data(), MaxPdu, length, 0, 0);
    if (result == mbOk) {
        // The code is bytes 3-4: a shorter reply has none to take.
        if (length != 5)
            result = mbLength;
        else if (reply[2] != 1)
            result = mbContent;
        else
            objectCode = uint16_t(reply[3] << 8 | reply[4]);
    }
    return Finish(result);
}

uint32_t TModbusClient::ReadVersions(uint8_t slave, uint8_t group, uint16_t objectCode, bool tunnel,
                                     uint32_t* values, uint32_t& count)
{
    const uint8_t request[2] = {0x68, 0x05};
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 0;
    // The word count sits at frame position 4 (reply[2]); through the tunnel TunnelRequest shifts
    // that position by its header.
    uint32_t result = tunnel ? TunnelRequest(slave, group, objectCode, request, 2, reply.data(), MaxPdu, length, 4, 2)
                             : Transaction(slave, request, 2, reply.data(), MaxPdu, length, 4, 2);
    // count holds the room in values on entry, and the number stored on return (0 on any failure).
    const uint32_t room = count;
    count = 0;
    if (result != mbOk)
        return result;
    // n counts 16-bit words after a 3-byte head, two words per value. n must be a multiple of 6,
    // so values come in threes: n=6 gives length 15 and three values.
    const uint32_t n = length >= 3 ? reply[2] : 0;
    if (length < 15)
        return mbLength;
    if (n % 6 != 0)
        return mbContent;
    // A reply cut short by the time-out has fewer values than its count says.
    if (2 * n + 3 != length)
        return mbCountMismatch;
    // Values beyond the room given are dropped.
    count = std::min(n / 2, room);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* v = reply.data() + 3 + 4 * i;
        values[i] = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
    }
    return mbOk;
}

uint32_t TModbusClient::ReadInterfaceVersions(uint8_t slave, uint32_t* values, uint32_t& count)
{
    CommLog("- Read interface versions");
    return Finish(ReadVersions(slave, 0, 0, false, values, count));
}

uint32_t TModbusClient::AssignInterfaceAddress(uint8_t slave, uint8_t address)
{
    CommLog("- Assign address to interface");
    const uint8_t request[9] = {0x6A, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, address};
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 6;
    // The reply must be 6 bytes, echoing request bytes 1 to 5.
    uint32_t result = Transaction(slave, request, 9, reply.data(), MaxPdu, length, 0, 0);
    if (result == mbOk) {
        if (length != 6)
            result = mbLength;
        else if (std::memcmp(reply.data() + 1, request + 1, 5) != 0)
            result = mbContent;
    }
    return Finish(result);
}

uint32_t TModbusClient::ReadGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode,
                                      uint8_t group, QString& name)
{
    // Two code bytes, a zero and the group number.
    const uint8_t request[4] = {0x67, 0x08, 0x00, group};
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 0;
    // Directly the whole reply is taken, so that a word count above 18 is refused as such; the tunnel hands
    // its inner reply over only when it fits the 39 bytes of the longest name.
    const uint32_t result =
        displayGroup == 0
            ? Transaction(slave, request, 4, reply.data(), MaxPdu, length, 4, 2)
            : TunnelRequest(slave, displayGroup, displayObjectCode, request, 4, reply.data(), GroupNameReplySize,
                            length, 4, 2);
    if (result != mbOk)
        return result;
    // reply[3] and reply[4] must echo the zero and the group.
    if (length < 5 || reply[1] != 0x08 || reply[3] != 0x00 || reply[4] != group)
        return mbContent;
    // n counts the group word plus the name words, so the name takes n-1 words from offset 5 and
    // its last word must be zero. For n=18 that is 17 words: 16 characters and the zero.
    const uint32_t n = reply[2];
    if (length < 7 || length != 2 * n + 3)
        return mbCountMismatch;
    if (n < 2 || n > 18)
        return mbNameCount;
    const uint8_t* words = reply.data() + 5;
    // Index n-2 is the last word of the name region.
    if (words[2 * (n - 2)] != 0 || words[2 * (n - 2) + 1] != 0)
        return mbNameEnd;
    name.clear();
    // UTF-16 units, high byte first; the copy stops at the first zero, even before the end.
    for (uint32_t i = 0; i < n - 1; ++i) {
        const char16_t unit = char16_t(words[2 * i] << 8 | words[2 * i + 1]);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return mbOk;
}

uint32_t TModbusClient::WriteGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode,
                                       uint8_t group, const QString& name)
{
    const uint32_t c = uint32_t(name.size());
    // Five header bytes, 2c character bytes and a two-byte zero make 2c+7; 16 characters give 39.
    if (2 * c + 7 > MaxPdu)
        return mbRequestTooLong;
    QByteArray request;
    request.append(char(0x67));
    request.append(char(0x07));
    // c+2 words: the group word, c characters and the zero word, which is the same count
    // ReadGroupName reads back as n.
    request.append(char(c + 2));
    request.append(char(0x00));
    request.append(char(group));
    for (QChar ch : name) {
        request.append(char(ch.unicode() >> 8));
        request.append(char(ch.unicode()));
    }
    request.append(2, '\0');
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 2;
    const uint32_t result =
        displayGroup == 0
            ? Transaction(slave, Data(request), uint32_t(request.size()), reply.data(), MaxPdu, length, 0, 0)
            : TunnelRequest(slave, displayGroup, displayObjectCode, Data(request), uint32_t(request.size()),
                            reply.data(), MaxPdu, length, 0, 0);
    if (result != mbOk)
        return result;
    if (length != 2)
        return mbLength;
    // reply[1] must echo the second code byte of the request.
    if (reply[1] != 0x07)
        return mbContent;
    return mbOk;
}

uint32_t TModbusClient::ReadInterfaceGroupName(uint8_t slave, uint8_t group, QString& name)
{
    CommLog("- Read group name from interface (group address: %u)", group);
    return Finish(ReadGroupName(slave, 0, 0, group, name));
}

uint32_t TModbusClient::WriteInterfaceGroupName(uint8_t slave, uint8_t group, const QString& name)
{
    CommLog("- Write group name to interface (group address: %u)", group);
    return Finish(WriteGroupName(slave, 0, 0, group, name));
}

uint32_t TModbusClient::ReadDisplayGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode,
                                             uint8_t group, QString& name)
{
    CommLog("- Read group name from display (display address: %u, display object code: 0x%04X group address: %u)",
            displayGroup, displayObjectCode, group);
    return Finish(ReadGroupName(slave, displayGroup, displayObjectCode, group, name));
}

uint32_t TModbusClient::WriteDisplayGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode,
                                              uint8_t group, const QString& name)
{
    CommLog("- Write group name to display (display address: %u, display object code: 0x%04X group address: %u)",
            displayGroup, displayObjectCode, group);
    return Finish(WriteGroupName(slave, displayGroup, displayObjectCode, group, name));
}

uint32_t TModbusClient::TunnelRequest(uint8_t slave, uint8_t group, uint16_t objectCode, const uint8_t* inner,
                                      uint32_t innerLength, uint8_t* innerReply, uint32_t innerCapacity,
                                      uint32_t& innerReplyLength, uint32_t lengthBytePos, uint32_t lengthMultiplier)
{
    // A group and an object code that are both 0 mean broadcast: no inner reply is returned, and
    // the reply PDU is a fixed 4 bytes.
    const bool broadcast = group == 0 && objectCode == 0;
    std::array<uint8_t, MaxPdu + 1> outer;
    // Clamped to the outer array; a length reaching MaxPdu+1 is then refused by Transaction as too
    // long.
    const uint32_t outerLength = std::min<uint32_t>(TunnelHeader + innerLength, MaxPdu + 1);
    outer[0] = 0x42;
    // Counts the bytes from outer[3] on: the five remaining header bytes plus the inner PDU.
    Put16(outer.data() + 1, innerLength + 5);
    outer[3] = 0x00;
    outer[4] = group;
    Put16(outer.data() + 5, objectCode);
    outer[7] = 0x00;
    std::memcpy(outer.data() + TunnelHeader, inner, outerLength - TunnelHeader);

    // An innerReplyLength given on entry is the expected inner PDU length, and the header is added
    // to it; 0 leaves the length unknown.
    const uint32_t fixed = broadcast ? 4 : innerReplyLength > 0 ? innerReplyLength + TunnelHeader : 0;
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = fixed;
    const uint32_t result =
        Transaction(slave, outer.data(), outerLength, reply.data(), fixed > 0 ? std::min(fixed, MaxPdu) : MaxPdu,
                    length, broadcast || lengthBytePos == 0 ? 0 : lengthBytePos + TunnelHeader, lengthMultiplier);
    if (result != mbOk)
        return result;
    if (!broadcast && innerReplyLength > 0 && length != innerReplyLength + TunnelHeader)
        return mbLength;
    // reply[2] must count the bytes after the first three; a 12-byte reply carries 9.
    if (length < 3 || reply[2] != uint8_t(length - 3))
        return mbCountMismatch;
    if (broadcast) {
        innerReplyLength = 0;
        return mbOk;
    }
    // Reply bytes 4 to 6 must echo the group and the object code.
    if (length < TunnelHeader || std::memcmp(reply.data() + 4, outer.data() + 4, 3) != 0)
        return mbContent;
    const uint32_t got = length - TunnelHeader;
    if (got > innerCapacity)
        return mbReplyTooLong;
    std::memcpy(innerReply, reply.data() + TunnelHeader, got);
    innerReplyLength = got;
    // A different inner function code is an exception when it is the request's code with the top
    // bit set, which gives mbTunnelFunction plus the exception code; any other code gives
    // mbTunnelFunction.
    if (got > 0 && innerReply[0] != inner[0]) {
        if (got >= 2 && (innerReply[0] & 0x7F) == inner[0])
            return mbTunnelFunction + innerReply[1];
        return mbTunnelFunction;
    }
    return mbOk;
}

uint32_t TModbusClient::ModuleSessionRequest(uint8_t slave, uint8_t group, uint16_t objectCode, uint8_t code,
                                             bool enter, const QString& name, const QString* accessCode)
{
    CommLog("- %s %s module session", EnterText(enter), name);
    const bool broadcast = group == 0 && objectCode == 0;
    uint32_t accessBytes = 0;
    const QByteArray pdu = SessionPdu(code, enter, accessCode, accessBytes);
    // Inside the tunnel the access code starts 8 header bytes further on, at frame position 11.
    m_maskFrom = AccessCodeAt + TunnelHeader;
    m_maskCount = accessBytes;
    uint8_t reply[2];
    // A broadcast expects no inner reply; otherwise a 2-byte echo of the code and enter byte.
    uint32_t length = broadcast ? 0 : 2;
    uint32_t result =
        TunnelRequest(slave, group, objectCode, Data(pdu), uint32_t(pdu.size()), reply, 2, length, 0, 0);
    if (result == mbOk && !broadcast && std::memcmp(reply, pdu.constData(), 2) != 0)
        result = mbContent;
    return Finish(result);
}

uint32_t TModbusClient::ModuleServiceSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter)
{
    return ModuleSessionRequest(slave, group, objectCode, scService, enter, QStringLiteral("service"));
}

uint32_t TModbusClient::ModuleConfigurationSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter)
{
    return ModuleSessionRequest(slave, group, objectCode, scConfiguration, enter, QStringLiteral("configuration"));
}

uint32_t TModbusClient::ModuleDiagnosticSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter)
{
    return ModuleSessionRequest(slave, group, objectCode, scDiagnostic, enter, QStringLiteral("diagnostic"));
}

uint32_t TModbusClient::ModulePowerbusSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter)
{
    return ModuleSessionRequest(slave, group, objectCode, scPowerbus, enter, QStringLiteral("powerbus"));
}

uint32_t TModbusClient::ModuleFactorySession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter)
{
    return ModuleSessionRequest(slave, group, objectCode, scFactory, enter, QStringLiteral("factory"),
                                &global::Secrets.factoryAccessCode);
}

uint32_t TModbusClient::ReadModuleVersions(uint8_t slave, uint8_t group, uint16_t objectCode, uint32_t* values,
                                           uint32_t& count)
{
    CommLog("- Read module versions (group address: %u, object code: 0x%04X)", group, objectCode);
    return Finish(ReadVersions(slave, group, objectCode, true, values, count));
}

uint32_t TModbusClient::EchoedModuleRequest(uint8_t slave, uint8_t group, uint16_t objectCode, const uint8_t* request,
                                            uint32_t length)
{
    std::array<uint8_t, MaxPdu> reply;
    // The reply is expected to be an exact echo of the request.
    uint32_t replyLength = length;
    uint32_t result =
        TunnelRequest(slave, group, objectCode, request, length, reply.data(), MaxPdu, replyLength, 0, 0);
    if (result == mbOk && std::memcmp(reply.data(), request, length) != 0)
        result = mbContent;
    return Finish(result);
}

uint32_t TModbusClient::BroadcastModuleRequest(uint8_t slave, const uint8_t* request, uint32_t length)
{
    uint32_t none = 0;
    // A broadcast passes no inner buffer; TunnelRequest returns before it would copy one.
    return Finish(TunnelRequest(slave, 0, 0, request, length, nullptr, 0, none, 0, 0));
}

uint32_t TModbusClient::SetModuleDiagnosticLed(uint8_t slave, uint8_t group, uint16_t objectCode, bool on)
{
    CommLog("- Turn %s module diagnostic led (group address: %u, object code: 0x%04X)", on ? "on" : "off", group,
            objectCode);
    const uint8_t request[3] = {0x68, 0x15, uint8_t(on ? 1 : 0)};
    return EchoedModuleRequest(slave, group, objectCode, request, 3);
}

uint32_t TModbusClient::AssignModuleAddress(uint8_t slave, uint64_t idCode, uint8_t address)
{
    CommLog("- Assign address to module (id code: %016Lx)", idCode);
    // The address is at byte 4 and the 64-bit id code, high byte first, at bytes 5 to 12.
    uint8_t request[13] = {0x67, 0x24, 0x05, 0x00, address};
    Put64(request + 5, idCode);
    return BroadcastModuleRequest(slave, request, 13);
}

uint32_t TModbusClient::AssignModuleDipSwitches(uint8_t slave, uint64_t idCode, uint8_t configuration)
{
    CommLog("- Assign dip-switch configuration to module (id code: %016Lx)", idCode);
    uint8_t request[13] = {0x67, 0x28, 0x05, 0x00, configuration};
    Put64(request + 5, idCode);
    return BroadcastModuleRequest(slave, request, 13);
}

uint32_t TModbusClient::TestModuleLink(uint8_t slave, uint8_t group, uint16_t objectCode, uint16_t triggerAddress)
{
    if (triggerAddress == 0)
        CommLog("- Prepare module to link test (group address: %u, object code: 0x%04X)", group, objectCode);
    else
        CommLog("- Test link (group address: %u, object code: 0x%04X, trigger address: 0x%04X)", group, objectCode,
                triggerAddress);
    // The third byte selects preparation (trigger 0) or the test; the trigger address goes in
    // bytes 5 and 6.
    uint8_t request[7] = {0x66, 0x12, uint8_t(triggerAddress == 0 ? 0x13 : 0x12), 0x00, 0x02};
    Put16(request + 5, triggerAddress);
    return EchoedModuleRequest(slave, group, objectCode, request, 7);
}

uint32_t TModbusClient::StartPnlProgramming(uint8_t slave)
{
    CommLog("- Start P&L programming");
    const uint8_t request[2] = {0x67, 0x30};
    return BroadcastModuleRequest(slave, request, 2);
}

uint32_t TModbusClient::SendLinkCommand(uint8_t slave, uint8_t group1, uint16_t objectCode1, uint64_t idCode1,
                                        uint8_t group2, uint16_t objectCode2, uint64_t idCode2, bool link)
{
    // The line has never had its closing parenthesis; logs are compared as they stand.
    CommLog("- %s modules (group address 1: %u, object code 1: 0x%04X, id code 1: %016Lx, group address 2: %u, "
            "object code 2: 0x%04X, id code 2: %016Lx",
            link ? "Link" : "Unlink", group1, objectCode1, idCode1, group2, objectCode2, idCode2);
    // Two module records: group, two-byte object code and eight-byte id code, at bytes 3-13 and
    // 14-24.
    uint8_t request[25] = {0x67, 0x34, uint8_t(link ? 0x10 : 0x11), group1};
    Put16(request + 4, objectCode1);
    Put64(request + 6, idCode1);
    request[14] = group2;
    Put16(request + 15, objectCode2);
    Put64(request + 17, idCode2);
    return BroadcastModuleRequest(slave, request, 25);
}

uint32_t TModbusClient::ReadModuleDipSwitches(uint8_t slave, uint8_t group, uint16_t objectCode, uint64_t idCode,
                                              uint8_t& state, uint8_t& secondByte)
{
    CommLog("- Read dip-switches state (group address: %u, object code: 0x%04X, id code: %016Lx)", group, objectCode,
            idCode);
    uint8_t request[11] = {0x6B, 0x22, 0x04};
    Put64(request + 3, idCode);
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = 5;
    uint32_t result = TunnelRequest(slave, group, objectCode, request, 11, reply.data(), MaxPdu, length, 0, 0);
    if (result == mbOk) {
        // Only the first three bytes are checked; reply[3] goes to secondByte and reply[4] to
        // state.
        if (reply[0] != 0x6B || reply[1] != 0x22 || reply[2] != 1) {
            result = mbContent;
        } else {
            state = reply[4];
            secondByte = reply[3];
        }
    }
    return Finish(result);
}

// ---- thread

TCommThread::TCommThread(TCallback callback, void* userData)
    : Client(std::make_unique<TModbusClient>()), Callback(std::move(callback)), UserData(userData)
{
    // The log stays open for the thread's lifetime.
    OpenCommLog();
}

// Stops the loop and waits for it, closes the client while the log is still open so its close line
// is written, and closes the log last.
TCommThread::~TCommThread()
{
    terminate();
    waitFor();
    Client->Close();
    Client.reset();
    CloseCommLog();
}

void TCommThread::SetPort(const QString& name)
{
    Client->SetPort(name);
    // "auto" is resolved once, here; the thread then compares the client's PortName against
    // WantedPort.
    WantedPort = Client->PortName;
}

void TCommThread::PauseUntil(std::optional<uint32_t> tick)
{
    // Affects only the Pause of the current loop, since execute clears the flag before each
    // callback; nullopt means sleep until woken.
    m_pauseSet = true;
    m_pauseTick = tick;
}

void TCommThread::execute()
{
    setCurrentThreadName(QStringLiteral("CommThread"));
    while (!terminated()) {
        // The client forgets its name after a failed open; the thread keeps the wanted one.
        const uint32_t now = platform::tickCount();
        // Reopens when the name differs or the port is closed, but only when m_reopen says a new
        // attempt is due.
        if ((WantedPort != Client->PortName || !Client->IsOpen()) && m_reopen.due(now)) {
            if (Client->IsOpen())
                Client->Close();
            Client->PortName = WantedPort;
            // The first failure says the port is lost; the next "OK" that it is back.
            m_reopen.attempted(now, Client->Open(!m_reopen.failing()));
        }
        m_pauseSet = false;
        // A callback that returns true ends the thread once this pass is over.
        if (Callback && Callback(this, UserData))
            terminate();
        Pause();
    }
    Client->Close();
}

void TCommThread::Pause()
{
    if (!m_pauseSet) {
        // Without a PauseUntil call during the callback, there is 1 ms between callbacks.
        sleepUnlessTerminated(milliseconds(1));
        return;
    }
    std::optional<uint32_t> until = m_pauseTick;
    if (!Client->IsOpen()) {
        const uint32_t now = platform::tickCount();
        const uint32_t reopen = m_reopen.nextTick();
        // With the port closed, the thread wakes at the earlier of the requested tick and the
        // reopen tick. The signed difference keeps the comparison right across tick wraparound: at
        // now 1000 with reopen 1500 and until 3000, it wakes at 1500.
        if (!until || int32_t(reopen - now) < int32_t(*until - now))
            until = reopen;
    }
    if (until)
        sleepUntilTick(*until);
    else
        sleepUntilWoken();
}

} // namespace dravik
