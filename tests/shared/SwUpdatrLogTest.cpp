/*
 * Tests the update log writer and its trimming through the engine's static helpers. Each entry
 * gets a month-day time stamp from the fixture's fixed clock, and its continuation lines are
 * indented to the stamp's width. Trimming keeps the last mebibyte of an oversized log, starting at
 * an entry's first line. The cases build whole expected files byte for byte.
 */
#include "tests/shared/SwUpdatrFixture.h"

#include <gtest/gtest.h>

namespace {

using UpdateLogTest = UpdaterFixture;

const QByteArray kBom("\xEF\xBB\xBF");
// Stamp of the fixed clock, 14:37 UTC on 17 May: month and day with no year, then two spaces.
const QByteArray kStamp("05-17 14:37:00  ");
const QByteArray kIndent(16, ' ');

TEST_F(UpdateLogTest, EntriesCarryTheStampAndIndentTheirContinuationLines)
{
    struct Case {
        const char* what;
        QString message;
        QByteArray entry;
    };
    // Line feeds in front of the message are written before the stamp. A trailing line feed
    // becomes an empty, unindented line, and a missing message still writes a stamped line.
    const Case cases[] = {
        {"empty message", QString(), kStamp + "\n"},
        {"one line", QStringLiteral("Scan directory"), kStamp + "Scan directory\n"},
        {"two lines", QStringLiteral("Scan directory\n. setup.exe"),
         kStamp + "Scan directory\n" + kIndent + ". setup.exe\n"},
        {"final line feed gets no indent", QStringLiteral("a\n"), kStamp + "a\n\n"},
        {"opening line feeds stay in front", QStringLiteral("\n\nhead\ntail"),
         "\n\n" + kStamp + "head\n" + kIndent + "tail\n"},
        {"a lone line feed", QStringLiteral("\n"), kStamp + "\n\n"},
        {"text is UTF-8", QStringLiteral("caf\u00e9"), kStamp + "caf\xC3\xA9\n"},
    };
    const QString path = tmpPath(QStringLiteral("log.txt"));
    for (const Case& c : cases) {
        QFile::remove(path);
        TSoftwareUpdaterThread::WriteLog(path, c.message);
        EXPECT_EQ(ReadFile(path), kBom + c.entry) << c.what;
    }

    // Only an empty file receives the byte-order mark.
    TSoftwareUpdaterThread::WriteLog(path, QStringLiteral("next"));
    // The file left by the last case gets no second mark; entries are appended.
    EXPECT_EQ(ReadFile(path), kBom + kStamp + "caf\xC3\xA9\n" + kStamp + "next\n");

    // A log that cannot be opened loses the entry and nothing else happens.
    TSoftwareUpdaterThread::WriteLog(tmpPath(QStringLiteral("missing/log.txt")), QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(tmpPath(QStringLiteral("missing/log.txt"))));
}

// A log of size bytes made of entries of 100 bytes: an entry line and continuation lines.
QByteArray MakeLog(qint64 size, int continuationLines = 1)
{
    QByteArray entry = "05-17 14:37:00  entry";
    for (int i = 0; i < continuationLines; ++i)
        entry += '\n' + kIndent + "more";
    // Padded to 99 characters plus the line feed, so each entry is exactly 100 bytes after the
    // 3-byte mark; the final entry may be cut off by the size.
    entry = entry.leftJustified(99, 'x') + '\n';
    QByteArray log = kBom;
    while (log.size() < size)
        log += entry;
    return log.left(size);
}

// At exactly 5 MiB nothing changes, while one byte more triggers the trim. Traced: the file is
// 5,242,881 bytes and its last MiB starts at 4,194,305, which is 2 bytes into an entry. The line
// feed ending that entry sits 97 bytes into the tail, so the kept text starts at byte 98, at
// "05-17", with the mark put in front. The last entry, cut to 78 bytes, stays as it is, and no
// temporary file is left.
TEST_F(UpdateLogTest, TrimKeepsTheWholeEntriesOfTheLastMebibyte)
{
    const QString path = tmpPath(QStringLiteral("swupdlog.txt"));
    const qint64 limit = 5 * 1024 * 1024;

    WriteFile(path, MakeLog(limit));
    TSoftwareUpdaterThread::TrimLogFile(path);
    EXPECT_EQ(QFileInfo(path).size(), limit) << "exactly 5 MiB stays";

    const QByteArray log = MakeLog(limit + 1);
    WriteFile(path, log);
    TSoftwareUpdaterThread::TrimLogFile(path);
    const QByteArray trimmed = ReadFile(path);
    const QByteArray tail = log.right(1024 * 1024);
    // Continuation lines follow a line feed with spaces, never "05-17", so only entry starts
    // match.
    const qsizetype start = tail.indexOf("\n05-17") + 1;
    EXPECT_EQ(trimmed, kBom + tail.mid(start));
    EXPECT_TRUE(trimmed.mid(3).startsWith("05-17 14:37:00  entry"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

TEST_F(UpdateLogTest, TrimFindsNoEntryStartInContinuationLines)
{
    // One entry whose continuation lines fill far more than the 4096 bytes read at the start of the last MiB.
    QByteArray log = kBom + "05-17 14:37:00  start";
    while (log.size() < 6 * 1024 * 1024)
        log += '\n' + kIndent + "continuation line of the same entry";
    log += '\n';
    const QString path = tmpPath(QStringLiteral("swupdlog.txt"));
    WriteFile(path, log);
    TSoftwareUpdaterThread::TrimLogFile(path);
    // With no entry start to cut at, the log stays whole rather than being cut inside an entry.
    EXPECT_EQ(ReadFile(path), log);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

} // namespace
