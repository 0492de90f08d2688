/*
 * Runs one Modbus TCP gateway. Its TCommThread loops in Poll: it connects with growing pauses,
 * polls one device per turn in round-robin order, and sleeps until the next request is due or a
 * waking atomic changes. Other threads share the device vector, host and port through the
 * read-write lock and reach the thread only through atomic marks; the thread alone frees devices
 * marked deleted. Address parsing and validation, lookups that skip deleted devices, and
 * NewSensor's choice of a free unit id and channel are also here. The destructor stops the thread
 * and waits for any history download before it frees the devices.
 */
#include "tolvane/field/Gateway.h"

#include "platform/Clock.h"
#include "platform/RetryBackoff.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tolvane {

namespace {

constexpr int32_t kDefaultPort = 502;
constexpr int kHighestUnitId = 247;
// Connect attempts that fail come ever further apart, so that a gateway that refuses, reboots or has no room left
// is not flooded; a connection made brings the first attempt after a loss back to at once.
constexpr uint32_t kFirstReconnectPauseMs = 50;
constexpr uint32_t kLongestReconnectPauseMs = 4000;
// The shortest sleep once a round of turns sent nothing, so that a due time that no turn acts upon cannot spin.
constexpr uint32_t kShortestSleepMs = 1;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Accepts any non-empty run of ASCII letters, digits and hyphens.
bool IsHostLabel(const QString& label)
{
    if (label.isEmpty())
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-'))
            return false;
    }
    return true;
}

// A device is a channel exactly when it is a concentrator; the lookups and NewSensor rely on this.
bool IsChannel(const TSensor* device)
{
    return device->IsConcentrator();
}

} // namespace

int CompareNames(const QString& a, const QString& b)
{
    const QLocale locale;
    // Both texts are lowercased in the default locale before the locale-aware compare, so case
    // alone never orders two names.
    return QString::localeAwareCompare(locale.toLower(a), locale.toLower(b));
}

bool CompareSensorsByName(const TSensor* a, const TSensor* b)
{
    const int c = CompareNames(a->name, b->name);
    // Equal names fall back to id, which keeps the order strict for std::sort.
    return c != 0 ? c < 0 : a->id < b->id;
}

TGateway::TGateway(const QString& name, const QString& description, const QString& address, int32_t id)
    : id(id), name(name), description(description), port(kDefaultPort)
{
    // port starts at 502, and SplitHostPort then sets it from the text; for example plc:abc leaves
    // -1 and plc: leaves 0.
    SplitHostPort(address, host, port, kDefaultPort);
}

TGateway::~TGateway()
{
    // The thread reads this->thread until it ends, so it ends before the pointer is cleared.
    if (thread) {
        thread->terminate();
        thread->waitFor();
        thread.reset();
    }
    // A history download may still be working on this gateway, so the destructor waits for it in 1
    // ms steps before freeing the devices.
    while (busy.load())
        SleepMs(1);
    for (TSensor* device : sensors)
        delete device;
}

void TGateway::SplitHostPort(const QString& text, QString& host, int32_t& port, int32_t defaultPort)
{
    // Examples: plc gives defaultPort (or 0 when that is 0), plc: gives 0, plc:1502 gives 1502 and
    // plc:x gives -1. The host is the text before the first colon, or all of it.
    port = 0;
    host = text;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        if (defaultPort != 0)
            port = defaultPort;
        return;
    }
    if (colon < text.size() - 1) {
        bool ok = false;
        const int value = text.mid(colon + 1).toInt(&ok, 10);
        port = ok ? value : -1;
    }
    host = text.left(colon);
}

