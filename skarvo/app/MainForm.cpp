/*
 * Runs an invisible window behind a tray icon that drives a background updater thread and reacts
 * to its notifications. The constructor builds the popup menu and the record channel. FormCreate
 * must then be called: it loads the resource library, the managed products and the preferences in
 * that order, then starts listening, adds one hidden install item per product, configures the
 * updater and starts it. Each notification record comes in through WMCopyData, which shows or
 * hides install items and balloons. Preferences are saved after a period change, after a
 * new-version balloon and on close.
 */
#include "skarvo/app/MainForm.h"

#include "platform/LanguageIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Settings.h"
#include "platform/WindowChannel.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "skarvo/app/SkarvoUpdater.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>

#include <cstdlib>

namespace skarvo {

namespace {

const QString kDefaultCaption = QStringLiteral("Tevra Software updater agent");
const QString kMenuSection = QStringLiteral("PopupMenu");
const QString kNotificationSection = QStringLiteral("Notification");
const QString kManagedProducts = QStringLiteral("Managed products");
const QString kNotifiedVersions = QStringLiteral("Notified versions");
const QString kUpdateCheckPeriod = QStringLiteral("UpdateCheckPeriod");
const QString kLastUpdateCheck = QStringLiteral("LastUpdateCheck");
constexpr quint32 kNotificationKind = 1;

// Unparsable text gives 0, so an empty or malformed number field becomes 0.
std::int32_t ToInt(const QString& text)
{
    bool ok = false;
    const std::int32_t value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// The fixed items whose captions come from the language file: object name, text key, English default.
struct TItemText {
    // A pointer to member applied to this form lets one table set the English captions in the
    // constructor and the localized ones in LoadTexts.
    QAction* TMainForm::*item;
    const char* key;
    const char* caption;
};

const TItemText kItemTexts[] = {
    {&TMainForm::CheckPeriodMenuItem, "CheckPeriod", "Check for updates"},
    {&TMainForm::Check1DayMenuItem, "Check1Day", "every day"},
    {&TMainForm::Check1WeekMenuItem, "Check1Week", "once a week"},
    {&TMainForm::Check1MonthMenuItem, "Check1Month", "once a month"},
    {&TMainForm::CheckNeverMenuItem, "CheckNever", "never"},
    {&TMainForm::CheckNowMenuItem, "CheckNow", "Check now"},
    {&TMainForm::ExitMenuItem, "Exit", "Exit"},
};

} // namespace

// Examples: an offset of +5400 s is 90 minutes and gives "+01:30"; -18000 s gives "-05:00"; 0
// gives a trailing 'Z'. LoadPreferences reads this text back with Qt::ISODateWithMs.
QString LocalIsoText(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    return text + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

TMainForm::TMainForm(TUiTextHandler& texts, TTrayIcon& trayIcon, TOptions options, QWidget* parent)
    : QWidget(parent)
    , m_texts(texts)
    , m_tray(trayIcon)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("MainForm"));
    // Off the taskbar and never shown.
    setAttribute(Qt::WA_DontShowOnScreen);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    CheckPeriodMenu = new QMenu(PopupMenu);
    CheckPeriodMenu->setObjectName(QStringLiteral("CheckPeriodMenu"));
    CheckPeriodMenuItem = CheckPeriodMenu->menuAction();
    CheckPeriodMenuItem->setObjectName(QStringLiteral("CheckPeriodMenuItem"));
    CheckPeriodMenuItem->setData(0);
    PopupMenu->addAction(CheckPeriodMenuItem);

    // Exclusive, so checking one period item unchecks the others.
    m_periodGroup = new QActionGroup(this);
    m_periodGroup->setExclusive(true);
    // Each period item's data is the value stored as UpdateCheckPeriod; FormCreate checks the item
    // whose data matches the loaded period.
    Check1DayMenuItem = AddItem(CheckPeriodMenu, "Check1DayMenuItem", QString(), 1);
    Check1WeekMenuItem = AddItem(CheckPeriodMenu, "Check1WeekMenuItem", QString(), 2);
    Check1MonthMenuItem = AddItem(CheckPeriodMenu, "Check1MonthMenuItem", QString(), 3);
    CheckNeverMenuItem = AddItem(CheckPeriodMenu, "CheckNeverMenuItem", QString(), 0);
    for (QAction* item : {Check1DayMenuItem, Check1WeekMenuItem, Check1MonthMenuItem, CheckNeverMenuItem}) {
        item->setCheckable(true);
        m_periodGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { CheckPeriodMenuItemClick(item); });
    }
    // Matches the default period of 1 that LoadPreferences starts from.
    Check1DayMenuItem->setChecked(true);
    // Remembered so that a failed save can restore the mark of the period in force.
    m_checkedPeriodItem = Check1DayMenuItem;

