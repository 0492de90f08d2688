#pragma once

// Checks of what a page shows, and the gallery's pictures.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "shared/ui/Controls.h"
#include "shared/ui/PageHost.h"
#include "shared/ui/PagePicture.h"
#include "tests/support/PageDriving.h"

#include <QFileInfo>
#include <QPainter>

#include <functional>
#include <map>
#include <utility>

// The visible texts of a page that their control cannot show whole on one line per line of text
// ("ObjectName: line").
inline QStringList TextsThatDoNotFit(QWidget* page)
{
    QStringList cut;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page))
            continue;
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            text = label->text();
            room = label->contentsRect().width() - 2 * label->margin() - label->indent();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            // The style's padding and a glyph or indicator beside the text.
            room = button->width() - (qobject_cast<ui::PathButton*>(w) ? 30 : 16)
                 - (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ? 24 : 0);
        }
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics(w->font());
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (metrics.horizontalAdvance(line) > room)
                cut.append(w->objectName() + QStringLiteral(": ") + line);
    }
    return cut;
}

// Writes a gallery picture as <name>.png into SUITE_GALLERY_DIR, else <test binary's folder>/gallery; a name may
// lead through folders ("after_language_file/menu").
inline void SaveGalleryPicture(const QImage& picture, const QString& name)
{
    QString folder = qEnvironmentVariable("SUITE_GALLERY_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    EXPECT_TRUE(picture.save(file));
}
inline void SaveGalleryPicture(const QImage& picture, const char* name)
{
    SaveGalleryPicture(picture, QString::fromLatin1(name));
}

// A window with a dialog drawn where it stands over it; the picture grows where the dialog reaches past the window.
inline QImage GrabWithDialogOver(QWidget& window, QWidget& dialog)
{
    const QImage picture = window.grab().toImage();
    const QPoint at = window.mapFromGlobal(dialog.mapToGlobal(QPoint(0, 0)));
    QImage both(std::max(picture.width(), at.x() + dialog.width()) - std::min(0, at.x()),
                std::max(picture.height(), at.y() + dialog.height()) - std::min(0, at.y()),
                QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::transparent);
    QPainter painter(&both);
    const QPoint origin(-std::min(0, at.x()), -std::min(0, at.y()));
    painter.drawImage(origin, picture);
    painter.drawImage(origin + at, dialog.grab().toImage());
    return both;
}

// The page as the main window shows it, with the pop-up that popup opens drawn where it stands over it (centred);
// the pop-up's texts must fit, and it is then closed with its first button.
inline QImage RenderPageWithPopup(ui::PageHost& host, ui::PageFrame& page, const std::function<void()>& popup)
{
    QImage picture = ui::RenderPage(host, page);
    if (!popup)
        return picture;
    bool opened = false;
    OnNextPopup(&host, [&](QDialog& dialog) {
        opened = true;
        QCoreApplication::processEvents();
        QPainter painter(&picture);
        const QPoint at((picture.width() - dialog.width()) / 2, (picture.height() - dialog.height()) / 2);
        painter.drawImage(at, dialog.grab().toImage());
        EXPECT_EQ(TextsThatDoNotFit(&dialog), QStringList());
        dialog.findChildren<QPushButton*>().constFirst()->click();
    });
    popup();
    EXPECT_TRUE(opened) << "no pop-up opened";
    return picture;
}

// The mean colour of a check box's or radio button's indicator (a radio button's round one within its square) in a
// picture of window, where the button stands.
inline QColor IndicatorColour(const QImage& picture, const QWidget& window, const QAbstractButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    const bool round = qobject_cast<const QRadioButton*>(&button) != nullptr;
    const QRect square =
        button.style()
            ->subElementRect(round ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, &button)
            .translated(button.mapTo(&window, QPoint()));
    const QRect area = square & picture.rect();
    const QPointF centre = QRectF(square).center();
    const double rx = square.width() / 2.0, ry = square.height() / 2.0;
    double red = 0, green = 0, blue = 0, pixels = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double dx = (x + 0.5 - centre.x()) / rx, dy = (y + 0.5 - centre.y()) / ry;
            if (round && dx * dx + dy * dy > 1)
                continue;
            const QRgb colour = picture.pixel(x, y);
            red += qRed(colour);
            green += qGreen(colour);
            blue += qBlue(colour);
            ++pixels;
        }
    pixels = std::max(1.0, pixels);
    return QColor(int(std::lround(red / pixels)), int(std::lround(green / pixels)), int(std::lround(blue / pixels)));
}

