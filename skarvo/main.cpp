// Skarvo, the update agent: a hidden main window behind a tray icon, and the update thread over every managed
// product of the installation.
#include "platform/Settings.h"
#include "shared/ui/Application.h"
#include "shared/ui/SignalEnd.h"
#include "shared/UiTextHandler.h"
#include "skarvo/app/MainForm.h"
#include "skarvo/app/SkarvoUpdater.h"
#include "skarvo/app/TrayIcon.h"

#include <QIcon>

#include <exception>

namespace skarvo {
namespace {

std::unique_ptr<TSoftwareUpdaterThread> CreateUpdater()
{
    return std::make_unique<TSkarvoUpdaterThread>();
}

int Run(TApplication& application)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/skarvo/tray.png")));
    platform::useSettingsFoldersFromEnvironment();

    TSoftwareUpdaterThread::SetInstanceFactory(&CreateUpdater);
    TUiTextHandler uiTexts;
    TSystemTrayIcon trayIcon;
    TSkarvoUpdaterThread* updater = nullptr;
    TMainForm mainForm(uiTexts, trayIcon,
                       {.resourceLibraryPath = {}, .updater = [&updater] {
                            updater = static_cast<TSkarvoUpdaterThread*>(TSoftwareUpdaterThread::GetInstance());
                            return updater;
                        }});
    QObject::connect(&mainForm, &TMainForm::QuitRequested, &application, [] { QCoreApplication::exit(0); });
    // A termination signal ends the agent as Exit does.
    ui::EndOnTerminationSignals(mainForm);
    mainForm.FormCreate();
    const int result = QApplication::exec();

    // The update thread ends after its cycle in progress, while the application still exists.
    if (updater) {
        updater->terminate();
        updater->waitFor();
    }
    return result;
}

} // namespace
} // namespace skarvo

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Skarvo"));
    try {
        return skarvo::Run(application);
    } catch (const std::exception& error) {
        TApplication::ShowException(QString::fromLocal8Bit(error.what()));
    }
    return 1;
}
