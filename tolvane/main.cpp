// Tolvane, the monitoring workstation: creates the program-wide objects and the forms, then runs the main window.
#include "shared/ui/Splash.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/CommandLine.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"
#include "tolvane/shell/Messages.h"
#include "tolvane/shell/Settings.h"
#include "tolvane/shell/Wait.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An exception that escapes an event handler is shown in a message box and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowException(QString());
        }
        return false;
    }

private:
    static void ShowException(const QString& message)
    {
        QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), message);
    }
};

int g_signalPipe[2] = {-1, -1};
bool g_closeRequested = false; // a signal came while the start-up still ran before the event loop

void OnTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the main window, so the program ends through its normal shutdown.
void CloseOnTerminateSignal(QWidget& mainWindow)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [&mainWindow, notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        g_closeRequested = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        mainWindow.close();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Wattline Monitor"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    ScrubPinArgument(argc, argv);
    // A development or test installation keeps its machine values in a folder of its own.
    const QString machineValues = qEnvironmentVariable("SUITE_MACHINE_SETTINGS_DIR");
    if (!machineValues.isEmpty())
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machineValues);

    global::TAppContext app;
    app.SetUnitCosts = &TConsumption::SetUnitCosts;
    TUiTextHandler uiTexts({.requireLanguageName = true});

    TMainForm mainForm(app, uiTexts, arguments);
    const auto productName = [&app] { return app.Config.productName; };
    TSplashForm splash(productName);
    RegisterForm(&splash);
    auto* menu = new TMenuForm(mainForm);
    auto* login = new TLoginForm(mainForm);
    auto* logout = new TLogoutForm(mainForm);
    new TSettingsForm(mainForm);
    TWaitForm wait(productName);
    RegisterForm(&wait);
    mainForm.SetForms(&splash, menu, login, logout, &wait);

    QObject::connect(&mainForm, &TMainForm::QuitRequested, &application, &QCoreApplication::exit);
    CloseOnTerminateSignal(mainForm);
    mainForm.show();
    if (g_closeRequested)
        return 0;
    return QApplication::exec();
}
