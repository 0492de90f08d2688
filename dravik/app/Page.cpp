/*
 * Builds a page on ui::PageFrame that adds a click-through "online" indicator and a yes/no prompt
 * for leaving with unsaved changes. The constructor declares the page styles, then creates the
 * indicator hidden; LoadTexts refreshes the frame's texts before labelling it.
 */
#include "dravik/app/Page.h"

#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "shared/ui/Controls.h"
#include "shared/UiText.h"

#include <QPushButton>

namespace dravik {

TPage::TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle)
    : ui::PageFrame(mainForm, formName, rootStyle, Header::Standard, kTopIconsMessage)
{
    // Done before MakeButton, whose button uses the ButtonOnlineStyle style.
    DeclarePageStyles();
    OnlineButton = MakeButton(vgScene, QStringLiteral("OnlineButton"), QStringLiteral("ButtonOnlineStyle"),
                              {780, 5, 83, 34});
    // A sign, not a command: clicks go to what lies beneath.
    ui::SetHitTest(OnlineButton, false);
    OnlineButton->setFocusPolicy(Qt::NoFocus);
    OnlineButton->hide();
}

TPage::~TPage() = default;

// The static_cast assumes Host() is the TMainForm given to the constructor and does no runtime
// check.
TMainForm& TPage::MainForm() const { return static_cast<TMainForm&>(Host()); }

void TPage::LoadTexts()
{
    ui::PageFrame::LoadTexts();
    OnlineButton->setText(UiText(QStringLiteral("Common"), QStringLiteral("Online"), QStringLiteral("online")));
}

bool TPage::ConfirmLeavePage(const QString& section)
{
    const QString question =
        UiText(section, QStringLiteral("ConfirmLeavePage"),
               QStringLiteral("You have unsaved changes.\n\nAre you sure you want to leave this page?"));
    // Only a Yes answer returns true; No or any other dialog result keeps the user on the page.
    return MainForm().MessageDialog(mtConfirmation, mbYes | mbNo, question) == mrYes;
}

} // namespace dravik
