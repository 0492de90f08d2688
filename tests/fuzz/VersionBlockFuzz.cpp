// Version information read from any file: downloaded installers, programs found on disk.

#include "platform/VersionBlock.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Created once and never freed; every input overwrites the same file in it.
    static QTemporaryDir* dir = new QTemporaryDir;
    const QString path = dir->filePath(QStringLiteral("input.bin"));
    {
        QFile f(path);
        // An input that cannot be written to the file is skipped.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The same bytes are tried twice: as a file to read a version block from, and directly as text
    // for the version parser.
    if (const auto block = platform::readVersionBlock(path))
        platform::parseFixedVersion(block->value(QStringLiteral("FixedFileVersion")));
    platform::parseFixedVersion(QString::fromUtf8(FuzzBytes(data, size)));
    return 0;
}
