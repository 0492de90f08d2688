/*
 * Runs the project view page. The constructor builds a device list on the left and, on the right,
 * a layout that a panel host fills with the selected device's family view form. Showing the page
 * turns the variables loop on and refills the list under the devices read lock. Each selection
 * change embeds the matching form through the host and sets poll flags, so only that device is
 * read. The update timer refreshes every item's icon, and hiding the page stops it, gives the
 * layout back and turns the loop off.
 */
#include "pelorn/app/View.h"

#include "pelorn/app/DeviceList.h"
#include "pelorn/app/FamilyView.h"
#include "pelorn/app/Main.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "platform/RwLock.h"
#include "shared/UiText.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/PanelHost.h"

#include <QLabel>
#include <QTimer>

namespace pelorn {

TViewForm::TViewForm(TMainForm& mainForm) : TPage(mainForm, QStringLiteral("ViewForm"), QStringLiteral("RootViewStyle"))
{
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelCaptionStyle"),
                               {30, 55, 320, 34});
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"), {30, 95, 320, 530});
    ListBox->SetItemHeight(78);
    RightLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("RightLayout"), QString(),
                                          {370, 55, TFamilyViewForm::kWidth, TFamilyViewForm::kHeight});
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // Interval 1 makes the first tick come right after the timer starts; UpdateTimerTimer then
    // slows it to one second.
    UpdateTimer->setInterval(1);
    m_host = std::make_unique<ui::PanelHost>(RightLayout, kShowDeviceMessage);

    // The handler passes ListBox as the sender, so the early return in ListBoxChange applies only
    // to calls the page makes itself with null.
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TViewForm::~TViewForm() = default;

QWidget* TViewForm::EmbeddedLayout() const { return m_host->Panel(); }
QWidget* TViewForm::FormerParent() const { return m_host->FormerParent(); }
QWidget* TViewForm::EmbeddedForm() const { return m_host->Form(); }

QString TViewForm::GetViewFormName(const TModel* model)
{
    if (!model || !model->Spec)
        return QString();
    return QStringLiteral("View%1Form").arg(model->Spec->FamilyName);
}

void TViewForm::FormShow()
{
    // Reset so the first refresh after showing the page again comes at once rather than a second
    // later; the timer itself only starts in ListBoxChange.
    UpdateTimer->setInterval(1);
    Devices.SetVariablesLoop(true, false, true);
    {
        // The device list is walked under the read lock so it cannot change while items are built;
        // no existing item is passed, so each item is created new.
        platform::ReadLockGuard lock(Devices.Lock);
        ListBox->BeginUpdate();
        ListBox->Clear();
        for (const auto& device : Devices.List())
            AddDeviceItem(device.get(), nullptr);
        ListBox->EndUpdate();
    }
    if (ListBox->Count() > 0)
        ListBox->SetItemIndex(0);
}

void TViewForm::FormHide()
{
    UpdateTimer->stop();
    ReleaseLayout();
    Devices.SetVariablesLoop(false, false, false);
}

void TViewForm::LoadTexts()
{
    TPage::LoadTexts();
    const QString section = QStringLiteral("View");
    HeaderTitleLabel->setText(UiText(section, QStringLiteral("HeaderTitle"), QStringLiteral("Devices")));
    LeftTitleLabel->setText(UiText(section, QStringLiteral("LeftTitle"), QStringLiteral("Devices")));
}

void TViewForm::ListBoxChange(QObject* sender)
{
    // A null sender with items present does nothing; with an empty list it falls through, finds no
    // selection, releases the layout, clears the poll flags and stops the timer.
    if (!sender && ListBox->Count() > 0)
        return;
    if (TDevice* device = DeviceOfItem(ListBox->Selected())) {
        // Exact name, letter case included: the first such form in creation order.
        const QString formName = GetViewFormName(device->Model);
        QWidget* form = nullptr;
        if (!formName.isEmpty()) {
            for (QWidget* candidate : ui::Forms()) {
                if (candidate->objectName() == formName) {
                    form = candidate;
                    break;
                }
            }
        }
        // Without such a form or its layout nothing is embedded, yet the loop still follows the selection.
        m_host->Show(form, reinterpret_cast<intptr_t>(device));
        Devices.SetPollFlags(device, pgAll);
    } else {
        ReleaseLayout();
        Devices.SetPollFlags(nullptr, 0);
    }
    // The timer runs only while the list has items, and a running timer is not restarted, so a
    // selection change does not push back the next tick.
    if (ListBox->Count() > 0) {
        if (!UpdateTimer->isActive())
            UpdateTimer->start();
    } else
        UpdateTimer->stop();
}

void TViewForm::UpdateTimerTimer()
{
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateDeviceItem(ListBox->ItemAt(i));
    // Only the first tick comes fast; every later one comes a second after the last.
    UpdateTimer->setInterval(1000);
}

ui::ListBoxItem* TViewForm::AddDeviceItem(TDevice* device, ui::ListBoxItem* item)
{
    if (!item)
        item = CreateDeviceItem(ListBox, device, false);
    UpdateDeviceItem(item);
    PlaceDeviceItem(item);
    return item;
}

void TViewForm::UpdateDeviceItem(ui::ListBoxItem* item) { pelorn::UpdateDeviceItem(item); }

void TViewForm::BackButtonClick() { ui::PageFrame::BackButtonClick(); }

void TViewForm::ReleaseLayout() { m_host->Release(); }

} // namespace pelorn
