#pragma once

#include <QEvent>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

// Messages every form of the application receives, numbered as window messages after WM_APP.
inline constexpr int WM_APP = 0x8000;
inline constexpr QEvent::Type kTextsChangedMessage = QEvent::Type(WM_APP + 1); // re-read every text
// wParam 0: the download icon, 1: the software-update icon; lParam 1 shows it, 0 hides it
inline constexpr QEvent::Type kTopIconsMessage = QEvent::Type(WM_APP + 5);

class TAppMessage : public QEvent {
public:
    TAppMessage(QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(type), wParam(wParam), lParam(lParam)
    {
    }
    intptr_t wParam;
    intptr_t lParam;
};

// The application's forms in creation order. A form registers itself (or is registered by its creator) once;
// a destroyed form drops out by itself. Main thread only.
void RegisterForm(QWidget* form);
QList<QWidget*> Forms();
// The form whose object name equals name without regard to case; null when there is none.
QWidget* FindForm(const QString& name);
// Sends the message to every form, one after the other, each handled before the next is sent.
void SendToAllForms(QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0);
