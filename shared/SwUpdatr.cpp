/*
 * Runs the suite's software update engine and the plumbing around it. The thread body wakes once a
 * second, and Tick decides whether a cycle is due, either from a pending request or from the check
 * period. A cycle takes a named lock and gathers the program's installed version. Unless it is a
 * local rescan, it also scans the local repository and asks the server. It then stores the best
 * installer in the installer list and sends a 540-byte notification record to the suite's main
 * windows. The receiver turns other programs' records into a local rescan request, and
 * TUpdaterLink lets one main window attach, start and stop the shared thread; atomics carry
 * requests and state, while the texts and the installer list sit behind their own mutexes.
 */
#include "shared/SwUpdatr.h"

#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/ProcessStart.h"
#include "platform/Settings.h"
#include "platform/WindowChannel.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <exception>

namespace {

// Every program of the suite uses this name, so a cycle elsewhere holding it makes Tick skip its
// turn.
const QString kLockName = QStringLiteral("Tevra software updating");
const QString kMainWindowClass = QStringLiteral("TMainForm");
// The record kind that NotifyMainForms sends and the receiver listens for; both sides must use the
// same value.
constexpr quint32 kNotificationKind = 1;

// Whole days between two local times, either direction, on the wall clock (a daylight-saving change moves nothing).
qint64 WholeDaysBetween(const QDateTime& a, const QDateTime& b)
{
    // Rebuilding the date and time as UTC drops the zone offset, so only the wall-clock reading
    // counts. Integer division truncates: 47 hours apart gives 1 day.
    const auto wall = [](const QDateTime& t) {
        return QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
    };
    return std::abs(wall(a) - wall(b)) / (24 * 3600 * 1000LL);
}

} // namespace

// A missing value leaves an empty string; the timeouts keep their defaults.
TUpdateServerSettings ReadUpdateServerSettings(const QString& company, const QString& key)
{
    const platform::MachineSettings machine(company, key);
    TUpdateServerSettings settings;
    settings.baseAddress = machine.readString(QStringLiteral("UpdateServer")).value_or(QString());
    settings.caFile = machine.readString(QStringLiteral("UpdateCaFile")).value_or(QString());
    return settings;
}

// With AllowPreRelease 5 and AllowInternal absent the result is 1; both present and non-zero give
// 3.
std::uint32_t ReadUpdateChannelFlags(const platform::SettingsKey& machine)
{
    std::uint32_t flags = 0;
    if (machine.readInteger(QStringLiteral("AllowPreRelease")).value_or(0) != 0)
        flags |= 1;
    if (machine.readInteger(QStringLiteral("AllowInternal")).value_or(0) != 0)
        flags |= 2;
    return flags;
}

// ---- TUpdateNotification ----

void TSoftwareUpdaterThread::TUpdateNotification::SetProductName(const QString& name)
{
    // Zeroing first keeps the unused tail zero. At most 259 code units go into 260 slots, so the
    // last slot always stays 0 and the name stays terminated.
    productName.fill(0);
    const QString kept = name.left(kMaxNameLength);
    std::copy(kept.utf16(), kept.utf16() + kept.size(), productName.begin());
}

QString TSoftwareUpdaterThread::TUpdateNotification::ProductName() const
{
    // Stops at the first zero. A record from FromBytes may carry no zero at all, and then all 260
    // units are taken.
    const auto end = std::find(productName.begin(), productName.end(), u'\0');
    return QString::fromUtf16(productName.data(), end - productName.begin());
}

QByteArray TSoftwareUpdaterThread::TUpdateNotification::ToBytes() const
{
    // 260 name units of 2 bytes make 520, and five 4-byte fields make 20, for 540 = kSize. The
    // field order here is the order FromBytes reads back.
    QByteArray bytes(kSize, '\0');
    char* p = bytes.data();
    for (const char16_t c : productName) {
        qToLittleEndian<quint16>(c, p);
        p += 2;
    }
    for (const std::int32_t value : {productId, senderProductId, state, action, checkResult}) {
        qToLittleEndian<qint32>(value, p);
        p += 4;
    }
    return bytes;
}

