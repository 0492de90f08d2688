/*
 * Supplies the shared pieces of the classifier pages: name trimming and the two button glyphs, a
 * cross and a barred ring drawn in a 16-by-16 box.
 */
#include "tolvane/config/ClassifierPage.h"

namespace tolvane {

// Strips every character at or below a space from both ends, so tabs and newlines go too: "\t Pump
// 1\n" gives "Pump 1", and an all-blank name gives an empty string.
QString TrimName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) <= QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) <= QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QPainterPath DeleteButtonGlyph()
{
    QPainterPath path;
    path.moveTo(2, 4);
    path.lineTo(4, 2);
    path.lineTo(8, 6);
    path.lineTo(12, 2);
    path.lineTo(14, 4);
    path.lineTo(10, 8);
    path.lineTo(14, 12);
    path.lineTo(12, 14);
    path.lineTo(8, 10);
    path.lineTo(4, 14);
    path.lineTo(2, 12);
    path.lineTo(6, 8);
    path.closeSubpath();
    return path;
}

QPainterPath DisableButtonGlyph()
{
    QPainterPath path;
    path.addEllipse(QRectF(1, 1, 14, 14));
    path.addEllipse(QRectF(3, 3, 10, 10));
    QPainterPath bar;
    bar.moveTo(3.5, 11);
    bar.lineTo(11, 3.5);
    bar.lineTo(12.5, 5);
    bar.lineTo(5, 12.5);
    bar.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path.united(bar);
}

} // namespace tolvane
