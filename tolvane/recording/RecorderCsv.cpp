// The recorder's CSV tree: folders, signature files, file names and the rows of each task.

#include "tolvane/recording/Recorder.h"

#include "platform/FileAppend.h"
#include "platform/IniFile.h"
#include "platform/LocaleText.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/RecorderCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

namespace tolvane {

namespace {

// Every signature file in the tree has this name, whether at the root, in a summary folder or in
// the states folder.
const QString kSignatureFile = QStringLiteral("csvsign.ini");
// Goes only at the start of an empty file, ahead of its header.
const QByteArray kBom("\xEF\xBB\xBF");

// Appends rows, starting an empty file with the byte-order mark and the header. False when the file could not
// be opened or written.
bool appendCsv(const QString& path, const std::function<QString()>& header, const QStringList& rows)
{
    // Each row ends with CR LF. Passing the header as a callable means it is built only when it is
    // needed.
    QByteArray bytes;
    for (const QString& row : rows)
        bytes += row.toUtf8() + "\r\n";
    return platform::appendToFile(path, [&header] { return kBom + header().toUtf8() + "\r\n"; }, bytes);
}

bool appendCsv(const QString& path, const std::function<QString()>& header, const QString& row)
{
    return appendCsv(path, header, QStringList{row});
}

QString nameArgs(const char* format, int a, int b, const QString& suffix)
{
    // Both numbers are cast for the %hu conversions. For example, "Devices_%02hu-%04hu" with 3,
    // 2024 and "-2" gives "Devices_03-2024-2".
    return QString::asprintf(format, static_cast<unsigned short>(a), static_cast<unsigned short>(b)) + suffix;
}

QString modelName(const TSensor& device)
{
    const TSensorModel* m = device.Model();
    // A device without a model gets an empty name, so its folder name ends with "_".
    return m ? m->modelName : QString();
}

} // namespace

QString PathSafeName(const QString& name)
{
    QString safe = name;
    // Slashes, backslashes and control characters become "_". For example, "A/B" gives "A_B".
    for (QChar& c : safe)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'_';
    // "." and ".." would name the current or parent folder, so they become "_" and "__".
    if (safe == u"." || safe == u"..")
        safe.fill(u'_');
    return safe;
}

// Every CSV time stamp goes through this one formatter.
QString CsvTimeText(const QDateTime& time) { return platform::shortDateLongTimeText(time); }

QByteArray EncodeWindows1252(const QString& text)
{
    // Code points of the bytes 0x80 to 0x9F; 0 marks a byte the code page leaves undefined.
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        char byte = '?';
        // ASCII and the 0xA0 to 0xFF range map to the byte of the same value; for example, "é"
        // (U+00E9) becomes 0xE9.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            byte = char(u);
        } else {
            // Any other character is looked up in the table and stays '?' when absent. A surrogate
            // pair is two UTF-16 units, so it yields two '?' bytes.
            for (int i = 0; i < 32; ++i)
                if (high[i] == u && u != 0)
                    byte = char(0x80 + i);
        }
        bytes += byte;
    }
    return bytes;
}

void TRecorderThread::SetCsvRoot(const QString& root)
{
    csvRoot = root;
    // Folders remembered under the old root would be wrong under the new one.
    m_deviceFolders.clear();
    // The paths are rebuilt even for an empty root. Every writer checks csvRoot first, so those
    // paths are never used.
    energiesDir = csvRoot + QStringLiteral("/Energies");
    gasDir = csvRoot + QStringLiteral("/Gas");
    waterDir = csvRoot + QStringLiteral("/Water");
    overallTotalDir = csvRoot + QStringLiteral("/Overall Total");
    devicesDir = csvRoot + QStringLiteral("/Devices");
    statesDir = csvRoot + QStringLiteral("/States");
    settingsDir = csvRoot + QStringLiteral("/Settings");
    checkEqDir = csvRoot + QStringLiteral("/Check Energy Quality");
    if (csvRoot.isEmpty())
        return;
    // Failures of mkpath are not checked here. Device folders are checked later, when made by
    // DeviceFolder.
    QDir().mkpath(csvRoot);
    for (const QString* dir :
         {&energiesDir, &gasDir, &waterDir, &overallTotalDir, &devicesDir, &statesDir, &settingsDir, &checkEqDir})
        QDir().mkpath(*dir);
}