bool TGateway::ValidateHostname(const QString& text, QString& normalised)
{
    QString host;
    int32_t port = 0;
    SplitHostPort(text, host, port, 0);
    // Parsed with no default, so a missing port and a trailing colon both give 0 and pass. Only
    // non-numbers (-1) and values above 65535 fail.
    if (port < 0 || port > 65535)
        return false;

    // Allows up to three digits per part, so 256 passes the pattern and is rejected by the value
    // check below. Each part is rewritten without leading zeros.
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(host);
    QString result;
    if (match.hasMatch()) {
        QStringList parts;
        for (int i = 1; i <= 4; ++i) {
            const int value = match.captured(i).toInt();
            if (value > 255)
                return false;
            parts << QString::number(value);
        }
        result = parts.join(u'.');
    } else if (!host.isEmpty()) {
        // One dot at the very end names the root and is allowed.
        const QString name = host.endsWith(u'.') ? host.chopped(1) : host;
        const QStringList labels = name.split(u'.');
        // Empty labels fail, so a..b or a lone dot is rejected. A host that passes is kept as
        // typed, trailing dot included.
        if (!std::all_of(labels.begin(), labels.end(), IsHostLabel))
            return false;
        result = host;
    }
    // A port is appended whenever it is above 0, including 502. An empty host with a port yields
    // just :port.
    if (port > 0)
        result += u':' + QString::number(port);
    normalised = result;
    return true;
}

QString TGateway::GetHostname() const
{
    platform::ReadLockGuard guard(lock);
    return port == kDefaultPort ? host : host + u':' + QString::number(port);
}

void TGateway::SetHostname(const QString& address)
{
    QString newHost;
    int32_t newPort = 0;
    // Parsed before the lock is taken, so the write lock is held only for the compare and the
    // swap.
    SplitHostPort(address, newHost, newPort, kDefaultPort);
    platform::WriteLockGuard guard(lock);
    // Compared with the displayed form, so an unchanged address causes no reconnect.
    if (address == GetHostname())
        return;
    // Set under the write lock, so the next read of host and port under the read lock finds the
    // new address.
    reconnect.store(true);
    // Moved in rather than copy-assigned: Qt's out-of-line copy would release the old text where ThreadSanitizer
    // cannot see it, while the communication thread may still hold a copy.
    host = std::move(newHost);
    port = newPort;
}

QString TGateway::Host() const
{
    platform::ReadLockGuard guard(lock);
    return host;
}

int32_t TGateway::Port() const
{
    platform::ReadLockGuard guard(lock);
    return port;
}

void TGateway::SetRackId(int32_t id, bool rackExists)
{
    rackId.store(id == 0 || rackExists ? id : 0);
}

void TGateway::SetEqSensorId(int32_t deviceId, bool apply)
{
    // Without apply, only the id is stored and the devices' own flags are left alone.
    if (!apply) {
        eqSensorId.store(deviceId);
        return;
    }
    platform::ReadLockGuard guard(lock);
    bool matched = false;
    for (TSensor* device : sensors) {
        const bool isEq = device->id == deviceId;
        device->SetEqSensor(isEq);
        matched = matched || isEq;
    }
    // With apply, every device's flag is set or cleared; an id matching no device stores 0.
    eqSensorId.store(matched ? deviceId : 0);
}

void TGateway::StartCommunication(bool noSample)
{
    // A second call while a thread exists does nothing, so the gateway never gets a second thread.
    if (noSample || thread)
        return;
    // Created suspended and started only once thread holds it, because IsStopping on the new
    // thread reads this member.
    thread = std::make_unique<TCommThread>(true, this);
    thread->start();
}

bool TGateway::IsStopping() const
{
    return stopMark.load() || deleted.load() || (thread && thread->terminated());
}

