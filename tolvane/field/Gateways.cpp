/*
 * Keeps the gateway list behind a reader-writer lock and skips gateways marked deleted in its
 * lookups and counts. Operations that touch every device go through ForEachDevice, which takes the
 * list's lock and then each gateway's lock, always in that order. Configuration changes are
 * collected in one atomic flag that NotifyConfigurationChanged raises and TakeConfigurationChanged
 * reads and clears. Gateway threads are asked to stop, waited for and released before the gateways
 * themselves are destroyed.
 */
#include "tolvane/field/Gateways.h"

#include "tolvane/field/Sensor.h"

#include <algorithm>

namespace tolvane {

namespace {

// Used when an address has no port, so "host" is matched as host and port 502.
constexpr int32_t kDefaultPort = 502;
constexpr int32_t kStandardLoad = 99;  // the load of everything else

bool IsLive(const std::unique_ptr<TGateway>& gateway)
{
    return !gateway->deleted.load();
}

} // namespace

// Orders by CompareNames and breaks ties by id, giving std::sort in LoadFromDatabase a strict
// order even for equal names.
bool CompareGatewaysByName(const TGateway* a, const TGateway* b)
{
    const int c = CompareNames(a->name, b->name);
    return c != 0 ? c < 0 : a->id < b->id;
}

// The vector is swapped out under the write lock and then destroyed after the lock is released, so
// no gateway destructor runs while the list's lock is held.
TGateways::~TGateways()
{
    EndThreads();
    std::vector<std::unique_ptr<TGateway>> doomed;
    {
        platform::WriteLockGuard guard(lock);
        doomed.swap(gateways);
    }
    doomed.clear();
}

// Only asks each thread to end and does not wait; the thread objects stay in place.
void TGateways::TerminateThreads()
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways)
        if (gateway->thread)
            gateway->thread->terminate();
}

void TGateways::EndThreads()
{
    // Every thread is asked first, so that they end side by side rather than in turn.
    TerminateThreads();
    platform::ReadLockGuard guard(lock);
    // A thread reads its gateway's pointer to it until it ends: the pointer goes only after the wait.
    for (const auto& gateway : gateways)
        if (gateway->thread) {
            gateway->thread->waitFor();
            // Threads that were reset are skipped on a later call, so calling EndThreads again
            // does nothing more to them.
            gateway->thread.reset();
        }
}

int TGateways::Count() const
{
    platform::ReadLockGuard guard(lock);
    return static_cast<int>(std::count_if(gateways.begin(), gateways.end(), IsLive));
}

// The index counts live gateways only: with A live, B deleted and C live, Get(1) returns C. A
// negative or too large index returns nullptr.
TGateway* TGateways::Get(int index) const
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways) {
        if (!IsLive(gateway))
            continue;
        if (index-- == 0)
            return gateway.get();
    }
    return nullptr;
}

TGateway* TGateways::FindByName(const QString& name) const
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways) {
        if (!IsLive(gateway))
            continue;
        // The name is read under the gateway's read lock because Update writes it under that
        // gateway's write lock.
        platform::ReadLockGuard gatewayGuard(gateway->lock);
        if (CompareNames(gateway->name, name) == 0)
            return gateway.get();
    }
    return nullptr;
}

TGateway* TGateways::FindByHostname(const QString& address) const
{
    QString host;
    int32_t port = 0;
    // The address is split before it is compared, so the port must match exactly while the host is
    // compared with CompareNames.
    TGateway::SplitHostPort(address, host, port, kDefaultPort);
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways) {
        if (IsLive(gateway) && gateway->Port() == port && CompareNames(gateway->Host(), host) == 0)
            return gateway.get();
    }
    return nullptr;
}

// Returns the first match in list order across live gateways, so with duplicate names the earlier
// gateway's device wins.
TSensor* TGateways::FindSensorByName(const QString& name) const
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways) {
        if (!IsLive(gateway))
            continue;
        platform::ReadLockGuard gatewayGuard(gateway->lock);
        for (int i = 0, n = gateway->SensorCount(); i < n; ++i) {
            TSensor* device = gateway->GetSensor(i);
            if (device && CompareNames(device->name, name) == 0)
                return device;
        }
    }
    return nullptr;
}

int TGateways::SensorCount() const
{
    platform::ReadLockGuard guard(lock);
    int count = 0;
    for (const auto& gateway : gateways)
        if (IsLive(gateway))
            count += gateway->SensorCount();
    return count;
}