std::optional<TSoftwareUpdaterThread::TUpdateNotification>
TSoftwareUpdaterThread::TUpdateNotification::FromBytes(const QByteArray& bytes)
{
    // Any other length is refused before reading, so the pointer walk below never passes the
    // buffer's end.
    if (bytes.size() != kSize)
        return std::nullopt;
    TUpdateNotification record;
    const char* p = bytes.constData();
    for (char16_t& c : record.productName) {
        c = qFromLittleEndian<quint16>(p);
        p += 2;
    }
    for (std::int32_t* value : {&record.productId, &record.senderProductId, &record.state, &record.action,
                                &record.checkResult}) {
        *value = qFromLittleEndian<qint32>(p);
        p += 4;
    }
    return record;
}

// ---- the thread ----

namespace {
// Read only by the first GetInstance call; setting it afterwards changes nothing.
TSoftwareUpdaterThread::TInstanceFactory g_instanceFactory = nullptr;
}

void TSoftwareUpdaterThread::SetInstanceFactory(TInstanceFactory factory)
{
    g_instanceFactory = factory;
}

TSoftwareUpdaterThread* TSoftwareUpdaterThread::GetInstance()
{
    // Destroyed with the program's static objects; its destructor stops a thread that is still running.
    static const std::unique_ptr<TSoftwareUpdaterThread> instance =
        g_instanceFactory ? g_instanceFactory() : std::make_unique<TSoftwareUpdaterThread>();
    return instance.get();
}

TSoftwareUpdaterThread::TSoftwareUpdaterThread() = default;

TSoftwareUpdaterThread::~TSoftwareUpdaterThread()
{
    // Asks the body loop to end, then joins it, so the members outlive the thread that uses them.
    terminate();
    waitFor();
}

void TSoftwareUpdaterThread::Request(std::int32_t action, std::int32_t targets)
{
    // The state reads as checking at once, before the thread picks the request up at its next
    // tick.
    m_pendingAction.store(action);
    m_targets.store(targets);
    m_state.store(usChecking);
}

QString TSoftwareUpdaterThread::StateText() const
{
    std::lock_guard lock(m_textLock);
    return m_stateText;
}

void TSoftwareUpdaterThread::SetStateText(const QString& text)
{
    std::lock_guard lock(m_textLock);
    m_stateText = text;
}

void TSoftwareUpdaterThread::SetOwnWindow(const QString& endpointPath)
{
    std::lock_guard lock(m_textLock);
    m_ownWindow = endpointPath;
}

QDateTime TSoftwareUpdaterThread::LastCheck() const
{
    std::lock_guard lock(m_textLock);
    return m_lastCheck;
}

void TSoftwareUpdaterThread::SetLastCheck(const QDateTime& time)
{
    std::lock_guard lock(m_textLock);
    m_lastCheck = time;
}

bool TSoftwareUpdaterThread::HasInstallers() const
{
    std::lock_guard lock(m_installersLock);
    return !m_installers.empty();
}

const TSoftwareUpdaterThread::TInstaller* TSoftwareUpdaterThread::FindInstaller(const QString& productName) const
{
    // An empty name means this program's own product. Names compare case-insensitively and the
    // first match wins.
    const QString& name = productName.isEmpty() ? m_program.productName : productName;
    for (const auto& [key, installer] : m_installers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return &installer;
    }
    return nullptr;
}

QString TSoftwareUpdaterThread::GetInstallerVersionText(const QString& productName, int format) const
{
    std::lock_guard lock(m_installersLock);
    const TInstaller* installer = FindInstaller(productName);
    if (!installer)
        return {};
    // Formats 1 and below go to Text, short only for 1; 2 and above give the full text.
    if (format <= 1)
        return installer->version.Text(format == 1);
    return installer->version.FullText();
}

