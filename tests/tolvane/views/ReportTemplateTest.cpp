/*
 * Checks the report-template helpers against a bare Document. It covers the pixel sizes of the
 * report pictures, where AddCompareBlock places its shapes, memos and pictures for one box, two
 * boxes and an inset title, and which field faults CheckReportFields reports. Each test builds its
 * own Document, so no state passes between tests. Objects are looked up afterwards by the names
 * the helper gives them.
 */
#include "tolvane/views/ReportTemplate.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using namespace platform::report;

TEST(ReportTemplate, PicturesHaveTheirPixelSizes)
{
    struct Case {
        reports::ReportPicture picture;
        QSize size;
    };
    // Each picture is paired with its expected width and height in pixels.
    const Case cases[] = {
        {reports::ReportPicture::BarChart, {59, 60}},      {reports::ReportPicture::Lightning, {60, 60}},
        {reports::ReportPicture::GasCylinder, {38, 60}},   {reports::ReportPicture::Drop, {33, 60}},
        {reports::ReportPicture::MagnifierBars, {91, 60}}, {reports::ReportPicture::Magnifier, {59, 58}},
        {reports::ReportPicture::Coins, {177, 177}},       {reports::ReportPicture::Sprout, {177, 177}},
    };
    // A failing case prints the picture's enum value as an integer, so the entry can be found in
    // the table.
    for (const Case& c : cases)
        EXPECT_EQ(reports::LoadReportPicture(c.picture).size(), c.size) << int(c.picture);
}

TEST(ReportTemplate, CompareBlockPlacesOneOrTwoBoxes)
{
    Document doc;
    // One 40 mm band holds all three blocks, so the objects' names must differ by the block title
    // alone.
    Band& band = doc.addBand(BandKind::MasterData, QStringLiteral("Band"), mm(40));
    reports::AddCompareBlock(band, {QStringLiteral("Two"), QStringLiteral("line"), QStringLiteral("t1"),
                                    QStringLiteral("v1"), QStringLiteral("t2"), QStringLiteral("v2")});
    // Empty fifth and sixth strings leave out the second box; the check on OneCompareShape2 below
    // proves that no second shape is made.
    reports::AddCompareBlock(band, {QStringLiteral("One"), QStringLiteral("line"), QStringLiteral("t1"),
                                    QStringLiteral("v1"), {}, {}});
    // The selection's block: title and value 1.5 mm in from the box's left, the title 1.5 mm down, the value at
    // the usual height.
    reports::CompareBlock inset{QStringLiteral("Inset"), QStringLiteral("line"), QStringLiteral("t1"),
                                QStringLiteral("v1"), {}, {}};
    // With the inset, the title moves from the one-box layout's 62.5, 22.5 (the shape at 60, 20
    // plus 2.5 mm) to 61.5, 21.5. The value keeps its height of 27.5, and the picture stays at
    // 103, 22.5.
    inset.insetMm = 1.5;
    reports::AddCompareBlock(band, inset);
    struct Case {
        const char* name;
        double xMm, yMm;
    };
    // Names join the block title, the object kind and the box number. The two boxes' shapes start
    // at 20 and 100 mm. The second title sits 2.5 mm right and down from its box, at 102.5, 22.5.
    const Case cases[] = {
        {"TwoCompareShape1", 20, 20},       {"TwoCompareShape2", 100, 20},     {"TwoCompareTitleMemo2", 102.5, 22.5},
        {"TwoCompareMemo1", 22.5, 27.5},    {"TwoComparePicture2", 143, 22.5}, {"OneCompareShape1", 60, 20},
        {"OneComparePicture1", 103, 22.5},  {"InsetCompareTitleMemo1", 61.5, 21.5},
        {"InsetCompareMemo1", 61.5, 27.5},  {"InsetComparePicture1", 103, 22.5},
    };
    for (const Case& c : cases) {
        const ReportObject* object = doc.findObject(QString::fromLatin1(c.name));
        ASSERT_NE(object, nullptr) << c.name;
        // Both sides go through mm(), so the tolerance only absorbs floating-point rounding.
        EXPECT_NEAR(object->rect.left(), mm(c.xMm), 1e-9) << c.name;
        EXPECT_NEAR(object->rect.top(), mm(c.yMm), 1e-9) << c.name;
    }
    EXPECT_EQ(doc.findObject(QStringLiteral("OneCompareShape2")), nullptr);
    // In a two-box block only the second box's value memo is HTML; the first is plain text.
    EXPECT_TRUE(doc.find<MemoObject>(QStringLiteral("TwoCompareMemo2"))->html);
    EXPECT_FALSE(doc.find<MemoObject>(QStringLiteral("TwoCompareMemo1"))->html);
}

TEST(ReportTemplate, SelfCheckFindsUndeclaredAndUnprintedFields)
{
    Document doc;
    // The data set's values are never read by the check, so the callback only returns an empty
    // FieldValue.
    const auto nothing = [](const QString&) { return FieldValue(); };
    doc.addDataSet(QStringLiteral("Set"), {QStringLiteral("Shown"), QStringLiteral("Unused"), QStringLiteral("Spare")},
                   nothing);
    Band& band = doc.addBand(BandKind::MasterData, QStringLiteral("Band"), mm(10));
    band.addMemo(QStringLiteral("Memo"), QRectF(0, 0, 10, 10), QStringLiteral("[Set.\"Shown\"] [Set.\"Missing\"]"));
    ChartObject& chart = band.addChart(QStringLiteral("Chart"), QRectF(0, 0, 10, 10));
    // The chart series reads field "Other", which no data set declares.
    chart.chart.series.push_back(reports::PeriodSeries(QStringLiteral("Other"), {}, QStringLiteral("V"), true, 100, 0));

    // "Set.Spare" is passed as exempt from the unprinted check. That leaves three faults, in the
    // asserted order: the undeclared "Missing" in the memo, the undeclared "Other" in the chart,
    // and the declared but unprinted "Unused".
    const QStringList faults = reports::CheckReportFields(doc, {QStringLiteral("Set.Spare")});
    ASSERT_EQ(faults.size(), 3) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults[0].contains(QStringLiteral("\"Missing\"")));
    EXPECT_TRUE(faults[1].contains(QStringLiteral("\"Other\"")));
    EXPECT_TRUE(faults[2].contains(QStringLiteral("\"Unused\"")));
}

} // namespace
