#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace ui {

// Kinds of message of the pop-up; each has its icon in the page style ("iconwarning", ...).
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

// Buttons of the pop-up, bit i for button i; they stand from left to right in this order.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};

// Results of the pop-up's buttons (Help gives 0).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// The message pop-up ("MessagePopup"): 500 x 150, owned by owner, with the kind's icon ("MessageIcon", without a
// style for another kind), title ("MessageTitle"), the text as plain text ("MessageText") and the buttons of the
// set (bits above 10 ignored), each named by its caption's key ("buttonOk") and captioned from section "Common"
// (keys match without case, so a language file's "ButtonOk" serves too). Enter presses OK, else Yes, else Retry;
// Escape Cancel, else No, else OK, and does nothing when the set lacks that button. scene (may be null) is disabled
// while the pop-up runs and gets its former state back however the pop-up ends. Returns the pressed button's result.
// While the program ends on a termination signal the pop-up does not open and gives Escape's answer (mrNone when
// Escape has none).
int RunMessagePopup(QWidget* owner, QWidget* scene, int kind, uint32_t buttons, const QString& title,
                    const QString& text);

} // namespace ui
