#pragma once

#include "shared/CommLog.h"
#include "shared/OstrelCore/BootTransfer.h"
#include "shared/OstrelCore/DeviceDescription.h"

#include <QString>

class QEventLoop;
class QObject;

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The firmware component: it upgrades the firmware of one device at a time over the device's Modbus link, from an
// Intel HEX file, checking the device against the device description file first. The firmware pages of Dravik and
// Pelorn reach it through TUPDFRW only.

enum TMediaType : int { mtSerial = 0, mtModbusTcp = 2 };

// Init results; r > 0 selects InitErrorText(r - 1).
enum enInit : int {
    inOk = 0,
    inInvalidComPort = 1,
    inNoLogDirectory = 2,
    inNoWorkingDirectory = 3,
    inNoXmlFile = 4,
    inXmlError = 5,
    inInvalidIpAddress = 6,
    inTemporaryDirectory = 7,
    inUnknown = 8,
};

// Upgrade results; r > 0 selects UpgradeErrorText(r - 1). 5 to 7 are the pages' own extraction failures.
enum enRunActionResult : int {
    raOk = 0,
    raPartIdNotFound = 1,     // the object code is not in the device description
    raComPort = 2,            // the port does not open
    raMismatchedVersion = 3,  // the device runs another version than the caller says, or too old a boot loader
    raWrongPartId = 4,        // the device is of another object code or part
    raOpenArchive = 5,
    raLocateFile = 6,
    raOpenFile = 7,
    raReadFile = 8,           // the HEX file cannot be read, is malformed or does not fit the device
    raUnknown = 9,
};

// Types of the activity event.
enum TTraceType : int {
    ttInformation = 1,
    ttError = 2,      // the firmware failed; the text says why
    ttUpgraded = 3,
    ttStopped = 4,    // the firmware failed because StopUpgrade asked it to
};

// The number the pages put in CommPort: the port name from its fourth character on ("COM12" gives 12), 1 when
// that is not a number (a device path).
int CommPortNumber(const QString& portName);

// The fixed English texts of the error tables by position; "Unknow error" and "Unknown error" outside them.
QString InitErrorText(int position);
QString UpgradeErrorText(int position);

// The component as its callers see it: properties set before Init, then one RunAction... call per firmware.
//
// Events reach the thread that called RunAction... through its event loop: OnProgressPackUpgrade (0 < done <=
// total, done 1 at the start of the transfer), OnTraceActivity with type 1, and at the end of every call that
// returned 0 exactly one OnTraceActivity of another type (2, 3 or 4). A call that returns anything else has
// changed nothing on the device and delivers no event.
// RunActionWithBooloaderVersion returns when the firmware has ended, handling the caller's events meanwhile (so a
// click on Abort reaches StopUpgrade); its end event comes just before it returns, and a device that is not the
// one named is its result (raWrongPartId, raMismatchedVersion) instead. RunAction returns as soon as the transfer
// runs; its end comes later, and such a refusal is an end of type 2 with the result's text.
class TUPDFRW {
public:
    virtual ~TUPDFRW() = default;

    int MediaType = mtSerial;
    int CommPort = 1;                 // the port number as the pages compute it; the port opened is CommPortName
    QString CommPortName;             // the serial port to open ("ttyUSB0", a device path)
    int BaudRate = 38400;
    int Parity = 0;                   // 0 none, 1 odd, 2 even
    int ProtocolMode = 1;
    QString FileXMLConf;              // the device description file
    QString PathLogging;              // the folder of the component's log
    bool Logging = false;
    QString PathCommonApplicationData;
    QString UICulture;                // "en-GB"
    QString IPAddress;                // Modbus TCP: an IPv4 or IPv6 address
    int IPPortModBus = 502;

    std::function<void(TUPDFRW* sender, int done, int total)> OnProgressPackUpgrade;
    std::function<void(TUPDFRW* sender, const QString& text, int type)> OnTraceActivity;

