#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace ui {

// Lends one form's panel at a time to an area of a host page: the form's child "MainLayout" moves into the area
// and goes back to the parent (and place) it had when it is released. The form is told what to show by a message
// sent synchronously (SendToForm): the shown object as wParam, 0 just before the panel leaves.
class PanelHost {
public:
    PanelHost(QWidget* hostArea, QEvent::Type message) : m_host(hostArea), m_message(message) {}
    ~PanelHost() { Release(); }
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Embeds form's "MainLayout" (releasing another form's first) and sends the form the message with object;
    // returns the form's answer. The same form's panel is not moved again, only given the new object. A null form
    // or one without "MainLayout" releases what was embedded and embeds nothing (answer 0).
    intptr_t Show(QWidget* form, intptr_t object);
    // Sends the message with 0 and gives the panel back. Nothing when none is embedded.
    void Release();

    QWidget* Form() const { return m_form; }
    QWidget* Panel() const { return m_panel; }
    QWidget* FormerParent() const { return m_formerParent; }
    QWidget* HostArea() const { return m_host; }

    // The panel a form lends: its child named "MainLayout"; null when it has none.
    static QWidget* MainLayoutOf(QWidget* form);

private:
    QWidget* m_host;
    QEvent::Type m_message;
    QPointer<QWidget> m_form;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_formerParent;
    QPoint m_formerPos;
};

} // namespace ui
