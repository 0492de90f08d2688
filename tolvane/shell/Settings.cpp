/*
 * Builds and runs the settings page: six tabs for bill-of-energy costs, language and software
 * update, CSV options, update notes, users, and backup and restore. Edits go into the shared
 * application settings under SettingsLock, and SaveSettings then writes them out. Each tab's Save
 * button is enabled by any change and disabled after a successful save. FormShow refills every tab
 * and disables the buttons after the fill, whose own change signals would enable them. The update
 * part is handed to ui::SwInfoTabs, which needs the update row built on the software tab. Backup
 * and restore run from timers that stop on their first tick and stop the recorder and downloader
 * threads before the database files are touched.
 */
#include "tolvane/shell/Settings.h"

#include "shared/ui/Controls.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Recorder.h"
#include "tolvane/shell/Backup.h"
#include "tolvane/shell/MainForm.h"

#include <sqlite3.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tolvane {

namespace {

// Text sections for UiText: each tab's captions and messages come from the section of that tab.
const QString kBill = QStringLiteral("Bill of energy");
const QString kSwInfo = QStringLiteral("SW Info");
const QString kCsv = QStringLiteral("CSV options");
const QString kUsers = QStringLiteral("Users");
const QString kBackup = QStringLiteral("Backup and Restore");

// Stands in the PIN boxes of an existing user for the PIN that is not shown; the boxes accept digits only.
const QString kPinFiller = QStringLiteral("#####");
// The low five permission bits, one per page box in the order SoftwareCfg, SystemCfg, Maintenance,
// View, Export. Updating a user keeps any higher bits.
constexpr uint32_t kPageBits = 0x1F;
// The length limit while a box shows placeholder text, so that the text is not cut to a PIN's five
// characters.
constexpr int kPlaceholderLength = 100;
// The dynamic property that holds a radio button's separator character.
const char* const kTag = "tagString";

// Rounds to that many decimals, a value exactly between going to the even last digit.
double RoundDecimals(double value, int decimals)
{
    // For example, 0.125 with 2 decimals scales to 12.5. Round-half-to-even in the default
    // rounding mode gives 12, so the result is 0.12.
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(value * scale) / scale;
}

// The number of a cost or ratio box: not a number counts as -1, then clamped to 0..max and rounded; the box
// shows the result again.
double TakeNumber(QLineEdit* box, double max, int decimals)
{
    bool ok = false;
    // QLocale() is the default locale, the same one whose decimal point the bill boxes' validator
    // admits.
    double value = QLocale().toDouble(box->text(), &ok);
    // Text that does not parse, an empty box included, becomes -1 and so clamps to 0. For example,
    // 250 in the ratio box (max 100, 6 decimals) is stored as 100 and shown with six decimals.
    if (!ok || !std::isfinite(value))
        value = -1.0;
    value = RoundDecimals(std::clamp(value, 0.0, max), decimals);
    box->setText(FormatFixed(value, decimals));
    return value;
}

// Makes a line edit child of parent; the parent's widget tree owns it.
QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// Creates a child widget of type T with the given object name and geometry; the parent owns it.
template <typename T>
T* MakeControl(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* control = new T(parent);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// The timer is created stopped; callers start it when work is queued.
QTimer* MakeTimer(QObject* parent, const QString& name, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(interval);
    return timer;
}

} // namespace

// The folder chooser defaults to a dialog, and SetFolderChooser can replace it. The quit action
// defaults to closing the main window.
TSettingsForm::TSettingsForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("SettingsForm"), QStringLiteral("RootSettingsStyle"), THeader::Standard),
      m_folderChooser(std::make_unique<TDialogFolderChooser>()), m_quitApplication([this] { MainForm().close(); })
{
    TabControl = new ui::TabControl(vgScene);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->setGeometry(20, 60, 850, 560);
    // Adds an 850 x 560 page to the tab control. The tab indices used by LoadTexts and SelectTab
    // refer to the order of these calls.
    const auto item = [this](const char16_t* name) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromUtf16(name));
        page->resize(850, 560);
        TabControl->AddItem(page);
        return page;
    };
    BillTabItem = item(u"BillTabItem");
    SwInfoTabItem = item(u"SwInfoTabItem");
    CsvOptionsTabItem = item(u"CsvOptionsTabItem");
    SwUpdateNotesTabItem = item(u"SwUpdateNotesTabItem");
    UsersTabItem = item(u"UsersTabItem");
    BackupRestoreTabItem = item(u"BackupRestoreTabItem");

    // BuildSwUpdateNotesTab must follow BuildSwInfoTab, because it uses SwUpdateLayout, which the
    // latter creates.
    BuildBillTab();
    BuildSwInfoTab();
    BuildCsvOptionsTab();
    BuildSwUpdateNotesTab();
    BuildUsersTab();
    BuildBackupRestoreTab();
    // Texts come last, once every control they write to exists.
    LoadTexts();
}

TSettingsForm::~TSettingsForm() = default;

// Replaces the chooser used by the CSV folder, backup and restore buttons; the previous chooser is
// destroyed.
void TSettingsForm::SetFolderChooser(std::unique_ptr<TFolderChooser> chooser)
{
    m_folderChooser = std::move(chooser);
}

