/*
 * Builds the documents the report tests print. makeSampleReport makes a four-page report of a pie,
 * a table, comparison boxes, a daily trend and two bar charts; makeChartPages makes one device
 * chart per page. Both register named styles through addStyles and add the title, page header and
 * footer through addFurniture, whose memos read fields of the data set they are given. That data
 * set must therefore declare ReportTitle, ReportName and ReportFilename. Field handlers look their
 * own data set up by name and read its recordNo(), so values follow the record being printed.
 */
#include "tests/platform/report/SampleReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace platform::report;

namespace reportsample {

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// Colours of the This and Last series in the bar charts.
const QColor kThis(184, 75, 33);
const QColor kLast(218, 188, 186);

// Styles are stored under a name; memos refer to them through their style field.
void addStyles(Document& doc)
{
    Style title;
    title.font.pixelHeight = 21;
    title.font.bold = true;
    title.frame = Frame{FrameAll, 0.5, Qt::black, Qt::gray, 2};
    doc.setStyle(s("ReportTitle"), title);
    Style title1;
    title1.font.pixelHeight = 19;
    title1.font.bold = true;
    doc.setStyle(s("Title1"), title1);
    Style head;
    head.fill = Qt::black;
    head.font = ReportFont{s("Arial"), 12, true, Qt::white};
    head.frame = Frame{FrameAll, 0.5};
    doc.setStyle(s("TableTitle1"), head);
    Style cell;
    cell.font.pixelHeight = 12;
    cell.frame = Frame{FrameAll, 0.5};
    doc.setStyle(s("TableCell"), cell);
    Style boxTitle;
    boxTitle.font.pixelHeight = 11;
    boxTitle.font.bold = true;
    doc.setStyle(s("BoxTitle"), boxTitle);
    Style boxValue;
    boxValue.font.pixelHeight = 16;
    boxValue.font.bold = true;
    doc.setStyle(s("BoxValue"), boxValue);
}

void addFurniture(Document& doc, const QString& dataSet)
{
    // The title band is 20 mm high with a 10 mm memo; the page header is 5 mm and the footer 10
    // mm, the same heights the layout tests build.
    Band& title = doc.addBand(BandKind::ReportTitle, s("ReportTitle"), mm(20));
    MemoObject& t = title.addMemo(s("ReportTitleMemo"), QRectF(0, 0, mm(180), mm(10)),
                                  s("[%1.\"ReportTitle\"]").arg(dataSet));
    t.style = s("ReportTitle");
    t.alignment = Qt::AlignCenter;
    Band& header = doc.addBand(BandKind::PageHeader, s("PageHeader"), mm(5));
    header.addMemo(s("NameMemo"), QRectF(0, 0, mm(180), mm(5)), s("[%1.\"ReportName\"]").arg(dataSet)).alignment =
        Qt::AlignRight | Qt::AlignVCenter;
    Band& footer = doc.addBand(BandKind::PageFooter, s("PageFooter"), mm(10));
    // Footer: a logo on the left, the file name centred over 110 mm, and the page number
    // right-aligned in the last 10 mm of the 180 mm width.
    footer.addPicture(s("FooterLogoPicture"), QRectF(0, 0, mm(40), mm(10))).loadPng(samplePng(Qt::darkBlue));
    footer.addMemo(s("FilenameMemo"), QRectF(mm(50), 0, mm(110), mm(10)), s("[%1.\"ReportFilename\"]").arg(dataSet))
        .alignment = Qt::AlignCenter;
    footer.addMemo(s("PageNrMemo"), QRectF(mm(170), 0, mm(10), mm(10)), s("[Page#]")).alignment =
        Qt::AlignRight | Qt::AlignVCenter;
}

// width and offset are percentages, stored as barWidthPercent and offsetPercent.
ChartSeries series(const QString& dataSet, const QString& label, const QString& value, const QColor& colour,
                   double width, double offset)
{
    ChartSeries cs;
    cs.dataSet = dataSet;
    cs.labelField = label;
    cs.valueField = value;
    cs.colour = colour;
    cs.barWidthPercent = width;
    cs.offsetPercent = offset;
    return cs;
}

} // namespace

