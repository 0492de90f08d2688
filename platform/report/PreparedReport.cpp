#include "platform/report/PreparedReport.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <memory>

namespace platform::report {

namespace {

constexpr double kTextGapX = 2; // between a text object's edge and its text
constexpr double kTextGapY = 1;

void paintFillAndFrame(QPainter& painter, const QRectF& r, const QColor& fill, const Frame& frame)
{
    if (frame.shadowWidth > 0 && frame.sides == FrameAll) {
        const double w = frame.shadowWidth;
        painter.fillRect(QRectF(r.right(), r.top() + w, w, r.height()), frame.shadowColour);
        painter.fillRect(QRectF(r.left() + w, r.bottom(), r.width(), w), frame.shadowColour);
    }
    if (fill.isValid())
        painter.fillRect(r, fill);
    if (frame.sides == FrameNone || frame.width <= 0)
        return;
    painter.setPen(QPen(frame.colour, frame.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (frame.sides & FrameLeft)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (frame.sides & FrameTop)
        painter.drawLine(r.topLeft(), r.topRight());
    if (frame.sides & FrameRight)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (frame.sides & FrameBottom)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

constexpr double kFitTolerance = 0.5; // units a line's ink may stand past its object's edge unseen

std::unique_ptr<QTextDocument> makeDocument(const PreparedItem& item, double width)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(item.font.toQFont());
    QTextOption option(item.alignment & Qt::AlignHorizontal_Mask);
    // a word wider than the line is broken within it rather than run past the object's edge
    option.setWrapMode(item.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    if (item.html)
        doc->setHtml(item.text);
    else
        doc->setPlainText(item.text);
    if (item.lineSpacing > 0) {
        QTextCursor cursor(doc.get());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(item.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
    doc->setTextWidth(width);
    return doc;
}

// Where the text's first line starts, in page units.
double textTop(const QTextDocument& doc, const QRectF& inner, Qt::Alignment alignment)
{
    const double height = doc.size().height();
    if (alignment & Qt::AlignVCenter)
        return inner.top() + (inner.height() - height) / 2;
    if (alignment & Qt::AlignBottom)
        return inner.top() + inner.height() - height;
    return inner.top();
}

// Every line of the text within the object: none wider than the text's room, none standing out at the top or the
// bottom.
bool textFits(const QTextDocument& doc, const QRectF& rect, const QRectF& inner, Qt::Alignment alignment)
{
    const double top = textTop(doc, inner, alignment);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const double blockTop = top + doc.documentLayout()->blockBoundingRect(block).top();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double y = blockTop + line.y();
            if (line.naturalTextWidth() > inner.width() + 0.01 || y < rect.top() - kFitTolerance
                || y + line.ascent() + line.descent() > rect.bottom() + kFitTolerance)
                return false;
        }
    }
    return true;
}

// The text with its characters from position to end replaced by an ellipsis in the format of the text before it.
std::unique_ptr<QTextDocument> cutDocument(const QTextDocument& doc, int position, int end)
{
    std::unique_ptr<QTextDocument> cut(doc.clone());
    cut->setDocumentMargin(0);
    cut->setDefaultFont(doc.defaultFont());
    cut->setDefaultTextOption(doc.defaultTextOption());
    QTextCursor cursor(cut.get());
    cursor.setPosition(position);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QStringLiteral("\u2026"));
    cut->setTextWidth(doc.textWidth());
    return cut;
}

// The furthest position at which the text may be cut and still fit, moved back over the blanks before it when it
// then still fits. fits(fitting) holds, fits(failing) does not, and a cut after one that does not fit never fits.
int lastFittingCut(int fitting, int failing, const QTextDocument& doc, const std::function<bool(int)>& fits)
{
    const int first = fitting;
    while (failing - fitting > 1) {
        const int middle = fitting + (failing - fitting) / 2;
        (fits(middle) ? fitting : failing) = middle;
    }
    int trimmed = fitting;
    while (trimmed > first && doc.characterAt(trimmed - 1).isSpace())
        --trimmed;
    return trimmed != fitting && fits(trimmed) ? trimmed : fitting;
}

// Without word wrap: each line wider than the room cut at its end, the lines after it kept.
std::unique_ptr<QTextDocument> cutWideLines(std::unique_ptr<QTextDocument> doc, double width)
{
    struct Wide {
        int block, line, start, end;
    };
    std::vector<Wide> wide;
    doc->size(); // lays the text out
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.naturalTextWidth() <= width + 0.01)
                continue;
            int end = line.textStart() + line.textLength();
            if (end > line.textStart() && block.text().at(end - 1) == QChar::LineSeparator)
                --end;
            wide.push_back({block.blockNumber(), i, block.position() + line.textStart(), block.position() + end});
        }
    }
    // from the last, so that the positions of the lines before stay as they were
    for (auto it = wide.rbegin(); it != wide.rend(); ++it) {
        const auto fits = [&](int position) {
            const std::unique_ptr<QTextDocument> cut = cutDocument(*doc, position, it->end);
            cut->size();
            const QTextLayout* layout = cut->findBlockByNumber(it->block).layout();
            return layout && it->line < layout->lineCount()
                   && layout->lineAt(it->line).naturalTextWidth() <= width + 0.01;
        };
        doc = cutDocument(*doc, lastFittingCut(it->start, it->end, *doc, fits), it->end);
    }
    return doc;
}

// The text as it is when it fits. Otherwise the longest beginning of it that fits with an ellipsis after it: the
// lines the height holds, the last one cut. When not even an ellipsis fits, the text as it is.
std::unique_ptr<QTextDocument> fitDocument(std::unique_ptr<QTextDocument> doc, const QRectF& rect,
                                           const QRectF& inner, Qt::Alignment alignment)
{
    if (textFits(*doc, rect, inner, alignment))
        return doc;
    if (doc->defaultTextOption().wrapMode() == QTextOption::NoWrap) {
        doc = cutWideLines(std::move(doc), inner.width());
        if (textFits(*doc, rect, inner, alignment))
            return doc;
    }
    const int end = doc->characterCount() - 1;
    const auto fits = [&](int position) {
        return textFits(*cutDocument(*doc, position, end), rect, inner, alignment);
    };
    if (!fits(0))
        return doc;
    return cutDocument(*doc, lastFittingCut(0, end, *doc, fits), end);
}

void paintText(QPainter& painter, const PreparedItem& item)
{
    const QRectF inner = item.rect.adjusted(kTextGapX, kTextGapY, -kTextGapX, -kTextGapY);
    const std::unique_ptr<QTextDocument> doc =
        fitDocument(makeDocument(item, std::max(1.0, inner.width())), item.rect, inner, item.alignment);

    painter.save();
    painter.setClipRect(item.rect, Qt::IntersectClip);
    painter.translate(inner.left(), textTop(*doc, inner, item.alignment));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, item.font.colour);
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

void paintItem(QPainter& painter, const PreparedItem& item)
{
    painter.save();
    if (!item.clip.isNull())
        painter.setClipRect(item.clip, Qt::IntersectClip);
    switch (item.kind) {
    case PreparedItem::Kind::Text:
        paintFillAndFrame(painter, item.rect, item.fill, Frame{});
        paintText(painter, item);
        paintFillAndFrame(painter, item.rect, QColor(), item.frame);
        break;
    case PreparedItem::Kind::Shape:
        paintFillAndFrame(painter, item.rect, item.fill, item.frame);
        break;
    case PreparedItem::Kind::Picture:
        if (!item.picture.isNull()) {
            QSizeF size = item.picture.size();
            size.scale(item.rect.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(item.rect.center());
            painter.drawImage(target, item.picture);
        }
        break;
    case PreparedItem::Kind::Chart:
        if (item.chart)
            paintChart(painter, *item.chart, item.rect);
        break;
    }
    painter.restore();
}

} // namespace

std::vector<const PreparedItem*> PreparedReport::items(const QString& objectName) const
{
    std::vector<const PreparedItem*> found;
    for (const auto& page : pages)
        for (const PreparedItem& item : page)
            if (item.objectName == objectName)
                found.push_back(&item);
    return found;
}

void PreparedReport::paintPage(QPainter& painter, int page) const
{
    if (page < 0 || page >= pageCount())
        return;
    for (const PreparedItem& item : pages[size_t(page)])
        paintItem(painter, item);
}

QImage PreparedReport::renderPage(int page, double dpi) const
{
    const double scale = dpi / 96.0;
    QImage image(qRound(mm(pageSizeMm.width()) * scale), qRound(mm(pageSizeMm.height()) * scale),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    paintPage(painter, page);
    return image;
}

void PdfExportFilter::exportReport(const PreparedReport& report) const
{
    constexpr int kResolution = 1200;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(creator);
        writer.setResolution(kResolution);
        writer.setPageSize(QPageSize(report.pageSizeMm, QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(QStringLiteral("Cannot write the file \"%1\"").arg(fileName));
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kResolution / 96.0, kResolution / 96.0);
        for (int page = 0; page < report.pageCount(); ++page) {
            if (page > 0)
                writer.newPage();
            report.paintPage(painter, page);
        }
        painter.end();
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
}

} // namespace platform::report
