/*
 * Runs the page that lists one gateway's devices and edits the selected one across Settings,
 * Groups, Advanced and delete tabs picked by stay-down buttons. FormShow fills the model,
 * concentrator and group boxes and the list; ListBoxChange hands the chosen device to FillFields,
 * and ModelComboBoxChange reshapes the form for a model, picking the address fields, one auxiliary
 * tab and the matching loads. SaveButtonClick checks the fields, builds a device from them and has
 * the gateway insert it or apply it to the live one, after the model's own panel adds its data.
 * Other handlers toggle sampling, erase devices, run a timed communication test and refresh icons.
 */
#include "tolvane/config/Sensors.h"

#include "tolvane/config/Fields.h"
#include "tolvane/config/Gateways.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/SensorIcons.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tolvane {

namespace {

// Upper bound on devices per gateway: Add is disabled once the gateway holds this many.
constexpr int kDeviceLimit = 32;
// Timer ticks a test waits for an answer; at the 100 ms interval, 100 ticks come to about ten
// seconds.
constexpr int kTestTicks = 100;
// Highest Modbus unit id the spin boxes accept and the save checks allow; valid ids run from 1 to
// 247.
constexpr int kHighestUnitId = 247;
// Section passed to UiText for every text of this page, and to the list page base.
const QString kSection = QStringLiteral("Sensors");
// The register's word counts, as the quantity box lists them, and the types they are stored as.
const char* const kRegisterTypes[] = {"ui16", "ui32be", "ui64be"};
// Aux-data keys under which StoreRegister writes and ShowRegister reads the Modbus register
// settings of models with option flag 4.
const char* const kRegisterFunctionKey = "Ea+ function";
const char* const kRegisterAddressKey = "Ea+ address";
const char* const kRegisterTypeKey = "Ea+ type";
const char* const kRegisterFactorKey = "Ea+ mult factor";

// Makes a spin box given the range 1 to highest through KeepTypedValues, in the page's spin style
// and font.
ui::SpinBox* FieldSpin(QWidget* parent, const QString& name, const QRect& place, int highest)
{
    auto* box = MakeControl<ui::SpinBox>(parent, name, QStringLiteral("SpinBoxStyle"), place);
    box->KeepTypedValues(1, highest);
    ui::SetFont(box, QStringLiteral("Arial"), 16);
    return box;
}

// The kind of address a model takes: 1 a unit id (a device model), 2 a unit id and a position (a counter model).
int AddressKindOf(const TSensorModel* model) { return model->channelCount == 0 ? 2 : 1; }

// Rounds down to a multiple of ten: unit id 47 gives interface address 40, and 5 gives 0.
int InterfaceAddressOf(int unitId) { return unitId / 10 * 10; }

} // namespace

