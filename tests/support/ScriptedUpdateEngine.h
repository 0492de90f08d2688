#pragma once

// The update engine as a settings page sees it, its state set by the test; every request to it is logged.

#include "shared/SwUpdatr.h"
#include "shared/ui/SwUpdateRow.h"

#include <QStringList>

class ScriptedUpdateEngine : public TUpdateEngine {
public:
    int32_t State() const override { return state; }
    int32_t CheckResult() const override { return checkResult; }
    QString StateText() const override { return stateText; }
    // As the update thread: the check shows as state 3 until the next cycle.
    void Request(int32_t action, int32_t targets) override
    {
        log << QStringLiteral("action %1 targets %2").arg(action).arg(targets);
        state = usChecking;
    }
    // A pre-release, so that both forms show their own ending.
    QString GetInstallerVersionText(int format) const override
    {
        return format == 0 ? QStringLiteral("2.01.00 Pre-release 3") : QStringLiteral("2.01.00-PR3");
    }
    QString GetReleaseNotesFile() const override { return notes; }
    bool RunInstaller(bool runAfterwards) override
    {
        log << QStringLiteral("run %1").arg(runAfterwards);
        return installerStarts;
    }

    int32_t state = usIdle;
    int32_t checkResult = 0;
    QString stateText;
    QString notes;
    bool installerStarts = true;
    QStringList log;
};
