#pragma once

#include "shared/CommLog.h"
#include "shared/OstrelCore/BootTransfer.h"
#include "shared/OstrelCore/DeviceDescription.h"

#include <QString>

class QObject;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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

// The fixed English texts of the error tables by position; "Unknow error" and "Unknown error" outside them.
QString InitErrorText(int position);
QString UpgradeErrorText(int position);

// The component as its callers see it: properties set before Init, then one RunAction... call per firmware.
//
// Events: during a RunAction... call the component delivers OnProgressPackUpgrade (0 < done <= total, done 1 at
// the start of the transfer) and OnTraceActivity with type 1 on the calling thread, handling that thread's events
// meanwhile (so a click on Abort reaches StopUpgrade). A call that returns 0 has delivered exactly one further
// OnTraceActivity of another type (2, 3 or 4) just before it returned, after its own wait; a call that returns
// anything else has changed nothing on the device and delivers no such event.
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
    QString IPAddress;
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
    // The same without a boot-loader version to check.
    virtual int RunAction(int ID_FRW, const QString& CurrentAppVersion, const QString& PathHEX, int ObjectCode,
                          int InterfaceAddress, int DeviceAddress) = 0;
    // Asks the running transfer to stop before its next request; false when none runs. Any thread.
    virtual bool StopUpgrade() = 0;
    // Stops what runs and closes the log; Init again before the next use.
    virtual bool CleanUp() = 0;
};

// Makes the component; throws what the factory throws. Tests replace the factory (an empty one restores ours).
using TUPDFRWFactory = std::function<std::unique_ptr<TUPDFRW>()>;
std::unique_ptr<TUPDFRW> CreateUPDFRW();
void SetUPDFRWFactory(TUPDFRWFactory factory);

// Our component: the serial medium (Modbus RTU), the transfer on a worker thread.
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

    // Reply time-outs of the transfers to come.
    ostrel::TTransferTimeouts Timeouts;

private:
    struct Event {
        bool progress;
        int done;
        int total;
        QString text;
    };

    int Run(int firmwareId, const QString& appVersion, const std::optional<QString>& bootVersion,
            const QString& pathHex, int objectCode, int interfaceAddress, int deviceAddress);
    void Post(Event event);
    void Deliver();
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

    std::mutex m_mutex;
    std::vector<Event> m_events;         // guarded by m_mutex
    bool m_posted = false;               // guarded by m_mutex: a delivery is on its way to the calling thread
    bool m_delivering = false;           // calling thread only
    QObject* m_relay = nullptr;          // the calling thread's receiver of deliveries, during a call
};
