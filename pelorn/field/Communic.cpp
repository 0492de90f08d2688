/*
 * Builds Modbus requests, checks their replies, and keeps the shared communication log and the
 * polling thread. TModbusClient::Create picks an RTU, TCP or M-Bus client from the parameters. The
 * read, write and session methods each build a PDU and pass it to Transaction with the expected
 * reply length. They then check the length and echoed bytes and log the result code through
 * LogResult. The comm log is one lazily built object whose folder is a mutex-guarded string.
 * TCommThread owns a client, opens it on its own thread, calls the step function until told to
 * stop, then closes the client and calls the end function.
 */
#include "pelorn/field/Communic.h"

#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/ModbusTcpClient.h"
#include "platform/SerialPort.h"
#include "shared/CommLog.h"
#include "shared/MiscRout.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace pelorn {

namespace {

// Reads a big-endian word, as Modbus sends it: bytes 0x12 0x34 give 0x1234.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads a big-endian 32-bit value from four bytes, high byte first.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Appends the high byte first, the order Get16 reads back.
void Append16(std::vector<uint8_t>& pdu, unsigned value)
{
    pdu.push_back(uint8_t(value >> 8));
    pdu.push_back(uint8_t(value));
}

// Gives the serial parity letter used in the description: 1 is odd, 2 is even and any other value
// is none.
char ParityLetter(int32_t parity)
{
    switch (parity) {
    case 1:
        return 'o';
    case 2:
        return 'e';
    default:
        return 'n';
    }
}

int Logged(int result) { return LogResult(result); }

} // namespace

// Logs the code as four hex digits and returns it unchanged, so callers can return the call
// directly.
int LogResult(int result)
{
    CommLog("  Result: 0x%04X", unsigned(result));
    return result;
}

QString TModbusClientParams::GetDescription() const
{
    // Example: RTU on COM3 at 9600 baud with parity 2 and timeout 500 gives "Modbus RTU:
    // COM3,9600,e,8,1,500". The M-Bus text has no timeout, and an unknown protocol gives an empty
    // string.
    switch (Protocol) {
    case ModbusRtu:
        return QString::asprintf("Modbus RTU: %s,%u,%c,8,1,%u", qUtf8Printable(ComPort), unsigned(BaudRate),
                                 ParityLetter(Parity), unsigned(RtuTimeout));
    case ModbusTcp:
        return QString::asprintf("Modbus TCP: %s:%d,%u", qUtf8Printable(IpAddress), int(TcpPort),
                                 unsigned(TcpTimeout));
    case MBus:
        return QString::asprintf("Modbus RTU over M-Bus: %s,%u,%c,8,1", qUtf8Printable(ComPort), unsigned(BaudRate),
                                 ParityLetter(Parity));
    default:
        return QString();
    }
}

std::unique_ptr<TModbusClient> TModbusClient::Create(const TModbusClientParams& params)
{
    // An unknown protocol yields nullptr; TCommThread checks its client for null before each use.
    switch (params.Protocol) {
    case TModbusClientParams::ModbusRtu:
        return std::make_unique<TModbusRtuClient>(params.ComPort, params.BaudRate, params.Parity,
                                                  params.RtuTimeout);
    case TModbusClientParams::ModbusTcp:
        return std::make_unique<TModbusTcpClient>(params.IpAddress, params.TcpPort, params.TcpTimeout);
    case TModbusClientParams::MBus:
        return std::make_unique<TModbusMBusClient>(params.ComPort, params.BaudRate, params.Parity,
                                                   params.SecondaryAddressing);
    default:
        return nullptr;
    }
}

// In the base class, opening and closing a device do nothing and report success.
int TModbusClient::OpenDevice(uint8_t, uint32_t, int, bool) { return mbOk; }

int TModbusClient::CloseDevice(uint8_t, int) { return mbOk; }

