#pragma once

#include "platform/Thread.h"
#include "shared/CommLog.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class SerialPort;
}

namespace dravik {

// Results of TModbusClient requests. The high byte groups them: 0x1xx the port is unusable (field operations stop
// at once), 0x2xx the reply frame is bad, 0x3xx the slave answered otherwise (768 + x: exception x), 0x4xx the
// reply content is wrong.
enum TModbusResult : uint32_t {
    mbOk = 0,
    mbOpenFailed = 256,          // opening the port failed (Open only)
    mbNotOpen = 257,             // request on a port that is not open
    mbRequestTooLong = 258,      // request PDU longer than 253 bytes; nothing sent
    mbWriteFailed = 259,         // writing the frame failed or was incomplete
    mbSettingsUnreadable = 512,  // the port's current settings could not be read (Open only)
    mbSettingsRefused = 513,     // Open: applying the line settings failed
    mbNoReply = 513,             // transaction: fewer than 5 bytes received within the time-out
    mbCrc = 514,                 // CRC error in the reply
    mbOtherSlave = 515,          // the reply comes from another slave address
    mbReplyTooLong = 516,        // the reply does not fit the caller's buffer or the receive buffer
    mbFunction = 768,            // the reply carries another function code; 768 + x: exception x
    mbLength = 1025,             // reply PDU length differs from the expected length
    mbContent = 1026,            // reply content does not match the request (echo, byte count)
};

// True for the codes that mean the port is unusable.
constexpr bool IsPortFailure(uint32_t result) { return (result & 0xFF00) == 0x100; }

// The Modbus RTU master of the link to the Tevra interface: 38400 8N1, DTR and RTS on, one request at a time,
// every request and frame in the communication log. Owned and used by one thread at a time; no lock. Never throws.
class TModbusClient {
public:
    static constexpr uint32_t MaxPdu = 253;
    static constexpr uint32_t RxBufferSize = 256;   // slave address, at most 253 PDU bytes, CRC

    TModbusClient();
    ~TModbusClient();
    TModbusClient(const TModbusClient&) = delete;
    TModbusClient& operator=(const TModbusClient&) = delete;

    std::unique_ptr<platform::SerialPort> PortHandle;   // exists from Open to Close
    QString PortName;                                   // "ttyUSB0" or a device path; empty when none
    uint32_t Timeout = 600;                             // reply time-out of each read call, ms
    uint32_t LastSendTick = 0;                          // platform tick count when the last request was sent
    bool LastRequestFailed = false;

    // Stores the port name; "auto" (any case) becomes the interface's port, or empty when none is found.
    void SetPort(const QString& name);
    // Opens and configures PortName; logs "- Open COM port %s: %s". Codes 256, 512, 513 leave it closed.
    bool Open();
    // Closes the port if open (logging "- Close COM port %s"); PortName becomes empty in every case.
    void Close();
    bool IsOpen() const;

    // One request PDU (function code first) and one reply. expectedLength in: the fixed reply PDU length or 0;
    // out: the reply PDU length received (set once the frame passed its checks). lengthBytePos: 0, or the 1-based
    // position in the reply frame of a count byte; each count unit stands for lengthMultiplier bytes.
    uint32_t Transaction(uint8_t slave, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                         uint32_t replyCapacity, uint32_t& expectedLength, uint32_t lengthBytePos,
                         uint32_t lengthMultiplier);

    // Functions 1 and 2: (quantity - 1) / 8 + 1 packed bytes into bits.
    uint32_t ReadBits(uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* bits);
    // Functions 3 and 4: quantity registers (at most 125) into values.
    uint32_t ReadRegisters(uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint16_t* values);
    // Function 7.
    uint32_t ReadExceptionStatus(uint8_t slave, uint8_t& status);
    // Function 5 (one coil, on when bytes[0] is non-zero) or 15 (quantity packed bits); any other function
    // sends nothing and returns 0.
    uint32_t WriteCoils(uint8_t slave, uint8_t function, uint16_t address, uint16_t quantity, const uint8_t* bytes);
    // Function 6 (values[0]) or 16 (quantity values); any other function sends nothing and returns 0.
    uint32_t WriteRegisters(uint8_t slave, uint8_t function, uint16_t address, uint16_t quantity,
                            const uint16_t* values);

    static uint16_t Crc16(const uint8_t* bytes, uint32_t length);

private:
    // Sends a write request and checks the 5-byte echo of its first four bytes after the function code.
    uint32_t WriteTransaction(uint8_t slave, const uint8_t* request, uint32_t length);
    uint32_t Finish(uint32_t result);
    // Reads up to count bytes into the receive buffer within the time-out; the bytes that came.
    uint32_t Receive(uint8_t* into, uint32_t count);
    // Closes the port after its device vanished; true when it did.
    bool DropVanished();
};

// Appends "name=description" for each present serial port; false (list unchanged) when they cannot be listed.
bool ListComPorts(QStringList& list);
// The name of the first listed port whose description is one of the interface descriptions (whole text, any
// case); empty when none. Without a list it lists the ports itself.
QString FindInterfaceComPort(const QStringList* list = nullptr);

// The worker thread of the field operations and the variables loop. Created suspended with a client of its own;
// the owner sets the port and starts it, and destroys it only after it finished. Construction opens the
// communication log; destruction closes the client's port, frees the client and closes the log.
class TCommThread : public platform::Thread {
public:
    // One cycle of the task; true when the task is complete.
    using TCallback = std::function<bool(TCommThread* thread, void* userData)>;

    TCommThread(TCallback callback, void* userData);
    ~TCommThread() override;

    // Resolves the name through the client ("auto" included) and keeps the result as the wanted port.
    void SetPort(const QString& name);

    std::unique_ptr<TModbusClient> Client;
    TCallback Callback;
    void* UserData = nullptr;
    QString WantedPort;

protected:
    void execute() override;
};

// The communication log: "Dravik_comm_yyyymmdd-hhnn.log" in the application-data folder, unbuffered with
// "nobuflog". Callable from any thread.
CommLogFile& CommLogState();
bool OpenCommLog();
void CloseCommLog();
// One line, printf-style ("%s" takes texts, "%016Lx" 64-bit values).
template <typename... Args>
void CommLog(const char* format, const Args&... args)
{
    CommLogState().linef(QString::fromUtf8(format), args...);
}
// "%02X " for each byte, the last blank removed.
QString BytesToHex(const uint8_t* bytes, uint32_t count);

} // namespace dravik