void TSettingsForm::BuildBillTab()
{
    QWidget* tab = BillTabItem;
    kWhElectricityCostLabel = MakeLabel(tab, QStringLiteral("kWhElectricityCostLabel"), {}, {100, 60, 300, 30});
    m3GasCostLabel = MakeLabel(tab, QStringLiteral("m3GasCostLabel"), {}, {100, 110, 300, 30});
    m3WaterCostLabel = MakeLabel(tab, QStringLiteral("m3WaterCostLabel"), {}, {100, 160, 300, 30});
    kWhM3GasRatioLabel = MakeLabel(tab, QStringLiteral("kWhM3GasRatioLabel"), {}, {100, 210, 300, 30});
    CurrencyLabel = MakeLabel(tab, QStringLiteral("CurrencyLabel"), {}, {100, 260, 300, 30});
    kWhElectricityCostTextBox = MakeTextBox(tab, QStringLiteral("kWhElectricityCostTextBox"), {420, 60, 200, 30});
    m3GasCostTextBox = MakeTextBox(tab, QStringLiteral("m3GasCostTextBox"), {420, 110, 200, 30});
    m3WaterCostTextBox = MakeTextBox(tab, QStringLiteral("m3WaterCostTextBox"), {420, 160, 200, 30});
    kWhM3GasRatioTextBox = MakeTextBox(tab, QStringLiteral("kWhM3GasRatioTextBox"), {420, 210, 200, 30});
    // This order matches the fields array in CostTextBoxesKillFocus, which maps a box to a setting
    // by its position here.
    m_costBoxes = {kWhElectricityCostTextBox, m3GasCostTextBox, m3WaterCostTextBox};

    // Digits and the locale's decimal point only, escaped for the pattern, so a sign or an
    // exponent cannot be typed.
    const QString number =
        QStringLiteral("[0-9%1]*").arg(QRegularExpression::escape(QLocale().decimalPoint()));
    for (QLineEdit* box : {kWhElectricityCostTextBox, m3GasCostTextBox, m3WaterCostTextBox, kWhM3GasRatioTextBox}) {
        // At most 11 characters are typed; the value is clamped to its maximum anyway when the box
        // loses focus.
        box->setMaxLength(11);
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(number), box));
        // The event filter sends these boxes' focus-out to the handlers that parse, round and
        // store the value.
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this] { BillControlsChange(); });
    }

    CurrencyComboBox = MakeControl<QComboBox>(tab, QStringLiteral("CurrencyComboBox"), {420, 260, 200, 30});
    // The combo index equals the currency index, which FormShow and BillSaveButtonClick both rely
    // on.
    for (int i = 0; i < global::kCurrencyCount; ++i) {
        const global::TCurrency& currency = global::Currency(i);
        CurrencyComboBox->addItem(QStringLiteral("%1 (%2)").arg(currency.code, currency.symbol));
    }
    connect(CurrencyComboBox, &QComboBox::currentIndexChanged, this, [this] { BillControlsChange(); });

    BillSaveButton = MakeButton(tab, QStringLiteral("BillSaveButton"), QStringLiteral("ButtonStyle"), {420, 320, 120, 34});
    connect(BillSaveButton, &QPushButton::clicked, this, [this] { BillSaveButtonClick(); });
    BillHintLabel = MakeLabel(tab, QStringLiteral("BillHintLabel"), {}, {100, 380, 650, 30});
    // A hint stays for 5 seconds.
    BillHintTimer = MakeTimer(this, QStringLiteral("BillHintTimer"), 5000);
    connect(BillHintTimer, &QTimer::timeout, this, [this] { BillHintTimerTimer(); });
}

void TSettingsForm::BuildSwInfoTab()
{
    QWidget* tab = SwInfoTabItem;
    VersionTagLabel = MakeLabel(tab, QStringLiteral("VersionTagLabel"), {}, {100, 40, 200, 30});
    VersionLabel = MakeLabel(tab, QStringLiteral("VersionLabel"), {}, {320, 40, 430, 30});
    LanguageLabel = MakeLabel(tab, QStringLiteral("LanguageLabel"), {}, {100, 90, 200, 30});
    LanguageComboBox = MakeControl<QComboBox>(tab, QStringLiteral("LanguageComboBox"), {320, 90, 250, 30});
    // Each language's id is stored as item data, so FillSoftwareTab and SwInfoSaveButtonClick
    // match by id, not by position.
    for (const TUiTextHandler::TLanguage& language : MainForm().UiTexts().Languages())
        LanguageComboBox->addItem(language.name, int(language.id));
    connect(LanguageComboBox, &QComboBox::currentIndexChanged, this, [this] { LanguageComboBoxChange(); });
    SwInfoSaveButton = MakeButton(tab, QStringLiteral("SwInfoSaveButton"), QStringLiteral("ButtonStyle"), {590, 88, 120, 34});
    connect(SwInfoSaveButton, &QPushButton::clicked, this, [this] { SwInfoSaveButtonClick(); });
    CsvOptionsButton = MakeButton(tab, QStringLiteral("CsvOptionsButton"), QStringLiteral("ButtonStyle"), {320, 140, 250, 34});
    connect(CsvOptionsButton, &QPushButton::clicked, this, [this] { CsvOptionsButtonClick(); });

    SwUpdateLayout = new ui::SwUpdateRow(tab, {.upToDate = QStringLiteral("Version is up to date")});
    SwUpdateLayout->setGeometry(100, 210, 710, 32);
    // Aliases of the update row's parts, kept as fields of the page.
    SwUpdateIconCheckingPanel = SwUpdateLayout->SwUpdateIconCheckingPanel;
    SwUpdateIconResultPanel = SwUpdateLayout->SwUpdateIconResultPanel;
    SwUpdateStateLabel = SwUpdateLayout->SwUpdateStateLabel;
    SwUpdateNotesLabel = SwUpdateLayout->SwUpdateNotesLabel;
    SwUpdateInstallButton = SwUpdateLayout->SwUpdateInstallButton;
    SwUpdateCheckButton = SwUpdateLayout->SwUpdateCheckButton;
    connect(SwUpdateNotesLabel, &QPushButton::clicked, this, [this] { SwUpdateNotesLabelClick(); });
    connect(SwUpdateInstallButton, &QPushButton::clicked, this, [this] { SwUpdateInstallButtonClick(); });
}

void TSettingsForm::BuildCsvOptionsTab()
{
    QWidget* tab = CsvOptionsTabItem;
    DecimalSeparatorLabel = MakeLabel(tab, QStringLiteral("DecimalSeparatorLabel"), {}, {100, 60, 250, 30});
    ListSeparatorLabel = MakeLabel(tab, QStringLiteral("ListSeparatorLabel"), {}, {100, 150, 250, 30});
    FolderPathLabel = MakeLabel(tab, QStringLiteral("FolderPathLabel"), {}, {100, 240, 250, 30});
    // Each radio keeps its separator in the kTag property. Only a button that becomes checked
    // reports a change, so the partner's uncheck does not count again.
    const auto radio = [&](const char16_t* name, const QString& tag, const QRect& geometry, QButtonGroup* group) {
        auto* button = MakeControl<QRadioButton>(tab, QString::fromUtf16(name), geometry);
        button->setProperty(kTag, tag);
        group->addButton(button);
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                CsvOptionsControlsChange();
        });
        return button;
    };
    // A group per setting keeps the decimal pair and the field pair exclusive independently.
    auto* decimalGroup = new QButtonGroup(tab);
    decimalGroup->setObjectName(QStringLiteral("DecimalSeparator"));
    auto* fieldGroup = new QButtonGroup(tab);
    fieldGroup->setObjectName(QStringLiteral("FieldSeparator"));
    DecimalPeriodRadioButton = radio(u"DecimalPeriodRadioButton", QStringLiteral("."), {370, 60, 200, 30}, decimalGroup);
    DecimalCommaRadioButton = radio(u"DecimalCommaRadioButton", QStringLiteral(","), {370, 95, 200, 30}, decimalGroup);
    ListCommaRadioButton = radio(u"ListCommaRadioButton", QStringLiteral(","), {370, 150, 200, 30}, fieldGroup);
    ListSemicolonRadioButton = radio(u"ListSemicolonRadioButton", QStringLiteral(";"), {370, 185, 200, 30}, fieldGroup);

    CsvPathTextBox = MakeTextBox(tab, QStringLiteral("CsvPathTextBox"), {370, 240, 380, 30});
    // Read-only: the path changes only through the folder chooser.
    CsvPathTextBox->setReadOnly(true);
    FolderPathButton = MakeButton(tab, QStringLiteral("FolderPathButton"), QStringLiteral("ButtonStyle"), {370, 280, 160, 34});
    connect(FolderPathButton, &QPushButton::clicked, this, [this] { FolderPathButtonClick(); });
    CsvOptionsSaveButton = MakeButton(tab, QStringLiteral("CsvOptionsSaveButton"), QStringLiteral("ButtonStyle"),
                                      {370, 340, 120, 34});
    connect(CsvOptionsSaveButton, &QPushButton::clicked, this, [this] { CsvOptionsSaveButtonClick(); });
}

