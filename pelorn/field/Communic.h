#pragma once

#include "platform/Thread.h"

#include <QString>
#include <QStringList>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CommLogFile;

// Pelorn's field link: the channel, the clients of its three protocols, the request operations every meter task
// uses, the communication thread that runs one task, and the communication log.
namespace pelorn {

// Results of the clients and request operations. The high byte groups them: 0x1xx the port or connection,
// 0x2xx the frame, 0x3xx a Modbus exception (768 + code), 0x4xx the reply content.
enum TModbusResult : int {
    mbOk = 0,
    mbOpenFailed = 256,        // the port could not be opened (log line of a failed open only)
    mbNotOpen = 257,           // channel not open, or the connection failed during the exchange
    mbRequestTooLong = 258,    // the request does not fit a frame; nothing was sent
    mbNoReply = 259,           // RTU: the write failed; TCP: no reply byte within the read time-out
    mbReadSettings = 512,      // the port's line settings could not be read (log line of a failed open only)
    mbShortReply = 513,        // reply too short; also a port whose settings were refused (open log line)
    mbDamaged = 514,           // RTU: CRC wrong; TCP: transaction id neither the request's nor a late reply's
    mbFrame = 515,             // TCP: protocol id not 0
    mbIncomplete = 516,        // TCP: the time-out ended a frame before its announced length
    mbUnitOrSize = 517,        // RTU: reply from another unit; TCP: reply PDU larger than the buffer
    mbBufferTooSmall = 518,    // RTU: reply PDU larger than the buffer
    mbFunction = 768,          // unexpected function code; 768 + x: Modbus exception x
    mbLength = 1025,           // reply length not as expected
    mbContent = 1026,          // reply content not as expected
};

// The port family: every retry loop stops at once on these instead of trying again.
constexpr bool IsPortFailure(int result) { return (result & 0xFF00) == 0x100; }

// One communication channel; a plain record copied by value.
struct TModbusClientParams {
    enum Protocol : int32_t { ModbusRtu = 0, ModbusTcp = 1, MBus = 2 };

    int32_t Protocol = ModbusRtu;
    QString ComPort;
    uint16_t BaudRate = 9600;
    int32_t Parity = 0;            // 0 none, 1 odd, 2 even
    uint32_t RtuTimeout = 1000;    // ms
    QString IpAddress;
    int32_t TcpPort = 502;
    uint32_t TcpTimeout = 1000;    // ms
    bool SecondaryAddressing = false;

    // The channel in log lines and titles, e.g. "Modbus RTU: COM3,19200,e,8,1,500"; empty for an unknown protocol.
    QString GetDescription() const;
};

// The client of one channel, used by one thread at a time. Request operations never throw: they return 0 or a
// TModbusResult, write their request and result lines to the communication log, and store their output only on 0.
class TModbusClient {
public:
    // Largest reply PDU any request operation takes.
    static constexpr int MaxReplyPdu = 262;

    // The client of the channel's protocol, closed; null for a protocol without a client.
    static std::unique_ptr<TModbusClient> Create(const TModbusClientParams& params);

    virtual ~TModbusClient() = default;
    TModbusClient(const TModbusClient&) = delete;
    TModbusClient& operator=(const TModbusClient&) = delete;

    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Preparing a meter for requests and ending it; only a bus that switches meters needs them.
    virtual int OpenDevice(uint8_t address, uint32_t secondaryAddress, int retries, bool alreadySelected);
    virtual int CloseDevice(uint8_t address, int retries);

    // One request PDU (function code and data) to unitId and its reply PDU into reply (at most replySize bytes).
    // replyLength: on entry the expected reply PDU length, or 0 when the reply announces its own; on return the
    // length stored. lengthPos p > 0: the p-th byte of the reply frame (unit id counted as 1) holds a count L and
    // the frame ends lengthMul x L bytes after it.
    virtual int Transaction(uint8_t unitId, const uint8_t* pdu, int pduLength, uint8_t* reply, int replySize,
                            int& replyLength, int lengthPos = 0, int lengthMul = 1) = 0;

