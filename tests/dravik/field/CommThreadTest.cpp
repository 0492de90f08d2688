/*
 * Runs TCommThread with RunTask as its callback against simulated Modbus RTU slaves or against
 * paths that cannot be opened, then checks how often the task ran, what each call returned and
 * what the communication log recorded. The Task is shared between the test and the thread: its
 * counters are atomic and its two lists are appended under its mutex. Each RunTask call reads one
 * register, records the result code and whether the client is still open afterwards, and asks the
 * thread to stop once the call count reaches stopAfter. CommLogFixture supplies the temporary log
 * folder and logLines.
 */
#include "tests/dravik/field/CommFixture.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <atomic>
#include <mutex>

using namespace dravik;

namespace {

class CommThreadTest : public CommLogFixture {};

struct Task {
    std::atomic<int> calls{0};
    std::atomic<int> stopAfter{1};   // returns true from this call on; 0: never
    std::mutex mutex;
    QList<uint32_t> results;         // guarded by mutex
    QList<bool> open;                // guarded by mutex
};

bool RunTask(TCommThread* thread, void* data)
{
    auto* task = static_cast<Task*>(data);
    uint16_t word = 0;
    // Only the result code of the read is kept; the word read is not checked.
    const uint32_t result = thread->Client->ReadRegisters(1, 3, 0, 1, &word);
    {
        std::lock_guard lock(task->mutex);
        task->results.append(result);
        task->open.append(thread->Client->IsOpen());
    }
    const int n = ++task->calls;
    // With stopAfter 0 this never returns true, so such a thread has to be ended with terminate.
    return task->stopAfter != 0 && n >= task->stopAfter;
}

// Counts the lines that begin with the given text.
int Count(const QStringList& lines, const QString& start)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.startsWith(start) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(CommThreadTest, OneShotRunsOnceAndClosesThePort)
{
    peers::ModbusRtuSlaveSim sim;
    sim.setHoldingRegisters(1, 0, {7});
    Task task;
    {
        TCommThread thread(RunTask, &task);
        EXPECT_TRUE(QFile::exists(CommLogState().fileName()));   // the constructor opened the log
        thread.SetPort(sim.devicePath());
        EXPECT_EQ(thread.WantedPort, sim.devicePath());
        ASSERT_TRUE(thread.start());
        thread.waitFor();
        // After its single run the thread has closed the client's port.
        EXPECT_FALSE(thread.Client->IsOpen());
    }
    EXPECT_EQ(task.calls, 1);
    EXPECT_EQ(task.results, QList<uint32_t>{mbOk});
    const QStringList lines = logLines();
    EXPECT_EQ(lines.first(), QStringLiteral("- Open COM port %1: OK").arg(sim.devicePath()));
    EXPECT_EQ(lines.last(), QStringLiteral("- Close COM port %1").arg(sim.devicePath()));
    // The port is free again.
    TModbusClient client;
    client.SetPort(sim.devicePath());
    EXPECT_TRUE(client.Open());
}

TEST_F(CommThreadTest, OneShotRunsOnceWhenTheOpenFails)
{
    Task task;
    TCommThread thread(RunTask, &task);
    // A path inside the empty temporary folder, so opening it fails.
    thread.SetPort(m_dir.filePath(QStringLiteral("no-such-port")));
    ASSERT_TRUE(thread.start());
    thread.waitFor();
    EXPECT_EQ(task.calls, 1);
    // The task still runs once, and its read reports that the port is not open.
    EXPECT_EQ(task.results, QList<uint32_t>{mbNotOpen});
    EXPECT_EQ(Count(logLines(), QStringLiteral("- Open COM port ")), 1);
}

TEST_F(CommThreadTest, ALoopOnAPortThatCannotBeOpenedLogsTheFailureOnce)
{
    Task task;
    // Three calls, so the thread tries the port three times before stopping.
    task.stopAfter = 3;
    TCommThread thread(RunTask, &task);
    const QString port = m_dir.filePath(QStringLiteral("no-such-port"));
    thread.SetPort(port);
    ASSERT_TRUE(thread.start());
    thread.waitFor();
    EXPECT_EQ(task.calls, 3);
    EXPECT_EQ(task.results, (QList<uint32_t>{mbNotOpen, mbNotOpen, mbNotOpen}));
    // However often it is tried again meanwhile (PortLossTest follows the tries).
    EXPECT_EQ(Count(logLines(), QStringLiteral("- Open COM port %1: ERROR 0x0100: ").arg(port)), 1);
}

TEST_F(CommThreadTest, VanishedPortIsReopened)
{
    auto first = std::make_unique<peers::ModbusRtuSlaveSim>();
    first->setHoldingRegisters(1, 0, {1});
    peers::ModbusRtuSlaveSim second;
    second.setHoldingRegisters(1, 0, {2});
    const QString link = m_dir.filePath(QStringLiteral("interface"));
    // A symbolic link keeps one port name while the device behind it is swapped.
    ASSERT_TRUE(QFile::link(first->devicePath(), link));

    Task task;
    task.stopAfter = 0;
    TCommThread thread(RunTask, &task);
    thread.SetPort(link);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(testsupport::waitFor([&] { return first->line().requestCount() > 0; }));
    // The first device hangs up, so the next request on it fails.
    first->line().hangUp();
    // The device comes back under the same name, as a new device.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(second.devicePath(), link));
    ASSERT_TRUE(testsupport::waitFor([&] { return second.line().requestCount() >= 2; }));
    // With stopAfter 0 the thread has to be stopped from outside.
    thread.terminate();
    thread.waitFor();

    // The lists are read under the task's mutex, as RunTask writes them.
    std::lock_guard lock(task.mutex);

    EXPECT_TRUE(task.results.contains(mbOk));
    EXPECT_TRUE(task.results.last() == mbOk) << task.results.last();
    // The request that met the vanished device failed with a write or reply failure, not with "not open".
    qsizetype met = -1;
    for (qsizetype i = 0; i < task.results.size(); ++i)
        if (task.results[i] == mbWriteFailed || task.results[i] == mbNoReply) {
            met = i;
            break;
        }
    ASSERT_GE(met, 0);
    // The open flag is taken after the read, so at the first request that met the vanished device
    // the client had already closed its port.
    EXPECT_FALSE(task.open[met]);

    const QStringList lines = logLines();
    // At least two opens succeed: the first one and the reopen on the new device.
    EXPECT_GE(Count(lines, QStringLiteral("- Open COM port %1: OK").arg(link)), 2);
}

TEST_F(CommThreadTest, DestructorClosesTheLog)
{
    Task task;
    {
        TCommThread thread(RunTask, &task);
        CommLog("- header");
        // While the thread lives, the line is not yet on disk: the file holds only the UTF-8 byte
        // order mark, and the destructor writes the line out.
        EXPECT_EQ(logBytes(), QByteArray("\xEF\xBB\xBF"));
    }
    EXPECT_TRUE(logBytes().endsWith("- header\r\n"));
}
