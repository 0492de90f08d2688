/*
 * Lists field devices, filtered by a gateway or a visible rack picked in a combo box, and shows
 * the selected device's maintenance panel in the right layout. FormShow rebuilds the filter from
 * the app's gateway and rack lists under their read locks and reselects the remembered filter.
 * Picking an entry refills the list box, and a one-second timer then refreshes every listed item.
 * Selecting a device hands its model's panel form to the panel host. Hiding the page, or a device
 * without a shown panel, releases the panel and clears the focused sensor.
 */
#include "tolvane/panels/Maintenc.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/panels/Details.h"
#include "tolvane/shell/MainForm.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

QString MaintenanceText(const char* key, const char* englishDefault)
{
    // Looks the key up in the Maintenance section of the UI texts, passing the English default
    // along.
    return UiText(QStringLiteral("Maintenance"), QString::fromLatin1(key), QString::fromUtf8(englishDefault));
}

// The sorted string list of the filter: case-insensitive in the user's locale, a repeated name added once.
template <class T>
std::vector<const T*> SortedOnce(std::vector<const T*> entries)
{
    // unique only drops adjacent equals, so the list is sorted first; stable sorting keeps the
    // earlier of equal names, so for "North" then "north" the first one stays.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const T* a, const T* b) { return QString::localeAwareCompare(a->name.toLower(), b->name.toLower()) < 0; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const T* a, const T* b) {
                                  return QString::localeAwareCompare(a->name.toLower(), b->name.toLower()) == 0;
                              }),
                  entries.end());
    return entries;
}

} // namespace

TMaintenanceForm::TMaintenanceForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("MaintenanceForm"), QStringLiteral("RootViewStyle"), THeader::Standard)
{
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelLeftTitle"),
                               {11, 126, 167, 44});
    ui::SetFont(LeftTitleLabel, QStringLiteral("Arial"), 24);
    FilterComboBox = MakeControl<ui::StringComboBox>(vgScene, QStringLiteral("FilterComboBox"),
                                                     QStringLiteral("ComboBoxStyle"), {158, 133, 178, 30});
    FilterComboBox->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
    ui::SetFont(FilterComboBox, QStringLiteral("Arial"), 16);
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 200, 321, 394});
    ListBox->SetItemHeight(78);
    RightLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("RightLayout"), QString(), {398, 32, 462, 562});
    // The host owns whichever device panel is shown inside RightLayout.
    m_host = std::make_unique<TPanelHost>(RightLayout);
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // One-second refresh, started only once a sensor is selected.
    UpdateTimer->setInterval(1000);

    connect(FilterComboBox, &ui::StringComboBox::Changed, this, [this] { FilterComboBoxChange(); });
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TMaintenanceForm::~TMaintenanceForm() = default;

void TMaintenanceForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(MaintenanceText("HeaderTitle", "Devices"));
    LeftTitleLabel->setText(MaintenanceText("LeftTitle", "Devices"));
}

void TMaintenanceForm::FormShow()
{
    global::TAppContext& app = MainForm().App();
    FilterComboBox->Clear();
    FilterComboBox->AddItem(MaintenanceText("AllSensors", "(all devices)"));
    // "(all devices)" at index 0 is preselected only when no filter is remembered; otherwise
    // selected stays -1 unless the remembered gateway or rack is found below.
    int selected = FilterGatewayId || FilterRackId ? -1 : 0;
    GatewaysCount = 0;
    {
        platform::ReadLockGuard guard(app.Gateways.lock);
        std::vector<const TGateway*> gateways;
        for (int i = 0; i < app.Gateways.Count(); ++i)
            gateways.push_back(app.Gateways.Get(i));
        gateways = SortedOnce(std::move(gateways));
        if (!gateways.empty()) {
            FilterComboBox->AddHeading(MaintenanceText("Gateways", "Gateways"));
            for (const TGateway* gateway : gateways) {
                const int index = FilterComboBox->AddItem(gateway->name, FilterIdObject(gateway->id));
                if (FilterGatewayId == gateway->id)
                    selected = index;
            }
            // The count includes the heading row. With 3 gateways it is 4, so FilterComboBoxChange
            // treats any index above 4 as a rack.
            GatewaysCount = int(gateways.size()) + 1;
        }
    }
    {
        platform::ReadLockGuard guard(app.Racks.lock);
        std::vector<const TRack*> racks;
        for (int i = 0; i < app.Racks.Count(); ++i)
            if (const TRack* rack = app.Racks.Get(i); rack->visible)
                racks.push_back(rack);
        racks = SortedOnce(std::move(racks));
        if (!racks.empty()) {
            FilterComboBox->AddHeading(MaintenanceText("Racks", "Racks"));
            for (const TRack* rack : racks) {
                const int index = FilterComboBox->AddItem(rack->name, FilterIdObject(rack->id));
                // A remembered gateway wins over a remembered rack, so a rack is reselected only
                // when no gateway filter is set.
                if (FilterRackId == rack->id && !FilterGatewayId)
                    selected = index;
            }
        }
    }
    FilterIndex = -1;
    FilterComboBox->SetItemIndex(selected);
    if (selected < 0) {
        // The remembered gateway or panel board is no longer offered: nothing until the user picks a filter.
        ListBox->SetItemIndex(-1);
        ListBoxChange(nullptr);
        UpdateTimer->stop();
    }
}

