#include "tests/tolvane/panels/DeviceListDriver.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tests/tolvane/shell/ShellFixture.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/shell/Messages.h"

using namespace tolvane;

namespace {

// A panel that records every device it is handed (0 for a release) and answers answer for a device.
class TTestPanel : public TPanelForm {
public:
    TTestPanel(TMainForm& mainForm, const QString& name, intptr_t answer)
        : TPanelForm(mainForm, name, QStringLiteral("RootViewStyle"), {462, 562}), answer(answer)
    {
    }
    void HandleMessage(TAppMessage& message) override
    {
        if (message.type() != kShowDeviceMessage)
            return;
        shown.push_back(message.wParam);
        message.result = message.wParam ? answer : 0;
    }
    intptr_t answer;
    std::vector<intptr_t> shown;
};

class MaintenancePage : public ShellFixture {
protected:
    // Models of the panels A and B, of a panel answering 0, of an empty suffix (names this page itself) and of a
    // form that is no panel.
    static constexpr int32_t kA = 601, kB = 602, kZero = 603, kEmpty = 604, kNoLayout = 605;

    void SetUp() override
    {
        ShellFixture::SetUp();
        OpenDatabase();
        CreateForms();
        page = CreateForm<TMaintenanceForm>(*mainForm);
        panelA = CreateForm<TTestPanel>(*mainForm, QStringLiteral("MaintenanceAForm"), 1);
        panelB = CreateForm<TTestPanel>(*mainForm, QStringLiteral("MaintenanceBForm"), 1);
        panelZero = CreateForm<TTestPanel>(*mainForm, QStringLiteral("MaintenanceZeroForm"), 0);
        notPanel = CreateForm<TPage>(*mainForm, QStringLiteral("MaintenanceNoLayoutForm"), QStringLiteral("RootViewStyle"),
                                     THeader::None);
        TPlant::LoadModelsLinkedToForms(QStringLiteral("601;1;A;A;A;;0;0;0;1;0\n602;1;B;B;B;;0;0;0;1;0\n"
                                                       "603;1;Z;Z;Zero;;0;0;0;1;0\n604;1;E;E;;;0;0;0;1;0\n"
                                                       "605;1;N;N;NoLayout;;0;0;0;1;0\n"));
        ShowMainWindow();
    }
    void Open() { mainForm->ShowPage(page->vgScene); }
    void Close() { mainForm->ShowMainMenu(); }

    QStringList Listed() const { return devicelist::Bindings(page->ListBox, "name"); }
    QStringList AuxTexts() const { return devicelist::Bindings(page->ListBox, "auxtext"); }
    QStringList Filters() const { return devicelist::ComboTexts(page->FilterComboBox); }
    void ChooseFilter(const QString& text) { devicelist::ChooseText(page->FilterComboBox, text); }
    void Select(const QString& name) { devicelist::SelectName(page->ListBox, name); }
    // The focus mask of every device that has one.
    uint32_t AnyFocus() const
    {
        uint32_t any = 0;
        for (int g = 0; g < app->Gateways.Count(); ++g)
            for (int d = 0; d < app->Gateways.Get(g)->SensorCount(); ++d)
                any |= app->Gateways.Get(g)->GetSensor(d)->pollFocusMask;
        return any;
    }
    // Nothing embedded: the right side is empty and no device has the focus.
    void ExpectNothingEmbedded()
    {
        EXPECT_EQ(page->EmbeddedPanel(), nullptr);
        EXPECT_TRUE(page->RightLayout->children().isEmpty());
        EXPECT_EQ(AnyFocus(), 0u);
    }
    static intptr_t Id(TSensor* device) { return reinterpret_cast<intptr_t>(device); }

