#pragma once

#include "tolvane/shell/Messages.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <stdexcept>

class QLabel;
class QPushButton;
class QTimer;
class TMainForm;
namespace ui {
class IconPanel;
}

// The kinds of header a page carries.
enum class THeader { None, BackHome, Standard };

// A failed check or write of a page: its text is shown as the argument of the page's error format.
class TPageError : public std::runtime_error {
public:
    explicit TPageError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// A page of the main window: a borderless 890 x 640 form holding one scene, vgScene, whose look comes from the
// page style. It lives hidden inside the main window until TMainForm::ShowPage or ShowOverlayPage shows it.
// Dispatch: WM_APP+1 runs LoadTexts, WM_APP+5 UpdateTopIcons, every other application message HandleMessage.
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
    // Hint line (null on pages without one, see CreateHintLine).
    QLabel* HintLabel = nullptr;
    QTimer* HintTimer = nullptr;

    // Runs once, after the whole page is constructed (CreateForm calls it). Texts stay the design texts here.
    virtual void FormCreate() {}
    // The main window shows or hides the page: FormShow after it became visible, FormHide after it was hidden.
    // Minimising and restoring the main window runs neither.
    virtual void FormShow() {}
    virtual void FormHide() {}
    // The menu calls this right before it shows the page; choice tells which of its buttons led here.
    virtual void PrepareFromMenu(int choice) { Q_UNUSED(choice); }

    // Re-reads every text of the page; the base sets the header buttons' texts of section "Common".
    virtual void LoadTexts();
    // wParam 0: the download icon, 1: the software-update icon; lParam shows (not 0) or hides it.
    virtual void UpdateTopIcons(intptr_t wParam, intptr_t lParam);

    void Dispatch(TAppMessage& message);

    // Shows text in the hint line. With autoClear the hint timer runs (a running one is not restarted) and clears
    // the line when it fires; without, the text stays until the next hint.
    void ShowHintLine(const QString& text, bool autoClear);
    void HintTimerTimer();

    // Runs action; a TPageError it throws is shown in the error pop-up as the argument of errorFormat ("...%s").
    // False when it failed.
    bool RunShowingErrors(const QString& errorFormat, const std::function<void()>& action);

protected:
    // Back shows the menu page as it was left; Home resets and shows it; Logout asks on the logout page.
    virtual void BackButtonClick();
    virtual void HomeButtonClick();
    virtual void LogoutButtonClick();
    // Every application message but WM_APP+1 and WM_APP+5; set message.result to answer.
    virtual void HandleMessage(TAppMessage& message) { Q_UNUSED(message); }

    // The hint line at the bottom right: HintLabel (390,605) 470 x 20, Arial 15 bold, right-aligned, and
    // HintTimer of 5 s. verticalAlignment: centred, or top on the devices page.
    void CreateHintLine(Qt::Alignment verticalAlignment = Qt::AlignVCenter);

    bool event(QEvent* event) override;

private:
    TMainForm& m_mainForm;
};

// Constructs a form and runs its FormCreate, as the form's creation does.
template <typename T, typename... Args>
T* CreateForm(Args&&... args)
{
    T* form = new T(std::forward<Args>(args)...);
    form->FormCreate();
    return form;
}

// A push button of a page's scene at a fixed place, with its object name and style.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                        const QString& text = QString());
// A label likewise; its text is plain text.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// Any control likewise: object name, style, place.
template <typename T>
T* MakeControl(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry);
void PlaceControl(QWidget* control, const QString& name, const QString& styleLookup, const QRect& geometry);
template <typename T>
T* MakeControl(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry)
{
    auto* control = new T(parent);
    PlaceControl(control, name, styleLookup, geometry);
    return control;
}
