// Lays a document out into pages: the page furniture, then the data bands in print order, record by record.
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDocument.h"

namespace platform::report {

namespace {

// This tolerance stops a band that exactly fills the remaining space from being pushed to the next
// page by a rounding error.
constexpr double kEpsilon = 1e-6;

// A master data band, the header band directly before it if there is one, and the detail bands
// that follow it.
struct BandGroup {
    Band* header = nullptr;
    Band* master = nullptr;
    std::vector<Band*> details;
};

// Used for one run only. m_y is the next free y on the current page, and m_bodyBottom is the
// lowest y body bands may reach, above the footer.
class Preparer {
public:
    Preparer(Document& doc, PreparedReport& out) : m_doc(doc), m_out(out) {}

    // The bands are grouped and checked before any page exists, so a band fault throws before any
    // output. Each band's data set is reset to record 0 here, which also throws for an unknown
    // data set. The footer of the last page is placed here; earlier footers are placed at page
    // breaks.
    void run()
    {
        collectBands();
        for (const auto& band : m_doc.bands())
            if (!band->dataSet.isEmpty())
                dataSetOf(*band).setRecordNo(0);
        m_left = mm(m_doc.marginsMm.left());
        m_width = m_doc.bandWidth();
        m_out.pageSizeMm = m_doc.pageSizeMm;
        newPage();
        for (const BandGroup& group : m_groups)
            printGroup(group);
        finishPage();
    }

private:
    // Only the first title, page header and page footer count, and later ones are ignored. For
    // example, Header H, MasterData M, DetailData D1, DetailData D2 gives one group {H, M, [D1,
    // D2]}. Two headers in a row throw, naming the first.
    void collectBands()
    {
        Band* pendingHeader = nullptr;
        for (const auto& owned : m_doc.bands()) {
            Band* band = owned.get();
            switch (band->kind()) {
            case BandKind::ReportTitle:
                m_title = m_title ? m_title : band;
                break;
            case BandKind::PageHeader:
                m_pageHeader = m_pageHeader ? m_pageHeader : band;
                break;
            case BandKind::PageFooter:
                m_pageFooter = m_pageFooter ? m_pageFooter : band;
                break;
            case BandKind::Header:
                if (pendingHeader)
                    throw ReportError(QStringLiteral("Header band \"%1\" heads no master data band")
                                          .arg(pendingHeader->name()));
                pendingHeader = band;
                break;
            case BandKind::MasterData:
                m_groups.push_back({pendingHeader, band, {}});
                pendingHeader = nullptr;
                break;
            case BandKind::DetailData:
                // A detail band placed right after a header throws, even when an earlier group
                // exists.
                if (m_groups.empty() || pendingHeader)
                    throw ReportError(QStringLiteral("Detail data band \"%1\" follows no master data band")
                                          .arg(band->name()));
                m_groups.back().details.push_back(band);
                break;
            }
        }
        if (pendingHeader)
            throw ReportError(QStringLiteral("Header band \"%1\" heads no master data band").arg(pendingHeader->name()));
    }

    UserDataSet& dataSetOf(const Band& band) const
    {
        UserDataSet* ds = m_doc.dataSet(band.dataSet);
        if (!ds)
            throw ReportError(QStringLiteral("Band \"%1\": unknown data set \"%2\"").arg(band.name(), band.dataSet));
        return *ds;
    }

    // A band holding a chart fed by the band's own data set prints once: the chart reads every record.
    static bool printsOnce(const Band& band)
    {
        // One chart series on the band's own data set is enough for the band to print once.
        for (const auto& object : band.objects())
            if (object->kind() == ReportObject::Kind::Chart)
                for (const ChartSeries& s : static_cast<const ChartObject&>(*object).chart.series)
                    if (s.dataSet == band.dataSet)
                        return true;
        return false;
    }

