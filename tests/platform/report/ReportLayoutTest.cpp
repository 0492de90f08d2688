/*
 * Tests how prepare() places bands on pages, fills expressions in texts and reports faults in a
 * template. Builder starts each document with a page footer that prints its page number, then adds
 * titles, headers, counting data sets, bands and charts on demand. trace flattens each prepared
 * page into one line of printed texts and chart point counts, so a case compares whole page
 * layouts as strings. The counting data sets read recordNo() of themselves and of "M" inside their
 * field handler. Their values therefore show which record the engine is on when a band prints.
 */
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDocument.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::report;

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// A document on A4 with 15 mm margins: 267 mm between them, a 10 mm footer on every page.
struct Builder {
    Document doc;

    Builder()
    {
        // Every traced page therefore ends with F and its page number, e.g. F1, F2.
        doc.addBand(BandKind::PageFooter, s("Footer"), mm(10)).addMemo(s("FooterMemo"), QRectF(0, 0, mm(20), mm(10)),
                                                                       s("F[Page#]"));
    }

    // A 20 mm title and a 5 mm page header; band() names each memo after its band plus "Memo", and
    // here the memo prints the band's letter.
    void title() { band(BandKind::ReportTitle, s("T"), 20, s("T")); }
    Band& pageHeader() { return band(BandKind::PageHeader, s("H"), 5, s("H")); }

    // Field "No" is the record of this data set, "Up" the record of data set "M", read while the engine runs.
    void counter(const QString& name, int count)
    {
        // The handler looks its data set up by name through d on each call, so it reads the record
        // the engine is on; field Up also needs a data set named "M" to exist.
        Document* d = &doc;
        UserDataSet& ds = doc.addDataSet(name, {s("No"), s("Up"), s("Value")}, [d, name](const QString& field) {
            const UserDataSet* self = d->dataSet(name);
            if (field == QLatin1String("No"))
                return FieldValue::number(self->recordNo());
            if (field == QLatin1String("Up"))
                return FieldValue::number(d->dataSet(s("M"))->recordNo());
            // Any other field, in practice Value, gives ten times the record number: record 3
            // gives 30.
            return FieldValue::number(10 * self->recordNo());
        });
        ds.setRecordCount(count);
    }

    // The memo fills the band's full height and 50 mm of its width; an empty dataSet leaves the
    // band without one.
    Band& band(BandKind kind, const QString& name, double heightMm, const QString& text, const QString& dataSet = {})
    {
        Band& b = doc.addBand(kind, name, mm(heightMm));
        b.dataSet = dataSet;
        b.addMemo(name + s("Memo"), QRectF(0, 0, mm(50), mm(heightMm)), text);
        return b;
    }

    ChartObject& chart(Band& band, const QString& dataSet)
    {
        // A 100 × 40 mm chart whose one series takes labels from No and values from Value of the
        // given data set.
        ChartObject& c = band.addChart(band.name() + s("Chart"), QRectF(0, 0, mm(100), mm(40)));
        ChartSeries series;
        series.dataSet = dataSet;
        series.labelField = s("No");
        series.valueField = s("Value");
        c.chart.series.push_back(series);
        return c;
    }
};

// Each page as one line: texts as printed, charts as name:points, in print order.
QStringList trace(const PreparedReport& report)
{
    QStringList pages;
    for (const auto& page : report.pages) {
        QStringList items;
        // Items come in print order, so the line reads top to bottom the way the band layout
        // placed them.
        for (const PreparedItem& item : page) {
            if (item.kind == PreparedItem::Kind::Chart)
                items << s("%1:%2").arg(item.objectName).arg(item.chart->points.front().size());
            else
                items << item.text;
        }
        pages << items.join(QLatin1Char(' '));
    }
    return pages;
}

struct LayoutCase {
    const char* name;
    std::function<void(Builder&)> build;
    QStringList pages;
};

} // namespace