    TMaintenanceForm* page = nullptr;
    TTestPanel* panelA = nullptr;
    TTestPanel* panelB = nullptr;
    TTestPanel* panelZero = nullptr;
    TPage* notPanel = nullptr;
};

TEST_F(MaintenancePage, WithoutGatewaysOnlyAllDevicesAndVisibleBoardsAreOfferedAndListNothing)
{
    Open();
    EXPECT_EQ(Filters(), QStringList{QStringLiteral("(all devices)")});
    EXPECT_EQ(page->ListBox->Count(), 0);
    EXPECT_FALSE(page->UpdateTimer->isActive());
    ExpectNothingEmbedded();
    Close();

    Plant().Rack(QStringLiteral("West"));
    Plant().Rack(QStringLiteral("East"));
    Plant().Rack(QStringLiteral("Hidden"))->visible = false;
    Open();
    EXPECT_EQ(Filters(), (QStringList{QStringLiteral("(all devices)"), QString::fromUtf8("▼ Racks"), QStringLiteral("East"),
                                      QStringLiteral("West")}));
    ChooseFilter(QStringLiteral("East"));
    EXPECT_EQ(page->ListBox->Count(), 0);
    EXPECT_FALSE(page->UpdateTimer->isActive());
}

TEST_F(MaintenancePage, FiltersListEveryDeviceOfTheirGatewaysWithTheGatewaysName)
{
    TRack* rack = Plant().Rack(QStringLiteral("Board"));
    TGateway* north = Plant().Gateway(QStringLiteral("North"));
    TGateway* south = Plant().Gateway(QStringLiteral("south"));
    TGateway* twin = Plant().Gateway(QStringLiteral("North"));
    south->sampled = false;
    south->SetRackId(rack->id, true);
    Plant().Device(north, QStringLiteral("b meter"), kA, 1);
    TSensor* unsampled = Plant().Device(north, QStringLiteral("A meter"), kA, 2);
    unsampled->sampled = false;
    Plant().Device(south, QStringLiteral("C meter"), kB, 1);
    Plant().Device(twin, QStringLiteral("D meter"), kA, 1);

    Open();
    // A repeated gateway name is offered once.
    EXPECT_EQ(Filters(), (QStringList{QStringLiteral("(all devices)"), QString::fromUtf8("▼ Gateways"),
                                      QStringLiteral("North"), QStringLiteral("south"), QString::fromUtf8("▼ Racks"),
                                      QStringLiteral("Board")}));
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("A meter"), QStringLiteral("b meter"), QStringLiteral("C meter"),
                                     QStringLiteral("D meter")}));
    EXPECT_EQ(AuxTexts(), (QStringList{QStringLiteral("North"), QStringLiteral("North"), QStringLiteral("south"),
                                       QStringLiteral("North")}));
    EXPECT_TRUE(page->UpdateTimer->isActive());

    ChooseFilter(QStringLiteral("Board"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("C meter")});
    // The device of the unsampled gateway shows communication off and still gets its panel.
    EXPECT_EQ(page->ListBox->ItemAt(0)->BindingStyle(QStringLiteral("commstatus")), QStringLiteral("IconCommunicationOff"));
    EXPECT_EQ(page->EmbeddedPanel(), panelB);

    // A heading puts the previous choice back and leaves the list.
    ChooseFilter(QString::fromUtf8("▼ Gateways"));
    EXPECT_EQ(page->FilterComboBox->currentText(), QStringLiteral("Board"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("C meter")});

    // The remembered board comes back after a hide and show.
    Close();
    EXPECT_EQ(page->ListBox->Count(), 0);
    Open();
    EXPECT_EQ(page->FilterComboBox->currentText(), QStringLiteral("Board"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("C meter")});
}

// The tester's names on the devices page: a device's name and gateway in the list, the gateway and panel board in
// the closed filter and its drop-down list, cut at their end with "…" and whole in their hints; short names drawn
// as they are.
TEST_F(MaintenancePage, NamesTooWideAreCutAtTheirEndAndWholeInTheirHints)
{
    const ScopedPageStyle style;
    struct Case {
        QString name;  // of the gateway, its panel board and its device
        bool cut;
        bool listCut;  // in the drop-down list, as wide as the filter
    };
    const Case cases[] = {
        {QStringLiteral("North"), false, false},
        {TesterName(true), true, true},
        {TesterName(false), true, true},
    };
    for (const Case& c : cases) {
        TGateway* gateway = Plant().Gateway(c.name);
        gateway->SetRackId(Plant().Rack(c.name)->id, true);
        Plant().Device(gateway, c.name, kA, 1);
    }
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        // The gateway's entry, and its panel board's past the gateways and the heading of the boards.
        const int gateway = page->FilterComboBox->findText(c.name);
        for (const int entry : {gateway, gateway + 1 + int(std::size(cases))}) {
            Choose(page->FilterComboBox, entry);
            ExpectFittedCombo(*page->FilterComboBox, c.name, c.cut);
            EXPECT_EQ(ExpectFittedListEntry(*page->FilterComboBox, entry), c.listCut);
            ASSERT_EQ(page->ListBox->Count(), 1);
            ExpectFittedBinding(*page->ListBox->ItemAt(0), "name", c.name, c.cut);
            ExpectFittedBinding(*page->ListBox->ItemAt(0), "auxtext", c.name, c.cut);
        }
    }
}

