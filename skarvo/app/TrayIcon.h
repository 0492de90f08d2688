#pragma once

#include <QObject>
#include <QString>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace skarvo {

// The agent's icon in the notification area, as the main window uses it; tests put a recording one in its place.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    enum TBalloonFlags { bfInfo, bfError };

    using QObject::QObject;

    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void SetHint(const QString& hint) = 0;
    virtual QString Hint() const = 0;
    virtual void SetPopupMenu(QMenu* menu) = 0;
    virtual void ShowBalloon(const QString& title, const QString& text, TBalloonFlags flags) = 0;

    // Which managed product a click on the balloon installs.
    int Tag = 0;

Q_SIGNALS:
    void BalloonClicked();
};

// The tray icon of the desktop. Without a notification area it still takes every call; balloons then show nowhere.
class TSystemTrayIcon final : public TTrayIcon {
    Q_OBJECT
public:
    explicit TSystemTrayIcon(QObject* parent = nullptr);

    void SetIcon(const QIcon& icon) override;
    void SetVisible(bool visible) override;
    bool Visible() const override;
    void SetHint(const QString& hint) override;
    QString Hint() const override;
    void SetPopupMenu(QMenu* menu) override;
    void ShowBalloon(const QString& title, const QString& text, TBalloonFlags flags) override;

private:
    QSystemTrayIcon* m_icon;
};

} // namespace skarvo
