// A firmware package's description "fwz.xml": the fuzzer's bytes, packed with three firmware entries (deflated,
// stored, encrypted), read as a configurator reads a package; every firmware it lists is then taken out.

#include "shared/FwPackage.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/PackageWriter.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* dir = new QTemporaryDir;
    static const QByteArray image(3000, '\x5A');
    const QByteArray password = "Pk-73";
    const QString path = dir->filePath(QStringLiteral("p.fwz"));
    if (!testsupport::writeZip(path, {{QStringLiteral("fwz.xml"), FuzzBytes(data, size)},
                                      {QStringLiteral("main.bin"), image},
                                      {QStringLiteral("boot.bin"), image.left(100), {}, false},
                                      {QStringLiteral("radio.bin"), image, password}}))
        return 0;
    try {
        const TFirmwarePackageContent content = ReadFirmwarePackageFile(
            path, QString::fromLatin1(password), [](uint16_t code) { return code != 0xFFFF; });
        for (const TFirmwarePackageItem& item : content.Items) {
            QByteArray bytes;
            ExtractFirmwarePackageEntry(path, item.EntryName, QString::fromLatin1(password), bytes);
        }
    } catch (const FirmwarePackageError&) {
    }
    return 0;
}
