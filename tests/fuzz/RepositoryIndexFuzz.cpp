// The local repository's index "contents.ini", scanned with one installer of the product beside it.

#include "platform/VersionBlock.h"
#include "shared/SwUpdatr.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Makes GatherProductInfo and ScanLocalRepository callable from the driver, so the steps run
// directly on this thread.
class Updater : public TSoftwareUpdaterThread {
public:
    using TSoftwareUpdaterThread::GatherProductInfo;
    using TSoftwareUpdaterThread::ScanLocalRepository;
};

// Replaces the file's content; if it cannot be opened the file stays as it was and the run goes
// on.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A file that starts as a shell script and carries an encoded version block, with file and product
// version both set to the given string.
QByteArray versioned(const char* version)
{
    platform::VersionBlock block;
    block.set(QStringLiteral("FixedFileVersion"), QString::fromLatin1(version));
    block.set(QStringLiteral("FixedProductVersion"), QString::fromLatin1(version));
    block.set(QStringLiteral("InternalName"), QStringLiteral("Tevra;tolvane"));
    return "#!/bin/sh\n" + platform::encodeVersionBlock(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureFuzzApplication();
    // Allocated once and never freed, so the directory outlives every run.
    static QTemporaryDir* dir = new QTemporaryDir;
    static bool once = [] {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
        write(dir->filePath(QStringLiteral("tolvane")), versioned("1.17.0.0"));
        return true;
    }();
    (void)once;
    const QString repo = dir->filePath(QStringLiteral("swupdate"));
    QDir(repo).removeRecursively();
    QDir(dir->path()).mkdir(QStringLiteral("swupdate"));
    write(repo + QStringLiteral("/setup.exe"), versioned("1.18.0.0"));
    write(repo + QStringLiteral("/contents.ini"), FuzzBytes(data, size));

    TUpdaterProgramInfo program;
    program.companyName = program.publisherName = QStringLiteral("Tevra");
    program.productName = QStringLiteral("Tolvane");
    program.productId = 7;
    program.productUpdateKey = QStringLiteral("tolvane");
    program.productVersion = QStringLiteral("1.17.00");
    program.repositoryDir = repo;
    program.executablePath = dir->filePath(QStringLiteral("tolvane"));
    Updater updater;
    updater.SetProgram(program);
    // Without product information the repository is not scanned and the input goes unread.
    if (updater.GatherProductInfo())
        updater.ScanLocalRepository(true);
    return 0;
}