void TMaintenanceForm::FormHide()
{
    // The timer is stopped before the list is emptied, and the clearing is wrapped in BeginUpdate
    // and EndUpdate.
    UpdateTimer->stop();
    ReleasePanel();
    ListBox->BeginUpdate();
    ListBox->Clear();
    ListBox->EndUpdate();
}

void TMaintenanceForm::ReleasePanel()
{
    m_host->Release();
    // Releasing also clears the gateways' focused sensor, not only the hosted panel.
    MainForm().App().Gateways.SetFocusedSensor(nullptr, 0);
}

void TMaintenanceForm::FilterComboBoxChange()
{
    // With no entry returned the handler stops. A negative index skips rebuilding the list but
    // still runs the selection below.
    const std::optional<int> index = TakeFilterEntry(FilterComboBox, ListBox, FilterIndex);
    if (!index)
        return;
    if (*index >= 0) {
        const int32_t id = FilterEntryId(FilterComboBox, *index);
        // Index 0 clears both filters, a rack entry sets only the rack id, and a gateway entry
        // sets only the gateway id.
        const bool all = *index == 0;
        const bool isRack = !all && *index > GatewaysCount;
        FilterGatewayId = all || isRack ? std::nullopt : std::optional(id);
        FilterRackId = isRack ? std::optional(id) : std::nullopt;
        global::TAppContext& app = MainForm().App();
        std::vector<TListedSensor> listed;
        {
            platform::ReadLockGuard guard(app.Gateways.lock);
            for (int g = 0; g < app.Gateways.Count(); ++g) {
                TGateway* gateway = app.Gateways.Get(g);
                // Under a rack filter, gateways are matched by their rackId, so a rack lists the
                // devices of all its gateways.
                if (!all && (isRack ? gateway->rackId != id : gateway->id != id))
                    continue;
                // Each gateway's own lock is held while its sensors are copied, nested inside the
                // collection lock.
                platform::ReadLockGuard gatewayGuard(gateway->lock);
                for (int d = 0; d < gateway->SensorCount(); ++d)
                    listed.push_back({gateway->GetSensor(d), gateway->name});
            }
        }
        FillSensorList(ListBox, std::move(listed));
    }
    // The timer runs only while SelectFirstSensor reports a selected sensor.
    if (SelectFirstSensor(ListBox, [this] { ListBoxChange(nullptr); }))
        UpdateTimer->start();
    else
        UpdateTimer->stop();
}

ui::ListBoxItem* TMaintenanceForm::AddSensorItem(TSensor* device)
{
    // A device without a gateway is listed with an empty gateway name.
    return tolvane::AddSensorItem(ListBox, device, device->gateway ? device->gateway->name : QString());
}

void TMaintenanceForm::UpdateSensorItem(ui::ListBoxItem* item) { tolvane::UpdateSensorItem(item); }

void TMaintenanceForm::UpdateTimerTimer()
{
    // Every item is refreshed on each tick, whether or not it is selected.
    for (int i = 0; i < ListBox->Count(); ++i)
        tolvane::UpdateSensorItem(ListBox->ItemAt(i));
}

TSensor* TMaintenanceForm::SelectedSensor() const
{
    const ui::ListBoxItem* item = ListBox->Selected();
    return item ? ui::TagObject<TSensor>(item) : nullptr;
}

void TMaintenanceForm::ListBoxChange(QObject* sender)
{
    // A call with no sender goes on only when the list is empty, which releases the panel. A
    // list-box change passes ListBox and always goes on to the selection.
    if (!sender && ListBox->Count() > 0)
        return;
    if (TSensor* device = SelectedSensor()) {
        const TSensorModel* model = device->Model();
        // A model whose form is not a panel form (this page itself, for an empty suffix) has no MainLayout.
        auto* panel = model ? qobject_cast<TPanelForm*>(model->maintenanceForm) : nullptr;
        // A nonzero result from Show keeps the panel. A zero result, or a model without a panel
        // form, falls through to the release.
        if (panel && m_host->Show(panel, device) != 0)
            return;
    }
    ReleasePanel();
}

} // namespace tolvane
