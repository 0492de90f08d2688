/*
 * Runs the gateway list page, which has three tabs. The settings tab holds a gateway's address,
 * name, description, panel board and EQ device. A hidden import tab lists device-import warnings,
 * and a hidden tab handles erasing. Adding a gateway goes through PendingGateway: Save validates
 * the fields, builds the gateway and reads its device list. When the read gives warnings, the
 * import tab shows them, and Continue calls Save again with ContinueButton as sender to insert the
 * pending gateway and apply ImportList. The test button either re-reads the device list or polls
 * testState on CommTestTimer, tracked through TestedGateway and TestedItem.
 */
#include "tolvane/config/Gateways.h"

#include "tolvane/config/Fields.h"
#include "tolvane/config/Sensors.h"

#include "platform/Clock.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>

namespace tolvane {

namespace {

// Cap on gateways: passed to TListPage and checked again each time the Add button's state is set.
constexpr int kGatewayLimit = 32;
// Number of polls in a communication test; at CommTestTimer's 100 ms interval, 100 ticks give the
// gateway about ten seconds to answer.
constexpr int kTestTicks = 100;
const QString kSection = QStringLiteral("Gateways");

// A dash is shown in the import table when there is no model.
QString ModelText(const TSensorModel* model) { return model ? model->displayName : QStringLiteral("-"); }

} // namespace

TGatewaysForm::TGatewaysForm(TMainForm& mainForm)
    : TListPage(mainForm, QStringLiteral("GatewaysForm"), QStringLiteral("RootSystemConfigStyle"), kSection,
                kGatewayLimit)
{
    TabControl->move(389, 172);
    // The settings tab is the base page's main tab under another name. It is index 0, which
    // TabControlChange and BackButtonClick treat as the settings view.
    SettingsTabItem = MainTabItem;
    SettingsTabItem->setObjectName(QStringLiteral("SettingsTabItem"));
    MainLayout->setObjectName(QStringLiteral("SettingsLayout"));
    // The base page's Enable button is hidden here; the Sample check box toggles sampling instead.
    EnableButton->hide();

    SensorsButton = MakeButton(vgScene, QStringLiteral("SensorsButton"), QStringLiteral("ButtonRightArrowStyle"),
                               {756, 52, 105, 28}, QStringLiteral("Devices"));
    SampleCheckBox = MakeControl<ui::CheckBox>(vgScene, QStringLiteral("SampleCheckBox"),
                                               QStringLiteral("CheckBoxSampleStyle"), {767, 137, 94, 27});
    SampleCheckBox->setText(QStringLiteral("Sample"));
    SampleCheckBox->setChecked(true);

    AddressLabel = FieldLabel(MainLayout, QStringLiteral("AddressLabel"), {8, 8, 283, 30});
    AddressTextBox = FieldText(MainLayout, QStringLiteral("AddressTextBox"), {290, 8, 180, 30});
    NameLabel = FieldLabel(MainLayout, QStringLiteral("NameLabel"), {8, 60, 196, 30});
    NameTextBox = FieldText(MainLayout, QStringLiteral("NameTextBox"), {205, 60, 265, 30});
    DescriptionLabel = FieldLabel(MainLayout, QStringLiteral("DescriptionLabel"), {8, 112, 196, 30});
    DescriptionTextBox = FieldText(MainLayout, QStringLiteral("DescriptionTextBox"), {205, 112, 265, 30});
    RackLabel = FieldLabel(MainLayout, QStringLiteral("RackLabel"), {8, 164, 196, 30});
    RackComboBox = FieldCombo(MainLayout, QStringLiteral("RackComboBox"), {205, 164, 265, 30});
    EqSensorLabel = FieldLabel(MainLayout, QStringLiteral("EqSensorLabel"), {8, 216, 196, 30});
    EqSensorComboBox = FieldCombo(MainLayout, QStringLiteral("EqSensorComboBox"), {205, 216, 265, 30});
    CommTestButton = MakeControl<ui::PathButton>(MainLayout, QStringLiteral("CommTestButton"),
                                                 QStringLiteral("ButtonStyle"), {365, 324, 105, 28});
    CommTestButton->setText(QStringLiteral("Test"));
    // Testing needs a saved, selected gateway, so the button starts disabled; ListBoxChange and a
    // successful save enable it.
    CommTestButton->setEnabled(false);

    // The import and erase tabs have no caption and start disabled; this page switches to them by
    // code through SetActiveItem.
    ImportTabItem = TabControl->AddTab(QStringLiteral("ImportTabItem"), QString(), QStringLiteral("ImportLayout"),
                                       QStringLiteral("TabItemHiddenStyle"));
    ImportTabItem->setEnabled(false);
    QWidget* importLayout = ImportTabItem->ItemLayout();
    ContinueButton = MakeControl<ui::PathButton>(importLayout, QStringLiteral("ContinueButton"),
                                                 QStringLiteral("ButtonStyle"), {365, 372, 105, 28});
    ContinueButton->setText(QStringLiteral("Continue"));
    ImportScrollBox = MakeControl<QScrollArea>(importLayout, QStringLiteral("ImportScrollBox"),
                                               QStringLiteral("ScrollBoxStyle"), {8, 8, 467, 353});
    ImportPanel = new ui::Panel;
    PlaceControl(ImportPanel, QStringLiteral("ImportPanel"), QStringLiteral("PanelTableStyle"), {2, 2, 446, 55});
    ImportScrollBox->setWidget(ImportPanel);
    // The panel keeps its own size instead of following the scroll area. ShowImportWarnings sets
    // its height to fit the rows, and the scroll area scrolls over the rest.
    ImportScrollBox->setWidgetResizable(false);
    ImportTableTitle1Label = MakeLabel(ImportPanel, QStringLiteral("ImportTableTitle1Label"),
                                       QStringLiteral("LabelTableTitle1Style"), {2, 2, 442, 26}, Qt::AlignCenter);
    ui::SetFont(ImportTableTitle1Label, QStringLiteral("Arial"), 12);
    ImportTableTitle1Label->setText(QStringLiteral("Importing warnings"));
    ImportTableTitle2Layout = MakeControl<ui::Layout>(ImportPanel, QStringLiteral("ImportTableTitle2Layout"),
                                                      QString(), {2, 28, 442, 27});
    // The three column titles span x 0 to 442 (widths 54, 200 and 188), matching the title row.
    // Each warning cell later copies its column title's position, width and font.
    const auto title = [this](const char16_t* name, int x, int width, const char* text) {
        QLabel* label = MakeLabel(ImportTableTitle2Layout, QString::fromUtf16(name),
                                  QStringLiteral("LabelTableTitle2Style"), {x, 0, width, 27}, Qt::AlignCenter);
        ui::SetFont(label, QStringLiteral("Arial"), 12, true);
        label->setText(QString::fromLatin1(text));
        return label;
    };
    ImportTableTitleIdLabel = title(u"ImportTableTitleIdLabel", 0, 54, "Id");
    ImportTableTitleNameModelLabel = title(u"ImportTableTitleNameModelLabel", 54, 200, "Name / model");
    ImportTableTitleMessageLabel = title(u"ImportTableTitleMessageLabel", 254, 188, "Message");

    PurgeTabItem = TabControl->AddTab(QStringLiteral("PurgeTabItem"), QString(), QStringLiteral("PurgeLayout"),
                                      QStringLiteral("TabItemHiddenStyle"));
    PurgeTabItem->setEnabled(false);
    QWidget* purgeLayout = PurgeTabItem->ItemLayout();
    PurgeLabel = MakeLabel(purgeLayout, QStringLiteral("PurgeLabel"), QStringLiteral("LabelStyle"), {56, 20, 366, 112},
                           Qt::AlignHCenter | Qt::AlignBottom);
    PurgeLabel->setWordWrap(true);
    ui::SetFont(PurgeLabel, QStringLiteral("Arial"), 16);
    PurgeButton = MakeControl<ui::PathButton>(purgeLayout, QStringLiteral("PurgeButton"),
                                              QStringLiteral("ButtonStyle"), {187, 143, 105, 28});
    PurgeButton->setText(QStringLiteral("Erase"));

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // UpdateTimer refreshes communication icons every 2 s while the page is shown; CommTestTimer
    // polls a running test every 100 ms.
    UpdateTimer->setInterval(2000);
    CommTestTimer = new QTimer(this);
    CommTestTimer->setObjectName(QStringLiteral("CommTestTimer"));
    CommTestTimer->setInterval(100);

    connect(UpdateTimer, &QTimer::timeout, this, &TGatewaysForm::UpdateTimerTimer);
    connect(CommTestTimer, &QTimer::timeout, this, &TGatewaysForm::CommTestTimerTimer);
    connect(TabControl, &ui::TabControl::Changed, this, &TGatewaysForm::TabControlChange);
    connect(AddButton, &QPushButton::clicked, this, &TGatewaysForm::AddButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(SaveButton); });
    connect(ContinueButton, &QPushButton::clicked, this, [this] { ContinueButtonClick(ContinueButton); });
    connect(CommTestButton, &QPushButton::clicked, this, [this] { CommTestButtonClick(CommTestButton); });
    connect(DeleteButton, &QPushButton::clicked, this, &TGatewaysForm::DeleteButtonClick);
    connect(SensorsButton, &QPushButton::clicked, this, &TGatewaysForm::SensorsButtonClick);
    connect(PurgeButton, &QPushButton::clicked, this, &TGatewaysForm::PurgeButtonClick);
    connect(SampleCheckBox, &ui::CheckBox::Changed, this, &TGatewaysForm::SampleCheckBoxChange);
    // Any edit of a text or combo field enables Save and disables Test until the edit is saved.
    for (ui::TextBox* box : {AddressTextBox, NameTextBox, DescriptionTextBox})
        connect(box, &ui::TextBox::ChangeTracking, this, &TGatewaysForm::EditControlsChange);
    for (ui::StringComboBox* box : {RackComboBox, EqSensorComboBox})
        connect(box, &ui::StringComboBox::Changed, this, &TGatewaysForm::EditControlsChange);
}

