#pragma once

#include "shared/ui/FileChooser.h"
#include "shared/ui/PageFrame.h"
#include "tolvane/shell/Messages.h"

class QPushButton;

namespace tolvane {

class TMainForm;

// Tolvane's pages name the kit unqualified.
using TPageError = ui::PageError;
using THeader = ui::PageFrame::Header;
using ui::CreateForm;
using ui::TDialogFolderChooser;
using ui::TFolderChooser;
using ui::MakeButton;
using ui::MakeControl;
using ui::MakeLabel;
using ui::PlaceControl;

// A page of Tolvane's main window. The Standard header adds LogoutButton (782, 5) and, in the icon row after the
// software-update icon, RemoteUpdateIconPanel (the history download, turning while shown). Icons follow WM_APP+5.
class TPage : public ui::PageFrame {
    Q_OBJECT
public:
    TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, THeader header);
    ~TPage() override;

    TMainForm& MainForm() const;

    QPushButton* LogoutButton = nullptr;
    ui::IconPanel* RemoteUpdateIconPanel = nullptr;

    // The menu calls this right before it shows the page; choice tells which of its buttons led here.
    virtual void PrepareFromMenu(int choice) { Q_UNUSED(choice); }

    // The base sets the header buttons' texts of section "Common", Logout's included.
    void LoadTexts() override;
    // wParam 0: the download icon, 1: the software-update icon; lParam shows (not 0) or hides it.
    void UpdateTopIcons(intptr_t wParam, intptr_t lParam) override;

protected:
    // Logout asks on the logout page.
    virtual void LogoutButtonClick();
};

} // namespace tolvane
