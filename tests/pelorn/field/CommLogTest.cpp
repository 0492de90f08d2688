/*
 * Tests the communication log with a manual clock in UTC. The cases cover the file name taken from
 * the first line's minute, the UTF-8 BOM with a time prefix on each CRLF line, and the rule that
 * an empty folder means no log. They also cover a TCommThread opening the log when it is built and
 * flushing it when destroyed, and two threads writing at once without losing or mixing lines.
 */
#include "pelorn/field/Communic.h"

#include "platform/Clock.h"
#include "tests/pelorn/field/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <thread>

namespace {

using namespace pelorn;

class PelornCommLog : public ::testing::Test {
protected:
    // ScopedClock takes the manual clock, which is declared first and so already built. Both
    // scoped members undo their change when the test ends.
    PelornCommLog() : zone("UTC"), scoped(clock)
    {
        clock.setUtcNow(QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7, 45), Qt::UTC));
    }

    testsupport::ScopedTimeZone zone;
    platform::ManualClock clock;
    platform::ScopedClock scoped;
    LogCapture log;
};

TEST_F(PelornCommLog, NamedAfterTheMinuteOfItsFirstLine)
{
    CommLog("- Read id code (unit id: %u)", 4u);
    // Three hours later the second line is stamped 12:05, yet the expected name keeps 0905 from
    // the first line, and both lines land in that one file.
    clock.advance(3 * 3600 * 1000);
    CloseCommLog();
    CommLog("END OF SEARCH DEVICES\n");
    EXPECT_EQ(QFileInfo(TheCommLog().fileName()).fileName(), QStringLiteral("Pelorn_comm_20240131-0905.log"));
    EXPECT_EQ(QFileInfo(TheCommLog().fileName()).path(), log.folder());
    // The BOM comes first, then each line starts with hh:mm:ss.zzz and two spaces and ends in
    // CRLF. The message's own trailing newline adds an empty line.
    EXPECT_EQ(log.content(), QByteArray("\xEF\xBB\xBF"
                                        "09:05:07.045  - Read id code (unit id: 4)\r\n"
                                        "12:05:07.045  END OF SEARCH DEVICES\r\n\r\n"));
}

TEST_F(PelornCommLog, NoFolderNoLog)
{
    // With an empty folder, OpenCommLog fails and later lines are dropped without creating any
    // file.
    SetCommLogFolder(QString());
    EXPECT_FALSE(OpenCommLog());
    CommLog("lost");
    EXPECT_TRUE(TheCommLog().fileName().isEmpty());
    EXPECT_TRUE(QDir(log.folder()).entryList(QDir::Files).isEmpty());
}

// Constructing a thread opens the log, so its file exists before any line; destroying it writes the rest.
TEST_F(PelornCommLog, ThreadOpensAndClosesTheLog)
{
    TModbusClientParams channel;
    channel.Protocol = 9;
    auto thread = std::make_unique<TCommThread>(channel, false, true, TCommThread::EndFunction(), nullptr,
                                                [](TCommThread&, void*) {
                                                    CommLog("step");
                                                    return true;
                                                });
    ASSERT_FALSE(TheCommLog().fileName().isEmpty());
    // Three bytes is just the BOM. The step's line only reaches the file once the thread object is
    // destroyed.
    EXPECT_EQ(QFileInfo(TheCommLog().fileName()).size(), 3);
    thread->start();
    thread->waitFor();
    EXPECT_EQ(QFileInfo(TheCommLog().fileName()).size(), 3);
    thread.reset();
    EXPECT_GT(QFileInfo(TheCommLog().fileName()).size(), 3);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("step")});
}

// A search thread's last lines race the next pass's begin line on the main thread: nothing may be lost or mixed.
TEST_F(PelornCommLog, TwoThreadsLoggingAtOnceLoseNothing)
{
    constexpr int kLines = 3000;
    const auto writer = [](const char* who) {
        for (int i = 0; i < kLines; ++i)
            CommLog("%s line %d of the exchange", who, i);
    };
    // One writer runs on a second thread and one on the main thread, 3000 lines each. Every line
    // must come out whole, and each writer must be counted exactly 3000 times.
    std::thread a(writer, "comm");
    writer("main");
    a.join();
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2 * kLines);
    int comm = 0, main = 0;
    for (const QString& l : lines) {
        const bool ok = l.endsWith(QStringLiteral(" of the exchange"))
                        && (l.startsWith(QStringLiteral("comm line ")) || l.startsWith(QStringLiteral("main line ")));
        ASSERT_TRUE(ok) << qPrintable(l);
        (l.startsWith(u'c') ? comm : main)++;
    }
    EXPECT_EQ(comm, kLines);
    EXPECT_EQ(main, kLines);
}

} // namespace
