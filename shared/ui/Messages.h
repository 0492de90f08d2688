#pragma once

#include <QEvent>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

// The messages every form of a program receives, numbered as window messages after WM_APP, and the registry of
// the program's forms in creation order. Main thread only.
namespace ui {

inline constexpr int WM_APP = 0x8000;
// Re-read every text; the language-text handler's notifier sends it after a language was loaded.
inline constexpr QEvent::Type kTextsChangedMessage = QEvent::Type(WM_APP + 1);

class TAppMessage : public QEvent {
public:
    TAppMessage(QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(type), wParam(wParam), lParam(lParam)
    {
    }
    intptr_t wParam;
    intptr_t lParam;
    intptr_t result = 0; // what the receiver answers
};

// Whether an event is one of the application's messages (a TAppMessage).
inline bool IsAppMessage(const QEvent* event) { return event->type() >= WM_APP && event->type() < WM_APP + 0x100; }

// A form registers itself (or is registered by its creator) once; a destroyed form drops out by itself.
void RegisterForm(QWidget* form);
QList<QWidget*> Forms();
// The form whose object name equals name without regard to case; null when there is none.
QWidget* FindForm(const QString& name);
// Sends the message to one form, handled before it returns; the form's result (0 for a form that ignores it).
intptr_t SendToForm(QWidget* form, QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0);
// Sends the message to every form in creation order, each handled before the next is sent.
void SendToAllForms(QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0);

} // namespace ui