QString TSoftwareUpdaterThread::GetReleaseNotesFile(const QString& productName) const
{
    std::lock_guard lock(m_installersLock);
    const TInstaller* installer = FindInstaller(productName);
    if (!installer)
        return {};
    // The notes are expected beside the installer as relnotes_<full version>.html; the result is
    // empty when no such file exists.
    const QString path = QFileInfo(installer->path).absolutePath()
        + QStringLiteral("/relnotes_%1.html").arg(installer->version.FullText());
    return QFileInfo::exists(path) ? path : QString();
}

bool TSoftwareUpdaterThread::RunInstaller(const QString& productName, bool runAfterwards)
{
    // The path is copied under the lock and the installer started after release, so a slow start
    // never holds up the update thread's list update.
    QString path;
    {
        std::lock_guard lock(m_installersLock);
        const TInstaller* installer = FindInstaller(productName);
        if (!installer)
            return false;
        path = installer->path;
    }
    QStringList arguments {QStringLiteral("/upgrade")};
    if (runAfterwards)
        arguments << QStringLiteral("/run");
    return platform::startInstaller(path, arguments);
}

void TSoftwareUpdaterThread::execute()
{
    setCurrentThreadName(QStringLiteral("SoftwareUpdater"));
    while (!terminated()) {
        // A true return means the thread is to end during the sleep, and the loop leaves without a
        // last tick.
        if (sleepUnlessTerminated(std::chrono::milliseconds(1000)))
            break;
        Tick();
    }
}

bool TSoftwareUpdaterThread::Tick()
{
    // An automatic check needs nothing pending and a non-zero period, and a never-set last check
    // counts as due. With period 1, a check at 23:00 and a tick at 00:10 the next day are 0 whole
    // days apart, so it is not due yet.
    if (m_pendingAction.load() == uaNone && m_checkPeriod.load() != 0) {
        const QDateTime lastCheck = LastCheck();
        if (!lastCheck.isValid() || WholeDaysBetween(lastCheck, platform::localNow()) >= m_checkPeriod.load()) {
            m_pendingAction.store(uaFullCheck);
            // Both target bits: this program's own window and the others.
            m_targets.store(3);
        }
    }
    if (m_pendingAction.load() == uaNone)
        return false;
    const std::int32_t action = m_pendingAction.load();
    const std::int32_t targets = m_targets.load();

    // Another program of the suite, or another instance of this one, is in a cycle: try again at the next tick.
    // A lock that cannot be made at all does not stop the cycle.
    platform::NamedLock lock(kLockName);
    // Only Busy skips the cycle. The pending action is left as it is, so the next tick tries
    // again, and any other lock result lets the cycle run.
    if (lock.tryLock() == platform::NamedLock::Result::Busy)
        return false;

    m_state.store(usChecking);
    m_checkResult.store(0);
    BeginCycle();
    LogOwn(CycleHeader());

    std::vector<TUpdateNotification> records;
    try {
        RunCycle(action, records);
    } catch (const std::exception& e) {
        // A repository that cannot be written ends the cycle here; the thread and the lock carry on.
        records.clear();
        // Records already gathered are dropped above, so a failed cycle notifies nobody.
        LogOwn(QStringLiteral("Update cycle aborted (Exception: %1)").arg(QString::fromUtf8(e.what())));
        SetStateText(QStringLiteral("Unable to access local repository"));
        m_state.store(usProductDataError);
    }
    for (const TUpdateNotification& record : records)
        NotifyMainForms(record, targets & 1, targets & 2);

    // Cleared, and the last check stamped, whether the cycle succeeded, failed or threw, so a
    // failed cycle still waits a full period before the next automatic check.
    m_pendingAction.store(uaNone);
    {
        std::lock_guard guard(m_textLock);
        m_lastCheck = platform::localNow();
    }
    return true;
}

QString TSoftwareUpdaterThread::CycleHeader() const
{
    return QStringLiteral("\n***** Software update thread execution *****\nClient name: %1 %2\nPublisher name: %3")
        .arg(m_program.productName, m_program.productVersion, m_program.companyName);
}