// How far apart two colours stand: 0 alike, 441 black and white. Indicators whose states a user tells apart at a
// glance stand at least kPlainlyApart apart.
inline double ColourDistance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}
constexpr double kPlainlyApart = 80;

// A text shown whole, with no hint, where it fits; where it does not, cut at its end with "\u2026" and whole in the
// hint that goes with it.
inline void ExpectFittedText(const QString& shown, const QString& hint, const QString& whole, bool cut)
{
    if (cut) {
        EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
        EXPECT_GT(shown.size(), 1);
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_EQ(hint, whole);
    } else {
        EXPECT_EQ(shown, whole);
        EXPECT_EQ(hint, QString());
    }
}
// The same of a label, which must also draw what it shows within its room, in the font the page style gives it
// (the hint is the label's own, or that of the list entry it is a part of): no line, and on a word-wrapping label no
// word, wider than the room, and no more lines than its height holds.
inline void ExpectFittedLabel(const QLabel* label, const QString& hint, const QString& whole, bool cut)
{
    const QString shown = label->text();
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const QStringList pieces = label->wordWrap() ? shown.split(QRegularExpression(QStringLiteral("\\s+")))
                                                 : shown.split(QLatin1Char('\n'));
    for (const QString& piece : pieces)
        EXPECT_LE(metrics.horizontalAdvance(piece), room.width() - std::max(label->indent(), 0))
            << label->objectName().toStdString() << ": " << piece.toStdString();
    if (label->wordWrap()) {
        EXPECT_LE(metrics.boundingRect(room, Qt::TextWordWrap, shown).height(), room.height())
            << label->objectName().toStdString() << ": " << shown.toStdString();
    }
    ExpectFittedText(shown, hint, whole, cut);
}
inline void ExpectFittedLabel(const QLabel* label, const QString& whole, bool cut)
{
    ExpectFittedLabel(label, label->toolTip(), whole, cut);
}
// A box's field whose colour a user notices has changed stands at least kNoticeablyApart from its former colour.
constexpr double kNoticeablyApart = 40;

// What an edit box (text box, combo box, spin box, date box) shows in a picture of window, where the box stands:
// the colour that fills most of the left half of its field, where every kind writes its text and none has a
// button, and the colour of its text there, the one farthest from that fill.
struct BoxFace {
    QColor background;
    QColor text;
};
inline BoxFace EditBoxFace(const QImage& picture, const QWidget& window, const QWidget& box)
{
    const QRect field = QRect(box.mapTo(&window, QPoint()), box.size()).adjusted(4, 4, -4, -4);
    const QRect area = QRect(field.topLeft(), QSize(field.width() / 2, field.height())) & picture.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    if (counts.empty())
        return {};
    const QRgb fill =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    BoxFace face{QColor(fill), QColor(fill)};
    for (const auto& [colour, count] : counts)
        if (ColourDistance(QColor(colour), face.background) > ColourDistance(face.text, face.background))
            face.text = QColor(colour);
    return face;
}
// The same of the box drawn alone.
inline BoxFace EditBoxFace(QWidget* box) { return EditBoxFace(box->grab().toImage(), *box, *box); }

// A visible, enabled button of kind T on page that is checked and one that is not, both of the same look
// (styleLookup); nulls for none.
template <class T>
std::pair<QAbstractButton*, QAbstractButton*> CheckedAndUnchecked(QWidget* page)
{
    QList<T*> buttons = page->findChildren<T*>();
    buttons.removeIf([page](const T* b) { return !b->isVisibleTo(page) || !b->isEnabled(); });
    for (T* checked : buttons)
        for (T* unchecked : buttons)
            if (checked->isChecked() && !unchecked->isChecked()
                && checked->property("styleLookup") == unchecked->property("styleLookup"))
                return {checked, unchecked};
    return {nullptr, nullptr};
}