    CheckNowMenuItem = AddItem(PopupMenu, "CheckNowMenuItem", QString(), 0);
    connect(CheckNowMenuItem, &QAction::triggered, this, [this] { CheckNowMenuItemClick(); });
    SeparatorMenuItem1 = PopupMenu->addSeparator();
    SeparatorMenuItem1->setObjectName(QStringLiteral("SeparatorMenuItem1"));
    SeparatorMenuItem1->setData(0);
    // Hidden until UpdateSeparator finds a visible install item.
    SeparatorMenuItem1->setVisible(false);
    SeparatorMenuItem2 = PopupMenu->addSeparator();
    SeparatorMenuItem2->setObjectName(QStringLiteral("SeparatorMenuItem2"));
    SeparatorMenuItem2->setData(0);
    ExitMenuItem = AddItem(PopupMenu, "ExitMenuItem", QString(), 0);
    connect(ExitMenuItem, &QAction::triggered, this, [this] { ExitMenuItemClick(); });
    // English captions until LoadTexts replaces them.
    for (const TItemText& text : kItemTexts)
        (this->*text.item)->setText(QString::fromLatin1(text.caption));

    m_tray.SetHint(kDefaultCaption);
    m_tray.SetPopupMenu(PopupMenu);
    // m_tray.Tag holds the product index of the last balloon shown, so a balloon click installs
    // that product.
    connect(&m_tray, &TTrayIcon::BalloonClicked, this, [this] { InstallNewVersionsMenuItemClick(m_tray.Tag); });

    // Accepts records of kNotificationKind with the fixed notification size and passes each one to
    // WMCopyData.
    m_channel = new platform::WindowRecordReceiver(
        QStringLiteral("TMainForm"), kNotificationKind, TSkarvoUpdaterThread::TUpdateNotification::kSize,
        [this](const QByteArray& record) { return WMCopyData(record); }, this);
    // Once the main loop is over, the main thread waits for the update thread: the thread must find nobody to notify
    // here rather than wait for this window.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // With m_listening false, a later SetCaption no longer opens the channel again.
            m_listening = false;
            m_channel->close();
        });
    SetCaption(kDefaultCaption);
    // The destructor clears this notifier, so no language change reaches a destroyed form.
    m_texts.SetTextsChangedNotifier([this] { LoadTexts(); });
}

TMainForm::~TMainForm()
{
    m_texts.SetTextsChangedNotifier({});
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption, int tag)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    // The data holds the item's tag, which Tag reads back; Tag gives 0 for a null item.
    item->setData(tag);
    return item;
}

int TMainForm::Tag(const QAction* item)
{
    return item ? item->data().toInt() : 0;
}

QString TMainForm::EndpointPath() const
{
    return m_channel ? m_channel->endpointPath() : QString();
}

// Other programs find the window by its caption: it listens again under every new one.
void TMainForm::SetCaption(const QString& caption)
{
    // Until FormCreate sets m_listening, only the title changes. Afterwards the updater is also
    // given the new endpoint, so its notifications keep reaching this window.
    setWindowTitle(caption);
    if (!m_channel || !m_listening)
        return;
    m_channel->listen(caption);
    if (m_updater)
        m_updater->SetOwnWindow(m_channel->endpointPath());
}

