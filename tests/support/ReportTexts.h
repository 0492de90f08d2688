#pragma once

// The texts a prepared report draws, as a reader of the PDF sees them: each piece with the object that drew it and
// the box its letters take, recorded from the painter instead of read back from pixels.

#include "platform/report/PreparedReport.h"
#include "tests/support/DrawnTexts.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include <vector>

namespace testsupport {

struct ReportText {
    QString object; // the object that drew it
    QString text;
    QRectF box;     // from its font's ascent above the baseline to its descent below, as wide as its letters
    QRectF place;   // the object's rectangle, outside which nothing of it shows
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
            texts.push_back({item.objectName, piece.text,
                             QRectF(piece.baseline.x(), piece.baseline.y() - metrics.ascent(), std::max(width, 0.0),
                                    metrics.ascent() + metrics.descent()),
                             item.clip.isNull() ? item.rect : item.rect.intersected(item.clip)});
        }
    }
    return texts;
}

// Every text of the page within its object's rectangle (none cut at an edge) and no two over each other; half a
// unit is the ink a font's box holds past its letters.
inline void ExpectTextsApartAndWithinTheirPlaces(const std::vector<ReportText>& texts, const QString& where)
{
    constexpr double kSlack = 0.5;
    for (const ReportText& t : texts)
        EXPECT_TRUE(t.place.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(t.box))
            << where.toStdString() << ": \"" << t.text.toStdString() << "\" of " << t.object.toStdString()
            << " stands out of its place";
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF both = texts[i].box.intersected(texts[j].box);
            EXPECT_FALSE(both.width() > kSlack && both.height() > kSlack)
                << where.toStdString() << ": \"" << texts[i].text.toStdString() << "\" of "
                << texts[i].object.toStdString() << " over \"" << texts[j].text.toStdString() << "\" of "
                << texts[j].object.toStdString();
        }
}

// What one object drew, its pieces joined.
inline QString DrawnBy(const std::vector<ReportText>& texts, const QString& object)
{
    QString shown;
    for (const ReportText& t : texts)
        if (t.object == object)
            shown += t.text;
    return shown;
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

} // namespace testsupport