void TSoftwareUpdaterThread::RunCycle(std::int32_t action, std::vector<TUpdateNotification>& records)
{
    // Each step that fails has set the state and the text itself. A local rescan skips the first
    // scan and the server, and its check result stays at the 0 set by Tick.
    if (!GatherProductInfo())
        return;
    if (action != uaLocalRescan) {
        if (!ScanLocalRepository(false))
            return;
        // 1 when the server check succeeded, 2 when it did not.
        m_checkResult.store(CheckRemote() ? 1 : 2);
    }
    CompleteCheck(action, records);
}

bool TSoftwareUpdaterThread::GatherProductInfo()
{
    QString entry = QStringLiteral("Gathering info for product %1").arg(m_program.productName);
    m_product.productName = m_program.productName;
    m_product.productId = m_program.productId;
    m_product.productUpdateKey = m_program.productUpdateKey;
    m_product.repositoryDir = m_program.repositoryDir;
    m_product.channelFlags = m_program.channelFlags;
    // A packed version of 0 means the executable gave no usable version.
    m_product.installedVersion = TVersion(m_program.executablePath);
    if (m_product.installedVersion.PackedVersion() == 0) {
        entry += QStringLiteral("\n-> KO, %1").arg(QStringLiteral("product version not found or invalid"));
        m_state.store(usProductDataError);
        SetStateText(QStringLiteral("Unable to get product data"));
        LogOwn(entry);
        return false;
    }
    // The channel flags print as two hex digits; flags 3 give "03".
    entry += QStringLiteral("\n-> %1/%2/%3, %4, %5")
                 .arg(m_product.productName, QString::number(m_product.productId), m_product.productUpdateKey,
                      m_product.installedVersion.FullText(), QString::asprintf("%02x", m_product.channelFlags));
    LogOwn(entry);
    return true;
}

void TSoftwareUpdaterThread::CompleteCheck(std::int32_t action, std::vector<TUpdateNotification>& records)
{
    // A failed second scan returns before the installer list is touched or any record is made.
    if (!ScanLocalRepository(true))
        return;
    {
        std::lock_guard lock(m_installersLock);
        // Removes this product's old entry first, so the list holds at most one installer per
        // product name, case-insensitively.
        std::erase_if(m_installers, [&](const auto& item) {
            return item.first.compare(m_product.productName, Qt::CaseInsensitive) == 0;
        });
        if (m_bestLocalVersion.PackedVersion() != 0) {
            m_state.store(usInstallerReady);
            m_installers.emplace_back(m_product.productName,
                                      TInstaller {m_product.productId, m_bestLocalVersion, m_bestInstallerPath});
        } else {
            m_state.store(usNoInstaller);
        }
    }
    TUpdateNotification record;
    record.SetProductName(m_product.productName);
    record.productId = m_product.productId;
    record.senderProductId = m_program.productId;
    record.state = m_state.load();
    record.action = action;
    // Records from this path always carry check result 0.
    record.checkResult = 0;
    records.push_back(record);
}

void TSoftwareUpdaterThread::NotifyMainForms(const TUpdateNotification& record, bool own, bool others)
{
    const QByteArray bytes = record.ToBytes();
    QString ownWindow;
    {
        std::lock_guard lock(m_textLock);
        ownWindow = m_ownWindow;
    }
    for (const platform::WindowEndpoint& window : platform::listWindows(kMainWindowClass)) {
        // Checked before each window, so a thread asked to end sends nothing more. Each send may
        // wait up to 3000 ms.
        if (terminated())
            return;
        // Only windows whose caption starts with the company name get the record.
        if (!window.caption.startsWith(m_program.companyName, Qt::CaseSensitive))
            continue;
        // An empty own-window path never matches, so before Listen every window counts as
        // another's.
        const bool isOwn = !ownWindow.isEmpty() && window.path == ownWindow;
        if ((isOwn && own) || (!isOwn && others))
            platform::sendWindowRecord(window.path, kNotificationKind, bytes, 3000);
    }
}

