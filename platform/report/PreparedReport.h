#pragma once

#include "platform/report/ReportChart.h"
#include "platform/report/ReportTypes.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace platform::report {

// One object as it was printed: absolute rectangle on its page (units) and everything needed to draw it.
struct PreparedItem {
    enum class Kind { Text, Picture, Shape, Chart };

    Kind kind = Kind::Text;
    QString objectName;
    int page = 0;   // from 0
    QRectF rect;
    QRectF clip;    // null: not clipped; else the part of the page the item may draw on

    // text
    QString text;   // resolved; markup when html
    bool html = false;
    bool wordWrap = true;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    double lineSpacing = 0;
    // text and shape
    QColor fill;
    Frame frame;
    // picture
    QImage picture;
    // chart
    std::shared_ptr<const ChartData> chart;
};

// The pages a document was laid out into.
class PreparedReport {
public:
    QSizeF pageSizeMm{210, 297};
    std::vector<std::vector<PreparedItem>> pages;

    int pageCount() const { return int(pages.size()); }
    // Every printing of an object, in print order.
    std::vector<const PreparedItem*> items(const QString& objectName) const;

    // Draws a page in units; the painter's transform maps units to the device.
    void paintPage(QPainter& painter, int page) const;
    // The page on white at the given resolution (dots per inch).
    QImage renderPage(int page, double dpi) const;
};

// The PDF export of prepared reports: fonts embedded, compressed, no encryption, no outline, pictures lossless.
// Title and Creator are set per run; no Author or Subject is written.
class PdfExportFilter {
public:
    QString fileName;
    QString title;
    QString creator;

    // Writes the file, replacing an existing one only once the whole file is written. Throws ReportError naming
    // the file when it cannot be written.
    void exportReport(const PreparedReport& report) const;
};

} // namespace platform::report