TEST(ReportLayout, BandsOnPages)
{
    // Bands get 267 − 10 = 257 mm per page. In the first case T (20 mm) plus M0 and M1 (100 mm
    // each) use 220 mm; M2 would need 320, so it opens page 2. Page 2 starts with H because the
    // page header is left off page 1 unless printOnFirstPage is set.
    const LayoutCase cases[] = {
        {"title on page 1, header from page 2, footer and page number everywhere",
         [](Builder& b) {
             b.title();
             b.pageHeader();
             b.counter(s("M"), 3);
             b.band(BandKind::MasterData, s("M"), 100, s("M[M.\"No\"]"), s("M"));
         },
         {s("T M0 M1 F1"), s("H M2 F2")}},
        {"header, master and detail per record",
         [](Builder& b) {
             b.title();
             // D's Up field reads M's record, so D1-0 means master record 1, detail record 0; D
             // starts again from record 0 under each master record.
             b.counter(s("M"), 2);
             b.counter(s("D"), 2);
             b.band(BandKind::Header, s("Hd"), 10, s("Hd"));
             b.band(BandKind::MasterData, s("M"), 10, s("M[M.\"No\"]"), s("M"));
             b.band(BandKind::DetailData, s("D"), 10, s("D[D.\"Up\"]-[D.\"No\"]"), s("D"));
         },
         {s("T Hd M0 D0-0 D0-1 M1 D1-0 D1-1 F1")}},
        {"a master of no records prints neither it, its header nor its detail",
         [](Builder& b) {
             b.title();
             // With zero records, M drops together with the header above it and the detail below
             // it; Z has no data set and still prints once.
             b.counter(s("M"), 0);
             b.counter(s("D"), 2);
             b.band(BandKind::Header, s("Hd"), 10, s("Hd"));
             b.band(BandKind::MasterData, s("M"), 10, s("M"), s("M"));
             b.band(BandKind::DetailData, s("D"), 10, s("D"), s("D"));
             b.band(BandKind::MasterData, s("Z"), 10, s("Z"));
         },
         {s("T Z F1")}},
        {"hidden bands: a hidden master takes its header along, a hidden header goes alone",
         [](Builder& b) {
             b.title();
             b.counter(s("M"), 2);
             b.band(BandKind::Header, s("Hd"), 10, s("Hd"));
             // Hd sits above the hidden master and is skipped with it; the hidden Hd2 is skipped
             // alone, and N, the master below it, prints both records.
             b.band(BandKind::MasterData, s("Hidden"), 10, s("X"), s("M")).visible = false;
             b.band(BandKind::Header, s("Hd2"), 10, s("Hd2")).visible = false;
             b.band(BandKind::MasterData, s("N"), 10, s("N[M.\"No\"]"), s("M"));
         },
         {s("T N0 N1 F1")}},
        {"a new-page band below nothing but the page header stays on that page",
         [](Builder& b) {
             // printOnFirstPage puts H on page 1; M0 stays there despite startNewPage because only
             // H is above it, while M1 opens page 2.
             b.pageHeader().printOnFirstPage = true;
             b.counter(s("M"), 2);
             b.band(BandKind::MasterData, s("M"), 10, s("M[M.\"No\"]"), s("M")).startNewPage = true;
         },
         {s("H M0 F1"), s("H M1 F2")}},
        {"a new-page band after the title",
         [](Builder& b) {
             b.title();
             b.pageHeader();
             // The title alone is above A, yet A still moves to a new page.
             b.band(BandKind::MasterData, s("A"), 10, s("A")).startNewPage = true;
             b.band(BandKind::MasterData, s("B"), 10, s("B"));
         },
         {s("T F1"), s("H A B F2")}},
        {"a band that does not fit moves to the next page",
         [](Builder& b) {
             // Page 1 holds T 20 + A 200 = 220 mm. B at 38 mm would need 258 of the 257 mm, so B
             // and C move to page 2, where 5 + 38 + 37 = 80 mm fit.
             b.title();
             b.pageHeader();
             b.band(BandKind::MasterData, s("A"), 200, s("A"));
             b.band(BandKind::MasterData, s("B"), 38, s("B"));
             b.band(BandKind::MasterData, s("C"), 37, s("C"));
         },
         {s("T A F1"), s("H B C F2")}},
        {"a band taller than a page prints on a page of its own",
         [](Builder& b) {
             b.title();
             b.pageHeader();
             b.band(BandKind::MasterData, s("A"), 50, s("A"));
             // B's 400 mm exceed any page, so it gets page 2 to itself and is cut there; C starts
             // page 3.
             b.band(BandKind::MasterData, s("B"), 400, s("B"));
             b.band(BandKind::MasterData, s("C"), 10, s("C"));
         },
         {s("T A F1"), s("H B F2"), s("H C F3")}},
        {"a band with a chart of its own data set prints once; the chart reads every record",
         [](Builder& b) {
             b.title();
             b.counter(s("M"), 2);
             // Band C uses data set C, which its own chart also reads, so it prints once as C0
             // with all 12 points. Detail D also uses C but prints once for each M record, each
             // time with a full 12-point chart.
             b.counter(s("C"), 12);
             b.band(BandKind::Header, s("Hd"), 10, s("Hd"));
             Band& chartBand = b.band(BandKind::MasterData, s("C"), 50, s("C[C.\"No\"]"), s("C"));
             b.chart(chartBand, s("C"));
             b.band(BandKind::MasterData, s("M"), 10, s("M[M.\"No\"]"), s("M"));
             Band& detail = b.band(BandKind::DetailData, s("D"), 45, s("D[M.\"No\"]"), s("C"));
             b.chart(detail, s("C"));
         },
         {s("T Hd C0 CChart:12 M0 D0 DChart:12 M1 D1 DChart:12 F1")}},
    };
    for (const LayoutCase& c : cases) {
        // A fresh Builder per case, so no band or data set carries over between cases.
        Builder b;
        c.build(b);
        b.doc.prepare();
        EXPECT_EQ(trace(b.doc.prepared()), c.pages) << c.name;
    }
}