void TRecorderThread::InitCsvTree()
{
    SetCsvRoot(m_settings.csvDir);
    decimalSeparator = m_settings.csvDecimalSeparator;
    listSeparator = m_settings.csvListSeparator;
    csvVariant = 0;
    platform::IniFile signature;
    // A signature at the root overrides the settings. If the settings changed while the program
    // was stopped, the first UpdateCsvTree sees the difference and starts a new variant.
    if (!csvRoot.isEmpty() && signature.load(csvRoot + u'/' + kSignatureFile)) {
        const QString decimal = signature.readString(QStringLiteral("General"), QStringLiteral("Decimal separator"));
        const QString list = signature.readString(QStringLiteral("General"), QStringLiteral("List separator"));
        if (!decimal.isEmpty())
            decimalSeparator = decimal[0];
        if (!list.isEmpty())
            listSeparator = list[0];
        csvVariant = signature.readInteger(QStringLiteral("General"), QStringLiteral("Variant"), 0);
    }
    // Variant 0 gives no suffix, and variant 3 gives "-3".
    csvSuffix = csvVariant != 0 ? u'-' + QString::number(csvVariant) : QString();
}

void TRecorderThread::UpdateCsvTree()
{
    // A new root keeps the current separators and variant.
    if (csvRoot != m_settings.csvDir)
        SetCsvRoot(m_settings.csvDir);
    if (csvRoot.isEmpty() ||
        (decimalSeparator == m_settings.csvDecimalSeparator && listSeparator == m_settings.csvListSeparator))
        return;
    decimalSeparator = m_settings.csvDecimalSeparator;
    listSeparator = m_settings.csvListSeparator;
    // Each change of separators moves to the next variant, so new rows go to new files instead of
    // mixing separators with older rows. For example, variant 1 becomes 2 and the suffix becomes
    // "-2".
    ++csvVariant;
    platform::IniFile signature;
    const QString path = csvRoot + u'/' + kSignatureFile;
    // Loading first keeps any other keys the file holds.
    signature.load(path);
    signature.writeString(QStringLiteral("General"), QStringLiteral("Decimal separator"), QString(decimalSeparator));
    signature.writeString(QStringLiteral("General"), QStringLiteral("List separator"), QString(listSeparator));
    signature.writeInteger(QStringLiteral("General"), QStringLiteral("Variant"), csvVariant);
    signature.save(path);
    csvSuffix = u'-' + QString::number(csvVariant);
}

void TRecorderThread::WriteSummaryCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    // Measure types 0, 1 and 2 go to Energies, Gas and Water; only energies also get a loads file.
    WriteMeasureTypeCsv(t, 0, energiesDir, true);
    WriteMeasureTypeCsv(t, 1, gasDir, false);
    WriteMeasureTypeCsv(t, 2, waterDir, false);
}

// One summary file per section: a change of its columns or separators within the month starts the next variant.
static void writeSignedCsv(platform::IniFile& signature, const QString& section, int month, int year,
                           const QString& sign, const QString& folder, const char* nameFormat,
                           const std::function<QString()>& header, const QString& row)
{
    int variant = 0;
    // The variant carries over only within the same month and year of the section. A new month
    // starts again at 0, with no suffix.
    if (signature.readInteger(section, QStringLiteral("Month"), 0) == month &&
        signature.readInteger(section, QStringLiteral("Year"), 0) == year) {
        variant = signature.readInteger(section, QStringLiteral("Variant"), 0);
        // For example, a stored Variant 1 with a different Sign gives variant 2 and the file
        // "Devices_05-2024-2.csv".
        if (signature.readString(section, QStringLiteral("Sign")) != sign)
            ++variant;
    }
    const QString suffix = variant != 0 ? u'-' + QString::number(variant) : QString();
    appendCsv(folder + u'/' + nameArgs(nameFormat, month, year, suffix) + QStringLiteral(".csv"), header, row);
    signature.writeInteger(section, QStringLiteral("Month"), month);
    signature.writeInteger(section, QStringLiteral("Year"), year);
    signature.writeInteger(section, QStringLiteral("Variant"), variant);
    signature.writeString(section, QStringLiteral("Sign"), sign);
}