    // Functions 1 (coils) and 2 (discrete inputs): packed bits, the first in bit 0 of bytes[0].
    int ReadBits(uint8_t unitId, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* bytes);
    // Functions 3 (holding) and 4 (input registers).
    int ReadRegisters(uint8_t unitId, uint8_t function, uint16_t start, uint16_t quantity, uint16_t* values);
    // Function 5 (one coil, on when bytes[0] is not 0) or 15 (quantity packed bits); others send nothing, give 0.
    int WriteBits(uint8_t unitId, uint8_t function, uint16_t address, uint16_t quantity, const uint8_t* bytes);
    // Function 6 (values[0]) or 16 (quantity values); others send nothing and give 0.
    int WriteRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t quantity,
                       const uint16_t* values);
    // Enters or leaves the meter's session `name` with function 100 or 104; the access code goes as 8-bit bytes.
    int Session(uint8_t unitId, uint8_t function, bool enter, const QString& name,
                const QString& accessCode = QString());
    int EnterServiceSession(uint8_t unitId);
    int ExitServiceSession(uint8_t unitId);
    int EnterDiagnosticSession(uint8_t unitId);
    // Function 104 reads of the meter's identity.
    int ReadIdCode(uint8_t unitId, uint32_t& idCode);
    int ReadObjectCode(uint8_t unitId, uint16_t& objectCode);
    // Appends suffix + "-" + name to text.
    int ReadProductName(uint8_t unitId, QString& text);
    // count: on entry the capacity of values, on return the number stored.
    int ReadVersions(uint8_t unitId, uint32_t* values, int& count);

protected:
    TModbusClient() = default;

private:
    // The exchange of a function-104 read with an announced length.
    int AnnouncedRead(uint8_t unitId, uint8_t subFunction, uint8_t* reply, int& length);
    int CheckedWrite(uint8_t unitId, const uint8_t* pdu, int pduLength);
};

// Writes an operation's result line "  Result: 0x%04X" and hands the result on.
int LogResult(int result);

// Every byte as "%02X", one blank between them; the frame text of the log.
QString FormatHexBytes(const uint8_t* bytes, int count);

// Adds "name=description" for each present serial port; false when the ports cannot be listed.
bool ListSerialPorts(QStringList& list);

// Runs one communication task: makes its own client from a copy of the channel, opens it, calls the step every
// 1 ms (or when the step's own pause ends) until the step reports the end or the owner terminates the thread,
// closes the client, then calls the end function. Constructing opens the communication log and destroying closes
// it.
class TCommThread final : public platform::Thread {
public:
    // Both run on the communication thread; a step returns true when the task is finished.
    using StepFunction = std::function<bool(TCommThread& thread, void* user)>;
    using EndFunction = std::function<void(TCommThread& thread, void* user)>;

    // With freeOnTerminate the thread deletes itself after the end function; nobody may touch it once started.
    TCommThread(const TModbusClientParams& params, bool freeOnTerminate, bool startSuspended, EndFunction end,
                void* user, StepFunction step);
    ~TCommThread() override;

    // The thread's client; null when the channel's protocol has none (the steps then have nothing to ask).
    TModbusClient* Client() const { return m_client.get(); }
    const TModbusClientParams& Params() const { return m_params; }
    void* User() const { return m_user; }

    // For a step with nothing to do until a tick: the pause after it lasts until the tick count reaches tick, or,
    // without one, until Wake(); terminate() ends it in any case. Without this call the pause is 1 ms.
    void PauseUntil(std::optional<uint32_t> tick);
    // Ends the step's pause now, or the next one when the thread is busy; from any other thread.
    void Wake() { wake(); }

protected:
    void execute() override;

private:
    TModbusClientParams m_params;
    std::unique_ptr<TModbusClient> m_client;
    StepFunction m_step;
    EndFunction m_end;
    void* m_user;
    // The pause after the current step; used on the communication thread only.
    bool m_pauseSet = false;
    std::optional<uint32_t> m_pauseTick;
};

// The communication log: one file per program run in the folder given to SetCommLogFolder (the start-up gives
// the application-data folder), named after the local minute of its first opening
// ("Pelorn_comm_yyyymmdd-hhnn.log"). Lines are time-stamped and buffered in 1024-byte blocks; CloseCommLog writes
// the rest, and the next line appends to the same file. Nothing is formatted while the log takes no lines (no
// folder). Thread-safe.
void SetCommLogFolder(const QString& folder);
bool OpenCommLog();
void CommLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CommLogV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// A frame line: the prefix, then the bytes as FormatHexBytes gives them; built only when the log takes lines.
void CommLogFrame(const char* prefix, const uint8_t* bytes, int count);
void CloseCommLog();
// The log behind these functions; tests read its file name and reset it.
CommLogFile& TheCommLog();

} // namespace pelorn
