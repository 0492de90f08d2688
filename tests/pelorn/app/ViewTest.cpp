// The project view and the family live views it borrows: which layout is embedded where, what each family view
// is told, what the variables loop reads, the device list and its refresh.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/Variable.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/RefreshUntil.h"

#include <QScrollBar>
#include <QTimer>

using namespace pelorn;

namespace {

// Every WM_APP + 3 a family view receives, as "<form>:<device name or 0>".
class DeviceMessages : public QObject {
public:
    // Logs the form's object name with the name of the device whose pointer rides in wParam, or
    // "0" when that pointer is null. Returning false lets the form still handle the message
    // itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == kShowDeviceMessage) {
            const auto* device = reinterpret_cast<const TDevice*>(static_cast<ui::TAppMessage*>(event)->wParam);
            log.append(watched->objectName() + u':' + (device ? device->Name : QStringLiteral("0")));
        }
        return false;
    }
    // Hands back everything logged since the last call and leaves the log empty, so each check
    // sees only the messages caused by the step just before it.
    QStringList Take() { return std::exchange(log, {}); }
    QStringList log;
};

class ViewTest : public PelornFixture {
protected:
    // Turns off the splash and the software upgrade check, then keeps the view and both family
    // views. It watches the two family views before any test opens a project, so no device message
    // is missed.
    void SetUp() override
    {
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        view = Forms().view;
        parvik = Forms().viewParvik;
        lumaro = Forms().viewLumaro;
        parvik->installEventFilter(&messages);
        lumaro->installEventFilter(&messages);
    }

    // Imports a project with these devices on an RTU channel, then clicks the menu's View button.
    // The asserts stop the test if a device was dropped on import or the view page did not come
    // up.
    void Open(const QList<ProjectDevice>& devices)
    {
        ImportProject(WriteProject("view.xml", SimMeters::Channel::Rtu, devices));
        ASSERT_EQ(DeviceCount(), devices.size());
        menu->ViewButton->click();
        ASSERT_EQ(mainForm->currentPage, view);
    }
    // The device behind the list row at this index, in the list box's own order.
    TDevice* Device(int index) const
    {
        return DeviceOfItem(view->ListBox->ItemAt(index));
    }
    // Gives each device's name with its PollFlags in hex, such as "Parvik 1=ffff", in device-list
    // order. The list is read under the read lock.
    QStringList Flags() const
    {
        QStringList flags;
        platform::ReadLockGuard lock(Devices.Lock);
        for (const auto& d : Devices.List())
            flags.append(d->Name + u'=' + QString::number(d->PollFlags.load(), 16));
        return flags;
    }

    TViewForm* view = nullptr;
    TViewParvikForm* parvik = nullptr;
    TViewLumaroForm* lumaro = nullptr;
    DeviceMessages messages;
};

TEST_F(ViewTest, FamilyViewsComeAfterTheProjectViewLumaroFirstAndAreNeverPages)
{
    QStringList names;
    for (QWidget* form : ui::Forms())
        names.append(form->objectName());
    // ViewForm must come after SettingsForm in ui::Forms(), followed directly by the Lumaro view
    // and then the Parvik view.
    const qsizetype at = names.indexOf(QStringLiteral("ViewForm"));
    ASSERT_GT(at, names.indexOf(QStringLiteral("SettingsForm")));
    EXPECT_EQ(names.mid(at, 3), (QStringList{QStringLiteral("ViewForm"), QStringLiteral("ViewLumaroForm"),
                                             QStringLiteral("ViewParvikForm")}));

    const struct {
        TFamilyViewForm* form;
        QStringList tabs;
    } views[] = {
        {parvik, Strings({"EnergyTabItem", "PowerTabItem", "VifTabItem"})},
        {lumaro, Strings({"EnergyTabItem", "PowerTabItem", "VifTabItem", "ThdTabItem", "HarmonicsTabItem"})},
    };
    // Each family view has no header label and keeps its TabControl inside MainLayout, with the
    // tabs in the listed order. Its update timer stays idle and its Device stays null until a
    // device is shown.
    for (const auto& v : views) {
        SCOPED_TRACE(v.form->objectName().toStdString());
        EXPECT_EQ(v.form->HeaderTitleLabel, nullptr) << "no header";
        ASSERT_EQ(v.form->MainLayout->objectName(), QStringLiteral("MainLayout"));
        EXPECT_EQ(v.form->TabControl->parentWidget(), v.form->MainLayout);
        QStringList tabs;
        for (int i = 0; i < v.form->TabControl->Count(); ++i)
            tabs.append(v.form->TabControl->Item(i)->objectName());
        EXPECT_EQ(tabs, v.tabs);
        EXPECT_FALSE(v.form->UpdateTimer->isActive());
        EXPECT_EQ(v.form->UpdateTimer->interval(), 16);  // a refresh per screen frame
        EXPECT_EQ(v.form->Device, nullptr);
    }
}