TSensorsForm::TSensorsForm(TMainForm& mainForm)
    : TListPage(mainForm, QStringLiteral("SensorsForm"), QStringLiteral("RootSystemConfigStyle"), kSection,
                kDeviceLimit)
{
    HintLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The base page's Enable button is hidden; SampleCheckBoxChange does the enabling and
    // disabling on this page.
    EnableButton->hide();
    TabControl->resize(478, 386);
    // The base page's first tab becomes Settings (index 0); Groups, Advanced and Delete are added
    // after it as 1, 2 and 3, the indexes TabsButtonClick, TabControlChange and BackButtonClick
    // rely on.
    SettingsTabItem = MainTabItem;
    SettingsTabItem->setObjectName(QStringLiteral("SettingsTabItem"));
    MainLayout->setObjectName(QStringLiteral("SettingsLayout"));

    GatewaysButton = MakeButton(vgScene, QStringLiteral("GatewaysButton"), QStringLiteral("ButtonLeftArrowStyle"),
                                {756, 52, 105, 28}, QStringLiteral("Gateways"));
    // Makes one stay-down tab button in the header row at x; its click goes to TabsButtonClick,
    // which tells the buttons apart by pointer.
    const auto tabButton = [this](const char16_t* name, int x, const char* text) {
        auto* button = MakeControl<ui::StayDownButton>(vgScene, QString::fromUtf16(name),
                                                       QStringLiteral("ButtonTabItemStyle"), {x, 52, 86, 28});
        button->setText(QString::fromLatin1(text));
        connect(button, &QPushButton::clicked, this, [this, button] { TabsButtonClick(button); });
        return button;
    };
    SettingsButton = tabButton(u"SettingsButton", 395, "Settings");
    GroupsButton = tabButton(u"GroupsButton", 489, "Groups");
    AdvancedButton = tabButton(u"AdvancedButton", 583, "Advanced");
    SampleCheckBox = MakeControl<ui::CheckBox>(vgScene, QStringLiteral("SampleCheckBox"),
                                               QStringLiteral("CheckBoxSampleStyle"), {767, 137, 94, 27});
    SampleCheckBox->setText(QStringLiteral("Sample"));

    QWidget* settings = MainLayout;
    ModelLabel = FieldLabel(settings, QStringLiteral("ModelLabel"), {8, 8, 198, 30});
    ModelComboBox = FieldCombo(settings, QStringLiteral("ModelComboBox"), {205, 8, 265, 30});
    UnitIdLabel = FieldLabel(settings, QStringLiteral("UnitIdLabel"), {8, 60, 198, 30});
    // Shares UnitIdLabel's place; ModelComboBoxChange shows one or the other, this one for counter
    // models.
    UnitIdChannelLabel = FieldLabel(settings, QStringLiteral("UnitIdChannelLabel"), {8, 60, 198, 30});
    UnitIdChannelLabel->hide();
    UnitIdSpinBox = FieldSpin(settings, QStringLiteral("UnitIdSpinBox"), {205, 60, 128, 30}, kHighestUnitId);
    // Position spin box, limited to 1 to 7 until ConcentratorComboBoxChange sets the
    // concentrator's channel count as the limit.
    ChannelSpinBox = FieldSpin(settings, QStringLiteral("ChannelSpinBox"), {342, 60, 128, 30}, 7);
    ChannelSpinBox->hide();
    NameLabel = FieldLabel(settings, QStringLiteral("NameLabel"), {8, 112, 198, 30});
    NameTextBox = FieldText(settings, QStringLiteral("NameTextBox"), {205, 112, 265, 30});
    LoadLabel = FieldLabel(settings, QStringLiteral("LoadLabel"), {8, 164, 198, 30});
    LoadComboBox = FieldCombo(settings, QStringLiteral("LoadComboBox"), {205, 164, 265, 30});
    UnaggregableLabel = FieldLabel(settings, QStringLiteral("UnaggregableLabel"), {8, 216, 198, 30});
    UnaggregableCheckBox = MakeControl<ui::CheckBox>(settings, QStringLiteral("UnaggregableCheckBox"),
                                                     QStringLiteral("CheckBoxStyle"), {205, 216, 30, 30});

    // Holds one auxiliary tab per kind of extra setting; ModelComboBoxChange activates at most one
    // and hides the control when none applies.
    AuxTabControl = MakeControl<ui::TabControl>(settings, QStringLiteral("AuxTabControl"), QString(),
                                                {0, 258, 478, 50});
    // Adds a disabled tab item in the hidden style, with its layout set 10 pixels below the
    // control's top.
    const auto auxTab = [this](const char16_t* item, const char16_t* layout) {
        ui::TabItem* tab = AuxTabControl->AddTab(QString::fromUtf16(item), QString(), QString::fromUtf16(layout),
                                                 QStringLiteral("TabItemHiddenStyle"));
        tab->setEnabled(false);
        tab->ItemLayout()->setGeometry(0, 10, 478, 40);
        return tab;
    };
    ConcentratorTabItem = auxTab(u"ConcentratorTabItem", u"ConcentratorLayout");
    SupplyTabItem = auxTab(u"SupplyTabItem", u"SupplyLayout");
    InterfaceTabItem = auxTab(u"InterfaceTabItem", u"InterfaceLayout");
    RegisterTabItem = auxTab(u"RegisterTabItem", u"RegisterLayout");
    QWidget* concentrator = ConcentratorTabItem->ItemLayout();
    ConcentratorLabel = FieldLabel(concentrator, QStringLiteral("ConcentratorLabel"), {8, 0, 198, 30});
    ConcentratorComboBox = FieldCombo(concentrator, QStringLiteral("ConcentratorComboBox"), {205, 0, 265, 30});
    QWidget* supply = SupplyTabItem->ItemLayout();
    SupplyLabel = FieldLabel(supply, QStringLiteral("SupplyLabel"), {8, 0, 198, 30});
    SupplyComboBox = FieldCombo(supply, QStringLiteral("SupplyComboBox"), {205, 0, 265, 30});
    SupplyComboBox->AddItem(QStringLiteral("Upstream"));
    SupplyComboBox->AddItem(QStringLiteral("Downstream"));
    // The supply side and the interface address are carried, never shown: the form hides them.
    SupplyLabel->hide();
    SupplyComboBox->hide();
    QWidget* interfaceLayout = InterfaceTabItem->ItemLayout();
    InterfaceUnitIdLabel = FieldLabel(interfaceLayout, QStringLiteral("InterfaceUnitIdLabel"), {8, 0, 198, 30});
    InterfaceUnitIdSpinBox = FieldSpin(interfaceLayout, QStringLiteral("InterfaceUnitIdSpinBox"), {342, 0, 128, 30},
                                       kHighestUnitId);
    InterfaceUnitIdLabel->hide();
    InterfaceUnitIdSpinBox->hide();
    QWidget* reg = RegisterTabItem->ItemLayout();
    RegisterLabel = FieldLabel(reg, QStringLiteral("RegisterLabel"), {8, 0, 198, 30});
    RegisterFunctionComboBox = FieldCombo(reg, QStringLiteral("RegisterFunctionComboBox"), {205, 0, 50, 30});
    RegisterAddressTextBox = FieldText(reg, QStringLiteral("RegisterAddressTextBox"), {263, 0, 60, 30});
    RegisterAddressTextBox->setAlignment(Qt::AlignCenter);
    // Offers 1, 2 or 4 words (filled in FormCreate), matched by index to the entries of
    // kRegisterTypes.
    RegisterQuantityComboBox = FieldCombo(reg, QStringLiteral("RegisterQuantityComboBox"), {341, 0, 50, 30});
    RegisterSepLabel = FieldLabel(reg, QStringLiteral("RegisterSepLabel"), {393, 0, 15, 30});
    RegisterSepLabel->setText(QStringLiteral("X"));
    RegisterMultFactorTextBox = FieldText(reg, QStringLiteral("RegisterMultFactorTextBox"), {410, 0, 60, 30});
    RegisterMultFactorTextBox->setAlignment(Qt::AlignCenter);
    // No auxiliary tab is active until a model is chosen.
    AuxTabControl->SetItemIndex(-1);
    AuxTabControl->hide();

    DbIdTagLabel = FieldLabel(settings, QStringLiteral("DbIdTagLabel"), {8, 320, 198, 30});
    DbIdLabel = MakeLabel(settings, QStringLiteral("DbIdLabel"), QStringLiteral("LabelStyle"), {205, 320, 92, 30});
    ui::SetFont(DbIdLabel, QStringLiteral("Arial"), 15);

    GroupsTabItem = TabControl->AddTab(QStringLiteral("GroupsTabItem"), QString(), QStringLiteral("GroupsLayout"),
                                       QStringLiteral("TabItemHiddenStyle"));
    GroupsTabItem->setEnabled(false);
    GroupsLayout = GroupsTabItem->ItemLayout();
    GroupsHintLabel = FieldLabel(GroupsLayout, QStringLiteral("GroupsHintLabel"), {8, 8, 188, 256});
    GroupsHintLabel->setWordWrap(true);
    GroupsHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Five group choices, one per slot of a device's groupIds, 52 pixels apart.
    for (int i = 0; i < 5; ++i)
        GroupComboBoxes[size_t(i)] =
            FieldCombo(GroupsLayout, QStringLiteral("Group%1ComboBox").arg(i + 1), {205, 8 + 52 * i, 265, 30});

    AdvancedTabItem = TabControl->AddTab(QStringLiteral("AdvancedTabItem"), QString(),
                                         QStringLiteral("AdvancedLayout"), QStringLiteral("TabItemHiddenStyle"));
    AdvancedTabItem->setEnabled(false);
    AdvancedLayout = AdvancedTabItem->ItemLayout();
    // The Advanced tab hosts the selected model's own configuration panel; TabControlChange shows
    // it there and FormHide releases it.
    EmbeddedPanel = std::make_unique<TPanelHost>(AdvancedLayout);

    DeleteTabItem = TabControl->AddTab(QStringLiteral("DeleteTabItem"), QString(), QStringLiteral("DeleteLayout"),
                                       QStringLiteral("TabItemHiddenStyle"));
    DeleteTabItem->setEnabled(false);
    DeleteLayout = DeleteTabItem->ItemLayout();
    PurgeLabel = MakeLabel(DeleteLayout, QStringLiteral("PurgeLabel"), QStringLiteral("LabelStyle"),
                           {56, 20, 366, 112}, Qt::AlignHCenter | Qt::AlignBottom);
    PurgeLabel->setWordWrap(true);
    ui::SetFont(PurgeLabel, QStringLiteral("Arial"), 16);
    PurgeButton = MakeControl<ui::PathButton>(DeleteLayout, QStringLiteral("PurgeButton"),
                                              QStringLiteral("ButtonStyle"), {187, 143, 105, 28});
    PurgeButton->setText(QStringLiteral("Erase"));

    // The shared buttons move into one layout so TabControlChange can hide them together on the
    // delete tab; raise puts the layout above its sibling widgets.
    ButtonsLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("ButtonsLayout"), QString(), {390, 509, 478, 96});
    CommTestButton = MakeControl<ui::PathButton>(ButtonsLayout, QStringLiteral("CommTestButton"),
                                                 QStringLiteral("ButtonStyle"), {365, 7, 105, 28});
    CommTestButton->setText(QStringLiteral("Test"));
    // Test stays off until FillFields selects a device or a save succeeds.
    CommTestButton->setEnabled(false);
    DeleteButton->setParent(ButtonsLayout);
    DeleteButton->setGeometry(237, 55, 105, 28);
    SaveButton->setParent(ButtonsLayout);
    SaveButton->setGeometry(365, 55, 105, 28);
    ButtonsLayout->raise();

    // Refreshes the list's icons every 2 s; FormShow starts it and FormHide stops it.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(2000);
    // Ticks the communication test every 100 ms while one runs.
    CommTestTimer = new QTimer(this);
    CommTestTimer->setObjectName(QStringLiteral("CommTestTimer"));
    CommTestTimer->setInterval(100);

    connect(UpdateTimer, &QTimer::timeout, this, &TSensorsForm::UpdateTimerTimer);
    connect(CommTestTimer, &QTimer::timeout, this, &TSensorsForm::CommTestTimerTimer);
    connect(TabControl, &ui::TabControl::Changed, this, &TSensorsForm::TabControlChange);
    connect(GatewaysButton, &QPushButton::clicked, this, &TSensorsForm::GatewaysButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TSensorsForm::AddButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TSensorsForm::SaveButtonClick);
    connect(CommTestButton, &QPushButton::clicked, this, &TSensorsForm::CommTestButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TSensorsForm::DeleteButtonClick);
    connect(PurgeButton, &QPushButton::clicked, this, &TSensorsForm::PurgeButtonClick);
    connect(SampleCheckBox, &ui::CheckBox::Changed, this, &TSensorsForm::SampleCheckBoxChange);
    connect(ModelComboBox, &ui::StringComboBox::Changed, this, &TSensorsForm::ModelComboBoxChange);
    connect(ConcentratorComboBox, &ui::StringComboBox::Changed, this, &TSensorsForm::ConcentratorComboBoxChange);
    // Both address spin boxes share a handler that records the address kind the user typed for.
    for (ui::SpinBox* box : {UnitIdSpinBox, ChannelSpinBox})
        connect(box, &ui::SpinBox::Changed, this, &TSensorsForm::UnitIdChannelSpinBoxChange);
    connect(InterfaceUnitIdSpinBox, &ui::SpinBox::Changed, this, &TSensorsForm::InterfaceUnitIdSpinBoxChange);
    for (ui::TextBox* box : {NameTextBox, RegisterAddressTextBox, RegisterMultFactorTextBox})
        connect(box, &ui::TextBox::ChangeTracking, this, &TSensorsForm::EditControlsChange);
    for (ui::StringComboBox* box : {LoadComboBox, RegisterFunctionComboBox, RegisterQuantityComboBox})
        connect(box, &ui::StringComboBox::Changed, this, &TSensorsForm::EditControlsChange);
    for (ui::StringComboBox* box : GroupComboBoxes)
        connect(box, &ui::StringComboBox::Changed, this, &TSensorsForm::EditControlsChange);
    connect(UnaggregableCheckBox, &ui::CheckBox::Changed, this, &TSensorsForm::EditControlsChange);
    // Focus-out on these two boxes is caught in eventFilter to normalize their text.
    RegisterAddressTextBox->installEventFilter(this);
    RegisterMultFactorTextBox->installEventFilter(this);
}

