/*
 * Builds the shared parts of the export page's PDF reports on a platform::report Document. It
 * registers the named styles, adds the title, header and footer bands, and places section titles,
 * table memos and comparison boxes on a band, all in millimetres across a 180 mm page width. It
 * also prepares bar-chart series and sets value axes by chart name, and checks that every field
 * expression names a declared data-set field and that every declared field is printed. Texts for
 * quantities, costs, missing values, compare lines and period labels come from the settings and
 * the language files.
 */
#include "tolvane/views/ReportTemplate.h"

#include "platform/LanguageIds.h"
#include "platform/ResourceLibrary.h"
#include "shared/UiText.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/TimeFmt.h"

#include <QLocale>
#include <QSet>

namespace tolvane {

namespace reports {

using namespace platform::report;

namespace {

// Line width given to every framed style and table cell, in the units Style.frame.width uses.
constexpr double kTableFrameWidth = 0.5;

// Only framed styles get a frame: all four sides at kTableFrameWidth. The default fill is an
// invalid QColor, which leaves the fill unset.
Style MakeStyle(int pixelHeight, bool bold, const QColor& fill = {}, const QColor& colour = Qt::black,
                bool framed = false)
{
    Style style;
    style.fill = fill;
    style.font.pixelHeight = pixelHeight;
    style.font.bold = bold;
    style.font.colour = colour;
    if (framed) {
        style.frame.sides = FrameAll;
        style.frame.width = kTableFrameWidth;
    }
    return style;
}

// Converts a rectangle given in millimetres with the library's mm() helper, so callers can lay out
// in millimetres.
QRectF RectMm(double x, double y, double width, double height) { return QRectF(mm(x), mm(y), mm(width), mm(height)); }

// Gives the memo no named style; only its pixel height and alignment are set. The memo is returned
// so callers can change more of it.
MemoObject& AddPlainMemo(Band& band, const QString& name, const QRectF& rect, const QString& text, int pixelHeight,
                         Qt::Alignment alignment)
{
    MemoObject& memo = band.addMemo(name, rect, text);
    memo.font.pixelHeight = pixelHeight;
    memo.alignment = alignment;
    return memo;
}

} // namespace

// kFiles is indexed by the enumerator's value, so its order must match ReportPicture's declaration
// order. For example, Coins (index 6) loads ":/report/coins.png".
QImage LoadReportPicture(ReportPicture picture)
{
    static const char* const kFiles[] = {"bar_chart", "lightning", "gas_cylinder", "drop",
                                         "magnifier_bars", "magnifier", "coins", "sprout"};
    return QImage(QStringLiteral(":/report/%1.png").arg(QLatin1String(kFiles[int(picture)])), "PNG");
}

// Any type other than 1 or 2 gets the electricity icon, including unknown types.
ReportPicture MeasureTypePicture(int32_t measureType)
{
    return measureType == 1 ? ReportPicture::GasCylinder
           : measureType == 2 ? ReportPicture::Drop
                              : ReportPicture::Lightning;
}

// ReportTitle is the only style with a grey shadow. TableTitle1 is white bold on black,
// TableTitle2 black bold on light grey (192, 192, 192).
void AddReportStyles(Document& doc)
{
    Style title = MakeStyle(21, true, {}, Qt::black, true);
    title.frame.shadowWidth = 2;
    title.frame.shadowColour = Qt::gray;
    doc.setStyle(QStringLiteral("ReportTitle"), title);
    doc.setStyle(QStringLiteral("Title1"), MakeStyle(19, true));
    doc.setStyle(QStringLiteral("TableTitle1"), MakeStyle(12, true, Qt::black, Qt::white, true));
    doc.setStyle(QStringLiteral("TableTitle2"), MakeStyle(12, true, QColor(192, 192, 192), Qt::black, true));
    doc.setStyle(QStringLiteral("TableCell"), MakeStyle(12, false, {}, Qt::black, true));
    doc.setStyle(QStringLiteral("BoxTitle"), MakeStyle(11, true));
    doc.setStyle(QStringLiteral("BoxValue"), MakeStyle(16, true));
}

void AddPageFurniture(Document& doc, const QString& dataSet)
{
    // For dataSet "Header", field("ReportName") yields [Header."ReportName"], the expression the
    // memo resolves when printed.
    const auto field = [&](const char* name) { return QStringLiteral("[%1.\"%2\"]").arg(dataSet, QLatin1String(name)); };
    // The bands are appended in this order, which is why the header requires this call before any
    // data band is added.
    Band& title = doc.addBand(BandKind::ReportTitle, QStringLiteral("ReportTitle"), mm(20));
    MemoObject& titleMemo = title.addMemo(QStringLiteral("ReportTitleMemo"), RectMm(0, 0, 180, 10), field("ReportTitle"));
    titleMemo.style = QStringLiteral("ReportTitle");
    titleMemo.alignment = Qt::AlignCenter;

    Band& header = doc.addBand(BandKind::PageHeader, QStringLiteral("PageHeader"), mm(5));
    AddPlainMemo(header, QStringLiteral("NameMemo"), RectMm(0, 0, 180, 5), field("ReportName"), 13,
                 Qt::AlignRight | Qt::AlignVCenter);

    // Across 180 mm, the footer holds the logo at 0–40, the file name at 50–160 and the page
    // number at 170–180. The logo's image stays empty until SetFooterLogo fills it.
    Band& footer = doc.addBand(BandKind::PageFooter, QStringLiteral("PageFooter"), mm(10));
    footer.addPicture(QStringLiteral("FooterLogoPicture"), RectMm(0, 0, 40, 10));
    AddPlainMemo(footer, QStringLiteral("FilenameMemo"), RectMm(50, 0, 110, 10), field("ReportFilename"), 13,
                 Qt::AlignCenter);
    AddPlainMemo(footer, QStringLiteral("PageNrMemo"), RectMm(170, 0, 10, 10), QStringLiteral("[Page#]"), 13,
                 Qt::AlignRight | Qt::AlignVCenter);
}

void AddSectionTitle(Band& band, const QString& name, ReportPicture icon, const QString& text, const QSizeF& iconMm)
{
    PictureObject& picture =
        band.addPicture(name + QStringLiteral("TitlePicture"), RectMm(0, 3, iconMm.width(), iconMm.height()));
    picture.image = LoadReportPicture(icon);
    // The title memo starts 1.5 mm right of the icon and ends at 180 mm. With the default 5 mm
    // icon, it is 173.5 mm wide from x 6.5.
    const double x = iconMm.width() + 1.5;
    MemoObject& memo = band.addMemo(name + QStringLiteral("TitleMemo"), RectMm(x, 1.5, 180 - x, 8), text);
    memo.style = QStringLiteral("Title1");
    memo.alignment = Qt::AlignLeft | Qt::AlignVCenter;
}

MemoObject& AddTableMemo(Band& band, const QString& name, const QString& style, double xMm, double yMm,
                         double widthMm, double heightMm, const QString& text)
{
    MemoObject& memo = band.addMemo(name, RectMm(xMm, yMm, widthMm, heightMm), text);
    memo.style = style;
    memo.alignment = Qt::AlignCenter;
    return memo;
}

void AddCompareBlock(Band& band, const CompareBlock& block)
{
    const QString prefix = block.name + QStringLiteral("Compare");
    AddPlainMemo(band, prefix + QStringLiteral("LineMemo"), RectMm(0, block.lineYMm, 180, 5), block.line, 13,
                 Qt::AlignCenter);
    // Whether box 2 exists depends only on co2Value: an empty co2Value with a non-empty co2Title
    // still draws box 1 alone.
    const bool twoBoxes = !block.co2Value.isEmpty();
    // Each box is a 60 × 20 mm shape with a 1-wide frame. Title and value take a 38 mm column at
    // the inset, and the 15 mm picture at x + 43 ends at x + 58, just inside the box.
    const auto addBox = [&](int number, double x, const QString& title, const QString& value, ReportPicture icon) {
        const QString n = QString::number(number);
        ShapeObject& shape = band.addShape(prefix + QStringLiteral("Shape") + n, RectMm(x, block.boxYMm, 60, 20));
        shape.frame.sides = FrameAll;
        shape.frame.width = 1;
        MemoObject& titleMemo = AddTableMemo(band, prefix + QStringLiteral("TitleMemo") + n, QStringLiteral("BoxTitle"),
                                             x + block.insetMm, block.boxYMm + block.insetMm, 38, 4, title);
        MemoObject& valueMemo = AddTableMemo(band, prefix + QStringLiteral("Memo") + n, QStringLiteral("BoxValue"),
                                             x + block.insetMm, block.boxYMm + 7.5, 38, 10, value);
        // Only box 2's memos render HTML.
        titleMemo.html = valueMemo.html = number == 2;
        PictureObject& picture =
            band.addPicture(prefix + QStringLiteral("Picture") + n, RectMm(x + 43, block.boxYMm + 2.5, 15, 15));
        picture.image = LoadReportPicture(icon);
    };
    // Two boxes span 20–80 and 100–160 mm, leaving 20 mm at each side of the 180 mm band. A single
    // box spans 60–120, centred.
    addBox(1, twoBoxes ? 20 : 60, block.energyTitle, block.energyValue, ReportPicture::Coins);
    if (twoBoxes)
        addBox(2, 100, block.co2Title, block.co2Value, ReportPicture::Sprout);
}

ChartSeries PeriodSeries(const QString& dataSet, const QString& labelField, const QString& valueField,
                         bool thisPeriod, double widthPercent, double offsetPercent)
{
    ChartSeries series;
    series.dataSet = dataSet;
    series.labelField = labelField;
    series.valueField = valueField;
    series.colour = thisPeriod ? ThisPeriodColour() : LastPeriodColour();
    series.barWidthPercent = widthPercent;
    series.offsetPercent = offsetPercent;
    return series;
}

// The series vector is moved into the settings.
ChartSettings BarChart(std::vector<ChartSeries> series, BottomLabels labels, bool blankTitleLine)
{
    ChartSettings chart;
    chart.kind = ChartKind::Bar;
    chart.series = std::move(series);
    chart.bottomLabels = labels;
    chart.blankTitleLine = blankTitleLine;
    return chart;
}

void SetValueAxis(Document& doc, const QString& chartName, double maximum, const QString& pattern, double increment)
{
    // Walks every band's objects and stops at the first chart whose name matches ignoring case. A
    // later chart with the same name keeps its axis.
    for (const auto& band : doc.bands())
        for (const auto& object : band->objects())
            if (ChartObject* chart = object->asChart();
                chart && chart->name().compare(chartName, Qt::CaseInsensitive) == 0) {
                chart->chart.leftAxis = {maximum, pattern, increment};
                return;
            }
    // Reached only when no chart matched; the thrown ReportError carries the chart's name.
    throw ReportError(reportObjectError(chartName, QStringLiteral("no such chart")));
}

QStringList CheckReportFields(const Document& doc, const QStringList& unprinted)
{
    QStringList faults;
    // Fields listed in unprinted start out counted as printed, so the final pass does not report
    // them. Their entries must use the same "DataSet.Field" form built below.
    QSet<QString> printed(unprinted.begin(), unprinted.end());
    const auto use = [&](const QString& object, const QString& dataSet, const QString& field) {
        const UserDataSet* ds = doc.dataSet(dataSet);
        if (!ds)
            faults << reportObjectError(object, QStringLiteral("unknown data set \"%1\"").arg(dataSet));
        else if (!ds->hasField(field))
            faults << reportObjectError(object, QStringLiteral("data set \"%1\" has no field \"%2\"").arg(dataSet, field));
        // The field is counted as printed even when a fault was just recorded for it.
        printed.insert(dataSet + u'.' + field);
    };
    for (const auto& band : doc.bands())
        for (const auto& object : band->objects()) {
            if (MemoObject* memo = object->asMemo()) {
                // A memo whose text fails to parse contributes its error message, and checking
                // continues with the next object.
                try {
                    for (const TextPart& part : parseMemoText(memo->name(), memo->text))
                        if (part.kind == TextPart::Kind::Field)
                            use(memo->name(), part.dataSet, part.field);
                } catch (const ReportError& error) {
                    faults << error.message();
                }
            } else if (ChartObject* chart = object->asChart()) {
                // Empty field names, such as a series without a colour field, are skipped rather
                // than reported.
                for (const ChartSeries& series : chart->chart.series)
                    for (const QString& field : {series.labelField, series.valueField, series.colourField})
                        if (!field.isEmpty())
                            use(chart->name(), series.dataSet, field);
            }
        }
    // Faults about undeclared names come first, in band and object order, followed by every
    // declared field that no memo or chart used.
    for (const auto& ds : doc.dataSets())
        for (const QString& field : ds->fields())
            if (!printed.contains(ds->name() + u'.' + field))
                faults << QStringLiteral("Data set \"%1\": field \"%2\" is printed nowhere").arg(ds->name(), field);
    return faults;
}

QImage ReadReportLogo()
{
    platform::ResourceLibrary library;
    // A non-empty result from loading the library means it could not be loaded, and the logo is
    // then a null image.
    if (!library.loadBesideExecutable(QStringLiteral("TolvaneR")).isEmpty())
        return {};
    const std::optional<QByteArray> png = library.data(500);
    // A missing resource or data that does not decode as PNG both give a null image.
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

void SetFooterLogo(Document& doc, const QImage& logo)
{
    // A document without FooterLogoPicture is left unchanged.
    if (auto* picture = doc.find<PictureObject>(QStringLiteral("FooterLogoPicture")))
        picture->image = logo;
}

QString ReportQuantityText(double value, int32_t measureType, bool noEquivalent, const global::TSettings& settings)
{
    // Gas amounts use the settings' kWh per cubic metre for their energy equivalent.
    return FormatQuantity(value, measureType, noEquivalent, settings.gasKWhPerM3);
}

QString ReportCostText(double value, const global::TSettings& settings)
{
    return FormatValueUnit(value, settings.currencySymbol, 2);
}

QString ReportMissingValue()
{
    // The section's name is spelled so in every language file.
    return UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));
}

QString ReportCompareLine(bool monthly, const QString& subject)
{
    return monthly ? UiFormat(QStringLiteral("Reports"), QStringLiteral("MonthlyCompare"),
                              QStringLiteral("Monthly report %s"), subject)
                   : UiFormat(QStringLiteral("Reports"), QStringLiteral("YearlyCompare"),
                              QStringLiteral("Yearly report %s"), subject);
}

// Monthly, record 0 gives "1". Yearly, record 0 gives January: in table form its long name in the
// language's locale, or the default locale when the language id maps to none. In chart form it
// looks up the key "JanuaryShort", falling back to "Jan".
QString ReportPeriodLabel(int record, bool monthly, bool tableForm, uint16_t languageId)
{
    if (monthly)
        return QString::number(record + 1);
    // Records outside 0..11 are clamped, so a record of 12 or more labels December and a negative
    // one January.
    const int month = std::clamp(record, 0, 11) + 1;
    if (tableForm)
        return platform::localeForLanguageId(languageId).value_or(QLocale()).standaloneMonthName(month,
                                                                                                QLocale::LongFormat);
    // The key is the English month name followed by "Short".
    const QString english = QLocale(QLocale::English).standaloneMonthName(month, QLocale::LongFormat);
    return UiText(QStringLiteral("Common"), english + QStringLiteral("Short"), english.left(3));
}

// For example, a date in February of a leap year gives 29 rows monthly.
int ReportTrendRows(const QDate& date, bool monthly) { return monthly ? date.daysInMonth() : 12; }

} // namespace reports

} // namespace tolvane