TEST(ReportLayout, PlacesBandsBelowEachOtherAndCutsAnOversizedBand)
{
    Builder b;
    b.title();
    b.pageHeader();
    b.band(BandKind::MasterData, s("A"), 50, s("A"));
    b.band(BandKind::MasterData, s("B"), 400, s("B"));
    b.doc.prepare();
    const PreparedReport& r = b.doc.prepared();
    const PreparedItem* a = r.items(s("AMemo")).at(0);
    // A starts below the 15 mm margin and the 20 mm title, at the left margin; it fits whole, so
    // its clip stays null.
    EXPECT_DOUBLE_EQ(a->rect.top(), mm(15 + 20));
    EXPECT_DOUBLE_EQ(a->rect.left(), mm(15));
    EXPECT_TRUE(a->clip.isNull());
    const PreparedItem* cut = r.items(s("BMemo")).at(0);
    // B is too tall for what is left of page 1, so it moves to page index 1 under the 5 mm page
    // header.
    EXPECT_EQ(cut->page, 1);
    EXPECT_DOUBLE_EQ(cut->rect.top(), mm(15 + 5));
    // Taller than the room left, B is clipped where the footer begins: 297 − 15 − 10 = 272 mm.
    EXPECT_NEAR(cut->clip.bottom(), mm(297 - 15 - 10), 1e-9) << "cut at the footer";
    // Index 1 is the footer printed on the second page.
    const PreparedItem* footer = r.items(s("FooterMemo")).at(1);
    EXPECT_NEAR(footer->rect.top(), mm(297 - 15 - 10), 1e-9);
}