TEST_F(ViewTest, AFamilyViewStoresTheDeviceAndRunsItsTimerOnlyWhileItHasOne)
{
    ImportProject(WriteProject("two.xml", SimMeters::Channel::Rtu,
                               {{SimMeters::kParvik3ph, 1, "P"}, {SimMeters::kLumaroBasic, 3, "L"}}));
    TDevice* device = Devices.List()[0].get();
    for (TFamilyViewForm* form : {static_cast<TFamilyViewForm*>(parvik), static_cast<TFamilyViewForm*>(lumaro)}) {
        SCOPED_TRACE(form->objectName().toStdString());
        // SendToForm returns 1 when the form is handed a device; the null pointer below returns 0.
        EXPECT_EQ(ui::SendToForm(form, kShowDeviceMessage, reinterpret_cast<intptr_t>(device)), 1);
        EXPECT_EQ(form->Device, device);
        EXPECT_TRUE(form->UpdateTimer->isActive());
        EXPECT_EQ(ui::SendToForm(form, kShowDeviceMessage, 0), 0);
        EXPECT_EQ(form->Device, nullptr);
        EXPECT_FALSE(form->UpdateTimer->isActive());
    }
}

TEST_F(ViewTest, SwitchingFamiliesHandsTheLayoutBackBeforeTheOtherComesIn)
{
    // Where Parvik's MainLayout lives before any project opens, so the test can check later that
    // it was handed back to the same place.
    QWidget* parvikHome = parvik->MainLayout->parentWidget();
    Open({{SimMeters::kLumaroBasic, 3, "Lumaro 3"}, {SimMeters::kParvik3ph, 1, "Parvik 1"}});
    ASSERT_EQ(view->ListBox->Count(), 2);

    // The list is in address order, so the Parvik at 1 is selected on showing.
    EXPECT_EQ(view->ListBox->ItemIndex(), 0);
    EXPECT_EQ(Device(0)->Name, QStringLiteral("Parvik 1"));
    EXPECT_EQ(view->ListBox->ItemAt(0)->Text(), QStringLiteral("1"));
    EXPECT_EQ(view->ListBox->ItemAt(0)->Binding(QStringLiteral("model")), Device(0)->GetModelName());
    EXPECT_EQ(messages.Take(), QStringList{QStringLiteral("ViewParvikForm:Parvik 1")});
    EXPECT_EQ(view->EmbeddedLayout(), parvik->MainLayout);
    EXPECT_EQ(view->EmbeddedForm(), parvik);
    EXPECT_EQ(view->FormerParent(), parvikHome);
    EXPECT_EQ(parvik->MainLayout->parentWidget(), view->RightLayout);
    EXPECT_EQ(parvik->Device, Device(0));
    // Only the device on show has its PollFlags set (ffff); the other device stays at 0.
    EXPECT_EQ(Flags(), Strings({"Lumaro 3=0", "Parvik 1=ffff"}));

    // Selecting row 1 first sends the Parvik view a null device and only then gives the Lumaro
    // view its device. The Parvik layout is therefore back home before the Lumaro layout moves
    // into RightLayout.
    view->ListBox->SetItemIndex(1);
    EXPECT_EQ(messages.Take(), Strings({"ViewParvikForm:0", "ViewLumaroForm:Lumaro 3"}));
    EXPECT_EQ(parvik->MainLayout->parentWidget(), parvikHome);
    EXPECT_EQ(parvik->Device, nullptr);
    EXPECT_EQ(lumaro->MainLayout->parentWidget(), view->RightLayout);
    EXPECT_TRUE(lumaro->MainLayout->isVisibleTo(view));
    EXPECT_EQ(lumaro->Device, Device(1));
    EXPECT_EQ(Flags(), Strings({"Lumaro 3=ffff", "Parvik 1=0"}));
}

