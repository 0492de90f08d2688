#pragma once

#include "shared/ui/Messages.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace ui {

class PageHost;

// A modal window of a program (the firmware upgrade page, the universal module dialog): a frameless dialog of the
// given size over the main window, centred on it whenever it opens. Its scene vgScene holds Background (the given
// style), which carries the title label "caption" at its top and the button "closebutton" at its top right.
// The close button, Escape and closing the window all run CloseButtonClick; ShowModal runs the window and gives
// the modal result that closed it.
//
// It is a form of the program like a page: registered in creation order, created with CreateForm (FormCreate,
// then LoadTexts, so it shows its English texts from creation), and it re-reads its texts on
// kTextsChangedMessage; other application messages go to HandleMessage.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    ModalForm(PageHost& host, const QString& formName, const QSize& size, const QString& backgroundStyle);
    ~ModalForm() override;

    PageHost& Host() const { return m_host; }

    QWidget* vgScene = nullptr;
    QFrame* Background = nullptr;
    QLabel* Caption = nullptr;          // object name "caption"
    QPushButton* CloseButton = nullptr; // object name "closebutton"

    virtual void FormCreate() {}
    // Applies every text of the form; must work on a fresh form.
    virtual void LoadTexts() {}

    // Shows the form modally; the result it was closed with. While the program ends on a signal it does not open
    // and gives Cancel (2).
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    // A result other than 0 (mrNone) closes the form with it.
    void SetModalResult(int result);

    // The close button, Escape, or the window's close: by default the result Cancel (2).
    virtual void CloseButtonClick();
    // A termination signal, with nobody to answer a question: by default the form closes with Cancel. A form whose
    // work must not be cut short finishes it first and closes itself then.
    virtual void EndOnSignal();

protected:
    virtual void HandleMessage(TAppMessage& message) { Q_UNUSED(message); }

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape and the window's close come here.
    void reject() override;

private:
    PageHost& m_host;
    int m_modalResult = 0;
};

} // namespace ui
