#pragma once

// What the user sees of a blocking field operation, taken at each request to a simulated line while the program
// waits for its answer.

#include "tests/peers/ModbusRtuLine.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <vector>

// Watches the override cursor (-1: none), whether the window was drawn since the operation began, and whether a
// dialog that closes as it begins was still shown, at each request the line takes while Start holds.
class BusyWatch : public QObject {
public:
    BusyWatch(peers::ModbusRtuLine& line, QWidget* window) : m_line(line), m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~BusyWatch() override { Stop(); }

    struct Seen {
        int cursor;
        bool drawn;
        bool dialogShown;
    };
    // From the operation's start: the window is not drawn yet. Given a dialog still open, the operation begins when
    // it hides, and only what is drawn after that counts.
    void Start(QWidget* closingDialog = nullptr)
    {
        m_dialog = closingDialog;
        m_dialogShown = closingDialog && closingDialog->isVisible();
        m_drawn = false;
        seen.clear();
        m_line.setRequestObserver([this](const peers::ModbusRtuLine::Request&) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen.push_back({cursor ? int(cursor->shape()) : -1, m_drawn.load(), m_dialogShown.load()});
        });
    }
    void Stop() { m_line.setRequestObserver(nullptr); }

    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        if (watched == m_dialog && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            m_dialogShown = event->type() == QEvent::Show;
            m_drawn = false;
        } else if (event->type() == QEvent::Paint && !m_dialogShown
                   && static_cast<QWidget*>(watched)->window() == m_window) {
            m_drawn = true;
        }
        return false;
    }

private:
    peers::ModbusRtuLine& m_line;
    QWidget* m_window;
    QPointer<QWidget> m_dialog;
    std::atomic<bool> m_drawn = false;
    std::atomic<bool> m_dialogShown = false;
};