    // enInit.
    virtual int Init() = 0;
    // enRunActionResult. Versions are "major.minor.patch" texts; DeviceAddress 0, or the interface's own firmware
    // (id 0x11), goes to InterfaceAddress itself, any other through the interface to (DeviceAddress, ObjectCode).
    virtual int RunActionWithBooloaderVersion(int ID_FRW, const QString& CurrentAppVersion,
                                              const QString& CurrentBootLoaderVersion, const QString& PathHEX,
                                              int ObjectCode, int InterfaceAddress, int DeviceAddress) = 0;
    // The same without a boot-loader version to check, returning once the transfer runs.
    virtual int RunAction(int ID_FRW, const QString& CurrentAppVersion, const QString& PathHEX, int ObjectCode,
                          int InterfaceAddress, int DeviceAddress) = 0;
    // Asks the running transfer to stop before its next request; false when none runs. Any thread.
    virtual bool StopUpgrade() = 0;
    // Stops what runs (its end event is dropped) and closes the log; Init again before the next use.
    virtual bool CleanUp() = 0;
    // A line of the caller's in the log (when logging), between two firmware: how its list went on.
    virtual void LogNote(const QString& text) {}
};

// The log's note of a firmware page whose list a termination signal cut short: notStarted of listSize firmware
// were not started.
void LogCutShortBySignal(TUPDFRW& component, int notStarted, int listSize);

// The device description file the program ships: "Ostrel/DeviceDescription.xml" beside the program.
QString ProgramDeviceDescriptionPath();

// The properties every program sets alike: the program's description file, the log in logFolder, the common data
// folder, protocol mode 1 and the user's culture.
void SetProgramProperties(TUPDFRW& component, const QString& logFolder, const QString& culture);

// Makes the component; throws what the factory throws. Tests replace the factory (an empty one restores ours).
using TUPDFRWFactory = std::function<std::unique_ptr<TUPDFRW>()>;
std::unique_ptr<TUPDFRW> CreateUPDFRW();
void SetUPDFRWFactory(TUPDFRWFactory factory);

// Our component: the serial (Modbus RTU) and Modbus TCP media, the transfer on a worker thread.
class TOstrelCore final : public TUPDFRW {
public:
    // The firmware id of the interface's own firmware, which never goes through the tunnel.
    static constexpr int InterfaceFirmwareId = 0x11;

    TOstrelCore();
    ~TOstrelCore() override;

    int Init() override;
    int RunActionWithBooloaderVersion(int ID_FRW, const QString& CurrentAppVersion,
                                      const QString& CurrentBootLoaderVersion, const QString& PathHEX, int ObjectCode,
                                      int InterfaceAddress, int DeviceAddress) override;
    int RunAction(int ID_FRW, const QString& CurrentAppVersion, const QString& PathHEX, int ObjectCode,
                  int InterfaceAddress, int DeviceAddress) override;
    bool StopUpgrade() override;
    bool CleanUp() override;
    void LogNote(const QString& text) override;

    // Reply time-outs of the transfers to come.
    ostrel::TTransferTimeouts Timeouts;
    // How long a Modbus TCP connection may take to come up.
    std::chrono::milliseconds ConnectTimeout{3000};

private:
    struct Event {
        enum Kind { Progress, Activity, End } kind;
        int done = 0;
        int total = 0;
        QString text;
    };
    struct Transfer;

    // The checks, the medium opened and the transfer started; raOk or the result of the failed check.
    int Start(int firmwareId, const QString& appVersion, const std::optional<QString>& bootVersion,
              const QString& pathHex, int objectCode, int interfaceAddress, int deviceAddress);
    // The transfer's thread has ended: joined, the outcome taken.
    ostrel::TTransferOutcome Finish();
    // Waits for the running transfer's thread and drops what it had still to deliver.
    void Abandon();
    void Post(Event event);
    void Deliver();
    // The result of a run (the log's last line), the log closed.
    int Result(int result);
    template <typename... Args>
    void Log(const char* format, const Args&... args)
    {
        if (m_logFolder.isEmpty())
            return;
        m_log.linef(QString::fromUtf8(format), args...);
    }

    ostrel::TDeviceDescription m_description;
    bool m_ready = false;
    std::atomic<bool> m_running{false};   // StopUpgrade may ask from any thread
    QString m_logFolder;                 // fixed by Init; the transfer thread logs there
    CommLogFile m_log;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<Transfer> m_transfer; // the caller's thread only
    QEventLoop* m_wait = nullptr;        // RunActionWithBooloaderVersion's loop while it waits for the end

    std::mutex m_mutex;
    std::vector<Event> m_events;         // guarded by m_mutex
    bool m_posted = false;               // guarded by m_mutex: a delivery is on its way to the calling thread
    bool m_delivering = false;           // calling thread only
    std::unique_ptr<QObject> m_relay;    // the calling thread's receiver of deliveries
};
