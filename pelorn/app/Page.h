#pragma once

#include "shared/ui/MessagePopup.h"
#include "shared/ui/PageFrame.h"

namespace pelorn {

class TMainForm;

// The kit as Pelorn's pages name it.
using ui::CreateForm;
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
// WM_APP + 3 from the project view to a family's live view: wParam the TDevice to show, 0 for none.
inline constexpr QEvent::Type kShowDeviceMessage = QEvent::Type(ui::WM_APP + 3);

// A page of Pelorn's main window: the page frame with the Standard header (Back, Home, title, the update icon)
// following WM_APP + 2, unless another header is asked for. Back and Home both lead to the main menu.
class TPage : public ui::PageFrame {
    Q_OBJECT
public:
    TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle,
          Header header = Header::Standard);
    ~TPage() override;

    TMainForm& MainForm() const;

protected:
    void BackButtonClick() override;
};

} // namespace pelorn
