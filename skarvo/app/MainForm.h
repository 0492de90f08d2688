#pragma once

#include "skarvo/app/TrayIcon.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class TUiTextHandler;

namespace platform {
class WindowRecordReceiver;
}

namespace skarvo {

class TSkarvoUpdaterThread;

// The agent's identity from its resource library.
struct TSkarvoConfig {
    QString companyName;
    std::int32_t companyNumber = 0;
    QString publisherName;
    QString productName;
    std::int32_t productId = 0;
    QString productUpdateKey;
    QString registryKeyName; // of the managed products under Software/<company>
    QString productVersion;  // of the agent's own executable
    QString appDataDir;      // "<local application data>/<company> <product name>", the agent's own log
};

// The agent's main window: never shown, it owns the tray icon's menu, keeps the preferences, turns the update
// thread's notices into install items and balloons and starts installers. Main thread only.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    struct TOptions {
        // The agent's resource library; empty for "SkarvoR" beside the executable.
        QString resourceLibraryPath;
        // The process's update thread, asked once the start-up has read everything it needs; created not started.
        std::function<TSkarvoUpdaterThread*()> updater;
    };

    // A managed product with its install item; its index in the list is the item's tag.
    struct TProductEntry {
        QString name;
        QString data;
        QAction* installItem = nullptr;
    };

    TMainForm(TUiTextHandler& texts, TTrayIcon& trayIcon, TOptions options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start-up: identity, managed products, preferences and language, menu, update thread, tray icon. When the
    // resource library cannot be read, QuitRequested follows and nothing else happens.
    void FormCreate();
    bool LoadResourceLibrary();
    bool LoadManagedProducts();
    bool LoadPreferences();
    bool SavePreferences();
    // The texts of the chosen language (the text handler's notice).
    void LoadTexts();
    // An update notice from the window channel; the answer is 0.
    std::int32_t WMCopyData(const QByteArray& record);

    void CheckPeriodMenuItemClick(QAction* item);
    void CheckNowMenuItemClick();
    // tag: an install item's own, or the tray icon's for a click on a balloon.
    void InstallNewVersionsMenuItemClick(int tag);
    void ExitMenuItemClick();

    // The tag of a menu item.
    static int Tag(const QAction* item);
    // The window channel's endpoint; empty while not listening.
    QString EndpointPath() const;

    TSkarvoConfig Config;
    std::vector<TProductEntry> ManagedProducts;
    int UpdateCheckPeriod = 1;
    QDateTime LastUpdateCheck; // invalid for never
    std::vector<std::pair<QString, QString>> NotifiedVersions;

    QMenu* PopupMenu = nullptr;
    QMenu* CheckPeriodMenu = nullptr;
    QAction* CheckPeriodMenuItem = nullptr;
    QAction* Check1DayMenuItem = nullptr;
    QAction* Check1WeekMenuItem = nullptr;
    QAction* Check1MonthMenuItem = nullptr;
    QAction* CheckNeverMenuItem = nullptr;
    QAction* CheckNowMenuItem = nullptr;
    QAction* SeparatorMenuItem1 = nullptr;
    QAction* SeparatorMenuItem2 = nullptr;
    QAction* ExitMenuItem = nullptr;

Q_SIGNALS:
    void QuitRequested();

protected:
    // FormClose: the time of the last check and the preferences are saved, then the program ends.
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, int tag);
    void SetCaption(const QString& caption);
    QString NotifiedVersion(const QString& productName) const;
    void SetNotifiedVersion(const QString& productName, const QString& version);
    void UpdateSeparator();

    TUiTextHandler& m_texts;
    TTrayIcon& m_tray;
    TOptions m_options;
    TSkarvoUpdaterThread* m_updater = nullptr;
    platform::WindowRecordReceiver* m_channel = nullptr;
    bool m_listening = false;
    QActionGroup* m_periodGroup = nullptr;
    QAction* m_checkedPeriodItem = nullptr;
};

// ISO 8601 text of a local date-time with milliseconds and its offset from UTC ("Z" for none).
QString LocalIsoText(const QDateTime& time);

} // namespace skarvo