void TGateway::Poll(TCommThread* commThread)
{
    TModbusClient& client = *commThread->client;
    // Device turns in a row that sent nothing; once every device had one, nothing is due before NextDueIn.
    int quietTurns = 0;
    // Spacing of the connect attempts, from the start of the last one.
    platform::RetryBackoff connects(kFirstReconnectPauseMs, kLongestReconnectPauseMs);
    while (!commThread->terminated()) {
        if (IsStopping())
            return;
        // With sampling off, the loop drops the link, reports state 0 and resets the backoff so
        // that re-enabling connects at once. The change to sampled wakes this sleep.
        if (!sampled.load()) {
            client.Disconnect();
            commState.store(0);
            connects.reset();
            commThread->SleepUntilWoken();
            continue;
        }
        // exchange clears the mark in the same step, so a change made during the reconnect is kept
        // for the next turn.
        if (reconnect.exchange(false)) {
            client.Disconnect();
            connects.reset();
        }

        bool connected = client.IsConnected();
        const uint32_t turnStart = platform::tickCount();
        // A connection test the user asked for gets an attempt of its own rather than the answer of the last one.
        if (!connected && (connects.due(turnStart) || testState.load() == 3)) {
            QString currentHost;
            int32_t currentPort = 0;
            {
                platform::ReadLockGuard guard(lock);
                currentHost = host;
                currentPort = port;
            }
            // Nothing to resolve: an empty host simply cannot be reached.
            connected = !currentHost.isEmpty() && client.Connect(currentHost, currentPort);
            // An empty host counts as a failed attempt and lengthens the pause.
            connects.attempted(turnStart, connected);
        }
        const int32_t state = connected ? 1 : 2;
        commState.store(state);
        int32_t asked = 3;
        // Only a pending request (3) is answered; any other test state is left as it is.
        testState.compare_exchange_strong(asked, state);

        // Picked under the lock because a page may append meanwhile; polled without it, as only this thread
        // removes devices.
        TSensor* device = nullptr;
        int cursor = 0;
        int devices = 0;
        {
            platform::ReadLockGuard guard(lock);
            devices = static_cast<int>(sensors.size());
            if (devices > 0) {
                cursor = turnCursor.load();
                if (cursor >= devices)
                    cursor = 0;  // the wrap of the previous turn's advance
                device = sensors[cursor];
            }
        }
        bool exchanged = false;
        if (device) {
            if (connected && !device->deleted.load()) {
                // The counter is only compared for inequality, so its 16-bit wrap matters only if
                // exactly 65536 requests go out in one turn.
                const uint16_t requestsBefore = client.TransactionCounter();
                device->Poll(commThread);
                exchanged = client.TransactionCounter() != requestsBefore;
            }
            // Checked even when not connected, so devices deleted while the gateway is offline are
            // still freed.
            if (device->deleted.load()) {
                platform::WriteLockGuard guard(lock);
                // The device is removed and any write aimed at it is failed before delete, so no
                // page waits on or keeps a freed device.
                RemoveSensor(device);
                FailPendingWriteOf(device);
                delete device;
                // The vector has shifted, so the round starts again from the first device.
                turnCursor.store(0);
            } else {
                turnCursor.store(cursor + 1);
            }
        }

        if (!connected) {
            quietTurns = 0;
            // Not connected, so the thread sleeps until the backoff allows the next attempt.
            commThread->SleepUntilTick(connects.nextTick());
        } else if (exchanged) {
            quietTurns = 0;
        } else if (++quietTurns >= devices) {
            // Every device has had a quiet turn. With no devices this is true at once: NextDueIn
            // then gives kNeverDue and the thread sleeps until woken, for example by AddSensor.
            // Otherwise it sleeps at least 1 ms, so a dueIn of 0 sleeps until now + 1.
            quietTurns = 0;
            const uint32_t now = platform::tickCount();
            const uint32_t dueIn = NextDueIn(now);
            if (dueIn == TVariable::kNeverDue)
                commThread->SleepUntilWoken();
            else
                commThread->SleepUntilTick(now + std::max(dueIn, kShortestSleepMs));
        }
    }
}

uint32_t TGateway::NextDueIn(uint32_t now) const
{
    uint32_t dueIn = TVariable::kNeverDue;
    platform::ReadLockGuard guard(lock);
    // Takes the earliest due time over all devices in the vector, deleted ones included.
    for (const TSensor* device : sensors)
        dueIn = std::min(dueIn, device->NextDueIn(now));
    return dueIn;
}

void TGateway::Wake()
{
    if (thread)
        thread->wake();
}

TGateway* ServingGateway(TGateway* gateway) { return gateway; }

void WakeGateway(TGateway* gateway)
{
    if (gateway)
        gateway->Wake();
}

void TGateway::FailPendingWriteOf(const TSensor* device)
{
    TVariable* write = pendingWrite.load();
    // The compare-exchange lets only one side, this thread or the page timing out, finish the
    // write. If the slot holds a write for another device, nothing happens.
    if (write && write->owner == device && pendingWrite.compare_exchange_strong(write, nullptr))
        write->FinishWrite(mbNotConnected);
}

void TGateway::AddSensor(TSensor* device)
{
    platform::WriteLockGuard guard(lock);
    sensors.push_back(device);
    device->gateway = this;
    // Positions may now differ, so the round restarts; the wake lets the thread poll the new
    // device.
    turnCursor.store(0);
    Wake();
}