TSensorsForm::~TSensorsForm() = default;

// Looks up a page text by key under kSection, falling back to the English default.
QString TSensorsForm::Text(const char* key, const char* englishDefault) const
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromLatin1(englishDefault));
}

// Format for save errors; its %s receives the error message.
QString TSensorsForm::ErrorSavingFormat() const
{
    return Text("ErrorSaving", "An error occured saving device configuration.\n%s");
}

TPanelForm* TSensorsForm::ConfigurationPanel(const TSensorModel* model)
{
    // A model without a panel of its own names the devices page itself, which is no panel.
    return model ? qobject_cast<TPanelForm*>(model->configurationForm) : nullptr;
}

// Only stores the gateway; the list shows its devices from the next FormShow, which rebuilds it.
void TSensorsForm::SetGateway(TGateway* gateway) { Gateway = gateway; }

void TSensorsForm::FormCreate()
{
    RegisterFunctionComboBox->Clear();
    RegisterFunctionComboBox->AddItem(QStringLiteral("03"));
    RegisterFunctionComboBox->AddItem(QStringLiteral("04"));
    RegisterQuantityComboBox->Clear();
    // Word counts in the order of kRegisterTypes, so the box index i selects kRegisterTypes[i].
    for (const char* words : {"1", "2", "4"})
        RegisterQuantityComboBox->AddItem(QString::fromLatin1(words));
    // Four hex digits cover addresses 0000 to FFFF, the range RegisterAddressTextBoxKillFocus
    // clamps to.
    RegisterAddressTextBox->setMaxLength(4);
    RegisterAddressTextBox->SetFilterChar(QStringLiteral("0123456789AaBbCcDdEeFf"));
    const QString point = QLocale().decimalPoint();
    // The locale's decimal mark is shown and typed in the factor box, while the stored aux text
    // uses '.'; FormatMultiplier, ShowRegister and StoreRegister convert between them.
    m_decimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.front();
    // Six characters fit every formatted factor from 0.001 to 1.000.
    RegisterMultFactorTextBox->setMaxLength(6);
    RegisterMultFactorTextBox->SetFilterChar(QStringLiteral("0123456789") + m_decimalSeparator);
    // Records the designed button positions; ModelComboBoxChange moves Advanced into Groups' place
    // when Groups is hidden.
    m_groupsButtonX = GroupsButton->x();
    m_advancedButtonX = AdvancedButton->x();
}

void TSensorsForm::LoadTexts()
{
    TListPage::LoadTexts();
    HeaderTitleLabel->setText(Text("HeaderTitle", "Gateways and devices"));
    GatewaysButton->setText(Text("GatewaysButton", "Gateways"));
    LeftTitleLabel->setText(Text("LeftTitle", "Devices"));
    AddButton->setText(Text("AddButton", "Add"));
    RightTitleLabel->setText(Text("RightTitle", "Device settings"));
    SettingsButton->setText(Text("SettingsTab", "Settings"));
    GroupsButton->setText(Text("GroupsTab", "Groups"));
    ModelLabel->setText(Text("Model", "Model :"));
    UnitIdLabel->setText(Text("UnitId", "Modbus address :"));
    UnitIdChannelLabel->setText(Text("UnitId/Channel", "Modbus address - Position :"));
    NameLabel->setText(Text("Name", "Name :"));
    LoadLabel->setText(Text("Load", "Load :"));
    UnaggregableLabel->setText(Text("Unaggregable", "Exclude from totals :"));
    ConcentratorLabel->setText(Text("Concentrator", "Concentrator :"));
    SupplyLabel->setText(Text("Supply", "Supply :"));
    SupplyComboBox->SetItemText(0, Text("SupplyHighLow", "Upstream"));
    SupplyComboBox->SetItemText(1, Text("SupplyLowHigh", "Downstream"));
    InterfaceUnitIdLabel->setText(Text("InterfaceUnitId", "Interface address :"));
    RegisterLabel->setText(Text("Register", "Register (hex) - Words :"));
    DbIdTagLabel->setText(Text("DbId", "ID :"));
    CommTestButton->setText(Text("TestButton", "Test"));
    SaveButton->setText(Text("SaveButton", "Save"));
    DeleteButton->setText(Text("DeleteButton", "Delete"));
    GroupsHintLabel->setText(
        Text("GroupsHint", "You can assign to a device up to five different groups, or leave it unassigned"));
    PurgeLabel->setText(Text("PurgeWarning", "By erasing a device you are permanently removing data. This "
                                             "operation cannot be undone."));
    PurgeButton->setText(Text("PurgeButton", "Erase"));
}

// UpdateListItem stores the device pointer as each item's tag.
TSensor* TSensorsForm::SelectedSensor() const
{
    ui::ListBoxItem* item = ListBox->Selected();
    return item ? ui::TagObject<TSensor>(item) : nullptr;
}

const TSensorModel* TSensorsForm::SelectedModel() const
{
    // Callers treat a null result as no model chosen.
    return ModelComboBox->Object<const TSensorModel>(ModelComboBox->ItemIndex());
}

void TSensorsForm::UpdateAddButtonForGateway()
{
    // Add is allowed only when a gateway is set, it holds fewer than 32 devices and its flag bit 0
    // is clear; the same bit also blocks address editing and deleting in FillFields.
    AddButton->setEnabled(Gateway && Gateway->SensorCount() < kDeviceLimit && !(Gateway->flags & 1u));
}

