// Dravik, the configurator of Tevra modules: creates the program-wide objects and the forms, then runs the main
// window.
#include "dravik/app/Main.h"
#include "dravik/forms/Forms.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "platform/TerminationSignal.h"
#include "shared/ui/Application.h"
#include "shared/ui/SignalEnd.h"
#include "shared/UiTextHandler.h"

#include <QApplication>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TApplication::SetTitle(QStringLiteral("Tevra configurator"));
    platform::useSettingsFoldersFromEnvironment();
    // A simulated field on a pseudo-terminal, for development only.
    platform::setExtraSerialPorts(qEnvironmentVariable("SUITE_EXTRA_SERIAL_PORTS"));

    TUiTextHandler uiTexts({.decodeLinesAtLoad = true});
    dravik::TMainForm mainForm(uiTexts, QCoreApplication::arguments().mid(1));
    const dravik::TForms forms = dravik::CreateForms(mainForm);

    QObject::connect(&mainForm, &dravik::TMainForm::QuitRequested, &application, &QCoreApplication::exit);
    // A signal ends the program through its normal shutdown, without the closing question or any other.
    ui::EndOnTerminationSignals(mainForm);
    mainForm.show();
    // A signal during the splash wait ends the program before its main loop begins.
    if (platform::terminationRequested())
        return 0;
    return QApplication::exec();
}
