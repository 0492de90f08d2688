/*
 * Builds a frameless modal dialog with a scene, a styled background, a caption and a close button,
 * and runs it with exec. The close button, Escape and the window's close go through
 * CloseButtonClick, and a termination signal through EndOnSignal. By default all of them end in
 * SetModalResult. Application messages are taken in event: the texts message goes to LoadTexts and
 * every other one to HandleMessage.
 */
#include "shared/ui/ModalForm.h"

#include "platform/TerminationSignal.h"
#include "shared/ui/Controls.h"
#include "shared/ui/MessagePopup.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PageHost.h"

#include <QLabel>
#include <QPushButton>

namespace ui {

ModalForm::ModalForm(PageHost& host, const QString& formName, const QSize& size, const QString& backgroundStyle)
    : QDialog(&host, Qt::Dialog | Qt::FramelessWindowHint), m_host(host)
{
    setObjectName(formName);
    setModal(true);
    setFixedSize(size);
    vgScene = new QWidget(this);
    vgScene->setObjectName(QStringLiteral("vgScene"));
    vgScene->setGeometry(0, 0, size.width(), size.height());
    Background = new QFrame(vgScene);
    Background->setObjectName(QStringLiteral("Background"));
    SetStyleLookup(Background, backgroundStyle);
    Background->setGeometry(0, 0, size.width(), size.height());
    Caption = MakeLabel(Background, QStringLiteral("caption"), QStringLiteral("LabelCaptionStyle"),
                        {20, 6, size.width() - 80, 30});
    CloseButton = MakeButton(Background, QStringLiteral("closebutton"), QStringLiteral("ButtonCloseStyle"),
                             {size.width() - 40, 8, 26, 26}, QStringLiteral("\u00D7"));
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    RegisterForm(this);
}

ModalForm::~ModalForm() = default;

int ModalForm::ShowModal()
{
    // Reset before the signal check, so ModalResult never reports a previous run's answer when the
    // form does not open.
    m_modalResult = mrNone;
    if (platform::terminationRequested())
        return mrCancel;
    return exec();
}

void ModalForm::SetModalResult(int result)
{
    m_modalResult = result;
    // mrNone leaves the dialog open; only a real result reaches done and ends exec with it.
    if (result != mrNone)
        done(result);
}

void ModalForm::CloseButtonClick() { SetModalResult(mrCancel); }

void ModalForm::EndOnSignal() { SetModalResult(mrCancel); }

void ModalForm::reject() { CloseButtonClick(); }

bool ModalForm::event(QEvent* event)
{
    if (IsAppMessage(event)) {
        auto& message = *static_cast<TAppMessage*>(event);
        if (message.type() == kTextsChangedMessage)
            LoadTexts();
        else
            HandleMessage(message);
        // Every application message counts as handled, so none of them reaches QDialog::event.
        return true;
    }
    return QDialog::event(event);
}

void ModalForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QWidget* window = m_host.window();
    // Recentred on the host's top-level window each time it is shown: a 500 x 300 form over a
    // window centred at (445, 320) moves to (195, 170).
    move(window->geometry().center() - QPoint(width() / 2, height() / 2));
}

} // namespace ui