void TGateway::RemoveSensor(TSensor* device)
{
    platform::WriteLockGuard guard(lock);
    const auto it = std::find(sensors.begin(), sensors.end(), device);
    if (it == sensors.end())
        return;
    sensors.erase(it);
    device->gateway = nullptr;
}

void TGateway::SortSensors()
{
    platform::WriteLockGuard guard(lock);
    std::sort(sensors.begin(), sensors.end(), CompareSensorsByName);
    turnCursor.store(0);
}

template <typename Pred>
static TSensor* FindLive(const std::vector<TSensor*>& sensors, Pred pred)
{
    // The first match in vector order wins; devices marked deleted are never returned.
    for (TSensor* device : sensors)
        if (!device->deleted.load() && pred(device))
            return device;
    return nullptr;
}

TSensor* TGateway::FindSensorById(int32_t id) const
{
    platform::ReadLockGuard guard(lock);
    return FindLive(sensors, [id](const TSensor* d) { return d->id == id; });
}

TSensor* TGateway::FindSensorByRemoteId(int32_t remoteId) const
{
    platform::ReadLockGuard guard(lock);
    return FindLive(sensors, [remoteId](const TSensor* d) { return d->remoteId == remoteId; });
}

TSensor* TGateway::FindSensorByUnitId(int32_t unitId, bool includeChannels) const
{
    platform::ReadLockGuard guard(lock);
    return FindLive(sensors, [&](const TSensor* d) {
        // With includeChannels false, concentrator channels are skipped, so only plain devices
        // answer.
        return d->unitId == unitId && (includeChannels || !IsChannel(d));
    });
}

TSensor* TGateway::FindSensorByUnitIdAndChannel(int32_t unitId, int32_t channel) const
{
    platform::ReadLockGuard guard(lock);
    return FindLive(sensors, [&](const TSensor* d) {
        return d->unitId == unitId && d->channel == channel && IsChannel(d);
    });
}

int TGateway::SensorCount() const
{
    platform::ReadLockGuard guard(lock);
    return static_cast<int>(
        std::count_if(sensors.begin(), sensors.end(), [](const TSensor* d) { return !d->deleted.load(); }));
}

TSensor* TGateway::GetSensor(int index) const
{
    platform::ReadLockGuard guard(lock);
    for (TSensor* device : sensors) {
        if (device->deleted.load())
            continue;
        // index counts live devices only; for example, index 1 with the first of three devices
        // deleted returns the third.
        if (index-- == 0)
            return device;
    }
    return nullptr;
}

void TGateway::MarkDeleted(bool mark)
{
    {
        platform::ReadLockGuard guard(lock);
        // Marking sets every device deleted too. Clearing resets only the gateway's mark and
        // leaves the devices marked.
        if (mark)
            for (TSensor* device : sensors)
                device->deleted.store(true);
    }
    // deleted wakes the thread, whose execute loop ends once it is set.
    deleted.store(mark);
}

