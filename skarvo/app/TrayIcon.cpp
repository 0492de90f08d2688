/*
 * Maps the tray interface onto Qt's QSystemTrayIcon by passing each call straight through and
 * re-emitting a click on a shown message as BalloonClicked.
 */
#include "skarvo/app/TrayIcon.h"

#include <QSystemTrayIcon>

namespace skarvo {

TSystemTrayIcon::TSystemTrayIcon(QObject* parent)
    : TTrayIcon(parent)
    , m_icon(new QSystemTrayIcon(this))
{
    // Signal-to-signal, so listeners see only TTrayIcon.
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::BalloonClicked);
}

void TSystemTrayIcon::SetIcon(const QIcon& icon) { m_icon->setIcon(icon); }
void TSystemTrayIcon::SetVisible(bool visible) { m_icon->setVisible(visible); }
bool TSystemTrayIcon::Visible() const { return m_icon->isVisible(); }
void TSystemTrayIcon::SetHint(const QString& hint) { m_icon->setToolTip(hint); }
QString TSystemTrayIcon::Hint() const { return m_icon->toolTip(); }
void TSystemTrayIcon::SetPopupMenu(QMenu* menu) { m_icon->setContextMenu(menu); }

void TSystemTrayIcon::ShowBalloon(const QString& title, const QString& text, TBalloonFlags flags)
{
    // bfError shows as Critical; any other flag shows as Information.
    m_icon->showMessage(title, text, flags == bfError ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
}

} // namespace skarvo
