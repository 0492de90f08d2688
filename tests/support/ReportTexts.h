#pragma once

// The texts a prepared report draws, as a reader of the PDF sees them: each piece with the object that drew it and
// the box its letters take, recorded from the painter instead of read back from pixels.

#include "platform/report/PreparedReport.h"
#include "tests/support/DrawnTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>

#include <vector>

namespace testsupport {

struct ReportText {
    const platform::report::PreparedItem* item; // the printing of the object that drew it
    QString text;
    QRectF box;   // from its font's ascent above the baseline to its descent below, as wide as its letters
    QRectF place; // the object's rectangle, outside which nothing of it shows
};

// Every piece of text drawn on a page of the report, in units, object by object.
inline std::vector<ReportText> ReportPageTexts(const platform::report::PreparedReport& report, int page)
{
    QImage resolution(1, 1, QImage::Format_RGB32);
    resolution.setDotsPerMeterX(qRound(96 / 0.0254));
    resolution.setDotsPerMeterY(qRound(96 / 0.0254));
    const QSizeF size(platform::report::mm(report.pageSizeMm.width()), platform::report::mm(report.pageSizeMm.height()));
    std::vector<ReportText> texts;
    for (const platform::report::PreparedItem& item : report.pages.at(size_t(page))) {
        platform::report::PreparedReport one;
        one.pageSizeMm = report.pageSizeMm;
        one.pages = {{item}};
        TextRecorder device(size.toSize(), resolution);
        {
            QPainter painter(&device);
            one.paintPage(painter, 0);
        }
        for (const DrawnText& piece : device.Texts()) {
            const QFontMetricsF metrics(piece.font);
            // blanks at the end of a line take no room a reader sees
            qsizetype letters = piece.text.size();
            while (letters > 0 && piece.text.at(letters - 1).isSpace())
                --letters;
            const double width = piece.width - metrics.horizontalAdvance(piece.text.mid(letters));
            texts.push_back({&item, piece.text,
                             QRectF(piece.baseline.x(), piece.baseline.y() - metrics.ascent(), std::max(width, 0.0),
                                    metrics.ascent() + metrics.descent()),
                             item.clip.isNull() ? item.rect : item.rect.intersected(item.clip)});
        }
    }
    return texts;
}

// Every text of the page within its object's rectangle (none cut at an edge) and no two over each other; half a
// unit is the ink a font's box holds past its letters. The first faults found are named.
inline void ExpectTextsApartAndWithinTheirPlaces(const std::vector<ReportText>& texts, const QString& where)
{
    constexpr double kSlack = 0.5;
    const auto named = [](const ReportText& t) {
        return QStringLiteral("\"%1\" of %2").arg(t.text.left(40), t.item->objectName);
    };
    QStringList faults;
    for (const ReportText& t : texts)
        if (!t.place.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(t.box))
            faults << named(t) + QStringLiteral(" stands out of its place");
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF both = texts[i].box.intersected(texts[j].box);
            if (both.width() > kSlack && both.height() > kSlack)
                faults << named(texts[i]) + QStringLiteral(" over ") + named(texts[j]);
        }
    EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << ": " << faults.size() << " faults, "
                                  << faults.mid(0, 8).join(QStringLiteral("; ")).toStdString();
}

// What one printing of an object drew, its pieces joined.
inline QString DrawnBy(const std::vector<ReportText>& texts, const platform::report::PreparedItem* item)
{
    QString shown;
    for (const ReportText& t : texts)
        if (t.item == item)
            shown += t.text;
    return shown;
}

// A name a user gave, of the length asked: words in capitals with blanks between them, or one word of no blank;
// names of different numbers differ from their start.
inline QString UserName(int number, int length, bool blanks)
{
    QString name = QString::number(number);
    for (int i = 0; name.size() < length; ++i)
        name += blanks ? QStringLiteral(" FEEDER %1 OF THE EAST WING").arg(i) : QStringLiteral("-Feeder_%1").arg(i);
    return name.left(length);
}

// A name as a report shows it: whole, or its beginning cut with "…" (blanks and line breaks aside, which a wrapped
// text loses between its lines).
inline void ExpectNameFitted(const QString& shown, const QString& whole, bool cut)
{
    const auto letters = [](QString text) { return text.remove(u' ').remove(u'\n'); };
    if (!cut) {
        EXPECT_EQ(letters(shown), letters(whole)) << "not whole";
        return;
    }
    ASSERT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
    const QString begun = letters(shown.chopped(1));
    EXPECT_FALSE(begun.isEmpty()) << shown.toStdString();
    EXPECT_TRUE(letters(whole).startsWith(begun)) << shown.toStdString();
}

// Where a reviewer wants the reports of the tests kept to look at (SUITE_REPORT_REVIEW_DIR; unset: nowhere).
inline QString ReportReviewDir() { return qEnvironmentVariable("SUITE_REPORT_REVIEW_DIR"); }

// Keeps a copy of a written report under the name in the review folder, when there is one.
inline void KeepReportForReview(const QString& pdf, const QString& name)
{
    if (ReportReviewDir().isEmpty())
        return;
    QDir().mkpath(ReportReviewDir());
    const QString copy = QDir(ReportReviewDir()).filePath(name);
    QFile::remove(copy);
    QFile::copy(pdf, copy);
}

} // namespace testsupport
