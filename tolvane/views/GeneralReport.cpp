// The export page's general report: its template, its ten data sets and its preparation.
#include "tolvane/views/Export.h"

#include "platform/Regex.h"
#include "platform/report/ReportDocument.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/views/ReportTemplate.h"
#include "tolvane/views/ViewCommon.h"

#include <QFileInfo>

#include <cmath>

namespace tolvane {

using namespace platform::report;

namespace {

// Data-set names used both when they are added and in the field expressions.
const QString kGeneral = QStringLiteral("GeneralDataSet");
const QString kOverall = QStringLiteral("OverallDataSet");
const QString kLoads = QStringLiteral("LoadsDataSet");
const QString kGroups = QStringLiteral("GroupsDataSet");

// 40 mm: a single box of the gas block stands where the two boxes' middle is.
constexpr double kSingleBoxShift = 151.1812;

// Builds a field expression: Field("GeneralDataSet", "ReportTitle") gives
// [GeneralDataSet."ReportTitle"]. AddRow relies on the quotes.
QString Field(const QString& dataSet, const QString& field) { return QStringLiteral("[%1.\"%2\"]").arg(dataSet, field); }
// Shortcut for a field of the general data set.
QString General(const char* field) { return Field(kGeneral, QLatin1String(field)); }

// Prepends the type key to each suffix, so one callback can tell the measure type from the field
// name.
QStringList PrefixedFields(const QString& prefix, std::initializer_list<const char*> suffixes)
{
    QStringList fields;
    for (const char* suffix : suffixes)
        fields << prefix + QLatin1String(suffix);
    return fields;
}

// The measure type of a field of the measure-type data sets: the first of the words its name begins with.
int MeasureTypeOfField(const QString& field, QString& rest)
{
    // startsWith is case-sensitive here, while the remainder is then matched without case by Is.
    for (int q = 0; q < 3; ++q)
        if (field.startsWith(QuantityKeys[q])) {
            // rest gets the name without its key, for example the suffix after "Gas".
            rest = field.mid(QuantityKeys[q].size());
            return q;
        }
    return -1;
}

// Case-insensitive match against a C-string name.
bool Is(const QString& field, const char* name) { return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

// A table of cells or titles along one row: (x, width) in mm, all of one style and height.
void AddRow(Band& band, const QString& style, double yMm, double heightMm,
            std::initializer_list<std::tuple<double, double, QString>> cells)
{
    for (const auto& [x, width, text] : cells) {
        // Named after the band and the field, so every cell can be found.
        const qsizetype quote = text.indexOf(u'"');
        const QString field = text.mid(quote + 1, text.indexOf(u'"', quote + 1) - quote - 1);
        reports::AddTableMemo(band, band.name() + field, style, x, yMm, width, heightMm, text);
    }
}

} // namespace

// Builds the general report template: styles, the before-print hook, ten data sets and their
// callbacks, page furniture, then bands in page order. Record counts other than Overall's are set
// later by CreateGeneralReport. The callbacks capture this, so the document must not outlive the
// form.
std::unique_ptr<Document> TExportForm::BuildGeneralReport()
{
    auto doc = std::make_unique<Document>();
    Document& d = *doc;
    reports::AddReportStyles(d);
    d.beforePrint = [this](ReportObject& object) { GeneralReportBeforePrint(object); };

    // Labels and titles only; every other band's text reads its titles from here.
    d.addDataSet(kGeneral,
                 {QStringLiteral("ReportTitle"), QStringLiteral("ReportName"), QStringLiteral("ReportFilename"),
                  QStringLiteral("OverallTitle"), QStringLiteral("ElectricityTitle"), QStringLiteral("GasTitle"),
                  QStringLiteral("WaterTitle"), QStringLiteral("TrendTitle"), QStringLiteral("LoadsTitle"),
                  QStringLiteral("GroupsTitle"), QStringLiteral("TablesTitleThis"), QStringLiteral("TablesTitleLast"),
                  QStringLiteral("TablesQuantityTitle"), QStringLiteral("TablesDayMonthTitle"),
                  QStringLiteral("TablesValueTitle"), QStringLiteral("TablesCostTitle"),
                  QStringLiteral("EnergyConsumptionTitle"), QStringLiteral("CO2ConsumptionTitle")},
                 [this](const QString& f) { return GeneralDataSetGetValue(f); });
    // Three records, one per measure type, read by both tables and the pie.
    d.addDataSet(kOverall,
                 {QStringLiteral("OverallTableQuantity"), QStringLiteral("OverallTableValueThis"),
                  QStringLiteral("OverallTableValueLast"), QStringLiteral("OverallTableCostThis"),
                  QStringLiteral("OverallTableCostLast"), QStringLiteral("OverallChartLabels"),
                  QStringLiteral("OverallChartValues"), QStringLiteral("OverallChartColors")},
                 [this](const QString& f) { return OverallDataSetGetValue(f); })
        .setRecordCount(3);
    // Two data sets per measure type: DataSet1 for the summary page and DataSet2 for the trend
    // rows.
    for (const QString& key : QuantityKeys) {
        d.addDataSet(key + QStringLiteral("DataSet1"),
                     PrefixedFields(key, {"Table1ValueThis", "Table1ValueLast", "Table1CostThis", "Table1CostLast",
                                          "Chart1Labels", "Chart1ValueThis", "Chart1ValueLast", "ConsumptionCompare",
                                          "EnergyConsumption", "CO2Consumption"}),
                     [this](const QString& f) { return QuantityDataSet1GetValue(f); });
        d.addDataSet(key + QStringLiteral("DataSet2"),
                     PrefixedFields(key, {"Table2Label", "Table2Value", "Table2Cost", "Chart2Labels", "Chart2Values"}),
                     [this](const QString& f) { return QuantityDataSet2GetValue(f); });
    }
    d.addDataSet(kLoads,
                 {QStringLiteral("LoadsChartLabels"), QStringLiteral("LoadsChartValuesThis"),
                  QStringLiteral("LoadsChartValuesLast"), QStringLiteral("LoadsTableLabelTitle"),
                  QStringLiteral("LoadsTableLabel"), QStringLiteral("LoadsTableValue"), QStringLiteral("LoadsTableCost")},
                 [this](const QString& f) { return LoadsDataSetGetValue(f); });
    d.addDataSet(kGroups,
                 {QStringLiteral("GroupsChartLabels"), QStringLiteral("GroupsChartValuesThis"),
                  QStringLiteral("GroupsChartValuesLast"), QStringLiteral("GroupsTableLabelTitle"),
                  QStringLiteral("GroupsTableLabel"), QStringLiteral("GroupsTableValueElectricityTitle"),
                  QStringLiteral("GroupsTableValueGasTitle"), QStringLiteral("GroupsTableValueWaterTitle"),
                  QStringLiteral("GroupsTableValueElectricity"), QStringLiteral("GroupsTableValueGas"),
                  QStringLiteral("GroupsTableValueWater"), QStringLiteral("GroupsTableCost")},
                 [this](const QString& f) { return GroupsDataSetGetValue(f); });

    // Header and footer items bound to the general data set.
    reports::AddPageFurniture(d, kGeneral);

    // Page 1: the cost shares and the two periods' totals.
    Band& overallChart = d.addBand(BandKind::MasterData, QStringLiteral("OverallChartMasterData"), mm(122));
    overallChart.dataSet = kOverall;
    reports::AddSectionTitle(overallChart, QStringLiteral("Overall"), reports::ReportPicture::BarChart,
                             General("OverallTitle"));
    // The pie of cost shares, one slice per Overall record.
    ChartObject& pie = overallChart.addChart(QStringLiteral("OverallChart"), QRectF(mm(30), mm(11), mm(120), mm(110)));
    pie.chart.kind = ChartKind::Pie;
    pie.chart.rotation = 90;
    // Slice values are percentages, so they print with one decimal and a percent sign.
    pie.chart.markPattern = QStringLiteral("0.0 %");
    // Each slice reads its label, value and colour from the same Overall record.
    ChartSeries slices;
    slices.dataSet = kOverall;
    slices.labelField = QStringLiteral("OverallChartLabels");
    slices.valueField = QStringLiteral("OverallChartValues");
    slices.colourField = QStringLiteral("OverallChartColors");
    pie.chart.series = {slices};
    // Two identical tables, this period's and last period's, differing only in title and value
    // fields.
    for (const auto& [name, title, period] :
         {std::tuple{"OverallTableThisPeriod", "TablesTitleThis", "This"}, {"OverallTableLastPeriod", "TablesTitleLast", "Last"}}) {
        Band& header = d.addBand(BandKind::Header, QLatin1String(name) + QStringLiteral("Header"), mm(20));
        AddRow(header, QStringLiteral("TableTitle1"), 10, 5, {{30, 120, General(title)}});
        AddRow(header, QStringLiteral("TableTitle2"), 15, 5,
               {{30, 40, General("TablesQuantityTitle")}, {70, 40, General("TablesValueTitle")},
                {110, 40, General("TablesCostTitle")}});
        // Repeats for each of Overall's three records.
        Band& rows = d.addBand(BandKind::MasterData, QLatin1String(name) + QStringLiteral("MasterData"), mm(5));
        rows.dataSet = kOverall;
        AddRow(rows, QStringLiteral("TableCell"), 0, 5,
               {{30, 40, Field(kOverall, QStringLiteral("OverallTableQuantity"))},
                {70, 40, Field(kOverall, QStringLiteral("OverallTableValue") + QLatin1String(period))},
                {110, 40, Field(kOverall, QStringLiteral("OverallTableCost") + QLatin1String(period))}});
    }

    // Per measure type: a summary page and a trend page.
    for (int q = 0; q < 3; ++q) {
        // The key prefixes every band, chart and field name of this type's pages.
        const QString& key = QuantityKeys[q];
        const QString set1 = key + QStringLiteral("DataSet1");
        const QString set2 = key + QStringLiteral("DataSet2");
        const auto field1 = [&](const char* suffix) { return Field(set1, key + QLatin1String(suffix)); };
        const reports::ReportPicture icon = reports::MeasureTypePicture(q);
        const QString title = Field(kGeneral, key + QStringLiteral("Title"));

        Band& summaryHeader = d.addBand(BandKind::Header, key + QStringLiteral("SummaryTableHeader"), mm(24));
        // Each type's summary starts a new page, as does its trend page below.
        summaryHeader.startNewPage = true;
        reports::AddSectionTitle(summaryHeader, key + QStringLiteral("Summary"), icon, title);
        AddRow(summaryHeader, QStringLiteral("TableTitle1"), 19, 5,
               {{5, 80, General("TablesTitleThis")}, {95, 80, General("TablesTitleLast")}});
        Band& summaryTable = d.addBand(BandKind::MasterData, key + QStringLiteral("SummaryTableMasterData"), mm(5));
        // The summary reads DataSet1; gas and water get 0 records when no device measures them, so
        // their summary prints nothing.
        summaryTable.dataSet = set1;
        AddRow(summaryTable, QStringLiteral("TableCell"), 0, 5,
               {{5, 40, field1("Table1ValueThis")}, {45, 40, field1("Table1CostThis")},
                {95, 40, field1("Table1ValueLast")}, {135, 40, field1("Table1CostLast")}});
        // The chart compares the two periods' totals for this type.
        Band& summaryChart = d.addBand(BandKind::MasterData, key + QStringLiteral("SummaryChartMasterData"), mm(114));
        summaryChart.dataSet = set1;
        ChartObject& chart =
            summaryChart.addChart(key + QStringLiteral("SummaryChart"), QRectF(mm(10), mm(14), mm(160), mm(100)));
        chart.chart = reports::BarChart(
            {reports::PeriodSeries(set1, key + QStringLiteral("Chart1Labels"), key + QStringLiteral("Chart1ValueThis"),
                                   true, 100, -50),
             reports::PeriodSeries(set1, key + QStringLiteral("Chart1Labels"), key + QStringLiteral("Chart1ValueLast"),
                                   false, 100, 50)},
            BottomLabels::Off, false);
        // The compare block holds the compare line, the energy box and, for electricity and gas,
        // the CO2 box.
        Band& compare = d.addBand(BandKind::MasterData, key + QStringLiteral("SummaryCompareMasterData"), mm(40));
        // The water block has the energy box alone.
        reports::AddCompareBlock(compare, {key + QStringLiteral("Summary"), field1("ConsumptionCompare"),
                                           General("EnergyConsumptionTitle"), field1("EnergyConsumption"),
                                           q == 2 ? QString() : General("CO2ConsumptionTitle"),
                                           q == 2 ? QString() : field1("CO2Consumption")});

        Band& trendHeader = d.addBand(BandKind::Header, key + QStringLiteral("DetailedChartHeader"), mm(15));
        trendHeader.startNewPage = true;
        reports::AddSectionTitle(trendHeader, key + QStringLiteral("Detailed"), icon,
                                 title + QStringLiteral(" - ") + General("TrendTitle"));
        Band& trendChart = d.addBand(BandKind::MasterData, key + QStringLiteral("DetailedChartMasterData"), mm(60));
        // One record per trend row, that is per day or per month.
        trendChart.dataSet = set2;
        ChartObject& bars =
            trendChart.addChart(key + QStringLiteral("DetailedChart"), QRectF(0, 0, mm(180), mm(60)));
        // A single chosen-period series with labels along the bottom.
        bars.chart = reports::BarChart({reports::PeriodSeries(set2, key + QStringLiteral("Chart2Labels"),
                                                              key + QStringLiteral("Chart2Values"), true, 100, 0)},
                                       BottomLabels::OneRow, true);
        Band& tableHeader = d.addBand(BandKind::Header, key + QStringLiteral("DetailedTableHeader"), mm(17));
        AddRow(tableHeader, QStringLiteral("TableTitle1"), 7, 5, {{30, 120, General("TablesTitleThis")}});
        AddRow(tableHeader, QStringLiteral("TableTitle2"), 12, 5,
               {{30, 40, General("TablesDayMonthTitle")}, {70, 40, General("TablesValueTitle")},
                {110, 40, General("TablesCostTitle")}});
        Band& table = d.addBand(BandKind::MasterData, key + QStringLiteral("DetailedTableMasterData"), mm(5));
        table.dataSet = set2;
        const auto field2 = [&](const char* suffix) { return Field(set2, key + QLatin1String(suffix)); };
        AddRow(table, QStringLiteral("TableCell"), 0, 5,
               {{30, 40, field2("Table2Label")}, {70, 40, field2("Table2Value")}, {110, 40, field2("Table2Cost")}});
    }

    // The electricity loads, then the measure groups in the same flow.
    const auto addComparisonChart = [&](const char* prefix, const QString& dataSet, const char* title, bool newPage) {
        // The prefix is also the start of the data set's field names, such as LoadsChartLabels.
        const QString name = QLatin1String(prefix);
        Band& band = d.addBand(BandKind::MasterData, name + QStringLiteral("ChartMasterData"), mm(111));
        band.dataSet = dataSet;
        // Loads start a new page; groups follow them on the same flow.
        band.startNewPage = newPage;
        reports::AddSectionTitle(band, name, reports::ReportPicture::MagnifierBars, General(title), QSizeF(7.5, 5));
        ChartObject& chart = band.addChart(name + QStringLiteral("Chart"), QRectF(0, mm(16), mm(180), mm(95)));
        chart.chart = reports::BarChart(
            {reports::PeriodSeries(dataSet, name + QStringLiteral("ChartLabels"), name + QStringLiteral("ChartValuesThis"),
                                   true, 100, 0),
             reports::PeriodSeries(dataSet, name + QStringLiteral("ChartLabels"), name + QStringLiteral("ChartValuesLast"),
                                   false, 50, 20)},
            BottomLabels::TwoRows, true);
        // The comparison charts use the full band width with no side margins.
        chart.chart.sideMargins = false;
    };
    // Loads chart, then its table of name, value and cost per slot.
    addComparisonChart("Loads", kLoads, "LoadsTitle", true);
    Band& loadsHeader = d.addBand(BandKind::Header, QStringLiteral("LoadsTableHeader"), mm(17));
    AddRow(loadsHeader, QStringLiteral("TableTitle1"), 7, 5, {{30, 120, General("TablesTitleThis")}});
    AddRow(loadsHeader, QStringLiteral("TableTitle2"), 12, 5,
           {{30, 40, Field(kLoads, QStringLiteral("LoadsTableLabelTitle"))}, {70, 40, General("TablesValueTitle")},
            {110, 40, General("TablesCostTitle")}});
    Band& loads = d.addBand(BandKind::MasterData, QStringLiteral("LoadsTableMasterData"), mm(5));
    loads.dataSet = kLoads;
    AddRow(loads, QStringLiteral("TableCell"), 0, 5,
           {{30, 40, Field(kLoads, QStringLiteral("LoadsTableLabel"))},
            {70, 40, Field(kLoads, QStringLiteral("LoadsTableValue"))},
            {110, 40, Field(kLoads, QStringLiteral("LoadsTableCost"))}});

    // Groups chart, then a two-level header above the per-group table.
    addComparisonChart("Groups", kGroups, "GroupsTitle", false);
    Band& groupsHeader = d.addBand(BandKind::Header, QStringLiteral("GroupsTableHeader"), mm(22));
    AddRow(groupsHeader, QStringLiteral("TableTitle1"), 7, 5, {{2.5, 175, General("TablesTitleThis")}});
    // The label and cost titles are 10 mm high and span both header rows.
    AddRow(groupsHeader, QStringLiteral("TableTitle2"), 12, 10,
           {{2.5, 35, Field(kGroups, QStringLiteral("GroupsTableLabelTitle"))},
            {142.5, 35, General("TablesCostTitle")}});
    // The value title covers the three type columns, from 37.5 to 142.5 mm, where the cost column
    // starts.
    AddRow(groupsHeader, QStringLiteral("TableTitle2"), 12, 5, {{37.5, 105, General("TablesValueTitle")}});
    AddRow(groupsHeader, QStringLiteral("TableTitle2"), 17, 5,
           {{37.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueElectricityTitle"))},
            {72.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueGasTitle"))},
            {107.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueWaterTitle"))}});
    Band& groups = d.addBand(BandKind::MasterData, QStringLiteral("GroupsTableMasterData"), mm(5));
    groups.dataSet = kGroups;
    AddRow(groups, QStringLiteral("TableCell"), 0, 5,
           {{2.5, 35, Field(kGroups, QStringLiteral("GroupsTableLabel"))},
            {37.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueElectricity"))},
            {72.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueGas"))},
            {107.5, 35, Field(kGroups, QStringLiteral("GroupsTableValueWater"))},
            {142.5, 35, Field(kGroups, QStringLiteral("GroupsTableCost"))}});
    // Ownership passes to the caller.
    return doc;
}

// Also answers, through DetailedDataSetGetValue, every field the detailed report does not set
// itself.
FieldValue TExportForm::GeneralDataSetGetValue(const QString& field) const
{
    const auto text = [](const char* section, const char* key, const char* english) {
        return FieldValue::text(UiText(QLatin1String(section), QLatin1String(key), QString::fromUtf8(english)));
    };
    // Reads whichever title the report being created set before preparation.
    if (Is(field, "ReportTitle"))
        return FieldValue::text(PdfExport.title);
    if (Is(field, "ReportName"))
        return FieldValue::text(ReportPeriodText);
    // File name only, without its folder.
    if (Is(field, "ReportFilename"))
        return FieldValue::text(QFileInfo(PdfExport.fileName).fileName());
    if (Is(field, "OverallTitle"))
        return text("Summary", "Overall", "Overall");
    if (Is(field, "ElectricityTitle"))
        return text("Summary", "QuantityElectricity", "Electricity");
    if (Is(field, "GasTitle"))
        return text("Summary", "QuantityGas", "Gas");
    if (Is(field, "WaterTitle"))
        return text("Summary", "QuantityWater", "Water");
    if (Is(field, "TrendTitle"))
        return text("Reports", "Trend", "Trend");
    if (Is(field, "LoadsTitle"))
        return text("Reports", "ElectricityLoads", "Electricity loads");
    if (Is(field, "GroupsTitle"))
        return text("Groups", "LeftTitle", "Measure groups");
    // Period titles follow the report kind: month for monthly, year for yearly.
    if (Is(field, "TablesTitleThis"))
        return ReportMonthly ? text("Common", "ThisMonth", "This month") : text("Common", "ThisYear", "This year");
    if (Is(field, "TablesTitleLast"))
        return ReportMonthly ? text("Common", "LastMonth", "Last month") : text("Common", "LastYear", "Last year");
    if (Is(field, "TablesQuantityTitle"))
        return text("Summary", "Quantity", "Type");
    if (Is(field, "TablesDayMonthTitle"))
        return ReportMonthly ? text("Reports", "DayLabel", "Day") : text("Reports", "MonthLabel", "Month");
    if (Is(field, "TablesValueTitle"))
        return text("Summary", "Value", "Value");
    if (Is(field, "TablesCostTitle"))
        return text("Summary", "Cost", "Cost");
    if (Is(field, "EnergyConsumptionTitle"))
        return text("Reports", "EnergyConsumption", "Energy consumption:");
    // Returned as markup so the subscript tag renders.
    if (Is(field, "CO2ConsumptionTitle"))
        return FieldValue::markup(UiText(QStringLiteral("Reports"), QStringLiteral("CO2Consumption"),
                                         QStringLiteral("CO<sub>2</sub> Consumption:")));
    // Unknown fields print as empty text.
    return FieldValue::text(QString());
}

FieldValue TExportForm::OverallDataSetGetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    // Clamped, so a record number outside 0 to 2 still indexes the arrays.
    const int r = std::clamp(GeneralReport->dataSet(kOverall)->recordNo(), 0, 2);
    if (Is(field, "OverallTableQuantity"))
        return FieldValue::text(QuantityTexts[r]);
    for (int period = 0; period < 2; ++period) {
        const char* suffix = period == 0 ? "This" : "Last";
        // Matches the This or Last variant of each field name.
        if (Is(field, (QByteArray("OverallTableValue") + suffix).constData()))
            return FieldValue::text(reports::ReportQuantityText(QuantityTotals[r][period], r, false, settings));
        if (Is(field, (QByteArray("OverallTableCost") + suffix).constData()))
            return FieldValue::text(
                reports::ReportCostText(QuantityTotals[r][period] * views::UnitCost(settings, r), settings));
    }
    // The pie's slices come water, gas, electricity.
    static const char* const kColours[] = {"0x0036B6DF", "0x0025B561", "0x00F3A759"};
    // The pie reads its record in reverse order, with label, value and colour indexed the same way
    // so each colour stays with its type.
    if (Is(field, "OverallChartLabels"))
        return FieldValue::text(QuantityTexts[2 - r]);
    if (Is(field, "OverallChartValues"))
        return FieldValue::number(CostShares[2 - r]);
    if (Is(field, "OverallChartColors"))
        return FieldValue::text(QLatin1String(kColours[2 - r]));
    return FieldValue::text(QString());
}

// Serves all three types' DataSet1 fields; a is the chosen period's total and b the previous
// one's.
FieldValue TExportForm::QuantityDataSet1GetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    QString rest;
    const int q = MeasureTypeOfField(field, rest);
    // A field with no type key gets empty text.
    if (q < 0)
        return FieldValue::text(QString());
    const double a = QuantityTotals[q][0];
    const double b = QuantityTotals[q][1];
    const double unitCost = views::UnitCost(settings, q);
    if (Is(rest, "Table1ValueThis") || Is(rest, "Table1ValueLast"))
        return FieldValue::text(reports::ReportQuantityText(Is(rest, "Table1ValueThis") ? a : b, q, false, settings));
    if (Is(rest, "Table1CostThis") || Is(rest, "Table1CostLast"))
        return FieldValue::text(reports::ReportCostText((Is(rest, "Table1CostThis") ? a : b) * unitCost, settings));
    if (Is(rest, "Chart1ValueThis"))
        return FieldValue::number(a);
    if (Is(rest, "Chart1ValueLast"))
        return FieldValue::number(b);
    if (Is(rest, "ConsumptionCompare"))
        return FieldValue::text(reports::ReportCompareLine(ReportMonthly, QuantityTexts[q]));
    if (Is(rest, "EnergyConsumption"))
        return FieldValue::text(ReportComparisonText(a, b, unitCost, settings.currencySymbol));
    // Gas is scaled by the gas energy factor, the other types by 1.0.
    if (Is(rest, "CO2Consumption"))
        return FieldValue::markup(ReportCO2Text(a, b, q == 1 ? settings.gasKWhPerM3 : 1.0));
    return FieldValue::text(QString());  // Chart1Labels and any other name
}

// Serves the trend rows; r is the current record of this type's DataSet2, and v is the chosen
// period's value in that row.
FieldValue TExportForm::QuantityDataSet2GetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    QString rest;
    const int q = MeasureTypeOfField(field, rest);
    if (q < 0)
        return FieldValue::text(QString());
    const int r = GeneralReport->dataSet(QuantityKeys[q] + QStringLiteral("DataSet2"))->recordNo();
    const uint16_t language = MainForm().UiTexts().LanguageId();
    const double v = QuantityConsumption[q].GetValue(0, r);
    // The table and the chart ask for the row's label with different third arguments.
    if (Is(rest, "Table2Label"))
        return FieldValue::text(reports::ReportPeriodLabel(r, ReportMonthly, true, language));
    if (Is(rest, "Chart2Labels"))
        return FieldValue::text(reports::ReportPeriodLabel(r, ReportMonthly, false, language));
    // A NaN value prints the missing-value text in the tables and 0 in the chart.
    if (Is(rest, "Table2Value"))
        return FieldValue::text(std::isnan(v) ? reports::ReportMissingValue()
                                              : reports::ReportQuantityText(v, q, false, settings));
    if (Is(rest, "Table2Cost"))
        return FieldValue::text(std::isnan(v) ? reports::ReportMissingValue()
                                              : reports::ReportCostText(v * views::UnitCost(settings, q), settings));
    if (Is(rest, "Chart2Values"))
        return FieldValue::number(std::isnan(v) ? 0.0 : v);
    return FieldValue::text(QString());
}

// r is clamped to the slot range, so a stray record number still indexes the arrays.
FieldValue TExportForm::LoadsDataSetGetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    const int r = std::clamp(GeneralReport->dataSet(kLoads)->recordNo(), 0, kLoadSlots - 1);
    if (Is(field, "LoadsChartLabels") || Is(field, "LoadsTableLabel"))
        return FieldValue::text(LoadNames[r]);
    if (Is(field, "LoadsChartValuesThis"))
        return FieldValue::number(LoadTotals[r][0]);
    if (Is(field, "LoadsChartValuesLast"))
        return FieldValue::number(LoadTotals[r][1]);
    if (Is(field, "LoadsTableLabelTitle"))
        return FieldValue::text(UiText(QStringLiteral("Loads"), QStringLiteral("LeftTitle"), QStringLiteral("Loads")));
    // Value and cost are for the chosen period, always in measure type 0 units.
    if (Is(field, "LoadsTableValue"))
        return FieldValue::text(reports::ReportQuantityText(LoadTotals[r][0], 0, false, settings));
    if (Is(field, "LoadsTableCost"))
        return FieldValue::text(reports::ReportCostText(LoadTotals[r][0] * views::UnitCost(settings, 0), settings));
    return FieldValue::text(QString());
}

// Title fields answer for any record; value, label and cost fields need r to index GroupNames.
FieldValue TExportForm::GroupsDataSetGetValue(const QString& field) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    const int r = GeneralReport->dataSet(kGroups)->recordNo();
    const bool slot = r >= 0 && size_t(r) < GroupNames.size();
    if (Is(field, "GroupsTableLabelTitle"))
        return FieldValue::text(
            UiText(QStringLiteral("Groups"), QStringLiteral("LeftTitle"), QStringLiteral("Measure groups")));
    // Value fields are matched by substring: the first type key the name contains picks the
    // column, and "Title" in the name picks its heading.
    if (field.contains(QLatin1String("GroupsTableValue"), Qt::CaseInsensitive)) {
        for (int q = 0; q < 3; ++q) {
            if (!field.contains(QuantityKeys[q], Qt::CaseInsensitive))
                continue;
            if (field.contains(QLatin1String("Title"), Qt::CaseInsensitive))
                return FieldValue::text(QuantityTexts[q]);
            // Group amounts are printed without the gas equivalent.
            return FieldValue::text(slot ? reports::ReportQuantityText(GroupValues[r][q], q, true, settings) : QString());
        }
        return FieldValue::text(QString());
    }
    // Records beyond the collected groups print empty.
    if (!slot)
        return FieldValue::text(QString());
    if (Is(field, "GroupsChartLabels") || Is(field, "GroupsTableLabel"))
        return FieldValue::text(GroupNames[r]);
    if (Is(field, "GroupsChartValuesThis"))
        return FieldValue::number(GroupCosts[r][0]);
    if (Is(field, "GroupsChartValuesLast"))
        return FieldValue::number(GroupCosts[r][1]);
    // The table shows the chosen period's cost only.
    if (Is(field, "GroupsTableCost"))
        return FieldValue::text(reports::ReportCostText(GroupCosts[r][0], settings));
    return FieldValue::text(QString());
}

// Only the gas summary's compare boxes change. With a gas energy factor the second box is shown;
// without one it is hidden and the first box is shifted sideways.
void TExportForm::GeneralReportBeforePrint(ReportObject& object)
{
    static const platform::Regex secondBox(QStringLiteral("GasSummaryCompare(Shape|TitleMemo|Memo|Picture)2$"));
    static const platform::Regex firstBox(QStringLiteral("GasSummaryCompare(Shape|TitleMemo|Memo|Picture)1$"));
    if (MainForm().App().Settings.gasKWhPerM3 != 0.0) {
        if (secondBox.IsMatch(object.name()))
            object.visible = true;
        return;
    }
    if (secondBox.IsMatch(object.name()))
        object.visible = false;
    else if (firstBox.IsMatch(object.name()))
        object.rect.translate(kSingleBoxShift, 0);
}

// Collects the sums first; a failed read stops before anything is exported. It then sets the title
// and file name that the fields read. It counts devices per type, sets record counts and axes, and
// finally prepares and exports.
void TExportForm::CreateGeneralReport(const QString& path)
{
    // 1 to 5: the sums, the cost shares and the period text.
    CollectGeneralReport();
    const global::TAppContext& app = MainForm().App();

    PdfExport.title = ReportMonthly ? UiFormat(QStringLiteral("Reports"), QStringLiteral("GeneralMonthlyTitle"),
                                               QStringLiteral("Monthly report - %s"), ReportPeriodText)
                                    : UiFormat(QStringLiteral("Reports"), QStringLiteral("GeneralYearlyTitle"),
                                               QStringLiteral("Yearly report - %s"), ReportPeriodText);
    PdfExport.fileName = path;
    PdfExport.creator = app.Config.productName;

    // Device count per measure type, used to drop the gas and water sections when no device
    // measures them.
    std::array<int, 3> devices{};
    {
        // The list lock is held while gateways are walked, and each gateway's own lock while its
        // sensors are read; both are released before preparation.
        platform::ReadLockGuard listGuard(app.Gateways.lock);
        for (int g = 0; g < app.Gateways.Count(); ++g) {
            TGateway* gateway = app.Gateways.Get(g);
            platform::ReadLockGuard gatewayGuard(gateway->lock);
            for (int s = 0; s < gateway->SensorCount(); ++s) {
                const int32_t q = gateway->GetSensor(s)->MeasureType();
                // Types outside 0 to 2 are not counted.
                if (q >= 0 && q < 3)
                    ++devices[q];
            }
        }
    }

    Document& doc = *GeneralReport;
    const int rows = reports::ReportTrendRows(ReportDate.date(), ReportMonthly);
    // The electricity trend always gets its rows; only gas and water depend on device counts.
    doc.dataSet(QStringLiteral("ElectricityDataSet2"))->setRecordCount(rows);
    for (int q = 1; q < 3; ++q) {
        const bool present = devices[q] > 0;
        // A type with no device gets no summary or trend records, and its compare band is hidden.
        doc.dataSet(QuantityKeys[q] + QStringLiteral("DataSet1"))->setRecordCount(present ? 1 : 0);
        doc.dataSet(QuantityKeys[q] + QStringLiteral("DataSet2"))->setRecordCount(present ? rows : 0);
        doc.findBand(QuantityKeys[q] + QStringLiteral("SummaryCompareMasterData"))->visible = present;
    }
    // One record per load slot, including the Others slot when used.
    doc.dataSet(kLoads)->setRecordCount(LoadSlotCount);
    doc.dataSet(kGroups)->setRecordCount(int(GroupNames.size()));

    // A zero maximum becomes 1, so the type charts still get a nonzero axis.
    const auto orOne = [](double m) { return m == 0.0 ? 1.0 : m; };
    for (int q = 0; q < 3; ++q) {
        const double summary = AxisMaximum(orOne(std::max(QuantityTotals[q][0], QuantityTotals[q][1])));
        reports::SetValueAxis(doc, QuantityKeys[q] + QStringLiteral("SummaryChart"), summary,
                              AxisValuesFormat(summary, q), 0.2 * summary);
        // The trend axis comes from the largest chosen-period value, with ticks at half of it.
        const double trend = AxisMaximum(orOne(QuantityConsumption[q].GetMax(0)));
        reports::SetValueAxis(doc, QuantityKeys[q] + QStringLiteral("DetailedChart"), trend,
                              AxisValuesFormat(trend, q), 0.5 * trend);
    }
    // The loads and groups axes are not given the zero-to-one fallback.
    const double loads = AxisMaximum(LoadMaximum);
    reports::SetValueAxis(doc, QStringLiteral("LoadsChart"), loads, AxisValuesFormat(loads, 0), 0.2 * loads);
    const double groups = AxisMaximum(GroupMaximum);
    // The groups chart plots costs, so its labels use the currency format.
    reports::SetValueAxis(doc, QStringLiteral("GroupsChart"), groups,
                          FormatZeroValue(groups, app.Settings.currencySymbol), 0.2 * groups);

    // Fields and before-print handling run on the counts and sums set above.
    doc.prepare();
    PdfExport.exportReport(doc.prepared());
}

} // namespace tolvane
