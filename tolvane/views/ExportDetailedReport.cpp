// The export page's detailed report: the checked devices' series, their data sets and the before-print handler
// that fits each device's charts and comparison boxes.
#include "tolvane/views/Export.h"

#include "platform/Regex.h"
#include "platform/report/ReportDocument.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/views/ReportTemplate.h"
#include "tolvane/views/ViewCommon.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

using platform::report::FieldValue;

namespace {

// UI-text section that holds the detailed report's titles.
const QString kReports = QStringLiteral("Reports");

// Compares field names without regard to letter case, so a template field in any case reaches the
// same branch.
bool Is(const QString& field, QLatin1StringView name) { return field.compare(name, Qt::CaseInsensitive) == 0; }

// The entries hold their series only while the report is prepared, whatever way the run ends.
class ReportDevicesRelease {
public:
    // Keeps a reference to the vector, so the guard must not outlive the form member it empties.
    explicit ReportDevicesRelease(std::vector<TReportDevice>& devices) : m_devices(devices) {}
    ~ReportDevicesRelease()
    {
        // Clearing destroys every entry and with it each entry's owned consumption series.
        m_devices.clear();
        // Also asks the vector to give back its buffer, so no device storage is kept between
        // reports.
        m_devices.shrink_to_fit();
    }
    ReportDevicesRelease(const ReportDevicesRelease&) = delete;
    ReportDevicesRelease& operator=(const ReportDevicesRelease&) = delete;

private:
    std::vector<TReportDevice>& m_devices;
};

} // namespace

// Builds one entry per checked device and sums the devices' costs for both periods. It then sets
// the title and record counts, prepares the report and exports it to path. The data-set callbacks
// and the before-print handler read ReportDevices through CurrentReportDevice, so the entries must
// exist until the export is done. A failed read throws TPageError, and the guard still empties
// ReportDevices.
void TExportForm::CreateDetailedReport(const QString& path)
{
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    // TConsumption's kind: 1 for a monthly report, 2 for a yearly one.
    const int32_t kind = ReportMonthly ? 1 : 2;
    // Reset first, because the loop below adds each device's cost into both slots with +=.
    SelectedCosts = {};
    // Declared before the loop, so its destructor runs only when this method ends, after the
    // export, or as the exception unwinds.
    const ReportDevicesRelease release(ReportDevices);
    ReportDevices.clear();
    // Only a capacity hint; a negative CheckedCount is taken as 0.
    ReportDevices.reserve(size_t(std::max(CheckedCount, 0)));
    // Devices are added in list order, so record r of SensorDataSet is the r-th checked item.
    for (int i = 0; i < ListBox->Count(); ++i) {
        const ui::ListBoxItem* item = ListBox->ItemAt(i);
        if (!item->IsChecked())
            continue;
        TReportDevice entry;
        entry.sensor = ui::TagObject<TSensor>(item);
        const int32_t q = entry.sensor->MeasureType();
        entry.consumption = std::make_unique<TConsumption>(kind, q);
        // Fills both series of the entry; on failure nothing is exported.
        if (!entry.sensor->ReadConsumption(ReportDate, *entry.consumption, nullptr))
            throw TPageError(QStringLiteral("Error reading devices consumption"));
        // Index 0 is the chosen period and index 1 the previous one, the same order as the This
        // and Last fields.
        entry.totals = {entry.consumption->GetSum(0), entry.consumption->GetSum(1)};
        // A device of no measure type has no unit cost: it adds nothing.
        SelectedCosts[0] += entry.totals[0] * views::UnitCost(settings, q);
        // The previous period's cost is summed the same way; for example totals {120, 100} at a
        // unit cost of 0.2 add 24 and 20.
        SelectedCosts[1] += entry.totals[1] * views::UnitCost(settings, q);
        ReportDevices.push_back(std::move(entry));
    }

    // Kept in a member because the ReportName field and the title both read it.
    DetailedPeriodText =
        FormatPeriodDate(ReportDate.date(), ReportMonthly ? 1 : 2, MainForm().UiTexts().LanguageId());
    PdfExport.title = ReportMonthly ? UiFormat(kReports, QStringLiteral("DetailedMonthlyTitle"),
                                               QStringLiteral("Detailed monthly report - %s"), DetailedPeriodText)
                                    : UiFormat(kReports, QStringLiteral("DetailedYearlyTitle"),
                                               QStringLiteral("Detailed yearly report - %s"), DetailedPeriodText);
    PdfExport.fileName = path;
    PdfExport.creator = app.Config.productName;

    // Dereferenced without a check: the detailed template must exist before this runs.
    platform::report::Document& report = *DetailedReport;
    // One record per device, so the device section repeats once per entry.
    report.dataSet(QStringLiteral("SensorDataSet"))->setRecordCount(int(ReportDevices.size()));
    // The trend data set's row count depends on the date and on whether the report is monthly.
    report.dataSet(QStringLiteral("SensorDataSet1"))
        ->setRecordCount(reports::ReportTrendRows(ReportDate.date(), ReportMonthly));

    // Scaled from the larger of the two periods' summed costs; the tick step is a fifth of that
    // maximum.
    const double maximum = AxisMaximum(std::max(SelectedCosts[0], SelectedCosts[1]));
    reports::SetValueAxis(report, QStringLiteral("SelectedChart"), maximum,
                          FormatZeroValue(maximum, settings.currencySymbol), 0.2 * maximum);

    // Preparation reads the fields and runs the before-print handler while ReportDevices is still
    // filled.
    report.prepare();
    PdfExport.exportReport(report.prepared());
}

