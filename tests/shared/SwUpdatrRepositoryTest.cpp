/*
 * Tests the local repository scan: which installers the engine purges and with what logged reason,
 * which one it keeps as best, and how CompleteCheck reports it. The fixture builds installers with
 * a version block (internal name, version, revision) and indexes them by MD5 in contents.ini.
 * ScanLocalRepository(true) logs a Purge files section with each removal, while false runs the
 * sanitizing pass. Each test calls GatherProductInfo first, which reads the running program's
 * version that local installers are compared with.
 */
#include "tests/shared/SwUpdatrFixture.h"

#include <gtest/gtest.h>

namespace {

using LocalRepositoryTest = UpdaterFixture;

// Each rejected file trips one rule: foreign internal name, a case difference in that name, no
// version block, a version not above the program's, no index entry, an index entry without hash,
// or a wrong hash. good.exe and best.EXE are valid.
TEST_F(LocalRepositoryTest, PurgesEveryUntrustedInstallerWithItsReasonAndKeepsTheNewestValid)
{
    const auto notes = [&](const QString& fullText) {
        const QString path = QDir(repo()).filePath(QStringLiteral("relnotes_%1.html").arg(fullText));
        WriteFile(path, "<p>notes</p>");
        return path;
    };
    AddInstaller(QStringLiteral("foreign.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("0"),
                 QStringLiteral("Other;tolvane"));
    AddInstaller(QStringLiteral("casediff.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("0"),
                 QStringLiteral("tevra;tolvane"));
    WriteFile(QDir(repo()).filePath(QStringLiteral("noblock.exe")), "MZ no version block");
    AddInstaller(QStringLiteral("same.exe"), QStringLiteral("1.17.0.0"), QStringLiteral("20220101"));
    AddInstaller(QStringLiteral("older.exe"), QStringLiteral("1.16.0.0"));
    const QString olderNotes = notes(QStringLiteral("1.16.00.00-0"));
    AddInstaller(QStringLiteral("unindexed.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("1"));
    const QString unindexedNotes = notes(QStringLiteral("1.18.00.00-1"));
    // The index entry is written first and without a hash, so the section exists but holds no
    // digest.
    Index(QStringLiteral("nohash.exe"), QString());
    AddInstaller(QStringLiteral("nohash.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("2"));
    const QString corrupt = AddInstaller(QStringLiteral("corrupt.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("3"));
    // Swaps the first hex digit of the true digest for another, so the indexed hash is off by one
    // character.
    Index(QStringLiteral("corrupt.exe"), Md5(corrupt).replace(0, 1, QLatin1Char(Md5(corrupt)[0] == u'0' ? '1' : '0')));
    const QString good = AddInstaller(QStringLiteral("good.exe"), QStringLiteral("1.18.0.0"), QStringLiteral("4"));
    // An upper-case digest in the index must still match.
    Index(QStringLiteral("good.exe"), Md5(good).toUpper());
    const QString best = AddInstaller(QStringLiteral("best.EXE"), QStringLiteral("1.19.0.0"));
    Index(QStringLiteral("best.EXE"), Md5(best));
    const QString goodNotes = notes(QStringLiteral("1.18.00.04-4"));
    // An index section with no file on disk; the scan is expected to keep it.
    Index(QStringLiteral("gone.exe"), QStringLiteral("00000000000000000000000000000000"));
    // Files that are not installers, including a notes file for no installer, must survive the
    // scan.
    for (const char* other : {"readme.txt", "setup.msi", "relnotes_9.00.00.00-0.html"})
        WriteFile(QDir(repo()).filePath(QString::fromLatin1(other)), "other");

    ASSERT_TRUE(updater.GatherProductInfo());
    ASSERT_TRUE(updater.ScanLocalRepository(true));
    EXPECT_EQ(updater.State(), usChecking);
    // best.EXE wins with 1.19 over good.exe's 1.18, and its upper-case extension still counts as
    // an installer.
    EXPECT_EQ(updater.BestInstallerPath(), best);
    EXPECT_EQ(updater.BestLocalVersion().FullText(), QStringLiteral("1.19.00.00-0"));

    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("  Start checking local directory ") + repo() + QLatin1Char('\n')));
    EXPECT_TRUE(log.contains(QStringLiteral("  Scan directory\n")));
    EXPECT_TRUE(log.contains(Indented(QStringLiteral(". good.exe\n"))
                             + Indented(QStringLiteral("  IN: Tevra;tolvane - PV: 1.18.00.00-4\n"))));
    EXPECT_TRUE(log.contains(Indented(QStringLiteral(". noblock.exe\n"))
                             + Indented(QStringLiteral("  IN:  - PV: 0.00.00.00-0\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral("  Purge files\n")));
    // Each entry gives the reason and then two results; only older.exe and unindexed.exe have
    // notes files, and only they show OK in the second result.
    const std::pair<const char*, const char*> purged[] = {
        {"casediff.exe", "unmatched internal name, OK, --"},
        {"corrupt.exe", "file is corrupted, OK, --"},
        {"foreign.exe", "unmatched internal name, OK, --"},
        {"nohash.exe", "index does not contain hash, OK, --"},
        {"noblock.exe", "unmatched internal name, OK, --"},
        {"older.exe", "outdated version, OK, OK"},
        {"same.exe", "outdated version, OK, --"},
        {"unindexed.exe", "unindexed file, OK, OK"},
    };
    for (const auto& [name, result] : purged) {
        EXPECT_TRUE(log.contains(Indented(QStringLiteral(". %1\n").arg(QLatin1String(name)))
                                 + Indented(QStringLiteral("  -> %1").arg(QLatin1String(result)))))
            << name;
        EXPECT_FALSE(QFile::exists(QDir(repo()).filePath(QLatin1String(name)))) << name;
    }
    EXPECT_FALSE(QFile::exists(olderNotes));
    EXPECT_FALSE(QFile::exists(unindexedNotes));
    EXPECT_TRUE(QFile::exists(goodNotes));
    EXPECT_EQ(RepoFiles(), QStringList({QStringLiteral("best.EXE"), QStringLiteral("contents.ini"),
                                        QStringLiteral("good.exe"), QStringLiteral("readme.txt"),
                                        QStringLiteral("relnotes_1.18.00.04-4.html"),
                                        QStringLiteral("relnotes_9.00.00.00-0.html"), QStringLiteral("setup.msi"),
                                        QStringLiteral("swupdlog.txt")}));

    platform::IniFile index;
    ASSERT_TRUE(index.load(QDir(repo()).filePath(QStringLiteral("contents.ini"))));
    // Sections of purged files are removed while the rest keep their order, including gone.exe,
    // whose file never existed.
    EXPECT_EQ(index.sections(), QStringList({QStringLiteral("good.exe"), QStringLiteral("best.EXE"),
                                             QStringLiteral("gone.exe")}))
        << "purged sections go, sections without a file stay";
}

// With identical versions, a.exe is expected to stay although b.exe was written first.
TEST_F(LocalRepositoryTest, AmongEqualVersionsTheFirstListedStays)
{
    for (const QString& name : {QStringLiteral("b.exe"), QStringLiteral("a.exe")}) {
        const QString path = AddInstaller(name, QStringLiteral("1.18.0.0"), QStringLiteral("5"));
        Index(name, Md5(path));
    }
    ASSERT_TRUE(updater.GatherProductInfo());
    // With false the scan logs the sanitizing header and no Purge files section.
    ASSERT_TRUE(updater.ScanLocalRepository(false));
    EXPECT_EQ(updater.BestInstallerPath(), QDir(repo()).filePath(QStringLiteral("a.exe")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  Start sanitizing local storage directory ") + repo()));
    EXPECT_FALSE(LogText().contains(QStringLiteral("Purge files")));
}

// An empty repository scans successfully and is left with an index file; once the folder is
// deleted, the scan fails with a product-data error.
TEST_F(LocalRepositoryTest, EmptyRepositoryWritesNoScanEntryAndMissingOneFails)
{
    ASSERT_TRUE(updater.GatherProductInfo());
    ASSERT_TRUE(updater.ScanLocalRepository(true));
    EXPECT_TRUE(updater.BestInstallerPath().isEmpty());
    EXPECT_EQ(updater.BestLocalVersion().PackedVersion(), 0u);
    EXPECT_FALSE(LogText().contains(QStringLiteral("Scan directory")));
    EXPECT_TRUE(QFile::exists(QDir(repo()).filePath(QStringLiteral("contents.ini"))));

    QDir(repo()).removeRecursively();
    EXPECT_FALSE(updater.ScanLocalRepository(true));
    EXPECT_EQ(updater.State(), usProductDataError);
    EXPECT_EQ(updater.StateText(), QStringLiteral("Unable to access local repository"));
}

TEST_F(LocalRepositoryTest, CompleteCheckKeepsTheReadyInstallerAndReportsIt)
{
    // The productId set here should appear in both id fields of the notification.
    program.productId = 7;
    updater.SetProgram(program);
    const QString path = AddInstaller(QStringLiteral("setup.exe"), QStringLiteral("1.18.0.3"), QStringLiteral("20220517"));
    Index(QStringLiteral("setup.exe"), Md5(path));
    ASSERT_TRUE(updater.GatherProductInfo());

    std::vector<TSoftwareUpdaterThread::TUpdateNotification> records;
    // No scan ran beforehand, so CompleteCheck itself finds setup.exe and reports it as ready.
    updater.CompleteCheck(uaUserCheck, records);
    EXPECT_EQ(updater.State(), usInstallerReady);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ProductName(), QStringLiteral("Tolvane"));
    EXPECT_EQ(records[0].productId, 7);
    EXPECT_EQ(records[0].senderProductId, 7);
    EXPECT_EQ(records[0].state, usInstallerReady);
    EXPECT_EQ(records[0].action, uaUserCheck);
    EXPECT_EQ(records[0].checkResult, 0);

    // The fourth version part, 3, is the pre-release number, shown in long, short and full form.
    // The product name matches without regard to case, and another name gives empty text.
    EXPECT_EQ(updater.GetInstallerVersionText(QString(), 0), QStringLiteral("1.18.00 Pre-release 3"));
    EXPECT_EQ(updater.GetInstallerVersionText(QStringLiteral("tolvane"), 1), QStringLiteral("1.18.00-PR3"));
    EXPECT_EQ(updater.GetInstallerVersionText(QStringLiteral("Tolvane"), 2), QStringLiteral("1.18.00.03-20220517"));
    EXPECT_TRUE(updater.GetInstallerVersionText(QStringLiteral("Dravik"), 0).isEmpty());
    EXPECT_TRUE(updater.GetReleaseNotesFile(QString()).isEmpty()) << "no notes file";

    // The installer goes away: the next check finds nothing and drops the entry.
    QFile::remove(path);
    updater.CompleteCheck(uaFullCheck, records);
    EXPECT_EQ(updater.State(), usNoInstaller);
    EXPECT_EQ(records.back().state, usNoInstaller);
    EXPECT_TRUE(updater.GetInstallerVersionText(QString(), 0).isEmpty());
    // With no installer left, RunInstaller has nothing to start and fails.
    EXPECT_FALSE(updater.RunInstaller(QString(), true));
}

TEST_F(LocalRepositoryTest, ProgramWithoutVersionIsAProductDataError)
{
    // The program's executable gets bytes without a version block, so product info cannot be
    // gathered.
    WriteFile(program.executablePath, "no version block");
    EXPECT_FALSE(updater.GatherProductInfo());
    EXPECT_EQ(updater.State(), usProductDataError);
    EXPECT_EQ(updater.StateText(), QStringLiteral("Unable to get product data"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  Gathering info for product Tolvane\n")
                                   + Indented(QStringLiteral("-> KO, product version not found or invalid\n"))));
}

} // namespace
