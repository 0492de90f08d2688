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
#include <QStringList>
#include <QWidget>

#include <algorithm>

#include "shared/ui/Controls.h"
#include "shared/ui/PagePicture.h"
#include "tests/support/PageDriving.h"

#include <QFileInfo>
#include <QPainter>

#include <functional>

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