// Maps SensorDataSet's current record number to its entry. It returns null for a negative number
// or one past the end, for example once the guard has emptied the vector.
const TReportDevice* TExportForm::CurrentReportDevice() const
{
    const platform::report::UserDataSet* devices = DetailedReport->dataSet(QStringLiteral("SensorDataSet"));
    const int r = devices->recordNo();
    return r >= 0 && size_t(r) < ReportDevices.size() ? &ReportDevices[size_t(r)] : nullptr;
}

// Runs for each report object as it is printed. It gives the two device charts an axis scaled to
// the current device. It also lays out the comparison boxes by the device's measure type.
void TExportForm::DetailedReportBeforePrint(platform::report::ReportObject& object)
{
    // The boxes of a device section: the CO2 box only where an emission can be told.
    static const platform::Regex secondBox(QStringLiteral("SensorCompare(Shape|TitleMemo|Memo|Picture)2$"));
    // Matches the names of the first box's four parts; the $ anchor keeps other endings out.
    static const platform::Regex firstBox(QStringLiteral("SensorCompare(Shape|TitleMemo|Memo|Picture)1$"));
    // 40 mm, so that a box alone stands in the middle.
    constexpr double kCentreShift = 151.1812;

    // With no current device the object is printed as the template has it.
    const TReportDevice* device = CurrentReportDevice();
    if (!device)
        return;
    const int32_t m = device->sensor->MeasureType();
    if (platform::report::ChartObject* chart = object.asChart()) {
        double maximum = 0.0;
        double step = 0.0;
        // The trend chart is scaled from the largest single value of either series, with ticks at
        // half the maximum.
        if (chart->name().compare(QLatin1String("SensorChart1"), Qt::CaseInsensitive) == 0) {
            maximum = AxisMaximum(std::max(device->consumption->GetMax(0), device->consumption->GetMax(1)));
            step = 0.5;
        } else if (chart->name().compare(QLatin1String("SensorChart2"), Qt::CaseInsensitive) == 0) {
            // The totals chart is scaled from the larger period total, with ticks at a fifth of
            // the maximum.
            maximum = AxisMaximum(std::max(device->totals[0], device->totals[1]));
            step = 0.2;
        } else {
            // Any other chart keeps its template axis.
            return;
        }
        // The axis label's decimals and unit come from AxisValuesFormat for the device's measure
        // type.
        chart->chart.leftAxis = {maximum, AxisValuesFormat(maximum, m), step * maximum};
        return;
    }
    // One box for measure type 2, or for type 1 when no gas energy factor is set. The second box's
    // visibility is set both ways, so each device section gets its own setting.
    const bool oneBox = m == 2 || (m == 1 && MainForm().App().Settings.gasKWhPerM3 == 0.0);
    if (secondBox.IsMatch(object.name()))
        object.visible = !oneBox;
    else if (oneBox && firstBox.IsMatch(object.name()))
        object.rect.translate(kCentreShift, 0.0);
}

