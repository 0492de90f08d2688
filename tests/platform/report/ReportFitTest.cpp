/*
 * Checks that text too large for its memo is cut at its end instead of spilling over. OneText
 * builds a one-band document around a single memo, and ReportPageTexts reads back what page 0
 * drew. Each case sets the memo's font, alignment and text, then prepares the document. It
 * compares the drawn pieces with the full text and counts the drawn lines with linesDrawn. The
 * prepared item's own text is checked apart from that, because cutting only changes what is drawn.
 * A last test runs the same placement check over every page of the sample report.
 */
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDocument.h"
#include "tests/platform/report/SampleReport.h"
#include "tests/support/ReportTexts.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace platform::report;
using testsupport::DrawnBy;
using testsupport::ExpectNameFitted;
using testsupport::ExpectTextsApartAndWithinTheirPlaces;
using testsupport::ReportPageTexts;
using testsupport::ReportText;

namespace {

// Turns UTF-8 literals, such as the euro sign in one case, into QString.
QString s(const char* text) { return QString::fromUtf8(text); }

// Shared long names: kSixty for the 60-character cases and kUnbroken for the 300-character ones.
const QString kSixty = testsupport::UserName(1, 60, true);
const QString kUnbroken = testsupport::UserName(2, 300, false);

// The lines a printing drew: its pieces' distinct baselines.
int linesDrawn(const std::vector<ReportText>& texts, const PreparedItem* item)
{
    // Tops are scaled by ten and rounded, so pieces of one line whose tops differ by less than
    // 0.05 count once; for example, tops 12.31 and 12.34 both give 123.
    QSet<int> baselines;
    for (const ReportText& t : texts)
        if (t.item == item)
            baselines.insert(qRound(t.box.top() * 10));
    return int(baselines.size());
}

// A one-page document of one text object, laid out.
struct OneText {
    Document doc;
    // Points at the memo held by doc's band; a test sets its font, alignment or flags before
    // calling texts().
    MemoObject* memo;

    // rectMm is in millimetres; each coordinate goes through mm() before the memo joins a 100 mm
    // master band that has no data set.
    OneText(const QRectF& rectMm, const QString& text)
    {
        memo = &doc.addBand(BandKind::MasterData, s("B"), mm(100))
                    .addMemo(s("Memo"), QRectF(mm(rectMm.x()), mm(rectMm.y()), mm(rectMm.width()), mm(rectMm.height())),
                             text);
    }

    // Prepares again on every call, so changes made to memo beforehand take effect; only page 0's
    // texts are returned.
    std::vector<ReportText> texts()
    {
        doc.prepare();
        return ReportPageTexts(doc.prepared(), 0);
    }
};

} // namespace

TEST(ReportFit, TextTooBigForItsObjectIsCutAtItsEnd)
{
    struct Case {
        const char* name;
        QRectF rectMm;
        int pixelHeight;
        bool bold;
        Qt::Alignment alignment;
        QString text;
        bool cut;
        int lines;
    };
    const Qt::Alignment centred = Qt::AlignCenter;
    const Qt::Alignment title = Qt::AlignLeft | Qt::AlignVCenter;
    // A 40 × 5 mm cell holds one line at pixel height 12 and the 15 mm cell holds four, so the
    // long texts there are expected cut after that many lines.
    const Case cases[] = {
        {"short name in a table cell", {30, 0, 40, 5}, 12, false, centred, s("Offices"), false, 1},
        {"60 characters in a table cell", {30, 0, 40, 5}, 12, false, centred, kSixty, true, 1},
        {"300 characters in a table cell", {30, 0, 40, 5}, 12, false, centred, kUnbroken, true, 1},
        {"300 characters in a cell of four lines", {30, 0, 40, 15}, 12, false, Qt::AlignLeft | Qt::AlignTop,
         kUnbroken, true, 4},
        {"two lines in a box of two", {20, 0, 38, 10}, 16, true, centred, s("+20.0 %\n+5.00 €"), false, 2},
        {"short section title", {6.5, 1.5, 173.5, 8}, 19, true, title, s("Device Boiler"), false, 1},
        {"section title of 60 characters", {6.5, 1.5, 173.5, 8}, 19, true, title, s("Device ") + kSixty, true, 1},
        {"section title of 300 characters", {6.5, 1.5, 173.5, 8}, 19, true, title, s("Device ") + kUnbroken, true, 1},
        {"a line across the band", {0, 9, 180, 5}, 13, false, centred, s("Monthly report ") + kUnbroken, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneText one(c.rectMm, c.text);
        one.memo->font.pixelHeight = c.pixelHeight;
        one.memo->font.bold = c.bold;
        one.memo->alignment = c.alignment;
        const std::vector<ReportText> texts = one.texts();
        // The band has no data set and prints once, so index 0 is its only memo item.
        const PreparedItem* memo = one.doc.prepared().items(s("Memo")).at(0);
        ExpectTextsApartAndWithinTheirPlaces(texts, QString::fromUtf8(c.name));
        ExpectNameFitted(DrawnBy(texts, memo), c.text, c.cut);
        EXPECT_EQ(linesDrawn(texts, memo), c.lines);
        EXPECT_EQ(memo->text, c.text) << "the prepared text stays whole";
    }
}

TEST(ReportFit, WithoutWordWrapEachLineIsCutAndTheLinesAfterItStay)
{
    // Three loads of growing length: 7 characters, three 60-character names joined by spaces (182
    // characters), and 300 characters.
    for (const QString& load : {s("Offices"), kSixty + u' ' + kSixty + u' ' + kSixty, kUnbroken}) {
        SCOPED_TRACE(load.left(20).toStdString());
        OneText one({4, 11, 175, 15}, s("<b>ID :</b> 12\n<b>Load :</b> [V.\"Load\"]\n<b>Model :</b> Gas meter"));
        // The handler returns the current load for any field, so [V."Load"] on the second line
        // becomes that load.
        one.doc.addDataSet(s("V"), {s("Load")}, [&](const QString&) { return FieldValue::text(load); });
        one.memo->html = true;
        one.memo->wordWrap = false;
        one.memo->lineSpacing = 5;
        const std::vector<ReportText> texts = one.texts();
        const PreparedItem* memo = one.doc.prepared().items(s("Memo")).at(0);
        ExpectTextsApartAndWithinTheirPlaces(texts, load.left(20));
        EXPECT_EQ(linesDrawn(texts, memo), 3);
        const QString shown = DrawnBy(texts, memo);
        // Drawn pieces are joined with no separator, so line ends vanish; the first two lines open
        // the shown text.
        ASSERT_TRUE(shown.startsWith(s("ID : 12Load : "))) << shown.toStdString();
        ASSERT_TRUE(shown.endsWith(s("Model : Gas meter"))) << shown.toStdString();
        // Drops the 14 characters of "ID : 12Load : " and the 17 of "Model : Gas meter", leaving
        // what was drawn of the load.
        const QString loadShown = shown.mid(14).chopped(17);
        // Only "Offices", at 7 characters, is expected whole; every longer load must end cut while
        // the third line still follows it.
        ExpectNameFitted(loadShown, load, load.size() > 7);
    }
}

TEST(ReportFit, SampleReportTextsStandApartWithinTheirPlaces)
{
    auto doc = reportsample::makeSampleReport();
    // Each page of the prepared sample is checked in turn, labelled from 1.
    doc->prepare();
    for (int page = 0; page < doc->prepared().pageCount(); ++page)
        ExpectTextsApartAndWithinTheirPlaces(ReportPageTexts(doc->prepared(), page), s("page %1").arg(page + 1));
}