TGatewaysForm::~TGatewaysForm() = default;

// Looks up the Latin-1 key in the Gateways section and falls back to the English default.
QString TGatewaysForm::Text(const char* key, const char* englishDefault) const
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromLatin1(englishDefault));
}

QString TGatewaysForm::ErrorSavingFormat() const
{
    return Text("ErrorSaving", "An error occured saving gateway configuration.\n%s");
}

void TGatewaysForm::FormCreate()
{
    // Limits the address to 261 characters made of letters, digits, '-', '.' and ':', which covers
    // host names and dotted or colon-separated addresses.
    AddressTextBox->setMaxLength(261);
    AddressTextBox->SetFilterChar(
        QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.:"));
}

void TGatewaysForm::FormShow() { UpdateTimer->start(); }

void TGatewaysForm::FormHide() { UpdateTimer->stop(); }

void TGatewaysForm::PrepareFromMenu(int choice)
{
    Q_UNUSED(choice);
    // Each entry from the menu rebuilds the panel-board choices and the list, whichever choice was
    // made.
    ReloadPage();
}

void TGatewaysForm::LoadTexts()
{
    TListPage::LoadTexts();
    HeaderTitleLabel->setText(Text("HeaderTitle", "Gateways and devices"));
    SensorsButton->setText(Text("SensorsButton", "Devices"));
    LeftTitleLabel->setText(Text("LeftTitle", "Gateways"));
    AddButton->setText(Text("AddButton", "Add"));
    RightTitleLabel->setText(Text("RightTitle", "Gateway settings"));
    AddressLabel->setText(Text("IpAddress", "IP address :"));
    NameLabel->setText(Text("Name", "Name :"));
    DescriptionLabel->setText(Text("Description", "Description/Location :"));
    RackLabel->setText(Text("Rack", "Panel board :"));
    EqSensorLabel->setText(Text("EqSensor", "EQ device :"));
    CommTestButton->setText(Text("TestButton", "Test"));
    SaveButton->setText(Text("SaveButton", "Save"));
    DeleteButton->setText(Text("DeleteButton", "Delete"));
    PurgeLabel->setText(Text("PurgeWarning", "By erasing a gateway you are permanently removing data. This "
                                             "operation cannot be undone."));
    PurgeButton->setText(Text("PurgeButton", "Erase"));
}

TGateway* TGatewaysForm::SelectedGateway() const
{
    ui::ListBoxItem* item = ListBox->Selected();
    return item ? ui::TagObject<TGateway>(item) : nullptr;
}

// The panel-board combo gets a "(none)" entry with a null object, read as id 0, followed by each
// visible rack with its id as object; hidden racks are left out. Racks and gateways are each read
// under their own read lock.
void TGatewaysForm::ReloadPage()
{
    global::TAppContext& app = MainForm().App();
    ListBox->Clear();
    RackComboBox->Clear();
    {
        platform::ReadLockGuard guard(app.Racks.lock);
        RackComboBox->AddItem(Text("NoRack", "(none)"), nullptr);
        for (int i = 0; i < app.Racks.Count(); ++i) {
            TRack* rack = app.Racks.Get(i);
            if (rack->visible)
                RackComboBox->AddItem(rack->name, IdObject(rack->id));
        }
    }
    FillList([this, &app] {
        platform::ReadLockGuard guard(app.Gateways.lock);
        for (int i = 0; i < app.Gateways.Count(); ++i)
            UpdateListItem(app.Gateways.Get(i), nullptr);
    });
}

void TGatewaysForm::ListBoxChange(ui::ListBoxItem* item)
{
    // With a gateway selected, the fields show its stored values. The EQ combo is rebuilt from
    // this gateway's devices that support the EQ check, under the gateway's lock, with "(none)" as
    // id 0 first.
    TGateway* gateway = item ? ui::TagObject<TGateway>(item) : nullptr;
    if (gateway) {
        SampleCheckBox->setChecked(gateway->sampled);
        AddressTextBox->setText(gateway->GetHostname());
        NameTextBox->setText(gateway->name);
        DescriptionTextBox->setText(gateway->description);
        // IndexOfObject gives -1 when the gateway's rack is not among the entries, for example a
        // hidden rack, which leaves the combo without a selection.
        RackComboBox->SetItemIndex(IndexOfObject(RackComboBox, gateway->rackId));
        EqSensorComboBox->Clear();
        EqSensorComboBox->AddItem(Text("NoEqSensor", "(none)"), nullptr);
        {
            platform::ReadLockGuard guard(gateway->lock);
            for (int i = 0; i < gateway->SensorCount(); ++i) {
                TSensor* device = gateway->GetSensor(i);
                if (device->SupportsEqCheck())
                    EqSensorComboBox->AddItem(device->name, IdObject(device->id));
            }
        }
        EqSensorComboBox->SetItemIndex(IndexOfObject(EqSensorComboBox, gateway->eqSensorId));
    } else {
        SampleCheckBox->setChecked(false);
        AddressTextBox->clear();
        NameTextBox->clear();
        DescriptionTextBox->clear();
        RackComboBox->SetItemIndex(-1);
        EqSensorComboBox->SetItemIndex(-1);
    }
    // The editing controls, Delete and Test all follow whether a gateway is selected. Save is
    // disabled because the fields now match what is stored.
    const bool selected = gateway != nullptr;
    for (QWidget* control : std::initializer_list<QWidget*>{SensorsButton, SampleCheckBox, AddressTextBox,
                                                            NameTextBox, DescriptionTextBox, RackComboBox,
                                                            EqSensorComboBox, DeleteButton, CommTestButton})
        control->setEnabled(selected);
    SaveButton->setEnabled(false);
}

// A null item gets a new entry tagged with the gateway pointer; an existing item only has its
// name, host and icon refreshed.
ui::ListBoxItem* TGatewaysForm::UpdateListItem(TGateway* gateway, ui::ListBoxItem* item)
{
    if (!item) {
        item = new ui::ListBoxItem(ListBox);
        ui::SetTagObject(item, gateway);
        item->SetStyleName(QStringLiteral("ListItemGatewayStyle"));
    }
    item->SetFittedBinding(QStringLiteral("name"), gateway->name);
    item->SetFittedBinding(QStringLiteral("hostname"), gateway->Host());
    UpdateCommIcon(item);
    PlaceByName<TGateway>(item);
    return item;
}

// Picks Off for an unsampled gateway, Ok for commState 1 and Ko for commState 2. Any other state
// gives no icon and hides the binding. Visibility is written only when it changes, so the periodic
// refresh leaves unchanged items alone.
void TGatewaysForm::UpdateCommIcon(ui::ListBoxItem* item)
{
    const TGateway* gateway = ui::TagObject<TGateway>(item);
    if (!gateway)
        return;
    QString icon;
    if (!gateway->sampled)
        icon = QStringLiteral("IconCommunicationOff");
    else if (gateway->commState == 1)
        icon = QStringLiteral("IconCommunicationOk");
    else if (gateway->commState == 2)
        icon = QStringLiteral("IconCommunicationKo");
    const QString binding = QStringLiteral("commstatus");
    if (item->BindingVisible(binding) != !icon.isEmpty())
        item->SetBindingVisible(binding, !icon.isEmpty());
    if (!icon.isEmpty())
        item->SetBindingStyle(binding, icon);
}

// Runs every 2 s while the page is shown, so the icons follow commState and sampled without a
// reload.
void TGatewaysForm::UpdateTimerTimer()
{
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateCommIcon(ListBox->ItemAt(i));
}

// Only the settings tab (index 0) lets the user change the selection, open devices or toggle
// sampling. Add also needs fewer than 32 gateways: with 32 listed it stays disabled.
void TGatewaysForm::TabControlChange()
{
    const bool settings = TabControl->ItemIndex() == 0;
    ListBox->setEnabled(settings);
    SensorsButton->setEnabled(settings);
    SampleCheckBox->setEnabled(settings);
    AddButton->setEnabled(settings && ListBox->Count() < kGatewayLimit);
}

// Clears the selection and the fields, then takes the sampled flag and host name from a default
// gateway that is destroyed on return. The panel board starts at "(none)" (id 0). The EQ device,
// devices, sampling, Test and Delete stay disabled because the gateway is not stored yet.
void TGatewaysForm::AddButtonClick()
{
    ListBox->SetItemIndex(-1);
    ListBoxChange(nullptr);
    std::unique_ptr<TGateway> gateway = TGateways::NewGateway();
    SampleCheckBox->setChecked(gateway->sampled);
    AddressTextBox->setText(gateway->GetHostname());
    NameTextBox->clear();
    DescriptionTextBox->clear();
    RackComboBox->SetItemIndex(IndexOfObject(RackComboBox, 0));
    EqSensorComboBox->SetItemIndex(-1);
    SensorsButton->setEnabled(false);
    SampleCheckBox->setEnabled(false);
    for (QWidget* control :
         std::initializer_list<QWidget*>{AddressTextBox, NameTextBox, DescriptionTextBox, RackComboBox})
        control->setEnabled(true);
    AddressTextBox->setFocus();
    EqSensorComboBox->setEnabled(false);
    CommTestButton->setEnabled(false);
    DeleteButton->setEnabled(false);
    SaveButton->setEnabled(true);
}

void TGatewaysForm::EditControlsChange()
{
    // Once edited, the fields differ from the stored settings, so Test waits until they are saved.
    CommTestButton->setEnabled(false);
    SaveButton->setEnabled(true);
}

// Builds a standalone gateway with id -1 that carries the live one's name, description, host,
// rack, EQ device, visible, flags and sampled, for Update to apply.
std::unique_ptr<TGateway> TGatewaysForm::CopyOf(const TGateway& live) const
{
    auto copy = std::make_unique<TGateway>(live.name, live.description, live.GetHostname(), -1);
    copy->SetRackId(live.rackId, true);
    copy->SetEqSensorId(live.eqSensorId, false);
    copy->visible = bool(live.visible);
    copy->flags = uint32_t(live.flags);
    copy->sampled = bool(live.sampled);
    return copy;
}

// There are three paths. Editing a selected gateway applies a copy through Update. A new gateway
// from the settings tab is built into PendingGateway and has its device list read. A call with
// ContinueButton as sender skips the build and inserts the gateway already pending. saved stays
// null when nothing was stored, which ends the method before the list is touched.
void TGatewaysForm::SaveButtonClick(QObject* sender)
{
    global::TAppContext& app = MainForm().App();
    ui::ListBoxItem* item = ListBox->Selected();
    TGateway* live = SelectedGateway();
    TGateway* saved = nullptr;
    const bool ok = RunShowingErrors(ErrorSavingFormat(), [&] {
        // The trimmed name is written back so the user sees exactly what is saved.
        const QString name = NameTextBox->text().trimmed();
        NameTextBox->setText(name);
        if (name.isEmpty())
            throw TPageError(Text("InvalidName", "Specified name is invalid.\nPlease insert a different name."));
        QString address;
        // ValidateHostname writes the accepted form of the address into address, which is shown
        // back before any later check can fail.
        if (!TGateway::ValidateHostname(AddressTextBox->text().trimmed(), address))
            throw TPageError(
                Text("InvalidAddress", "Specified address is invalid.\nPlease insert a different address."));
        AddressTextBox->setText(address);
        // A combo without a selection is rejected; the "(none)" entry counts as a selection and
        // yields id 0.
        if (RackComboBox->ItemIndex() < 0)
            throw TPageError(Text("InvalidRack",
                                  "Selected panel board is invalid.\nPlease select a different panel board."));
        const int32_t rackId = SelectedId(RackComboBox);
        // rackExists is read under the racks lock and passed to SetRackId along with the id.
        bool rackExists = false;
        {
            platform::ReadLockGuard guard(app.Racks.lock);
            rackExists = app.Racks.FindById(rackId) != nullptr;
        }
        const QString duplicatedName =
            Text("DuplicatedName", "A gateway with the same name is already present.\nPlease insert a different name.");
        const QString duplicatedAddress = Text(
            "DuplicatedAddress",
            "A gateway with the same IP address is already present.\nPlease insert a different address.");
        if (live) {
            // Name and address are checked for duplicates only when they changed, so an unchanged
            // value does not match the gateway itself.
            if (name != live->name && app.Gateways.FindByName(name))
                throw TPageError(duplicatedName);
            if (address != live->GetHostname() && app.Gateways.FindByHostname(address))
                throw TPageError(duplicatedAddress);
            // Editing requires an EQ choice; "(none)" counts and gives id 0.
            if (EqSensorComboBox->ItemIndex() < 0)
                throw TPageError(
                    Text("InvalidEqSensor", "Selected EQ device is invalid.\nPlease select a different device."));
            TGateway copy(name, DescriptionTextBox->text(), address, -1);
            copy.SetRackId(rackId, rackExists);
            copy.SetEqSensorId(SelectedId(EqSensorComboBox), false);
            copy.sampled = SampleCheckBox->isChecked();
            // visible and flags are not edited on this page, so they are taken from the live
            // gateway.
            copy.visible = bool(live->visible);
            copy.flags = uint32_t(live->flags);
            const QString error = app.Gateways.Update(live, copy, app.SystemDb, app.Racks);
            if (!error.isEmpty())
                throw TPageError(error);
            live->Wake();
            saved = live;
            return;
        }
        if (app.Gateways.FindByName(name))
            throw TPageError(duplicatedName);
        if (app.Gateways.FindByHostname(address))
            throw TPageError(duplicatedAddress);
        // Only the settings tab builds a new pending gateway, and any earlier pending one is
        // dropped first.
        if (sender != ContinueButton) {
            PendingGateway.reset();
            auto gateway = std::make_unique<TGateway>(name, DescriptionTextBox->text(), address, -1);
            gateway->SetRackId(rackId, rackExists);
            PendingGateway = std::move(gateway);
            // A clean read (result 0), or a read that left no warning entries, goes straight on to
            // the insert. Otherwise the warnings are shown and the method returns with nothing
            // stored, waiting for Continue.
            const bool clean = ReadDeviceList(PendingGateway.get());
            if (!clean && !ImportList.empty()) {
                ShowImportWarnings(PendingGateway.get());
                return;
            }
        }
        // With ContinueButton as sender and no pending gateway, for example after the back button
        // dropped it, nothing is saved.
        if (!PendingGateway)
            return;
        // The raw pointer is taken before Insert receives PendingGateway, so the new gateway can
        // still be started, filled and listed afterwards.
        TGateway* gateway = PendingGateway.get();
        const QString error = app.Gateways.Insert(PendingGateway, app.SystemDb);
        if (!error.isEmpty()) {
            // A failed insert from the settings tab frees the gateway; from the import tab it stays pending.
            if (sender != ContinueButton)
                PendingGateway.reset();
            throw TPageError(error);
        }
        PendingGateway.reset();
        // Communication starts only after a successful insert. ImportList, which still holds the
        // read's entries, is then applied to the stored gateway.
        gateway->StartCommunication(app.CmdLineSwitches.nosample != 0);
        ApplyImport(gateway);
        saved = gateway;
    });
    if (!ok || !saved)
        return;
    // An edit refreshes the selected item, while a new gateway gets a new item. The page then
    // returns to the settings tab with a saved gateway's controls enabled.
    item = UpdateListItem(saved, live ? item : nullptr);
    ListBox->SetSelected(item);
    TabControl->SetItemIndex(0);
    TabControlChange();
    SensorsButton->setEnabled(true);
    CommTestButton->setEnabled(true);
    DeleteButton->setEnabled(true);
    EqSensorComboBox->setEnabled(true);
    SaveButton->setEnabled(false);
    ShowHintLine(Text("Saved", "Gateway saved"), true);
}

// Reacts only to user clicks on a selected gateway, so the setChecked calls in ListBoxChange and
// AddButtonClick store nothing. The new sampled flag is stored through Update on a copy.
void TGatewaysForm::SampleCheckBoxChange(bool byUser)
{
    TGateway* live = SelectedGateway();
    if (!byUser || !live)
        return;
    global::TAppContext& app = MainForm().App();
    const bool sampled = SampleCheckBox->isChecked();
    const bool ok = RunShowingErrors(ErrorSavingFormat(), [&] {
        std::unique_ptr<TGateway> copy = CopyOf(*live);
        copy->sampled = sampled;
        const QString error = app.Gateways.Update(live, *copy, app.SystemDb, app.Racks);
        if (!error.isEmpty())
            throw TPageError(error);
        live->Wake();
    });
    if (!ok)
        return;
    UpdateListItem(live, ListBox->Selected());
    ShowHintLine(sampled ? Text("Enabled", "Gateway enabled") : Text("Disabled", "Gateway disabled"), true);
}

// Switches to the erase tab, where PurgeButton does the deletion.
void TGatewaysForm::DeleteButtonClick()
{
    TabControl->SetActiveItem(PurgeTabItem);
    TabControlChange();
}

void TGatewaysForm::PurgeButtonClick()
{
    TGateway* gateway = SelectedGateway();
    if (!gateway)
        return;
    global::TAppContext& app = MainForm().App();
    // A gateway that lacks flag bit 0 and still has devices is refused, and the page goes back to
    // settings. With the bit set, or with no devices, the erase goes ahead.
    if (!(gateway->flags & 1) && gateway->SensorCount() > 0) {
        MainForm().ShowError(Text("ErrorNotEmpty", "Error: there are some devices associated."));
        BackButtonClick();
        return;
    }
    // Whether a test is running on this gateway is read before Delete, so the test state can be
    // cleared afterwards without touching the erased gateway.
    const bool tested = TestedGateway == gateway;
    const QString error = app.Gateways.Delete(gateway, app.SystemDb);
    if (!error.isEmpty()) {
        MainForm().ShowError(ErrorSavingFormat(), error);
        return;
    }
    if (tested) {
        TestedGateway = nullptr;
        TestedItem = nullptr;
        CommTestTimer->stop();
    }
    // The index is taken before the item is deleted, so SelectAfterRemoval can pick a neighbour;
    // the fields then follow the new selection.
    const int index = ListBox->ItemIndex();
    delete ListBox->Selected();
    ui::SelectAfterRemoval(ListBox, index);
    ListBoxChange(ListBox->Selected());
    TabControl->SetItemIndex(0);
    TabControlChange();
    ShowHintLine(Text("Purged", "Gateway erased"), true);
}

// When flag bit 0 is set and the button was really clicked, the test is a fresh device-list read.
// A clean read is applied through ContinueButtonClick(nullptr), warnings open the import tab, and
// a read that clears the bit reports failure. Otherwise, including the nullptr call from
// ContinueButtonClick, it sets testState to 3, wakes the gateway and lets CommTestTimer poll for
// an answer.
void TGatewaysForm::CommTestButtonClick(QObject* sender)
{
    TGateway* gateway = SelectedGateway();
    if (!gateway)
        return;
    if ((gateway->flags & 1) && sender) {
        RunShowingErrors(ErrorSavingFormat(), [&] {
            if (ReadDeviceList(gateway))
                ContinueButtonClick(nullptr);
            else if (!ImportList.empty())
                ShowImportWarnings(gateway);
            else if (!(gateway->flags & 1))
                ShowHintLine(Text("TestFailed", "Gateway test failed"), true);
        });
        return;
    }
    // TestedItem is kept so that item's icon can be refreshed when the poll ends, even if the
    // selection has moved.
    TestedGateway = gateway;
    TestedItem = ListBox->Selected();
    gateway->testState = 3;
    gateway->Wake();
    ShowHintLine(Text("Testing", "Testing..."), false);
    commTestCounter = kTestTicks;
    CommTestTimer->start();
}

// The poll ends quietly when the gateway was erased or the page is hidden. testState 1 within the
// count means success, while 2 or running out of ticks means failure; any other state waits
// another tick. Example: a gateway that stays at 3 is reported failed on the 101st tick, about ten
// seconds in.
void TGatewaysForm::CommTestTimerTimer()
{
    if (!TestedGateway || !isVisible()) {
        TestedGateway = nullptr;
        TestedItem = nullptr;
        ShowHintLine(QString(), true);
        CommTestTimer->stop();
        return;
    }
    const int state = TestedGateway->testState;
    if (commTestCounter != 0 && state == 1) {
        ShowHintLine(Text("TestSuccessful", "Gateway test successful"), true);
    } else if (commTestCounter != 0 && state != 2) {
        --commTestCounter;
        return;
    } else {
        ShowHintLine(Text("TestFailed", "Gateway test failed"), true);
    }
    UpdateCommIcon(TestedItem);
    TestedGateway = nullptr;
    TestedItem = nullptr;
    CommTestTimer->stop();
}

// With no selected gateway this is the add path: Save runs again with ContinueButton as sender, so
// the pending gateway is inserted. With a selected gateway the warnings came from a test's
// device-list read: the import is applied, then the test runs with a null sender, which skips a
// second read.
void TGatewaysForm::ContinueButtonClick(QObject* sender)
{
    TGateway* gateway = SelectedGateway();
    if (!gateway) {
        SaveButtonClick(sender ? sender : ContinueButton);
        return;
    }
    TabControl->SetItemIndex(0);
    TabControlChange();
    // Without a sender the caller already handles the error.
    if (!sender) {
        ApplyImport(gateway);
    } else if (!RunShowingErrors(ErrorSavingFormat(), [&] { ApplyImport(gateway); })) {
        return;
    }
    CommTestButtonClick(nullptr);
}

// Fills ImportList from the gateway under a wait cursor. Result -2 clears the list, drops the
// gateway if it is the pending one, and throws. Any result of 0 or more sets flag bit 0, and any
// other negative result clears it. Only 0 returns true: a result of 1, for example, sets the bit
// but returns false, so the caller looks for warnings.
bool TGatewaysForm::ReadDeviceList(TGateway* gateway)
{
    global::TAppContext& app = MainForm().App();
    ImportList.clear();
    QString errorText;
    int32_t result;
    {
        ui::WaitCursor wait;
        result = gateway->ImportDevices(ImportList, errorText, app.Gateways, deviceListPort);
    }
    if (result == -2) {
        ImportList.clear();
        if (gateway == PendingGateway.get())
            PendingGateway.reset();
        throw TPageError(UiFormat(kSection, QStringLiteral("ErrorImporting"),
                                  QStringLiteral("An error occured importing device structure.\n%s"), errorText));
    }
    if (result >= 0)
        gateway->flags |= 1u;
    else
        gateway->flags &= ~1u;
    return result == 0;
}

// Rebuilds the warning table from ImportList with one 54-pixel row for each entry whose result is
// not irOk. It switches to the import tab only if at least one row was made.
void TGatewaysForm::ShowImportWarnings(TGateway* gateway)
{
    Q_UNUSED(gateway);
    for (QObject* child : ImportPanel->children()) {
        auto* row = qobject_cast<ui::Layout*>(child);
        if (row && row != ImportTableTitle2Layout)
            delete row;
    }
    const QLabel* titles[] = {ImportTableTitleIdLabel, ImportTableTitleNameModelLabel, ImportTableTitleMessageLabel};
    // Rows start just below the title row, whose bottom is 28 + 27 - 1 = 54, so the first row is
    // at y 55.
    int y = ImportTableTitle2Layout->geometry().bottom() + 1;
    int rows = 0;
    for (const TImportingSensor& entry : ImportList) {
        if (entry.result == TGateway::irOk)
            continue;
        auto* row = new ui::Layout(ImportPanel);
        row->setGeometry(2, y, 442, 54);
        // The id column shows the local id above the remote id, each a dash when that side is
        // missing. The name comes from the imported device when there is one.
        const QString id = entry.existing ? QString::number(entry.existing->id) : QStringLiteral("-");
        const QString remote = entry.imported ? QString::number(entry.imported->remoteId) : QStringLiteral("-");
        const TSensor* named = entry.imported ? entry.imported.get() : entry.existing;
        QString model;
        QString message;
        switch (entry.result) {
        case TGateway::irInvalidName:
            message = Text("InvalidImportedName", "Device name is invalid");
            break;
        case TGateway::irDuplicateName:
            message = Text("DuplicatedImportedName", "A device with the same name is already present");
            break;
        case TGateway::irUnknownModel:
            message = Text("InvalidImportedModel", "Device model is invalid or unsupported");
            break;
        case TGateway::irDifferentModel:
            message = Text("DifferentImportedModel", "Device model is different");
            break;
        default:
            message = Text("RemovedImportedModel", "Device removed");
            break;
        }
        // A removed device shows its stored model, an unknown model shows a dash, and every other
        // warning shows the imported model.
        if (entry.result == TGateway::irRemoved)
            model = ModelText(entry.existing ? entry.existing->Model() : nullptr);
        else if (entry.result == TGateway::irUnknownModel)
            model = QStringLiteral("-");
        else
            model = ModelText(entry.imported ? entry.imported->Model() : nullptr);
        const QString texts[] = {QStringLiteral("%1\n%2").arg(id, remote),
                                 QStringLiteral("%1\n%2").arg(named ? named->name : QString(), model), message};
        for (int c = 0; c < 3; ++c) {
            const QLabel* title = titles[c];
            QLabel* cell = MakeLabel(row, QStringLiteral("ImportCell%1").arg(c),
                                     QStringLiteral("LabelValuesTableCell"), {title->x(), 0, title->width(), 54},
                                     Qt::AlignCenter);
            ui::SetFont(cell, title->font().family(), title->font().pixelSize());
            // Only the message column wraps; the name-and-model column is fitted to its cell.
            cell->setWordWrap(c == 2);
            if (c == 1)
                ui::ShowFittedText(cell, texts[c]);
            else
                cell->setText(texts[c]);
        }
        y += 54;
        ++rows;
    }
    if (rows == 0)
        return;
    // Example: two warnings end at y = 55 + 2 × 54 = 163, so the panel becomes 165 high.
    ImportPanel->resize(ImportPanel->width(), y + 2);
    TabControl->SetActiveItem(ImportTabItem);
    TabControlChange();
    AddButton->setEnabled(false);
}

// Consumes ImportList: the list is moved out and cleared first, so each read's entries are applied
// at most once, even when an error stops the loop. Entries with an unknown or different model are
// skipped, removed devices are deleted, and the rest are written as new or updated devices. The
// first failing write throws and leaves the remaining entries unapplied.
void TGatewaysForm::ApplyImport(TGateway* gateway)
{
    global::TAppContext& app = MainForm().App();
    std::vector<TImportingSensor> list = std::move(ImportList);
    ImportList.clear();
    for (TImportingSensor& entry : list) {
        if (entry.result == TGateway::irUnknownModel || entry.result == TGateway::irDifferentModel)
            continue;
        if (entry.result == TGateway::irRemoved) {
            const QString error = gateway->DeleteSensor(entry.existing, app.SystemDb, app.Gateways);
            if (!error.isEmpty())
                throw TPageError(error);
            continue;
        }
        const TSensor& imported = *entry.imported;
        const TSensor* existing = entry.existing;
        // A fresh device with id -1 is built from the imported data. The channel is used only for
        // concentrators, and a device that CreateSensor cannot build is skipped.
        std::unique_ptr<TSensor> device(CreateSensor(imported.name, imported.unitId, imported.model, -1,
                                                     imported.IsConcentrator() ? imported.channel : 0,
                                                     imported.counterId));
        if (!device)
            continue;
        device->remoteId = imported.remoteId;
        // Bit 0 of flags is kept from the existing device, and bit 1 comes from the import.
        device->flags = (existing ? existing->flags & 1 : 0) | (imported.flags & 2);
        const TSensorModel* model = device->DeviceModel();
        if (model && (model->optionFlags & 1))
            device->SetOptions(imported.options);
        // Load, groups, sampling and auxiliary data come from the existing device when there is
        // one; a new device gets load 99 and is sampled.
        device->loadId = existing ? existing->loadId : 99;
        if (existing)
            device->SetGroups(existing->groupIds);
        device->sampled = existing ? bool(existing->sampled) : true;
        QString error;
        if (existing) {
            device->SetAuxDataMap(existing->auxData);
            error = gateway->UpdateSensor(const_cast<TSensor*>(existing), *device, app.SystemDb, app.Gateways);
        } else {
            error = gateway->InsertSensor(device, app.SystemDb, app.Gateways);
        }
        if (!error.isEmpty())
            throw TPageError(error);
    }
    gateway->nextDownloadTime = LocalDateTimeToDouble(platform::localNow());
    gateway->Wake();
}

// Opens the devices page for the selected gateway; nothing happens without a selection or when
// that page is not found.
void TGatewaysForm::SensorsButtonClick()
{
    auto* devices = qobject_cast<TSensorsForm*>(FindForm(QStringLiteral("SensorsForm")));
    TGateway* gateway = SelectedGateway();
    if (!devices || !gateway)
        return;
    devices->SetGateway(gateway);
    MainForm().ShowPage(devices->vgScene);
}

// From the settings tab this leaves the page; from any other tab it returns to settings. Leaving
// tab 1 also drops the pending gateway and the import list, so Continue can no longer insert it,
// and greys the devices button and the Sample box.
void TGatewaysForm::BackButtonClick()
{
    const int tab = TabControl->ItemIndex();
    if (tab == 0) {
        TPage::BackButtonClick();
        return;
    }
    TabControl->SetItemIndex(0);
    TabControlChange();
    if (tab == 1) {
        SensorsButton->setEnabled(false);
        SampleCheckBox->setEnabled(false);
        PendingGateway.reset();
        ImportList.clear();
    }
}

} // namespace tolvane