void TRecorderThread::WriteMeasureTypeCsv(const QDateTime& t, int32_t measureType, const QString& folder,
                                          bool withLoads)
{
    // The date of the quarter's start is used, so the 00:00 row of a month's first day goes to the
    // previous month's file.
    const QDate q = t.addSecs(-15 * 60).date();
    const QString signaturePath = folder + u'/' + kSignatureFile;
    platform::IniFile signature;
    signature.load(signaturePath);
    const QString time = CsvTimeText(t);
    // The separators are appended to each sign, so a change of separators also counts as a change
    // of columns.
    const QString tail = QString(listSeparator) + decimalSeparator;
    const TGateways& gateways = m_app.Gateways;
    const TMeasureGroups& groups = m_app.MeasureGroups;
    const TLoads& loads = m_app.Loads;

    writeSignedCsv(
        signature, QStringLiteral("Sensors"), q.month(), q.year(), gateways.SensorIdList(measureType, listSeparator) + tail,
        folder, "Devices_%02hu-%04hu",
        [&] { return listSeparator + gateways.SensorsCsvHeader(measureType, listSeparator); },
        time + listSeparator + gateways.SensorsCsvValues(measureType, listSeparator, decimalSeparator));
    writeSignedCsv(
        signature, QStringLiteral("Groups"), q.month(), q.year(), groups.IdList(listSeparator) + tail, folder,
        "Groups_%02hu-%04hu", [&] { return listSeparator + groups.CsvHeader(measureType, listSeparator); },
        time + listSeparator + groups.CsvValues(measureType, listSeparator, decimalSeparator));
    if (withLoads) {
        writeSignedCsv(
            signature, QStringLiteral("Loads"), q.month(), q.year(), loads.IdList(measureType, listSeparator) + tail,
            folder, "Loads_%02hu-%04hu", [&] { return listSeparator + loads.CsvHeader(measureType, listSeparator); },
            time + listSeparator + loads.CsvValues(measureType, listSeparator, decimalSeparator));
    }
    // One save after all sections, because the sections share this file.
    signature.save(signaturePath);
}

