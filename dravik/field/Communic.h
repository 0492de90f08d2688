#pragma once

#include "platform/RetryBackoff.h"
#include "platform/RtuLateReplies.h"
#include "platform/Thread.h"
#include "shared/CommLog.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
    mbContent = 1026,            // reply content does not match the request (echo, byte count, status)
    mbPageStatus = 1027,         // paged read: the reply's status byte is not 1
    mbOtherPage = 1028,          // paged read: the reply is for another page
    mbCountMismatch = 1029,      // a count or length byte of the reply does not match the reply's length
    mbNameCount = 1030,          // group name: word count outside 2-18
    mbNameEnd = 1031,            // group name: the last word is not the terminating zero
    mbTunnelFunction = 1280,     // tunnel: the module's reply carries another function code; 1280 + x: exception x
};

// Session codes of the interface and the modules.
enum TSessionCode : uint8_t {
    scService = 100,
    scFactory = 102,             // modules only; entered with the factory access code
    scConfiguration = 103,
    scDiagnostic = 104,
    scCustomer = 106,            // the interface only; entered with the customer access code
    scPowerbus = 107,            // modules only
};

// The interface's fixed slave address.
constexpr uint8_t InterfaceSlave = 248;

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
    // Opens and configures PortName; logs "- Open COM port %s: %s" (a failure only with logFailure). Codes 256,
    // 512, 513 leave it closed.
    bool Open(bool logFailure = true);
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

    // ---- the interface's own requests. Access codes come from global::Secrets, go out only on entering, and
    // show as "**" in the log's frame lines.

    // Logs "- Enter|Exit <name> session"; the reply must echo the request's first two bytes.
    uint32_t SessionRequest(uint8_t slave, uint8_t code, bool enter, const QString& name,
                            const QString* accessCode = nullptr);
    uint32_t ServiceSession(uint8_t slave, bool enter);
    uint32_t ConfigurationSession(uint8_t slave, bool enter);
    uint32_t DiagnosticSession(uint8_t slave, bool enter);
    uint32_t CustomerSession(uint8_t slave, bool enter);
    // The configuration and link tables, page by page into bytes; a table past capacity ends with 516.
    uint32_t ReadConfiguration(uint8_t slave, uint8_t* bytes, uint32_t capacity, uint32_t& count);
    uint32_t ReadLinks(uint8_t slave, uint8_t* bytes, uint32_t capacity, uint32_t& count);
    uint32_t ReadInterfaceObjectCode(uint8_t slave, uint16_t& objectCode);
    // count in: room in values; out: the values stored (3, 6 or 9 in a valid reply, at most the room).
    uint32_t ReadInterfaceVersions(uint8_t slave, uint32_t* values, uint32_t& count);
    uint32_t AssignInterfaceAddress(uint8_t slave, uint8_t address);
    uint32_t ReadInterfaceGroupName(uint8_t slave, uint8_t group, QString& name);
    uint32_t WriteInterfaceGroupName(uint8_t slave, uint8_t group, const QString& name);

    // ---- modules, through the interface's tunnel by (group, object code); group 0 with object code 0 is the
    // broadcast, which only the interface answers.

    uint32_t ModuleSessionRequest(uint8_t slave, uint8_t group, uint16_t objectCode, uint8_t code, bool enter,
                                  const QString& name, const QString* accessCode = nullptr);
    uint32_t ModuleServiceSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter);
    uint32_t ModuleConfigurationSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter);
    uint32_t ModuleDiagnosticSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter);
    uint32_t ModulePowerbusSession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter);
    uint32_t ModuleFactorySession(uint8_t slave, uint8_t group, uint16_t objectCode, bool enter);
    uint32_t ReadModuleVersions(uint8_t slave, uint8_t group, uint16_t objectCode, uint32_t* values,
                                uint32_t& count);
    uint32_t SetModuleDiagnosticLed(uint8_t slave, uint8_t group, uint16_t objectCode, bool on);
    uint32_t AssignModuleAddress(uint8_t slave, uint64_t idCode, uint8_t address);
    uint32_t AssignModuleDipSwitches(uint8_t slave, uint64_t idCode, uint8_t configuration);
    // Trigger address 0 prepares the module for a link test; any other runs the test with it.
    uint32_t TestModuleLink(uint8_t slave, uint8_t group, uint16_t objectCode, uint16_t triggerAddress);
    uint32_t StartPnlProgramming(uint8_t slave);
    uint32_t SendLinkCommand(uint8_t slave, uint8_t group1, uint16_t objectCode1, uint64_t idCode1, uint8_t group2,
                             uint16_t objectCode2, uint64_t idCode2, bool link);
    uint32_t ReadModuleDipSwitches(uint8_t slave, uint8_t group, uint16_t objectCode, uint64_t idCode,
                                   uint8_t& state, uint8_t& secondByte);
    uint32_t ReadDisplayGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode, uint8_t group,
                                  QString& name);
    uint32_t WriteDisplayGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode, uint8_t group,
                                   const QString& name);

    // ---- low-level pieces: no log lines of their own, LastRequestFailed left to the caller.

    // One inner PDU to the module at (group, objectCode). innerReplyLength in: the fixed inner reply length or 0
    // (then lengthBytePos, 1-based in the inner reply's frame, gives its count byte); out: the inner reply's
    // length. A broadcast returns no inner reply. An inner reply past innerCapacity gives 516, nothing copied.
    uint32_t TunnelRequest(uint8_t slave, uint8_t group, uint16_t objectCode, const uint8_t* inner,
                           uint32_t innerLength, uint8_t* innerReply, uint32_t innerCapacity,
                           uint32_t& innerReplyLength, uint32_t lengthBytePos, uint32_t lengthMultiplier);
    // Pages 1, 2, ... of [prefix][0][page] appended to bytes until a reply's page reaches its page count.
    uint32_t PagedRead(uint8_t slave, const uint8_t prefix[2], uint8_t* bytes, uint32_t capacity, uint32_t& count);
    // Display group 0 is the interface itself (a direct request); any other the display module through the tunnel.
    uint32_t ReadGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode, uint8_t group,
                           QString& name);
    uint32_t WriteGroupName(uint8_t slave, uint8_t displayGroup, uint16_t displayObjectCode, uint8_t group,
                            const QString& name);