void TSettingsForm::BuildSwUpdateNotesTab()
{
    // The links give SwInfoTabs the page's tab control, tab indices, header label and main-form
    // services through callbacks, evaluated when SwInfoTabs calls them.
    ui::SwInfoTabs::TPageLinks links;
    links.tabControl = TabControl;
    links.swInfoTab = tabSwInfo;
    links.notesTab = tabSwUpdateNotes;
    links.headerTitle = HeaderTitleLabel;
    links.updater = [this] { return MainForm().Updater(); };
    links.productName = [this] { return MainForm().App().Config.productName; };
    links.confirmInstall = [this](const QString& question) {
        // Install goes ahead only on a Yes answer. The question is passed as the argument of %s,
        // so its text is not read as a format.
        return MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) == mrYes;
    };
    // Goes through m_quitApplication, so a replaced quit action applies here as well.
    links.closeMainWindow = [this] { m_quitApplication(); };
    m_swInfo = new ui::SwInfoTabs(this, *SwUpdateLayout, SwUpdateNotesTabItem, std::move(links));
    // These fields point at objects that SwInfoTabs made; the page reads them, as FormHide does
    // with UpdateTimer.
    UpdateTimer = m_swInfo->UpdateTimer;
    SwUpdateNotesNonVGLayout = m_swInfo->SwUpdateNotesNonVGLayout;
    SwUpdateNotesWebBrowser = m_swInfo->SwUpdateNotesWebBrowser;
}

void TSettingsForm::BuildUsersTab()
{
    QWidget* tab = UsersTabItem;
    UsersComboBox = MakeControl<ui::StringComboBox>(tab, QStringLiteral("UsersComboBox"), {100, 30, 300, 30});
    // m_filling silences this while FillUsers rebuilds the list; FillUsers then calls
    // UsersComboBoxChange itself, once.
    connect(UsersComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            UsersComboBoxChange();
    });
    NewUserTextBox = MakeTextBox(tab, QStringLiteral("NewUserTextBox"), {420, 30, 300, 30});
    PinLabel = MakeLabel(tab, QStringLiteral("PinLabel"), {}, {100, 80, 300, 30});
    PinTextBox = MakeTextBox(tab, QStringLiteral("PinTextBox"), {420, 80, 140, 30});
    PinConfirmTextBox = MakeTextBox(tab, QStringLiteral("PinConfirmTextBox"), {580, 80, 140, 30});
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    // Focus-in on these boxes clears placeholder text (see NewUserTextBoxesEnterFocus), and every
    // edit re-evaluates Save.
    for (QLineEdit* box : {NewUserTextBox, PinTextBox, PinConfirmTextBox}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this] { UsersControlsChange(); });
    }
    for (QLineEdit* box : {PinTextBox, PinConfirmTextBox}) {
        // Five digits, the length CheckUserInput demands. UsersComboBoxChange raises the limit
        // while a placeholder is shown.
        box->setMaxLength(5);
        box->setValidator(new QRegularExpressionValidator(digits, box));
    }
    EnabledCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("EnabledCheckBox"), {420, 130, 300, 30});
    PagesLabel = MakeLabel(tab, QStringLiteral("PagesLabel"), {}, {100, 180, 300, 30});
    SoftwareCfgCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("SoftwareCfgCheckBox"), {420, 180, 300, 30});
    SystemCfgCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("SystemCfgCheckBox"), {420, 215, 300, 30});
    MaintenanceCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("MaintenanceCheckBox"), {420, 250, 300, 30});
    ViewCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("ViewCheckBox"), {420, 285, 300, 30});
    ExportCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("ExportCheckBox"), {420, 320, 300, 30});
    DeleteCheckBox = MakeControl<QCheckBox>(tab, QStringLiteral("DeleteCheckBox"), {420, 370, 300, 30});
    for (QCheckBox* box : {EnabledCheckBox, SoftwareCfgCheckBox, SystemCfgCheckBox, MaintenanceCheckBox, ViewCheckBox,
                           ExportCheckBox, DeleteCheckBox})
        connect(box, &QCheckBox::toggled, this, [this] { UsersControlsChange(); });
    UsersSaveButton = MakeButton(tab, QStringLiteral("UsersSaveButton"), QStringLiteral("ButtonStyle"), {420, 420, 120, 34});
    connect(UsersSaveButton, &QPushButton::clicked, this, [this] { UsersSaveButtonClick(); });
}