void TMainForm::FormCreate()
{
    // The loaders run in order and stop at the first failure. The quit request is queued, so it is
    // handled by the event loop after FormCreate has returned.
    if (!LoadResourceLibrary() || !LoadManagedProducts() || !LoadPreferences()) {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT QuitRequested(); }, Qt::QueuedConnection);
        return;
    }
    // Other programs reach the window from here on, under the caption the texts gave it.
    m_listening = true;
    SetCaption(windowTitle());

    // If no item matches the loaded period, the day item stays checked and remembered.
    for (QAction* item : CheckPeriodMenu->actions()) {
        if (Tag(item) == UpdateCheckPeriod) {
            item->setChecked(true);
            m_checkedPeriodItem = item;
            break;
        }
    }

    // Trace: the actions are period menu, check now, separator 1, separator 2, exit, so
    // separatorAt is 2. Item 0 goes before the action at 3, separator 2, and item 1 before the
    // action at 4, again separator 2. The install items thus sit in product order between the two
    // separators.
    const qsizetype separatorAt = PopupMenu->actions().indexOf(SeparatorMenuItem1);
    for (std::size_t i = 0; i < ManagedProducts.size(); ++i) {
        auto* item = new QAction(PopupMenu);
        item->setObjectName(QStringLiteral("InstallMenuItem%1").arg(i));
        // The data is the index into ManagedProducts that InstallNewVersionsMenuItemClick and
        // m_tray.Tag use.
        item->setData(int(i));
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, item] { InstallNewVersionsMenuItemClick(Tag(item)); });
        PopupMenu->insertAction(PopupMenu->actions().at(separatorAt + 1 + qsizetype(i)), item);
        ManagedProducts[i].installItem = item;
    }

    // Every setting below is given before start(), so the thread begins fully configured.
    m_updater = m_options.updater();
    TUpdaterProgramInfo program;
    program.companyName = Config.companyName;
    program.publisherName = Config.publisherName;
    program.productName = Config.productName;
    program.productId = Config.productId;
    program.productUpdateKey = Config.productUpdateKey;
    program.productVersion = Config.productVersion;
    program.repositoryDir = Config.appDataDir;
    program.executablePath = QCoreApplication::applicationFilePath();
    m_updater->SetProgram(program);
    m_updater->SetServer(ReadUpdateServerSettings(Config.companyName, Config.registryKeyName));
    std::vector<TManagedProduct> products;
    for (const TProductEntry& entry : ManagedProducts)
        products.push_back({entry.name, entry.data});
    m_updater->SetManagedProducts(std::move(products));
    m_updater->SetOwnWindow(EndpointPath());
    TSkarvoUpdaterThread::SetCheckPeriod(m_updater, UpdateCheckPeriod);
    m_updater->SetLastCheck(LastUpdateCheck);
    m_updater->start();

    m_tray.SetIcon(QGuiApplication::windowIcon());
    m_tray.SetVisible(true);
}

bool TMainForm::LoadResourceLibrary()
{
    platform::ResourceLibrary library;
    const QString path = m_options.resourceLibraryPath.isEmpty()
        ? platform::ResourceLibrary::pathBesideExecutable(QStringLiteral("SkarvoR"))
        : m_options.resourceLibraryPath;
    // load returns error text, and any text means failure.
    if (!library.load(path).isEmpty())
        return false;
    const QString identity = library.string(100);
    const QString product = library.string(101);
    Config.registryKeyName = library.string(102);
    library.clear();

    QString number;
    // Each resource string holds three ';'-separated fields, the middle one a number read by
    // ToInt.
    SplitText(identity, u';', {&Config.companyName, &number, &Config.publisherName});
    Config.companyNumber = ToInt(number);
    number.clear();
    SplitText(product, u';', {&Config.productName, &number, &Config.productUpdateKey});
    Config.productId = ToInt(number);
    Config.productVersion =
        GetFileVersionText(QCoreApplication::applicationFilePath(), QStringLiteral("FixedProductVersion"), 0);
    const QString localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // For example, GenericDataLocation plus "/" plus company name, a space and product name.
    Config.appDataDir = localData + u'/' + Config.companyName + u' ' + Config.productName;
    // A fresh profile may lack the local data folder itself.
    if (!localData.isEmpty())
        QDir().mkpath(Config.appDataDir);
    return true;
}

bool TMainForm::LoadManagedProducts()
{
    ManagedProducts.clear();
    // Without a registry key name there are no managed products, and loading still succeeds.
    if (Config.registryKeyName.isEmpty())
        return true;
    const platform::MachineSettings machine(Config.companyName, Config.registryKeyName);
    for (const platform::SettingsKey::Value& value : machine.values(kManagedProducts))
        ManagedProducts.push_back({value.name, value.data, nullptr});
    return true;
}