void TSensorsForm::FormShow()
{
    TabsButtonClick(SettingsButton);
    ModelComboBox->Clear();
    ConcentratorComboBox->Clear();
    for (int i = 0; i < SensorModels.Count(); ++i) {
        const TSensorModel* model = SensorModels.Get(i);
        // Non-concentrator and channel-less models go to the model box; concentrators with
        // channels go only to the concentrator box.
        if (!model->isConcentrator || model->channelCount == 0)
            ModelComboBox->AddItem(model->displayName, model);
        if (model->isConcentrator && model->channelCount > 0)
            ConcentratorComboBox->AddItem(model->displayName, model);
    }
    {
        global::TAppContext& app = MainForm().App();
        // Read lock on the group list while the five boxes are filled; it is released at the end
        // of the block, before the list is filled.
        platform::ReadLockGuard guard(app.MeasureGroups.lock);
        for (ui::StringComboBox* box : GroupComboBoxes) {
            box->Clear();
            // The "(none)" entry carries id 0, so every box has at least one valid choice.
            box->AddItem(Text("NoGroup", "(none)"), IdObject(0));
            for (int i = 0; i < app.MeasureGroups.Count(); ++i) {
                const TMeasureGroup* group = app.MeasureGroups.Get(i);
                // Hidden groups are not offered, so a device assigned to one finds no entry in
                // SelectGroups.
                if (group->visible)
                    box->AddItem(group->name, IdObject(group->id));
            }
        }
    }
    // Clears and refills the list under the gateway's read lock; with no gateway the list stays
    // empty.
    FillList([this] {
        EmptyList();
        if (!Gateway)
            return;
        platform::ReadLockGuard guard(Gateway->lock);
        for (int i = 0; i < Gateway->SensorCount(); ++i)
            UpdateListItem(Gateway->GetSensor(i), nullptr);
    });
    UpdateAddButtonForGateway();
    UpdateTimer->start();
}

void TSensorsForm::FormHide()
{
    UpdateTimer->stop();
    EmbeddedPanel->Release();
}

// Creates and tags the item when none is passed, then refreshes its name, address text, load name
// and icons and hands it to PlaceByName.
ui::ListBoxItem* TSensorsForm::UpdateListItem(TSensor* device, ui::ListBoxItem* item)
{
    if (!item) {
        item = new ui::ListBoxItem(ListBox);
        ui::SetTagObject(item, device);
        item->SetStyleName(QStringLiteral("ListItemSensorStyle"));
    }
    item->SetFittedBinding(QStringLiteral("name"), device->name);
    item->SetFittedBinding(QStringLiteral("auxtext"), device->AddressText());
    const TLoad* load = MainForm().App().Loads.FindById(device->loadId);
    // A load id with no matching load shows an empty load text.
    item->SetFittedBinding(QStringLiteral("load"), load ? load->DisplayName() : QString());
    item->SetBindingVisible(QStringLiteral("load"), true);
    item->SetBindingVisible(QStringLiteral("functions"), false);
    UpdateSensorItem(item);
    PlaceByName<TSensor>(item);
    return item;
}

void TSensorsForm::UpdateSensorItem(ui::ListBoxItem* item)
{
    if (item)
        UpdateSensorIcons(*item);
}

// A null item while the list still has items is ignored; null on an empty list clears the fields.
void TSensorsForm::ListBoxChange(ui::ListBoxItem* item)
{
    if (!item && ListBox->Count() > 0)
        return;
    FillFields(item ? ui::TagObject<TSensor>(item) : nullptr);
}

// Each id is looked up among the box's stored objects, not used as an index.
void TSensorsForm::SelectGroups(const std::array<int32_t, 5>& ids)
{
    for (size_t i = 0; i < GroupComboBoxes.size(); ++i)
        GroupComboBoxes[i]->SetItemIndex(IndexOfObject(GroupComboBoxes[i], ids[i]));
}

QString TSensorsForm::FormatMultiplier(double value) const
{
    // Always three decimals: 1.0 with a comma locale gives "1,000".
    return QString::number(value, 'f', 3).replace(QLatin1Char('.'), m_decimalSeparator);
}

void TSensorsForm::ShowRegister(const TSensor& device)
{
    const auto aux = [&device](const char* key) {
        const auto found = device.auxData.find(QString::fromLatin1(key));
        return found == device.auxData.end() ? QString() : found->second;
    };
    RegisterFunctionComboBox->SetItemIndex(RegisterFunctionComboBox->findText(aux(kRegisterFunctionKey)));
    // Keeps the last four characters, which drops the "0x" StoreRegister prepends: "0x01A0" shows
    // as "01A0".
    RegisterAddressTextBox->setText(aux(kRegisterAddressKey).right(4));
    int type = -1;
    // Case-insensitive match against kRegisterTypes; an unknown or missing type leaves -1, which
    // clears the quantity box.
    for (int i = 0; i < 3; ++i)
        if (aux(kRegisterTypeKey).compare(QLatin1String(kRegisterTypes[i]), Qt::CaseInsensitive) == 0)
            type = i;
    RegisterQuantityComboBox->SetItemIndex(type);
    // Stored factors use '.', shown with the locale mark: "0.500" becomes "0,500".
    RegisterMultFactorTextBox->setText(aux(kRegisterFactorKey).replace(QLatin1Char('.'), m_decimalSeparator));
}

void TSensorsForm::StoreRegister(TSensor& device) const
{
    device.SetAuxData(QString::fromLatin1(kRegisterFunctionKey), RegisterFunctionComboBox->currentText());
    // The "0x" prefix is what ShowRegister strips back off.
    device.SetAuxData(QString::fromLatin1(kRegisterAddressKey), QStringLiteral("0x") + RegisterAddressTextBox->text());
    const int type = RegisterQuantityComboBox->ItemIndex();
    // An index outside 0 to 2 stores an empty type.
    device.SetAuxData(QString::fromLatin1(kRegisterTypeKey),
                      type >= 0 && type < 3 ? QString::fromLatin1(kRegisterTypes[type]) : QString());
    device.SetAuxData(QString::fromLatin1(kRegisterFactorKey),
                      ReplaceDecimalSeparator(RegisterMultFactorTextBox->text(), QLatin1Char('.'), m_decimalSeparator));
}

