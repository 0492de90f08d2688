/*
 * The login page's behaviour: it builds a title, a read-only PIN box and a keypad of ten digits
 * plus C and OK, and sends every keyboard press and every digit click through FormKeyDown as a
 * virtual-key code. FormKeyDown keeps m_typedPin, the digits, and the box, one mark per digit, in
 * step, and enables OK once the box holds five characters. Login hands the typed PIN to the user
 * collection and clears the entry. It then shows an error, logs a disabled user out again, or
 * opens the menu. FormShow clears the entry and, with the "pin" switch set, arms a timer that logs
 * in once with that PIN.
 */
#include "tolvane/shell/Login.h"

#include "shared/ui/Controls.h"
#include "shared/UiText.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tolvane {

namespace {

// The number of digits a PIN has: digit entry stops here, and OK is enabled only at exactly this
// length.
constexpr int kPinLength = 5;
// The mark shown in the box for each typed digit, so the box never shows the digits themselves.
constexpr QChar kShownDigit = QChar(0x25CF);

} // namespace

// Digits give 48-57, or 96-105 with the keypad modifier. For example "7" on the main row gives 55
// and on the numeric keypad 103.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Qt's digit keys are consecutive, so the offset from Key_0 is the digit itself.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (modifiers & Qt::KeypadModifier) ? 96 + (qtKey - Qt::Key_0) : 48 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Backspace:
        return 8;
    default:
        // 0 lies outside every code FormKeyDown handles, so an unknown key beeps.
        return 0;
    }
}

TLoginForm::TLoginForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("LoginForm"), QStringLiteral("RootLoginStyle"), THeader::None)
{
    TitleLabel = MakeLabel(vgScene, QStringLiteral("TitleLabel"), QStringLiteral("LabelLoginTitleStyle"),
                           {314, 138, 263, 34});
    ui::SetFont(TitleLabel, QStringLiteral("Arial"), 24);
    SubTitleLabel = MakeLabel(vgScene, QStringLiteral("SubTitleLabel"), QStringLiteral("LabelLoginStyle"),
                              {314, 185, 284, 27});
    ui::SetFont(SubTitleLabel, QStringLiteral("Arial"), 14, true);
    PinTextBox = new QLineEdit(vgScene);
    PinTextBox->setObjectName(QStringLiteral("PinTextBox"));
    PinTextBox->setGeometry(314, 212, 264, 30);
    ui::SetFont(PinTextBox, QStringLiteral("Arial"), 16);
    PinTextBox->setAlignment(Qt::AlignCenter);
    PinTextBox->setReadOnly(true);
    PinTextBox->setFocusPolicy(Qt::NoFocus);

    // Keypad grid: place maps digits 1-9 to places 0-8, three per row, and 0 to place 10. For
    // example 5 gives place 4, x 414, y 327, and 0 gives place 10, x 414, y 423, between C and OK.
    const int columns[] = {324, 414, 504};
    const int rows[] = {279, 327, 375, 423};
    const QString keypadStyle = QStringLiteral("ButtonKeypadStyle");
    for (int digit = 0; digit <= 9; ++digit) {
        const int place = digit == 0 ? 10 : digit - 1;
        auto* button = MakeButton(vgScene, QStringLiteral("Digit%1Button").arg(digit), keypadStyle,
                                  {columns[place % 3], rows[place / 3], 64, 28}, QString::number(digit));
        // The button is captured so the handler can read its caption.
        connect(button, &QPushButton::clicked, this, [this, button] { DigitButtonClick(button); });
        DigitButtons.append(button);
    }
    // The digits were appended in order from 0, so entry 0 is the "0" button.
    Digit0Button = DigitButtons[0];
    CButton = MakeButton(vgScene, QStringLiteral("CButton"), keypadStyle, {columns[0], rows[3], 64, 28},
                         QStringLiteral("C"));
    connect(CButton, &QPushButton::clicked, this, [this] { CButtonClick(); });
    OkButton = MakeButton(vgScene, QStringLiteral("OkButton"), keypadStyle, {columns[2], rows[3], 64, 28},
                          QStringLiteral("OK"));
    OkButton->setEnabled(false);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });

    // Key preview: the page sees every key before its controls do.
    vgScene->installEventFilter(this);
    // Only the widgets that exist at this point get the filter.
    for (QWidget* child : vgScene->findChildren<QWidget*>())
        child->installEventFilter(this);
    LoadTexts();
}