void TRecorderThread::WriteOverallTotalsCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    const QDate q = t.addSecs(-15 * 60).date();
    static const char* const titles[] = {"Electricity", "Gas", "Water"};
    std::array<double, 3> totals{};
    {
        platform::ReadLockGuard guard(m_app.Loads.lock);
        for (int i = 0; i < m_app.Loads.Count(); ++i) {
            const TLoad* load = m_app.Loads.Get(i);
            // Only visible loads whose measure type is 0, 1 or 2 and whose energy is not NaN add
            // to a total.
            const int32_t mt = LoadMeasureType(load->id);
            const double energy = load->Energy(0);
            if (load->visible && mt >= 0 && mt <= 2 && !std::isnan(energy))
                totals[mt] += energy;
        }
    }
    const std::array<double, 3> costs{m_settings.kWhCost, m_settings.gasCost, m_settings.waterCost};
    const QString time = CsvTimeText(t);
    QString valuesHeader, costsHeader, valuesRow = time, costsRow = time;
    for (int mt = 0; mt < 3; ++mt) {
        const QString title = listSeparator + QLatin1String(titles[mt]) + QStringLiteral(" [");
        valuesHeader += title + QuantityUnit(mt, 0) + u']';
        costsHeader += title + m_settings.currencySymbol + u']';
        valuesRow += listSeparator + ReplaceDecimalSeparator(FormatFixed(totals[mt], 0), decimalSeparator);
        // Each cost is the total times the unit cost from the settings; for example, 120 times
        // 0.25 gives 30.
        costsRow += listSeparator + ReplaceDecimalSeparator(FormatFixed(totals[mt] * costs[mt], 2), decimalSeparator);
    }
    // Both files or neither, so the two stay row for row.
    QFile values(overallTotalDir + u'/' + nameArgs("OverallTotalValues_%02hu-%04hu.csv", q.month(), q.year(), {}));
    QFile costFile(overallTotalDir + u'/' + nameArgs("OverallTotalCosts_%02hu-%04hu.csv", q.month(), q.year(), {}));
    // Both files are opened before either is written, so a failure leaves both untouched. QFile
    // closes them when they go out of scope.
    if (!values.open(QIODevice::WriteOnly | QIODevice::Append) ||
        !costFile.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    for (auto [file, header, row] : {std::tuple{&values, &valuesHeader, &valuesRow},
                                     std::tuple{&costFile, &costsHeader, &costsRow}}) {
        QByteArray bytes;
        // An empty file gets the byte-order mark and the header before its first row.
        if (file->size() == 0)
            bytes = kBom + header->toUtf8() + "\r\n";
        file->write(bytes + row->toUtf8() + "\r\n");
    }
}

QString TRecorderThread::DeviceFolder(const TSensor& device)
{
    // For example, device 17 with model "A/B" gets the folder "17_A_B" under Devices.
    const QString folder = devicesDir + u'/' + QString::number(device.id) + u'_' + PathSafeName(modelName(device));
    // Made once a run; one removed since is made again when a file in it cannot be opened.
    if (m_deviceFolders.contains(folder))
        return folder;
    QDir().mkpath(folder);
    // An empty result tells callers to skip the row.
    if (!QFileInfo(folder).isDir())
        return {};
    m_deviceFolders.insert(folder);
    return folder;
}

void TRecorderThread::AppendDeviceCsv(const TSensor& device, const char* kind, int a, int b,
                                      const std::function<QString()>& header, const QString& row)
{
    const QString folder = DeviceFolder(device);
    if (folder.isEmpty())
        return;
    // "<id>_<model>_<kind>_<a>-<b><suffix>.csv"
    const QString path = folder + u'/' + QString::number(device.id) + u'_' + PathSafeName(modelName(device)) + u'_' +
                         QLatin1String(kind) + u'_' + nameArgs("%02hu-%04hu", a, b, csvSuffix) + QStringLiteral(".csv");
    // On failure the folder is forgotten, made again, and the append is tried once more.
    if (appendCsv(path, header, row))
        return;
    m_deviceFolders.erase(folder);
    if (!DeviceFolder(device).isEmpty())
        appendCsv(path, header, row);
}

void TRecorderThread::WriteDeviceEnergyCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    static const char* const kinds[] = {"Energies", "Gas", "Water"};
    const QString time = CsvTimeText(t);
    ForEachRecordedDevice([&](TGateway&, TSensor& d) {
        const int32_t mt = d.MeasureType();
        if (mt < 0 || mt > 2)
            return;
        // Unlike the summaries, the file is chosen by t's own month, so the 00:00 row of a month's
        // first day opens the new month's file.
        AppendDeviceCsv(d, kinds[mt], t.date().month(), t.date().year(),
                        [&] { return listSeparator + d.CsvHeader(d.csvList, listSeparator); },
                        time + listSeparator + d.CsvValues(d.csvList, listSeparator, decimalSeparator));
    });
}

void TRecorderThread::WriteStatisticsCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    const QString time = CsvTimeText(t);
    ForEachRecordedDevice([&](TGateway&, TSensor& d) {
        if (d.statList.empty())
            return;
        // "Statistiques" is the kind as it appears in the file names.
        AppendDeviceCsv(d, "Statistiques", t.date().month(), t.date().year(),
                        [&] { return listSeparator + d.CsvHeader(d.statList, listSeparator); },
                        time + listSeparator + d.CsvValues(d.statList, listSeparator, decimalSeparator));
    });
}