QByteArray samplePng(const QColor& colour, int size)
{
    // A white square with a filled circle inset 2 pixels on every side; size 177 gives a circle
    // 173 pixels across.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block, so painting ends before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    }
    QByteArray bytes;
    // Encodes the image as PNG into memory; the caller hands the bytes to loadPng.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::unique_ptr<Document> makeSampleReport()
{
    auto doc = std::make_unique<Document>();
    Document& d = *doc;
    addStyles(d);

    // Every General field ignores the record. Weird holds "<&>" to show that text values are
    // escaped, and CO2Title is markup, so its subscript survives.
    d.addDataSet(s("General"), {s("ReportTitle"), s("ReportName"), s("ReportFilename"), s("OverallTitle"),
                                s("CO2Title"), s("Compare"), s("Weird"), s("Energy")},
                 [](const QString& field) {
                     if (field == QLatin1String("ReportTitle"))
                         return FieldValue::text(s("Monthly report - March 2026"));
                     if (field == QLatin1String("ReportName"))
                         return FieldValue::text(s("March 2026"));
                     if (field == QLatin1String("ReportFilename"))
                         return FieldValue::text(s("Monthly report 03-2026.pdf"));
                     if (field == QLatin1String("OverallTitle"))
                         return FieldValue::text(s("Overall"));
                     if (field == QLatin1String("CO2Title"))
                         return FieldValue::markup(s("CO<sub>2</sub> Consumption:"));
                     if (field == QLatin1String("Compare"))
                         return FieldValue::text(s("Monthly report Electricity"));
                     if (field == QLatin1String("Weird"))
                         return FieldValue::text(s("<&>"));
                     // Energy, and any other field, gives two lines joined by a newline.
                     return FieldValue::text(s("+20.0 %\n+5.00 €"));
                 });
    addFurniture(d, s("General"));

    static const char* const kTypes[] = {"Water", "Gas", "Electricity"};
    static const char* const kColours[] = {"0x00F3A759", "0x0025B561", "0x0036B6DF"};
    static const double kShares[] = {20.5, 12.1, 67.4};
    // handlers read their own data set's record, as a report's handlers do
    UserDataSet& overall = d.addDataSet(s("Overall"), {s("Label"), s("Value"), s("Colour"), s("Row")},
                                        [&d](const QString& field) {
        // Record r picks kTypes[r] and kShares[r]; record 2 is Electricity at 67.4, the share the
        // PDF test finds on page 1.
        const int r = d.dataSet(s("Overall"))->recordNo();
        if (field == QLatin1String("Label"))
            return FieldValue::text(s(kTypes[r]));
        if (field == QLatin1String("Value"))
            return FieldValue::number(kShares[r]);
        if (field == QLatin1String("Colour"))
            return FieldValue::text(s(kColours[r]));
        // Row counts from the other end, so records 0, 1 and 2 print the Electricity, Gas and
        // Water rows, the order the PDF test expects.
        return FieldValue::text(s("%1 row").arg(s(kTypes[2 - r])));
    });
    overall.setRecordCount(3);

    Band& pieBand = d.addBand(BandKind::MasterData, s("OverallChartMasterData"), mm(122));
    // The pie's own chart also reads Overall, so this band prints once with all three slices.
    pieBand.dataSet = s("Overall");
    pieBand.addPicture(s("OverallPicture"), QRectF(0, mm(3), mm(5), mm(5))).loadPng(samplePng(Qt::black));
    MemoObject& pieTitle = pieBand.addMemo(s("OverallTitleMemo"), QRectF(mm(7), mm(1), mm(100), mm(9)),
                                           s("[General.\"OverallTitle\"]"));
    pieTitle.style = s("Title1");
    pieTitle.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    ChartObject& pie = pieBand.addChart(s("OverallChart"), QRectF(mm(30), mm(11), mm(120), mm(110)));
    pie.chart.kind = ChartKind::Pie;
    pie.chart.rotation = 90;
    pie.chart.markFont = ReportFont{s("Arial"), 19, true, Qt::black};
    ChartSeries slices = series(s("Overall"), s("Label"), s("Value"), Qt::black, 100, 0);
    slices.colourField = s("Colour");
    pie.chart.series.push_back(slices);

    // Added just before TableMasterData, this header heads those rows.
    Band& tableHeader = d.addBand(BandKind::Header, s("TableHeader"), mm(10));
    MemoObject& th = tableHeader.addMemo(s("TableHeaderMemo"), QRectF(mm(30), mm(5), mm(120), mm(5)), s("This month"));
    th.style = s("TableTitle1");
    th.alignment = Qt::AlignCenter;
    Band& rows = d.addBand(BandKind::MasterData, s("TableMasterData"), mm(5));
    rows.dataSet = s("Overall");
    MemoObject& cell = rows.addMemo(s("TableCellMemo"), QRectF(mm(30), 0, mm(120), mm(5)), s("[Overall.\"Row\"]"));
    cell.style = s("TableCell");
    cell.alignment = Qt::AlignCenter;

    // a comparison block: a line, an energy box and a box whose title renders a subscript
    Band& compare = d.addBand(BandKind::MasterData, s("CompareMasterData"), mm(40));
    compare.addMemo(s("CompareLine"), QRectF(0, mm(9), mm(180), mm(5)), s("[General.\"Compare\"]")).alignment =
        Qt::AlignCenter;
    for (int box = 1; box <= 2; ++box) {
        // Box 1 starts at 20 mm and box 2 at 100 mm; title and value sit 2.5 mm inside, and the
        // picture 43 mm in.
        const double x = box == 1 ? mm(20) : mm(100);
        compare.addShape(s("CompareShape%1").arg(box), QRectF(x, mm(20), mm(60), mm(20)));
        MemoObject& title = compare.addMemo(s("CompareTitleMemo%1").arg(box), QRectF(x + mm(2.5), mm(22.5), mm(38), mm(4)),
                                            box == 1 ? s("Energy consumption:") : s("[General.\"CO2Title\"]"));
        title.style = s("BoxTitle");
        title.alignment = Qt::AlignCenter;
        // Only box 2 uses HTML, so its <sub> tags render as a subscript.
        title.html = box == 2;
        MemoObject& value = compare.addMemo(s("CompareMemo%1").arg(box), QRectF(x + mm(2.5), mm(27.5), mm(38), mm(10)),
                                            box == 1 ? s("[General.\"Energy\"]") : s("+531 kg eq CO<sub>2</sub>"));
        value.style = s("BoxValue");
        value.alignment = Qt::AlignCenter;
        value.html = box == 2;
        compare.addPicture(s("ComparePicture%1").arg(box), QRectF(x + mm(43), mm(22.5), mm(15), mm(15)))
            .loadPng(samplePng(box == 1 ? QColor(212, 175, 55) : QColor(60, 160, 60), 177));
    }
    // Puts Weird into an HTML memo; the PDF must show it as "<&>".
    MemoObject& data = compare.addMemo(s("DataMemo"), QRectF(mm(4), mm(0), mm(175), mm(9)),
                                       s("<b>Name :</b> [General.\"Weird\"]\n<b>Load :</b> Pump"));
    data.html = true;
    data.lineSpacing = 5;
    data.font.pixelHeight = 12;

    // trend: one bar per day on a page of its own
    UserDataSet& days = d.addDataSet(s("Days"), {s("Label"), s("Value"), s("Cost")}, [&d](const QString& field) {
        const int r = d.dataSet(s("Days"))->recordNo();
        if (field == QLatin1String("Label"))
            return FieldValue::number(r + 1);
        if (field == QLatin1String("Value"))
            return FieldValue::number(40 + 30 * ((r * 7) % 5) + r);
        return FieldValue::text(s("%1 kWh").arg(40 + 30 * ((r * 7) % 5) + r));
    });
    days.setRecordCount(31);
    Band& trendHeader = d.addBand(BandKind::Header, s("TrendHeader"), mm(15));
    // startNewPage puts the trend on page 2. There the 5 mm header, the 15 mm trend header and the
    // 60 mm chart leave 177 mm, room for 22 day rows of 8 mm; the last 9 go to page 3.
    trendHeader.startNewPage = true;
    MemoObject& trendTitle = trendHeader.addMemo(s("TrendTitleMemo"), QRectF(mm(7), mm(3), mm(170), mm(9)),
                                                 s("Electricity - Trend"));
    trendTitle.style = s("Title1");
    Band& trend = d.addBand(BandKind::MasterData, s("TrendChartMasterData"), mm(60));
    trend.dataSet = s("Days");
    ChartObject& trendChart = trend.addChart(s("TrendChart"), QRectF(0, 0, mm(180), mm(60)));
    trendChart.chart.series.push_back(series(s("Days"), s("Label"), s("Value"), kThis, 100, 0));
    trendChart.chart.leftAxis = ValueAxis{200, s("0 kWh"), 40};
    trendChart.chart.bottomLabels = BottomLabels::OneRow;
    trendChart.chart.blankTitleLine = true;
    Band& dayRows = d.addBand(BandKind::MasterData, s("TrendTableMasterData"), mm(8));
    dayRows.dataSet = s("Days");
    MemoObject& dayCell = dayRows.addMemo(s("TrendCellMemo"), QRectF(mm(30), 0, mm(120), mm(8)),
                                          s("Day [Days.\"Label\"]: [Days.\"Cost\"]"));
    dayCell.style = s("TableCell");
    dayCell.alignment = Qt::AlignCenter;

    // loads: two series, the previous one narrower and shifted, names on two rows
    UserDataSet& loads = d.addDataSet(s("Loads"), {s("Name"), s("This"), s("Last")}, [&d](const QString& field) {
        const int r = d.dataSet(s("Loads"))->recordNo();
        if (field == QLatin1String("Name"))
            return FieldValue::text(r == 13 ? s("Others") : s("Load number %1").arg(r + 1));
        // % binds tighter than +, so This is 100 + (37r mod 300); r = 10 gives 100 + 70 = 170.
        // Last is likewise 80 + (53r mod 280).
        return FieldValue::number(field == QLatin1String("This") ? 100 + 37 * r % 300 : 80 + 53 * r % 280);
    });
    loads.setRecordCount(14);
    Band& loadsBand = d.addBand(BandKind::MasterData, s("LoadsChartMasterData"), mm(111));
    loadsBand.dataSet = s("Loads");
    // This opens page 4, where header 5 + loads 111 + summary 114 = 230 mm fit together.
    loadsBand.startNewPage = true;
    ChartObject& loadsChart = loadsBand.addChart(s("LoadsChart"), QRectF(0, mm(16), mm(180), mm(95)));
    loadsChart.chart.series.push_back(series(s("Loads"), s("Name"), s("This"), kThis, 100, 0));
    loadsChart.chart.series.push_back(series(s("Loads"), s("Name"), s("Last"), kLast, 50, 20));
    loadsChart.chart.leftAxis = ValueAxis{500, s("0.00 €"), 100};
    loadsChart.chart.bottomLabels = BottomLabels::TwoRows;
    loadsChart.chart.sideMargins = false;
    loadsChart.chart.blankTitleLine = true;

    // a summary chart: one label slot, bars 100 % wide at -50 % and +50 %
    UserDataSet& sum = d.addDataSet(s("Summary"), {s("This"), s("Last")}, [](const QString& field) {
        // The single record gets fixed values.
        return FieldValue::number(field == QLatin1String("This") ? 4.2 : 3.1);
    });
    sum.setRecordCount(1);
    Band& sumBand = d.addBand(BandKind::MasterData, s("SummaryChartMasterData"), mm(114));
    sumBand.dataSet = s("Summary");
    ChartObject& sumChart = sumBand.addChart(s("SummaryChart"), QRectF(mm(10), mm(14), mm(160), mm(100)));
    // No label field; both series are full width, set at −50 % and +50 %.
    sumChart.chart.series.push_back(series(s("Summary"), {}, s("This"), kThis, 100, -50));
    sumChart.chart.series.push_back(series(s("Summary"), {}, s("Last"), kLast, 100, 50));
    sumChart.chart.leftAxis = ValueAxis{5, s("0.00 kWh"), 1};
    return doc;
}

std::unique_ptr<Document> makeChartPages(int pages)
{
    auto doc = std::make_unique<Document>();
    Document& d = *doc;
    addStyles(d);
    d.addDataSet(s("General"), {s("ReportTitle"), s("ReportName"), s("ReportFilename")},
                 [](const QString& field) { return FieldValue::text(field); });
    addFurniture(d, s("General"));
    UserDataSet& pagesSet = d.addDataSet(s("Pages"), {s("Name")}, [&d](const QString&) {
        // Record r is named Device r + 1.
        return FieldValue::text(s("Device %1").arg(d.dataSet(s("Pages"))->recordNo() + 1));
    });
    pagesSet.setRecordCount(pages);
    const UserDataSet* pp = &pagesSet;
    UserDataSet& months = d.addDataSet(s("Months"), {s("Label"), s("This"), s("Last")}, [&d, pp](const QString& field) {
        const int r = d.dataSet(s("Months"))->recordNo();
        // Short month names of the C locale, so record 0 gives Jan.
        if (field == QLatin1String("Label"))
            return FieldValue::text(QLocale::c().monthName(r + 1, QLocale::ShortFormat));
        // Values mix the month record with the current Pages record through pp, so each page's
        // chart differs: month 0 on Pages record 1 gives (0 + 7) % 50 = 7, so This 37 and Last 27.
        return FieldValue::number((field == QLatin1String("This") ? 30 : 20) + (r * 13 + pp->recordNo() * 7) % 50);
    });
    months.setRecordCount(12);
    // one band per page: 200 mm leave no room for a second
    Band& band = d.addBand(BandKind::MasterData, s("DeviceMasterData"), mm(200));
    band.dataSet = s("Pages");
    band.addMemo(s("DeviceMemo"), QRectF(0, 0, mm(180), mm(8)), s("[Pages.\"Name\"]")).style = s("Title1");
    // The chart reads Months, not the band's Pages, so the band prints once per Pages record, each
    // with a full twelve months.
    ChartObject& chart = band.addChart(s("DeviceChart"), QRectF(0, mm(10), mm(180), mm(100)));
    chart.chart.series.push_back(series(s("Months"), s("Label"), s("This"), kThis, 70, -20));
    chart.chart.series.push_back(series(s("Months"), s("Label"), s("Last"), kLast, 40, 20));
    chart.chart.leftAxis = ValueAxis{100, s("0 kWh"), 50};
    chart.chart.bottomLabels = BottomLabels::OneRow;
    chart.chart.blankTitleLine = true;
    return doc;
}

} // namespace reportsample
