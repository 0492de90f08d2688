/*
 * Shared setup for the update engine tests. A temporary folder holds the repository and doubles as
 * the private runtime folder, a manual clock is fixed and the time zone is UTC, and the running
 * program's description points at a versioned file. On top of this, helpers write versioned
 * installers, keep the repository's index of file digests and read files and the log back.
 * UpdaterUnderTest makes the engine's protected cycle steps and its chosen installer visible. The
 * members are built in declaration order, so the folder, environment, clock and program exist
 * before the engine, and the engine is destroyed first.
 */
#pragma once

#include "shared/SwUpdatr.h"

#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/VersionBlock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The engine with its cycle steps opened up for tests.
class UpdaterUnderTest : public TSoftwareUpdaterThread {
public:
    using TSoftwareUpdaterThread::CheckRemote;
    using TSoftwareUpdaterThread::CompleteCheck;
    using TSoftwareUpdaterThread::GatherProductInfo;
    using TSoftwareUpdaterThread::Log;
    using TSoftwareUpdaterThread::NotifyMainForms;
    using TSoftwareUpdaterThread::ScanLocalRepository;

    // Best version and path found by the last local scan, for tests that inspect the choice
    // directly.
    const TVersion& BestLocalVersion() const { return m_bestLocalVersion; }
    const QString& BestInstallerPath() const { return m_bestInstallerPath; }
};

// A private runtime folder, a local repository, the running program's file (version 1.17.0.0, revision 20220101)
// and a clock that stands still at 2022-05-17 14:37 UTC, in a UTC time zone.
class UpdaterFixture : public ::testing::Test {
protected:
    UpdaterFixture()
    {
        // The repository folder must exist before the engine sees the program description that
        // names it.
        QDir(m_tmp.path()).mkdir(QStringLiteral("swupdate"));
        m_clock.setUtcNow(QDateTime(QDate(2022, 5, 17), QTime(14, 37), Qt::UTC));
        program.companyName = QStringLiteral("Tevra");
        program.publisherName = QStringLiteral("Tevra");
        program.productName = QStringLiteral("Tolvane");
        program.productId = 7;
        program.productUpdateKey = QStringLiteral("tolvane");
        program.productVersion = QStringLiteral("1.17.00");
        program.repositoryDir = repo();
        program.executablePath = m_tmp.filePath(QStringLiteral("tolvane"));
        // The internal name joins the company and the update key, the form the installers in the
        // tests also carry.
        WriteVersioned(program.executablePath, QStringLiteral("Tevra;tolvane"), QStringLiteral("1.17.0.0"),
                       QStringLiteral("20220101"));
        updater.SetProgram(program);
    }

    QString repo() const { return m_tmp.filePath(QStringLiteral("swupdate")); }
    QString tmpPath(const QString& name) const { return m_tmp.filePath(name); }

    // A small runnable file with a version block, as the installers and the programs carry.
    static QByteArray Versioned(const QString& internalName, const QString& version, const QString& revision,
                                const QByteArray& body = "#!/bin/sh\nexit 0\n")
    {
        platform::VersionBlock block;
        block.set(QStringLiteral("FixedFileVersion"), version);
        block.set(QStringLiteral("FixedProductVersion"), version);
        block.set(QStringLiteral("ProductRevision"), revision);
        block.set(QStringLiteral("InternalName"), internalName);
        // The version block follows the script body, so the file still runs as a shell script.
        return body + platform::encodeVersionBlock(block);
    }

    static void WriteVersioned(const QString& path, const QString& internalName, const QString& version,
                               const QString& revision)
    {
        WriteFile(path, Versioned(internalName, version, revision));
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An installer of this product in the repository, indexed with its digest unless told otherwise.
    QString AddInstaller(const QString& name, const QString& version, const QString& revision = QStringLiteral("0"),
                         const QString& internalName = QStringLiteral("Tevra;tolvane"))
    {
        const QString path = QDir(repo()).filePath(name);
        WriteVersioned(path, internalName, version, revision);
        return path;
    }

    void Index(const QString& name, const QString& hash)
    {
        platform::IniFile index;
        // Loads the existing index if there is one, so repeated calls add entries instead of
        // replacing the file.
        index.load(QDir(repo()).filePath(QStringLiteral("contents.ini")));
        index.writeString(name, QStringLiteral("Hash"), hash);
        ASSERT_TRUE(index.save(QDir(repo()).filePath(QStringLiteral("contents.ini"))));
    }

    QString Md5(const QString& path) const;

    QString LogText() const
    {
        return QString::fromUtf8(ReadFile(QDir(repo()).filePath(QStringLiteral("swupdlog.txt"))));
    }

    QStringList RepoFiles() const { return QDir(repo()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_tmp;
    // Runtime folder set to the temporary folder, so named locks and window endpoints stay within
    // the test.
    testsupport::ScopedEnv m_runtime {"XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path())};
    testsupport::ScopedTimeZone m_zone {"UTC"};
    platform::ManualClock m_clock;
    platform::ScopedClock m_scopedClock {m_clock};
    TUpdaterProgramInfo program;
    UpdaterUnderTest updater;
};

// Continuation lines of a log entry start under its text.
inline QString Indented(const QString& line)
{
    // Sixteen spaces, the width of a stamp such as "05-17 14:37:00  ".
    return QString(16, QLatin1Char(' ')) + line;
}

#include <QCryptographicHash>

inline QString UpdaterFixture::Md5(const QString& path) const
{
    // Lowercase hex digest of the file's whole contents, the form the index stores under Hash.
    return QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Md5).toHex());
}