void TRecorderThread::WriteStatesCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    const QString time = CsvTimeText(t);
    ForEachRecordedDevice([&](TGateway&, TSensor& d) {
        if (!d.HasStateLog())
            return;
        AppendDeviceCsv(d, "State", t.date().month(), t.date().year(),
                        [&] { return listSeparator + d.StateCsvHeader(listSeparator); },
                        time + listSeparator + d.StateCsvValues(listSeparator, decimalSeparator));
    });

    const QString signaturePath = statesDir + u'/' + kSignatureFile;
    platform::IniFile signature;
    signature.load(signaturePath);
    const TGateways& gateways = m_app.Gateways;
    // The states summary uses the same variant rule as the measure-type summaries, in its own
    // signature file.
    writeSignedCsv(signature, QStringLiteral("Sensors"), t.date().month(), t.date().year(),
                   gateways.StateSensorIdList(listSeparator) + listSeparator + decimalSeparator, statesDir,
                   "States_%02hu-%04hu", [&] { return listSeparator + gateways.StatesCsvHeader(listSeparator); },
                   time + listSeparator + gateways.StatesCsvValues(listSeparator, decimalSeparator));
    signature.save(signaturePath);
}

void TRecorderThread::WriteThdCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    int weekYear = 0;
    // Weekly files carry the ISO week and its week-numbering year. Early January days can belong
    // to the last week of the year before.
    const int week = t.date().weekNumber(&weekYear);
    const QString time = CsvTimeText(t);
    ForEachRecordingGateway([&](TGateway& gateway) {
        for (int j = 0; j < gateway.SensorCount(); ++j) {
            TSensor* d = gateway.GetSensor(j);
            // The energy-quality device is left out here; its THD goes to WritePowerQualityCsv
            // instead.
            if (!d || d->thdList.empty() || d->id == gateway.eqSensorId.load())
                continue;
            AppendDeviceCsv(*d, "THD", week, weekYear,
                            [&] { return listSeparator + d->CsvHeader(d->thdList, listSeparator); },
                            time + listSeparator + d->CsvValues(d->thdList, listSeparator, decimalSeparator));
        }
    });
}

void TRecorderThread::WritePowerQualityCsv(const QDateTime& t)
{
    if (csvRoot.isEmpty())
        return;
    int weekYear = 0;
    const int week = t.date().weekNumber(&weekYear);
    const QString time = CsvTimeText(t);
    ForEachRecordingGateway([&](TGateway& gateway) {
        TSensor* d = RecordedEqSensor(gateway);
        if (!d)
            return;
        // Each of the two lists has its own weekly file, and an empty list writes nothing.
        for (const auto& [kind, list] : {std::pair{"THD", &d->thdList}, std::pair{"Harmonics", &d->harmonicList}}) {
            if (!list->empty())
                AppendDeviceCsv(*d, kind, week, weekYear, [&] { return listSeparator + d->CsvHeader(*list, listSeparator); },
                                time + listSeparator + d->CsvValues(*list, listSeparator, decimalSeparator));
        }
    });
}

void TRecorderThread::WriteEqCheckCsv(const QDate& d)
{
    if (csvRoot.isEmpty())
        return;
    int weekYear = 0;
    const int week = d.weekNumber(&weekYear);
    QStringList rows;
    ForEachRecordingGateway([&](TGateway& gateway) {
        if (const TSensor* device = RecordedEqSensor(gateway))
            rows << QString::number(week) + listSeparator + device->EqCheckCsvLine(listSeparator);
    });
    appendCsv(checkEqDir + u'/' + QString::asprintf("CheckEQ_%04hu", static_cast<unsigned short>(weekYear)) +
                  csvSuffix + QStringLiteral(".csv"),
              [&] {
                  return QStringLiteral("WEEK") + listSeparator + QStringLiteral("DEVICE") + listSeparator +
                         QStringLiteral("CHECK EN50160");
              },
              rows);
}