void TSettingsForm::BuildBackupRestoreTab()
{
    QWidget* tab = BackupRestoreTabItem;
    // The two long explanations wrap within 650 pixels.
    BackupLabel = MakeLabel(tab, QStringLiteral("BackupLabel"), {}, {100, 30, 650, 50});
    BackupLabel->setWordWrap(true);
    BackupButton = MakeButton(tab, QStringLiteral("BackupButton"), QStringLiteral("ButtonStyle"), {100, 90, 160, 34});
    RestoreLabel = MakeLabel(tab, QStringLiteral("RestoreLabel"), {}, {100, 170, 650, 50});
    RestoreLabel->setWordWrap(true);
    RestoreDeleteLabel = MakeLabel(tab, QStringLiteral("RestoreDeleteLabel"), {}, {100, 220, 650, 30});
    ChooseFileButton = MakeButton(tab, QStringLiteral("ChooseFileButton"), QStringLiteral("ButtonStyle"), {100, 260, 160, 34});
    RestorePathTextBox = MakeTextBox(tab, QStringLiteral("RestorePathTextBox"), {280, 262, 470, 30});
    RestorePathTextBox->setReadOnly(true);
    RestoreButton = MakeButton(tab, QStringLiteral("RestoreButton"), QStringLiteral("ButtonStyle"), {100, 310, 160, 34});
    // Both buttons share one handler, which tells them apart by the pointer passed.
    connect(BackupButton, &QPushButton::clicked, this, [this] { BackupRestoreButtonClick(BackupButton); });
    connect(RestoreButton, &QPushButton::clicked, this, [this] { BackupRestoreButtonClick(RestoreButton); });
    connect(ChooseFileButton, &QPushButton::clicked, this, [this] { ChooseFileButtonClick(); });

    // Each timer fires after 50 ms and stops itself at once, so the long work runs from the event
    // loop after the click has returned.
    BackupTimer = MakeTimer(this, QStringLiteral("BackupTimer"), 50);
    connect(BackupTimer, &QTimer::timeout, this, [this] { BackupTimerTimer(); });
    RestoreTimer = MakeTimer(this, QStringLiteral("RestoreTimer"), 50);
    connect(RestoreTimer, &QTimer::timeout, this, [this] { RestoreTimerTimer(); });
}

// ---- Frame

void TSettingsForm::SelectTab(int index, bool quiet) { m_swInfo->SelectTab(index, quiet); }

void TSettingsForm::TabControlChange() { m_swInfo->TabControlChange(); }

void TSettingsForm::FormShow()
{
    // The costs are rounded in the shared settings themselves, under the lock, so the stored
    // values match what the boxes show.
    global::TAppContext& app = MainForm().App();
    global::TSettings& settings = app.Settings;
    {
        std::lock_guard guard(app.SettingsLock);
        for (double* cost : {&settings.kWhCost, &settings.gasCost, &settings.waterCost})
            *cost = RoundDecimals(*cost, 3);
        settings.gasKWhPerM3 = RoundDecimals(settings.gasKWhPerM3, 6);
    }
    kWhElectricityCostTextBox->setText(FormatFixed(settings.kWhCost, 3));
    m3GasCostTextBox->setText(FormatFixed(settings.gasCost, 3));
    m3WaterCostTextBox->setText(FormatFixed(settings.waterCost, 3));
    kWhM3GasRatioTextBox->setText(FormatFixed(settings.gasKWhPerM3, 6));
    CurrencyComboBox->setCurrentIndex(settings.currencyIndex);
    SetBillHint(QString());
    // The setText and setCurrentIndex calls above fire change signals that enable Save, so Save is
    // disabled only after them.
    BillSaveButton->setEnabled(false);

    FillSoftwareTab();
    FillCsvOptions();
    // -1 selects no entry, so the user fields come up empty and disabled.
    FillUsers(-1);

    RestorePathTextBox->clear();
    RestoreButton->setEnabled(false);
    // Stopping both timers drops a backup or restore that was queued but not yet run.
    BackupTimer->stop();
    RestoreTimer->stop();
}

// Only the update timer stops on hide; the backup and restore timers are stopped on the next show.
void TSettingsForm::FormHide() { UpdateTimer->stop(); }

void TSettingsForm::BackButtonClick()
{
    // Back from CSV options returns quietly to the software tab. Otherwise SwInfoTabs gets the
    // press first, and the page goes back only when it declines.
    if (TabControl->TabIndex() == tabCsvOptions)
        SelectTab(tabSwInfo, true);
    else if (!m_swInfo->BackButtonClick())
        TPage::BackButtonClick();
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // The ratio box is tested first, since it is not among m_costBoxes and has its own range
        // and decimals.
        if (watched == kWhM3GasRatioTextBox)
            RatioTextBoxKillFocus();
        else if (auto* box = qobject_cast<QLineEdit*>(watched);
                 box && std::find(m_costBoxes.begin(), m_costBoxes.end(), box) != m_costBoxes.end())
            CostTextBoxesKillFocus(box);
    } else if (event->type() == QEvent::FocusIn) {
        // Entering one of the user boxes clears its placeholder, if it shows one.
        if (watched == NewUserTextBox || watched == PinTextBox || watched == PinConfirmTextBox)
            NewUserTextBoxesEnterFocus(static_cast<QLineEdit*>(watched));
    }
    // No event is consumed here; the base filter still sees every one.
    return TPage::eventFilter(watched, event);
}

