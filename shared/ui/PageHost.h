#pragma once

#include "platform/Format.h"
#include "shared/ui/MessagePopup.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace ui {

class PageFrame;

// A program's main window as its pages see it: the one top-level window that stays open. Pages are its hidden
// children; it shows one at a time and puts the message pop-up over the current one. Main thread only.
class PageHost : public QWidget {
    Q_OBJECT
public:
    explicit PageHost(Qt::WindowFlags flags);
    ~PageHost() override;

    // Shows the page that owns scene: the page becomes a visible child filling the window, runs FormShow, its
    // scene takes the focus, and the page shown before is hidden and runs FormHide. Nothing when that page is the
    // current one already, or scene belongs to no page.
    void ShowPage(QWidget* scene);
    // Hides the current page and runs its FormHide, as a page change would, leaving no page current: the window
    // is closing. Nothing without a current page.
    void LeaveCurrentPage();
    // Prepares the menu page and shows it; the target of every Home button.
    virtual void ShowMainMenu() = 0;
    // The menu page's scene, where Back leads; null before the menu exists.
    virtual QWidget* MenuScene() const = 0;

    // The modal message pop-up (RunMessagePopup) over the current page, owned by it, titled with the product name;
    // the current scene is disabled meanwhile. Returns the pressed button's result.
    int MessageDialog(int kind, uint32_t buttons, const QString& text);
    // The wrappers fill a printf-style format ("%s" text, "%d" integer). A format that does not fit its arguments
    // is shown as it stands; a translated format goes through UiFormat (shared/UiText.h) first. A text that is no
    // format (an exception's message) is passed as the argument of "%s".
    template <typename... Args>
    int ShowError(const QString& format, const Args&... args)
    {
        return MessageDialog(mtError, mbOK, platform::formatChecked(format, format, args...));
    }
    template <typename... Args>
    int ShowInformation(const QString& format, const Args&... args)
    {
        return MessageDialog(mtInformation, mbOK, platform::formatChecked(format, format, args...));
    }
    template <typename... Args>
    int AskConfirmation(uint32_t buttons, const QString& format, const Args&... args)
    {
        return MessageDialog(mtConfirmation, buttons, platform::formatChecked(format, format, args...));
    }

    // The current page and its scene (null until the first ShowPage). A program with overlay pages moves
    // currentScene to the overlay's scene while the overlay is up.
    PageFrame* currentPage = nullptr;
    QPointer<QWidget> currentScene;

protected:
    // The pop-ups' title.
    virtual QString ProductName() const = 0;
};

// The page (form) that owns a scene; null when the widget is no page's scene.
PageFrame* PageOfScene(QWidget* scene);

} // namespace ui
