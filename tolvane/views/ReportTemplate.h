#pragma once

// What the export page's two PDF reports share: styles, page furniture, section titles, comparison blocks, the
// pictures, the chart colours and axes, the field self-check, the footer logo and the texts of the data sets.

#include "platform/report/ReportDocument.h"

#include <QColor>
#include <QDate>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tolvane {

namespace global {
struct TSettings;
}

namespace reports {

using platform::report::Band;
using platform::report::Document;

// The pictures drawn for the reports (PNG files built into the views library).
enum class ReportPicture {
    BarChart,       // overall and selection titles
    Lightning,      // electricity
    GasCylinder,    // gas
    Drop,           // water
    MagnifierBars,  // loads and groups
    Magnifier,      // device titles
    Coins,          // comparison box 1
    Sprout,         // comparison box 2
};
// The picture; a null image only if the build lost it.
QImage LoadReportPicture(ReportPicture picture);
// The section icon of a measure type (0 electricity, 1 gas, 2 water).
ReportPicture MeasureTypePicture(int32_t measureType);

// Chosen and previous period in every bar chart.
inline QColor ThisPeriodColour() { return QColor(184, 75, 33); }
inline QColor LastPeriodColour() { return QColor(218, 188, 186); }

// The seven named styles: "ReportTitle", "Title1", "TableTitle1", "TableTitle2", "TableCell", "BoxTitle",
// "BoxValue".
void AddReportStyles(Document& doc);

// The report title band (first page, ReportTitleMemo), the page header (later pages, NameMemo right-aligned) and
// the page footer (FooterLogoPicture, FilenameMemo, PageNrMemo), reading ReportTitle, ReportName and
// ReportFilename of dataSet. Adds the bands at the end of the document: call before the data bands.
void AddPageFurniture(Document& doc, const QString& dataSet);

// A section title: a Title1 memo <name>TitleMemo with text, and its icon <name>TitlePicture at (0, 3) mm of
// iconMm size to its left.
void AddSectionTitle(Band& band, const QString& name, ReportPicture icon, const QString& text,
                     const QSizeF& iconMm = QSizeF(5, 5));

// A table cell or table title memo (mm): the style's font and frame, centred both ways.
platform::report::MemoObject& AddTableMemo(Band& band, const QString& name, const QString& style, double xMm,
                                           double yMm, double widthMm, double heightMm, const QString& text);

// A comparison block: the centred line across the band, box 1 (energy, coins) and, when co2Value is set, box 2
// (CO2, sprout, rendering HTML). Objects <name>Compare(Shape|TitleMemo|Memo|Picture)<box>; two boxes stand at
// x 20 and 100 mm, a single one at 60.
struct CompareBlock {
    QString name;
    QString line;         // memo texts with their [DataSet."Field"] expressions
    QString energyTitle;
    QString energyValue;
    QString co2Title;
    QString co2Value;     // empty: box 1 only
    double lineYMm = 9;
    double boxYMm = 20;
    double insetMm = 2.5; // title (both ways) and value (across) inside their box; the value stays 7.5 down
};
void AddCompareBlock(Band& band, const CompareBlock& block);

// A chart series of one period of a bar chart: its data set, fields, colour, width and offset in percent.
platform::report::ChartSeries PeriodSeries(const QString& dataSet, const QString& labelField,
                                           const QString& valueField, bool thisPeriod, double widthPercent,
                                           double offsetPercent);
// The settings every bar chart shares, with its series.
platform::report::ChartSettings BarChart(std::vector<platform::report::ChartSeries> series,
                                         platform::report::BottomLabels labels, bool blankTitleLine);
// The value axis of a named chart (names compared ignoring case); a missing chart is a template fault.
void SetValueAxis(Document& doc, const QString& chartName, double maximum, const QString& pattern,
                  double increment);

// Every fault of the template's fields: an expression or chart series naming a data set or field that is not
// declared, and a declared field printed nowhere (except those in unprinted, as "DataSet.Field"). Empty: sound.
QStringList CheckReportFields(const Document& doc, const QStringList& unprinted = {});

// The logo of the program's resource library (data resource 500); a null image when it cannot be read.
QImage ReadReportLogo();
// Puts the logo into the document's FooterLogoPicture, when it has one.
void SetFooterLogo(Document& doc, const QImage& logo);

// The texts the data sets share.
// An amount of the measure type; a gas amount with its energy equivalent unless noEquivalent.
QString ReportQuantityText(double value, int32_t measureType, bool noEquivalent, const global::TSettings& settings);
// An amount of money: two decimals, a blank and the currency symbol.
QString ReportCostText(double value, const global::TSettings& settings);
// The text of a value that was not measured.
QString ReportMissingValue();
// "Monthly report <subject>" or "Yearly report <subject>" in the current language.
QString ReportCompareLine(bool monthly, const QString& subject);
// The label of day or month record r: monthly the day number; yearly the long month name of the language's locale
// (tables) or the language file's short name (charts).
QString ReportPeriodLabel(int record, bool monthly, bool tableForm, uint16_t languageId);
// The record count of a trend: the days of the month of date, or 12.
int ReportTrendRows(const QDate& date, bool monthly);

} // namespace reports

} // namespace tolvane