void TSettingsForm::LoadTexts()
{
    TPage::LoadTexts();
    // Each text is read from a section and key, with the literal given as the default.
    const auto set = [](auto* control, const QString& section, const char16_t* key, const char16_t* text) {
        control->setText(UiText(section, QString::fromUtf16(key), QString::fromUtf16(text)));
    };
    const auto item = [this](int index, const QString& section, const char16_t* text) {
        // Tab captions all use the key HeaderTitle within their own section.
        TabControl->SetItemText(index, UiText(section, QStringLiteral("HeaderTitle"), QString::fromUtf16(text)));
    };
    item(tabBill, kBill, u"Bill of energy");
    set(CurrencyLabel, kBill, u"Currency", u"Currency : ");
    set(kWhElectricityCostLabel, kBill, u"kWhElectricityCost", u"Electricity cost for kWh : ");
    set(m3GasCostLabel, kBill, u"m3GasCost", u"Gas cost for m³ : ");
    set(m3WaterCostLabel, kBill, u"m3WaterCost", u"Water cost for m³ : ");
    set(kWhM3GasRatioLabel, kBill, u"kWhm3GasRatio", u"Gas kWh/m³ : ");
    set(BillSaveButton, kBill, u"SaveButton", u"Save");
    item(tabSwInfo, kSwInfo, u"Language and CSV files structure");
    set(VersionTagLabel, kSwInfo, u"Version", u"Version :");
    // The update row loads its own texts.
    SwUpdateLayout->LoadTexts();
    set(LanguageLabel, kSwInfo, u"Language", u"Language :");
    set(SwInfoSaveButton, kSwInfo, u"SaveButton", u"Save");
    set(CsvOptionsButton, kSwInfo, u"CSVOptionsButton", u"CSV options");
    item(tabCsvOptions, kCsv, u"CSV options");
    set(DecimalSeparatorLabel, kCsv, u"DecimalSeparator", u"CSV decimal separator :");
    set(ListSeparatorLabel, kCsv, u"ListSeparator", u"CSV fields separator :");
    set(FolderPathLabel, kCsv, u"FolderPath", u"CSV folder path :");
    set(DecimalPeriodRadioButton, kCsv, u"DecimalSepPeriod", u"point (.)");
    set(DecimalCommaRadioButton, kCsv, u"DecimalSepComma", u"comma (,)");
    set(ListCommaRadioButton, kCsv, u"ListSepComma", u"comma (,)");
    set(ListSemicolonRadioButton, kCsv, u"ListSepSemicolon", u"semicolon (;)");
    set(FolderPathButton, kCsv, u"ChoosePath", u"Choose path");
    set(CsvOptionsSaveButton, kCsv, u"SaveButton", u"Save");
    item(tabUsers, kUsers, u"Users");
    set(PinLabel, kUsers, u"Pin", u"PIN :");
    set(EnabledCheckBox, kUsers, u"Enabled", u"Enabled");
    set(PagesLabel, kUsers, u"Pages", u"Pages :");
    set(SoftwareCfgCheckBox, kUsers, u"SoftwareCfg", u"Software configuration");
    set(SystemCfgCheckBox, kUsers, u"SystemCfg", u"System configuration");
    set(MaintenanceCheckBox, kUsers, u"Maintenance", u"Devices");
    set(ViewCheckBox, kUsers, u"View", u"Consuption");
    set(ExportCheckBox, kUsers, u"Export", u"Data download and reports");
    set(DeleteCheckBox, kUsers, u"Delete", u"Delete");
    set(UsersSaveButton, kUsers, u"SaveButton", u"Save");
    item(tabBackup, kBackup, u"Backup/Restore");
    set(BackupLabel, kBackup, u"Backup",
        u"To save the database, press the Backup button, select the destination folder and confirm pushing the OK "
        u"button");
    set(RestoreLabel, kBackup, u"Restore",
        u"To restore the database, select first the folder that includes the files and than push the Restore button");
    set(RestoreDeleteLabel, kBackup, u"RestoreDelete", u"Restoring a database will delete all current data");
    set(BackupButton, kBackup, u"BackupButton", u"Backup");
    set(ChooseFileButton, kBackup, u"ChooseFileButton", u"Choose file");
    set(RestoreButton, kBackup, u"RestoreButton", u"Restore");
}

bool TSettingsForm::SaveSettings()
{
    // The namespace-level SaveSettings writes the application settings; an empty result means
    // success.
    const QString error = tolvane::SaveSettings(MainForm().App());
    if (error.isEmpty())
        return true;
    ShowSettingsError(error);
    return false;
}

// The text goes in as the argument of %s, so any % in it is not taken as a directive.
void TSettingsForm::ShowErrorText(const QString& text) { MainForm().ShowError(QStringLiteral("%s"), text); }

void TSettingsForm::ShowSettingsError(const QString& detail)
{
    // The detail from the failed save is appended below the translated message.
    ShowErrorText(UiFormat(QStringLiteral("Errors"), QStringLiteral("ErrorSavingSettings"),
                           QStringLiteral("An error occured saving software settings.\n%s"), detail));
}

void TSettingsForm::ShowInformationText(const QString& text)
{
    MainForm().ShowInformation(QStringLiteral("%s"), text);
}

// ---- Bill of energy

void TSettingsForm::CostTextBoxesKillFocus(QLineEdit* box)
{
    global::TAppContext& app = MainForm().App();
    // Field order matches m_costBoxes: electricity, gas, water.
    double global::TSettings::* const fields[] = {&global::TSettings::kWhCost, &global::TSettings::gasCost,
                                                  &global::TSettings::waterCost};
    const auto it = std::find(m_costBoxes.begin(), m_costBoxes.end(), box);
    // A box that is not a cost box is ignored.
    if (it == m_costBoxes.end())
        return;
    // Costs keep 3 decimals, up to one million; for example, 0.1234 is stored and shown as 0.123.
    const double value = TakeNumber(box, 1000000.0, 3);
    // The lock covers only the store, after the box has been parsed and rewritten.
    std::lock_guard guard(app.SettingsLock);
    app.Settings.*fields[it - m_costBoxes.begin()] = value;
}

void TSettingsForm::RatioTextBoxKillFocus()
{
    global::TAppContext& app = MainForm().App();
    // The ratio keeps 6 decimals and is capped at 100.
    const double value = TakeNumber(kWhM3GasRatioTextBox, 100.0, 6);
    std::lock_guard guard(app.SettingsLock);
    app.Settings.gasKWhPerM3 = value;
}

// Any edit of a box or of the currency enables Save, even one that restores the saved value.
void TSettingsForm::BillControlsChange() { BillSaveButton->setEnabled(true); }

void TSettingsForm::BillSaveButtonClick()
{
    // Every box is re-read, so a value still being typed, with focus inside its box, is taken too.
    for (QLineEdit* box : m_costBoxes)
        CostTextBoxesKillFocus(box);
    RatioTextBoxKillFocus();
    global::TAppContext& app = MainForm().App();
    {
        // No selection (-1) falls back to currency 0. The code and symbol are stored beside the
        // index.
        const int index = std::max(0, CurrencyComboBox->currentIndex());
        std::lock_guard guard(app.SettingsLock);
        app.Settings.currencyIndex = index;
        app.Settings.currencyCode = global::Currency(index).code;
        app.Settings.currencySymbol = global::Currency(index).symbol;
    }
    // On failure Save stays enabled and no hint appears; the in-memory settings already hold the
    // new values.
    if (!SaveSettings())
        return;
    BillSaveButton->setEnabled(false);
    SetBillHint(UiText(kBill, QStringLiteral("Saved"), QStringLiteral("Bill of energy settings saved")));
}

void TSettingsForm::SetBillHint(const QString& text)
{
    // Restarting on every call makes the 5-second hint count from the latest text. Empty text
    // clears the label and leaves the timer stopped.
    BillHintTimer->stop();
    if (!text.isEmpty())
        BillHintTimer->start();
    BillHintLabel->setText(text);
}

void TSettingsForm::BillHintTimerTimer() { SetBillHint(QString()); }

// ---- CSV options

