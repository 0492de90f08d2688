#pragma once

#include "tolvane/shell/Page.h"

class QLabel;
class QPushButton;

namespace tolvane {

// The logout page: an overlay over the current page that asks before the user is logged out.
class TLogoutForm : public TPage {
    Q_OBJECT
public:
    explicit TLogoutForm(TMainForm& mainForm);

    QLabel* ConfirmLabel = nullptr;
    QPushButton* ConfirmLogoutButton = nullptr; // object name "LogoutButton"

    void LoadTexts() override;

protected:
    void BackButtonClick() override;
    void HomeButtonClick() override;
    void LogoutButtonClick() override;
};

} // namespace tolvane