// Supplies the detailed report's labels and passes every other field to the general report's
// callback.
FieldValue TExportForm::DetailedDataSetGetValue(const QString& field) const
{
    // Turns three UTF-16 literals into a looked-up UI text with its English fallback.
    const auto text = [](const char16_t* section, const char16_t* key, const char16_t* english) {
        return FieldValue::text(
            UiText(QString::fromUtf16(section), QString::fromUtf16(key), QString::fromUtf16(english)));
    };
    // The detailed period text, not the general report's ReportPeriodText.
    if (Is(field, QLatin1StringView("ReportName")))
        return FieldValue::text(DetailedPeriodText);
    if (Is(field, QLatin1StringView("SelectedTitle")))
        return text(u"Reports", u"SelectedSensors", u"Selected devices");
    if (Is(field, QLatin1StringView("SensorTitleLabel")))
        return text(u"Reports", u"Sensor", u"Device");
    if (Is(field, QLatin1StringView("SensorIdLabel")))
        return text(u"Sensors", u"DbId", u"ID :");
    if (Is(field, QLatin1StringView("SensorLoadLabel")))
        return text(u"Sensors", u"Load", u"Load :");
    if (Is(field, QLatin1StringView("SensorModelLabel")))
        return text(u"Sensors", u"Model", u"Model :");
    // The period titles, the box titles and the file's own title and name read as in the general report.
    return GeneralDataSetGetValue(field);
}

// a is the chosen period's summed cost of all selected devices and b the previous period's.
FieldValue TExportForm::SelectedDataSetGetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    const auto [a, b] = SelectedCosts;
    if (Is(field, QLatin1StringView("SelectedTableCostThis")))
        return FieldValue::text(reports::ReportCostText(a, settings));
    if (Is(field, QLatin1StringView("SelectedTableCostLast")))
        return FieldValue::text(reports::ReportCostText(b, settings));
    // The chart gets plain numbers, while the table gets formatted cost text.
    if (Is(field, QLatin1StringView("SelectedChartValuesThis")))
        return FieldValue::number(a);
    if (Is(field, QLatin1StringView("SelectedChartValuesLast")))
        return FieldValue::number(b);
    // The compare line names the whole selection rather than a single device.
    if (Is(field, QLatin1StringView("SelectedConsumptionCompare")))
        return FieldValue::text(reports::ReportCompareLine(
            ReportMonthly, UiText(kReports, QStringLiteral("SelectedSensors"), QStringLiteral("Selected devices"))));
    // Both values are already costs, so the cost comparison is used with no unit cost.
    if (Is(field, QLatin1StringView("SelectedEnergyConsumption")))
        return FieldValue::text(ReportCostComparisonText(a, b, settings.currencySymbol));
    // Unknown fields print as empty text.
    return FieldValue::text(QString());
}