void TRecorderThread::WriteEnergySettingsCsv(bool dailyMode, const QDateTime& p)
{
    if (csvRoot.isEmpty())
        return;
    if (dailyMode) {
        // A full snapshot only after a day that had changes.
        if (!m_lastChangeWrite.isValid() || m_lastChangeWrite.date() != p.date().addDays(-1))
            return;
    } else {
        m_lastChangeWrite = p;
    }
    static const char* const titles[] = {"AUTOUPDATE", "DEVICE ID",  "DEVICE P/N",   "DEVICE ADDR", "GATEWAY IP ADDRESS",
                                         "GATEWAY NAME", "PANEL BOARD", "LOAD",       "GROUP 1",     "GROUP 2",
                                         "GROUP 3",    "GROUP 4",    "GROUP 5",      "EQ SENSOR"};
    QStringList rows;
    const QString time = CsvTimeText(p);
    {
        platform::ReadLockGuard listGuard(m_app.Gateways.lock);
        for (int i = 0; i < m_app.Gateways.Count(); ++i) {
            TGateway* gateway = m_app.Gateways.Get(i);
            if (!gateway)
                continue;
            platform::ReadLockGuard guard(gateway->lock);
            for (int j = 0; j < gateway->SensorCount(); ++j) {
                TSensor* d = gateway->GetSensor(j);
                // Daily mode lists every device, while change mode lists only flagged ones. The
                // flag is cleared in both modes.
                if (!d || (!dailyMode && !d->changed.load()))
                    continue;
                // The AUTOUPDATE column holds "Y" for daily snapshot rows and stays empty for
                // change rows.
                rows << time + listSeparator + (dailyMode ? QStringLiteral("Y") : QString()) + listSeparator +
                            d->EnergySettingsCsvLine(listSeparator);
                d->changed = false;
            }
        }
    }
    appendCsv(settingsDir + QStringLiteral("/EnergySettings") + csvSuffix + QStringLiteral(".csv"),
              [&] {
                  QString header;
                  for (const char* title : titles)
                      header += listSeparator + QLatin1String(title);
                  return header;
              },
              rows);
    // Each configuration change also rewrites the full device list.
    if (!dailyMode)
        WriteDeviceList();
}

void TRecorderThread::WriteDeviceList()
{
    static const char* const titles[] = {
        "TEXT1",       "TEXT2",       "TEXT3",         "TEXT4",      "TEXT5",         "CABINET",
        "COLUMN",      "PANEL",       "GATEWAY IP ADDRESS", "COM PORT ID", "BAUD",    "PARITY",
        "MODE",        "DEVICE ADDR", "DEVICE P/N",    "DEVICE ID",  "DEVICE DESCRIPTION", "LINKED DEVICE P/N",
        "LINKED DEVICE ID", "LINKED DEVICE DESCRIPTION"};
    QStringList header;
    for (const char* title : titles)
        header << QLatin1String(title);
    QString text = header.join(listSeparator) + QStringLiteral("\r\n");
    {
        platform::ReadLockGuard listGuard(m_app.Gateways.lock);
        for (int i = 0; i < m_app.Gateways.Count(); ++i) {
            TGateway* gateway = m_app.Gateways.Get(i);
            if (!gateway)
                continue;
            platform::ReadLockGuard guard(gateway->lock);
            for (int j = 0; j < gateway->SensorCount(); ++j)
                if (const TSensor* d = gateway->GetSensor(j))
                    text += d->GeneralCsvLine(i + 1, listSeparator) + QStringLiteral("\r\n");
        }
    }
    QFile file(settingsDir + QStringLiteral("/General.csv"));
    // The whole file is rewritten each time, in Windows-1252 with no byte-order mark, unlike the
    // UTF-8 files above.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(EncodeWindows1252(text));
}

} // namespace tolvane
