// Pelorn, the configurator of energy meters: creates the program-wide objects and the forms, then runs the main
// window.
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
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
    TApplication::SetTitle(QStringLiteral("Kestor configurator"));
    platform::useSettingsFoldersFromEnvironment();
    // Simulated meter lines on pseudo-terminals, for development only: paths separated by ':'.
    platform::setExtraSerialPorts(qEnvironmentVariable("SUITE_EXTRA_SERIAL_PORTS").split(u':', Qt::SkipEmptyParts));

    TUiTextHandler uiTexts;
    pelorn::TMainForm mainForm(uiTexts, QCoreApplication::arguments().mid(1));
    pelorn::CreateForms(mainForm);

    QObject::connect(&mainForm, &pelorn::TMainForm::QuitRequested, &application, &QCoreApplication::exit);
    // A signal ends the program through its normal shutdown, the preferences written, without the closing question
    // or any other.
    ui::EndOnTerminationSignals(mainForm);
    mainForm.show();
    // A signal during the splash wait ends the program before its main loop begins.
    if (platform::terminationRequested())
        return 0;
    return QApplication::exec();
}
