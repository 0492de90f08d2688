// Tolvane, the monitoring workstation: creates the program-wide objects and the forms, then runs the main window.
#include "platform/Settings.h"
#include "platform/TerminationSignal.h"
#include "shared/ui/Application.h"
#include "shared/ui/SignalEnd.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/forms/Forms.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/CommandLine.h"
#include "tolvane/shell/MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Wattline Monitor"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    tolvane::ScrubPinArgument(argc, argv);
    platform::useSettingsFoldersFromEnvironment();

    tolvane::global::TAppContext app;
    app.SetUnitCosts = &tolvane::TConsumption::SetUnitCosts;
    TUiTextHandler uiTexts({.requireLanguageName = true});

    tolvane::TMainForm mainForm(app, uiTexts, arguments);
    const tolvane::TForms forms = tolvane::CreateForms(mainForm, [&app] { return app.Config.productName; });

    QObject::connect(&mainForm, &tolvane::TMainForm::QuitRequested, &application, &QCoreApplication::exit);
    // A termination signal closes the main window, so the program ends through its normal shutdown, without a
    // question.
    ui::EndOnTerminationSignals(mainForm);
    mainForm.show();
    // A signal during the splash wait ends the program before its main loop begins.
    if (platform::terminationRequested())
        return 0;
    return QApplication::exec();
}
