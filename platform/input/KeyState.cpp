#include "platform/input/KeyState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace platform {

namespace {

bool g_leftShift = false;

// Native scan codes of the left Shift key: X11 key code, evdev code, the desktop platform's set-1 code.
bool IsLeftShift(const QKeyEvent* event)
{
    if (event->key() != Qt::Key_Shift)
        return false;
    const quint32 code = event->nativeScanCode();
    return code == 50 || code == 42 || code == 0x2A;
}

class LeftShiftFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Every widget on the way sees the event again: only the window's own copy counts.
            if (watched->isWindowType() && IsLeftShift(key))
                g_leftShift = event->type() == QEvent::KeyPress;
            break;
        }
        case QEvent::ApplicationDeactivate:
            // The release may come to another program.
            g_leftShift = false;
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void FollowLeftShift()
{
    static LeftShiftFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new LeftShiftFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool LeftShiftDown() { return g_leftShift; }

void SetLeftShiftDown(bool down) { g_leftShift = down; }

} // namespace platform