TEST(ReportLayout, BeforePrintMovesForOnePrintingAndHidesUntilShownAgain)
{
    Builder b;
    // Three records of 10 mm with no title place the band at 15, 25 and 35 mm from the top of page
    // 1.
    b.counter(s("M"), 3);
    Band& band = b.band(BandKind::MasterData, s("M"), 10, s("M[M.\"No\"]"), s("M"));
    band.addMemo(s("Moved"), QRectF(mm(20), 0, mm(10), mm(5)), s("x"));
    band.addMemo(s("Flag"), QRectF(mm(40), 0, mm(10), mm(5)), s("flag"));
    QStringList calls;
    // The handler logs the name, the record and a "-" for hidden objects. It then moves Moved on
    // record 0 only, and hides Flag on record 0 until record 2 shows it again.
    b.doc.beforePrint = [&](ReportObject& object) {
        const int record = b.doc.dataSet(s("M"))->recordNo();
        calls << s("%1%2%3").arg(object.name()).arg(record).arg(object.visible ? s("") : s("-"));
        if (object.name() == QLatin1String("Moved") && record == 0)
            object.rect.translate(151.1812, 0);
        if (object.name() == QLatin1String("Flag") && record == 0)
            object.visible = false;
        if (object.name() == QLatin1String("Flag") && record == 2)
            object.visible = true;
    };
    b.doc.prepare();
    const PreparedReport& r = b.doc.prepared();

    const auto moved = r.items(s("Moved"));
    ASSERT_EQ(moved.size(), 3u);
    // Only the printing for record 0 carries the shift; records 1 and 2 are back at margin 15 + x
    // 20 mm.
    EXPECT_DOUBLE_EQ(moved[0]->rect.left(), mm(15 + 20) + 151.1812);
    EXPECT_DOUBLE_EQ(moved[1]->rect.left(), mm(15 + 20));
    EXPECT_DOUBLE_EQ(moved[2]->rect.left(), mm(15 + 20));
    // The template object keeps its own x, so the shift did not leak into later printings.
    EXPECT_DOUBLE_EQ(b.doc.findObject(s("Moved"))->rect.left(), mm(20)) << "template position not restored";

    const auto flags = r.items(s("Flag"));
    ASSERT_EQ(flags.size(), 1u) << "hidden for records 0 and 1, shown again for 2";
    // The only Flag comes from record 2, whose band starts at 15 + 2 × 10 = 35 mm.
    EXPECT_DOUBLE_EQ(flags[0]->rect.top(), mm(15 + 20));
    // called for every object each printing, hidden ones too
    EXPECT_TRUE(calls.contains(s("Flag1-")));
    // Three Flag calls, one per record; one FooterMemo call, because the report has a single page.
    EXPECT_EQ(calls.filter(s("Flag")).size(), 3);
    EXPECT_EQ(calls.filter(s("FooterMemo")).size(), 1);
}

TEST(ReportLayout, ExpressionsInTexts)
{
    struct Case {
        const char* text;
        bool html;
        const char* expected;
    };
    // Numbers print without trailing zeros and large ones in exponent form, and spaces inside the
    // brackets are allowed. With html set, text values and newlines in the template become
    // entities and <br>, while markup values go in as they are.
    const Case cases[] = {
        {"Id [V.\"Int\"] of [V.\"Half\"]!", false, "Id 12 of 0.5!"},
        {"[V.\"Big\"] [ V.\"Neg\" ]", false, "1e+20 -3"},
        {"[V.\"Plain\"]", false, "<&>"},
        {"page [Page#]", false, "page 1"},
        {"<b>[V.\"Plain\"]</b>\n[V.\"Markup\"]", true, "<b>&lt;&amp;&gt;</b><br>x<sub>2</sub>"},
        {"[V.\"Lines\"]", true, "a &amp; b<br>c"},
        {"[V.\"Lines\"]", false, "a & b\nc"},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.addDataSet(s("V"), {s("Int"), s("Half"), s("Big"), s("Neg"), s("Plain"), s("Markup"), s("Lines")},
                       [](const QString& field) {
                           if (field == QLatin1String("Int"))
                               return FieldValue::number(12.0);
                           if (field == QLatin1String("Half"))
                               return FieldValue::number(0.5);
                           if (field == QLatin1String("Big"))
                               return FieldValue::number(1e20);
                           if (field == QLatin1String("Neg"))
                               return FieldValue::number(-3);
                           if (field == QLatin1String("Markup"))
                               return FieldValue::markup(s("x<sub>2</sub>"));
                           if (field == QLatin1String("Lines"))
                               return FieldValue::text(s("a & b\nc"));
                           // Plain and any other field give the raw "<&>".
                           return FieldValue::text(s("<&>"));
                       });
        MemoObject& memo = doc.addBand(BandKind::MasterData, s("B"), mm(10))
                               .addMemo(s("Memo"), QRectF(0, 0, 100, 20), s(c.text));
        memo.html = c.html;
        doc.prepare();
        ASSERT_EQ(doc.prepared().items(s("Memo")).size(), 1u) << c.text;
        EXPECT_EQ(doc.prepared().items(s("Memo"))[0]->text, s(c.expected)) << c.text;
    }
}