TEST_F(ViewTest, AnotherDeviceOfTheSameFamilyKeepsTheLayout)
{
    Open({{SimMeters::kParvik3ph, 1, "Three"}, {SimMeters::kParvik1ph, 2, "Single"}});
    // Drops the messages from opening the project, so only those caused by the new selection are
    // checked.
    messages.Take();
    view->ListBox->SetItemIndex(1);
    // The Parvik view gets the new device with no "0" in between, and its layout never leaves
    // RightLayout.
    EXPECT_EQ(messages.Take(), QStringList{QStringLiteral("ViewParvikForm:Single")});
    EXPECT_EQ(parvik->MainLayout->parentWidget(), view->RightLayout);
    EXPECT_EQ(Flags(), Strings({"Three=0", "Single=ffff"}));
}

TEST_F(ViewTest, AnyPageChangeHandsTheLayoutBackAndStopsTheLoop)
{
    QWidget* home = parvik->MainLayout->parentWidget();
    // Each button gets a pass, and each pass reopens the project so both start from the same
    // embedded state.
    for (QPushButton* leave : {view->BackButton, view->HomeButton}) {
        SCOPED_TRACE(leave->objectName().toStdString());
        Open({{SimMeters::kParvik3ph, 1, "Parvik"}});
        EXPECT_TRUE(Devices.LoopRunning());
        messages.Take();
        leave->click();
        EXPECT_EQ(mainForm->currentPage, menu);
        EXPECT_EQ(messages.Take(), QStringList{QStringLiteral("ViewParvikForm:0")});
        EXPECT_EQ(parvik->MainLayout->parentWidget(), home);
        EXPECT_EQ(view->EmbeddedLayout(), nullptr);
        EXPECT_FALSE(view->UpdateTimer->isActive());
        EXPECT_FALSE(Devices.LoopRunning());
        EXPECT_EQ(Flags(), Strings({"Parvik=ffff"})) << "hiding leaves the flags";
    }
}

TEST_F(ViewTest, AnEmptyProjectEmbedsNothingAndSetsNoFlags)
{
    // Shows the view page directly, with no project imported.
    mainForm->ShowPage(view->vgScene);
    EXPECT_EQ(view->ListBox->Count(), 0);
    EXPECT_EQ(view->EmbeddedLayout(), nullptr);
    EXPECT_FALSE(view->UpdateTimer->isActive());
    EXPECT_TRUE(messages.Take().isEmpty());
}

// A big project: the list holds every meter in address order, the ones out of view come as the user scrolls.
TEST_F(ViewTest, AProjectOfHundredsOfMetersScrollsToItsLast)
{
    std::vector<QByteArray> names;
    QList<ProjectDevice> devices;
    for (int i = 0; i < 300; ++i)
        names.push_back("Meter " + QByteArray::number(i + 1));
    // Addresses count down 247, 246, …, 1 and then start again at 247. For example, i = 246 gives
    // 1 and i = 247 gives 247 - 0 = 247, so addresses 195 to 247 appear twice. The expectations
    // below put Meter 1 at row 299.
    for (int i = 0; i < 300; ++i)
        devices.append({SimMeters::kParvik3ph, 247 - i % 247, names[size_t(i)].constData()});
    Open(devices);
    ui::ListBox* list = view->ListBox;
    ASSERT_EQ(list->Count(), 300);
    ui::ListBoxItem* first = list->ItemAt(0);
    ui::ListBoxItem* last = list->ItemAt(299);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Binding(QStringLiteral("address")), QStringLiteral("1"));
    EXPECT_FALSE(last->isVisible()) << "far below the view";

    // Scrolling to the maximum brings the last item and its name binding into view and pushes the
    // first item out.
    list->SetVScrollPos(list->verticalScrollBar()->maximum());
    EXPECT_TRUE(last->isVisible());
    EXPECT_TRUE(last->FindBinding(QStringLiteral("name"))->isVisible());
    EXPECT_EQ(last->Binding(QStringLiteral("address")), QStringLiteral("247"));
    EXPECT_EQ(last->Binding(QStringLiteral("name")), QStringLiteral("Meter 1"));
    EXPECT_FALSE(first->isVisible());
}