void TSensorsForm::FillFields(TSensor* device)
{
    const auto spinValue = [](ui::SpinBox* box, int value) { box->SetValue(value); };
    if (device) {
        SampleCheckBox->setChecked(device->sampled);
        // The model box is matched by the model pointer kept as each item's object.
        ModelComboBox->SetItemIndex(IndexOfObject(ModelComboBox, reinterpret_cast<intptr_t>(device->Model())));
        // Channel devices show their device model in the concentrator box and their channel as
        // position; other devices clear the concentrator and show position 0.
        const bool channel = device->IsConcentrator();
        ConcentratorComboBox->SetItemIndex(
            channel ? IndexOfObject(ConcentratorComboBox, reinterpret_cast<intptr_t>(device->DeviceModel()))
                    : -1);
        spinValue(UnitIdSpinBox, device->unitId);
        spinValue(ChannelSpinBox, channel ? device->channel : 0);
        NameTextBox->setText(device->name);
        LoadComboBox->SetItemIndex(IndexOfObject(LoadComboBox, device->loadId));
        // Flag bit 0 holds the exclude-from-totals setting.
        UnaggregableCheckBox->setChecked(device->flags & 1);
        // Option 0 holds the supply side index and option 1 the interface address, the same slots
        // SetOptionsFromFields writes.
        SupplyComboBox->SetItemIndex(device->GetOption(0));
        spinValue(InterfaceUnitIdSpinBox, device->GetOption(1));
        const TSensorModel* deviceModel = device->DeviceModel();
        // Register settings load only for models with option flag 4; for others the register boxes
        // keep what they held.
        if (deviceModel && (deviceModel->optionFlags & 4))
            ShowRegister(*device);
        DbIdLabel->setText(QString::number(device->id));
        SelectGroups(device->groupIds);
        // Lets the model's own panel, if any, load its fields from the device before the Advanced
        // tab shows it.
        if (TPanelForm* panel = ConfigurationPanel(device->Model()))
            SendToForm(panel, kLoadDeviceMessage, reinterpret_cast<intptr_t>(device));
    } else {
        // With no device every field goes to an empty or default value: no selection, zeros,
        // address 0000 and factor 1.000.
        SampleCheckBox->setChecked(false);
        for (ui::StringComboBox* box : {ModelComboBox, LoadComboBox, ConcentratorComboBox, SupplyComboBox,
                                        RegisterFunctionComboBox, RegisterQuantityComboBox})
            box->SetItemIndex(-1);
        for (ui::StringComboBox* box : GroupComboBoxes)
            box->SetItemIndex(-1);
        for (ui::SpinBox* box : {UnitIdSpinBox, ChannelSpinBox, InterfaceUnitIdSpinBox})
            spinValue(box, 0);
        NameTextBox->clear();
        DbIdLabel->clear();
        UnaggregableCheckBox->setChecked(false);
        RegisterAddressTextBox->setText(QStringLiteral("0000"));
        RegisterMultFactorTextBox->setText(FormatMultiplier(1.0));
    }

    const bool selected = device != nullptr;
    // Addresses, name and Delete are editable only for a selected device on a gateway whose flag
    // bit 0 is clear; FillFields always disables the model box, which only AddButtonClick enables.
    const bool editable = selected && Gateway && !(Gateway->flags & 1u);
    SettingsButton->setEnabled(selected);
    if (!selected) {
        // With no device, Groups and Advanced are hidden; with one, their visibility is left
        // unchanged here.
        GroupsButton->hide();
        AdvancedButton->hide();
    }
    SampleCheckBox->setEnabled(selected);
    ModelComboBox->setEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{UnitIdSpinBox, ChannelSpinBox, NameTextBox,
                                                            InterfaceUnitIdSpinBox, DeleteButton})
        control->setEnabled(editable);
    // Load is choosable only when there is more than one load to pick from.
    LoadComboBox->setEnabled(selected && LoadComboBox->count() > 1);
    for (QWidget* control : std::initializer_list<QWidget*>{UnaggregableCheckBox, RegisterFunctionComboBox,
                                                            RegisterAddressTextBox, RegisterQuantityComboBox,
                                                            RegisterMultFactorTextBox})
        control->setEnabled(selected);
    for (ui::StringComboBox* box : GroupComboBoxes)
        box->setEnabled(selected);
    ConcentratorComboBox->setEnabled(false);
    SupplyComboBox->setEnabled(false);
    const int tab = TabControl->ItemIndex();
    // Returns to Settings when nothing is selected or when the current tab's button has become
    // hidden, e.g. Groups for a model without a measure type.
    if (!selected || (tab == 1 && GroupsButton->isHidden()) || (tab == 2 && AdvancedButton->isHidden())) {
        TabControl->SetItemIndex(0);
        TabControlChange();
    }
    CommTestButton->setEnabled(selected);
    // Freshly loaded fields count as unchanged, so Save waits for the first edit.
    SaveButton->setEnabled(false);
}

void TSensorsForm::ModelComboBoxChange()
{
    const TSensorModel* model = SelectedModel();
    if (!model)
        return;
    // A model with no channels is a counter: it is addressed by unit id plus position and reached
    // through a concentrator.
    const bool counter = model->channelCount == 0;
    UnitIdLabel->setVisible(!counter);
    UnitIdChannelLabel->setVisible(counter);
    ChannelSpinBox->setVisible(counter);
    // Counters place the unit id at the combo's left edge beside the position box; other models
    // right-align it under the combo: with the combo at x 205, width 265 and box width 128, x
    // becomes 342.
    UnitIdSpinBox->move(counter ? ModelComboBox->x()
                                : ModelComboBox->x() + ModelComboBox->width() - UnitIdSpinBox->width(),
                        UnitIdSpinBox->y());

    ui::TabItem* aux = nullptr;
    // At most one auxiliary tab is chosen, by priority: counter, then option flag 1 (supply), 2
    // (interface), 4 (register).
    if (counter)
        aux = ConcentratorTabItem;
    else if (model->optionFlags & 1)
        aux = SupplyTabItem;
    else if (model->optionFlags & 2)
        aux = InterfaceTabItem;
    else if (model->optionFlags & 4)
        aux = RegisterTabItem;
    AuxTabControl->SetActiveItem(aux);
    AuxTabControl->setVisible(aux != nullptr);

    // A negative measure type means the model measures nothing, so it gets no groups, loads or
    // exclude-from-totals setting.
    const bool measured = model->measureType >= 0;
    GroupsButton->setVisible(measured);
    // Advanced needs both a model panel and a selected device, so it stays hidden while a new
    // device is being added.
    AdvancedButton->setVisible(ConfigurationPanel(model) && ListBox->Selected());
    // When Groups is hidden, Advanced takes its place.
    AdvancedButton->move(measured ? m_advancedButtonX : m_groupsButtonX, AdvancedButton->y());

    // Remembers the chosen load id across the refill, or -1 when none was chosen.
    const int32_t remembered = LoadComboBox->ItemIndex() >= 0 ? SelectedId(LoadComboBox) : -1;
    LoadComboBox->Clear();
    {
        const TLoads& loads = MainForm().App().Loads;
        platform::ReadLockGuard guard(loads.lock);
        for (int i = 0; i < loads.Count(); ++i) {
            const TLoad* load = loads.Get(i);
            // Only visible loads whose measure type equals the model's are offered.
            if (load->visible && LoadMeasureType(load->id) == model->measureType)
                LoadComboBox->AddItem(load->DisplayName(), IdObject(load->id));
        }
    }
    const int again = IndexOfObject(LoadComboBox, remembered);
    // Reselects the remembered load if still offered, otherwise the last one; an empty box gives
    // -1.
    LoadComboBox->SetItemIndex(again >= 0 ? again : LoadComboBox->count() - 1);
    LoadComboBox->setEnabled(LoadComboBox->count() > 1);
    for (QWidget* control : std::initializer_list<QWidget*>{LoadComboBox, LoadLabel, UnaggregableCheckBox,
                                                            UnaggregableLabel})
        control->setVisible(measured);

    // For a new device, fresh addresses are proposed only when the model's address kind differs
    // from the one last recorded by UnitIdChannelSpinBoxChange, so typed addresses survive a
    // switch between models of the same kind; AddButtonClick sets the kind to 0, which matches
    // neither 1 nor 2.
    if (!ListBox->Selected() && Gateway && AddressKindOf(model) != AddressKind) {
        const std::unique_ptr<TSensor> proposal = Gateway->NewSensor(counter);
        UnitIdSpinBox->SetValue(proposal->unitId);
        if (counter)
            ChannelSpinBox->SetValue(proposal->channel);
    }
    // Until the user types an interface address, it follows the unit id rounded down to tens.
    if (InterfaceFollowsUnitId)
        InterfaceUnitIdSpinBox->SetValue(InterfaceAddressOf(UnitIdSpinBox->value()));
}

