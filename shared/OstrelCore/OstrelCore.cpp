#include "shared/OstrelCore/OstrelCore.h"

#include "platform/Thread.h"
#include "shared/FwPackage.h"
#include "shared/OstrelCore/BootLink.h"
#include "shared/OstrelCore/BootProtocol.h"
#include "shared/OstrelCore/IntelHex.h"
#include "shared/XmlFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>

#include <array>

QString InitErrorText(int position)
{
    static const std::array<const char*, 7> texts = {
        "Invalid COM port",       "Log directory does not exist",         "Working directory does not exist",
        "XML file does not exist", "Error reading XML file",              "Invalid IP address",
        "Unable to create temporary directory"};
    return position >= 0 && position < int(texts.size()) ? QLatin1String(texts[size_t(position)])
                                                          : QStringLiteral("Unknow error");
}

QString UpgradeErrorText(int position)
{
    static const std::array<const char*, 8> texts = {
        "Device Part Id not found",    "Unable to open COM port",        "Mismatched firmware version",
        "Wrong device Part Id",        "Unable to open archive file",    "Unable to locate firmware file",
        "Error opening firmware file", "Error reading firmware file"};
    return position >= 0 && position < int(texts.size()) ? QLatin1String(texts[size_t(position)])
                                                          : QStringLiteral("Unknown error");
}