    // Also returns the band's data set through ds, which is null for a band without one. With 5
    // records a band prints 5 times, or once if it holds a chart on that data set. With 0 records
    // it prints 0 times, chart or not.
    int printings(const Band& band, UserDataSet*& ds) const
    {
        ds = band.dataSet.isEmpty() ? nullptr : &dataSetOf(band);
        const int count = ds ? ds->recordCount() : 1;
        return count > 0 && ds && printsOnce(band) ? 1 : count;
    }

    void printGroup(const BandGroup& group)
    {
        // An invisible master also hides its header and details.
        if (!group.master->visible)
            return;
        UserDataSet* ds = nullptr;
        const int count = printings(*group.master, ds);
        for (int r = 0; r < count; ++r) {
            // The record is set before printBand, so beforePrint and the memo fields read this
            // record.
            if (ds)
                ds->setRecordNo(r);
            // The header prints only with the first record, so a master with no printings leaves
            // its header out as well.
            if (r == 0 && group.header && group.header->visible)
                printBand(*group.header);
            printBand(*group.master);
            // Details restart from record 0 for each master record. The master's record number
            // stays set while they print, so detail handlers can read it.
            for (Band* detail : group.details) {
                if (!detail->visible)
                    continue;
                UserDataSet* dds = nullptr;
                const int n = printings(*detail, dds);
                for (int d = 0; d < n; ++d) {
                    if (dds)
                        dds->setRecordNo(d);
                    printBand(*detail);
                }
            }
        }
    }

    // The footer's height is taken off the body at the start of each page, even though the footer
    // itself is placed only when the page finishes.
    void newPage()
    {
        m_out.pages.emplace_back();
        m_page = m_out.pageCount() - 1;
        m_y = mm(m_doc.marginsMm.top());
        m_hasContent = false;
        const double pageBottom = mm(m_doc.pageSizeMm.height() - m_doc.marginsMm.bottom());
        m_bodyBottom = pageBottom - (m_pageFooter && m_pageFooter->visible ? m_pageFooter->height : 0);
        // The title goes through printBand while the page has no content, so it never starts
        // another page; at most it is clipped.
        if (m_page == 0 && m_title && m_title->visible)
            printBand(*m_title);
        // The page header is placed directly rather than through printBand. It never breaks a page
        // and leaves m_hasContent false, so a first body band that does not fit is clipped on this
        // page instead of moving on.
        if (m_pageHeader && m_pageHeader->visible && (m_page > 0 || m_pageHeader->printOnFirstPage)) {
            const std::vector<QRectF> saved = callBeforePrint(*m_pageHeader);
            place(*m_pageHeader, m_y, {});
            m_y += m_pageHeader->height;
            restore(*m_pageHeader, saved);
        }
    }

    // The footer's top is m_bodyBottom, so it ends at the bottom margin. m_page still points at
    // the finishing page, so [Page#] in the footer gives that page's number.
    void finishPage()
    {
        if (!m_pageFooter || !m_pageFooter->visible)
            return;
        const std::vector<QRectF> saved = callBeforePrint(*m_pageFooter);
        place(*m_pageFooter, m_bodyBottom, {});
        restore(*m_pageFooter, saved);
    }

    // The rectangles are saved before the callback so that restore can undo its changes.
    // Visibility is not saved.
    std::vector<QRectF> callBeforePrint(Band& band)
    {
        std::vector<QRectF> saved;
        saved.reserve(band.objects().size());
        for (const auto& object : band.objects())
            saved.push_back(object->rect);
        if (m_doc.beforePrint)
            for (const auto& object : band.objects())
                m_doc.beforePrint(*object);
        return saved;
    }

    static void restore(Band& band, const std::vector<QRectF>& saved)
    {
        // Saved rectangles are matched to objects by index, and the loop stops at the shorter of
        // the two lists.
        for (size_t i = 0; i < saved.size() && i < band.objects().size(); ++i)
            band.objects()[i]->rect = saved[i];
    }