bool TMainForm::LoadPreferences()
{
    m_texts.SelectLanguage(platform::userDefaultLanguageId(), true);

    // Defaults come first, so an unreadable store or an absent value leaves these in force.
    UpdateCheckPeriod = 1;
    LastUpdateCheck = QDateTime();
    NotifiedVersions.clear();

    const platform::UserSettings user(Config.companyName, Config.productName);
    if (!user.readable())
        return true;
    // A value that cannot be read ends the reading; what was read before stays.
    if (user.contains(kUpdateCheckPeriod)) {
        const std::optional<int> period = user.readInteger(kUpdateCheckPeriod);
        if (!period)
            return true;
        UpdateCheckPeriod = *period;
    }
    if (const std::optional<QString> text = user.readString(kLastUpdateCheck)) {
        const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (!time.isValid())
            return true;
        // Kept in local time, the form LocalIsoText writes back.
        LastUpdateCheck = time.toLocalTime();
    }
    for (const platform::SettingsKey::Value& value : user.values(kNotifiedVersions))
        NotifiedVersions.emplace_back(value.name, value.data);
    return true;
}

bool TMainForm::SavePreferences()
{
    platform::UserSettings user(Config.companyName, Config.productName);
    // Each write runs only while every earlier one succeeded, and the result is false after the
    // first failure.
    bool ok = user.writeInteger(kUpdateCheckPeriod, UpdateCheckPeriod);
    // A check that never happened is stored as no value.
    ok = ok
        && (LastUpdateCheck.isValid() ? user.writeString(kLastUpdateCheck, LocalIsoText(LastUpdateCheck))
                                      : user.remove(kLastUpdateCheck));
    for (const auto& [product, version] : NotifiedVersions)
        ok = ok && user.writeString(kNotifiedVersions, product, version);
    return ok;
}

void TMainForm::LoadTexts()
{
    // The caption, and so the listening name and the tray hint, becomes company name, " - " and
    // product name.
    SetCaption(Config.companyName + QStringLiteral(" - ") + Config.productName);
    m_tray.SetHint(windowTitle());
    for (const TItemText& text : kItemTexts) {
        (this->*text.item)->setText(
            UiText(kMenuSection, QString::fromLatin1(text.key), QString::fromLatin1(text.caption)));
    }
}

std::int32_t TMainForm::WMCopyData(const QByteArray& bytes)
{
    using TUpdateNotification = TSoftwareUpdaterThread::TUpdateNotification;
    // Every path returns 0; only a record that parses and an existing updater lead to any action.
    const std::optional<TUpdateNotification> record = TUpdateNotification::FromBytes(bytes);
    if (!m_updater || !record)
        return 0;

    if (record->senderProductId != Config.productId) {
        // Another program changed a repository: every product is scanned again, and only this window hears of it.
        m_updater->Request(uaLocalRescan, 1);
        return 0;
    }

    const QString productName = record->ProductName();
    if (!productName.isEmpty()) {
        TProductEntry* product = nullptr;
        for (TProductEntry& entry : ManagedProducts) {
            // Products match by name regardless of case; a record for an unknown product is
            // ignored.
            if (entry.name.compare(productName, Qt::CaseInsensitive) == 0) {
                product = &entry;
                break;
            }
        }
        if (!product)
            return 0;
        if (record->state == usInstallerReady) {
            const QString version = m_updater->GetInstallerVersionText(product->name, 0);
            product->installItem->setText(
                UiFormat(kMenuSection, QStringLiteral("Install"), QStringLiteral("Install %s %s..."), product->name,
                         version));
            product->installItem->setVisible(true);
            const QString fullVersion = m_updater->GetInstallerVersionText(product->name, 2);
            // A version is announced once. Example: with "2.1" noted for a product and the
            // installer also at "2.1", an automatic check only shows the menu item, while a user
            // check shows the balloon again.
            if (fullVersion != NotifiedVersion(product->name) || record->action == uaUserCheck) {
                m_tray.ShowBalloon(product->name,
                                   UiFormat(kNotificationSection, QStringLiteral("NewVersion"),
                                            QStringLiteral("Version %s is available and ready to be installed.\n"
                                                           "Click to continue."),
                                            version),
                                   TTrayIcon::bfInfo);
                m_tray.Tag = Tag(product->installItem);
                SetNotifiedVersion(product->name, fullVersion);
                // Saved at once, so the version is not announced again after a restart.
                SavePreferences();
            }
        } else if (record->state == usNoInstaller) {
            product->installItem->setVisible(false);
        }
    } else {
        // A record without a product name reports the check as a whole; it makes a balloon only
        // for a check the user asked for.
        if (record->action == uaUserCheck) {
            if (record->state == usNoInstaller) {
                m_tray.ShowBalloon(UiText(kNotificationSection, QStringLiteral("VersionUpdatedTitle"),
                                          QStringLiteral("No newer version found")),
                                   UiText(kNotificationSection, QStringLiteral("VersionUpdated"),
                                          QStringLiteral("You are running the latest version of the software.")),
                                   TTrayIcon::bfInfo);
            } else {
                m_tray.ShowBalloon(UiText(kNotificationSection, QStringLiteral("RemoteErrorTitle"),
                                          QStringLiteral("No newer versions are available")),
                                   UiText(kNotificationSection, QStringLiteral("RemoteError"),
                                          QStringLiteral("An error occurred while connecting to the update server.")),
                                   TTrayIcon::bfError);
            }
        }
        // Every install item is hidden until the next ready-installer record.
        for (const TProductEntry& entry : ManagedProducts)
            entry.installItem->setVisible(false);
    }
    // Refreshed after any change to the install items.
    UpdateSeparator();
    return 0;
}