namespace {

TUPDFRWFactory& Factory()
{
    static TUPDFRWFactory factory;
    return factory;
}

// Runs one function on a thread of its own.
class WorkThread final : public platform::Thread {
public:
    explicit WorkThread(std::function<void()> work) : m_work(std::move(work)) {}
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

TOstrelCore::TOstrelCore() : m_log(QStringLiteral("Ostrel_"), [this] { return m_logFolder; }) {}

TOstrelCore::~TOstrelCore() { m_log.close(); }

int TOstrelCore::Init()
{
    m_ready = false;
    m_logFolder.clear();
    m_log.reset();
    // Only the serial medium is built; Modbus TCP plugs in as another ostrel::TBootMedium.
    if (MediaType != mtSerial)
        return inUnknown;
    if (CommPortName.isEmpty())
        return inInvalidComPort;
    if (Logging) {
        if (PathLogging.isEmpty() || !QDir().mkpath(PathLogging))
            return inNoLogDirectory;
        m_logFolder = PathLogging;
    }
    if (PathCommonApplicationData.isEmpty() || !QDir().mkpath(PathCommonApplicationData))
        return inNoWorkingDirectory;
    if (!QFileInfo(FileXMLConf).isFile())
        return inNoXmlFile;
    try {
        m_description = ostrel::TDeviceDescription::Read(FileXMLConf);
    } catch (const std::exception& e) {
        Log("INIT: %s", QString::fromStdString(e.what()));
        return inXmlError;
    }
    Log("INIT: port %s (COM%d), %d baud, parity %d, protocol mode %d, %d devices in %s, culture %s", CommPortName,
        CommPort, BaudRate, Parity, ProtocolMode, m_description.Count(), FileXMLConf, UICulture);
    m_ready = true;
    return inOk;
}

int TOstrelCore::RunActionWithBooloaderVersion(int ID_FRW, const QString& CurrentAppVersion,
                                               const QString& CurrentBootLoaderVersion, const QString& PathHEX,
                                               int ObjectCode, int InterfaceAddress, int DeviceAddress)
{
    return Run(ID_FRW, CurrentAppVersion, CurrentBootLoaderVersion, PathHEX, ObjectCode, InterfaceAddress,
               DeviceAddress);
}

int TOstrelCore::RunAction(int ID_FRW, const QString& CurrentAppVersion, const QString& PathHEX, int ObjectCode,
                           int InterfaceAddress, int DeviceAddress)
{
    return Run(ID_FRW, CurrentAppVersion, std::nullopt, PathHEX, ObjectCode, InterfaceAddress, DeviceAddress);
}

bool TOstrelCore::StopUpgrade()
{
    m_stop.store(true);
    return m_running;
}

bool TOstrelCore::CleanUp()
{
    m_stop.store(true);
    m_ready = false;
    m_log.close();
    return true;
}

void TOstrelCore::Post(Event event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    if (!m_posted) {
        m_posted = true;
        QMetaObject::invokeMethod(m_relay, [this] { Deliver(); }, Qt::QueuedConnection);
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
            m_posted = false;
        }
        if (events.empty())
            break;
        for (const Event& e : events) {
            if (e.progress && OnProgressPackUpgrade)
                OnProgressPackUpgrade(this, e.done, e.total);
            else if (!e.progress && OnTraceActivity)
                OnTraceActivity(this, e.text, ttInformation);
        }
    }
    m_delivering = false;
}

int TOstrelCore::Run(int firmwareId, const QString& appVersion, const std::optional<QString>& bootVersion,
                     const QString& pathHex, int objectCode, int interfaceAddress, int deviceAddress)
{
    if (!m_ready || m_running)
        return raUnknown;
    Log("UPGRADE firmware %02X of object code %04X at %d/%d: %s", firmwareId, objectCode, interfaceAddress,
        deviceAddress, pathHex);
    auto finish = [this](int result) {
        Log("RESULT: %d", result);
        m_log.close();
        return result;
    };

    const std::optional<ostrel::TDeviceEntry> device = m_description.Find(uint16_t(objectCode));
    if (!device)
        return finish(raPartIdNotFound);
    ostrel::TTransferJob job;
    job.FirmwareId = uint8_t(firmwareId);
    job.ObjectCode = uint16_t(objectCode);
    job.Device = *device;
    job.ApplicationVersion = ParseFirmwareVersionText(appVersion);
    if (bootVersion)
        job.BootLoaderVersion = ParseFirmwareVersionText(*bootVersion);
    if (!job.ApplicationVersion || (bootVersion && !job.BootLoaderVersion)) {
        Log("  the caller's versions \"%s\", \"%s\" are not versions", appVersion, bootVersion.value_or(QString()));
        return finish(raMismatchedVersion);
    }
    ostrel::TIntelHexImage image;
    QString error;
    if (!ostrel::ReadIntelHexFile(pathHex, device->FlashSize, image, error)) {
        Log("  %s", error);
        return finish(raReadFile);
    }
    job.Image = image.Bytes;
    Log("  image of %d bytes from address 0x%08X, CRC-32 %08X", int(job.Image.size()), image.BaseAddress,
        ostrel::ImageCrc32(job.Image));

    const ostrel::TBootTarget target = deviceAddress == 0 || firmwareId == InterfaceFirmwareId
                                           ? ostrel::TBootTarget::Direct(uint8_t(interfaceAddress))
                                           : ostrel::TBootTarget::Tunnel(uint8_t(interfaceAddress),
                                                                         uint8_t(deviceAddress), uint16_t(objectCode));
    ostrel::TSerialBootMedium medium(CommPortName, BaudRate, Parity);
    Log("  %s, %s", medium.Describe(), target.Describe());

    ostrel::TBootTransfer transfer;
    transfer.Timeouts = Timeouts;
    transfer.OnProgress = [this](uint32_t done, uint32_t total) { Post({true, int(done), int(total), {}}); };
    transfer.OnActivity = [this](const QString& text) { Post({false, 0, 0, text}); };
    transfer.OnLog = [this](const QString& line) { Log("%s", line); };

    int result = raOk;
    ostrel::TTransferOutcome outcome;
    QObject relay;
    QEventLoop loop;
    m_relay = &relay;
    m_running = true;
    m_stop.store(false);
    {
        WorkThread thread([&] {
            QString why;
            if (!medium.Open(why)) {
                Log("  cannot open %s: %s", medium.Describe(), why);
                result = raComPort;
            } else {
                outcome = transfer.Run(medium, target, job, m_stop);
                medium.Close();
            }
            QMetaObject::invokeMethod(&relay, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        thread.start();
        loop.exec();
        thread.waitFor();
    }
    Deliver();
    m_relay = nullptr;
    m_running = false;

    if (result == raOk && outcome.Refused != ostrel::TTransferOutcome::None)
        result = outcome.Refused == ostrel::TTransferOutcome::WrongDevice ? raWrongPartId : raMismatchedVersion;
    if (result != raOk)
        return finish(result);
    Log("  %s", outcome.EndText);
    finish(raOk);
    if (OnTraceActivity)
        OnTraceActivity(this, outcome.EndText, outcome.EndType);
    return raOk;
}
