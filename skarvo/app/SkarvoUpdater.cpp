/*
 * Implements the agent's own update-thread variant. Each cycle first trims the agent's log, then,
 * for every managed product, gathers that product's data from its installation into the engine's
 * product entry, scans its local repository, asks the server and completes the check, appending
 * notices to the cycle's list. A failure stays with one product: unusable installation data or an
 * exception during repository work sets the product-data-error state, and the loop goes on to the
 * next product. Once all products have run, a summary notice may be put at the head of the list.
 */
#include "skarvo/app/SkarvoUpdater.h"

#include "platform/ResourceLibrary.h"
#include "platform/Settings.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <stdexcept>

namespace skarvo {

namespace {

// The leading slash lets it be appended straight to a folder path.
const QString kLogName = QStringLiteral("/swupdlog.txt");

// A product name becomes a folder name below the local application data: one plain level, nothing more.
bool IsPlainFolderName(const QString& name)
{
    // Any "..", even inside "a..b", rejects the name, and separators are rejected below, so the
    // folder built from it stays one level under the company folder.
    if (name.isEmpty() || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The file of that name in the folder, its name matched without regard to case; empty when there is none.
QString FindFileNamed(const QString& dir, const QString& name)
{
    // Hidden files are listed too, and the name order decides which file wins when several differ
    // only in case.
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& file : files) {
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return file;
    }
    return {};
}

} // namespace

QString FindProductExecutable(const QString& installDir)
{
    const QDir dir(installDir);
    // Only the first match in name order counts. For example, in a folder holding "app.sh" and an
    // owner-executable "app", "app" is returned because "app.sh" has the suffix "sh".
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (file.isFile() && file.suffix().isEmpty() && (file.permissions() & QFileDevice::ExeOwner))
            return file.filePath();
    }
    return {};
}

TSkarvoUpdaterThread::~TSkarvoUpdaterThread()
{
    // The thread body uses this object's members: it ends before they go.
    terminate();
    // terminate only asks the thread to end, and waitFor blocks until the body has returned.
    waitFor();
}

int TSkarvoUpdaterThread::CheckPeriodDays(int menuTag)
{
    switch (menuTag) {
    case 1:
        return 1;
    case 2:
        return 7;
    case 3:
        return 30;
    default:
        return 0;
    }
}

void TSkarvoUpdaterThread::SetCheckPeriod(TSoftwareUpdaterThread* thread, int menuTag)
{
    // Converts the tag to days before calling the base's setter, so tag 2 becomes 7 and tag 9
    // becomes 0.
    thread->TSoftwareUpdaterThread::SetCheckPeriod(CheckPeriodDays(menuTag));
}

void TSkarvoUpdaterThread::BeginCycle()
{
    // Runs once per cycle, before any product. At this point repositoryDir is the agent's own
    // folder.
    TrimLogFile(m_program.repositoryDir + kLogName);
}

void TSkarvoUpdaterThread::RunCycle(std::int32_t action, std::vector<TUpdateNotification>& records)
{
    for (const TManagedProduct& product : m_products)
        RunProduct(product, action, records);

    const std::int32_t checkResult = CheckResult();
    // Result 2 gives an idle summary whether or not installers exist. With no installers and
    // result 1, the summary reports usNoInstaller instead.
    if (!HasInstallers() || checkResult == 2) {
        TUpdateNotification summary;
        summary.productId = -1;
        summary.senderProductId = m_program.productId;
        summary.state = checkResult == 2 ? usIdle : usNoInstaller;
        summary.action = action;
        summary.checkResult = checkResult;
        // Inserted at the front because the product notices were already appended.
        records.insert(records.begin(), summary);
    }
}

void TSkarvoUpdaterThread::RunProduct(const TManagedProduct& product, std::int32_t action,
                                      std::vector<TUpdateNotification>& records)
{
    // GatherProductInfo has already logged the failure and set the state.
    if (!GatherProductInfo(product.name, product.data))
        return;
    Log(CycleHeader());
    try {
        // A local rescan skips the repository scan and the server check, and only completes the
        // check on the data already held.
        if (action != uaLocalRescan) {
            // A failed scan ends this product before completion, so it adds no notices.
            if (!ScanLocalRepository(false))
                return;
            // The result is 1 when the server check succeeded and 2 when it did not; RunCycle's
            // summary looks for the 2.
            SetCheckResult(CheckRemote() ? 1 : 2);
        }
        CompleteCheck(action, records);
    } catch (const std::exception& e) {
        // One product's repository that cannot be written stops that product only.
        Log(QStringLiteral("Update cycle aborted (Exception: %1)").arg(QString::fromUtf8(e.what())));
        SetStateText(QStringLiteral("Unable to access local repository"));
        SetState(usProductDataError);
    }
}

bool TSkarvoUpdaterThread::GatherProductInfo(const QString& productName, const QString& registryKeyName)
{
    // The first line of a two-line log record; the second line is either the gathered data or "KO"
    // with the error.
    QString entry = QStringLiteral("Gathering info for product %1").arg(productName);
    QString error;
    try {
        const platform::MachineSettings machine(m_program.companyName, registryKeyName);
        const std::uint32_t allowPreRelease = std::uint32_t(machine.readInteger(QStringLiteral("AllowPreRelease")).value_or(0));
        const std::uint32_t allowInternal = std::uint32_t(machine.readInteger(QStringLiteral("AllowInternal")).value_or(0));
        // Missing values count as 0. With both values set to 1, the flags are 1 | 2 = 3, which the
        // log shows as "03".
        const std::uint32_t channelFlags = allowPreRelease | (2 * allowInternal);

        const QString installDir = machine.readString(QStringLiteral("InstallDir")).value_or(QString());
        // A missing value and an empty one both end here.
        if (installDir.isEmpty())
            throw std::runtime_error("invalid install dir");
        const QString executable = FindProductExecutable(installDir);
        if (executable.isEmpty())
            throw FmtException(QStringLiteral("executable not found in %s"), installDir);
        const TVersion installed(executable);
        // A packed version of 0 is taken as no readable version.
        if (installed.PackedVersion() == 0)
            throw std::runtime_error("product version not found or invalid");

        // The library is the executable's name plus "R.rcc", matched regardless of case, so an
        // executable "app" finds "appR.rcc" or "APPR.RCC".
        const QString libraryName =
            FindFileNamed(installDir, QFileInfo(executable).fileName() + QStringLiteral("R.rcc"));
        if (libraryName.isEmpty())
            throw FmtException(QStringLiteral("resource DLL not found in %s"), installDir);
        const QString libraryPath = QDir(installDir).filePath(libraryName);
        QString info;
        {
            platform::ResourceLibrary library;
            // load returns error text, which is empty on success.
            if (!library.load(libraryPath).isEmpty())
                throw FmtException(QStringLiteral("error reading resource DLL (%s)"), libraryPath);
            // The block ends the library object's life right after this string is read.
            info = library.string(101);
        }
        QString name;
        QString idText;
        QString updateKey;
        bool idOk = false;
        // The text must split into exactly three parts with a decimal id: "Name;12;key" passes,
        // while "Name;x;key" and "Name;12" fail.
        const int parts = SplitText(info, u';', {&name, &idText, &updateKey});
        const std::int32_t productId = idText.toInt(&idOk, 10);
        if (parts != 3 || !idOk || !IsPlainFolderName(name))
            throw FmtException(QStringLiteral("invalid product info (%s)"), info);

        const QString localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (localData.isEmpty())
            throw std::runtime_error("error retrieving Local AppData");
        // This gives "<local data>/<company> <name>/swupdate", which is why the name had to be a
        // plain folder name.
        const QString repository =
            localData + u'/' + m_program.companyName + u' ' + name + QStringLiteral("/swupdate");
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(repository))
            throw FmtException(QStringLiteral("error creating storage dir (%s)"), repository);

        // The entry is filled only after every check has passed; on any failure it keeps its
        // earlier contents.
        m_product.productName = name;
        m_product.productId = productId;
        m_product.productUpdateKey = updateKey;
        m_product.installedVersion = installed;
        m_product.repositoryDir = repository;
        m_product.channelFlags = channelFlags;
        entry += QStringLiteral("\n-> %1/%2/%3, %4, %5")
                     .arg(name, QString::number(productId), updateKey, installed.FullText(),
                          QString::asprintf("%02x", channelFlags));
        LogOwn(entry);
        return true;
    } catch (const FmtException& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    entry += QStringLiteral("\n-> KO, %1").arg(error);
    SetState(usProductDataError);
    SetStateText(QStringLiteral("Unable to get product data"));
    LogOwn(entry);
    return false;
}

} // namespace skarvo
