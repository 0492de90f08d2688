/*
 * Implements the upgrade component and its helpers. Init checks the medium, folder and description
 * properties and loads the device description; Start builds a transfer (device entry, caller
 * versions, HEX image, target, medium) and runs it on a worker thread that opens the medium,
 * reports the open result through a promise, runs TBootTransfer and posts an End event. Worker
 * events are queued under a mutex and delivered on the thread of m_relay by Deliver.
 * RunActionWithBooloaderVersion waits for End in a nested event loop, while RunAction returns at
 * once and leaves End to Deliver. Finish joins the worker and takes its outcome; Abandon stops,
 * joins and drops pending events.
 */
#include "shared/OstrelCore/OstrelCore.h"

#include "platform/Thread.h"
#include "shared/FwPackage.h"
#include "shared/OstrelCore/BootLink.h"
#include "shared/OstrelCore/BootProtocol.h"
#include "shared/OstrelCore/IntelHex.h"
#include "shared/XmlFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

#include <array>
#include <future>

#include <arpa/inet.h>

// Skips the first three characters and reads the rest as a decimal number, e.g. "COM7" gives 7;
// anything not numeric after them gives 1.
int CommPortNumber(const QString& portName)
{
    bool ok = false;
    const int number = portName.mid(3).toInt(&ok, 10);
    return ok ? number : 1;
}

QString InitErrorText(int position)
{
    static const std::array<const char*, 7> texts = {
        "Invalid COM port",       "Log directory does not exist",         "Working directory does not exist",
        "XML file does not exist", "Error reading XML file",              "Invalid IP address",
        "Unable to create temporary directory"};
    // Indexes of 0 through 6 select a text; any other value gets the fallback text.
    return position >= 0 && position < int(texts.size()) ? QLatin1String(texts[size_t(position)])
                                                          : QStringLiteral("Unknow error");
}

QString UpgradeErrorText(int position)
{
    static const std::array<const char*, 8> texts = {
        "Device Part Id not found",    "Unable to open COM port",        "Mismatched firmware version",
        "Wrong device Part Id",        "Unable to open archive file",    "Unable to locate firmware file",
        "Error opening firmware file", "Error reading firmware file"};
    // Deliver passes a result code less one, so the first text belongs to code 1.
    return position >= 0 && position < int(texts.size()) ? QLatin1String(texts[size_t(position)])
                                                          : QStringLiteral("Unknown error");
}

namespace {

TUPDFRWFactory& Factory()
{
    // A function-local static, built on first use; while it is empty, CreateUPDFRW builds a
    // TOstrelCore.
    static TUPDFRWFactory factory;
    return factory;
}

// Runs one function on a thread of its own.
class WorkThread final : public platform::Thread {
public:
    explicit WorkThread(std::function<void()> work) : m_work(std::move(work)) {}
    // Joining here means destroying a Transfer waits for its work to return.
    ~WorkThread() override { waitFor(); }

protected:
    void execute() override
    {
        setCurrentThreadName(QStringLiteral("FwTransfer"));
        m_work();
    }

private:
    std::function<void()> m_work;
};

} // namespace

std::unique_ptr<TUPDFRW> CreateUPDFRW()
{
    if (Factory())
        return Factory()();
    return std::make_unique<TOstrelCore>();
}

void SetUPDFRWFactory(TUPDFRWFactory factory) { Factory() = std::move(factory); }

// ---- our component

// One transfer under way: the medium and the job its thread works on, and what it came to.
struct TOstrelCore::Transfer {
    std::unique_ptr<ostrel::TBootMedium> Medium;
    // Only a placeholder; Start replaces it before the thread starts.
    ostrel::TBootTarget Target = ostrel::TBootTarget::Direct(0);
    ostrel::TTransferJob Job;
    ostrel::TBootTransfer Boot;
    ostrel::TTransferOutcome Outcome;
    std::promise<QString> Opened;   // the medium's open error, empty when it opened
    std::unique_ptr<WorkThread> Thread;
};

