// A lost interface: the communication thread tries its port ever less often and logs the loss and the return once
// each; the variables loop shows the loss on every module at once, and between passes sleeps until a block is due
// or a page wakes it. On a clock driven by hand; the opens of the port are counted where every open of the process
// passes: this binary's own open64() stands in front of the C library's.

#include "platform/Clock.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <QMap>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> watching{false};
char watchedPath[1024];   // written only while watching is false
std::atomic<int> opens{0};

} // namespace

extern "C" int open64(const char* path, int flags, ...)
{
    using Open = int (*)(const char*, int, ...);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open64"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (watching.load() && std::strcmp(path, watchedPath) == 0)
        opens.fetch_add(1);
    return next(path, flags, mode);
}

using namespace dravik;
using testsupport::waitFor;

namespace {

constexpr uint64_t MeterId = 0x12, BreakerId = 0x13;

// The port is a link in the test's folder, so that the interface can vanish and come back under its name.
class PortLossTest : public ModuleFixture {
protected:
    PortLossTest() : m_scoped(m_clock), m_port(m_dir.filePath(QStringLiteral("interface")))
    {
        // Far from 0, so variables never read are due at once.
        m_clock.setTickCount(1000000);
        ModuleSets.InterfaceAddress = 248;
        const QByteArray path = m_port.toLocal8Bit();
        std::memcpy(watchedPath, path.constData(), size_t(path.size()) + 1);
        opens = 0;
        watching = true;
    }
    ~PortLossTest() override
    {
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        watching = false;
    }

    bool Plug(const QString& device) { return QFile::link(device, m_port); }
    bool Unplug() { return QFile::remove(m_port); }

    // The attempt that makes `count` opens in all has been made and the thread sleeps until its next one.
    bool AttemptedAndAsleep(int count)
    {
        return waitFor([&] { return opens.load() == count && m_clock.sleeperCount() == 1; }) && opens.load() == count;
    }
    // Moves the clock by ms and waits until the woken thread sleeps again.
    bool AdvanceOneCycle(int ms)
    {
        const int begun = m_clock.sleepsBegun();
        m_clock.advance(ms);
        return waitFor([&] { return m_clock.sleepsBegun() > begun && m_clock.sleeperCount() == 1; });
    }
    // The next attempt comes exactly `pause` ms after the last one.
    void ExpectNextAttemptAfter(int pause)
    {
        SCOPED_TRACE(pause);
        const int before = opens.load();
        ASSERT_TRUE(AdvanceOneCycle(pause - 1));
        EXPECT_EQ(opens.load(), before) << "too early";
        m_clock.advance(1);
        EXPECT_TRUE(AttemptedAndAsleep(before + 1));
    }

    int LogCount(const QString& line) const { return int(logLines().count(line)); }
    QString OpenFailed() const { return QStringLiteral("- Open COM port %1: ERROR 0x0100: ").arg(m_port); }
    int OpenFailures() const
    {
        int n = 0;
        for (const QString& l : logLines())
            n += l.startsWith(OpenFailed()) ? 1 : 0;
        return n;
    }

    // A set at the address with one module of the type, answering on the bus with the id.
    TModule* AddModule(peers::ModuleBusSim& bus, uint8_t address, int32_t type, uint64_t id)
    {
        bus.addUnit(TableUnit(type, address, id));
        TModuleSet* set = AddSet(QStringLiteral("Set %1").arg(address), address);
        TModule* module = NewModule(type, false, id);
        set->AddModule(module);
        return module;
    }

    platform::ManualClock m_clock;
    platform::ScopedClock m_scoped;
    const QString m_port;
};

// Requests on the bus to each group address (standard requests: the loop's reads; LED requests go to the interface).
QMap<int, int> RequestsByGroup(peers::ModuleBusSim& bus)
{
    QMap<int, int> counts;
    for (const peers::BusRequest& r : bus.requests())
        if (!r.tunnel && r.slave != peers::ModuleBusSim::InterfaceSlave)
            ++counts[r.slave];
    return counts;
}

// A task of a loop that has nothing to do until it is woken: one read, then sleep.
struct Task {
    std::mutex mutex;
    QList<uint32_t> results;   // guarded by mutex
};

bool ReadThenSleep(TCommThread* thread, void* data)
{
    auto* task = static_cast<Task*>(data);
    uint16_t word = 0;
    const uint32_t result = thread->Client->ReadRegisters(1, 3, 0, 1, &word);
    {
        std::lock_guard lock(task->mutex);
        task->results.append(result);
    }
    thread->PauseUntil(std::nullopt);
    return false;
}

} // namespace

TEST_F(PortLossTest, TheThreadReopensEverLessOftenAndLogsTheLossAndTheReturnOnce)
{
    Task task;
    TCommThread thread(ReadThenSleep, &task);
    thread.SetPort(m_port);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(AttemptedAndAsleep(1));
    for (int pause : {50, 100, 200, 400, 800, 1600, 3200, 4000, 4000})
        ExpectNextAttemptAfter(pause);

    // The interface is plugged in: the next attempt opens it, and the loop reads.
    peers::ModbusRtuSlaveSim first;
    first.setHoldingRegisters(1, 0, {1});
    ASSERT_TRUE(Plug(first.devicePath()));
    m_clock.advance(4000);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(task.mutex);
        return !task.results.isEmpty() && task.results.last() == mbOk;
    }));
    EXPECT_EQ(opens.load(), 11);

    // Unplugged again: the next request meets the loss, the port is tried at once and then after the first pause.
    first.line().hangUp();
    ASSERT_TRUE(Unplug());
    thread.Wake();
    ASSERT_TRUE(AttemptedAndAsleep(12));
    ExpectNextAttemptAfter(50);
    ExpectNextAttemptAfter(100);
    thread.terminate();
    thread.waitFor();

    EXPECT_EQ(OpenFailures(), 2);   // one per loss
    EXPECT_EQ(LogCount(QStringLiteral("- Open COM port %1: OK").arg(m_port)), 1);
}

