#pragma once

// What Tolvane's pages show of a name a user gave (a panel board, load, group, gateway, device, user, I/O channel):
// drawn whole where it fits, with no hint; else cut at its end with "…" and whole in its hint; never clipped by
// its place. The pages are drawn with the program's page style, as the user sees them.

#include "shared/ui/Controls.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>

// Tolvane's page style on the application while it lives (the test's build gives its file as TOLVANE_PAGE_STYLE).
class ScopedPageStyle {
public:
    ScopedPageStyle()
    {
        QFile style(QStringLiteral(TOLVANE_PAGE_STYLE));
        EXPECT_TRUE(style.open(QIODevice::ReadOnly)) << TOLVANE_PAGE_STYLE;
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    ~ScopedPageStyle() { qApp->setStyleSheet(QString()); }
    ScopedPageStyle(const ScopedPageStyle&) = delete;
    ScopedPageStyle& operator=(const ScopedPageStyle&) = delete;
};

// The texts widget draws (with its children), joined in the order drawn; every letter of them must lie within the
// room the painter leaves it, so none is clipped by its place.
inline QString DrawnUnclipped(QWidget& widget, const QRect& within = QRect())
{
    QString all;
    for (const testsupport::DrawnText& piece :
         testsupport::DrawnTexts(widget, [&](QPainter& painter) { widget.render(&painter); })) {
        if (within.isValid() && !within.contains(piece.baseline.toPoint() - QPoint(0, 2)))
            continue;
        all += piece.text;
        if (piece.clip.isNull())
            continue;
        EXPECT_GE(piece.baseline.x(), piece.clip.left() - 0.5) << piece.text.toStdString();
        EXPECT_LE(piece.baseline.x() + piece.width, piece.clip.right() + 0.5)
            << piece.text.toStdString() << ": drawn past its room, " << piece.clip.right();
    }
    return all;
}

// A list entry's text binding: drawn whole with no hint, or cut at its end with "…" and whole both in the binding's
// hint and among the lines of the entry's, which the user sees (a text lets the pointer through to its entry).
inline void ExpectFittedBinding(ui::ListBoxItem& item, const char* binding, const QString& whole, bool cut)
{
    SCOPED_TRACE(binding);
    auto* label = qobject_cast<QLabel*>(item.FindBinding(QString::fromLatin1(binding)));
    ASSERT_NE(label, nullptr);
    ExpectFittedText(label->text(), label->toolTip(), whole, cut);
    EXPECT_EQ(item.toolTip().split(u'\n').contains(whole), cut) << item.toolTip().toStdString();
    EXPECT_EQ(DrawnUnclipped(*label), label->text());
}

// A closed combo box showing the entry whole: drawn whole with no hint, or cut at its end and whole in its hint.
inline void ExpectFittedCombo(ui::StringComboBox& box, const QString& whole, bool cut)
{
    SCOPED_TRACE(box.objectName().toStdString());
    EXPECT_EQ(box.currentText(), whole);
    ExpectFittedText(box.ShownText(), box.toolTip(), whole, cut);
    EXPECT_EQ(DrawnUnclipped(box), box.ShownText());
}

// The entry at row of an item view (a list, a combo box's open list): drawn whole, or cut at its end with "…" and
// then whole in the hint the pointer resting on it brings, wrapped within the screen. Returns whether it was cut.
inline bool ExpectFittedViewEntry(QAbstractItemView& view, int row)
{
    const QModelIndex index = view.model()->index(row, 0);
    view.scrollTo(index);
    const QRect entry = view.visualRect(index);
    const QString drawn = DrawnUnclipped(*view.viewport(), entry);
    const QString whole = index.data().toString();
    const bool cut = drawn != whole;
    QString hint;
    if (cut) {
        // A window that becomes active sends the pointer's widget an enter, which would end a hint it has not.
        view.window()->activateWindow();
        testsupport::waitFor([&] { return view.window()->isActiveWindow(); });
        QCoreApplication::processEvents();
        const QPoint at = entry.center();
        QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        TFormattedHintWindow* window = nullptr;
        EXPECT_TRUE(testsupport::waitFor([&] {
            window = TFormattedHintWindow::Current();
            return window && window->isVisible();
        }));
        if (window) {
            hint = window->Caption();
            ExpectHintWholeOnScreen(*window, WithoutBlanks(whole));
            window->hide();
        }
    }
    ExpectFittedText(drawn, hint, whole, cut);
    return cut;
}

// The entry at row of the box's open list, as ExpectFittedViewEntry has it; the list grows no wider than its
// screen (a drop-down list no wider than its box). Returns whether it was cut.
inline bool ExpectFittedListEntry(ui::StringComboBox& box, int row)
{
    SCOPED_TRACE(box.objectName().toStdString());
    box.showPopup();
    EXPECT_TRUE(testsupport::waitFor([&] { return box.view()->isVisible(); }));
    const bool cut = ExpectFittedViewEntry(*box.view(), row);
    box.hidePopup();
    return cut;
}