void TLoginForm::LoadTexts()
{
    const QString section = QStringLiteral("Login");
    TitleLabel->setText(UiText(section, QStringLiteral("Title"), QStringLiteral("Login")));
    SubTitleLabel->setText(UiText(section, QStringLiteral("SubTitle"), QStringLiteral("Enter PIN code then press OK")));
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    // Every key press on the scene or its children is consumed here, so no control acts on it
    // itself; other events go on to TPage.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(VirtualKeyOf(key->key(), key->modifiers()));
        return true;
    }
    return TPage::eventFilter(watched, event);
}

void TLoginForm::FormShow()
{
    // The entry is emptied and OK disabled on every show; focus goes to the "0" button.
    CButtonClick();
    OkButton->setEnabled(false);
    Digit0Button->setFocus();
    const QString pin = MainForm().App().CmdLineSwitches.pin;
    // m_autoLoginTimer stays set after it is first armed, so the switch's PIN is tried on the
    // first show only.
    if (pin.isEmpty() || m_autoLoginTimer)
        return;
    // The switch's PIN goes straight into m_typedPin, bypassing FormKeyDown, so the box stays
    // empty and no length check applies.
    m_typedPin = pin;
    m_autoLoginTimer = new QTimer(this);
    // A 1 ms single attempt is deferred to the event loop, so the login runs after the show has
    // finished rather than inside FormShow.
    m_autoLoginTimer->setInterval(1);
    connect(m_autoLoginTimer, &QTimer::timeout, this, [this] {
        // Stopped for good before the attempt, so an open pop-up of the attempt cannot let it fire again.
        m_autoLoginTimer->stop();
        Login(true);
    });
    m_autoLoginTimer->start();
}

void TLoginForm::FormKeyDown(int key)
{
    // Keypad codes move down by 48 onto the digit codes, e.g. keypad 7 (103) becomes 55.
    if (key >= 96 && key <= 105)
        key -= 48;
    bool handled = false;
    // A sixth digit is not handled and so beeps.
    if (key >= 48 && key <= 57 && m_typedPin.size() < kPinLength) {
        PinTextBox->setText(PinTextBox->text() + kShownDigit);
        // A digit's virtual-key code equals its character code, so 55 appends '7'.
        m_typedPin += QChar(key);
        handled = true;
    }
    // Enter with fewer than five digits beeps.
    if (key == 13 && OkButton->isEnabled()) {
        OkButtonClick();
        handled = true;
    }
    if (key == 27 || key == 46) {
        CButtonClick();
        handled = true;
    }
    // Backspace on an empty entry beeps.
    if (key == 8 && !m_typedPin.isEmpty()) {
        m_typedPin.chop(1);
        PinTextBox->setText(PinTextBox->text().chopped(1));
        handled = true;
    }
    if (handled)
        PinTextBox->update();
    else
        QApplication::beep();
    // OK follows the box's length, which has one mark per typed digit.
    OkButton->setEnabled(PinTextBox->text().size() == kPinLength);
}

void TLoginForm::DigitButtonClick(QPushButton* button)
{
    const QString caption = button->text();
    // The caption's first character code, e.g. 51 for "3", is that digit's virtual-key code, so
    // clicks and key presses share one path.
    if (!caption.isEmpty())
        FormKeyDown(caption[0].unicode());
}

// OK's state is left alone; FormShow and Login disable it themselves right after.
void TLoginForm::CButtonClick()
{
    m_typedPin.clear();
    PinTextBox->clear();
}

void TLoginForm::Login(bool automatic)
{
    global::TAppContext& app = MainForm().App();
    TUser* user = app.Users.Login(m_typedPin);
    // The entry is cleared right after the lookup whatever its result, so each attempt starts from
    // an empty box.
    CButtonClick();
    OkButton->setEnabled(false);
    if (!user) {
        MainForm().ShowError(QStringLiteral("%s"), UiText(QStringLiteral("Login"), QStringLiteral("InvalidPin"),
                                                          QStringLiteral("Invalid PIN")));
        return;
    }
    if (!user->enabled) {
        // A refused user never stays current, whatever Login did.
        app.Users.Logout();
        MainForm().ShowError(QStringLiteral("%s"), UiText(QStringLiteral("Login"), QStringLiteral("DisabledUser"),
                                                          QStringLiteral("Disabled user")));
        return;
    }
    // Without a menu form nothing further is shown.
    TMenuForm* menu = MainForm().MenuForm();
    if (!menu)
        return;
    // Reset enables the main buttons by the user's permissions and returns to tab 0.
    menu->Reset();
    const QString start = app.CmdLineSwitches.start;
    // Only the automatic login follows the "start" switch; ClickMenuButton checks the button's
    // enabled state and permission itself.
    if (automatic && !start.isEmpty())
        menu->ClickMenuButton(start);
    else
        MainForm().ShowPage(menu->vgScene);
}

} // namespace tolvane