    // beforePrint runs before the page-break checks. Those checks use the band's height, not its
    // objects' rectangles.
    void printBand(Band& band)
    {
        const std::vector<QRectF> saved = callBeforePrint(band);
        // A forced break happens only when the page already has content, so a band that starts a
        // page leaves no empty page behind.
        if (band.startNewPage && m_hasContent) {
            finishPage();
            newPage();
        }
        // For example, with a body bottom of 1000, m_y at 700 and a 400-high band, the band moves
        // to a new page. It breaks the page only once: on the fresh page m_hasContent is false.
        if (band.height > m_bodyBottom - m_y + kEpsilon && m_hasContent) {
            finishPage();
            newPage();
        }
        const double space = m_bodyBottom - m_y;
        double advance = band.height;
        QRectF clip;
        // With 1000 units free, a 1500-high band is clipped to 1000 and m_y moves to the body
        // bottom, so the next band starts a new page.
        if (band.height > space + kEpsilon) {
            // taller than a whole page: printed on a page of its own, cut at the bottom
            clip = QRectF(m_left, m_y, m_width, space);
            advance = space;
        }
        place(band, m_y, clip);
        m_y += advance;
        m_hasContent = true;
        restore(band, saved);
    }

    void place(Band& band, double top, const QRectF& clip)
    {
        std::vector<PreparedItem>& items = m_out.pages[size_t(m_page)];
        for (const auto& object : band.objects()) {
            if (!object->visible)
                continue;
            PreparedItem item;
            item.objectName = object->name();
            item.page = m_page;
            // Object rectangles are relative to the band; here they are moved by the left margin
            // and the band's top into page coordinates.
            item.rect = object->rect.translated(m_left, top);
            // Inside a clip, an object starting at or below its bottom is dropped. The others keep
            // their full rectangle and carry the clip.
            if (!clip.isNull()) {
                if (item.rect.top() >= clip.bottom())
                    continue;
                item.clip = clip;
            }
            switch (object->kind()) {
            case ReportObject::Kind::Memo:
                fillText(item, static_cast<const MemoObject&>(*object));
                break;
            case ReportObject::Kind::Picture:
                item.kind = PreparedItem::Kind::Picture;
                item.picture = static_cast<const PictureObject&>(*object).image;
                break;
            case ReportObject::Kind::Shape: {
                const auto& shape = static_cast<const ShapeObject&>(*object);
                item.kind = PreparedItem::Kind::Shape;
                item.frame = shape.frame;
                item.fill = shape.fill;
                break;
            }
            case ReportObject::Kind::Chart:
                item.kind = PreparedItem::Kind::Chart;
                item.chart = readChart(static_cast<const ChartObject&>(*object));
                break;
            }
            items.push_back(std::move(item));
        }
    }

    // A named style replaces font, fill and frame together. An unknown style throws only when the
    // memo actually prints.
    void fillText(PreparedItem& item, const MemoObject& memo) const
    {
        item.kind = PreparedItem::Kind::Text;
        item.html = memo.html;
        item.wordWrap = memo.wordWrap;
        item.alignment = memo.alignment;
        item.lineSpacing = memo.lineSpacing;
        item.text = resolveText(memo);
        if (memo.style.isEmpty()) {
            item.font = memo.font;
            item.fill = memo.fill;
            item.frame = memo.frame;
            return;
        }
        const Style* style = m_doc.style(memo.style);
        if (!style)
            throw ReportError(reportObjectError(memo.name(), QStringLiteral("unknown style \"%1\"").arg(memo.style)));
        item.font = style->font;
        item.fill = style->fill;
        item.frame = style->frame;
    }

    // The text is parsed again at each printing, so a text fault throws the first time a visible
    // memo prints. [Page#] counts from 1.
    QString resolveText(const MemoObject& memo) const
    {
        QString out;
        for (const TextPart& part : parseMemoText(memo.name(), memo.text)) {
            switch (part.kind) {
            case TextPart::Kind::Literal:
                out += memo.html ? QString(part.text).replace(QLatin1Char('\n'), QLatin1String("<br>")) : part.text;
                break;
            case TextPart::Kind::PageNumber:
                out += QString::number(m_page + 1);
                break;
            case TextPart::Kind::Field:
                out += fieldText(memo, part);
                break;
            }
        }
        return out;
    }

