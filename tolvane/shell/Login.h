#pragma once

#include "tolvane/shell/Page.h"

#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tolvane {

// The login page: a five-digit PIN typed on the keypad or the keyboard logs a user in. With the "pin" switch
// the first show logs in once with that PIN, and "start" then presses a menu button.
class TLoginForm : public TPage {
    Q_OBJECT
public:
    explicit TLoginForm(TMainForm& mainForm);

    QLabel* TitleLabel = nullptr;
    QLabel* SubTitleLabel = nullptr;
    QLineEdit* PinTextBox = nullptr;
    QList<QPushButton*> DigitButtons; // "0" to "9"; object names Digit0Button to Digit9Button
    QPushButton* CButton = nullptr;
    QPushButton* Digit0Button = nullptr;
    QPushButton* OkButton = nullptr;

    void FormShow() override;
    // A key by its virtual-key code (digits 48-57, numeric keypad 96-105, Enter 13, Escape 27, Delete 46,
    // Backspace 8); any other key beeps.
    void FormKeyDown(int key);
    void DigitButtonClick(QPushButton* button);
    void CButtonClick();
    void OkButtonClick() { Login(false); }
    void LoadTexts() override;

    // The digits typed so far (not what the box shows).
    QString TypedPin() const { return m_typedPin; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Login(bool automatic);

    QString m_typedPin;
    QTimer* m_autoLoginTimer = nullptr;
};

// The virtual-key code of a Qt key press; 0 for keys the login page does not know.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace tolvane