// ---- the receiver ----

TUpdateNotificationReceiver::TUpdateNotificationReceiver(TSoftwareUpdaterThread* thread, std::int32_t ownProductId,
                                                         QObject* parent)
    : QObject(parent)
    , m_thread(thread)
    , m_ownProductId(ownProductId)
{
    m_channel = new platform::WindowRecordReceiver(
        kMainWindowClass, kNotificationKind, TSoftwareUpdaterThread::TUpdateNotification::kSize,
        [this](const QByteArray& bytes) -> qint32 {
            const auto record = TSoftwareUpdaterThread::TUpdateNotification::FromBytes(bytes);
            // Records of the wrong size come back empty and are ignored. The rescan is requested
            // with targets 0, so its own record reaches no window, and the reply is 0 in every
            // case.
            if (m_thread && record && Concerns(*record, m_ownProductId))
                m_thread->Request(uaLocalRescan, 0);
            return 0;
        },
        this);
}

bool TUpdateNotificationReceiver::Listen(const QString& caption)
{
    return m_channel->listen(caption);
}

void TUpdateNotificationReceiver::Close()
{
    m_channel->close();
}

QString TUpdateNotificationReceiver::EndpointPath() const
{
    return m_channel->endpointPath();
}

bool TUpdateNotificationReceiver::Concerns(const TSoftwareUpdaterThread::TUpdateNotification& record,
                                           std::int32_t ownProductId)
{
    // Own records are ignored so that notices cannot bounce between programs, and checking or
    // downloading states are ignored too. With sender 7, own id 5, product 5 and state 4 the
    // result is true.
    return record.senderProductId != ownProductId && record.productId == ownProductId
        && (record.state == usNoInstaller || record.state == usInstallerReady);
}

// ---- a main window's hold on the thread ----

void TUpdaterLink::Attach(const TUpdaterProgramInfo& program, const TUpdateServerSettings& server, QObject* owner)
{
    Attach(TSoftwareUpdaterThread::GetInstance(), program, server, owner);
}

void TUpdaterLink::Attach(TSoftwareUpdaterThread* thread, const TUpdaterProgramInfo& program,
                          const TUpdateServerSettings& server, QObject* owner)
{
    m_thread = thread;
    m_thread->SetProgram(program);
    m_thread->SetServer(server);
    m_receiver = new TUpdateNotificationReceiver(m_thread, program.productId, owner);
}

void TUpdaterLink::Listen(const QString& caption)
{
    // After Terminate the window never listens again, because the thread may soon be waited on.
    if (!m_receiver || m_ending)
        return;
    m_receiver->Listen(caption);
    // The endpoint may change with the caption, so the thread learns the new path after every
    // Listen.
    m_thread->SetOwnWindow(m_receiver->EndpointPath());
}

void TUpdaterLink::Run()
{
    if (m_thread && !m_started)
        m_started = m_thread->start();
}

void TUpdaterLink::Terminate()
{
    m_ending = true;
    // The receiver may already be gone with its owner; the QPointer is then null.
    if (m_receiver)
        m_receiver->Close();
    if (m_thread && m_started)
        m_thread->terminate();
}

void TUpdaterLink::Stop()
{
    Terminate();
    if (!m_thread || !m_started)
        return;
    m_thread->waitFor();
    // Cleared only after the join, so a second Stop, including the destructor's, waits no more.
    m_started = false;
}

std::optional<int> TUpdaterLink::TakeIconChange()
{
    if (!m_thread)
        return std::nullopt;
    const std::int32_t state = m_thread->State();
    // Idle, product data error, no installer and installer ready decide the flag; checking and 100
    // or above give nothing.
    if (state != usInstallerReady && state > usNoInstaller)
        return std::nullopt;
    const int flag = state == usInstallerReady ? 1 : 0;
    // m_sentIcon starts empty, so the first decided state always counts as a change.
    if (m_sentIcon == flag)
        return std::nullopt;
    m_sentIcon = flag;
    return flag;
}
