#pragma once

// A search as the user runs it from the search page: the click on Search, the real progress dialog and search
// thread, OK once the walk has ended.

#include "pelorn/app/Forms.h"
#include "pelorn/app/SrchDevs.h"
#include "pelorn/app/SrchList.h"
#include "shared/ui/Controls.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// What the dialog showed when its walk had ended, and what it was asked to search.
struct SearchOutcome {
    bool shown = false;           // the dialog opened (a refused search never opens it)
    pelorn::TSearchParams params; // as the page handed them over
    uint32_t baudMask = 0;
    uint32_t parityMask = 0;
    QString paramsText;           // ParamsLabel of the last pass
    QString addressText;          // AddressLabel: how the walk ended
    QString resultText;           // ResultLabel
    double bar = 0;
    double barMax = 0;
    QStringList passes;           // ParamsLabel of every pass, in order
};

// Clicks the page's Search button and drives the dialog it opens: act (when given) is offered the dialog on every
// poll while the walk runs, until it returns true; OK is pressed once the walk has ended. A walk that has not ended
// within the bound is aborted and fails the test.
inline SearchOutcome RunSearch(pelorn::TSearchListForm& page,
                               std::function<bool(pelorn::TSearchDevicesForm&)> act = {})
{
    SearchOutcome outcome;
    pelorn::TSearchDevicesForm* dialog = pelorn::Forms().searchDevices;
    QTimer poll;
    poll.setInterval(1);
    QElapsedTimer clock;
    bool acted = !act;
    bool timedOut = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog->isVisible())
            return;
        if (!outcome.shown) {
            outcome.shown = true;
            outcome.params = *dialog->Params();
            outcome.baudMask = dialog->BaudMask();
            outcome.parityMask = dialog->ParityMask();
            clock.start();
        }
        const QString params = dialog->ParamsLabel->text();
        if (!params.isEmpty() && (outcome.passes.isEmpty() || outcome.passes.last() != params))
            outcome.passes << params;
        if (!dialog->OkButton->isHidden()) {
            outcome.paramsText = params;
            outcome.addressText = dialog->AddressLabel->text();
            outcome.resultText = dialog->ResultLabel->text();
            outcome.bar = dialog->AddressProgressBar->Value();
            outcome.barMax = dialog->AddressProgressBar->Max();
            poll.stop();
            dialog->OkButton->click();
            return;
        }
        if (!acted)
            acted = act(*dialog);
        if (!timedOut && clock.elapsed() > 60000) {
            timedOut = true;
            ADD_FAILURE() << "the search did not end";
            dialog->AbortButtonClick();
        }
    });
    poll.start();
    page.SearchButton->click();
    return outcome;
}