int TModbusClient::ReadBits(uint8_t unitId, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* bytes)
{
    CommLog("- Read %s (unit id: %u, start address: 0x%04X, quantity: %u)",
            function == 1 ? "coils" : "discrete inputs", unsigned(unitId), unsigned(start), unsigned(quantity));
    // Coils pack eight to a byte: quantity 10 gives (9 >> 3) + 1 = 2 bytes.
    const int byteCount = ((int(quantity) - 1) >> 3) + 1;
    const uint8_t pdu[5] = {function, uint8_t(start >> 8), uint8_t(start), uint8_t(quantity >> 8),
                            uint8_t(quantity)};
    uint8_t reply[MaxReplyPdu];
    // The expected reply is the function code, the byte count and the packed bits. Transaction
    // receives length as the expected size, and length is checked again after the call.
    int length = byteCount + 2;
    const int result = Transaction(unitId, pdu, 5, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    if (length != byteCount + 2)
        return Logged(mbLength);
    // The reply's byte count must match the request before any data is copied; bytes must have
    // room for byteCount bytes.
    if (reply[1] != uint8_t(byteCount))
        return Logged(mbContent);
    std::memcpy(bytes, reply + 2, size_t(byteCount));
    return Logged(mbOk);
}

int TModbusClient::ReadRegisters(uint8_t unitId, uint8_t function, uint16_t start, uint16_t quantity,
                                 uint16_t* values)
{
    CommLog("- Read %s (unit id: %u, start address: 0x%04X, quantity: %u)",
            function == 3 ? "holding registers" : "input registers", unsigned(unitId), unsigned(start),
            unsigned(quantity));
    // The reply holds the function code, the byte count and two bytes per register: quantity 3
    // expects 8 bytes.
    const int expected = int(quantity) * 2 + 2;
    const uint8_t pdu[5] = {function, uint8_t(start >> 8), uint8_t(start), uint8_t(quantity >> 8),
                            uint8_t(quantity)};
    uint8_t reply[MaxReplyPdu];
    int length = expected;
    const int result = Transaction(unitId, pdu, 5, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    if (length != expected)
        return Logged(mbLength);
    if (reply[1] != uint8_t(quantity * 2))
        return Logged(mbContent);
    // Registers arrive high byte first; values must hold quantity entries.
    for (int i = 0; i < quantity; ++i)
        values[i] = Get16(reply + 2 + 2 * i);
    return Logged(mbOk);
}

int TModbusClient::WriteBits(uint8_t unitId, uint8_t function, uint16_t address, uint16_t quantity,
                             const uint8_t* bytes)
{
    std::vector<uint8_t> pdu{function};
    Append16(pdu, address);
    // Function 5 writes one coil as 0xFF00 for on and 0x0000 for off, reading only bytes[0].
    // Function 15 sends the quantity, the byte count and the packed bits.
    if (function == 5) {
        CommLog("- Write coil (unit id: %u, address: 0x%04X)", unsigned(unitId), unsigned(address));
        Append16(pdu, bytes[0] ? 0xFF00 : 0x0000);
    } else if (function == 15) {
        CommLog("- Write coils (unit id: %u, start address: 0x%04X, quantity: %u)", unsigned(unitId),
                unsigned(address), unsigned(quantity));
        const int byteCount = ((int(quantity) - 1) >> 3) + 1;
        Append16(pdu, quantity);
        pdu.push_back(uint8_t(byteCount));
        pdu.insert(pdu.end(), bytes, bytes + std::max(byteCount, 0));
    } else {
        // Any other function code sends nothing and reports success.
        return mbOk;
    }
    return CheckedWrite(unitId, pdu.data(), int(pdu.size()));
}

int TModbusClient::WriteRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t quantity,
                                  const uint16_t* values)
{
    std::vector<uint8_t> pdu{function};
    Append16(pdu, address);
    // Function 6 writes one register value. Function 16 sends the quantity, a byte count of 2 ×
    // quantity and the values high byte first. Other codes send nothing and report success.
    if (function == 6) {
        CommLog("- Write holding register (unit id: %u, address: 0x%04X)", unsigned(unitId), unsigned(address));
        Append16(pdu, values[0]);
    } else if (function == 16) {
        CommLog("- Write holding registers (unit id: %u, start address: 0x%04X, quantity: %u)", unsigned(unitId),
                unsigned(address), unsigned(quantity));
        Append16(pdu, quantity);
        pdu.push_back(uint8_t(quantity * 2));
        for (int i = 0; i < quantity; ++i)
            Append16(pdu, values[i]);
    } else {
        return mbOk;
    }
    return CheckedWrite(unitId, pdu.data(), int(pdu.size()));
}

int TModbusClient::CheckedWrite(uint8_t unitId, const uint8_t* pdu, int pduLength)
{
    uint8_t reply[MaxReplyPdu];
    // Every write reply is 5 bytes: the function code plus the four request bytes after it
    // (address and value, or address and quantity). Those four bytes must match byte for byte; the
    // function code byte is not compared.
    int length = 5;
    const int result = Transaction(unitId, pdu, pduLength, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    if (length != 5)
        return Logged(mbLength);
    if (std::memcmp(reply + 1, pdu + 1, 4) != 0)
        return Logged(mbContent);
    return Logged(mbOk);
}

int TModbusClient::Session(uint8_t unitId, uint8_t function, bool enter, const QString& name,
                           const QString& accessCode)
{
    CommLog("- %s %s session (unit id: %u)", enter ? "Enter" : "Exit", qUtf8Printable(name), unsigned(unitId));
    // The second byte is 0 to enter and 1 to exit, followed by the access code as Latin-1 bytes.
    // The 2-byte reply must echo both leading bytes.
    std::vector<uint8_t> pdu{function, uint8_t(enter ? 0 : 1)};
    const QByteArray code = accessCode.toLatin1();
    pdu.insert(pdu.end(), code.begin(), code.end());
    uint8_t reply[MaxReplyPdu];
    int length = 2;
    const int result = Transaction(unitId, pdu.data(), int(pdu.size()), reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    if (length != 2)
        return Logged(mbLength);
    if (reply[0] != pdu[0] || reply[1] != pdu[1])
        return Logged(mbContent);
    return Logged(mbOk);
}

// Service sessions use function 100; the diagnostic session uses function 104.
int TModbusClient::EnterServiceSession(uint8_t unitId) { return Session(unitId, 100, true, QStringLiteral("service")); }

int TModbusClient::ExitServiceSession(uint8_t unitId) { return Session(unitId, 100, false, QStringLiteral("service")); }

int TModbusClient::EnterDiagnosticSession(uint8_t unitId)
{
    return Session(unitId, 104, true, QStringLiteral("diagnostic"));
}

// Replies of function 104: function code, sub-function (not compared), word count c, 2c data bytes. Every read
// checks that the reply holds all the bytes it takes: a short one must not hand out stale buffer contents.
int TModbusClient::ReadIdCode(uint8_t unitId, uint32_t& idCode)
{
    CommLog("- Read id code (unit id: %u)", unsigned(unitId));
    const uint8_t pdu[2] = {104, 2};
    uint8_t reply[MaxReplyPdu];
    // Seven bytes are expected: function, sub-function, a word count that must be 2, then the
    // four-byte id code.
    int length = 7;
    const int result = Transaction(unitId, pdu, 2, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    // The count byte is checked before the full length, so a short reply (mbLength) is told apart
    // from a wrong word count (mbContent).
    if (length < 3)
        return Logged(mbLength);
    if (reply[2] != 2)
        return Logged(mbContent);
    if (length < 7)
        return Logged(mbLength);
    idCode = Get32(reply + 3);
    return Logged(mbOk);
}

int TModbusClient::ReadObjectCode(uint8_t unitId, uint16_t& objectCode)
{
    CommLog("- Read object code (unit id: %u)", unsigned(unitId));
    const uint8_t pdu[2] = {104, 3};
    uint8_t reply[MaxReplyPdu];
    // Five bytes are expected: function, sub-function, a word count that must be 1, then the
    // two-byte object code.
    int length = 5;
    const int result = Transaction(unitId, pdu, 2, reply, MaxReplyPdu, length);
    if (result != mbOk)
        return Logged(result);
    if (length < 3)
        return Logged(mbLength);
    if (reply[2] != 1)
        return Logged(mbContent);
    if (length < 5)
        return Logged(mbLength);
    objectCode = Get16(reply + 3);
    return Logged(mbOk);
}

int TModbusClient::AnnouncedRead(uint8_t unitId, uint8_t subFunction, uint8_t* reply, int& length)
{
    const uint8_t pdu[2] = {104, subFunction};
    // Length starts at zero because, unlike the fixed-size reads, the expected size comes from the
    // word count in the reply.
    length = 0;
    // The word count sits in the fourth frame byte, behind unit id, function code and sub-function.
    return Transaction(unitId, pdu, 2, reply, 255, length, 4, 2);
}

int TModbusClient::ReadProductName(uint8_t unitId, QString& text)
{
    CommLog("- Read product name (unit id: %u)", unsigned(unitId));
    uint8_t reply[MaxReplyPdu];
    int length = 0;
    const int result = AnnouncedRead(unitId, 6, reply, length);
    if (result != mbOk)
        return Logged(result);
    if (length < 3)
        return Logged(mbLength);
    // The last word of the 2c data bytes is a suffix, and the bytes before it are the name with
    // leading zero bytes skipped. Example: c = 4 with data 0, 0, 'A', 'B', 'C', 'D', 'E', 'F'
    // gives name "ABCD" and suffix "EF", appended as "EF-ABCD". The method appends to text and
    // does not clear it first.
    const int c = reply[2];
    if (c < 2)
        return Logged(mbContent);
    if (length < 3 + 2 * c)
        return Logged(mbLength);
    const uint8_t* data = reply + 3;
    int first = 0;
    const int nameEnd = 2 * c - 2;
    while (first < nameEnd && data[first] == 0)
        ++first;
    const QString name = QString::fromLatin1(reinterpret_cast<const char*>(data + first), nameEnd - first);
    const QString suffix = QString::fromLatin1(reinterpret_cast<const char*>(data + nameEnd), 2);
    text += suffix + u'-' + name;
    return Logged(mbOk);
}

int TModbusClient::ReadVersions(uint8_t unitId, uint32_t* values, int& count)
{
    CommLog("- Read versions (unit id: %u)", unsigned(unitId));
    uint8_t reply[MaxReplyPdu];
    int length = 0;
    const int result = AnnouncedRead(unitId, 5, reply, length);
    if (result != mbOk)
        return Logged(result);
    // At least 15 bytes are required: the 3 header bytes plus 12 data bytes.
    if (length < 15)
        return Logged(mbLength);
    const int c = reply[2];
    if (c % 6 != 0)
        return Logged(mbContent);
    // Each version takes two words, so c words hold c / 2 values. Count enters as the room in
    // values and leaves as the number stored. Example: c = 6 and count 8 store 3 values, which
    // needs 3 + 12 = 15 bytes.
    const int stored = std::min(c / 2, std::max(count, 0));
    if (length < 3 + 4 * stored)
        return Logged(mbLength);
    for (int i = 0; i < stored; ++i)
        values[i] = Get32(reply + 3 + 4 * i);
    count = stored;
    return Logged(mbOk);
}

// A negative count is treated as zero.
QString FormatHexBytes(const uint8_t* bytes, int count) { return HexDump(bytes, uint32_t(std::max(count, 0))); }

bool ListSerialPorts(QStringList& list) { return platform::listSerialPorts(list); }

namespace {

// The folder is read by the log through CommLogFolder and written by SetCommLogFolder, and both go
// through this mutex.
std::mutex logFolderMutex;
QString logFolder;   // guarded by logFolderMutex

QString CommLogFolder()
{
    std::lock_guard lock(logFolderMutex);
    return logFolder;
}

} // namespace

CommLogFile& TheCommLog()
{
    // Built on first use. It receives CommLogFolder as a function rather than the folder itself,
    // so a folder set later by SetCommLogFolder can still be read through it.
    static CommLogFile log(QStringLiteral("Pelorn_comm_"), CommLogFolder);
    return log;
}

void SetCommLogFolder(const QString& folder)
{
    std::lock_guard lock(logFolderMutex);
    logFolder = folder;
}

bool OpenCommLog() { return TheCommLog().open(); }

void CommLogV(const char* format, va_list args) { TheCommLog().lineV(format, args); }

void CommLogFrame(const char* prefix, const uint8_t* bytes, int count) { TheCommLog().frameLine(prefix, bytes, count); }

void CommLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CommLogV(format, args);
    va_end(args);
}

void CloseCommLog() { TheCommLog().close(); }

TCommThread::TCommThread(const TModbusClientParams& params, bool freeOnTerminate, bool startSuspended,
                         EndFunction end, void* user, StepFunction step)
    : m_params(params), m_client(TModbusClient::Create(params)), m_step(std::move(step)), m_end(std::move(end)),
      m_user(user)
{
    // Each thread opens the comm log here and closes it in the destructor. All members are set
    // before start(), so a thread started at once sees the client and both functions.
    setFreeOnTerminate(freeOnTerminate);
    OpenCommLog();
    if (!startSuspended)
        start();
}

TCommThread::~TCommThread()
{
    // A free-on-terminate thread is destroyed on its own thread, after execute() has returned.
    if (!freeOnTerminate()) {
        // A thread that is not freed on termination is stopped and waited for here, so execute()
        // has finished with the client before it is released.
        terminate();
        waitFor();
    }
    m_client.reset();
    CloseCommLog();
}

void TCommThread::PauseUntil(std::optional<uint32_t> tick)
{
    // This only takes effect from within a step, because execute() clears the flag before each
    // step and reads it afterwards. A tick sleeps until that tick; an empty value sleeps until the
    // thread is woken.
    m_pauseSet = true;
    m_pauseTick = tick;
}

void TCommThread::execute()
{
    setCurrentThreadName(QStringLiteral("CommThread"));
    if (m_client)
        m_client->Open();
    // Without PauseUntil the loop rests 1 ms between steps. A step returning true ends the loop
    // after the current round.
    while (!terminated()) {
        m_pauseSet = false;
        if (m_step && m_step(*this, m_user))
            terminate();
        if (!m_pauseSet)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else if (m_pauseTick)
            sleepUntilTick(*m_pauseTick);
        else
            sleepUntilWoken();
    }
    // The client is closed on the same thread that opened it, before the end function runs.
    if (m_client)
        m_client->Close();
    if (m_end)
        m_end(*this, m_user);
}

} // namespace pelorn

