/*
 * Gives each Pelorn page the page frame with the top-icons message, the device-item style, typed
 * access to the main window, and Back leading to the main menu.
 */
#include "pelorn/app/Page.h"

#include "pelorn/app/DeviceList.h"
#include "pelorn/app/Main.h"

namespace pelorn {

TPage::TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, Header header)
    : ui::PageFrame(mainForm, formName, rootStyle, header, kTopIconsMessage)
{
    DeclareDeviceItemStyle();
}

TPage::~TPage() = default;

TMainForm& TPage::MainForm() const { return static_cast<TMainForm&>(Host()); }

void TPage::BackButtonClick() { Host().ShowMainMenu(); }

} // namespace pelorn