namespace {

// An IPv4 or IPv6 address in its text form.
bool IsIpAddress(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    unsigned char address[sizeof(in6_addr)];
    // The buffer is sized for an IPv6 address, which also holds an IPv4 one; inet_pton returns 1
    // only for a well-formed address.
    return inet_pton(AF_INET, bytes.constData(), address) == 1 || inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

} // namespace

// The log folder is given as a lambda over m_logFolder, so the log uses whatever Init later stores
// there.
TOstrelCore::TOstrelCore() : m_log(QStringLiteral("Ostrel_"), [this] { return m_logFolder; }) {}

TOstrelCore::~TOstrelCore()
{
    // The worker posts into this object, so it is stopped and joined before anything else is torn
    // down.
    Abandon();
    m_log.close();
}

int TOstrelCore::Init()
{
    // A new Init first ends any transfer; m_ready stays false until every check below passes.
    Abandon();
    m_ready = false;
    m_logFolder.clear();
    m_log.reset();
    if (MediaType == mtSerial) {
        if (CommPortName.isEmpty())
            return inInvalidComPort;
    } else if (MediaType == mtModbusTcp) {
        // The port must lie in 1 to 65535 and the address must parse as IPv4 or IPv6.
        if (!IsIpAddress(IPAddress) || IPPortModBus <= 0 || IPPortModBus > 65535)
            return inInvalidIpAddress;
    } else {
        return inUnknown;
    }
    if (Logging) {
        if (PathLogging.isEmpty() || !QDir().mkpath(PathLogging))
            return inNoLogDirectory;
        m_logFolder = PathLogging;
    }
    if (PathCommonApplicationData.isEmpty() || !QDir().mkpath(PathCommonApplicationData))
        return inNoWorkingDirectory;
    if (!QFileInfo(FileXMLConf).isFile())
        return inNoXmlFile;
    // Catches both XmlFileError and DeviceDescriptionError, logging the message that names the
    // line.
    try {
        m_description = ostrel::TDeviceDescription::Read(FileXMLConf);
    } catch (const std::exception& e) {
        Log("INIT: %s", QString::fromStdString(e.what()));
        return inXmlError;
    }
    if (MediaType == mtSerial)
        Log("INIT: port %s (COM%d), %d baud, parity %d, protocol mode %d, %d devices in %s, culture %s", CommPortName,
            CommPort, BaudRate, Parity, ProtocolMode, m_description.Count(), FileXMLConf, UICulture);
    else
        Log("INIT: Modbus TCP %s:%d, protocol mode %d, %d devices in %s, culture %s", IPAddress, IPPortModBus,
            ProtocolMode, m_description.Count(), FileXMLConf, UICulture);
    m_ready = true;
    return inOk;
}

int TOstrelCore::RunActionWithBooloaderVersion(int ID_FRW, const QString& CurrentAppVersion,
                                               const QString& CurrentBootLoaderVersion, const QString& PathHEX,
                                               int ObjectCode, int InterfaceAddress, int DeviceAddress)
{
    const int started =
        Start(ID_FRW, CurrentAppVersion, CurrentBootLoaderVersion, PathHEX, ObjectCode, InterfaceAddress, DeviceAddress);
    if (started != raOk)
        return started;
    // The end comes through the loop like every event; here it ends the wait instead of reaching the handler.
    QEventLoop loop;
    // While m_wait is set, Deliver's End case only quits this loop and the outcome is taken below.
    m_wait = &loop;
    loop.exec();
    m_wait = nullptr;
    const ostrel::TTransferOutcome outcome = Finish();
    // A refusal returns its result code without a trace event; a run that went ahead reports its
    // EndType and EndText.
    if (outcome.Refused != ostrel::TTransferOutcome::None)
        return Result(outcome.Refused == ostrel::TTransferOutcome::WrongDevice ? raWrongPartId : raMismatchedVersion);
    Log("  %s", outcome.EndText);
    Result(raOk);
    if (OnTraceActivity)
        OnTraceActivity(this, outcome.EndText, outcome.EndType);
    return raOk;
}

int TOstrelCore::RunAction(int ID_FRW, const QString& CurrentAppVersion, const QString& PathHEX, int ObjectCode,
                           int InterfaceAddress, int DeviceAddress)
{
    // Returns as soon as the transfer has started; the outcome arrives later through Deliver.
    return Start(ID_FRW, CurrentAppVersion, std::nullopt, PathHEX, ObjectCode, InterfaceAddress, DeviceAddress);
}

bool TOstrelCore::StopUpgrade()
{
    // Only sets the flag the worker checks before each request; the return value says whether a
    // transfer is under way.
    m_stop.store(true);
    return m_running;
}

bool TOstrelCore::CleanUp()
{
    Abandon();
    m_ready = false;
    m_log.close();
    return true;
}

void TOstrelCore::LogNote(const QString& text)
{
    Log("%s", text);
    m_log.close();
}

// Logs the result and closes the log, and returns the value so callers can return Result(...).
int TOstrelCore::Result(int result)
{
    Log("RESULT: %d", result);
    m_log.close();
    return result;
}

// Called from the worker thread; only the first event after a delivery schedules one queued
// Deliver, and later ones wait in m_events.
void TOstrelCore::Post(Event event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    if (!m_posted) {
        m_posted = true;
        QMetaObject::invokeMethod(m_relay.get(), [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

void TOstrelCore::Deliver()
{
    // A handler that runs the event loop (a question to the user) must not see later events before earlier ones.
    if (m_delivering)
        return;
    m_delivering = true;
    for (;;) {
        std::vector<Event> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(m_events);
            // Clearing m_posted under the lock lets an event posted after this swap schedule a
            // fresh delivery.
            m_posted = false;
        }
        if (events.empty())
            break;
        for (const Event& e : events) {
            switch (e.kind) {
            case Event::Progress:
                if (OnProgressPackUpgrade)
                    OnProgressPackUpgrade(this, e.done, e.total);
                break;
            case Event::Activity:
                if (OnTraceActivity)
                    OnTraceActivity(this, e.text, ttInformation);
                break;
            case Event::End: {
                // The blocking caller takes the outcome itself, so nothing is finished here.
                if (m_wait) {
                    m_wait->quit();
                    break;
                }
                // The worker posts End as its last step, so the join in Finish does not wait long.
                const ostrel::TTransferOutcome outcome = Finish();
                int type = outcome.EndType;
                QString text = outcome.EndText;
                if (outcome.Refused != ostrel::TTransferOutcome::None) {
                    const int result = outcome.Refused == ostrel::TTransferOutcome::WrongDevice ? raWrongPartId
                                                                                                : raMismatchedVersion;
                    Result(result);
                    type = ttError;
                    // The result codes count from 1 and the text table from 0.
                    text = UpgradeErrorText(result - 1);
                } else {
                    Log("  %s", text);
                    Result(raOk);
                }
                if (OnTraceActivity)
                    OnTraceActivity(this, text, type);
                break;
            }
            }
        }
    }
    m_delivering = false;
}

ostrel::TTransferOutcome TOstrelCore::Finish()
{
    ostrel::TTransferOutcome outcome;
    // With no transfer (Abandon already ran) the default outcome is returned: not refused, EndType
    // 0.
    if (m_transfer) {
        m_transfer->Thread->waitFor();
        outcome = m_transfer->Outcome;
        m_transfer.reset();
    }
    m_running = false;
    return outcome;
}

void TOstrelCore::Abandon()
{
    if (!m_transfer)
        return;
    m_stop.store(true);
    m_transfer->Thread->waitFor();
    m_transfer.reset();
    m_running = false;
    // An End the worker posted before the join is dropped with the other events.
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_posted = false;
    // Deliveries already queued find nothing; a later run gets a receiver of its own.
}

int TOstrelCore::Start(int firmwareId, const QString& appVersion, const std::optional<QString>& bootVersion,
                       const QString& pathHex, int objectCode, int interfaceAddress, int deviceAddress)
{
    // Refused without a log line until Init has succeeded, or while a transfer is under way.
    if (!m_ready || m_running)
        return raUnknown;
    Log("UPGRADE firmware %02X of object code %04X at %d/%d: %s", firmwareId, objectCode, interfaceAddress,
        deviceAddress, pathHex);

    auto transfer = std::make_unique<Transfer>();
    const std::optional<ostrel::TDeviceEntry> device = m_description.Find(uint16_t(objectCode));
    if (!device)
        return Result(raPartIdNotFound);
    ostrel::TTransferJob& job = transfer->Job;
    job.FirmwareId = uint8_t(firmwareId);
    job.ObjectCode = uint16_t(objectCode);
    job.Device = *device;
    job.ApplicationVersion = ParseFirmwareVersionText(appVersion);
    if (bootVersion)
        job.BootLoaderVersion = ParseFirmwareVersionText(*bootVersion);
    // A boot loader version is checked only when the caller gave one.
    if (!job.ApplicationVersion || (bootVersion && !job.BootLoaderVersion)) {
        Log("  the caller's versions \"%s\", \"%s\" are not versions", appVersion, bootVersion.value_or(QString()));
        return Result(raMismatchedVersion);
    }
    ostrel::TIntelHexImage image;
    QString error;
    // The device's FlashSize bounds the image span.
    if (!ostrel::ReadIntelHexFile(pathHex, device->FlashSize, image, error)) {
        Log("  %s", error);
        return Result(raReadFile);
    }
    job.Image = image.Bytes;
    Log("  image of %d bytes from address 0x%08X, CRC-32 %08X", int(job.Image.size()), image.BaseAddress,
        ostrel::ImageCrc32(job.Image));

    // The device is addressed directly when no device address is given or the firmware is the
    // interface's own; otherwise requests are tunnelled through the interface to the device.
    transfer->Target = deviceAddress == 0 || firmwareId == InterfaceFirmwareId
                           ? ostrel::TBootTarget::Direct(uint8_t(interfaceAddress))
                           : ostrel::TBootTarget::Tunnel(uint8_t(interfaceAddress), uint8_t(deviceAddress),
                                                         uint16_t(objectCode));
    if (MediaType == mtModbusTcp)
        transfer->Medium = std::make_unique<ostrel::TTcpBootMedium>(IPAddress, IPPortModBus, ConnectTimeout);
    else
        transfer->Medium = std::make_unique<ostrel::TSerialBootMedium>(CommPortName, BaudRate, Parity);
    Log("  %s, %s", transfer->Medium->Describe(), transfer->Target.Describe());

    ostrel::TBootTransfer& boot = transfer->Boot;
    boot.Timeouts = Timeouts;
    boot.OnProgress = [this](uint32_t done, uint32_t total) { Post({Event::Progress, int(done), int(total), {}}); };
    boot.OnActivity = [this](const QString& text) { Post({Event::Activity, 0, 0, text}); };
    boot.OnLog = [this](const QString& line) { Log("%s", line); };

    // The port belongs to the thread that opens it, so the thread opens it and tells here how that went.
    std::future<QString> openResult = transfer->Opened.get_future();
    // The raw pointer stays valid because Finish and Abandon join the thread before freeing the
    // Transfer.
    Transfer* t = transfer.get();
    t->Thread = std::make_unique<WorkThread>([this, t] {
        QString why;
        if (!t->Medium->Open(why)) {
            // An empty reason is replaced, since an empty string means the medium opened.
            t->Opened.set_value(why.isEmpty() ? QStringLiteral("cannot open") : why);
            return;
        }
        t->Opened.set_value(QString());
        // m_stop is passed by reference, so StopUpgrade on another thread reaches the running
        // transfer.
        t->Outcome = t->Boot.Run(*t->Medium, t->Target, t->Job, m_stop);
        t->Medium->Close();
        // Posted after the medium is closed, so by the time End is handled the port is already
        // released.
        Post({Event::End, 0, 0, {}});
    });
    if (!m_relay)
        m_relay = std::make_unique<QObject>();
    // Both are set before the thread starts, so the worker never sees a stop left over from the
    // last run.
    m_stop.store(false);
    m_running = true;
    m_transfer = std::move(transfer);
    m_transfer->Thread->start();
    // Blocks until the worker has tried to open the medium.
    const QString openError = openResult.get();
    if (!openError.isEmpty()) {
        Log("  cannot open %s: %s", m_transfer->Medium->Describe(), openError);
        // The worker returned right after reporting the failure, so this join ends quickly.
        m_transfer->Thread->waitFor();
        m_transfer.reset();
        m_running = false;
        return Result(raComPort);
    }
    return raOk;
}

void LogCutShortBySignal(TUPDFRW& component, int notStarted, int listSize)
{
    // Writes one log line and closes the log through LogNote.
    component.LogNote(QStringLiteral("UPGRADE CUT SHORT by a termination signal: %1 of %2 firmware not started")
                          .arg(notStarted)
                          .arg(listSize));
}

QString ProgramDeviceDescriptionPath()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    // Resolved against the executable's folder, not the working directory.
    return folder.absoluteFilePath(QStringLiteral("Ostrel/DeviceDescription.xml"));
}

void SetProgramProperties(TUPDFRW& component, const QString& logFolder, const QString& culture)
{
    component.ProtocolMode = 1;
    component.FileXMLConf = ProgramDeviceDescriptionPath();
    component.PathLogging = logFolder;
    component.Logging = true;
    // Fixed settings for the programs: protocol mode 1, logging on, and the description file
    // beside the executable.
    component.PathCommonApplicationData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    component.UICulture = culture;
}