TEST_F(ViewTest, IconsRefreshAfterOneMillisecondThenEverySecond)
{
    Open({{SimMeters::kParvik3ph, 1, "Heard"}, {SimMeters::kParvik3ph, 99, "Silent"}});
    // The timer starts at 1 ms. The first RefreshUntil only spins the event loop until that tick
    // has switched the interval to 1000.
    EXPECT_EQ(view->UpdateTimer->interval(), 1);
    EXPECT_TRUE(view->UpdateTimer->isActive());
    ui::ListBoxItem* heard = view->ListBox->ItemAt(0);
    ui::ListBoxItem* silent = view->ListBox->ItemAt(1);

    ASSERT_TRUE(RefreshUntil([] {}, [&] { return view->UpdateTimer->interval() == 1000; }));
    // Calls UpdateTimerTimer directly on each try instead of waiting a second per tick, until the
    // meter at address 1 shows IconCommunicationOk.
    ASSERT_TRUE(RefreshUntil([&] { view->UpdateTimerTimer(); },
                             [&] { return heard->BindingStyle(QStringLiteral("commstatus")) == u"IconCommunicationOk"; }));
    EXPECT_TRUE(heard->BindingVisible(QStringLiteral("commstatus")));
    view->ListBox->SetItemIndex(1);
    // The meter at address 99 is expected to end up with IconCommunicationKo once it is the
    // selected row.
    ASSERT_TRUE(RefreshUntil([&] { view->UpdateTimerTimer(); },
                             [&] { return silent->BindingStyle(QStringLiteral("commstatus")) == u"IconCommunicationKo"; }));
    EXPECT_TRUE(silent->BindingVisible(QStringLiteral("commstatus")));
}

TEST_F(ViewTest, TextsFromTheLanguageFile)
{
    // Adds an Italian language, id 1040, whose file overrides the view's two titles and the common
    // Back button text.
    AddLanguage("ITA", 1040, "Italiano",
                "[View]\nHeaderTitle=Dispositivi del progetto\nLeftTitle=Elenco\n[Common]\nBackButton=indietro\n");
    // Shows the main window again so the view is built while the new language file exists.
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    view = Forms().view;
    // Until SelectLanguage switches to 1040, both titles read "Devices".
    EXPECT_EQ(view->HeaderTitleLabel->text(), QStringLiteral("Devices"));
    EXPECT_EQ(view->LeftTitleLabel->text(), QStringLiteral("Devices"));
    uiTexts->SelectLanguage(1040, true);
    EXPECT_EQ(view->HeaderTitleLabel->text(), QStringLiteral("Dispositivi del progetto"));
    EXPECT_EQ(view->LeftTitleLabel->text(), QStringLiteral("Elenco"));
    EXPECT_EQ(view->BackButton->text(), QStringLiteral("indietro"));

    // kTopIconsMessage with a last argument of 1 shows the software update icon panel, and 0 hides
    // it.
    ui::SendToAllForms(kTopIconsMessage, 1, 1);
    EXPECT_TRUE(view->SoftwareUpdateIconPanel->isVisibleTo(view));
    ui::SendToAllForms(kTopIconsMessage, 1, 0);
    EXPECT_FALSE(view->SoftwareUpdateIconPanel->isVisibleTo(view));
}

} // namespace
