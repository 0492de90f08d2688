/*
 * Exports the sample report to PDF and checks the file with the command-line tools pdfinfo,
 * pdffonts, pdfimages, pdftotext and pdftoppm, each run through run(). The checks cover document
 * info, page count and size, font embedding, image encoding, and the order and content of the
 * texts on each page. They also check that every page rasterizes. Two other tests render one page
 * to an image at a set resolution, and check that a target that cannot be written fails with its
 * path in the error and leaves nothing behind.
 */
#include "platform/report/PreparedReport.h"
#include "tests/platform/report/SampleReport.h"
#include "tests/support/ReportTexts.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace platform::report;

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

QString run(const char* program, const QStringList& args)
{
    QByteArray out;
    // A non-zero exit code is recorded as a failure, but stdout is still returned, so the caller's
    // checks run on whatever the tool printed.
    const int code = testsupport::runProgram(s(program), args, &out);
    EXPECT_EQ(code, 0) << program;
    return QString::fromUtf8(out);
}

QMap<QString, QString> pdfInfo(const QString& path)
{
    QMap<QString, QString> info;
    for (const QString& line : run("pdfinfo", {path}).split(QLatin1Char('\n'))) {
        // Splits at the first colon only, so values that hold colons stay whole; colon > 0 skips
        // lines without a key.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

} // namespace

TEST(ReportPdf, SampleDocumentAsWritten)
{
    auto doc = reportsample::makeSampleReport();
    doc->prepare();
    const PreparedReport& prepared = doc->prepared();
    // Four pages: the overview, the daily trend over two pages, and the loads with the summary.
    ASSERT_EQ(prepared.pageCount(), 4);

    QTemporaryDir dir;
    const QString path = dir.filePath(s("Monthly report 03-2026.pdf"));
    PdfExportFilter pdf;
    pdf.fileName = path;
    pdf.title = s("Monthly report - March 2026");
    pdf.creator = s("Tolvane Workstation");
    pdf.exportReport(prepared);

    const QMap<QString, QString> info = pdfInfo(path);
    EXPECT_EQ(info.value(s("Title")), pdf.title);
    EXPECT_EQ(info.value(s("Creator")), pdf.creator);
    // Only title and creator are set on the filter, so no other info keys may appear.
    EXPECT_FALSE(info.contains(s("Author"))) << info.value(s("Author")).toStdString();
    EXPECT_FALSE(info.contains(s("Subject")));
    EXPECT_EQ(info.value(s("Pages")), s("4"));
    // A4 measures about 595 × 842 points; the width is checked as a prefix and the height as a
    // substring.
    EXPECT_TRUE(info.value(s("Page size")).startsWith(s("595"))) << info.value(s("Page size")).toStdString();
    EXPECT_TRUE(info.value(s("Page size")).contains(s("x 842"))) << info.value(s("Page size")).toStdString();
    EXPECT_EQ(info.value(s("Encrypted")), s("no"));

    // every font is the Arial substitute, embedded
    const QStringList fonts = run("pdffonts", {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts) {
        EXPECT_TRUE(font.contains(s("LiberationSans"))) << font.toStdString();
        const QStringList columns = font.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5);
        // The embedded flag is read as the fifth column from the end, so a font name or type that
        // splits into several words does not shift it.
        EXPECT_EQ(columns.at(columns.size() - 5), s("yes")) << "not embedded: " << font.toStdString();
    }

    // pictures stored lossless (Flate), never as JPEG
    const QStringList images = run("pdfimages", {s("-list"), path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // mid(2) above drops the listing's two heading lines, leaving one row per image.
    EXPECT_EQ(images.size(), 7); // the logo on four pages, the title icon and the two box pictures
    for (const QString& image : images)
        EXPECT_EQ(image.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(8), s("image")) << image.toStdString();

    // pdftotext ends each page with a form feed, so the split leaves an extra trailing piece;
    // hence at least four.
    const QStringList pages = run("pdftotext", {s("-layout"), path, s("-")}).split(QLatin1Char('\f'));
    ASSERT_GE(pages.size(), 4);
    const QString& first = pages.at(0);
    // texts in print order on page 1
    const QStringList order = {s("Monthly report - March 2026"), s("Overall"), s("67.4 %"), s("This month"),
                               s("Electricity row"), s("Gas row"), s("Water row"), s("Monthly report Electricity"),
                               s("Energy consumption:"), s("+20.0 %")};
    // at moves to each match's start, so each text must begin at or after the one before. A
    // missing text leaves at unchanged, so the later texts are still checked.
    qsizetype at = 0;
    for (const QString& text : order) {
        const qsizetype found = first.indexOf(text, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << text.toStdString();
        if (found >= 0)
            at = found;
    }
    EXPECT_TRUE(first.contains(s("CO2 Consumption:"))) << "subscript lost";
    EXPECT_TRUE(first.contains(s("Name : <&>"))) << "escaped value not printed as typed";
    EXPECT_TRUE(first.contains(s("+531 kg eq CO2")));
    for (int page = 0; page < 4; ++page) {
        EXPECT_TRUE(pages.at(page).contains(s("Monthly report 03-2026.pdf"))) << page;
        // The page-number memo is the last text in the footer, so each page's trimmed text ends
        // with its own number.
        EXPECT_TRUE(pages.at(page).trimmed().endsWith(QString::number(page + 1))) << page;
        const QStringList lines = pages.at(page).split(QLatin1Char('\n'));
        // The page header holds only the report name and prints from page 2 on, while page 1 shows
        // the title instead.
        const bool periodLine = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.trimmed() == QLatin1String("March 2026");
        });
        EXPECT_EQ(periodLine, page > 0) << "period header on page " << page + 1;
    }
    // Day 31 is record 30: (30 × 7) % 5 = 0, so 40 + 0 + 30 = 70 kWh, printed on the third page
    // where the day table runs over.
    EXPECT_TRUE(pages.at(2).contains(s("Day 31: 70 kWh")));
    // The summary chart's axis label, on the last page.
    EXPECT_TRUE(pages.at(3).contains(s("0.00 kWh")));

    QTemporaryDir pngs;
    // Rasterizes at 40 dpi into files named with the prefix page; one PNG per page is expected.
    run("pdftoppm", {s("-r"), s("40"), s("-png"), path, pngs.filePath(s("page"))});
    EXPECT_EQ(QDir(pngs.path()).entryList({s("page*.png")}).size(), 4);

    testsupport::KeepReportForReview(path, s("sample.pdf"));
    // Review copies are written only when a review folder is set.
    if (!testsupport::ReportReviewDir().isEmpty())
        for (int page = 0; page < prepared.pageCount(); ++page)
            prepared.renderPage(page, 96).save(testsupport::ReportReviewDir() + s("/sample-%1.png").arg(page + 1));
}

TEST(ReportPdf, PngPageAtResolution)
{
    auto doc = reportsample::makeSampleReport();
    doc->prepare();
    const QImage page = doc->prepared().renderPage(0, 48);
    EXPECT_EQ(page.size(), QSize(397, 561)); // A4 at 48 dpi
    // the title's drop shadow and the pie are drawn: not a blank page
    int dark = 0;
    // Samples every second pixel in each direction and counts those whose grey is below 128.
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500);
}

TEST(ReportPdf, FileThatCannotBeWrittenIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("Yearly report 2026.pdf"));
    ASSERT_TRUE(QDir().mkdir(path)); // a folder where the file should go; tests run as root
    // A two-page report is enough, since only the failed write matters here.
    auto doc = reportsample::makeChartPages(2);
    doc->prepare();
    PdfExportFilter pdf;
    pdf.fileName = path;
    try {
        pdf.exportReport(doc->prepared());
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The folder must be the only entry, so nothing written along the way is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1) << "temporary left";
}
