/*
 * Checks each installer in the local repository folder and keeps the newest valid one in
 * m_bestLocalVersion and m_bestInstallerPath. An installer is valid when its internal name is the
 * expected one, its version is newer than the installed one, the repository index has a section
 * for it, and that section's Hash matches the file's MD5 digest. Every other installer is deleted
 * along with its release notes, and its index section is erased. The index is saved at the end.
 * kPurgeReasons turns each check's reason number into the text written to the purge log.
 */
#include "shared/SwUpdatr.h"
#include "shared/SwUpdatrIndex.h"

#include "shared/MiscRout.h"

#include <QDir>
#include <QFile>

namespace {

// Indexed by the reason number the scan assigns: 1 to 6 follow the order of the checks. Entry 0
// means the file is kept, so it never reaches the purge log.
const char* const kPurgeReasons[] = {
    "",
    "unmatched internal name",
    "outdated version",
    "unindexed file",
    "index does not contain hash",
    "unable to calculate file hash",
    "file is corrupted",
};

} // namespace

bool TSoftwareUpdaterThread::ScanLocalRepository(bool checking)
{
    // When the folder is missing, the state ends as usProductDataError and the method returns
    // false before the reset below, so the previous best version and path stay as they were.
    m_state.store(usChecking);
    const QDir dir(m_product.repositoryDir);
    if (m_product.repositoryDir.isEmpty() || !dir.exists()) {
        m_state.store(usProductDataError);
        SetStateText(QStringLiteral("Unable to access local repository"));
        return false;
    }
    TrimLogFile(dir.filePath(QStringLiteral("swupdlog.txt")));
    // The reset means a folder without a valid installer leaves a default TVersion (order key 0)
    // and an empty path.
    m_bestLocalVersion = TVersion();
    m_bestInstallerPath.clear();

    platform::IniFile index = LoadRepositoryIndex(m_product.repositoryDir);
    Log(QStringLiteral("%1 %2").arg(checking ? QStringLiteral("Start checking local directory")
                                             : QStringLiteral("Start sanitizing local storage directory"),
                                    m_product.repositoryDir));

    // InternalName must equal "<publisher>;<update key>" exactly, case included.
    const QString expectedName = m_program.publisherName + QLatin1Char(';') + m_product.productUpdateKey;
    // Sorted by name so that among equal versions the same file wins on every machine.
    // Regular files only: a pipe or a device under an installer's name would block the reads.
    const QStringList files = dir.entryList({QStringLiteral("*.exe")}, QDir::Files | QDir::Hidden,
                                            QDir::Name | QDir::IgnoreCase);
    std::vector<std::pair<QString, TDeleteInfo>> purge;
    QString scanEntry = QStringLiteral("Scan directory");
    for (const QString& name : files) {
        const QString path = dir.filePath(name);
        const QString internalName = GetFileVersionText(path, QStringLiteral("InternalName"), 0);
        const TVersion version(path);
        scanEntry += QStringLiteral("\n. %1\n  IN: %2 - PV: %3").arg(name, internalName, version.FullText());

        // The first failing check sets the reason, and later checks are skipped. A file with the
        // wrong internal name is therefore never hashed.
        std::int32_t reason = 0;
        if (internalName.compare(expectedName, Qt::CaseSensitive) != 0) {
            reason = 1;
        } else if (version.IsNotNewerThan(m_product.installedVersion)) {
            reason = 2;
        } else if (!index.hasSection(name)) {
            reason = 3;
        } else {
            const QString hash = index.readString(name, QStringLiteral("Hash"));
            if (hash.isEmpty()) {
                reason = 4;
            } else {
                // An empty digest means the file could not be hashed, which gives reason 5. A
                // digest that differs from the index gives reason 6 (the case of the hex digits is
                // ignored).
                const QString digest = Md5OfFile(path);
                if (digest.isEmpty())
                    reason = 5;
                else if (digest.compare(hash, Qt::CaseInsensitive) != 0)
                    reason = 6;
            }
        }

        if (reason == 0) {
            // The test is strictly newer, so among equal order keys the file that comes first in
            // the sorted list stays best.
            if (version.IsNewerThan(m_bestLocalVersion)) {
                m_bestLocalVersion = version;
                m_bestInstallerPath = path;
            }
        } else {
            purge.emplace_back(name, TDeleteInfo {version, reason});
        }
    }
    if (!files.isEmpty())
        Log(scanEntry);

    if (!purge.empty()) {
        QString purgeEntry = QStringLiteral("Purge files");
        for (const auto& [name, info] : purge) {
            const QString installerResult = QFile::remove(dir.filePath(name)) ? QStringLiteral("OK")
                                                                               : QStringLiteral("KO");
            const QString notes = dir.filePath(QStringLiteral("relnotes_%1.html").arg(info.version.FullText()));
            QString notesResult = QStringLiteral("--");
            if (QFile::exists(notes))
                notesResult = QFile::remove(notes) ? QStringLiteral("OK") : QStringLiteral("KO");
            purgeEntry += QStringLiteral("\n. %1\n  -> %2, %3, %4")
                              .arg(name, QString::fromLatin1(kPurgeReasons[info.reason]), installerResult,
                                   notesResult);
            // The section is erased even when deleting the installer failed ("KO").
            index.eraseSection(name);
        }
        Log(purgeEntry);
    }

    // The index is saved on every successful scan, even when nothing was purged.
    SaveRepositoryIndex(m_product.repositoryDir, index);
    return true;
}
