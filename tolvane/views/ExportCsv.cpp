// The export page's CSV download: the checked items' recorded consumption over a date range, one line per slot.
#include "tolvane/views/Export.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/RecorderCsv.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/views/ViewCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <map>
#include <vector>

namespace tolvane {

// Holds everything that differs between the devices, groups and loads downloads, so one ExportCsv
// serves all three.
struct TExportForm::TCsvFamily {
    const char* fileNameFormat;
    // Joined to the rate kind's suffix with no separator: devices at the monthly rate read the
    // table "sensorsmonthly".
    const char* table;   // the family's tables: this word and the rate kind's suffix
    int fileCount;       // 3 files by measure type, or 1 mixing them
    // When set, column 3 of a row holds a load id whose measure type picks the series, and the
    // values start at column 4 instead of 3.
    bool groups;         // rows carry the load id before their values
};

namespace {

// The UiText section of every text of the download, and the section RunWithOutcome reports in.
const QString kDownload = QStringLiteral("Data download");

// The first %s takes the measure type's fixed word and the second the cost suffix, so each measure
// type has a value file and a cost file.
const TExportForm::TCsvFamily kDevicesFamily{"Devices consumption %s%s.csv", "sensors", 3, false};
const TExportForm::TCsvFamily kGroupsFamily{"Groups consumption %s%s.csv", "groups", 3, true};
// %.0s prints none of the measure word, so all loads share one "Loads consumption.csv" and one
// "Loads consumption Cost.csv".
const TExportForm::TCsvFamily kLoadsFamily{"Loads consumption%.0s%s.csv", "loads", 1, false};

// The rate kinds of the sample-rate items 0..3, and per rate kind the table read and how many of a row's value
// columns make one slot.
constexpr int kRateOfItem[] = {3, 0, 1, 2};
struct TRateRows {
    const char* suffix;
    int columnsPerSlot;
};
// Indexed by rate kind. Kinds 0 and 3 both read the daily tables: kind 3 makes each value column a
// slot, 15 minutes apart in writePeriod; kind 0 sums four neighbouring columns into one slot, 60
// minutes apart.
constexpr TRateRows kRateRows[] = {{"daily", 4}, {"monthly", 1}, {"yearly", 1}, {"daily", 1}};

// Indexed like the second level of TFileTable: 0 the value file, 1 the cost file.
const char* const kCostSuffix[] = {"", " Cost"};

// One column of the files: the file it goes to, the series it prints and the measure type of its costs.
struct TColumn {
    int file;
    // Not owned: the maps inside ExportCsv own the series, and the columns must not outlive them.
    const TConsumption* series;
    // Chooses the unit cost that turns this column's values into money.
    int32_t measureType;
};

// Deleters that close the database and finalize the statement when Fail throws as well as on a
// normal end.
struct TSqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TStatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// The thrown text is the fixed reason followed by the path or SQLite message, the message
// RunWithOutcome shows.
[[noreturn]] void Fail(const char* what, const QString& detail) { throw TPageError(QString::fromUtf8(what) + detail); }

QString SqliteMessage(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QDate FirstOfMonth(const QDate& date) { return QDate(date.year(), date.month(), 1); }

// A count different from the byte count is a failure; with unbuffered files a short write is seen
// here rather than at close.
void WriteWhole(QFile& file, const QByteArray& bytes, const char* failure, const QString& path)
{
    if (file.write(bytes) != bytes.size())
        Fail(failure, path);
}

} // namespace

void TExportForm::DownloadButtonClick()
{
    const QString caption = UiText(kDownload, QStringLiteral("SelectDirectory"),
                                   QStringLiteral("Select the folder in which data will be saved"));
    // The remembered folder is offered only while it still exists as a folder.
    const QString start = !DownloadFolder.isEmpty() && QFileInfo(DownloadFolder).isDir() ? DownloadFolder : QString();
    QString folder;
    // Cancelling the chooser leaves DownloadFolder and everything else unchanged.
    if (!m_folderChooser->ChooseFolder(this, caption, start, folder))
        return;
    DownloadFolder = folder;

    // No selection (-1) is clamped to item 0, which is rate kind 3.
    const int item = std::clamp(RecordFrequencyComboBox->ItemIndex(), 0, 3);
    const int rateKind = kRateOfItem[item];
    const QDate from = StartDateCalendarBox->date();
    const QDate to = EndDateCalendarBox->date();
    // The end date is inclusive for the user, so both ranges end at the day after it.
    QDate downloadStart = from, downloadEnd = to.addDays(1), queryStart = from, queryEnd = to.addDays(1);
    if (rateKind == 1) {
        // Monthly rows hold one slot per day of a month, so the query covers whole months: 15
        // March to 10 April reads [1 March, 1 May) and still writes only [15 March, 11 April).
        queryStart = FirstOfMonth(from);
        queryEnd = FirstOfMonth(to).addMonths(1);
    } else if (rateKind == 2) {
        // Yearly rows hold one slot per month: 15 March 2023 to 10 February 2024 downloads [1
        // March 2023, 1 March 2024) and reads [1 January 2023, 1 January 2025).
        downloadStart = FirstOfMonth(from);
        downloadEnd = FirstOfMonth(to).addMonths(1);
        queryStart = QDate(from.year(), 1, 1);
        queryEnd = QDate(to.year() + 1, 1, 1);
    }

    RunWithOutcome(kDownload, QStringLiteral("Data successfully downloaded"), QStringLiteral("An error occured downloading data.\n%s"),
                   [&] {
                       // Any index other than groups or loads, no selection included, downloads
                       // devices.
                       switch (FilterComboBox->ItemIndex()) {
                       case fiGroups: return ExportGroupsCsv(downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
                       case fiLoads: return ExportLoadsCsv(downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
                       default: return ExportDevicesCsv(downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
                       }
                   });
}

// The three Export*Csv methods only pick the family handed to ExportCsv.
bool TExportForm::ExportDevicesCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                                   const QDate& queryEnd, int rateKind)
{
    return ExportCsv(kDevicesFamily, downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
}

bool TExportForm::ExportGroupsCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                                  const QDate& queryEnd, int rateKind)
{
    return ExportCsv(kGroupsFamily, downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
}

bool TExportForm::ExportLoadsCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                                 const QDate& queryEnd, int rateKind)
{
    return ExportCsv(kLoadsFamily, downloadStart, downloadEnd, queryStart, queryEnd, rateKind);
}

// Builds one column per checked item and measure type, creates the files, then reads each yearly
// database and sums its rows slot by slot into the series, writing one line per slot every time a
// period ends.
bool TExportForm::ExportCsv(const TCsvFamily& family, const QDate& downloadStart, const QDate& downloadEnd,
                            const QDate& queryStart, const QDate& queryEnd, int rateKind)
{
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    // The CSV separators come from the settings, so a comma can serve as the decimal mark when the
    // list separator is a semicolon.
    const QChar separator = settings.csvListSeparator;
    const QChar decimal = settings.csvDecimalSeparator;
    const int slotCount = TConsumption::SlotCount(rateKind);
    const TRateRows& rows = kRateRows[rateKind];

    // 1. Columns, headers and the series of every checked item, in list order.
    TTextTable headers;
    std::array<int, 3> columnCounts{};
    // Map nodes do not move, so the series pointers stored in columns stay valid while more items
    // are added.
    std::map<int32_t, std::unique_ptr<TConsumption>> series;  // devices and loads by id
    std::map<int32_t, TQConsumption> groupSeries;              // groups by id
    std::vector<TColumn> columns;
    QStringList ids;
    // Every column goes into both the value header and the cost header, even when no cost file is
    // created; the value header gets "name [unit]" and the cost header "name [currency symbol]".
    const auto addColumn = [&](int file, const QString& name, const QString& unit) {
        for (int i = 0; i < 2; ++i) {
            QString& header = headers[file][i];
            if (!header.isEmpty())
                header += separator;
            header += CsvQuote(name + QStringLiteral(" [") + (i == 0 ? unit : settings.currencySymbol) + u']',
                               separator);
        }
        // A file whose count stays 0 is never created.
        ++columnCounts[file];
    };
    for (int index = 0; index < ListBox->Count(); ++index) {
        const ui::ListBoxItem* item = ListBox->ItemAt(index);
        if (!item->IsChecked())
            continue;
        if (family.groups) {
            const auto* group = ui::TagObject<const TMeasureGroup>(item);
            // A group gets one series and one column in each of the three files.
            TQConsumption& own = groupSeries[group->id];
            for (int32_t m = 0; m < 3; ++m) {
                addColumn(m, group->name, QuantityUnit(m, 0));
                own.series[m] = std::make_unique<TConsumption>(rateKind, m);
                columns.push_back({m, own.series[m].get(), m});
            }
            ids << QString::number(group->id);
        } else if (family.fileCount == 1) {
            const auto* load = ui::TagObject<const TLoad>(item);
            const int32_t m = LoadMeasureType(load->id);
            addColumn(0, load->DisplayName(), QuantityUnit(m, 0));
            auto& own = series[load->id];
            own = std::make_unique<TConsumption>(rateKind, m);
            columns.push_back({0, own.get(), m});
            ids << QString::number(load->id);
        } else {
            const auto* device = ui::TagObject<const TSensor>(item);
            const int32_t m = device->MeasureType();
            // A device that measures nothing recorded has no file to go to.
            if (m < 0 || m > 2)
                continue;
            addColumn(m, QString::number(device->id) + QStringLiteral(": ") + device->name, QuantityUnit(m, 0));
            auto& own = series[device->id];
            own = std::make_unique<TConsumption>(rateKind, m);
            columns.push_back({m, own.get(), m});
            ids << QString::number(device->id);
        }
    }

    // 2. Files.
    TFileTable files;
    TTextTable paths;
    // All names are checked before any file is opened, so declining leaves every existing file
    // untouched.
    if (!CreateCsvFiles(family.fileNameFormat, family.fileCount, files, paths, headers, columnCounts))
        return false;

    // 3. Hourglass until the end, also when a failure leaves.
    const ui::WaitCursor hourglass;
    // Run after each period is written, so the sums of one period never reach the next.
    const auto clearSeries = [&] {
        for (auto& [id, s] : series)
            s->Clear();
        for (auto& [id, q] : groupSeries)
            for (auto& s : q.series)
                s->Clear();
    };
    // Walks the slots of one period from its local start date, writing only slots in
    // [downloadStart, downloadEnd).
    const auto writePeriod = [&](int64_t periodStart) {
        QDate date = UnixToLocalTime(periodStart).date();
        const int month = date.month();
        int minutes = 0;
        for (int slot = 0; slot < slotCount; ++slot) {
            // For a monthly period starting 1 March with downloadStart 15 March, slots 0 to 13 are
            // skipped and lines start at slot 14.
            if (date >= downloadStart) {
                std::array<std::array<QString, 2>, 3> lines;
                for (const TColumn& column : columns) {
                    // NaN marks a slot that no row touched: both its value and cost fields stay
                    // empty.
                    const double value = column.series->GetValue(0, slot);
                    QString valueText, costText;
                    if (!std::isnan(value)) {
                        // Values are written with no decimals, costs with two.
                        valueText = ReplaceDecimalSeparator(FormatFixed(value, 0), decimal);
                        costText = ReplaceDecimalSeparator(
                            FormatFixed(value * views::UnitCost(settings, column.measureType), 2), decimal);
                    }
                    // Columns are taken in list order, the order their headers were built in, so
                    // each field lands under its header.
                    lines[column.file][0] += separator + valueText;
                    lines[column.file][1] += separator + costText;
                }
                // The plain calendar time of the slot: a daylight-saving day keeps its 00:00 to 23:45.
                const QString time = CsvTimeText(QDateTime(date, QTime(0, 0).addSecs(minutes * 60), Qt::UTC));
                // A null entry is a file not created, because it had no columns or the cost box is
                // unchecked.
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 2; ++i)
                        if (files[k][i])
                            WriteWhole(*files[k][i], (time + lines[k][i] + QStringLiteral("\r\n")).toUtf8(),
                                       "Error writing records\n", paths[k][i]);
            }
            // Kind 3 steps 15 minutes, kind 0 one hour, kind 1 one day and kind 2 one month.
            switch (rateKind) {
            case 3: minutes += 15; break;
            case 0: minutes += 60; break;
            case 1: date = date.addDays(1); break;
            default: date = date.addMonths(1); break;
            }
            // A monthly period also stops at the month's end, since its slots past the last day
            // have no date.
            if (date >= downloadEnd || (rateKind == 1 && date.month() != month))
                break;
        }
    };

    // 4. One statement per yearly database, rows in period order; a period is written once the next begins.
    const int64_t first = LocalDayStart(queryStart);
    // BETWEEN is inclusive, so the last second before queryEnd's local midnight closes the range.
    const int64_t last = LocalDayStart(queryEnd) - 1;
    // Column 0 holds the period start and column 2 the item id.
    const int valueColumn = family.groups ? 4 : 3;
    // One database per calendar year up to the year of the last day; a missing year adds no lines.
    for (int year = queryStart.year(); year <= queryEnd.addDays(-1).year(); ++year) {
        const QString path = QDir::toNativeSeparators(WorkFilePath(app.Config.workDir, ConsumptionDbFileName(year)));
        if (!QFileInfo::exists(path))
            continue;
        sqlite3* raw = nullptr;
        // Read-only; the handle goes into db before the result is checked, because SQLite may
        // return a handle even when opening fails.
        const int opened = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, TSqliteCloser> db(raw);
        if (opened != SQLITE_OK)
            Fail("Unable to open consumption DB\n", path);
        // Only integers reach the statement: the model's ids and the computed bounds.
        const QByteArray sql = QString::asprintf("SELECT * FROM %s%s WHERE (dt BETWEEN %lld AND %lld) AND id IN (%s) "
                                                 "ORDER BY dt, id",
                                                 family.table, rows.suffix, static_cast<long long>(first),
                                                 static_cast<long long>(last), qPrintable(ids.join(u',')))
                                   .toUtf8();
        sqlite3_stmt* rawStmt = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.constData(), -1, &rawStmt, nullptr) != SQLITE_OK)
            Fail("Error preparing SELECT statement\n", SqliteMessage(db.get()));
        // Declared after db, so it is finalized before the database closes.
        const std::unique_ptr<sqlite3_stmt, TStatementFinalizer> stmt(rawStmt);
        const int columnCount = sqlite3_column_count(stmt.get());
        // kept tells whether the rows of periodStart are still waiting to be written.
        bool kept = false;
        int64_t periodStart = 0;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                Fail("Error reading records\n", SqliteMessage(db.get()));
            const bool row = rc == SQLITE_ROW;
            const int64_t dt = row ? sqlite3_column_int64(stmt.get(), 0) : 0;
            // Rows come sorted by dt, so a new dt, or the end of the rows, closes the pending
            // period.
            if (kept && (!row || dt != periodStart)) {
                writePeriod(periodStart);
                clearSeries();
            }
            if (!row)
                break;
            const int32_t id = sqlite3_column_int(stmt.get(), 2);
            TConsumption* target = nullptr;
            if (family.groups) {
                // A group row adds into the group's series of its load's measure type, so several
                // loads of one type sum; a load id of no known type adds nothing.
                const int32_t m = LoadMeasureType(sqlite3_column_int(stmt.get(), 3));
                const auto it = groupSeries.find(id);
                if (m >= 0 && it != groupSeries.end())
                    target = it->second.series[m].get();
            } else if (const auto it = series.find(id); it != series.end()) {
                target = it->second.get();
            }
            for (int c = valueColumn; target && c < columnCount; ++c) {
                // At kind 0, columns 3 to 6 make slot 0 and 7 to 10 slot 1; at other kinds each
                // column is its own slot.
                const int slot = (c - valueColumn) / rows.columnsPerSlot;
                if (slot >= slotCount)
                    break;
                // A NULL adds 0, so a slot that has a row is written as 0 and not left empty.
                const double value = sqlite3_column_type(stmt.get(), c) == SQLITE_NULL
                                         ? 0.0
                                         : sqlite3_column_double(stmt.get(), c);
                const double held = target->GetValue(0, slot);
                target->SetValue(0, slot, (std::isnan(held) ? 0.0 : held) + value);
            }
            kept = true;
            periodStart = dt;
        }
    }
    // Also true when no database existed: each file then holds only its header.
    return true;
}

