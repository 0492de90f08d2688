#pragma once

#include "tolvane/shell/Messages.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QPushButton;
class TMainForm;
namespace ui {
class IconPanel;
}

// The kinds of header a page carries.
enum class THeader { None, BackHome, Standard };

// A page of the main window: a borderless 890 x 640 form holding one scene, vgScene, whose look comes from the
// page style. It lives hidden inside the main window until TMainForm::ShowPage or ShowOverlayPage shows it.
// Handles WM_APP+1 (LoadTexts) and WM_APP+5 (UpdateTopIcons); every other event goes on to QWidget.
class TPage : public QWidget {
    Q_OBJECT
public:
    // formName becomes the object name ("MenuForm"); rootStyle the style of the scene's background. The page
    // registers itself as a form of the application.
    TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, THeader header);
    ~TPage() override;

    TMainForm& MainForm() const { return m_mainForm; }

    QFrame* vgScene = nullptr;
    // Standard header (null where the page has none of it).
    QPushButton* BackButton = nullptr;
    QPushButton* HomeButton = nullptr;
    QLabel* HeaderTitleLabel = nullptr;
    QPushButton* LogoutButton = nullptr;
    QWidget* TopIconsLayout = nullptr;
    ui::IconPanel* SoftwareUpdateIconPanel = nullptr;
    ui::IconPanel* RemoteUpdateIconPanel = nullptr;

    // Re-reads every text of the page; the base sets the header buttons' texts of section "Common".
    virtual void LoadTexts();
    // wParam 0: the download icon, 1: the software-update icon; lParam shows (not 0) or hides it.
    virtual void UpdateTopIcons(intptr_t wParam, intptr_t lParam);

protected:
    // Back shows the menu page as it was left; Home resets and shows it; Logout asks on the logout page.
    virtual void BackButtonClick();
    virtual void HomeButtonClick();
    virtual void LogoutButtonClick();

    bool event(QEvent* event) override;

private:
    TMainForm& m_mainForm;
};

// A push button of a page's scene at a fixed place, with its object name and style.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                        const QString& text = QString());
// A label likewise.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