TEST(ReportLayout, TemplateFaultsFailThePreparationNamingTheObject)
{
    struct Case {
        const char* name;
        std::function<void(Document&, Band&)> build;
        const char* message; // the error names these
    };
    // Each expected message begins with the quoted name of the faulty object; it is matched as a
    // substring of ReportError::message().
    const Case cases[] = {
        {"unknown data set", [](Document&, Band& b) { b.addMemo(s("Cell"), {}, s("a [Nope.\"X\"] b")); },
         "\"Cell\": unknown data set \"Nope\" in [Nope.\"X\"]"},
        {"undeclared field", [](Document&, Band& b) { b.addMemo(s("Cell"), {}, s("[V.\"Missing\"]")); },
         "\"Cell\": data set \"V\" has no field \"Missing\" in [V.\"Missing\"]"},
        {"field not quoted", [](Document&, Band& b) { b.addMemo(s("Cell"), {}, s("[V.A]")); },
         "\"Cell\": unknown expression in [V.A]"},
        {"unclosed", [](Document&, Band& b) { b.addMemo(s("Cell"), {}, s("x [V.\"A\"")); },
         "\"Cell\": unclosed expression [V.\"A\""},
        {"unknown style", [](Document&, Band& b) { b.addMemo(s("Cell"), {}).style = s("Fancy"); },
         "\"Cell\": unknown style \"Fancy\""},
        {"chart field", [](Document&, Band& b) {
             ChartSeries series;
             series.dataSet = s("V");
             series.valueField = s("Nope");
             b.addChart(s("Pie"), {}).chart.series.push_back(series);
         },
         "\"Pie\": data set \"V\" has no field \"Nope\""},
        {"band data set", [](Document&, Band& b) { b.dataSet = s("Gone"); }, "\"B\": unknown data set \"Gone\""},
        {"header heading nothing", [](Document& d, Band&) { d.addBand(BandKind::Header, s("Lonely"), 10); },
         "\"Lonely\" heads no master data band"},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.addDataSet(s("V"), {s("A")}, [](const QString&) { return FieldValue::text(s("a")); });
        Band& band = doc.addBand(BandKind::MasterData, s("B"), mm(10));
        band.addMemo(s("Good"), {}, s("ok"));
        // A first prepare must succeed, so any error afterwards comes from the fault that build
        // adds.
        doc.prepare();
        ASSERT_EQ(doc.prepared().pageCount(), 1);
        c.build(doc, band);
        try {
            doc.prepare();
            // Reached only when prepare() returned without throwing.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(s(c.message))) << c.name << ": " << e.what();
        }
        EXPECT_EQ(doc.prepared().pageCount(), 0) << c.name << ": the previous result stays";
    }
}

TEST(ReportLayout, TextPartsNameTheFieldsInOrder)
{
    // Expected parts: literal "a ", field DS/F1, the page number, literal " b ", then field X/"F
    // 2". The last part keeps its source text with the spaces inside the brackets, and a quoted
    // field name may hold a space.
    const std::vector<TextPart> parts = parseMemoText(s("Memo"), s("a [DS.\"F1\"][Page#] b [ X.\"F 2\" ]"));
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].kind, TextPart::Kind::Literal);
    EXPECT_EQ(parts[0].text, s("a "));
    EXPECT_EQ(parts[1].kind, TextPart::Kind::Field);
    EXPECT_EQ(parts[1].dataSet, s("DS"));
    EXPECT_EQ(parts[1].field, s("F1"));
    EXPECT_EQ(parts[2].kind, TextPart::Kind::PageNumber);
    EXPECT_EQ(parts[3].text, s(" b "));
    EXPECT_EQ(parts[4].dataSet, s("X"));
    EXPECT_EQ(parts[4].field, s("F 2"));
    EXPECT_EQ(parts[4].text, s("[ X.\"F 2\" ]"));
}