void TSensorsForm::UnitIdChannelSpinBoxChange()
{
    // Records which address kind the typed value belongs to, so ModelComboBoxChange keeps it.
    if (const TSensorModel* model = SelectedModel())
        AddressKind = AddressKindOf(model);
    if (InterfaceFollowsUnitId)
        InterfaceUnitIdSpinBox->SetValue(InterfaceAddressOf(UnitIdSpinBox->value()));
    EditControlsChange();
}

void TSensorsForm::ConcentratorComboBoxChange()
{
    if (const auto* concentrator = ConcentratorComboBox->Object<const TSensorModel>(ConcentratorComboBox->ItemIndex()))
        ChannelSpinBox->KeepTypedValues(1, std::max(1, concentrator->channelCount));
    EditControlsChange();
}

void TSensorsForm::InterfaceUnitIdSpinBoxChange()
{
    // Once typed, the interface address stops following the unit id until AddButtonClick resets
    // this.
    InterfaceFollowsUnitId = false;
    EditControlsChange();
}

void TSensorsForm::EditControlsChange()
{
    // Any edit disables Test until the change is saved, and enables Save.
    CommTestButton->setEnabled(false);
    SaveButton->setEnabled(true);
}

void TSensorsForm::AddButtonClick()
{
    // Clears the selection and fields first; the gateway's proposal then fills in defaults.
    ListBox->SetItemIndex(-1);
    FillFields(nullptr);
    if (!Gateway)
        return;
    // Only the proposal's values are read; it is freed on return.
    const std::unique_ptr<TSensor> proposal = Gateway->NewSensor(false);
    SampleCheckBox->setChecked(proposal->sampled);
    ModelComboBox->SetItemIndex(
        IndexOfObject(ModelComboBox, reinterpret_cast<intptr_t>(proposal->Model())));
    ConcentratorComboBox->SetItemIndex(
        proposal->IsConcentrator()
            ? IndexOfObject(ConcentratorComboBox, reinterpret_cast<intptr_t>(proposal->DeviceModel()))
            : -1);
    UnitIdSpinBox->SetValue(proposal->unitId);
    // Position starts at 0 while the unit id comes from the proposal.
    ChannelSpinBox->SetValue(0);
    NameTextBox->setText(proposal->name);
    LoadComboBox->SetItemIndex(IndexOfObject(LoadComboBox, proposal->loadId));
    UnaggregableCheckBox->setChecked(proposal->flags & 1);
    SupplyComboBox->SetItemIndex(proposal->GetOption(0));
    InterfaceUnitIdSpinBox->SetValue(InterfaceAddressOf(proposal->unitId));
    // Register defaults: function 03, two words (ui32be) and factor 1.000.
    RegisterFunctionComboBox->SetItemIndex(0);
    RegisterAddressTextBox->setText(QStringLiteral("0000"));
    RegisterQuantityComboBox->SetItemIndex(1);
    RegisterMultFactorTextBox->setText(FormatMultiplier(1.0));
    SelectGroups(proposal->groupIds);
    DbIdLabel->clear();

    // Zero matches no address kind, so the first model chosen proposes addresses, and the
    // interface address follows the unit id again.
    AddressKind = 0;
    InterfaceFollowsUnitId = true;

    TabsButtonClick(SettingsButton);
    for (QWidget* control : std::initializer_list<QWidget*>{SettingsButton, GroupsButton, AdvancedButton})
        control->setEnabled(true);
    ModelComboBox->setEnabled(true);
    ModelComboBox->setFocus();
    for (QWidget* control : std::initializer_list<QWidget*>{UnitIdSpinBox, ChannelSpinBox, NameTextBox})
        control->setEnabled(true);
    LoadComboBox->setEnabled(LoadComboBox->count() > 1);
    for (QWidget* control : std::initializer_list<QWidget*>{LoadComboBox, LoadLabel, UnaggregableCheckBox,
                                                            UnaggregableLabel})
        control->show();
    for (QWidget* control : std::initializer_list<QWidget*>{
             UnaggregableCheckBox, ConcentratorComboBox, SupplyComboBox, InterfaceUnitIdSpinBox,
             RegisterFunctionComboBox, RegisterAddressTextBox, RegisterQuantityComboBox, RegisterMultFactorTextBox})
        control->setEnabled(true);
    for (ui::StringComboBox* box : GroupComboBoxes)
        box->setEnabled(true);
    CommTestButton->setEnabled(false);
    DeleteButton->setEnabled(false);
    // Save is ready at once so the proposed defaults can be stored unchanged.
    SaveButton->setEnabled(true);
}

void TSensorsForm::TabsButtonClick(QObject* sender)
{
    // Any other sender, including null from DeleteButtonClick, opens the delete tab (3).
    int tab = 3;
    if (sender == SettingsButton)
        tab = 0;
    else if (sender == GroupsButton)
        tab = 1;
    else if (sender == AdvancedButton)
        tab = 2;
    TabControl->SetItemIndex(tab);
    TabControlChange();
}

void TSensorsForm::TabControlChange()
{
    const int tab = TabControl->ItemIndex();
    SettingsButton->SetPressed(tab == 0);
    GroupsButton->SetPressed(tab == 1);
    AdvancedButton->SetPressed(tab == 2);
    TSensor* device = SelectedSensor();
    // On the Advanced tab, shows the selected device's model panel inside EmbeddedPanel.
    if (tab == 2 && device)
        if (TPanelForm* panel = ConfigurationPanel(device->Model()))
            EmbeddedPanel->Show(panel, device);
    // On the delete tab the list, the Gateways button and the shared buttons are unavailable until
    // Back or Erase leaves it.
    ListBox->setEnabled(tab != 3);
    GatewaysButton->setEnabled(tab != 3);
    ButtonsLayout->setVisible(tab != 3);
}

// Writes only what the model declares through its option flags: 1 the supply side into option 0, 2
// the interface address into option 1, 4 the register aux data.
void TSensorsForm::SetOptionsFromFields(TSensor& device, const TSensorModel* deviceModel) const
{
    if (!deviceModel)
        return;
    if (deviceModel->optionFlags & 1)
        device.SetOption(0, SupplyComboBox->ItemIndex());
    if (deviceModel->optionFlags & 2)
        device.SetOption(1, InterfaceUnitIdSpinBox->value());
    if (deviceModel->optionFlags & 4)
        StoreRegister(device);
}

void TSensorsForm::SetGroupsFromFields(TSensor& device) const
{
    // The "(none)" entry stores id 0 in its slot.
    for (int i = 0; i < 5; ++i)
        device.SetGroup(i, SelectedId(GroupComboBoxes[size_t(i)]));
}

