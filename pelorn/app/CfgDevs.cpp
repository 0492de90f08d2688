/*
 * Shows the Configuration page: the device list on the left and, for the selected device, its
 * settings on two tabs. The tab headers are hidden and two stay-down buttons switch between the
 * tabs. ShowDevice fills the controls from the device's valid readings while m_showing is set, so
 * their change signals mark no edit. m_read holds the controls filled from a reading and m_touched
 * the ones the user changed. WriteSettings writes only controls found in either set, and Save
 * renames the device before it writes. A one-second timer refreshes the list items while the page
 * is shown, and hiding the page stops it and the variables loop.
 */
#include "pelorn/app/CfgDevs.h"

#include "pelorn/app/DeviceList.h"
#include "pelorn/app/Main.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "platform/RwLock.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>

namespace pelorn {

namespace {

// Section of the UI texts that holds this page's translations.
const QString kSection = QStringLiteral("Configuration");

// The text under key in this page's section, with its English text given alongside.
QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

// One list entry: its translation key, its English text, and the value stored with it and written
// to the device.
struct TChoice {
    const char16_t* key;
    const char16_t* english;
    uint32_t value;
};

// Entry i belongs to bit i of the model spec's capability word.
constexpr std::array<TChoice, 6> kConnections = {{
    {u"Connection1n-1E", u"Single phase 1n-1E", 0x1100},
    {u"Connection3-1E", u"Three-phase w/o neutral 3-1E", 0x3100},
    {u"Connection3n-1E", u"Three-phase with neutral 3n-1E", 0x4100},
    {u"Connection3-2E", u"Three-phase w/o neutral 3-2E", 0x3200},
    {u"Connection3-3E", u"Three-phase w/o neutral 3-3E", 0x3300},
    {u"Connection3n-3E", u"Three-phase with neutral 3n-3E", 0x4300},
}};

// Entry i belongs to bit i of the model spec's external-input options.
constexpr std::array<TChoice, 2> kExternalInputs = {{
    {u"ExternalInputTariff", u"Tariff selection", 0},
    {u"ExternalInputPulse", u"Measurement pulse", 0x40},
}};

// By unit code; code 22 has no unit and no item.
constexpr std::array<const char16_t*, 24> kPulseUnits = {
    u"Wh",  u"kWh", u"MWh", u"varh", u"kvarh", u"Mvarh", u"VAh", u"kVAh", u"MVAh", u"m³", u"km³", u"Mm³",
    u"Nm³", u"kNm³", u"MNm³", u"J",   u"kJ",    u"MJ",    u"cal", u"kcal", u"g",    u"kg", u"",    u"T",
};

// Amperes; the meter stores the current divided by 5.
constexpr std::array<uint32_t, 4> kMaxCurrents = {630, 1600, 3200, 6300};

// The value stored with an entry.
uint32_t ItemValue(const ui::StringComboBox* box, int index)
{
    // The value rides in the item's object pointer; casting back through uintptr_t and truncating
    // to 32 bits recovers what AddValueItem stored.
    return uint32_t(reinterpret_cast<uintptr_t>(box->ItemObject(index)));
}

// The pointer only carries the number; it points at no object.
void AddValueItem(ui::StringComboBox* box, const QString& text, uint32_t value)
{
    box->AddItem(text, reinterpret_cast<const void*>(uintptr_t(value)));
}

// The entry storing value; -1 when none does.
int IndexOfValue(const ui::StringComboBox* box, uint32_t value)
{
    // A linear search that returns the first match, so with duplicate values the earlier entry
    // wins. Callers pass the -1 straight to SetItemIndex, which leaves the list without a
    // selection.
    for (int i = 0; i < box->count(); ++i)
        if (ItemValue(box, i) == value)
            return i;
    return -1;
}

// The device's variable of that name when it holds a valid reading.
const TVariable* ValidVariable(const TDevice* device, const char16_t* name)
{
    // A missing variable and one without a valid reading both give null, so callers treat a device
    // lacking a variable like one never read.
    const TVariable* variable = device->GetVariable(QString::fromUtf16(name));
    return variable && variable->IsValid() ? variable : nullptr;
}

// The page's rows: a label and its control side by side, 44 high, stacked in their block. The label column holds
// the longest label ("Threshold for hour counting start [%] :"), the controls the longest connection name.
constexpr int kRowHeight = 44;
// Worked layout: the label spans x 10 to 248 and the control 250 to 487, which stays inside the
// 495-wide tab control.
constexpr int kLabelWidth = 238;
constexpr int kControlX = 250;
constexpr int kControlWidth = 237;

// A named container with a zero-margin, zero-spacing vertical stack for its rows. It joins the
// parent's stack only when the parent already has a layout, so each tab page gets its stack before
// its first Block.
ui::Layout* Block(QWidget* parent, const QString& name)
{
    auto* block = new ui::Layout(parent);
    block->setObjectName(name);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The cast assumes the parent's layout is a QVBoxLayout; each caller's parent is a tab page
    // given one just before, or another block.
    if (parent->layout())
        static_cast<QVBoxLayout*>(parent->layout())->addWidget(block);
    return block;
}

// Appends one fixed-height row to the block's stack. The label goes out through the label pointer
// and the new control is returned; both are 34 high at y 5, inside the 44-high row.
template <typename Control>
Control* Row(QWidget* block, const QString& labelName, QLabel** label, const QString& controlName)
{
    auto* row = new ui::Layout(block);
    row->setFixedHeight(kRowHeight);
    static_cast<QVBoxLayout*>(block->layout())->addWidget(row);
    *label = MakeLabel(row, labelName, QString(), {10, 5, kLabelWidth, 34});
    return MakeControl<Control>(row, controlName, QString(), {kControlX, 5, kControlWidth, 34});
}

} // namespace

// Every control is placed at fixed coordinates on the scene; only the rows inside the tabs are
// stacked by layouts.
TConfigurationForm::TConfigurationForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ConfigurationForm"), QStringLiteral("RootDefaultStyle"))
{
    CreateHintLine();
    QWidget* page = vgScene;

    LeftTitleLabel = MakeLabel(page, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelCaptionStyle"),
                               {30, 55, 320, 34});
    ListBox = MakeControl<ui::ListBox>(page, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"), {30, 95, 320, 500});
    ListBox->SetItemHeight(78);

    RightTitleLabel = MakeLabel(page, QStringLiteral("RightTitleLabel"), QStringLiteral("LabelCaptionStyle"),
                                {380, 55, 260, 34});
    SettingsButton = MakeControl<ui::StayDownButton>(page, QStringLiteral("SettingsButton"), QString(),
                                                    {650, 55, 110, 34});
    AdvancedButton = MakeControl<ui::StayDownButton>(page, QStringLiteral("AdvancedButton"), QString(),
                                                    {765, 55, 110, 34});
    // Both tabs use the hidden tab style; TabButtonsClick is the only way the page switches
    // between them.
    TabControl = MakeControl<ui::TabControl>(page, QStringLiteral("TabControl"), QString(), {380, 95, 495, 440});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    SettingsTabItem = TabControl->AddTab(QStringLiteral("SettingsTabItem"), QString(),
                                         QStringLiteral("SettingsLayout"), hidden);
    AdvancedTabItem = TabControl->AddTab(QStringLiteral("AdvancedTabItem"), QString(),
                                         QStringLiteral("AdvancedLayout"), hidden);
    SaveButton = MakeButton(page, QStringLiteral("SaveButton"), QString(), {715, 545, 160, 44});
    // Save stays disabled until EditControlsChange sees an edit; ConfirmLeavePage also reads its
    // state as "there are unsaved changes".
    SaveButton->setEnabled(false);

    // Settings: name and connection, the external input with its pulses, the maximum current.
    QWidget* settings = SettingsTabItem->ItemLayout();
    // The stack must exist before Block is called on this page, or the blocks would not be added
    // to it.
    auto* settingsStack = new QVBoxLayout(settings);
    settingsStack->setContentsMargins(0, 0, 0, 0);
    settingsStack->setSpacing(0);
    ui::Layout* top = Block(settings, QStringLiteral("NameLayout"));
    NameTextBox = Row<ui::TextBox>(top, QStringLiteral("NameLabel"), &NameLabel, QStringLiteral("NameTextBox"));
    ConnectionComboBox = Row<ui::StringComboBox>(top, QStringLiteral("ConnectionLabel"), &ConnectionLabel,
                                                 QStringLiteral("ConnectionComboBox"));
    ExternalInputLayout = Block(settings, QStringLiteral("ExternalInputLayout"));
    ExternalInputComboBox = Row<ui::StringComboBox>(ExternalInputLayout, QStringLiteral("ExternalInputLabel"),
                                                    &ExternalInputLabel, QStringLiteral("ExternalInputComboBox"));
    // The pulse rows sit inside the external-input block, so hiding that block hides them too.
    PulseLayout = Block(ExternalInputLayout, QStringLiteral("PulseLayout"));
    PulseUnitComboBox = Row<ui::StringComboBox>(PulseLayout, QStringLiteral("PulseUnitLabel"), &PulseUnitLabel,
                                                QStringLiteral("PulseUnitComboBox"));
    PulseWeightSpinBox = Row<ui::RealSpinBox>(PulseLayout, QStringLiteral("PulseWeightLabel"), &PulseWeightLabel,
                                              QStringLiteral("PulseWeightSpinBox"));
    MaxCurrentLayout = Block(settings, QStringLiteral("MaxCurrentLayout"));
    MaxCurrentComboBox = Row<ui::StringComboBox>(MaxCurrentLayout, QStringLiteral("MaxCurrentLabel"),
                                                 &MaxCurrentLabel, QStringLiteral("MaxCurrentComboBox"));
    // The stretch pushes the blocks to the top of the tab.
    settingsStack->addStretch(1);

    // Advanced: power integration time, run-hours threshold, the transformer ratios.
    QWidget* advanced = AdvancedTabItem->ItemLayout();
    auto* advancedStack = new QVBoxLayout(advanced);
    advancedStack->setContentsMargins(0, 0, 0, 0);
    advancedStack->setSpacing(0);
    ui::Layout* times = Block(advanced, QStringLiteral("PowerIntTimeLayout"));
    PowerIntTimeComboBox = Row<ui::StringComboBox>(times, QStringLiteral("PowerIntTimeLabel"), &PowerIntTimeLabel,
                                                   QStringLiteral("PowerIntTimeComboBox"));
    RunHoursThresholdSpinBox = Row<ui::RealSpinBox>(times, QStringLiteral("RunHoursThresholdLabel"),
                                                    &RunHoursThresholdLabel,
                                                    QStringLiteral("RunHoursThresholdSpinBox"));
    KtaLayout = Block(advanced, QStringLiteral("KtaLayout"));
    KtaSpinBox = Row<ui::RealSpinBox>(KtaLayout, QStringLiteral("KtaLabel"), &KtaLabel, QStringLiteral("KtaSpinBox"));
    KtvLayout = Block(advanced, QStringLiteral("KtvLayout"));
    KtvSpinBox = Row<ui::RealSpinBox>(KtvLayout, QStringLiteral("KtvLabel"), &KtvLabel, QStringLiteral("KtvSpinBox"));
    advancedStack->addStretch(1);
    // A Maximum vertical policy keeps each block at its rows' height instead of letting it share
    // the spare space.
    for (QWidget* block : {top, ExternalInputLayout, PulseLayout, MaxCurrentLayout, times, KtaLayout, KtvLayout})
        block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // These are the starting ranges. ShowDevice replaces the run-hours upper bound for each
    // device, and KTA takes whole numbers only.
    PulseWeightSpinBox->SetRange(1, 100);
    PulseWeightSpinBox->SetStep(0.01);
    PulseWeightSpinBox->SetDecimals(2);
    RunHoursThresholdSpinBox->SetRange(0, 50);
    RunHoursThresholdSpinBox->SetStep(0.01);
    RunHoursThresholdSpinBox->SetDecimals(2);
    KtaSpinBox->SetRange(1, 9999);
    KtaSpinBox->SetStep(1);
    KtaSpinBox->SetDecimals(0);
    KtvSpinBox->SetRange(1, 300);
    KtvSpinBox->SetStep(0.01);
    KtvSpinBox->SetDecimals(2);

    // Started by FormShow and stopped by FormHide.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(1000);

    // ListBox is passed as the sender, so the early return in ListBoxChange, which needs a null
    // sender, never applies to user changes.
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    connect(SettingsButton, &QPushButton::clicked, this, [this] { TabButtonsClick(SettingsButton); });
    connect(AdvancedButton, &QPushButton::clicked, this, [this] { TabButtonsClick(AdvancedButton); });
    connect(ExternalInputComboBox, &ui::StringComboBox::Changed, this, [this] { ExternalInputComboBoxChange(); });
    connect(PulseUnitComboBox, &ui::StringComboBox::Changed, this, [this] { PulseUnitComboBoxChange(); });
    // Inserting a control into m_touched twice is harmless, so spin boxes listen to both Tracking
    // and Changed.
    connect(NameTextBox, &ui::TextBox::ChangeTracking, this, [this] { EditControlsChange(NameTextBox); });
    // The external-input and pulse-unit lists are left out here; their own handlers update the
    // page and then call EditControlsChange.
    for (ui::StringComboBox* box : {ConnectionComboBox, MaxCurrentComboBox, PowerIntTimeComboBox})
        connect(box, &ui::StringComboBox::Changed, this, [this, box] { EditControlsChange(box); });
    for (ui::RealSpinBox* box : {PulseWeightSpinBox, RunHoursThresholdSpinBox, KtaSpinBox, KtvSpinBox}) {
        connect(box, &ui::RealSpinBox::Tracking, this, [this, box] { EditControlsChange(box); });
        connect(box, &ui::RealSpinBox::Changed, this, [this, box] { EditControlsChange(box); });
    }
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TConfigurationForm::~TConfigurationForm() = default;

// Sets the page's poll flags on all devices (nullptr), runs the variables loop, and blocks under a
// wait cursor until its first pass is over. The flags are cleared again right after that pass.
void TConfigurationForm::LoadFromDevices()
{
    ui::WaitCursor wait;
    Devices.SetPollFlags(nullptr, pgConfiguration);
    Devices.SetVariablesLoop(true, false, true);
    Devices.WaitForFirstPass();
    Devices.SetPollFlags(nullptr, 0);
}

// Fills the lists whose entries do not depend on the model. The connection and
// power-integration-time lists stay empty until ShowDevice fills them.
void TConfigurationForm::FormCreate()
{
    for (const TChoice& choice : kExternalInputs)
        AddValueItem(ExternalInputComboBox, QString::fromUtf16(choice.english), choice.value);
    // Code 22 has an empty unit and is skipped, so from there on the entry index no longer equals
    // the unit code. The code is stored with each entry, and lookups go through IndexOfValue.
    for (size_t code = 0; code < kPulseUnits.size(); ++code)
        if (kPulseUnits[code][0] != u'\0')
            AddValueItem(PulseUnitComboBox, QString::fromUtf16(kPulseUnits[code]), uint32_t(code));
    // The stored value is the current divided by 5: 630 A stores 126, 6300 A stores 1260.
    for (uint32_t current : kMaxCurrents)
        AddValueItem(MaxCurrentComboBox, QString::number(current), current / 5);
    // Every list starts with no selection.
    for (ui::StringComboBox* box : {ConnectionComboBox, ExternalInputComboBox, PulseUnitComboBox, MaxCurrentComboBox,
                                    PowerIntTimeComboBox})
        box->setCurrentIndex(-1);
}

// Opens on the Settings tab, clears the hint, and rebuilds the device list under the devices' read
// lock.
void TConfigurationForm::FormShow()
{
    TabButtonsClick(SettingsButton);
    SetHintText(QString(), false);
    {
        platform::ReadLockGuard lock(Devices.Lock);
        ListBox->BeginUpdate();
        ListBox->Clear();
        for (const auto& device : Devices.List())
            AddDeviceItem(device.get(), nullptr);
        ListBox->EndUpdate();
    }
    // With an empty list, the null sender passes the check in ListBoxChange, and the call then
    // disables Save.
    if (ListBox->Count() == 0) {
        ListBox->SetItemIndex(-1);
        ListBoxChange(nullptr);
    } else {
        ListBox->SetItemIndex(0);
    }
    UpdateTimer->start();
}

// Stops the reading that this page started, even when LoadFromDevices was not used.
void TConfigurationForm::FormHide()
{
    UpdateTimer->stop();
    Devices.SetVariablesLoop(false, false, false);
}

// The texts stored in the lists' entries are replaced here only for the external inputs, matched
// by stored value because their positions differ between models.
void TConfigurationForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(Text(u"HeaderTitle", u"Configuration"));
    LeftTitleLabel->setText(Text(u"LeftTitle", u"Devices"));
    RightTitleLabel->setText(Text(u"RightTitle", u"Device settings"));
    SettingsButton->setText(Text(u"SettingsButton", u"Settings"));
    SettingsButton->setToolTip(Text(u"SettingsButtonHint", u"Basic settings"));
    AdvancedButton->setText(Text(u"AdvancedButton", u"Advanced"));
    AdvancedButton->setToolTip(Text(u"AdvancedButtonHint", u"Advanced settings"));
    NameLabel->setText(Text(u"Name", u"Name :"));
    ConnectionLabel->setText(Text(u"Connection", u"Connection :"));
    ExternalInputLabel->setText(Text(u"ExternalInput", u"External input :"));
    PulseUnitLabel->setText(Text(u"PulseUnit", u"Pulse unit :"));
    MaxCurrentLabel->setText(Text(u"Maximum current", u"Maximum current [A] :"));
    KtaLabel->setText(Text(u"KTA", u"External CT ratio (KTA) :"));
    KtvLabel->setText(Text(u"KTV", u"External VT ratio (KTV) :"));
    PowerIntTimeLabel->setText(Text(u"PowerIntTime", u"Power integration time [min] :"));
    SaveButton->setText(Text(u"SaveButton", u"Save"));
    for (int i = 0; i < ExternalInputComboBox->count(); ++i)
        for (const TChoice& choice : kExternalInputs)
            if (ItemValue(ExternalInputComboBox, i) == choice.value)
                ExternalInputComboBox->SetItemText(i, Text(choice.key, choice.english));
}

// A null sender is acted on only when the list is empty; otherwise the call does nothing.
// Switching devices drops unsaved edits, since ShowDevice clears m_touched.
void TConfigurationForm::ListBoxChange(QObject* sender)
{
    if (!sender && ListBox->Count() > 0)
        return;
    if (TDevice* device = DeviceOfItem(ListBox->Selected()))
        ShowDevice(device);
    // A device switch drops the edits without asking.
    SaveButton->setEnabled(false);
}

void TConfigurationForm::TabButtonsClick(QObject* sender)
{
    // Any sender other than SettingsButton selects the Advanced tab.
    const int index = sender == SettingsButton ? 0 : 1;
    TabControl->SetItemIndex(index);
    SettingsButton->SetPressed(index == 0);
    AdvancedButton->SetPressed(index != 0);
}

void TConfigurationForm::ExternalInputComboBoxChange()
{
    // Entry 1 is the measurement-pulse input when the model offers both inputs, which is the only
    // case in which this block is shown.
    PulseLayout->setVisible(ExternalInputComboBox->ItemIndex() == 1);
    EditControlsChange(ExternalInputComboBox);
}

// Worked example: with unit "kWh" the label reads "Pulse weight [kWh] :". With no unit selected,
// the "[]" is removed, giving "Pulse weight  :".
void TConfigurationForm::PulseUnitComboBoxChange()
{
    const int index = PulseUnitComboBox->ItemIndex();
    const QString unit = index >= 0 ? PulseUnitComboBox->itemText(index) : QString();
    PulseWeightLabel->setText(
        UiFormat(kSection, QStringLiteral("PulseWeight"), QStringLiteral("Pulse weight [%s] :"), unit)
            .remove(QStringLiteral("[]")));
    EditControlsChange(PulseUnitComboBox);
}

void TConfigurationForm::EditControlsChange(QObject* sender)
{
    // Changes made by ShowDevice while it fills the controls are not edits.
    if (m_showing)
        return;
    m_touched.insert(sender);
    SaveButton->setEnabled(true);
}

// Refreshes only the list items; the settings controls keep what ShowDevice put in them.
void TConfigurationForm::UpdateTimerTimer()
{
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateDeviceItem(ListBox->ItemAt(i));
}

// Reuses item when given, so after a save the existing entry is renamed, refreshed and placed
// again rather than added twice.
ui::ListBoxItem* TConfigurationForm::AddDeviceItem(TDevice* device, ui::ListBoxItem* item)
{
    if (!item)
        item = CreateDeviceItem(ListBox, device, true);
    SetDeviceItemName(item, device->Name);
    UpdateDeviceItem(item);
    PlaceDeviceItem(item);
    return item;
}

void TConfigurationForm::UpdateDeviceItem(ui::ListBoxItem* item) { pelorn::UpdateDeviceItem(item); }

void TConfigurationForm::ShowDevice(TDevice* device)
{
    const TModelSpec* spec = device->Model->Spec;
    // Without a model spec the controls keep the previous device's values.
    if (!spec)
        return;
    m_showing = true;
    m_read.clear();
    m_touched.clear();

    // The connection and input names are looked up once; later ShowDevice calls reuse them.
    if (!m_textsFetched) {
        for (size_t i = 0; i < kConnections.size(); ++i)
            m_connectionTexts[i] = Text(kConnections[i].key, kConnections[i].english);
        for (size_t i = 0; i < kExternalInputs.size(); ++i)
            m_externalInputTexts[i] = Text(kExternalInputs[i].key, kExternalInputs[i].english);
        m_textsFetched = true;
    }
    // The list is rebuilt only when the spec's bit set changes. Bit i adds kConnections[i]: bits
    // 0b000011 give the 1n-1E and 3-1E entries.
    if (spec->Connections() != m_connectionBits) {
        m_connectionBits = spec->Connections();
        ConnectionComboBox->Clear();
        for (size_t i = 0; i < kConnections.size(); ++i)
            if (m_connectionBits & (1u << i))
                AddValueItem(ConnectionComboBox, m_connectionTexts[i], kConnections[i].value);
    }
    if (spec->ExtInputs != m_externalInputs) {
        m_externalInputs = spec->ExtInputs;
        ExternalInputComboBox->Clear();
        for (size_t i = 0; i < kExternalInputs.size(); ++i)
            if (m_externalInputs & (1u << i))
                AddValueItem(ExternalInputComboBox, m_externalInputTexts[i], kExternalInputs[i].value);
    }
    // The times table is compared by pointer, so the same table is not rebuilt. It ends at its
    // first negative entry.
    if (const int32_t* times = device->GetPowerIntegrationTimes(); times != m_powerTimes) {
        m_powerTimes = times;
        PowerIntTimeComboBox->Clear();
        for (const int32_t* t = times; *t >= 0; ++t)
            AddValueItem(PowerIntTimeComboBox, QString::number(*t), uint32_t(*t));
    }
    RunHoursThresholdLabel->setText(UiFormat(kSection, QStringLiteral("RunHoursThreshold"),
                                             QStringLiteral("Threshold for hour counting start [%s] :"),
                                             device->GetRunHoursThresholdUnit()));
    // The spin box's upper bound depends on the device.
    RunHoursThresholdSpinBox->SetRange(0, device->GetRunHoursThresholdMax());
    NameTextBox->setText(device->Name);

    // A value never read shows no selection (lists) or the bound (spin boxes), and is written only when edited.
    const auto select = [this](ui::StringComboBox* box, const TVariable* variable, uint32_t value) {
        // Only a control filled from a valid reading joins m_read. A value missing from the list
        // also gives index -1, but the control still counts as read.
        if (variable)
            m_read.insert(box);
        box->SetItemIndex(variable ? IndexOfValue(box, value) : -1);
    };
    const auto set = [this](ui::RealSpinBox* box, const TVariable* variable) {
        if (variable)
            m_read.insert(box);
        box->SetValue(variable ? variable->GetFloat() : box->Min());
    };
    const TVariable* connection = ValidVariable(device, u"Connection");
    // Only the bits under 0xFF00 select the entry: a raw value of 0x3105 shows the 3-1E entry.
    select(ConnectionComboBox, connection, connection ? connection->GetUInt(0xFF00) : 0);

    ExternalInputLayout->setVisible(ExternalInputComboBox->count() > 1);
    // isHidden reflects the setVisible call just made, even while the Settings tab itself is not
    // shown.
    if (!ExternalInputLayout->isHidden()) {
        const TVariable* input = ValidVariable(device, u"Ext input Cfg");
        // Bit 0x40 alone decides the input: 0 is tariff selection and 0x40 is measurement pulse.
        // The unit and weight are read even when the pulse rows are hidden.
        select(ExternalInputComboBox, input, input ? input->GetUInt(0x40) : 0);
        const TVariable* unit = ValidVariable(device, u"Pulse unit");
        select(PulseUnitComboBox, unit, unit ? unit->GetUInt() : 0);
        set(PulseWeightSpinBox, ValidVariable(device, u"Pulse weight"));
    }

    // The current-input kind decides which rows are shown and how KTA is shown: as a maximum
    // current (current / 5) in a list, or as a transformer ratio in a spin box.
    const uint32_t kind = spec->CurrentInputKind();
    MaxCurrentLayout->setVisible(kind == ciMaximumCurrent);
    if (kind == ciMaximumCurrent) {
        const TVariable* kta = ValidVariable(device, u"KTA");
        select(MaxCurrentComboBox, kta, kta ? kta->GetUInt() : 0);
    }

    const TVariable* md = ValidVariable(device, u"MD calc settings");
    // The minutes sit in the upper 16 bits: 0x000F0000 selects the "15" entry when the device's
    // table has one.
    select(PowerIntTimeComboBox, md, md ? md->GetUInt() >> 16 : 0);
    set(RunHoursThresholdSpinBox, ValidVariable(device, u"Run hours Thrsh"));

    KtaLayout->setVisible(kind == ciTransformerRatios);
    KtvLayout->setVisible(kind == ciTransformerRatios);
    if (kind == ciTransformerRatios) {
        set(KtaSpinBox, ValidVariable(device, u"KTA"));
        set(KtvSpinBox, ValidVariable(device, u"KTV"));
    }
    // Cleared only after every control is set; the early return above leaves it untouched.
    m_showing = false;
}

// False both when the device has no variable of that name and when the write fails.
bool TConfigurationForm::WriteDeviceBits(TDevice* device, const QString& name, uint32_t mask, uint32_t value)
{
    TVariable* variable = device->GetVariable(name);
    return variable && variable->WriteBits(value, mask, nullptr);
}

bool TConfigurationForm::WriteDeviceFloat(TDevice* device, const QString& name, double value)
{
    TVariable* variable = device->GetVariable(name);
    return variable && variable->WriteFloat(value, nullptr);
}

QString TConfigurationForm::ParameterName(const QString& label)
{
    // Keeps what precedes the blank before an optional bracketed unit and the colon. "Maximum
    // current [A] :" gives "Maximum current", and "Name :" gives "Name". A label with no blank
    // before the colon is returned unchanged.
    static const QRegularExpression pattern(QStringLiteral("(.*)\\s(\\[.*\\])?\\s*:\\s*"));
    return QString(label).replace(pattern, QStringLiteral("\\1"));
}

bool TConfigurationForm::ConfirmLeavePage()
{
    // An enabled Save button is taken as the sign of unsaved edits; without it the page is left at
    // once.
    if (!SaveButton->isEnabled())
        return true;
    return MainForm().AskConfirmation(
               mbYes | mbNo, QStringLiteral("%s"),
               Text(u"ConfirmLeavePage", u"You have unsaved changes.\n\nAre you sure you want to leave this page?")) ==
           mrYes;
}

void TConfigurationForm::SetHintText(const QString& text, bool startTimer) { ShowHintLine(text, startTimer); }

void TConfigurationForm::BackButtonClick()
{
    if (ConfirmLeavePage())
        ui::PageFrame::BackButtonClick();
}

void TConfigurationForm::HomeButtonClick()
{
    if (ConfirmLeavePage())
        ui::PageFrame::HomeButtonClick();
}

// Known counts read controls as well as edited ones, so a save writes back every value that was
// read, not only the changed ones.
bool TConfigurationForm::Known(const QObject* control) const
{
    return m_read.contains(control) || m_touched.contains(control);
}

void TConfigurationForm::SaveButtonClick()
{
    ui::ListBoxItem* item = ListBox->Selected();
    TDevice* device = DeviceOfItem(item);
    if (!device)
        return;
    try {
        const QString name = NameTextBox->text();
        // The name must be unique among the devices; finding the same device under that name is
        // allowed.
        if (const TDevice* other = Devices.FindByName(name, false); other && other != device)
            throw TPageError(Text(u"DuplicatedName",
                                  u"A device with the same name is already present.\nPlease insert a different name."));
        // The rename is kept even when a write below fails.
        if (device->Name != name) {
            device->Name = name;
            Devices.Modified = true;
            SetDeviceItemName(item, name);
        }
        {
            ui::WaitCursor wait;
            WriteSettings(device);
        }
        // Runs only when every write succeeded; after a failure Save stays enabled so the edits
        // can be saved again.
        AddDeviceItem(device, item);
        ListBox->SetSelected(item);
        SaveButton->setEnabled(false);
        SetHintText(Text(u"Saved", u"Device saved"), true);
        Devices.Modified = true;
    } catch (const std::exception& error) {
        // A TPageError carries a translated text; any other std::exception shows its what() text.
        const QString message =
            dynamic_cast<const TPageError*>(&error) ? static_cast<const TPageError&>(error).Text()
                                                    : QString::fromUtf8(error.what());
        MainForm().ShowError(QStringLiteral("%s"),
                             UiFormat(kSection, QStringLiteral("ErrorSaving"),
                                      QStringLiteral("An error occured saving device configuration.\n%s"), message));
    }
}

// Writes run in order, and the first failure throws with the parameter's name taken from its
// label, so the writes after it are not attempted.
void TConfigurationForm::WriteSettings(TDevice* device)
{
    const auto fail = [](const QLabel* label) {
        throw TPageError(UiFormat(kSection, QStringLiteral("WriteError"),
                                  QStringLiteral("Parameter '%s' cannot be written to the device."),
                                  ParameterName(label->text())));
    };
    // Each good write changes the meter, so the project counts as changed even when a later one fails.
    const auto done = [&](bool written, const QLabel* label) {
        if (!written)
            fail(label);
        Devices.Modified = true;
    };
    // A value only when an entry is selected and the control was read or edited.
    const auto selected = [this](const ui::StringComboBox* box) {
        return box->ItemIndex() >= 0 && Known(box) ? std::optional(ItemValue(box, box->ItemIndex())) : std::nullopt;
    };

    if (const auto value = selected(ConnectionComboBox))
        done(WriteDeviceBits(device, QStringLiteral("Connection"), 0xFF00, *value), ConnectionLabel);
    // The input settings are written only when their block is shown, and the pulse unit and weight
    // only when the pulse input is selected.
    if (!ExternalInputLayout->isHidden()) {
        if (const auto value = selected(ExternalInputComboBox))
            done(WriteDeviceBits(device, QStringLiteral("Ext input Cfg"), ~0u, *value), ExternalInputLabel);
        if (ExternalInputComboBox->ItemIndex() == 1) {
            if (const auto value = selected(PulseUnitComboBox))
                done(WriteDeviceBits(device, QStringLiteral("Pulse unit"), ~0u, *value), PulseUnitLabel);
            if (Known(PulseWeightSpinBox))
                done(WriteDeviceFloat(device, QStringLiteral("Pulse weight"), PulseWeightSpinBox->Value()),
                     PulseWeightLabel);
        }
    }
    // In this mode the value is the current divided by 5, written to the variable named "*KTA".
    if (!MaxCurrentLayout->isHidden()) {
        if (const auto value = selected(MaxCurrentComboBox))
            done(WriteDeviceBits(device, QStringLiteral("*KTA"), ~0u, *value), MaxCurrentLabel);
    }
    // Worked example: 15 minutes is written as 0x000F0000 under mask 0xFFFF0000, and the lower
    // half is left to the mask.
    if (const auto minutes = selected(PowerIntTimeComboBox))
        done(WriteDeviceBits(device, QStringLiteral("MD calc settings"), 0xFFFF0000u, *minutes << 16),
             PowerIntTimeLabel);
    if (Known(RunHoursThresholdSpinBox))
        done(WriteDeviceFloat(device, QStringLiteral("Run hours Thrsh"), RunHoursThresholdSpinBox->Value()),
             RunHoursThresholdLabel);
    // The spin box holds whole numbers; std::trunc drops any fraction before the cast, so 12.0 is
    // written as 12.
    if (!KtaLayout->isHidden() && Known(KtaSpinBox))
        done(WriteDeviceBits(device, QStringLiteral("*KTA"), ~0u, uint32_t(std::trunc(KtaSpinBox->Value()))),
             KtaLabel);
    if (!KtvLayout->isHidden() && Known(KtvSpinBox))
        done(WriteDeviceFloat(device, QStringLiteral("*KTV"), KtvSpinBox->Value()), KtvLabel);
}

} // namespace pelorn