void TSettingsForm::FillCsvOptions()
{
    const global::TSettings& settings = MainForm().App().Settings;
    // Exclusivity is switched off so both buttons can be unchecked, then switched back on.
    const auto check = [](QRadioButton* a, QRadioButton* b, QChar separator) {
        // Neither stays checked for a separator that no button offers.
        a->group()->setExclusive(false);
        for (QRadioButton* button : {a, b})
            button->setChecked(button->property(kTag).toString() == QString(separator));
        a->group()->setExclusive(true);
    };
    check(DecimalPeriodRadioButton, DecimalCommaRadioButton, settings.csvDecimalSeparator);
    check(ListCommaRadioButton, ListSemicolonRadioButton, settings.csvListSeparator);
    CsvPathTextBox->setText(settings.csvDir);
    // Checking the radios above emits toggled, which enables Save; disabling it afterwards makes
    // the tab start unchanged.
    CsvOptionsSaveButton->setEnabled(false);
}

void TSettingsForm::CsvOptionsControlsChange() { CsvOptionsSaveButton->setEnabled(true); }

void TSettingsForm::FolderPathButtonClick()
{
    QString folder;
    // Cancelling the chooser leaves the path and the Save state as they were.
    if (!m_folderChooser->ChooseFolder(this, QString(), CsvPathTextBox->text(), folder))
        return;
    CsvPathTextBox->setText(folder);
    CsvOptionsSaveButton->setEnabled(true);
}

void TSettingsForm::CsvOptionsSaveButtonClick()
{
    global::TAppContext& app = MainForm().App();
    // Returns the first character of the checked button's tag, or keeps the current separator when
    // neither is checked.
    const auto chosen = [](QRadioButton* a, QRadioButton* b, QChar current) {
        for (QRadioButton* button : {a, b})
            if (button->isChecked())
                return button->property(kTag).toString().at(0);
        return current;
    };
    const QChar decimal = chosen(DecimalPeriodRadioButton, DecimalCommaRadioButton, app.Settings.csvDecimalSeparator);
    const QChar field = chosen(ListCommaRadioButton, ListSemicolonRadioButton, app.Settings.csvListSeparator);
    // For example, a comma for both decimal and field separator is refused before anything is
    // stored.
    if (decimal == field) {
        ShowSettingsError(
            UiText(kCsv, QStringLiteral("InvalidSepCombination"), QStringLiteral("Invalid separators combination.")));
        return;
    }
    {
        std::lock_guard guard(app.SettingsLock);
        app.Settings.csvDecimalSeparator = decimal;
        app.Settings.csvListSeparator = field;
        app.Settings.csvDir = CsvPathTextBox->text();
    }
    // The settings hold the new values even when writing fails; Save then stays enabled.
    if (SaveSettings())
        CsvOptionsSaveButton->setEnabled(false);
}

// ---- Software tab

