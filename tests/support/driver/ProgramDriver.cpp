// A person at the controls of a real program that a test started as a process: loaded into the program as a Qt
// generic plugin (QT_QPA_GENERIC_PLUGINS=suitedriver, the folder above generic/ on QT_PLUGIN_PATH), it plays the
// steps of the environment variable SUITE_DRIVE one after the other, each once its condition holds, and writes
// "drive: <step>" on standard error when a step is done. The program itself carries nothing for it.
//
// Steps, separated by ';':
//   click:<path>         presses the button once it is shown and enabled
//   wait:<path>=<text>   waits until the shown widget's text (a label's, a button's) contains text
//   close:<path>         closes the shown window, as its close box does
//   raise:TERM | INT     sends the program the signal
// A path is an object name, or object names from an ancestor down, separated by '/' ("SearchDevicesForm/OkButton").
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

// The shown widget at path; null while there is none.
QWidget* FindShown(const QString& path)
{
    const QStringList names = path.split(u'/');
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() != names.last() || !widget->isVisible())
            continue;
        // The other names, from the last one up, on the widget's ancestors in that order.
        qsizetype next = names.size() - 2;
        for (const QWidget* at = widget->parentWidget(); at && next >= 0; at = at->parentWidget())
            if (at->objectName() == names[next])
                --next;
        if (next < 0)
            return widget;
    }
    return nullptr;
}

class Driver final : public QObject {
public:
    explicit Driver(const QString& script) : m_steps(script.split(u';', Qt::SkipEmptyParts))
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &Driver::Poll);
        if (!m_steps.isEmpty())
            m_poll.start();
    }

private:
    // Runs in whatever loop runs, nested ones too: a step never opens a loop itself.
    void Poll()
    {
        while (!m_steps.isEmpty() && Done(m_steps.constFirst().trimmed())) {
            std::fprintf(stderr, "drive: %s\n", qPrintable(m_steps.constFirst().trimmed()));
            std::fflush(stderr);
            m_steps.removeFirst();
        }
        if (m_steps.isEmpty())
            m_poll.stop();
    }

    bool Done(const QString& step)
    {
        const qsizetype colon = step.indexOf(u':');
        const QString verb = step.left(colon);
        const QString argument = step.mid(colon + 1);
        if (verb == u"click") {
            auto* button = qobject_cast<QAbstractButton*>(FindShown(argument));
            if (!button || !button->isEnabled())
                return false;
            // Queued: a click that opens a modal window runs its loop outside this poll.
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }
        if (verb == u"wait") {
            const qsizetype equals = argument.indexOf(u'=');
            const QWidget* widget = FindShown(argument.left(equals));
            return widget && widget->property("text").toString().contains(argument.mid(equals + 1));
        }
        if (verb == u"close") {
            QWidget* window = FindShown(argument);
            if (!window)
                return false;
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            return true;
        }
        if (verb == u"raise" && (argument == u"TERM" || argument == u"INT"))
            return ::kill(::getpid(), argument == u"TERM" ? SIGTERM : SIGINT) == 0;
        // The test waits for this step in vain and says what it waited for.
        std::fprintf(stderr, "drive: cannot play %s\n", qPrintable(step));
        m_poll.stop();
        return false;
    }

    QStringList m_steps;
    QTimer m_poll;
};

class DriverPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ProgramDriver.json")
public:
    QObject* create(const QString&, const QString&) override
    {
        return new Driver(qEnvironmentVariable("SUITE_DRIVE"));
    }
};

} // namespace

#include "ProgramDriver.moc"
