/*
 * Builds the model catalogue. LoadFromText parses the model list into TModel rows keyed by object
 * code and links each row to its spec-table entry. LoadFirmwarePackages then offers the firmware
 * of every package to the model it serves. Each model keeps only the highest version offered, and
 * CheckFirmware later compares a meter's reported firmware against it.
 */
#include "pelorn/field/Models.h"

#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Secrets.h"
#include "shared/FwPackage.h"
#include "shared/MiscRout.h"

#include <QStringList>

#include <stdexcept>

namespace pelorn {

TModels Models;

QString FormatFirmwareVersion(uint32_t version) { return FirmwareVersionText(version); }

void TModel::UpdateFirmware(uint8_t firmwareId, uint32_t version, const QString& packagePath,
                            const QString& entryName, uint32_t entrySize)
{
    // Example: with 1.2.0 registered, an offer of 1.2.0 or 1.1.9 is dropped and 1.3.0 replaces it;
    // with nothing registered, any offer is taken.
    if (Firmware.FirmwareId != 0 && version <= Firmware.Version)
        return;
    Firmware = {firmwareId, version, packagePath, entryName, entrySize};
}

int TModel::CheckFirmware(uint8_t firmwareId, uint32_t version) const
{
    // A firmware id other than the registered one cannot be compared, so the version is not looked
    // at.
    if (Firmware.FirmwareId == 0 || firmwareId != Firmware.FirmwareId)
        return -1;
    return version >= Firmware.Version ? 1 : 0;
}

namespace {

// Blanks, an optional "0x", then hexadecimal digits up to the first other character; the low 16 bits.
uint16_t ObjectCodeOfField(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i].isSpace())
        ++i;
    if (i + 1 < field.size() && field[i] == u'0' && (field[i + 1] == u'x' || field[i + 1] == u'X'))
        i += 2;
    uint16_t code = 0;
    for (; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0)
            break;
        // Each digit shifts the code four bits left and the cast keeps 16 bits, so only the last
        // four digits count: "12345" gives 0x2345, and " 0x1A2Bz" gives 0x1A2B.
        code = uint16_t((code << 4) | digit);
    }
    return code;
}

} // namespace

void TModels::LoadFromText(const QString& text)
{
    const QStringList lines = SplitTextLines(text);

    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringList fields = lines[n].split(u';');
        if (fields.size() < 3)
            throw std::runtime_error("Model list line " + std::to_string(n + 1) + " has fewer than three fields");
        auto model = std::make_unique<TModel>();
        model->ObjectCode = ObjectCodeOfField(fields[0]);
        model->Name = fields[1];
        model->Description = fields[2];
        model->Spec = FindModelSpec(model->ObjectCode);
        // The map assignment destroys any earlier model stored under the same code.
        m_models[model->ObjectCode] = std::move(model);
    }
}

TModel* TModels::Find(uint16_t objectCode) const
{
    const auto it = m_models.find(objectCode);
    return it != m_models.end() ? it->second.get() : nullptr;
}

void TModels::LoadFirmwarePackages(const QString& folder)
{
    for (const QString& path : ListFirmwarePackages(folder)) {
        try {
            ReadFirmwarePackage(path);
        } catch (...) {
            // A package that cannot be used offers nothing more; the others are still read.
        }
    }
}

void TModels::ReadFirmwarePackage(const QString& path)
{
    // The reader is handed a lookup into this catalogue, so it can check the package's object code
    // against the known models.
    const TFirmwarePackageContent content = ReadFirmwarePackageFile(
        path, global::Secrets.PackagePassword, [this](uint16_t objectCode) { return Find(objectCode) != nullptr; });
    // Each item goes through UpdateFirmware, so across all packages the highest version offered
    // for a firmware wins.
    TModel* model = Find(content.ObjectCode);
    for (const TFirmwarePackageItem& item : content.Items)
        model->UpdateFirmware(item.FirmwareId, item.Version, path, item.EntryName, item.EntrySize);
}

} // namespace pelorn