bool TExportForm::CreateCsvFiles(const char* fileNameFormat, int count, TFileTable& files, TTextTable& paths,
                                 const TTextTable& headers, const std::array<int, 3>& columnCounts)
{
    // Two kinds of file per measure type when cost files are asked for, one otherwise.
    const int kinds = CreateCostFileCheckBox->isChecked() ? 2 : 1;
    std::vector<std::pair<int, int>> named;
    bool asked = false;
    for (int k = 0; k < count; ++k) {
        // Measure types without columns get no file: devices that all measure gas give only gas
        // files.
        if (columnCounts[k] <= 0)
            continue;
        for (int i = 0; i < kinds; ++i) {
            const QString name = QString::asprintf(fileNameFormat, QuantityKeys[k].toUtf8().constData(), kCostSuffix[i]);
            paths[k][i] = QDir::toNativeSeparators(QDir(DownloadFolder).filePath(name));
            named.emplace_back(k, i);
            // The question is asked once, at the first existing file; every other existing file is
            // then replaced with it.
            if (!asked && QFileInfo::exists(paths[k][i])) {
                asked = true;
                const QString question =
                    UiText(kDownload, QStringLiteral("ConfirmOverwrite"),
                           QStringLiteral("One or more file already exist.\nDo you want to replace them?"));
                // Any answer but Yes declines the whole download.
                if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo, question) != mrYes)
                    return false;
            }
        }
    }
    const QChar separator = MainForm().App().Settings.csvListSeparator;
    for (const auto& [k, i] : named) {
        const QString& path = paths[k][i];
        auto file = std::make_unique<QFile>(path);
        // Unbuffered, so that a short write is seen at once.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            Fail("Error creating file\n", path);
        // Stored before the header is written, so a failing write still leaves the file to the
        // caller's table, which closes it.
        files[k][i] = std::move(file);
        // The UTF-8 byte-order mark, then a separator in front of the headers: the time column
        // heads with an empty field, just as each line starts with its time.
        const QByteArray head = QByteArray("\xEF\xBB\xBF") + (separator + headers[k][i] + QStringLiteral("\r\n")).toUtf8();
        WriteWhole(*files[k][i], head, "Error writing headers\n", path);
    }
    return true;
}

} // namespace tolvane