    // The value is read at the data set's current record number. In an HTML memo, plain text and
    // numbers are escaped while markup passes through. Line breaks become <br> after escaping.
    QString fieldText(const MemoObject& memo, const TextPart& part) const
    {
        const UserDataSet* ds = m_doc.dataSet(part.dataSet);
        if (!ds)
            throw ReportError(reportObjectError(
                memo.name(), QStringLiteral("unknown data set \"%1\" in %2").arg(part.dataSet, part.text)));
        if (!ds->hasField(part.field))
            throw ReportError(reportObjectError(memo.name(), QStringLiteral("data set \"%1\" has no field \"%2\" in %3")
                                                           .arg(part.dataSet, part.field, part.text)));
        const FieldValue value = ds->value(part.field);
        QString text = value.toText();
        if (!memo.html)
            return text;
        if (value.kind() != FieldValue::Kind::Markup)
            text = text.toHtmlEscaped();
        return text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    }

    // The settings are copied, so later changes to the chart object do not change an item already
    // printed.
    std::shared_ptr<const ChartData> readChart(const ChartObject& chart) const
    {
        auto data = std::make_shared<ChartData>();
        data->settings = chart.chart;
        for (const ChartSeries& series : chart.chart.series) {
            UserDataSet* ds = m_doc.dataSet(series.dataSet);
            if (!ds)
                throw ReportError(reportObjectError(chart.name(), QStringLiteral("unknown data set \"%1\"").arg(series.dataSet)));
            // An empty label or colour field is allowed and skipped.
            for (const QString& field : {series.labelField, series.valueField, series.colourField})
                if (!field.isEmpty() && !ds->hasField(field))
                    throw ReportError(reportObjectError(
                        chart.name(), QStringLiteral("data set \"%1\" has no field \"%2\"").arg(series.dataSet, field)));
            std::vector<ChartPoint> points;
            const int saved = ds->recordNo();
            // Each series reads every record of its data set: 3 records give 3 points. The record
            // number is restored afterwards, so a band loop running over the same data set carries
            // on undisturbed.
            for (int r = 0; r < ds->recordCount(); ++r) {
                ds->setRecordNo(r);
                ChartPoint p;
                if (!series.labelField.isEmpty())
                    p.label = ds->value(series.labelField).toText();
                p.value = numberOf(chart, series.valueField, ds->value(series.valueField));
                p.colour = series.colour;
                if (!series.colourField.isEmpty()) {
                    const std::optional<QColor> c = parseWindowsColour(ds->value(series.colourField).toText());
                    if (!c)
                        throw ReportError(reportObjectError(
                            chart.name(), QStringLiteral("field \"%1\" gives no colour").arg(series.colourField)));
                    p.colour = *c;
                }
                points.push_back(p);
            }
            ds->setRecordNo(saved);
            data->points.push_back(std::move(points));
        }
        return data;
    }

    static double numberOf(const ChartObject& chart, const QString& field, const FieldValue& value)
    {
        if (value.kind() == FieldValue::Kind::Number)
            return value.toNumber();
        const QString text = value.toText().trimmed();
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok)
            throw ReportError(reportObjectError(chart.name(), QStringLiteral("field \"%1\" gives no number").arg(field)));
        return v;
    }

    Document& m_doc;
    PreparedReport& m_out;
    Band* m_title = nullptr;
    Band* m_pageHeader = nullptr;
    Band* m_pageFooter = nullptr;
    std::vector<BandGroup> m_groups;
    double m_left = 0;
    double m_width = 0;
    double m_y = 0;
    double m_bodyBottom = 0;
    bool m_hasContent = false;
    // Stays -1 until run opens the first page.
    int m_page = -1;
};

} // namespace

void Document::prepare()
{
    // The old result is dropped before the run, so when run throws, prepared() shows an empty
    // report; the new result replaces it only after a complete run.
    m_prepared = std::make_unique<PreparedReport>();
    auto result = std::make_unique<PreparedReport>();
    Preparer(*this, *result).run();
    m_prepared = std::move(result);
}

} // namespace platform::report
