#pragma once

// What a user does on the pages of a test: choices, typing, clicks, and answers to the message pop-up.

#include "shared/ui/PageFrame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

// Acts on the next modal pop-up as soon as it is open; returns at once. The watch ends with owner.
inline void OnNextPopup(QObject* owner, std::function<void(QDialog&)> act)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!popup)
            return;
        timer->stop();
        timer->deleteLater();
        act(*popup);
    });
    timer->start();
}

// A choice in a combo box, keys typed into a focused box, a click.
inline void Choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}
inline void Type(QWidget* box, const QString& text)
{
    box->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
}
inline void Click(QAbstractButton* button) { button->click(); }
// A left click at pos of widget, delivered as the window delivers it: to the deepest child there that takes
// clicks, going up to its parents while they ignore it.
inline void ClickAt(QWidget* widget, QPoint pos)
{
    QWidget* target = widget->childAt(pos);
    if (!target)
        target = widget;
    const QPointF local = target->mapFrom(widget, pos);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
// The text of a page's hint line ("" when the page has none).
inline QString HintText(const ui::PageFrame* page) { return page->HintLabel ? page->HintLabel->text() : QString(); }

// The text of a pop-up, and a press of one of its buttons by object name ("buttonOk").
inline QString PopupText(QDialog& popup) { return popup.findChild<QLabel*>(QStringLiteral("MessageText"))->text(); }
inline void PressPopupButton(QDialog& popup, const char* name)
{
    popup.findChild<QPushButton*>(QString::fromLatin1(name))->click();
}

// Answers every message pop-up as it opens, with the queued button names (OK when none is queued), and keeps the
// texts shown.
class Popups {
public:
    Popups()
    {
        ++s_live;
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!popup || !popup->isVisible() || popup->objectName() != QStringLiteral("MessagePopup"))
                return;
            texts << popup->findChild<QLabel*>(QStringLiteral("MessageText"))->text();
            const QCursor* cursor = QGuiApplication::overrideCursor();
            cursors << (cursor ? int(cursor->shape()) : -1);
            const QString button = answers.isEmpty() ? QStringLiteral("buttonOk") : answers.takeFirst();
            // A pop-up without the button asked for fails the test, and is closed with its first button.
            auto* pressed = popup->findChild<QPushButton*>(button);
            if (!pressed) {
                ADD_FAILURE() << "no " << button.toStdString() << " on: " << texts.last().toStdString();
                pressed = popup->findChildren<QPushButton*>().constFirst();
            }
            pressed->click();
        });
        m_timer.start();
    }
    QStringList texts;
    // The application's override cursor shape at each pop-up; -1 for none.
    QList<int> cursors;
    QStringList answers;

    ~Popups() { --s_live; }
    Popups(const Popups&) = delete;
    Popups& operator=(const Popups&) = delete;
    // Whether a test answers pop-ups at the moment.
    static bool Answering() { return s_live > 0; }

private:
    QTimer m_timer;
    static inline int s_live = 0;
};
