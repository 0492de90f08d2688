/*
 * Builds the module catalogue from semicolon-separated text lines, one TModuleModel per line, and
 * attaches firmware found in package files to the model with the package's object code. Each model
 * keeps two firmware lists: the catalogue minimum versions, which IsFirmwareSupported checks, and
 * the newest package per firmware id, which IsFirmwareUpToDate checks. LoadCatalogue must run
 * before LoadFirmwarePackages, since a package only attaches to a model already loaded. Lookups
 * return the first model in load order that matches.
 */
#include "dravik/field/ModModels.h"

#include "dravik/field/Globals.h"
#include "shared/FwPackage.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace dravik {

QString VersionToText(uint32_t version) { return FirmwareVersionText(version); }

namespace {

// The fields of a line as the C library's tokenizer gives them: separators in a row count as one.
class TFieldReader {
public:
    explicit TFieldReader(const QString& line) : m_text(line.toStdString()) {}

    // The next field up to any of the separators; false when the line is used up.
    bool Next(const char* separators, std::string& field)
    {
        // Skips a run of separators first, so "a;;b" yields "a" then "b" and an empty field never
        // appears.
        const size_t start = m_text.find_first_not_of(separators, m_pos);
        if (start == std::string::npos) {
            m_pos = m_text.size();
            return false;
        }
        size_t end = m_text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = m_text.size();
        field = m_text.substr(start, end - start);
        // Steps past the one separator that ended the field; the next call skips any further ones.
        m_pos = end < m_text.size() ? end + 1 : end;
        return true;
    }

private:
    std::string m_text;
    size_t m_pos = 0;
};

// strtol of a whole field, kept to the range of a 32-bit integer as the run time's conversion keeps it.
int32_t IntOf(const std::string& field, int base)
{
    // Parsing as long long and then clamping makes "3000000000" give INT32_MAX instead of
    // wrapping; text with no leading digits gives 0.
    const long long value = std::strtoll(field.c_str(), nullptr, base);
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// One unsigned number at text[pos] as scanf's %x or %u reads it; false when no digit was read.
bool ScanUnsigned(const std::string& text, size_t& pos, int base, unsigned long& value)
{
    if (pos >= text.size())
        return false;
    const char* begin = text.c_str() + pos;
    char* end = nullptr;
    // strtoul skips leading white space and accepts a sign, like scanf.
    value = std::strtoul(begin, &end, base);
    if (end == begin)
        return false;
    pos += size_t(end - begin);
    return true;
}

bool ScanLiteral(const std::string& text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// "%x:%u.%u.%u"; false unless all four numbers are read.
bool ScanFirmwareItem(const std::string& item, uint8_t& id, uint32_t& version)
{
    size_t pos = 0;
    unsigned long n[4] = {};
    // Example: "1A:2.10.3" gives id 0x1A and version 0x020A03; "1A:2.10" fails because the build
    // number is missing.
    if (!ScanUnsigned(item, pos, 16, n[0]) || !ScanLiteral(item, pos, ':') || !ScanUnsigned(item, pos, 10, n[1])
        || !ScanLiteral(item, pos, '.') || !ScanUnsigned(item, pos, 10, n[2]) || !ScanLiteral(item, pos, '.')
        || !ScanUnsigned(item, pos, 10, n[3]))
        return false;
    id = uint8_t(n[0] & 0xFF);
    // Each part is cut to 8 bits, so a minor of 256 packs as 0.
    version = uint32_t((n[1] & 0xFF) << 16 | (n[2] & 0xFF) << 8 | (n[3] & 0xFF));
    return true;
}

} // namespace

TModuleModel::TModuleModel(const QString& line)
{
    TFieldReader reader(line);
    // The first five fields are type, model code, name, object code in hex and a fifth number;
    // fewer fields throw, and LoadCatalogue turns that into an error with the line number.
    std::string fields[5];
    for (std::string& field : fields)
        if (!reader.Next(";", field))
            throw std::runtime_error("fewer than five fields");
    ModelType = IntOf(fields[0], 10);
    ModelCode = IntOf(fields[1], 10);
    Name = QString::fromStdString(fields[2]);
    // The object code is read as hex without clamping: "FFFFFFFF" keeps all 32 bits and reads back
    // as -1 in the signed field.
    ObjectCode = int32_t(std::strtoul(fields[3].c_str(), nullptr, 16) & 0xFFFFFFFFu);
    FifthNumber = IntOf(fields[4], 10);

    std::string item;
    // The rest of the line holds firmware items split by commas or semicolons; an item that does
    // not match the pattern is dropped without error.
    while (reader.Next(",;", item)) {
        uint8_t id = 0;
        uint32_t version = 0;
        if (ScanFirmwareItem(item, id, version))
            CatalogueFirmware.push_back(std::make_unique<TFirmware>(TFirmware{id, version, {}, {}, 0}));
    }

    Capabilities = FindModelCapabilities(ModelType);
    Flags = FindModelFlags(ModelType);
}

QString TModuleModel::GetDisplayName() const
{
    const QString key = QString::asprintf("0x%04X", unsigned(ObjectCode));
    // Without a language file, or without the model's key in it, the catalogue's own (English) name.
    const QString text = UiText(QStringLiteral("Model names"), key, Name);
    QString variants[3];
    // The text holds up to three '|'-separated variants; Config.companyNumber picks one, and a
    // number outside the count read falls back to the first.
    const int32_t count = SplitText(text, u'|', {&variants[0], &variants[1], &variants[2]});
    const int32_t company = global::Config.companyNumber;
    const QString& name = company >= 0 && company < count ? variants[company] : variants[0];
    // An empty choice, such as a text of "|Name" for company 0, gives "Device 0x1F00" for object
    // code 0x1F00.
    return name.isEmpty() ? QStringLiteral("Device ") + key : name;
}

uint32_t TModuleModel::GetCapabilities(int n) const
{
    // There are five capability words; a model with no capability row, or n outside 0-4, reports
    // 0.
    return Capabilities && n >= 0 && n < 5 ? Capabilities->Words[n] : 0;
}

// Model type 49 counts three units; every other type counts one.
uint32_t TModuleModel::GetUnitCount() const { return ModelType == 49 ? 3 : 1; }

bool TModuleModel::IsAdapterFor(int32_t objectCode) const
{
    if (ModelType != AdapterModelType)
        return false;
    // An object code of 0 asks only whether the model is an adapter at all.
    return objectCode == 0
           || std::find(std::begin(AdapterObjectCodes), std::end(AdapterObjectCodes), objectCode)
                  != std::end(AdapterObjectCodes);
}

bool TModuleModel::IsAdaptedUnit(uint32_t value) const
{
    const TAdaptedUnit* row = FindAdaptedUnit(ModelType);
    // A value of 0 matches any adapted-unit row; otherwise it must equal the row's value.
    return row && (value == 0 || value == row->Value);
}

bool TModuleModel::IsFirmwareSupported(uint8_t firmwareId, uint32_t version) const
{
    // Only the first catalogue entry for the id decides; an id the catalogue does not list counts
    // as supported.
    for (const auto& fw : CatalogueFirmware)
        if (fw->FirmwareId == firmwareId)
            return version >= fw->Version;
    return true;
}

int TModuleModel::IsFirmwareUpToDate(uint8_t firmwareId, uint32_t version) const
{
    // Gives -1 when no package carries this id; otherwise 1 when the version is at least the
    // package's and 0 when it is older.
    const TFirmware* fw = FindFirmwarePackage(firmwareId);
    if (!fw)
        return -1;
    return version >= fw->Version ? 1 : 0;
}

TModuleModel::TFirmware* TModuleModel::FindFirmwarePackage(uint8_t firmwareId) const
{
    for (const auto& fw : PackageFirmware)
        if (fw->FirmwareId == firmwareId)
            return fw.get();
    return nullptr;
}

void TModuleModel::AddFirmwarePackage(uint8_t firmwareId, uint32_t version, const QString& packagePath,
                                      const QString& entryName, int32_t size)
{
    TFirmware* fw = FindFirmwarePackage(firmwareId);
    // Keeps the newest package per id: an older one is ignored, while an equal version replaces
    // the path, entry and size with those of the later package.
    if (fw && fw->Version > version)
        return;
    if (!fw) {
        PackageFirmware.push_back(std::make_unique<TFirmware>());
        fw = PackageFirmware.back().get();
        fw->FirmwareId = firmwareId;
    }
    fw->Version = version;
    fw->PackagePath = packagePath;
    fw->EntryName = entryName;
    fw->Size = size;
}

void TModuleModels::LoadCatalogue(const QString& text)
{
    const QStringList lines = SplitTextLines(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        try {
            m_models.push_back(std::make_unique<TModuleModel>(lines[n]));
        } catch (const std::runtime_error& e) {
            // Lines are numbered from 1 in the message; models from earlier lines stay loaded, and
            // errors other than runtime_error pass through unchanged.
            throw std::runtime_error("Module catalogue line " + std::to_string(n + 1) + ": " + e.what());
        }
    }
}

void TModuleModels::Clear() { m_models.clear(); }

void TModuleModels::LoadFirmwarePackages(const QString& folder)
{
    for (const QString& path : ListFirmwarePackages(folder)) {
        try {
            ReadFirmwarePackage(path);
        } catch (const std::exception&) {
            // A package that cannot be used offers nothing more; the others are still read.
        }
    }
}

void TModuleModels::ReadFirmwarePackage(const QString& path)
{
    // The callback lets the reader check object codes against the catalogue loaded so far.
    const TFirmwarePackageContent content = ReadFirmwarePackageFile(
        path, global::Secrets.packagePassword,
        [this](uint16_t objectCode) { return FindByObjectCode(objectCode) != nullptr; });
    TModuleModel* model = FindByObjectCode(content.ObjectCode);
    // A package for an object code outside the catalogue adds nothing.
    if (!model)
        return;
    for (const TFirmwarePackageItem& item : content.Items)
        model->AddFirmwarePackage(item.FirmwareId, item.Version, path, item.EntryName, int32_t(item.EntrySize));
}

namespace {

template <typename Field>
TModuleModel* FindFirst(const std::vector<std::unique_ptr<TModuleModel>>& models, Field field, int32_t value)
{
    // The first match in load order wins, so a later duplicate value is never returned.
    for (const auto& m : models)
        if ((*m).*field == value)
            return m.get();
    return nullptr;
}

} // namespace

TModuleModel* TModuleModels::FindByType(int32_t modelType) const
{
    return FindFirst(m_models, &TModuleModel::ModelType, modelType);
}

TModuleModel* TModuleModels::FindByModelCode(int32_t modelCode) const
{
    return FindFirst(m_models, &TModuleModel::ModelCode, modelCode);
}

TModuleModel* TModuleModels::FindByObjectCode(int32_t objectCode) const
{
    return FindFirst(m_models, &TModuleModel::ObjectCode, objectCode);
}

bool ModelsShareCapability(int32_t objectCodeA, int32_t objectCodeB)
{
    const TModuleModel* a = ModuleModels.FindByObjectCode(objectCodeA);
    const TModuleModel* b = ModuleModels.FindByObjectCode(objectCodeB);
    if (!a || !b)
        return false;
    // True when any of the five capability words has a bit set in both models; an object code
    // missing from the catalogue gives false.
    for (int n = 0; n < 5; ++n)
        if ((a->GetCapabilities(n) & b->GetCapabilities(n)) != 0)
            return true;
    return false;
}

} // namespace dravik
