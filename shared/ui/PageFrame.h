#pragma once

#include "shared/ui/Messages.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <utility>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace ui {

class IconPanel;
class PageHost;

// A failed check or write of a page: its text is shown as the argument of the page's error format.
class PageError : public std::runtime_error {
public:
    explicit PageError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// A page of a program's main window: a borderless 890 x 640 form holding one scene, vgScene (892 x 642 at -1, -1),
// whose look comes from the page style. It lives hidden inside the main window (its PageHost) until the host
// shows it. Create pages with CreateForm (below), which runs FormCreate and then LoadTexts: a page shows its
// English texts from creation, before any language file is loaded.
//
// Messages: kTextsChangedMessage runs LoadTexts; the program's icon message (given to the constructor: WM_APP + 5
// in the monitoring workstation, WM_APP + 2 in the configurators) runs UpdateTopIcons; every other application
// message goes to HandleMessage.
class PageFrame : public QWidget {
    Q_OBJECT
public:
    // None: the scene alone. BackHome: BackButton (13, 5), HomeButton (100, 5), both 83 x 34 "ButtonHeaderStyle",
    // and HeaderTitleLabel (205, 0) 480 x 44, centred, "LabelHeaderTitleStyle". Standard: BackHome and the icon row
    // TopIconsLayout (708, 14) 40 x 16 holding SoftwareUpdateIconPanel ("PathSoftwareUpdateStyle", hidden).
    enum class Header { None, BackHome, Standard };

    // formName becomes the object name ("MenuForm"), rootStyle the style of the scene's background. The page
    // registers itself as a form of the application (RegisterForm).
    PageFrame(PageHost& host, const QString& formName, const QString& rootStyle, Header header,
              QEvent::Type iconMessage);
    ~PageFrame() override;

    PageHost& Host() const { return m_host; }

    QFrame* vgScene = nullptr;
    // Header controls; null where the header kind has none.
    QPushButton* BackButton = nullptr;
    QPushButton* HomeButton = nullptr;
    QLabel* HeaderTitleLabel = nullptr;
    QWidget* TopIconsLayout = nullptr;
    IconPanel* SoftwareUpdateIconPanel = nullptr;
    // Hint line (null on pages without one, see CreateHintLine).
    QLabel* HintLabel = nullptr;
    QTimer* HintTimer = nullptr;

    // Runs once, right after the whole page is constructed (CreateForm calls it, then LoadTexts).
    virtual void FormCreate() {}
    // The host shows or hides the page: FormShow after it became visible, FormHide after it was hidden.
    // Minimising and restoring the main window runs neither.
    virtual void FormShow() {}
    virtual void FormHide() {}

    // Applies every text of the page; must work on a fresh page (CreateForm runs it before anything else). The
    // base sets Back and Home from section "Common", keys BackButton "back" and HomeButton "home".
    virtual void LoadTexts();
    // The icon message: wParam 1 shows (lParam not 0) or hides (lParam 0) SoftwareUpdateIconPanel; other
    // wParam values are the program's own.
    virtual void UpdateTopIcons(intptr_t wParam, intptr_t lParam);

    void Dispatch(TAppMessage& message);

    // Shows text in the hint line. With autoClear the hint timer runs (a running one is not restarted) and clears
    // the line when it fires; without, the text stays until the next hint.
    void ShowHintLine(const QString& text, bool autoClear);
    void HintTimerTimer();

    // Runs action; a PageError it throws is shown in the error pop-up as the argument of errorFormat ("...%s").
    // False when it failed.
    bool RunShowingErrors(const QString& errorFormat, const std::function<void()>& action);

protected:
    // Back shows the host's menu page as it was left; Home returns to the main menu (PageHost::ShowMainMenu).
    virtual void BackButtonClick();
    virtual void HomeButtonClick();
    // Every application message but the texts and icon messages; set message.result to answer.
    virtual void HandleMessage(TAppMessage& message) { Q_UNUSED(message); }

    // The hint line: HintLabel at geometry (by default (390, 605) 470 x 20), Arial 15 bold, right-aligned,
    // "LabelHintStyle", and HintTimer of 5 s. verticalAlignment: centred, or top where the page wants it.
    void CreateHintLine(Qt::Alignment verticalAlignment = Qt::AlignVCenter,
                        const QRect& geometry = {390, 605, 470, 20});
    // The cells of TopIconsLayout (Standard header): a program adds its own icons after the update icon.
    QHBoxLayout* TopIconCells() const { return m_iconCells; }

    bool event(QEvent* event) override;

private:
    PageHost& m_host;
    QEvent::Type m_iconMessage;
    QHBoxLayout* m_iconCells = nullptr;
};

// Constructs a form (a page, modal form or anything with FormCreate and LoadTexts), runs its FormCreate and then
// its LoadTexts, as the program's start-up creates every form.
template <typename T, typename... Args>
T* CreateForm(Args&&... args)
{
    T* form = new T(std::forward<Args>(args)...);
    form->FormCreate();
    form->LoadTexts();
    return form;
}

// A push button of a page's scene at a fixed place, with its object name and style; never a default button.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                        const QString& text = QString());
// A label likewise; its text is plain text, never markup.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// Any control likewise: object name, style (none when empty), place.
void PlaceControl(QWidget* control, const QString& name, const QString& styleLookup, const QRect& geometry);
template <typename T>
T* MakeControl(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry)
{
    auto* control = new T(parent);
    PlaceControl(control, name, styleLookup, geometry);
    return control;
}

// The "start" switch's press of a menu button: the first button of form named name + "button" with the style
// styleLookup (both without regard to case) is clicked when it is enabled; the search ends at that button. Nothing
// for an empty name.
void ClickMenuButton(QWidget* form, const QString& name, const QString& styleLookup);

} // namespace ui
