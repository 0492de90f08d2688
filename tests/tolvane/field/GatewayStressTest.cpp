// Several gateways polled at full pace while the main thread flips the focus, writes, deletes devices and
// gateways and a reader walks the list as the recorder does. Run under ThreadSanitizer (label tsan).

#include "GatewayFixtures.h"

#include "platform/Clock.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <thread>

using namespace tolvane;

using namespace gatewaytest;
using testsupport::waitFor;

namespace {

// The per-round traffic sum reads sims[0], sims[1] and sims[2] by name. Changing this count means
// changing that sum too.
constexpr int kGateways = 3;
constexpr int kDevicesPerGateway = 4;
// The last gateway is removed at round kRounds / 2. The final check therefore expects one gateway
// fewer.
constexpr int kRounds = 150;

TEST(GatewayStress, FocusWritesAndDeletionsWhileThreadsPoll)
{
    // Every round moves the clock by a second, so every device has its registers due again.
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);

    std::array<std::unique_ptr<peers::ModbusGatewaySim>, kGateways> sims;
    TGateways list;
    for (int g = 0; g < kGateways; ++g) {
        sims[g] = std::make_unique<peers::ModbusGatewaySim>();
        // Gateway ids run from 1 to kGateways (g + 1). Case 4 relies on this to reach a gateway's
        // own simulator as sims[id - 1], and case 5 picks gateway 1 by its id.
        auto gateway = std::make_unique<TGateway>(QStringLiteral("g%1").arg(g), QString(),
                                                  LoopbackAddress(sims[g]->port()), g + 1);
        for (int u = 1; u <= kDevicesPerGateway; ++u) {
            sims[g]->addUnit(u);
            // Device ids g * 100 + u stay distinct across gateways. For example, gateway 2, unit 3
            // gets 203.
            gateway->AddSensor(new TestDevice(QStringLiteral("d%1").arg(u), static_cast<uint8_t>(u), g * 100 + u));
        }
        gateway->StartCommunication(false);
        list.Add(std::move(gateway));
    }
    // A spare simulator that one gateway moves to and back from.
    peers::ModbusGatewaySim spare;

    std::atomic<bool> stop{false};
    std::atomic<long> readerWalks{0};
    // The reader keeps the list read lock for a whole walk and takes each gateway's read lock
    // inside it. It also raises and takes the configuration-changed flag concurrently with the
    // main thread's changes.
    std::thread recorder([&] {
        while (!stop.load()) {
            platform::ReadLockGuard guard(list.lock);
            // The count is read once per walk, so Get can return null for a later index once a
            // gateway is marked deleted. The break handles that case.
            for (int g = 0, n = list.Count(); g < n; ++g) {
                // A gateway marked deleted meanwhile drops out of the count.
                TGateway* gateway = list.Get(g);
                if (!gateway)
                    break;
                platform::ReadLockGuard gatewayGuard(gateway->lock);
                for (int d = 0, m = gateway->SensorCount(); d < m; ++d) {
                    if (TSensor* device = gateway->GetSensor(d))
                        (void)device->GetVariable(QStringLiteral("P"))->GetUInt();
                }
                (void)gateway->commState.load();
                (void)gateway->GetHostname();
            }
            list.NotifyConfigurationChanged(false);
            (void)list.TakeConfigurationChanged();
            ++readerWalks;
        }
    });

    // The fixed seed makes every run perform the same sequence of actions.
    std::mt19937 random(7);
    int writesDone = 0;
    int nextUnit = kDevicesPerGateway + 1;
    for (int round = 0; round < kRounds; ++round) {
        clock.advance(1000);
        // This is a snapshot of all requests served so far. The wait ends once any gateway has
        // polled again after the clock moved; if no new request arrives within waitFor's limit,
        // the ASSERT fails.
        const int total = sims[0]->requestCount() + sims[1]->requestCount() + sims[2]->requestCount();
        // Pace the rounds by traffic, not by time.
        ASSERT_TRUE(waitFor([&] {
            return sims[0]->requestCount() + sims[1]->requestCount() + sims[2]->requestCount() > total;
        }));

        const int count = list.Count();
        // Count is taken after any earlier removal, so the modulo only picks indexes of gateways
        // still listed.
        TGateway* gateway = list.Get(static_cast<int>(random() % count));
        const int devices = gateway->SensorCount();
        // The device is null when the gateway lists no devices. Cases 2 and 3 check for that, and
        // case 0 then sets the focus to null.
        TSensor* device = devices ? gateway->GetSensor(static_cast<int>(random() % devices)) : nullptr;
        switch (random() % 6) {
        case 0:
            list.SetFocusedSensor(device, fgInstant | fgStates);
            break;
        case 1:
            list.SetFocusedSensor(nullptr, 0);
            break;
        case 2:
            if (device && device->GetVariable(QStringLiteral("P"))->WriteUInt(round, 0xFFFF))
                ++writesDone;
            break;
        case 3:
            // A device is only marked deleted while the gateway still lists more than one.
            if (device && devices > 1)
                device->deleted = true;
            break;
        case 4: {
            // Unit ids stay in 1..200. The first call turns nextUnit 5 into unit 6, and after 200
            // additions the ids repeat.
            const int unit = nextUnit++ % 200 + 1;
            sims[gateway->id - 1]->addUnit(unit);
            // The write lock is held while the device list changes, and the reader walks that list
            // under the same lock's read side.
            platform::WriteLockGuard guard(gateway->lock);
            gateway->AddSensor(new TestDevice(QStringLiteral("n"), static_cast<uint8_t>(unit)));
            break;
        }
        case 5:
            if (gateway->id == 1) {
                // The current port decides the direction: gateway 1 moves to the spare when on
                // sims[0], and back to sims[0] when on the spare.
                const bool onSpare = gateway->Port() == spare.port();
                gateway->SetHostname(LoopbackAddress(onSpare ? sims[0]->port() : spare.port()));
            }
            break;
        }
        if (round == kRounds / 2)
            list.Remove(list.Get(count - 1));
    }
    // The reader is stopped and joined before the checks, so nothing walks the list while they
    // run.
    stop = true;
    recorder.join();

    EXPECT_EQ(list.Count(), kGateways - 1);
    EXPECT_GT(writesDone, 0);
    EXPECT_GT(readerWalks.load(), 0);
    // No write may remain parked on any listed gateway at the end.
    for (int g = 0; g < list.Count(); ++g)
        EXPECT_EQ(list.Get(g)->pendingWrite.load(), nullptr);
}

} // namespace
