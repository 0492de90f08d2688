#include "dravik/field/Communic.h"

#include "dravik/field/Globals.h"
#include "platform/Clock.h"
#include "platform/Crc16.h"
#include "platform/SerialPort.h"
#include "shared/MiscRout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace dravik {

namespace {

using std::chrono::milliseconds;

void Put16(uint8_t* p, unsigned value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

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
    // Never destroyed: a loop that ends during static finalisation still logs.
    static CommLogFile* const log = new CommLogFile(
        QStringLiteral("Dravik_comm_"), [] { return global::Config.appDataDir; },
        [] { return global::CmdLineSwitches.nobuflog; });
    return *log;
}

bool OpenCommLog() { return CommLogState().open(); }

void CloseCommLog() { CommLogState().close(); }

QString BytesToHex(const uint8_t* bytes, uint32_t count) { return HexDump(bytes, count); }

// ---- ports

bool ListComPorts(QStringList& list) { return platform::listSerialPorts(list); }

QString FindInterfaceComPort(const QStringList* list)
{
    static const char* const accepted[] = {"Tevra Interface", "Tevra Display", "Lumaro Yelb Interface",
                                           "Lumaro Yelb Display"};
    QStringList own;
    if (!list) {
        if (!ListComPorts(own))
            return {};
        list = &own;
    }
    for (const QString& entry : *list) {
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

TModbusClient::~TModbusClient() { Close(); }

uint16_t TModbusClient::Crc16(const uint8_t* bytes, uint32_t length) { return platform::crc16Modbus(bytes, length); }

void TModbusClient::SetPort(const QString& name)
{
    PortName = name.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ? FindInterfaceComPort() : name;
}

bool TModbusClient::Open()
{
    if (PortHandle)
        Close();
    uint32_t code = mbOk;
    QString message;
    auto port = std::make_unique<platform::SerialPort>();
    switch (port->open(PortName)) {
    case platform::SerialPort::OpenResult::OpenFailed:
        code = mbOpenFailed;
        message = port->errorString();
        break;
    case platform::SerialPort::OpenResult::SettingsUnreadable:
        code = mbSettingsUnreadable;
        message = port->errorString();
        PortHandle = std::move(port);
        Close();
        break;
    case platform::SerialPort::OpenResult::Opened: {
        platform::SerialLineSettings line;
        line.baudRate = 38400;
        line.dtr = line.rts = true;
        if (port->configure(line)) {
            PortHandle = std::move(port);
        } else {
            code = mbSettingsRefused;
            message = port->errorString();
            PortHandle = std::move(port);
            Close();
        }
        break;
    }
    }
    if (code == mbOk)
        CommLog("- Open COM port %s: %s", PortName, QStringLiteral("OK"));
    else
        CommLog("- Open COM port %s: %s", PortName,
                platform::formatPrintf(QStringLiteral("ERROR 0x%04X: %s"), code, message).value_or(message));
    return code == mbOk;
}

void TModbusClient::Close()
{
    if (PortHandle) {
        CommLog("- Close COM port %s", PortName);
        PortHandle->close();
        PortHandle.reset();
    }
    PortName.clear();
}

bool TModbusClient::IsOpen() const { return PortHandle && PortHandle->isOpen(); }

bool TModbusClient::DropVanished()
{
    if (!PortHandle || !PortHandle->vanished())
        return false;
    Close();
    return true;
}

uint32_t TModbusClient::Receive(uint8_t* into, uint32_t count)
{
    if (count == 0 || !IsOpen())
        return 0;
    const int64_t n = PortHandle->read(into, count, milliseconds(Timeout));
    return n > 0 ? uint32_t(n) : 0;
}

uint32_t TModbusClient::Transaction(uint8_t slave, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                                    uint32_t replyCapacity, uint32_t& expectedLength, uint32_t lengthBytePos,
                                    uint32_t lengthMultiplier)
{
    if (!IsOpen())
        return mbNotOpen;
    if (requestLength > MaxPdu)
        return mbRequestTooLong;

    std::array<uint8_t, MaxPdu + 3> frame;
    frame[0] = slave;
    std::memcpy(frame.data() + 1, request, requestLength);
    const uint16_t crc = Crc16(frame.data(), requestLength + 1);
    frame[requestLength + 1] = uint8_t(crc);
    frame[requestLength + 2] = uint8_t(crc >> 8);
    const uint32_t frameLength = requestLength + 3;

    if (LastRequestFailed) {
        // A late reply to the failed request has arrived by then; the purge below drops it.
        const uint32_t elapsed = platform::tickCount() - LastSendTick;
        if (elapsed < Timeout)
            std::this_thread::sleep_for(milliseconds(Timeout - elapsed));
    }
    LastSendTick = platform::tickCount();
    PortHandle->purge();

    CommLog("   -> %s", BytesToHex(frame.data(), frameLength));
    const int64_t written = PortHandle->write(frame.data(), frameLength, milliseconds(50 + frameLength));
    if (written != int64_t(frameLength)) {
        DropVanished();
        return mbWriteFailed;
    }

    // Exact lengths, so a complete reply never waits for the time-out. Nothing is read past the buffer: a reply
    // that would not fit is reported as too long, and its rest goes with the next request's purge.
    std::array<uint8_t, RxBufferSize> rx;
    bool overflow = false;
    auto bounded = [&](uint32_t total) {
        if (total > RxBufferSize) {
            overflow = true;
            return RxBufferSize;
        }
        return total;
    };
    uint32_t total = bounded(expectedLength > 0 ? expectedLength + 3 : RxBufferSize);
    uint32_t got = Receive(rx.data(), 5);
    if (got == 5 && !(rx[1] & 0x80)) {
        const uint32_t p = std::min(lengthBytePos, RxBufferSize);
        if (p > 0) {
            if (got < p)
                got += Receive(rx.data() + got, p - got);
            if (got >= p)
                total = bounded(p + lengthMultiplier * rx[p - 1] + 2);
        }
        if (total > got)
            got += Receive(rx.data() + got, total - got);
    }
    CommLog("   <- %s", BytesToHex(rx.data(), got));
    DropVanished();

    if (got < 5)
        return mbNoReply;
    if (overflow)
        return mbReplyTooLong;
    if (Crc16(rx.data(), got) != 0)
        return mbCrc;
    if (rx[0] != slave)
        return mbOtherSlave;
    if (got - 3 > replyCapacity)
        return mbReplyTooLong;
    std::memcpy(reply, rx.data() + 1, got - 3);
    expectedLength = got - 3;

    if (rx[1] == request[0])
        return mbOk;
    if ((rx[1] & 0x7F) == request[0])
        return mbFunction + rx[2];
    return mbFunction;
}

uint32_t TModbusClient::Finish(uint32_t result)
{
    LastRequestFailed = result != mbOk;
    CommLog("  Result: 0x%04X", result);
    return result;
}

uint32_t TModbusClient::ReadBits(uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* bits)
{
    CommLog("- Read %s (start address: 0x%04X, quantity: %u)", QString::fromLatin1(AreaName(function)), start,
            quantity);
    const uint32_t byteCount = (uint32_t(quantity) - 1) / 8 + 1;
    uint8_t request[5] = {function};
    Put16(request + 1, start);
    Put16(request + 3, quantity);
    std::array<uint8_t, MaxPdu> reply;
    uint32_t length = byteCount + 2;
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
    CommLog("- Read %s (start address: 0x%04X, quantity: %u)", QString::fromLatin1(AreaName(function)), start,
            quantity);
    uint8_t request[5] = {function};
    Put16(request + 1, start);
    Put16(request + 3, quantity);
    std::array<uint8_t, MaxPdu> reply;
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
        uint8_t request[5] = {5, 0, 0, uint8_t(bytes[0] ? 0xFF : 0x00), 0};
        Put16(request + 1, address);
        return WriteTransaction(slave, request, 5);
    }
    if (function != 15)
        return mbOk;
    CommLog("- Write coils (start address: 0x%04X, quantity: %u)", address, quantity);
    const uint32_t byteCount = (uint32_t(quantity) - 1) / 8 + 1;
    std::array<uint8_t, MaxPdu + 1> request{15};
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
    const uint32_t count = std::min<uint32_t>(quantity, (MaxPdu + 1 - 6) / 2);
    Put16(request.data() + 1, address);
    Put16(request.data() + 3, quantity);
    request[5] = uint8_t(2 * quantity);
    for (uint32_t i = 0; i < count; ++i)
        Put16(request.data() + 6 + 2 * i, values[i]);
    return WriteTransaction(slave, request.data(), 6 + 2 * count);
}

// ---- thread

TCommThread::TCommThread(TCallback callback, void* userData)
    : Client(std::make_unique<TModbusClient>()), Callback(std::move(callback)), UserData(userData)
{
    OpenCommLog();
}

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
    WantedPort = Client->PortName;
}

void TCommThread::execute()
{
    setCurrentThreadName(QStringLiteral("CommThread"));
    while (!terminated()) {
        // The client forgets its name after a failed open; the thread keeps the wanted one.
        if (WantedPort != Client->PortName || !Client->IsOpen()) {
            if (Client->IsOpen())
                Client->Close();
            Client->PortName = WantedPort;
            Client->Open();
        }
        if (Callback && Callback(this, UserData))
            terminate();
        sleepUnlessTerminated(milliseconds(1));
    }
    Client->Close();
}

} // namespace dravik