std::unique_ptr<TSensor> TGateway::NewSensor(bool concentrator) const
{
    // Takes a snapshot of the live devices under the lock; the rest of the method works without
    // it.
    std::vector<const TSensor*> live;
    {
        platform::ReadLockGuard guard(lock);
        for (const TSensor* device : sensors)
            if (!device->deleted.load())
                live.push_back(device);
    }
    // Returns the code of the first model in SensorModels that matches, or 0 when none does.
    const auto firstModel = [](auto pred) {
        for (int i = 0; i < SensorModels.Count(); ++i)
            if (pred(*SensorModels.Get(i)))
                return SensorModels.Get(i)->code;
        return 0;
    };
    const auto usedBy = [&live](int unitId) {
        std::vector<const TSensor*> users;
        for (const TSensor* device : live)
            if (device->unitId == unitId)
                users.push_back(device);
        return users;
    };

    std::unique_ptr<TSensor> device;
    if (!concentrator) {
        int unitId = 1;
        // The next unit id is one above the highest in use; for example units 1, 2 and 5 give 6.
        for (const TSensor* d : live)
            unitId = std::max(unitId, d->unitId + 1);
        // Past 247, the lowest unused id from 1 to 246 is taken; when none is free, 247 is used
        // even if it is taken.
        if (unitId > kHighestUnitId) {
            unitId = kHighestUnitId;
            for (int candidate = 1; candidate < kHighestUnitId; ++candidate) {
                if (usedBy(candidate).empty()) {
                    unitId = candidate;
                    break;
                }
            }
        }
        const int32_t model = firstModel([](const TSensorModel& m) { return m.channelCount > 0 && !m.isConcentrator; });
        device = std::make_unique<TSensor>(QString(), static_cast<uint8_t>(unitId), model, -1);
    } else {
        const auto channelOf = [](const TSensor* d) { return IsChannel(d) ? d->channel : 0; };
        int unitId = 1;
        int channel = 1;
        if (!live.empty()) {
            // Finds the device with the greatest (unit id, channel) pair; non-channel devices
            // count as channel 0.
            const TSensor* last = *std::max_element(live.begin(), live.end(), [&](const TSensor* a, const TSensor* b) {
                return std::pair(int(a->unitId), channelOf(a)) < std::pair(int(b->unitId), channelOf(b));
            });
            const TSensorModel* model = last->DeviceModel();
            // If the last concentrator has room, the new device continues it: unit 4 channel 2 of
            // a three-channel model gives unit 4 channel 3. A full or non-concentrator last device
            // gives the next unit id with channel 1.
            if (model && model->isConcentrator && channelOf(last) + 1 <= model->channelCount) {
                unitId = last->unitId;
                channel = channelOf(last) + 1;
            } else {
                unitId = last->unitId + 1;
            }
        }
        if (unitId > kHighestUnitId) {
            unitId = kHighestUnitId;
            channel = 1;
            // In the overflow search, a free unit id takes channel 1. A unit used only by channels
            // takes its lowest unused channel within the channel count of the first user's model.
            for (int candidate = 1; candidate < kHighestUnitId; ++candidate) {
                const std::vector<const TSensor*> users = usedBy(candidate);
                if (users.empty()) {
                    unitId = candidate;
                    break;
                }
                const TSensorModel* model = users.front()->DeviceModel();
                const bool allChannels = std::all_of(users.begin(), users.end(), IsChannel);
                // A unit holding any plain device, or whose model is unknown, is passed over.
                if (!allChannels || !model)
                    continue;
                int freeChannel = 1;
                while (freeChannel <= model->channelCount &&
                       std::any_of(users.begin(), users.end(), [&](const TSensor* d) { return d->channel == freeChannel; }))
                    ++freeChannel;
                if (freeChannel <= model->channelCount) {
                    unitId = candidate;
                    channel = freeChannel;
                    break;
                }
            }
        }
        const int32_t model = firstModel([](const TSensorModel& m) { return m.channelCount > 0 && m.isConcentrator; });
        // The counter model is the first model with no channels.
        const int32_t counter = firstModel([](const TSensorModel& m) { return m.channelCount == 0; });
        device = std::make_unique<TSensor>(QString(), static_cast<uint8_t>(unitId), model, channel, counter, -1);
    }
    device->loadId = 99;  // the standard load for everything else
    return device;
}

// The client gets the address current at construction; Poll passes the host and port current at
// that time to each Connect.
TCommThread::TCommThread(bool createSuspended, TGateway* gateway)
    : gateway(gateway), client(std::make_unique<TModbusClient>(gateway->Host(), gateway->Port(), 3000, 1500))
{
    if (!createSuspended)
        start();
}

TCommThread::~TCommThread()
{
    terminate();
    waitFor();
    // Disconnect runs only after the thread has ended, so two threads never use the client at
    // once.
    client->Disconnect();
}

void TCommThread::SleepUntilTick(uint32_t tick) { sleepUntilTick(tick); }

void TCommThread::SleepUntilWoken() { sleepUntilWoken(); }

void TCommThread::execute()
{
    setCurrentThreadName(QStringLiteral("CommThread %1").arg(gateway->id));
    // The loop ends on terminate or once the gateway is marked deleted; Poll returns to it
    // whenever IsStopping holds.
    while (!terminated() && !gateway->deleted.load()) {
        // A stopped gateway has nothing due until one of its marks changes.
        if (gateway->stopMark.load())
            SleepUntilWoken();
        else
            gateway->Poll(this);
    }
}

} // namespace tolvane
