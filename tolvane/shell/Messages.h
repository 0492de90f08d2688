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
// Between a host page and an embedded device panel; wParam is the device (a TSensor*), or 0.
inline constexpr int WM_SHOW_DEVICE = WM_APP + 2; // show that device; 0 lets go of any device
inline constexpr int WM_LOAD_DEVICE = WM_APP + 3; // fill the fields from the device's settings
inline constexpr int WM_SAVE_DEVICE = WM_APP + 4; // write the fields into the edited copy
inline constexpr QEvent::Type kShowDeviceMessage = QEvent::Type(WM_SHOW_DEVICE);
inline constexpr QEvent::Type kLoadDeviceMessage = QEvent::Type(WM_LOAD_DEVICE);
inline constexpr QEvent::Type kSaveDeviceMessage = QEvent::Type(WM_SAVE_DEVICE);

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

// The application's forms in creation order. A form registers itself (or is registered by its creator) once;
// a destroyed form drops out by itself. Main thread only.
void RegisterForm(QWidget* form);
QList<QWidget*> Forms();
// The form whose object name equals name without regard to case; null when there is none.
QWidget* FindForm(const QString& name);
// Sends the message to one form, handled before it returns; the form's result (0 for a form that ignores it).
intptr_t SendToForm(QWidget* form, QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0);
// Sends the message to every form, one after the other, each handled before the next is sent.
void SendToAllForms(QEvent::Type type, intptr_t wParam = 0, intptr_t lParam = 0);
