/*
 * Builds borderless translucent floating windows that hold a centred, shadowed background, and
 * centres them on the primary screen. TSplashForm builds itself with MakeFloatingWindow, puts the
 * product-name label on the returned background and refreshes that label on every show through its
 * productName callback.
 */
#include "shared/ui/Splash.h"

#include "shared/ui/Controls.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <cmath>
#include <numbers>

namespace ui {

void CentreOnScreen(QWidget* window)
{
    // Without a primary screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an available area centred at (960, 520), a 360 x 184 window moves to (780, 428).
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

QWidget* MakeFloatingWindow(QWidget* form, int w, int h, int bw, int bh, const QString& backgroundStyle)
{
    form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    form->setAttribute(Qt::WA_TranslucentBackground);
    // The fixed size must be set before CentreOnScreen at the end, which centres by width and
    // height.
    form->setFixedSize(w, h);
    auto* scene = new QWidget(form);
    scene->setObjectName(QStringLiteral("vgScene"));
    scene->setGeometry(0, 0, w, h);
    auto* background = new QFrame(scene);
    background->setObjectName(QStringLiteral("Background"));
    SetStyleLookup(background, backgroundStyle);
    // The splash's 320 x 144 background in a 360 x 184 window sits at (20, 20), leaving a margin
    // for the shadow.
    background->setGeometry((w - bw) / 2, (h - bh) / 2, bw, bh);
    auto* shadow = new QGraphicsDropShadowEffect(background);
    const double distance = 3.0;
    const double direction = 45.0 * std::numbers::pi / 180.0;
    // A distance of 3 at 45 degrees gives an offset of about (2.12, 2.12), down and to the right.
    shadow->setOffset(distance * std::cos(direction), distance * std::sin(direction));
    shadow->setBlurRadius(0.8 * 10.0);
    // 0.9 * 255 truncates to alpha 229.
    shadow->setColor(QColor(0, 0, 0, int(0.9 * 255)));
    background->setGraphicsEffect(shadow);
    CentreOnScreen(form);
    return background;
}

} // namespace ui

TSplashForm::TSplashForm(std::function<QString()> productName, QWidget* parent)
    : QWidget(parent), m_productName(std::move(productName))
{
    setObjectName(QStringLiteral("SplashForm"));
    QWidget* background = ui::MakeFloatingWindow(this, 360, 184, 320, 144, QStringLiteral("RootSplashScreenStyle"));
    ProductNameText = new QLabel(background);
    ProductNameText->setObjectName(QStringLiteral("ProductNameText"));
    ProductNameText->setGeometry(25, 82, 280, 26);
    ProductNameText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ProductNameText->setStyleSheet(QStringLiteral("color: white;"));
}

void TSplashForm::showEvent(QShowEvent* event)
{
    // The label text is set before the base show handling runs.
    FormShow();
    QWidget::showEvent(event);
}

// A null callback shows an empty name.
void TSplashForm::FormShow() { ProductNameText->setText(m_productName ? m_productName() : QString()); }