void TSettingsForm::FillSoftwareTab()
{
    const global::TConfig& config = MainForm().App().Config;
    VersionLabel->setText(config.productName + QStringLiteral(": ") + config.productVersion);
    // findData gives -1 for a language id missing from the list, which leaves no selection.
    LanguageComboBox->setCurrentIndex(LanguageComboBox->findData(int(MainForm().UiTexts().LanguageId())));
    // Disabled after setCurrentIndex, whose change signal enables it.
    SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::LanguageComboBoxChange() { SwInfoSaveButton->setEnabled(true); }

void TSettingsForm::SwInfoSaveButtonClick()
{
    const int index = LanguageComboBox->currentIndex();
    // With no selection there is nothing to save.
    if (index < 0)
        return;
    TUiTextHandler& texts = MainForm().UiTexts();
    const auto id = uint16_t(LanguageComboBox->itemData(index).toInt());
    // Choosing the active language again does not reselect it.
    if (id != texts.LanguageId())
        texts.SelectLanguage(id, true);
    // The tab-change and update-timer handlers run again with umRedraw before the language is
    // written.
    TabControlChange();
    UpdateTimerTimer(umRedraw);
    // Save stays enabled when writing the language fails.
    if (MainForm().SaveLanguage())
        SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::CsvOptionsButtonClick() { SelectTab(tabCsvOptions, false); }

void TSettingsForm::UpdateTimerTimer(TUpdateMode mode) { m_swInfo->UpdateTimerTimer(mode); }

void TSettingsForm::SwUpdateNotesLabelClick() { m_swInfo->SwUpdateNotesLabelClick(); }

void TSettingsForm::SwUpdateNotesWebBrowserDocumentComplete() { m_swInfo->SwUpdateNotesWebBrowserDocumentComplete(); }

void TSettingsForm::SwUpdateInstallButtonClick() { m_swInfo->SwUpdateInstallButtonClick(); }

// ---- Users

TUser* TSettingsForm::SelectedUser() const
{
    const int index = UsersComboBox->currentIndex();
    // Index 0 is the Add user entry and -1 is no selection; both give null. Every other entry
    // carries its user id as item data.
    return index > 0 ? MainForm().App().Users.FindById(UsersComboBox->itemData(index).toInt()) : nullptr;
}

void TSettingsForm::FillUsers(int32_t selectId)
{
    TUsers& users = MainForm().App().Users;
    // m_filling keeps the combo signal and the edit handlers quiet while the list and the fields
    // are rebuilt.
    m_filling = true;
    UsersComboBox->clear();
    UsersComboBox->addItem(UiText(kUsers, QStringLiteral("AddUser"), QStringLiteral("Add user")));
    {
        // The read lock covers only the enumeration of the users.
        platform::ReadLockGuard guard(users.lock);
        for (int i = 0; i < users.Count(); ++i)
            UsersComboBox->addItem(users.Get(i)->userName, users.Get(i)->id);
    }
    // findData returns -1 for an id not in the list, leaving nothing selected. For example,
    // FillUsers(7) selects the entry whose data is 7.
    UsersComboBox->setCurrentIndex(selectId >= 0 ? UsersComboBox->findData(selectId) : -1);
    m_filling = false;
    // Called directly, because m_filling suppressed the combo's own signal.
    UsersComboBoxChange();
}

void TSettingsForm::UsersComboBoxChange()
{
    const bool adding = UsersComboBox->currentIndex() == 0;
    TUser* user = SelectedUser();
    const bool current = user && user == MainForm().App().Users.Current();
    // bit(n) tests permission bit n. For example, permission 0b00101 checks SoftwareCfg and
    // Maintenance; with no user every bit is false.
    const auto bit = [user](int n) { return user && (user->permission & (1u << n)) != 0; };

    m_filling = true;
    // While adding, all three boxes show placeholders, and Save stays blocked until each box has
    // been entered.
    m_placeholder = {adding, adding, adding};
    NewUserTextBox->setVisible(adding);
    NewUserTextBox->setText(adding ? UiText(kUsers, QStringLiteral("EnterName"), QStringLiteral("(insert a name)"))
                                   : QString());
    const auto pinBox = [&](QLineEdit* box, const char16_t* key, const char16_t* placeholder) {
        box->setEnabled(adding || user);
        // The placeholder is longer than a PIN; entering the box brings the PIN's length back.
        box->setMaxLength(adding ? kPlaceholderLength : 5);
        // Placeholders show as plain text; a PIN or the filler is masked.
        box->setEchoMode(adding ? QLineEdit::Normal : QLineEdit::Password);
        // An existing user shows the filler, which UsersSaveButtonClick reads as an unchanged PIN.
        box->setText(adding ? UiText(kUsers, QString::fromUtf16(key), QString::fromUtf16(placeholder))
                     : user ? kPinFiller
                            : QString());
    };
    pinBox(PinTextBox, u"EnterPin", u"(insert a PIN)");
    pinBox(PinConfirmTextBox, u"ConfirmPin", u"(confirm the PIN)");
    // The current user cannot disable or delete their own entry, nor change their own SoftwareCfg
    // page.
    EnabledCheckBox->setEnabled(user && !current);
    // A new user starts enabled.
    EnabledCheckBox->setChecked(adding || (user && user->enabled));
    DeleteCheckBox->setEnabled(user && !current);
    DeleteCheckBox->setChecked(false);
    SoftwareCfgCheckBox->setEnabled(adding || (user && !current));
    SoftwareCfgCheckBox->setChecked(bit(0));
    QCheckBox* const others[] = {SystemCfgCheckBox, MaintenanceCheckBox, ViewCheckBox, ExportCheckBox};
    for (int i = 0; i < 4; ++i) {
        others[i]->setEnabled(adding || user);
        others[i]->setChecked(bit(i + 1));
    }
    // Save starts disabled. An edit enables it only once no placeholder remains.
    UsersSaveButton->setEnabled(false);
    m_filling = false;
}

void TSettingsForm::NewUserTextBoxesEnterFocus(QLineEdit* box)
{
    // 0, 1 and 2 index m_placeholder in the order name, PIN, confirmation.
    const int index = box == NewUserTextBox ? 0 : box == PinTextBox ? 1 : 2;
    // Only the first entry after a placeholder was shown clears the box; later focus keeps what
    // was typed.
    if (!m_placeholder[index])
        return;
    box->clear();
    m_placeholder[index] = false;
    if (box != NewUserTextBox) {
        // The PIN boxes go back to five masked digits once their placeholder is gone.
        box->setMaxLength(5);
        box->setEchoMode(QLineEdit::Password);
    }
}

void TSettingsForm::UsersControlsChange()
{
    if (m_filling)
        return;
    // For example, while adding, an edit of the name with the PIN still showing its placeholder
    // leaves Save disabled.
    UsersSaveButton->setEnabled(std::none_of(m_placeholder.begin(), m_placeholder.end(), [](bool mark) { return mark; }));
}

// The failure text of the typed input, empty when it passes.
QString TSettingsForm::CheckUserInput(TUser* user, bool newPin)
{
    // The checks run in order and the first failure wins. For example, a 4-digit PIN fails on
    // length before the confirmation is compared.
    TUsers& users = MainForm().App().Users;
    const QString pin = PinTextBox->text();
    const QString invalidPin = UiText(kUsers, QStringLiteral("InvalidPin"), QStringLiteral("Enter a valid PIN (5 digits)."));
    const QString existing = UiText(kUsers, QStringLiteral("ExistingUser"), QStringLiteral("User already exists."));
    if (newPin) {
        if (pin.size() != 5)
            return invalidPin;
        if (pin != PinConfirmTextBox->text())
            return UiText(kUsers, QStringLiteral("NotConfirmedPin"),
                          QStringLiteral("The PINs you typed do not match.\nPlease retype the new pin in both boxes."));
        // A 5-character PIN that holds any non-digit is refused.
        if (!std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return invalidPin;
    }
    if (!user) {
        const QString name = NewUserTextBox->text();
        if (name.isEmpty())
            return UiText(kUsers, QStringLiteral("InvalidName"),
                          QStringLiteral("Specified name is invalid.\nPlease insert a different name."));
        // A new user needs both a name and a PIN that no other user has, so a PIN identifies
        // exactly one user.
        if (users.FindByName(name) || users.FindByPassword(pin))
            return existing;
    } else if (newPin) {
        // An edited user may keep their own PIN; only another user's PIN is refused.
        TUser* other = users.FindByPassword(pin);
        if (other && other != user)
            return existing;
    }
    return QString();
}

void TSettingsForm::UsersSaveButtonClick()
{
    global::TAppContext& app = MainForm().App();
    TUser* user = SelectedUser();
    // The visible name box marks adding mode, since SelectedUser is null both for Add user and for
    // no selection.
    const bool adding = !NewUserTextBox->isHidden();
    if (!adding && !user)
        return;
    // Save is disabled during the save. It is re-enabled only on error; on success FillUsers
    // rebuilds the form.
    UsersSaveButton->setEnabled(false);
    QString error;
    int32_t selectId = -1;
    // Deleting takes precedence over any other edit on the form.
    if (DeleteCheckBox->isChecked() && user) {
        error = app.Users.Delete(user, app.SystemDb);
    } else {
        // Trimmed before the check, so a name of only spaces counts as empty.
        NewUserTextBox->setText(NewUserTextBox->text().trimmed());
        // A PIN counts as new when adding, or when either box no longer holds the filler.
        const bool newPin = adding || PinTextBox->text() != kPinFiller || PinConfirmTextBox->text() != kPinFiller;
        error = CheckUserInput(adding ? nullptr : user, newPin);
        uint32_t pages = 0;
        const QCheckBox* const boxes[] = {SoftwareCfgCheckBox, SystemCfgCheckBox, MaintenanceCheckBox, ViewCheckBox,
                                          ExportCheckBox};
        // Bits 0 to 4 come from the five page boxes; for example, SystemCfg and View checked give
        // 0b01010.
        for (int i = 0; i < 5; ++i)
            if (boxes[i]->isChecked())
                pages |= 1u << i;
        if (error.isEmpty() && adding) {
            auto created = std::make_unique<TUser>(NewUserTextBox->text(), PinTextBox->text(),
                                                   EnabledCheckBox->isChecked(), pages, 0);
            // The pointer is taken before Insert receives the owning pointer, so the assigned id
            // can be read after a successful insert.
            TUser* added = created.get();
            error = app.Users.Insert(created, app.SystemDb);
            if (error.isEmpty())
                selectId = added->id;
        } else if (error.isEmpty()) {
            // Changes go into a copy; Update receives both the original and the edited copy.
            TUser copy = *user;
            if (newPin)
                copy.pin = PinTextBox->text();
            copy.enabled = EnabledCheckBox->isChecked();
            // Only the five page bits are replaced. For example, permission 0x25 with pages 0x03
            // becomes 0x23.
            copy.permission = (user->permission & ~kPageBits) | pages;
            error = app.Users.Update(user, copy, app.SystemDb);
            selectId = user->id;
        }
    }
    if (!error.isEmpty()) {
        ShowErrorText(UiFormat(kUsers, QStringLiteral("ErrorSaving"),
                               QStringLiteral("An error occured saving user configuration.\n%s"), error));
        UsersSaveButton->setEnabled(true);
        return;
    }
    // Rebuilding selects the saved user, or nothing after a delete.
    FillUsers(selectId);
}

// ---- Backup and restore

void TSettingsForm::ChooseFileButtonClick()
{
    QString folder;
    if (m_folderChooser->ChooseFolder(this, QString(), RestorePathTextBox->text(), folder))
        RestorePathTextBox->setText(folder);
    // Restore is enabled by any non-empty path, including one kept from before a cancelled choice.
    RestoreButton->setEnabled(!RestorePathTextBox->text().isEmpty());
}

void TSettingsForm::BackupRestoreButtonClick(QPushButton* button)
{
    if (button == BackupButton) {
        // The chooser opens at the restore path as its starting folder.
        m_backupFolder = RestorePathTextBox->text();
        QString folder;
        if (m_folderChooser->ChooseFolder(this, QString(), m_backupFolder, folder)) {
            m_backupFolder = folder;
            // The copy starts from the timer, after this click has returned.
            BackupTimer->start();
        }
    } else if (button == RestoreButton && !RestorePathTextBox->text().isEmpty()) {
        m_restoreFolder = RestorePathTextBox->text();
        RestoreTimer->start();
    }
}

void TSettingsForm::SetNavigationEnabled(bool enabled)
{
    // The navigation buttons and the backup and restore inputs are locked while a backup or
    // restore runs; the callers handle the Restore button themselves.
    for (QWidget* control : std::initializer_list<QWidget*>{BackButton, HomeButton, LogoutButton, BackupButton,
                                                            ChooseFileButton, RestorePathTextBox})
        control->setEnabled(enabled);
}

bool TSettingsForm::StopThread(std::unique_ptr<platform::Thread>& thread)
{
    if (!thread)
        return true;
    // The thread is asked to end and then waited on for m_threadStopWait. On timeout it stays
    // owned and false is returned.
    thread->terminate();
    if (!thread->waitFor(m_threadStopWait))
        return false;
    thread.reset();
    return true;
}

void TSettingsForm::BackupTimerTimer()
{
    // Stopped first, so the work runs once per click.
    BackupTimer->stop();
    ShowInformationText(
        UiText(kBackup, QStringLiteral("BackupLongTime"), QStringLiteral("The backup process may take several minutes.")));
    SetNavigationEnabled(false);
    // Restore's state is remembered, so the backup gives it back as it was.
    const bool restoreEnabled = RestoreButton->isEnabled();
    RestoreButton->setEnabled(false);

    global::TAppContext& app = MainForm().App();
    const QString copyError = UiText(kBackup, QStringLiteral("ErrorCopy"), QStringLiteral("An error occured copying DB."));
    // A recorder that does not stop in time keeps its object: the next backup waits for it again.
    if (!StopThread(app.RecorderThread)) {
        ShowErrorText(copyError);
    } else {
        // A non-zero result counts as a failed copy.
        if (backup::BackupDatabases(app.Config.workDir, m_backupFolder) != 0)
            ShowErrorText(copyError);
        else
            ShowInformationText(UiText(kBackup, QStringLiteral("BackupOk"), QStringLiteral("Backup successfully.")));
        // A fresh recorder is started whether or not the copy succeeded.
        app.RecorderThread = std::make_unique<TRecorderThread>(true, app);
        app.RecorderThread->start();
    }
    SetNavigationEnabled(true);
    RestoreButton->setEnabled(restoreEnabled);
}

void TSettingsForm::RestoreTimerTimer()
{
    RestoreTimer->stop();
    ShowInformationText(UiText(kBackup, QStringLiteral("RestoreLongTime"),
                               QStringLiteral("The restore process may take several minutes.")));
    SetNavigationEnabled(false);
    RestoreButton->setEnabled(false);

    global::TAppContext& app = MainForm().App();
    const QString copyError = UiText(kBackup, QStringLiteral("ErrorCopy"), QStringLiteral("An error occured copying DB."));
    // The folder is checked before any thread is stopped or any connection closed.
    const backup::TRestoreCheck check = backup::CheckRestoreFolder(m_restoreFolder, app.Config.workDir);
    if (check == backup::TRestoreCheck::noSystemDb) {
        ShowErrorText(UiText(kBackup, QStringLiteral("NoSystemDb"),
                             QStringLiteral("Unable to restore.\nSystem DB not found.")));
    } else if (check != backup::TRestoreCheck::ok || !StopThread(app.DownloaderThread) ||
               !StopThread(app.RecorderThread)) {
        // Nothing was replaced; the gateways and the system database are still in service.
        ShowErrorText(copyError);
    } else {
        // Gateways stop and the system database closes before files are replaced. The handle is
        // nulled so that nothing uses the closed connection.
        app.Gateways.StopAll();
        sqlite3_close_v2(app.SystemDb);
        app.SystemDb = nullptr;
        // A failed copy replaced nothing, but every connection is closed now: the program ends all the same.
        if (backup::RestoreDatabases(m_restoreFolder, app.Config.workDir))
            ShowInformationText(
                UiText(kBackup, QStringLiteral("RestoreOk"),
                       QStringLiteral("Restore successfully.\nThe program will be closed, you have to manually restart it.")));
        else
            ShowErrorText(copyError);
        m_quitApplication();
    }
    // The controls come back in every branch, including after m_quitApplication returns.
    SetNavigationEnabled(true);
    RestoreButton->setEnabled(true);
}

} // namespace tolvane
