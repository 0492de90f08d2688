/*
 * Builds the common frame of every Tolvane page on the kit's PageFrame, which receives WM_APP+5 as
 * its top-icons message. Only the Standard header adds anything here: a logout button and a hidden
 * remote-update icon in the icon row. LoadTexts and UpdateTopIcons extend the base. The first adds
 * the logout caption; the second takes icon 0 when this page owns the panel and leaves the rest to
 * the base.
 */
#include "tolvane/shell/Page.h"

#include "shared/ui/Controls.h"
#include "shared/UiText.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/PageStyles.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tolvane {

TPage::TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, THeader header)
    : ui::PageFrame(mainForm, formName, rootStyle, header, kTopIconsMessage)
{
    // The styles are declared before the early return, so headerless panel forms get them too. The
    // declaration itself runs only on the first call.
    DeclarePageStyles();
    if (header != THeader::Standard)
        return;
    LogoutButton = MakeButton(vgScene, QStringLiteral("LogoutButton"), QStringLiteral("ButtonHeaderStyle"),
                              {782, 5, 83, 34});
    LogoutButton->setLayoutDirection(Qt::RightToLeft); // the glyph stands right of the text
    connect(LogoutButton, &QPushButton::clicked, this, [this] { LogoutButtonClick(); });

    // The panel goes into the base's icon row and is hidden until a WM_APP+5 message with wParam 0
    // and a non-zero lParam shows it.
    RemoteUpdateIconPanel = new ui::IconPanel(true, TopIconsLayout);
    RemoteUpdateIconPanel->setObjectName(QStringLiteral("RemoteUpdateIconPanel"));
    ui::SetStyleLookup(RemoteUpdateIconPanel, QStringLiteral("PathLoggerUpdateStyle"));
    RemoteUpdateIconPanel->setFixedSize(20, 16);
    RemoteUpdateIconPanel->hide();
    // Insert at cell 1, so the panel follows whatever the base put in the first cell.
    TopIconCells()->insertWidget(1, RemoteUpdateIconPanel);
}

TPage::~TPage() = default;

// The static_cast relies on the host being the TMainForm handed to the constructor.
TMainForm& TPage::MainForm() const { return static_cast<TMainForm&>(Host()); }

void TPage::LoadTexts()
{
    ui::PageFrame::LoadTexts();
    // Only Standard pages have a logout button; other pages get just the base texts.
    if (LogoutButton)
        LogoutButton->setText(
            UiText(QStringLiteral("Common"), QStringLiteral("LogoutButton"), QStringLiteral("logout")));
}

void TPage::UpdateTopIcons(intptr_t wParam, intptr_t lParam)
{
    // Icon 0 is handled here only when this page made the panel. For example, wParam 0 with lParam
    // 1 shows it. Any other wParam, or a page without the panel, falls to the base.
    if (wParam == 0 && RemoteUpdateIconPanel)
        RemoteUpdateIconPanel->setVisible(lParam != 0);
    else
        ui::PageFrame::UpdateTopIcons(wParam, lParam);
}

// Logging out is not done here; the main form shows its logout page.
void TPage::LogoutButtonClick() { MainForm().ShowLogoutPage(); }

} // namespace tolvane