void TSensorsForm::SaveButtonClick()
{
    if (!Gateway)
        return;
    global::TAppContext& app = MainForm().App();
    ui::ListBoxItem* item = ListBox->Selected();
    TSensor* live = SelectedSensor();
    TSensor* saved = nullptr;
    // Normalizes the register boxes as a focus-out would, so stored values are in range even when
    // focus never left them.
    RegisterAddressTextBoxKillFocus();
    RegisterMultFactorTextBoxKillFocus();
    const QString invalidModel = Text("InvalidModel", "Selected model is invalid.\nPlease select a different model.");
    const QString invalidChannel =
        Text("InvalidChannel", "Specified position is invalid.\nPlease insert a different position.");
    const QString duplicatedChannel = Text("DuplicatedChannel", "A device with the Modbus address - position is "
                                                                "already present.\nPlease insert a different "
                                                                "address - position.");
    const QString duplicatedUnitId = Text(
        "DuplicatedUnitId", "A device with the same Modbus address is already present.\nPlease insert a different "
                            "address.");
    const QString collidingInterface =
        Text("CollidingInterfaceUnitId", "Specified interface address is invalid because is the same of a device "
                                         "Modbus address.\nPlease insert a different address.");
    // Each failed check throws TPageError before saved is set, so the list and button updates
    // after the call are skipped.
    const bool ok = RunShowingErrors(ErrorSavingFormat(), [&] {
        const QString name = NameTextBox->text().trimmed();
        // The trimmed name is written back so the box shows what is stored.
        NameTextBox->setText(name);
        if (name.isEmpty())
            throw TPageError(Text("InvalidName", "Specified name is invalid.\nPlease insert a different name."));
        const int unitId = UnitIdSpinBox->value();
        if (unitId < 1 || unitId > kHighestUnitId)
            throw TPageError(
                Text("InvalidUnitId", "Specified Modbus address is invalid.\nPlease insert a different address."));
        const bool interfaceShown = !InterfaceUnitIdSpinBox->isHidden();
        const int interfaceId = InterfaceUnitIdSpinBox->value();
        if (interfaceShown && (interfaceId < 1 || interfaceId > kHighestUnitId))
            throw TPageError(Text("InvalidInterfaceUnitId",
                                  "Specified interface address is invalid.\nPlease insert a different address."));
        if (AuxTabControl->ActiveItem() == RegisterTabItem
            && (RegisterFunctionComboBox->ItemIndex() < 0 || RegisterQuantityComboBox->ItemIndex() < 0))
            throw TPageError(Text("InvalidRegisterParams", "Specified Modbus Register parameters are not valid.\n"
                                                           "Please specify different parameters."));
        const bool loadShown = !LoadComboBox->isHidden();
        if (loadShown && LoadComboBox->ItemIndex() < 0)
            throw TPageError(Text("InvalidLoad", "Selected load is invalid.\nPlease select a different load."));
        // With the load box hidden, the stored load id is -1.
        const int32_t loadId = loadShown ? SelectedId(LoadComboBox) : -1;
        for (const ui::StringComboBox* box : GroupComboBoxes)
            if (box->ItemIndex() < 0)
                throw TPageError(
                    Text("InvalidGroup", "One of the selected group is invalid.\nPlease select different groups."));
        const QString duplicatedName = Text(
            "DuplicatedName", "A device with the same name is already present.\nPlease insert a different name.");
        const int channel = ChannelSpinBox->value();
        const auto* concentrator = ConcentratorComboBox->Object<const TSensorModel>(ConcentratorComboBox->ItemIndex());
        // A position is taken when FindSensorByUnitId with false, or FindSensorByUnitIdAndChannel,
        // finds a device at that address.
        const auto channelTaken = [&] {
            return Gateway->FindSensorByUnitId(unitId, false) || Gateway->FindSensorByUnitIdAndChannel(unitId, channel);
        };

        // Editing keeps the live model: a new device is built from the fields and handed to the
        // gateway to apply to the live one.
        if (live) {
            if (name != live->name && app.Gateways.FindSensorByName(name))
                throw TPageError(duplicatedName);
            std::unique_ptr<TSensor> copy;
            if (live->IsConcentrator()) {
                // The position must not exceed the concentrator's channel count; with no
                // concentrator chosen, only the spin box's range limits it.
                if (concentrator && channel > concentrator->channelCount)
                    throw TPageError(invalidChannel);
                // Duplicate checks run only when the address changed, so resaving a device does
                // not collide with itself.
                if ((unitId != live->unitId || channel != live->channel) && channelTaken())
                    throw TPageError(duplicatedChannel);
                copy.reset(CreateSensor(name, uint8_t(unitId), live->model, -1, channel, live->counterId));
            } else {
                // Same rule for plain devices: only a changed unit id is checked against the
                // others.
                if (unitId != live->unitId && Gateway->FindSensorByUnitId(unitId, true))
                    throw TPageError(duplicatedUnitId);
                const TSensorModel* deviceModel = live->DeviceModel();
                if (interfaceShown && deviceModel && (deviceModel->optionFlags & 2)
                    && interfaceId != live->GetOption(1) && Gateway->FindSensorByUnitId(interfaceId, true))
                    throw TPageError(collidingInterface);
                copy.reset(CreateSensor(name, uint8_t(unitId), live->model, -1, -1, -1));
            }
            if (!copy)
                throw TPageError(invalidModel);
            // Starts from the live aux data, so keys this form does not edit, such as a panel's
            // channel names, are kept.
            copy->SetAuxDataMap(live->auxData);
            // Keeps every flag bit except bit 0, which comes from the exclude-from-totals box.
            copy->flags = (live->flags & ~1) | (UnaggregableCheckBox->isChecked() ? 1 : 0);
            SetOptionsFromFields(*copy, copy->DeviceModel());
            copy->loadId = loadId;
            SetGroupsFromFields(*copy);
            copy->sampled = SampleCheckBox->isChecked();
            // The model's panel writes its own fields into the copy before the gateway stores it.
            if (TPanelForm* panel = ConfigurationPanel(live->Model()))
                SendToForm(panel, kSaveDeviceMessage, reinterpret_cast<intptr_t>(copy.get()));
            const QString error = Gateway->UpdateSensor(live, *copy, app.SystemDb, app.Gateways);
            if (!error.isEmpty())
                throw TPageError(error);
            // The live device stays the list item's object; its item is refreshed below.
            saved = live;
            return;
        }

        // A new device needs a unique name and a chosen model, and a counter also needs a
        // concentrator and a free position.
        if (app.Gateways.FindSensorByName(name))
            throw TPageError(duplicatedName);
        const TSensorModel* model = SelectedModel();
        if (!model)
            throw TPageError(invalidModel);
        int32_t modelCode = model->code;
        int position = 0;
        if (model->channelCount == 0) {
            if (!concentrator)
                throw TPageError(Text("InvalidConcentrator", "Selected concentrator is invalid.\nPlease select a "
                                                             "different concentrator."));
            if (channel > concentrator->channelCount)
                throw TPageError(invalidChannel);
            if (channelTaken())
                throw TPageError(duplicatedChannel);
            modelCode = concentrator->code;
            position = channel;
        } else {
            if (Gateway->FindSensorByUnitId(unitId, true))
                throw TPageError(duplicatedUnitId);
            if (interfaceShown && Gateway->FindSensorByUnitId(interfaceId, true))
                throw TPageError(collidingInterface);
        }
        // For a counter the concentrator's code is the model and the counter model's code goes
        // last, the slot the edit path fills from counterId; for other models both are the model's
        // code.
        std::unique_ptr<TSensor> device(CreateSensor(name, uint8_t(unitId), modelCode, -1, position, model->code));
        if (!device)
            throw TPageError(invalidModel);
        device->flags = UnaggregableCheckBox->isChecked() ? 1 : 0;
        SetOptionsFromFields(*device, device->DeviceModel());
        device->loadId = loadId;
        SetGroupsFromFields(*device);
        // New devices always start sampled, whatever the check box shows.
        device->sampled = true;
        // The raw pointer is kept before InsertSensor receives the owning one, to read the new id
        // afterwards.
        TSensor* kept = device.get();
        const QString error = Gateway->InsertSensor(device, app.SystemDb, app.Gateways);
        if (!error.isEmpty())
            throw TPageError(error);
        DbIdLabel->setText(QString::number(kept->id));
        saved = kept;
    });
    if (!ok || !saved)
        return;
    // An edited device keeps its item; a new one gets a new item.
    item = UpdateListItem(saved, live ? item : nullptr);
    ListBox->SetSelected(item);
    SelectGroups(saved->groupIds);
    UpdateAddButtonForGateway();
    CommTestButton->setEnabled(true);
    // Deleting stays blocked on a gateway with flag bit 0 set.
    DeleteButton->setEnabled(!(Gateway->flags & 1u));
    SaveButton->setEnabled(false);
    ShowHintLine(Text("Saved", "Device saved"), true);
}