void TMainForm::UpdateSeparator()
{
    bool anyVisible = false;
    for (const TProductEntry& entry : ManagedProducts)
        anyVisible = anyVisible || entry.installItem->isVisible();
    SeparatorMenuItem1->setVisible(anyVisible);
}

QString TMainForm::NotifiedVersion(const QString& productName) const
{
    // Matches regardless of case; an empty text means the product was never announced.
    for (const auto& [product, version] : NotifiedVersions) {
        if (product.compare(productName, Qt::CaseInsensitive) == 0)
            return version;
    }
    return {};
}

void TMainForm::SetNotifiedVersion(const QString& productName, const QString& version)
{
    // Updates the first match, or appends one entry for a new product.
    for (auto& [product, noted] : NotifiedVersions) {
        if (product.compare(productName, Qt::CaseInsensitive) == 0) {
            noted = version;
            return;
        }
    }
    NotifiedVersions.emplace_back(productName, version);
}

void TMainForm::CheckPeriodMenuItemClick(QAction* item)
{
    const int previous = UpdateCheckPeriod;
    UpdateCheckPeriod = Tag(item);
    // Saves before the mark is confirmed. On failure, the exclusive group has already moved the
    // check to the clicked item, so the previous item is checked again.
    if (SavePreferences()) {
        item->setChecked(true);
        m_checkedPeriodItem = item;
    } else {
        // The period in force stays, and so does its mark.
        UpdateCheckPeriod = previous;
        m_checkedPeriodItem->setChecked(true);
    }
    // The updater always gets the period that is in force after the save attempt.
    if (m_updater)
        TSkarvoUpdaterThread::SetCheckPeriod(m_updater, UpdateCheckPeriod);
}

void TMainForm::CheckNowMenuItemClick()
{
    if (m_updater)
        m_updater->Request(uaUserCheck, 3);
}

void TMainForm::InstallNewVersionsMenuItemClick(int tag)
{
    // Rejects a tag outside ManagedProducts, such as one left in m_tray.Tag from before.
    if (!m_updater || tag < 0 || std::size_t(tag) >= ManagedProducts.size())
        return;
    m_updater->RunInstaller(ManagedProducts[std::size_t(tag)].name, false);
}

void TMainForm::ExitMenuItemClick()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!m_updater)
        return;
    // The last check time is taken from the updater and saved, and QuitRequested is emitted only
    // when an updater exists.
    LastUpdateCheck = m_updater->LastCheck();
    SavePreferences();
    Q_EMIT QuitRequested();
}

} // namespace skarvo
