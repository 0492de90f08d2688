#include "platform/report/PreparedReport.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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

void paintText(QPainter& painter, const PreparedItem& item)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(item.font.toQFont());
    QTextOption option(item.alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    if (item.html)
        doc.setHtml(item.text);
    else
        doc.setPlainText(item.text);
    if (item.lineSpacing > 0) {
        QTextCursor cursor(&doc);
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(item.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
    const QRectF inner = item.rect.adjusted(kTextGapX, kTextGapY, -kTextGapX, -kTextGapY);
    doc.setTextWidth(std::max(1.0, inner.width()));
    const double height = doc.size().height();
    double top = inner.top();
    if (item.alignment & Qt::AlignVCenter)
        top += (inner.height() - height) / 2;
    else if (item.alignment & Qt::AlignBottom)
        top += inner.height() - height;

    painter.save();
    painter.setClipRect(item.rect, Qt::IntersectClip);
    painter.translate(inner.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, item.font.colour);
    doc.documentLayout()->draw(&painter, context);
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