FieldValue TExportForm::SensorDataSetGetValue(const QString& field) const
{
    // Every field of the device header reads the entry of SensorDataSet's current record.
    const TReportDevice* device = CurrentReportDevice();
    if (!device)
        return FieldValue::text(QString());
    const TSensor& sensor = *device->sensor;
    if (Is(field, QLatin1StringView("SensorTitle")))
        return FieldValue::text(sensor.name);
    if (Is(field, QLatin1StringView("SensorId")))
        return FieldValue::number(sensor.id);
    if (Is(field, QLatin1StringView("SensorLoad"))) {
        // Looked up by id; a missing load prints an empty line.
        const TLoad* load = MainForm().App().Loads.FindById(sensor.loadId);
        return FieldValue::text(load ? load->DisplayName() : QString());
    }
    if (Is(field, QLatin1StringView("SensorModel"))) {
        // A model code the table does not know leaves the line empty.
        const TSensorModel* model = sensor.Model();
        return FieldValue::text(model ? model->modelName : QString());
    }
    return FieldValue::text(QString());
}

// Returns one trend row of the current device. The row number comes from SensorDataSet1's own
// record, while the device comes from SensorDataSet's record.
FieldValue TExportForm::SensorDataSet1GetValue(const QString& field) const
{
    const TReportDevice* device = CurrentReportDevice();
    if (!device)
        return FieldValue::text(QString());
    const int r = DetailedReport->dataSet(QStringLiteral("SensorDataSet1"))->recordNo();
    if (Is(field, QLatin1StringView("SensorChart1Labels")))
        return FieldValue::text(
            reports::ReportPeriodLabel(r, ReportMonthly, false, MainForm().UiTexts().LanguageId()));
    // Maps the value field to series 0 (chosen period) or 1 (previous period), and anything else
    // to -1.
    const int series = Is(field, QLatin1StringView("SensorChart1ValuesThis"))   ? 0
                       : Is(field, QLatin1StringView("SensorChart1ValuesLast")) ? 1
                                                                                 : -1;
    if (series < 0)
        return FieldValue::text(QString());
    const double v = device->consumption->GetValue(series, r);
    // A NaN value, a row with no reading, is plotted as 0.
    return FieldValue::number(std::isnan(v) ? 0.0 : v);
}

FieldValue TExportForm::SensorDataSet2GetValue(const QString& field) const
{
    const TReportDevice* device = CurrentReportDevice();
    if (!device)
        return FieldValue::text(QString());
    // Totals and costs of the current device, with unit cost and unit both chosen by its measure
    // type.
    const global::TSettings& settings = MainForm().App().Settings;
    const int32_t m = device->sensor->MeasureType();
    const auto [a, b] = device->totals;
    if (Is(field, QLatin1StringView("SensorTableValueThis")))
        return FieldValue::text(reports::ReportQuantityText(a, m, false, settings));
    if (Is(field, QLatin1StringView("SensorTableValueLast")))
        return FieldValue::text(reports::ReportQuantityText(b, m, false, settings));
    if (Is(field, QLatin1StringView("SensorTableCostThis")))
        return FieldValue::text(reports::ReportCostText(a * views::UnitCost(settings, m), settings));
    if (Is(field, QLatin1StringView("SensorTableCostLast")))
        return FieldValue::text(reports::ReportCostText(b * views::UnitCost(settings, m), settings));
    if (Is(field, QLatin1StringView("SensorChart2ValuesThis")))
        return FieldValue::number(a);
    if (Is(field, QLatin1StringView("SensorChart2ValuesLast")))
        return FieldValue::number(b);
    // Names the device in the line that compares the two periods.
    if (Is(field, QLatin1StringView("SensorConsumptionCompare")))
        return FieldValue::text(reports::ReportCompareLine(ReportMonthly, device->sensor->name));
    if (Is(field, QLatin1StringView("SensorEnergyConsumption")))
        return FieldValue::text(ReportComparisonText(a, b, views::UnitCost(settings, m), settings.currencySymbol));
    if (Is(field, QLatin1StringView("SensorCO2Consumption")))
        return FieldValue::markup(ReportCO2Text(a, b, m == 1 ? settings.gasKWhPerM3 : 1.0));
    return FieldValue::text(QString());
}

} // namespace tolvane