// With nothing due the loop sleeps: a block falling due or a page's request wakes it.
TEST_F(PortLossTest, TheLoopSleepsUntilABlockIsDueOrAPageWakesIt)
{
    peers::ModuleBusSim bus;
    ASSERT_TRUE(Plug(bus.devicePath()));
    TModule* meter = AddModule(bus, 12, 35, MeterId);
    ModuleSets.SetPolling(meter->Owner, pmMeasures);
    ModuleSets.VariablesLoop(true, 0, 1, m_port);
    ASSERT_TRUE(waitFor([&] { return meter->CommState.load() == 1 && m_clock.sleeperCount() == 1; }));
    const int requests = bus.line().requestCount();

    ASSERT_TRUE(AdvanceOneCycle(999));
    EXPECT_EQ(bus.line().requestCount(), requests);
    m_clock.advance(1);
    EXPECT_TRUE(waitFor([&] { return bus.line().requestCount() > requests && m_clock.sleeperCount() == 1; }));

    meter->Requests.Push(ecLedOn);
    EXPECT_TRUE(waitFor([&] { return bus.led(MeterId); }));
    EXPECT_EQ(opens.load(), 1);
}

// Once the port is lost every module shows it, read or not; the loss is logged once however often it is retried.
TEST_F(PortLossTest, TheLoopShowsALostInterfaceOnEveryModuleAtOnce)
{
    peers::ModuleBusSim bus;
    ASSERT_TRUE(Plug(bus.devicePath()));
    TModule* meter = AddModule(bus, 12, 35, MeterId);
    TModule* breaker = AddModule(bus, 13, 1000, BreakerId);
    ModuleSets.SetPolling(nullptr, pmMeasures | pmLiveStates);
    ModuleSets.VariablesLoop(true, 0, 1, m_port);
    ASSERT_TRUE(waitFor([&] {
        return meter->CommState.load() == 1 && breaker->CommState.load() == 1 && m_clock.sleeperCount() == 1;
    }));

    bus.line().hangUp();
    ASSERT_TRUE(Unplug());
    // The page switches the meter's LED: the request meets the loss, while nothing of the breaker is due.
    meter->Requests.Push(ecLedOn);
    ASSERT_TRUE(AttemptedAndAsleep(2));
    EXPECT_EQ(meter->CommState.load(), 2);
    EXPECT_EQ(breaker->CommState.load(), 2);

    for (int pause : {50, 100, 200, 400})
        ExpectNextAttemptAfter(pause);
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    EXPECT_EQ(OpenFailures(), 1);
}

// Back on the returned port, every module the loss marked shows its own state within the first pass, the ones the
// page does not poll (or polled once) too, at the cost of one read each: a unit gone meanwhile stays red.
TEST_F(PortLossTest, AfterTheReturnEveryModuleShowsItsOwnStateWithinOnePass)
{
    const struct {
        const char* page;
        uint8_t readOnce, rereadAll;
        bool everySet;   // the mask on every module, else on the shown set's only
        uint32_t mask;
    } pages[] = {
        {"live view", 0, 1, false, pmMeasures},
        {"module sets page", 1, 0, true, pmConfiguration},
    };
    constexpr uint64_t GoneId = 0x12, ShownId = 0x13, OtherId = 0x14;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        peers::ModuleBusSim before;
        ASSERT_TRUE(Plug(before.devicePath()));
        // In loop order, so the last module's state comes after the gone unit's read.
        TModule* gone = AddModule(before, 12, 35, GoneId);
        TModule* shown = AddModule(before, 13, 35, ShownId);
        TModule* other = AddModule(before, 14, 35, OtherId);
        const auto states = [&] {
            return QList<int>{gone->CommState.load(), shown->CommState.load(), other->CommState.load()};
        };
        ModuleSets.SetPolling(page.everySet ? nullptr : shown->Owner, page.mask);
        ModuleSets.VariablesLoop(true, page.readOnce, page.rereadAll, m_port);
        ASSERT_TRUE(waitFor([&] { return ModuleSets.LoopFirstPass.load() == 0; }));
        const int opened = opens.load();

        before.line().hangUp();
        ASSERT_TRUE(Unplug());
        shown->Requests.Push(ecLedOn);
        ASSERT_TRUE(AttemptedAndAsleep(opened + 1));
        ASSERT_EQ(states(), (QList<int>{2, 2, 2}));

        // Back without the first unit, at the next attempt; no block of the others is due by then.
        peers::ModuleBusSim after;
        after.addUnit(TableUnit(35, 13, ShownId));
        after.addUnit(TableUnit(35, 14, OtherId));
        ASSERT_TRUE(Plug(after.devicePath()));
        m_clock.advance(50);
        waitFor([&] { return states() == QList<int>{2, 1, 1}; });
        EXPECT_EQ(states(), (QList<int>{2, 1, 1}));
        EXPECT_EQ(opens.load(), opened + 2);
        const QMap<int, int> reads = RequestsByGroup(after);
        EXPECT_EQ(reads.value(13), 1);
        EXPECT_EQ(reads.value(14), 1);

        // The next pass, woken by a page's request, reads none of them again.
        other->Requests.Push(ecLedOn);
        EXPECT_TRUE(waitFor([&] { return after.led(OtherId); }));
        EXPECT_EQ(RequestsByGroup(after), reads);
        EXPECT_EQ(states(), (QList<int>{2, 1, 1}));

        ModuleSets.VariablesLoop(false, 0, 0, QString());
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        ASSERT_TRUE(Unplug());
    }
}