// Calls fn(gateway, device) for every device not marked deleted of every gateway, holding the list's read lock and
// the gateway's read lock, in that order.
template <typename Fn>
void TGateways::ForEachDevice(Fn fn) const
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways) {
        platform::ReadLockGuard gatewayGuard(gateway->lock);
        for (int i = 0, n = gateway->SensorCount(); i < n; ++i)
            if (TSensor* device = gateway->GetSensor(i))
                fn(*gateway, *device);
    }
}

void TGateways::SetFocusedSensor(TSensor* device, uint32_t mask)
{
    // Every device except the focused one gets mask 0, so a null device clears the focus
    // everywhere.
    ForEachDevice([&](TGateway&, TSensor& d) { d.pollFocusMask.store(&d == device ? mask : 0); });
}

void TGateways::StopAll()
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways)
        gateway->stopMark.store(true);
}

// Does not mark devices changed. MarkRackDevicesChanged for the same rack must run first, because
// afterwards no gateway holds that rack id.
void TGateways::ClearRack(int32_t rackId)
{
    platform::ReadLockGuard guard(lock);
    for (const auto& gateway : gateways)
        if (gateway->rackId.load() == rackId)
            gateway->SetRackId(0, false);
}

void TGateways::ClearLoad(int32_t loadId)
{
    // Devices on the removed load move to kStandardLoad; call MarkLoadDevicesChanged before this,
    // for the same reason as with racks.
    ForEachDevice([&](TGateway&, TSensor& d) {
        if (d.loadId == loadId)
            d.loadId = kStandardLoad;
    });
}

void TGateways::ClearGroup(int32_t groupId)
{
    ForEachDevice([&](TGateway&, TSensor& d) {
        // Every slot holding the group is cleared: groups {3,5,3,0,0} with group 3 cleared become
        // {0,5,0,0,0}.
        for (int slot = 0; slot < static_cast<int>(d.groupIds.size()); ++slot)
            if (d.groupIds[slot] == groupId)
                d.SetGroup(slot, 0);
    });
}

void TGateways::MarkRackDevicesChanged(int32_t rackId)
{
    ForEachDevice([&](TGateway& g, TSensor& d) {
        if (g.rackId.load() == rackId)
            d.changed.store(true);
    });
}

void TGateways::MarkLoadDevicesChanged(int32_t loadId)
{
    ForEachDevice([&](TGateway&, TSensor& d) {
        if (d.loadId == loadId)
            d.changed.store(true);
    });
}

void TGateways::MarkGroupDevicesChanged(int32_t groupId)
{
    ForEachDevice([&](TGateway&, TSensor& d) {
        if (d.IsInGroup(groupId))
            d.changed.store(true);
    });
}

void TGateways::NotifyConfigurationChanged(bool force)
{
    // With force false the flag is raised only if some device is marked changed; the scan still
    // visits every device after finding one.
    if (!force)
        ForEachDevice([&](TGateway&, TSensor& d) { force = force || d.changed.load(); });
    if (force)
        configurationChanged.store(true);
}

bool TGateways::TakeConfigurationChanged()
{
    // Reading and clearing in one atomic exchange means a change raised between the two is never
    // lost.
    return configurationChanged.exchange(false);
}

std::unique_ptr<TGateway> TGateways::NewGateway()
{
    // An id of -1 marks a gateway that is not yet stored; Insert assigns the real id.
    return std::make_unique<TGateway>(QString(), QString(), QString(), -1);
}

void TGateways::Add(std::unique_ptr<TGateway> gateway)
{
    platform::WriteLockGuard guard(lock);
    gateways.push_back(std::move(gateway));
}

void TGateways::Remove(TGateway* gateway)
{
    // Marked deleted before leaving the list, so the live-gateway lookups already skip it.
    gateway->MarkDeleted(true);
    std::unique_ptr<TGateway> doomed;
    {
        platform::WriteLockGuard guard(lock);
        const auto it = std::find_if(gateways.begin(), gateways.end(),
                                     [gateway](const auto& g) { return g.get() == gateway; });
        // A gateway not in the list returns without raising the configuration flag.
        if (it == gateways.end())
            return;
        doomed = std::move(*it);
        gateways.erase(it);
    }
    NotifyConfigurationChanged(true);
    // Outside every lock: the destructor waits for the thread and for a history download that takes the list's
    // read lock.
    doomed.reset();
}

} // namespace tolvane