TEST_F(MaintenancePage, PanelsAreEmbeddedReusedAndReleased)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("G"));
    TSensor* a1 = Plant().Device(gateway, QStringLiteral("1 a"), kA, 1);
    TSensor* a2 = Plant().Device(gateway, QStringLiteral("2 a"), kA, 2);
    TSensor* b = Plant().Device(gateway, QStringLiteral("3 b"), kB, 3);
    Plant().Device(gateway, QStringLiteral("4 empty suffix"), kEmpty, 4);
    Plant().Device(gateway, QStringLiteral("5 no layout"), kNoLayout, 5);
    TSensor* zero = Plant().Device(gateway, QStringLiteral("6 zero"), kZero, 6);

    Open();
    EXPECT_EQ(page->EmbeddedPanel(), panelA);
    EXPECT_EQ(panelA->MainLayout->parentWidget(), page->RightLayout);
    Select(QStringLiteral("2 a"));
    // One device after the other on the same panel: no release in between.
    EXPECT_EQ(panelA->shown, (std::vector<intptr_t>{Id(a1), Id(a2)}));

    Select(QStringLiteral("3 b"));
    EXPECT_EQ(panelA->shown, (std::vector<intptr_t>{Id(a1), Id(a2), 0}));
    EXPECT_EQ(panelA->MainLayout->parentWidget(), panelA->Root);
    EXPECT_EQ(panelB->shown, std::vector<intptr_t>{Id(b)});
    EXPECT_EQ(page->EmbeddedPanel(), panelB);

    for (const char* name : {"4 empty suffix", "5 no layout", "6 zero"}) {
        SCOPED_TRACE(name);
        Select(QStringLiteral("3 b"));
        app->Gateways.SetFocusedSensor(b, 1);
        panelB->shown.clear();
        Select(QString::fromLatin1(name));
        EXPECT_EQ(panelB->shown, std::vector<intptr_t>{0});
        ExpectNothingEmbedded();
    }
    // The panel answering 0 is released at once.
    EXPECT_EQ(panelZero->shown, (std::vector<intptr_t>{Id(zero), 0}));

    // Hiding releases the panel; showing again embeds the first device's.
    Select(QStringLiteral("3 b"));
    panelB->shown.clear();
    Close();
    EXPECT_EQ(panelB->shown, std::vector<intptr_t>{0});
    ExpectNothingEmbedded();
    EXPECT_FALSE(page->UpdateTimer->isActive());
    Open();
    EXPECT_EQ(page->EmbeddedPanel(), panelA);
    EXPECT_EQ(panelA->shown.back(), Id(a1));
}

TEST_F(MaintenancePage, ADeletedRememberedGatewayShowsNothingUntilAFilterIsPicked)
{
    TGateway* kept = Plant().Gateway(QStringLiteral("Kept"));
    TGateway* gone = Plant().Gateway(QStringLiteral("Gone"));
    Plant().Device(kept, QStringLiteral("k"), kA, 1);
    Plant().Device(gone, QStringLiteral("g"), kA, 1);
    Open();
    ChooseFilter(QStringLiteral("Gone"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("g")});
    Close();
    ASSERT_EQ(app->Gateways.Delete(gone, app->SystemDb), QString());

    Open();
    EXPECT_EQ(page->FilterComboBox->currentIndex(), -1);
    EXPECT_EQ(page->ListBox->Count(), 0);
    EXPECT_FALSE(page->UpdateTimer->isActive());
    ExpectNothingEmbedded();
    ChooseFilter(QStringLiteral("Kept"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("k")});
    EXPECT_EQ(page->EmbeddedPanel(), panelA);
}

} // namespace
