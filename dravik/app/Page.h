#pragma once

#include "shared/ui/FileChooser.h"
#include "shared/ui/MessagePopup.h"
#include "shared/ui/PageFrame.h"

class QPushButton;

namespace dravik {

class TMainForm;

// The kit as Dravik's pages name it.
using ui::CreateForm;
using ui::FindForm;
using ui::MakeButton;
using ui::MakeControl;
using ui::MakeLabel;
using ui::PlaceControl;
using ui::SendToAllForms;
using ui::TAppMessage;
using ui::TModalResult;
using ui::TMsgDlgBtn;
using ui::TMsgDlgType;
using enum ui::TModalResult;
using enum ui::TMsgDlgBtn;
using enum ui::TMsgDlgType;
using TPageError = ui::PageError;

// WM_APP + 2 to every form: wParam 1, lParam 1 when an installer is ready, else 0.
inline constexpr QEvent::Type kTopIconsMessage = QEvent::Type(ui::WM_APP + 2);

// A page of Dravik's main window: the page frame with the Standard header (Back, Home, title, the update icon),
// following WM_APP + 2 for the update icon, and OnlineButton, a header sign at (780, 5) that takes no click and is
// hidden until the page works online.
class TPage : public ui::PageFrame {
    Q_OBJECT
public:
    TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle);
    ~TPage() override;

    TMainForm& MainForm() const;

    QPushButton* OnlineButton = nullptr;

    // Prepares the page right before another page (the menu, mostly) shows it: online, the page works with the
    // field, else on the project alone. Pages are found by form name, so this program's shell links none of them.
    virtual void Open(bool online) { Q_UNUSED(online); }

    // The base sets Back and Home, and OnlineButton from section "Common", key Online.
    void LoadTexts() override;

    // The question before leaving a page with unsaved edits, in the page's text section: true only for Yes.
    bool ConfirmLeavePage(const QString& section);
};

} // namespace dravik
