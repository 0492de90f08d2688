#include "shared/ui/SignalEnd.h"

#include "platform/DebugPrint.h"
#include "platform/TerminationSignal.h"
#include "shared/ui/ModalForm.h"

#include <QApplication>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

// Closes the open modal windows, the top one first. A window still on top after it was asked finishes its work
// first and closes itself.
void CloseModalWindows()
{
    QSet<QWidget*> asked;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (asked.contains(modal))
            break;
        asked.insert(modal);
        if (auto* form = qobject_cast<ModalForm*>(modal)) {
            form->EndOnSignal();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
            // A pop-up without a button for Escape closes without an answer.
            if (dialog->isVisible())
                dialog->done(QDialog::Rejected);
        } else {
            modal->close();
        }
    }
}

// The end waits for the modal windows a signal left open and for the nested loops still unwinding: the code after
// each one's exec runs before the main window closes.
class SignalEnd final : public QObject {
public:
    explicit SignalEnd(QWidget& mainWindow) : QObject(&mainWindow), m_mainWindow(mainWindow)
    {
        m_wait.setInterval(20);
        connect(&m_wait, &QTimer::timeout, this, &SignalEnd::TryEnd);
    }

    void OnSignal()
    {
        platform::debugOutput(QStringLiteral("Termination signal"));
        CloseModalWindows();
        if (m_ended)
            return;
        m_wait.start();
        TryEnd();
    }

private:
    void TryEnd()
    {
        if (m_ended || QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1)
            return;
        m_ended = true;
        m_wait.stop();
        m_mainWindow.close();
        QCoreApplication::exit(0);
    }

    QWidget& m_mainWindow;
    QTimer m_wait;
    bool m_ended = false;
};

} // namespace

bool EndOnTerminationSignals(QWidget& mainWindow)
{
    auto* end = new SignalEnd(mainWindow);
    return platform::handleTerminationSignals(end, [end] { end->OnSignal(); });
}

} // namespace ui
