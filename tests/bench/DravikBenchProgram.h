#pragma once

#include "dravik/app/Main.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/forms/Forms.h"
#include "shared/UiTextHandler.h"
#include "tests/dravik/field/TestCatalogue.h"
#include "tests/peers/ModuleBusSim.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Dravik started offscreen on settings of its own, its timers stopped, on the test catalogue and an interface at
// 248: where the editor pages' benchmarks begin before they build their project on the simulated bus.
struct DravikBenchProgram {
    DravikBenchProgram()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        QDir().mkpath(dir.filePath(QStringLiteral("lang")));
        const QStringList switches{QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")};
        mainForm = std::make_unique<dravik::TMainForm>(texts, switches);
        forms = dravik::CreateForms(*mainForm);
        mainForm->show();
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        dravik::ModuleModels.Clear();
        LoadTestCatalogue();
        dravik::ModuleSets.InterfaceAddress = 248;
    }

    QTemporaryDir dir;
    TUiTextHandler texts{dir.filePath(QStringLiteral("lang")), QStringLiteral("dravik"), {.decodeLinesAtLoad = true}};
    peers::ModuleBusSim bus;
    std::unique_ptr<dravik::TMainForm> mainForm;
    dravik::TForms forms;
};
