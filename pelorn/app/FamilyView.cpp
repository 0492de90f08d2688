/*
 * Base of the live views: builds MainLayout with a TabControl filling it, and a 1 ms UpdateTimer
 * that calls the virtual UpdateTimerTimer. ShowDevice, reached through the show-device message,
 * stores the device and starts the timer, or stops it when given none, so refreshes run only while
 * a device is shown.
 */
#include "pelorn/app/FamilyView.h"

#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QTimer>

namespace pelorn {

TFamilyViewForm::TFamilyViewForm(TMainForm& mainForm, const QString& formName)
    : TPage(mainForm, formName, QStringLiteral("RootViewStyle"), Header::None)
{
    MainLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("MainLayout"), QString(), {1, 1, kWidth, kHeight});
    TabControl = MakeControl<ui::TabControl>(MainLayout, QStringLiteral("TabControl"), QString(),
                                             {0, 0, kWidth, kHeight});
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // At 1 ms the refresh runs on almost every turn of the event loop while a device is shown.
    UpdateTimer->setInterval(1);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TFamilyViewForm::~TFamilyViewForm() = default;

ui::TabItem* TFamilyViewForm::AddTab(const QString& itemName, const QString& text, const QString& layoutName)
{
    return TabControl->AddTab(itemName, text, layoutName);
}

intptr_t TFamilyViewForm::ShowDevice(TDevice* device)
{
    Device = device;
    if (device)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
    // The answer tells the sender whether a device was taken: a null device gives 0.
    return device ? 1 : 0;
}

void TFamilyViewForm::HandleMessage(TAppMessage& message)
{
    // Other message types get no result here.
    if (message.type() == kShowDeviceMessage)
        message.result = ShowDevice(reinterpret_cast<TDevice*>(message.wParam));
}

} // namespace pelorn
