// The detailed report's template: the selection's costs, then one section per checked device.
#include "tolvane/views/Export.h"

#include "platform/report/ReportDocument.h"
#include "tolvane/views/ReportTemplate.h"

namespace tolvane {

using namespace platform::report;

namespace {

// Builds a report field reference in the form [DataSet."Field"]; for example
// Field("SensorDataSet", "SensorId") gives [SensorDataSet."SensorId"]. Both names are read as
// Latin-1.
QString Field(const char* dataSet, const char* field)
{
    return QStringLiteral("[%1.\"%2\"]").arg(QLatin1String(dataSet), QLatin1String(field));
}

// The chosen and previous period of a one-record data set, side by side, as the summary charts have them.
ChartSettings PeriodPairChart(const QString& dataSet, const QString& thisField, const QString& lastField)
{
    // The two series read the same one-record data set and pass no labels field. They differ only
    // in the value field, the true/false flag and the sign of the last argument. Bottom labels are
    // off because there is no label field to show.
    return reports::BarChart({reports::PeriodSeries(dataSet, QString(), thisField, true, 100, -50),
                              reports::PeriodSeries(dataSet, QString(), lastField, false, 100, 50)},
                             BottomLabels::Off, false);
}

// Puts the chosen-period and previous-period titles side by side, at x 5 and 95 mm, each 80 mm
// wide and 5 mm high. The name prefix keeps memo names distinct between the selection header (y
// 19) and the device detail band (y 10).
void AddPeriodTitles(Band& band, const QString& name, double yMm)
{
    reports::AddTableMemo(band, name + QStringLiteral("TitleThisMemo"), QStringLiteral("TableTitle1"), 5, yMm, 80, 5,
                          Field("DetailedDataSet", "TablesTitleThis"));
    reports::AddTableMemo(band, name + QStringLiteral("TitleLastMemo"), QStringLiteral("TableTitle1"), 95, yMm, 80, 5,
                          Field("DetailedDataSet", "TablesTitleLast"));
}

} // namespace

// Builds the bands in print order: the selection's header, cost table, chart and comparison, then
// per-record device bands. It then binds each data set's field list to one of this form's getters
// and routes every object through DetailedReportBeforePrint. The caller owns the returned
// document.
std::unique_ptr<Document> TExportForm::BuildDetailedReport()
{
    auto doc = std::make_unique<Document>();
    Document& report = *doc;
    // Styles and page furniture are added before any band; the furniture takes its fields from
    // DetailedDataSet.
    reports::AddReportStyles(report);
    reports::AddPageFurniture(report, QStringLiteral("DetailedDataSet"));

    const QString selected = QStringLiteral("SelectedDataSet");
    // 24 mm is exactly the period titles' bottom edge: they sit at y 19 and are 5 mm high.
    Band& tableHeader = report.addBand(BandKind::Header, QStringLiteral("SelectedTableHeader"), mm(24));
    reports::AddSectionTitle(tableHeader, QStringLiteral("Selected"), reports::ReportPicture::BarChart,
                             Field("DetailedDataSet", "SelectedTitle"));
    AddPeriodTitles(tableHeader, QStringLiteral("SelectedTable"), 19);

    // One 5 mm row per record of the selected data set, with each cost cell placed under its
    // period title.
    Band& table = report.addBand(BandKind::MasterData, QStringLiteral("SelectedTableMasterData"), mm(5));
    table.dataSet = selected;
    reports::AddTableMemo(table, QStringLiteral("SelectedTableCostThisMemo"), QStringLiteral("TableCell"), 5, 0, 80, 5,
                          Field("SelectedDataSet", "SelectedTableCostThis"));
    reports::AddTableMemo(table, QStringLiteral("SelectedTableCostLastMemo"), QStringLiteral("TableCell"), 95, 0, 80, 5,
                          Field("SelectedDataSet", "SelectedTableCostLast"));

    // The band's 114 mm matches the chart's bottom edge: y 14 plus a height of 100.
    Band& chart = report.addBand(BandKind::MasterData, QStringLiteral("SelectedChartMasterData"), mm(114));
    chart.dataSet = selected;
    chart.addChart(QStringLiteral("SelectedChart"), QRectF(mm(10), mm(14), mm(160), mm(100)))
        .chart = PeriodPairChart(selected, QStringLiteral("SelectedChartValuesThis"),
                                 QStringLiteral("SelectedChartValuesLast"));

    Band& compare = report.addBand(BandKind::MasterData, QStringLiteral("SelectedCompareMasterData"), mm(40));
    compare.dataSet = selected;
    reports::CompareBlock selection;
    selection.name = QStringLiteral("Selected");
    selection.line = Field("SelectedDataSet", "SelectedConsumptionCompare");
    selection.energyTitle = Field("DetailedDataSet", "EnergyConsumptionTitle");
    selection.energyValue = Field("SelectedDataSet", "SelectedEnergyConsumption");
    // Only the selection's block sets an inset. The device block below places its line and box
    // explicitly instead and adds CO2 fields.
    selection.insetMm = 1.5;
    reports::AddCompareBlock(compare, selection);

    // The device sections start on the page after the selection and then follow one another.
    Band& sectionsHeader = report.addBand(BandKind::Header, QStringLiteral("SensorTitleHeader"), 0);
    sectionsHeader.startNewPage = true;

    // 26 mm is the data memo's y 11 plus its 15 mm height. The band repeats once per SensorDataSet
    // record.
    Band& title = report.addBand(BandKind::MasterData, QStringLiteral("SensorTitleMasterData"), mm(26));
    title.dataSet = QStringLiteral("SensorDataSet");
    reports::AddSectionTitle(title, QStringLiteral("Sensor"), reports::ReportPicture::Magnifier,
                             Field("DetailedDataSet", "SensorTitleLabel") + u' ' + Field("SensorDataSet", "SensorTitle"));
    // 15 mm hold the three lines with their spacing whole, the last one's descenders too.
    MemoObject& data = title.addMemo(
        QStringLiteral("SensorDataMemo"), QRectF(mm(4), mm(11), mm(175), mm(15)),
        QStringLiteral("<b>%1</b> %2\n<b>%3</b> %4\n<b>%5</b> %6")
            .arg(Field("DetailedDataSet", "SensorIdLabel"), Field("SensorDataSet", "SensorId"),
                 Field("DetailedDataSet", "SensorLoadLabel"), Field("SensorDataSet", "SensorLoad"),
                 Field("DetailedDataSet", "SensorModelLabel"), Field("SensorDataSet", "SensorModel")));
    // HTML is on so that the <b> tags in the memo text render as bold labels rather than print
    // literally.
    data.html = true;
    data.wordWrap = false; // a long load name is cut on its line, the model's line stays below it
    data.lineSpacing = 5;

    // The trend band is a detail of the device title. It is 60 mm high, which is the chart's y 10
    // plus its height of 50.
    const QString trend = QStringLiteral("SensorDataSet1");
    Band& trendBand = report.addBand(BandKind::DetailData, QStringLiteral("SensorChart1DetailData"), mm(60));
    trendBand.dataSet = trend;
    // Unlike PeriodPairChart, both series take their labels from SensorChart1Labels and show them
    // in one row at the bottom.
    trendBand.addChart(QStringLiteral("SensorChart1"), QRectF(mm(0), mm(10), mm(180), mm(50)))
        .chart = reports::BarChart(
        {reports::PeriodSeries(trend, QStringLiteral("SensorChart1Labels"), QStringLiteral("SensorChart1ValuesThis"),
                               true, 70, -20),
         reports::PeriodSeries(trend, QStringLiteral("SensorChart1Labels"), QStringLiteral("SensorChart1ValuesLast"),
                               false, 40, 20)},
        BottomLabels::OneRow, true);

    // Inside this 149 mm band the titles sit at y 10, the cells at y 15 and the chart from y 29 to
    // 109. The comparison line is at 118 and its box at 129.
    const QString totals = QStringLiteral("SensorDataSet2");
    Band& detail = report.addBand(BandKind::DetailData, QStringLiteral("SensorDetailData"), mm(149));
    detail.dataSet = totals;
    AddPeriodTitles(detail, QStringLiteral("SensorTable"), 10);
    // The cells and cellX go in the same order: each period gets a value and a cost 40 mm wide,
    // for example 5 and 45 mm under the title spanning 5 to 85 mm.
    const char* const cells[] = {"SensorTableValueThis", "SensorTableCostThis", "SensorTableValueLast",
                                 "SensorTableCostLast"};
    const double cellX[] = {5, 45, 95, 135};
    for (int i = 0; i < 4; ++i)
        reports::AddTableMemo(detail, QLatin1String(cells[i]) + QStringLiteral("Memo"), QStringLiteral("TableCell"),
                              cellX[i], 15, 40, 5, Field("SensorDataSet2", cells[i]));
    detail.addChart(QStringLiteral("SensorChart2"), QRectF(mm(10), mm(29), mm(160), mm(80)))
        .chart = PeriodPairChart(totals, QStringLiteral("SensorChart2ValuesThis"),
                                 QStringLiteral("SensorChart2ValuesLast"));
    reports::CompareBlock device;
    device.name = QStringLiteral("Sensor");
    device.line = Field("SensorDataSet2", "SensorConsumptionCompare");
    device.energyTitle = Field("DetailedDataSet", "EnergyConsumptionTitle");
    device.energyValue = Field("SensorDataSet2", "SensorEnergyConsumption");
    device.co2Title = Field("DetailedDataSet", "CO2ConsumptionTitle");
    device.co2Value = Field("SensorDataSet2", "SensorCO2Consumption");
    device.lineYMm = 118;
    device.boxYMm = 129;
    reports::AddCompareBlock(detail, device);

    // Turns a const getter of this form into a callable that takes a field name. Every data set
    // therefore calls back into this form while the report prints.
    const auto handler = [this](FieldValue (TExportForm::*get)(const QString&) const) {
        return [this, get](const QString& field) { return (this->*get)(field); };
    };
    // Each list must name every field that the bands above reference for its data set through
    // Field.
    report.addDataSet(QStringLiteral("DetailedDataSet"),
                      {QStringLiteral("ReportTitle"), QStringLiteral("ReportName"), QStringLiteral("ReportFilename"),
                       QStringLiteral("SelectedTitle"), QStringLiteral("SensorTitleLabel"),
                       QStringLiteral("SensorIdLabel"), QStringLiteral("SensorLoadLabel"),
                       QStringLiteral("SensorModelLabel"), QStringLiteral("TablesTitleThis"),
                       QStringLiteral("TablesTitleLast"), QStringLiteral("EnergyConsumptionTitle"),
                       QStringLiteral("CO2ConsumptionTitle")},
                      handler(&TExportForm::DetailedDataSetGetValue));
    report.addDataSet(selected,
                      {QStringLiteral("SelectedTableCostThis"), QStringLiteral("SelectedTableCostLast"),
                       QStringLiteral("SelectedChartValuesThis"), QStringLiteral("SelectedChartValuesLast"),
                       QStringLiteral("SelectedConsumptionCompare"), QStringLiteral("SelectedEnergyConsumption")},
                      handler(&TExportForm::SelectedDataSetGetValue));
    // The device data set is registered with a record count of 0.
    report.addDataSet(QStringLiteral("SensorDataSet"),
                      {QStringLiteral("SensorTitle"), QStringLiteral("SensorId"), QStringLiteral("SensorLoad"),
                       QStringLiteral("SensorModel")},
                      handler(&TExportForm::SensorDataSetGetValue))
        .setRecordCount(0);
    report.addDataSet(trend,
                      {QStringLiteral("SensorChart1Labels"), QStringLiteral("SensorChart1ValuesThis"),
                       QStringLiteral("SensorChart1ValuesLast")},
                      handler(&TExportForm::SensorDataSet1GetValue));
    report.addDataSet(totals,
                      {QStringLiteral("SensorTableValueThis"), QStringLiteral("SensorTableValueLast"),
                       QStringLiteral("SensorTableCostThis"), QStringLiteral("SensorTableCostLast"),
                       QStringLiteral("SensorChart2ValuesThis"), QStringLiteral("SensorChart2ValuesLast"),
                       QStringLiteral("SensorConsumptionCompare"), QStringLiteral("SensorEnergyConsumption"),
                       QStringLiteral("SensorCO2Consumption")},
                      handler(&TExportForm::SensorDataSet2GetValue));
    // Every report object passes through DetailedReportBeforePrint just before it is printed.
    report.beforePrint = [this](ReportObject& object) { DetailedReportBeforePrint(object); };
    return doc;
}

} // namespace tolvane
