#pragma once

#include "tests/tolvane/shell/ShellFixture.h"

namespace tolvane {

// Runs act; an error pop-up it opens is read and closed. Returns its text, "" when none came; the watch ends
// with act, so a pop-up that never came leaves nothing waiting for the next one.
inline QString Answered(const std::function<void()>& act)
{
    QString shown;
    QObject watch;
    OnNextPopup(&watch, [&](QDialog& popup) {
        shown = PopupText(popup);
        popup.accept();
    });
    act();
    return shown;
}

} // namespace tolvane