void TSensorsForm::SampleCheckBoxChange(bool byUser)
{
    TSensor* live = SelectedSensor();
    // Nothing is saved when byUser is false or no device or gateway is set.
    if (!byUser || !live || !Gateway)
        return;
    global::TAppContext& app = MainForm().App();
    const bool sampled = SampleCheckBox->isChecked();
    const bool ok = RunShowingErrors(ErrorSavingFormat(), [&] {
        // Rebuilds the device from its own stored values with only sampled changed, then lets the
        // gateway apply it as SaveButtonClick does.
        std::unique_ptr<TSensor> copy(CreateSensor(live->name, live->unitId, live->model, -1,
                                                   live->IsConcentrator() ? live->channel : 0, live->counterId));
        if (!copy)
            throw TPageError(Text("InvalidModel", "Selected model is invalid.\nPlease select a different model."));
        copy->SetAuxDataMap(live->auxData);
        copy->flags = live->flags;
        copy->SetOptions(live->options);
        copy->loadId = live->loadId;
        for (int i = 0; i < 5; ++i)
            copy->SetGroup(i, live->groupIds[size_t(i)]);
        copy->sampled = sampled;
        const QString error = Gateway->UpdateSensor(live, *copy, app.SystemDb, app.Gateways);
        if (!error.isEmpty())
            throw TPageError(error);
    });
    if (!ok)
        return;
    UpdateListItem(live, ListBox->Selected());
    ShowHintLine(sampled ? Text("Enabled", "Device enabled") : Text("Disabled", "Device disabled"), true);
}

// Parses hex; unparsable text becomes 0 and larger values clamp to FFFF, then four upper-case
// digits are shown: "1a" becomes "001A".
void TSensorsForm::RegisterAddressTextBoxKillFocus()
{
    bool ok = false;
    uint value = RegisterAddressTextBox->text().toUInt(&ok, 16);
    if (!ok)
        value = 0;
    value = std::min(value, 0xFFFFu);
    RegisterAddressTextBox->setText(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper());
}

// Parses with the locale mark swapped for '.'; unparsable text becomes -1, which clamps to 0.001,
// and any value is held in 0.001 to 1.000, so "2" shows as "1.000" with the locale mark.
void TSensorsForm::RegisterMultFactorTextBoxKillFocus()
{
    bool ok = false;
    QString text = RegisterMultFactorTextBox->text();
    double value = text.replace(m_decimalSeparator, QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        value = -1;
    RegisterMultFactorTextBox->setText(FormatMultiplier(std::clamp(value, 0.001, 1.0)));
}

bool TSensorsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == RegisterAddressTextBox)
            RegisterAddressTextBoxKillFocus();
        else if (watched == RegisterMultFactorTextBox)
            RegisterMultFactorTextBoxKillFocus();
    }
    // The event is always handed on to the base filter.
    return TListPage::eventFilter(watched, event);
}

// Opens the delete tab and disables the actions that would leave it; BackButtonClick and
// PurgeButtonClick enable them again.
void TSensorsForm::DeleteButtonClick()
{
    TabsButtonClick(nullptr);
    for (QWidget* control : std::initializer_list<QWidget*>{AddButton, SampleCheckBox, SettingsButton, GroupsButton})
        control->setEnabled(false);
}

void TSensorsForm::PurgeButtonClick()
{
    TSensor* device = SelectedSensor();
    if (!device || !Gateway)
        return;
    global::TAppContext& app = MainForm().App();
    // Compared before DeleteSensor, after which the device pointer is not read again.
    const bool tested = TestedSensor == device;
    const QString error = Gateway->DeleteSensor(device, app.SystemDb, app.Gateways);
    if (!error.isEmpty()) {
        MainForm().ShowError(ErrorSavingFormat(), error);
        return;
    }
    const int index = ListBox->ItemIndex();
    // Deletes the list item; SelectAfterRemoval then picks a neighbour by the old index and
    // ListBoxChange shows it.
    delete ListBox->Selected();
    ui::SelectAfterRemoval(ListBox, index);
    ListBoxChange(ListBox->Selected());
    TabsButtonClick(SettingsButton);
    SampleCheckBox->setEnabled(ListBox->Selected() != nullptr);
    GroupsButton->setEnabled(true);
    UpdateAddButtonForGateway();
    // A running test of the erased device is dropped so the timer stops.
    if (tested) {
        TestedSensor = nullptr;
        TestedItem = nullptr;
        CommTestTimer->stop();
    }
    ShowHintLine(Text("Purged", "Device erased"), true);
}

void TSensorsForm::CommTestButtonClick()
{
    TSensor* device = SelectedSensor();
    if (!device)
        return;
    TestedSensor = device;
    TestedItem = ListBox->Selected();
    // Sets identState to 3 and polls it: CommTestTimerTimer treats 2 as a failure, and 1 with
    // configState 1 or 2 as success or a configuration failure.
    device->identState = 3;
    ShowHintLine(Text("Testing", "Testing..."), false);
    commTestCounter = kTestTicks;
    CommTestTimer->start();
}

void TSensorsForm::CommTestTimerTimer()
{
    // Ends quietly when the test was dropped or the page is hidden.
    if (!TestedSensor || !isVisible()) {
        TestedSensor = nullptr;
        TestedItem = nullptr;
        ShowHintLine(QString(), true);
        CommTestTimer->stop();
        return;
    }
    const int state = TestedSensor->identState;
    QString hint;
    // A timeout or state 2 fails, state 1 with configState 1 succeeds and with configState 2
    // fails; any other state waits another tick.
    if (commTestCounter == 0 || state == 2)
        hint = Text("TestFailedComm", "Device test failed");
    else if (state == 1 && TestedSensor->configState == 1)
        hint = Text("TestSuccessful", "Device test successful");
    else if (state == 1 && TestedSensor->configState == 2)
        hint = Text("TestFailedConfig", "Device test failed");
    if (hint.isEmpty()) {
        // Counts down from 100; once at 0, the next tick reports failure.
        --commTestCounter;
        return;
    }
    ShowHintLine(hint, true);
    UpdateSensorItem(TestedItem);
    TestedSensor = nullptr;
    TestedItem = nullptr;
    CommTestTimer->stop();
}

void TSensorsForm::UpdateTimerTimer()
{
    // Refreshes every item's icons, not just the tested one.
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateSensorItem(ListBox->ItemAt(i));
}

void TSensorsForm::BackButtonClick()
{
    // Outside the delete tab, Back leaves for the gateways page; on it, Back returns to Settings
    // and enables what DeleteButtonClick disabled.
    if (TabControl->ItemIndex() != 3) {
        GatewaysButtonClick();
        return;
    }
    TabsButtonClick(SettingsButton);
    UpdateAddButtonForGateway();
    for (QWidget* control : std::initializer_list<QWidget*>{SampleCheckBox, SettingsButton, GroupsButton})
        control->setEnabled(true);
}

void TSensorsForm::GatewaysButtonClick()
{
    auto* gateways = qobject_cast<TGatewaysForm*>(FindForm(QStringLiteral("GatewaysForm")));
    if (!gateways)
        return;
    // Refreshes the gateways page's fields for its current selection before switching to it.
    gateways->ListBoxChange(gateways->ListBox->Selected());
    MainForm().ShowPage(gateways->vgScene);
}

} // namespace tolvane