private:
    // Frame bytes [maskFrom, maskFrom + maskCount) show as "**" in the next transaction's sent-frame line.
    uint32_t m_maskFrom = 0;
    uint32_t m_maskCount = 0;
    platform::RtuLateReplies m_lateReplies;
    // A pseudo-terminal never comes back: once the open one vanished, a later one the system numbers alike under
    // its name belongs to someone else (another program's simulated bus). Kept across reopen attempts.
    struct TPtyIdentity {
        QString name;
        uint64_t device = 0;
    };
    std::optional<TPtyIdentity> m_openPty;
    std::optional<TPtyIdentity> m_lostPty;

    uint32_t ReadVersions(uint8_t slave, uint8_t group, uint16_t objectCode, bool tunnel, uint32_t* values,
                          uint32_t& count);
    // A module request whose reply is the request itself; logs the result.
    uint32_t EchoedModuleRequest(uint8_t slave, uint8_t group, uint16_t objectCode, const uint8_t* request,
                                 uint32_t length);
    // A broadcast to the modules, answered by the interface alone; logs the result.
    uint32_t BroadcastModuleRequest(uint8_t slave, const uint8_t* request, uint32_t length);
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
// Each cycle opens the port when it is not open and runs the callback once. A port that cannot be opened (an
// interface unplugged) is tried again ever less often, up to every few seconds, its failure logged only once until
// it opens again.
class TCommThread : public platform::Thread {
public:
    // One cycle of the task; true when the task is complete.
    using TCallback = std::function<bool(TCommThread* thread, void* userData)>;

    TCommThread(TCallback callback, void* userData);
    ~TCommThread() override;

    // Resolves the name through the client ("auto" included) and keeps the result as the wanted port.
    void SetPort(const QString& name);

    // For a callback with nothing to do until a tick: the sleep after it lasts until the tick count reaches tick,
    // or, without one, until Wake(); while the port is not open, until its next open attempt at the latest. Without
    // this call the sleep is 1 ms. Called from the callback only.
    void PauseUntil(std::optional<uint32_t> tick);
    // Ends the sleep after the callback now, or the next one when the thread is busy; from any other thread.
    void Wake() { wake(); }

    std::unique_ptr<TModbusClient> Client;
    TCallback Callback;
    void* UserData = nullptr;
    QString WantedPort;

protected:
    void execute() override;

private:
    // The cycle's sleep after the callback.
    void Pause();

    static constexpr uint32_t FirstReopenPauseMs = 50;
    static constexpr uint32_t LongestReopenPauseMs = 4000;
    platform::RetryBackoff m_reopen{FirstReopenPauseMs, LongestReopenPauseMs};
    // The sleep the callback asked for; used on the thread only.
    bool m_pauseSet = false;
    std::optional<uint32_t> m_pauseTick;
};

// The communication log: "Dravik_comm_yyyymmdd-hhnn.log" in the application-data folder, unbuffered with
// "nobuflog". Callable from any thread.
CommLogFile& CommLogState();
bool OpenCommLog();
void CloseCommLog();
// One line, printf-style ("%s" takes texts, "%016Lx" 64-bit values), the format checked against the arguments
// when compiled; nothing is formatted while the log takes no lines.
template <typename... Args>
void CommLog(commlog::Format<std::type_identity_t<Args>...> format, const Args&... args)
{
    CommLogState().formatLine(format, args...);
}
// "%02X " for each byte, the last blank removed.
QString BytesToHex(const uint8_t* bytes, uint32_t count);

} // namespace dravik
