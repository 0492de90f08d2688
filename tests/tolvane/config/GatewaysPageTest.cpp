/*
 * Tests for the gateways configuration page: its list and selection, save checks and address
 * normalisation, the timer-driven connection test, erase and the add limit, the sample box, the
 * panel board and EQ device boxes, text fitting, and importing a gateway's device list.
 * GatewaysPage opens the database, loads models and builds the page once per test; Open reloads
 * the page from the collections and shows it. Tests act through the buttons, answer pop-ups with
 * ClickExpectingError and read back widgets, the import table and SQLite rows through Rows.
 * NewGatewayImport serves a device list from an HTTP simulator and points the gateway's address at
 * a Modbus simulator, so a save first fetches "/settings/general.xml" and, when the list has
 * warnings, waits on the import tab with a pending gateway until Continue or Back.
 */
#include "tests/tolvane/config/DbRows.h"
#include "tests/tolvane/config/PopupAnswer.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tolvane/config/Gateways.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "platform/Clock.h"
#include "tolvane/recording/Consumption.h"

#include <QScrollArea>
#include <QTcpServer>

#include <algorithm>

using namespace tolvane;

namespace {

// Wraps device elements in the document the simulator serves for "/settings/general.xml".
QByteArray DeviceList(const QByteArray& devices)
{
    return "<?xml version=\"1.0\"?>\n<gateway><info/><devices>" + devices + "</devices></gateway>";
}

// One device element; position, log and supply are the same for every device these tests build.
QByteArray Device(int id, int type, const char* name, int address)
{
    return QByteArray("<device id=\"") + QByteArray::number(id) + "\" type=\"" + QByteArray::number(type)
        + "\" name=\"" + name + "\" address=\"" + QByteArray::number(address)
        + "\" position=\"0\" log=\"0\" supply=\"upstream\"/>";
}

class GatewaysPage : public ShellFixture {
protected:
    // The database is opened before the models load and the forms are made, and the page exists
    // before the main window is shown.
    void SetUp() override
    {
        ShellFixture::SetUp();
        OpenDatabase();
        TPlant::LoadModels();
        CreateForms();
        page = CreateForm<TGatewaysForm>(*mainForm);
        ShowMainWindow();
    }

    void Open()
    {
        // ReloadPage rebuilds the list and the box choices from the collections; ShowPage alone
        // only shows the page, as PanelBoardChoicesChangeOnlyOnReload checks.
        page->ReloadPage();
        mainForm->ShowPage(page->vgScene);
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = page->findChild<T*>(QString::fromLatin1(name));
        // A missing control is reported here, but null is still returned to the caller.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // Clicks button and answers the error pop-up it opens; returns the pop-up's text ("" when none came).
    QString ClickExpectingError(QAbstractButton* button)
    {
        return Answered([button] { Click(button); });
    }

    void SetField(const char* name, const QString& text)
    {
        auto* box = Control<QLineEdit>(name);
        box->setText(text);
        // setText alone does not emit ChangeTracking, so it is emitted here to make the page treat
        // the text as an edit, which is what turns Save on and Test off.
        Q_EMIT qobject_cast<ui::TextBox*>(box)->ChangeTracking();
    }

    // The list entry names in order.
    Strs Listed() const
    {
        Strs names;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            names.push_back(page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")).toStdString());
        return names;
    }

    // The rows of the import table, cells "|"-joined, top to bottom.
    Strs ImportRows() const
    {
        // Rows are paired with their y so that sorting gives the shown top-to-bottom order,
        // whatever the order of the panel's children; the title layout is skipped.
        std::vector<std::pair<int, std::string>> rows;
        for (QObject* child : page->ImportPanel->children()) {
            auto* row = qobject_cast<ui::Layout*>(child);
            if (!row || row == page->ImportTableTitle2Layout)
                continue;
            QStringList cells;
            // Each row has three labels, ImportCell0 to ImportCell2.
            for (int c = 0; c < 3; ++c)
                cells << row->findChild<QLabel*>(QStringLiteral("ImportCell%1").arg(c))->text();
            rows.emplace_back(row->y(), cells.join(QLatin1Char('|')).toStdString());
        }
        std::sort(rows.begin(), rows.end());
        Strs texts;
        for (const auto& row : rows)
            texts.push_back(row.second);
        return texts;
    }

    // Runs the test timer's handler until the test ends (the hint no longer says "Testing...").
    void RunTest()
    {
        ASSERT_EQ(HintText(page), QStringLiteral("Testing..."));
        // At most 101 ticks. Before each tick, while the tested gateway's communication thread
        // runs, this waits up to 5 seconds for its testState to leave 3.
        for (int i = 0; i < 101 && page->CommTestTimer->isActive(); ++i) {
            // Only a running communication thread answers: wait for it, bounded.
            if (page->TestedGateway && page->TestedGateway->thread)
                testsupport::waitFor([&] { return page->TestedGateway->testState != 3; },
                                     std::chrono::seconds(5));
            // The timer's handler is called directly, so the test does not depend on the timer's
            // period.
            page->CommTestTimerTimer();
        }
        EXPECT_FALSE(page->CommTestTimer->isActive());
    }

    TGatewaysForm* page = nullptr;
};

// Every save refusal starts with this line; Saving appends the particular reason.
const QString kSavingError = QStringLiteral("An error occured saving gateway configuration.\n");
QString Saving(const char* text) { return kSavingError + QString::fromUtf8(text); }

TEST_F(GatewaysPage, ListShowsGatewaysInNameOrderWithHostAlone)
{
    TGateway* b = Plant().Gateway(QStringLiteral("beta"));
    // "Alpha" is listed before "beta" although it was planted second: the list sorts ignoring
    // case.
    Plant().Gateway(QStringLiteral("Alpha"));
    Plant().Rack(QStringLiteral("Board"));
    Open();
    EXPECT_EQ(Listed(), (Strs{"Alpha", "beta"}));
    EXPECT_EQ(page->ListBox->ItemAt(1)->Binding(QStringLiteral("hostname")), QStringLiteral("127.0.0.1"));
    // Opening selects the first entry and fills the fields from it.
    EXPECT_EQ(Control<QLineEdit>("NameTextBox")->text(), QStringLiteral("Alpha"));
    page->ListBox->SetItemIndex(1);
    EXPECT_EQ(Control<QLineEdit>("AddressTextBox")->text(), b->GetHostname());
    EXPECT_EQ(Control<QComboBox>("RackComboBox")->count(), 2);
    // Nothing edited yet: Save is off and Test is on.
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_TRUE(page->CommTestButton->isEnabled());
}

TEST_F(GatewaysPage, AddressIsNormalisedOrRefused)
{
    Plant().Gateway(QStringLiteral("gw"));
    Open();
    struct Case {
        const char* typed;
        const char* saved;  // null: refused with InvalidAddress
    } const cases[] = {
        {"192.168.001.010", "192.168.1.10"},
        {"host-1.plant:503", "host-1.plant:503"},
        {"10.0.0.5:65536", nullptr},
        {"host..plant", nullptr},
        {"host:1:2", nullptr},
    };
    for (const Case& c : cases) {
        SetField("AddressTextBox", QString::fromLatin1(c.typed));
        const QString error = ClickExpectingError(page->SaveButton);
        // Each accepted case overwrites the one gateway's address, so the table holds only the
        // latest.
        if (c.saved) {
            EXPECT_EQ(error, QString()) << c.typed;
            EXPECT_EQ(Control<QLineEdit>("AddressTextBox")->text(), QString::fromLatin1(c.saved)) << c.typed;
            EXPECT_EQ(Rows(app->SystemDb, "SELECT hostname FROM gateway"), Strs{c.saved});
            EXPECT_EQ(HintText(page), QStringLiteral("Gateway saved"));
        } else {
            EXPECT_EQ(error, Saving("Specified address is invalid.\nPlease insert a different address.")) << c.typed;
            EXPECT_TRUE(page->SaveButton->isEnabled()) << c.typed;
        }
    }
}

TEST_F(GatewaysPage, SaveChecksRefuseWithTheirMessage)
{
    Plant().Gateway(QStringLiteral("First"));
    TGateway* second = Plant().Gateway(QStringLiteral("Second"));
    second->SetHostname(QStringLiteral("host"));
    Open();  // "First" selected
    const QString duplicatedName =
        QStringLiteral("A gateway with the same name is already present.\nPlease insert a different name.");
    const QString duplicatedAddress = QStringLiteral(
        "A gateway with the same IP address is already present.\nPlease insert a different address.");
    struct Case {
        const char* name;
        const char* address;  // null: unchanged
        QString message;
    } const cases[] = {
        {"  ", nullptr, QStringLiteral("Specified name is invalid.\nPlease insert a different name.")},
        {"second", nullptr, duplicatedName},
        {"FIRST", nullptr, duplicatedName},  // the edited gateway finds itself
        {"First", "HOST", duplicatedAddress},
        {"First", "host:502", duplicatedAddress},
    };
    // The address shown for "First", put back for each case that leaves it unchanged.
    const QString address = Control<QLineEdit>("AddressTextBox")->text();
    for (const Case& c : cases) {
        SetField("NameTextBox", QString::fromLatin1(c.name));
        SetField("AddressTextBox", c.address ? QString::fromLatin1(c.address) : address);
        EXPECT_EQ(ClickExpectingError(page->SaveButton), kSavingError + c.message) << c.name;
    }
    // No refused case changed the table.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name FROM gateway ORDER BY name"), (Strs{"First", "Second"}));

    // Unchanged name and address run no duplicate check; a changed description is saved.
    SetField("NameTextBox", QStringLiteral("First"));
    SetField("AddressTextBox", address);
    SetField("DescriptionTextBox", QStringLiteral("Basement"));
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT description FROM gateway WHERE name = 'First'"), Strs{"Basement"});

    // Adding: no panel board chosen.
    Click(page->AddButton);
    SetField("NameTextBox", QStringLiteral("Third"));
    SetField("AddressTextBox", QStringLiteral("127.0.0.9"));
    // Index -1 leaves no panel board chosen for the new gateway.
    Control<ui::StringComboBox>("RackComboBox")->SetItemIndex(-1);
    EXPECT_EQ(ClickExpectingError(page->SaveButton),
              Saving("Selected panel board is invalid.\nPlease select a different panel board."));
}

TEST_F(GatewaysPage, ConnectionTestAnsweredByTheCommunicationThread)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("gw"));
    // Starting communication gives the test a running thread to answer it.
    gateway->StartCommunication(false);
    Open();
    Click(page->CommTestButton);
    RunTest();
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway test successful"));
    // A successful test also sets the entry's communication icon.
    EXPECT_EQ(page->ListBox->ItemAt(0)->BindingStyle(QStringLiteral("commstatus")),
              QStringLiteral("IconCommunicationOk"));

    // An edited field disables Test.
    SetField("DescriptionTextBox", QStringLiteral("x"));
    // Test turns off while there are unsaved edits.
    EXPECT_FALSE(page->CommTestButton->isEnabled());
    EXPECT_TRUE(page->SaveButton->isEnabled());
}

TEST_F(GatewaysPage, ConnectionTestFailsOnAClosedPortAndWithoutAnswer)
{
    QTcpServer closed;
    // Listening on port 0 gets a free port from the system; closing the server at once leaves a
    // port that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    TGateway* refused = Plant().Gateway(QStringLiteral("a refused"));
    refused->SetHostname(QStringLiteral("127.0.0.1:%1").arg(port));
    refused->StartCommunication(false);
    // The second gateway starts no communication, so its test gets no answer; each case ends with
    // the same failure hint.
    Plant().Gateway(QStringLiteral("b silent"));  // no thread runs for it
    Open();
    for (int index : {0, 1}) {
        page->ListBox->SetItemIndex(index);
        Click(page->CommTestButton);
        RunTest();
        EXPECT_EQ(HintText(page), QStringLiteral("Gateway test failed")) << index;
    }
}

TEST_F(GatewaysPage, HidingThePageAbandonsTheTest)
{
    Plant().Gateway(QStringLiteral("gw"));
    Open();
    Click(page->CommTestButton);
    // Switching to the menu hides the gateways page while its test is running.
    mainForm->ShowPage(menu->vgScene);
    // The next tick sees the hidden page, stops the timer and clears both the hint and the tested
    // gateway.
    page->CommTestTimerTimer();
    EXPECT_FALSE(page->CommTestTimer->isActive());
    EXPECT_EQ(HintText(page), QString());
    EXPECT_EQ(page->TestedGateway, nullptr);
}

TEST_F(GatewaysPage, EraseRefusedWithDevicesAndTheAddLimit)
{
    TGateway* full = Plant().Gateway(QStringLiteral("a full"));
    Plant().Device(full, QStringLiteral("meter"), TPlant::kMeterModel, 1);
    TGateway* own = Plant().Gateway(QStringLiteral("b own"));
    // Flag bit 1 is the same bit the own-history test sets; with it, this gateway can be erased
    // although it has a device.
    own->flags |= 1u;
    Plant().Device(own, QStringLiteral("own meter"), TPlant::kMeterModel, 2);
    // 2 + 30 planted gateways make 32, enough to turn Add off.
    for (int i = 0; i < 30; ++i)
        Plant().Gateway(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
    Open();
    EXPECT_FALSE(page->AddButton->isEnabled()) << "32 gateways";

    Click(page->DeleteButton);
    // On this page Delete moves to tab 2, not 1.
    EXPECT_EQ(page->TabControl->ItemIndex(), 2);
    EXPECT_FALSE(page->ListBox->isEnabled());
    // "a full" has a device and no flag bit, so the erase is refused and the page returns to the
    // list with all 32 entries.
    EXPECT_EQ(ClickExpectingError(page->PurgeButton), QStringLiteral("Error: there are some devices associated."));
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(page->ListBox->Count(), 32);

    page->ListBox->SetItemIndex(1);
    Click(page->DeleteButton);
    EXPECT_EQ(ClickExpectingError(page->PurgeButton), QString());
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway erased"));
    // "b own" is gone together with its device: only "meter" is left in the sensor table.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT COUNT(*) FROM gateway WHERE name = 'b own'"), Strs{"0"});
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name FROM sensor"), Strs{"meter"});
    EXPECT_EQ(page->ListBox->Count(), 31);
    // Selection moves to the entry after the erased one, and 31 gateways turn Add back on.
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), QStringLiteral("c00"));
    EXPECT_TRUE(page->AddButton->isEnabled());
}

TEST_F(GatewaysPage, SampleBoxSavesAtOnceOnTheUsersChangeOnly)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("gw"));
    Open();
    auto* box = Control<QCheckBox>("SampleCheckBox");
    EXPECT_TRUE(box->isChecked());
    // A programmatic change does not save anything.
    box->setChecked(false);  // the page's own change
    EXPECT_TRUE(gateway->sampled);
    box->setChecked(true);
    // Only the click, a change from the user, saves: it turns checked true into false, so sampling
    // is switched off.
    box->click();  // the user's
    EXPECT_FALSE(gateway->sampled);
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway disabled"));
    EXPECT_EQ(page->ListBox->ItemAt(0)->BindingStyle(QStringLiteral("commstatus")),
              QStringLiteral("IconCommunicationOff"));
}

TEST_F(GatewaysPage, PanelBoardChoicesChangeOnlyOnReload)
{
    Plant().Gateway(QStringLiteral("gw"));
    Open();
    auto* racks = Control<QComboBox>("RackComboBox");
    EXPECT_EQ(racks->count(), 1);
    // The new panel board is in the collection but not yet in the combo box.
    Plant().Rack(QStringLiteral("Later"));
    mainForm->ShowPage(menu->vgScene);
    // Switching away and back does not reload the page; only Open, which calls ReloadPage, does.
    mainForm->ShowPage(page->vgScene);
    EXPECT_EQ(racks->count(), 1);
    Open();
    EXPECT_EQ(racks->count(), 2);
}

// The tester's names on the gateways page: in the list, in the panel board and EQ device boxes and their open
// lists, cut at their end with "…" and whole in their hints; short names drawn as they are.
TEST_F(GatewaysPage, NamesTooWideAreCutAtTheirEndAndWholeInTheirHints)
{
    const ScopedPageStyle style;
    struct Case {
        QString gateway;
        QString rack;
        QString device;
        bool cut;
        // In the open list, which can be wider than its box, only the longer tester name still has
        // to be cut.
        bool listCut;  // in the open list, which grows up to its screen's width
    };
    const Case cases[] = {
        {QStringLiteral("gw"), QStringLiteral("Board"), QStringLiteral("Meter"), false, false},
        {TesterName(true), TesterName(true), TesterName(true), true, false},
        {TesterName(false), TesterName(false), TesterName(false), true, true},
    };
    for (const Case& c : cases) {
        TGateway* gateway = Plant().Gateway(c.gateway);
        // Each gateway gets its own panel board and a meter chosen as its EQ device, so each of
        // the three boxes shows that case's names.
        gateway->rackId = Plant().Rack(c.rack)->id;
        TSensor* meter = Plant().Device(gateway, c.device, TPlant::kMeterModel, 1);
        gateway->SetEqSensorId(meter->id, false);
    }
    Open();
    auto* racks = Control<ui::StringComboBox>("RackComboBox");
    auto* eq = Control<ui::StringComboBox>("EqSensorComboBox");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gateway.left(20).toStdString());
        // The entry is selected by the tagged gateway's full name, because a cut name's shown text
        // differs from it.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TGateway>(page->ListBox->ItemAt(i))->name == c.gateway)
                page->ListBox->SetItemIndex(i);
        ASSERT_EQ(ui::TagObject<TGateway>(page->ListBox->Selected())->name, c.gateway);
        ExpectFittedBinding(*page->ListBox->Selected(), "name", c.gateway, c.cut);
        ExpectFittedBinding(*page->ListBox->Selected(), "hostname", QStringLiteral("127.0.0.1"), false);
        ExpectFittedCombo(*racks, c.rack, c.cut);
        ExpectFittedCombo(*eq, c.device, c.cut);
        // ExpectFittedListEntry returns whether the open list's entry was cut, which is compared
        // with listCut.
        EXPECT_EQ(ExpectFittedListEntry(*racks, racks->currentIndex()), c.listCut);
    }
}

// A new gateway typed on the page, its device list served by web.
class NewGatewayImport : public GatewaysPage {
protected:
    void TypeNew(const char* name = "fresh")
    {
        // The device list port must be set before Open, so the page fetches from the HTTP
        // simulator.
        page->deviceListPort = web.port();
        Open();
        Click(page->AddButton);
        SetField("NameTextBox", QString::fromLatin1(name));
        // The address names the Modbus simulator's port on localhost.
        SetField("AddressTextBox", QStringLiteral("127.0.0.1:%1").arg(modbus.port()));
    }

    peers::ModbusGatewaySim modbus;
    peers::HttpGatewaySim web;
};

TEST_F(NewGatewayImport, ACleanListSavesTheGatewayWithAllItsDevices)
{
    web.setReply("/settings/general.xml", 200,
                 DeviceList(Device(1, 1, "Feeder", 1) + Device(2, 1, "Lights", 2)));
    TypeNew();
    // A list without warnings is applied during Save itself: no pop-up, and the page stays on tab
    // 0.
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    // An imported gateway is stored with flag bit 1 set.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name, flags & 1 FROM gateway"), Strs{"fresh|1"});
    // Each device's id in the list becomes its sensor's remoteId.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name, remoteId, loadId FROM sensor ORDER BY remoteId"),
              (Strs{"Feeder|1|99", "Lights|2|99"}));
    EXPECT_EQ(Listed(), Strs{"fresh"});
}

TEST_F(NewGatewayImport, WarningsWaitForContinueWhichSkipsTheRefusedModels)
{
    Plant().Gateway(QStringLiteral("other"));
    // "Taken" already belongs to the other gateway, so importing a device with that name gives a
    // warning.
    Plant().Device(app->Gateways.Get(0), QStringLiteral("Taken"), TPlant::kMeterModel, 9);
    web.setReply("/settings/general.xml", 200,
                 DeviceList(Device(1, 1, "Good", 1) + Device(2, 1, "", 2) + Device(3, 1, "Taken", 3)
                            + Device(4, 99, "Odd", 4)));
    TypeNew();
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    // Warnings stop the save on tab 1 with the new gateway held as PendingGateway and not yet
    // stored: the count of 1 is "other".
    EXPECT_EQ(page->TabControl->ItemIndex(), 1);
    EXPECT_NE(page->PendingGateway, nullptr);
    EXPECT_FALSE(page->ListBox->isEnabled());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT COUNT(*) FROM gateway"), Strs{"1"});

    // One row per warning: a cell for "-" and the remote id, one for the name above its model, and
    // one for the reason. Devices with an empty or clashing name get a warning, as does a device
    // of unknown type 99.
    EXPECT_EQ(ImportRows(), (Strs{"-\n2|\nMeter|Device name is invalid",
                                 "-\n3|Taken\nMeter|A device with the same name is already present",
                                 "-\n4|Odd\n-|Device model is invalid or unsupported"}));

    EXPECT_EQ(ClickExpectingError(page->ContinueButton), QString());
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(page->PendingGateway, nullptr);
    EXPECT_EQ(Rows(app->SystemDb, "SELECT remoteId FROM sensor WHERE gatewayId = (SELECT id FROM gateway WHERE "
                                  "name = 'fresh') ORDER BY remoteId"),
              (Strs{"1", "2", "3"}));
    EXPECT_EQ(Listed(), (Strs{"fresh", "other"}));
}

// A warning's device name too wide for its cell is cut at its end with "…", the model line kept under it, and the
// cell's hint holds both whole.
TEST_F(NewGatewayImport, AWarningsNameTooWideIsCutAtItsEndAboveItsModel)
{
    Plant().Gateway(QStringLiteral("other"));
    for (int unit : {8, 9})
        Plant().Device(app->Gateways.Get(0), TesterName(unit == 8), TPlant::kMeterModel, uint8_t(unit));
    web.setReply("/settings/general.xml", 200,
                 DeviceList(Device(1, 1, "Taken", 1) + Device(2, 1, TesterName(true).toUtf8().constData(), 2)
                            + Device(3, 1, TesterName(false).toUtf8().constData(), 3)));
    // "Taken" is also planted on "other" before Save, so all three imported devices clash and all
    // three get a row.
    Plant().Device(app->Gateways.Get(0), QStringLiteral("Taken"), TPlant::kMeterModel, 7);
    const ScopedPageStyle style;
    TypeNew();
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    ASSERT_EQ(page->TabControl->ItemIndex(), 1);
    QList<QLabel*> cells = page->ImportPanel->findChildren<QLabel*>(QStringLiteral("ImportCell1"));
    // Cells are sorted by their row layout's y to get the shown order.
    std::sort(cells.begin(), cells.end(), [](QLabel* a, QLabel* b) { return a->parentWidget()->y() < b->parentWidget()->y(); });
    ASSERT_EQ(cells.size(), 3);
    const QString names[] = {QStringLiteral("Taken"), TesterName(true), TesterName(false)};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QStringList lines = cells[row]->text().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], QStringLiteral("Meter"));
        const QString whole = names[row] + QStringLiteral("\nMeter");
        // The uncut "Taken" row's hint is compared with the bare name, while cut rows' hints must
        // hold both the name and the model whole.
        ExpectFittedText(lines[0], cells[row]->toolTip(), row == 0 ? names[row] : whole, row != 0);
        EXPECT_EQ(DrawnUnclipped(*cells[row]), lines.join(QString()));
    }
}

TEST_F(NewGatewayImport, BackDiscardsThePendingGatewayAndKeepsTheFields)
{
    web.setReply("/settings/general.xml", 200, DeviceList(Device(1, 1, "", 1)));
    TypeNew();
    Click(page->SaveButton);
    // The list's only device has an empty name, so the save waits on the import tab.
    ASSERT_EQ(page->TabControl->ItemIndex(), 1);
    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(page->PendingGateway, nullptr);
    EXPECT_EQ(Control<QLineEdit>("NameTextBox")->text(), QStringLiteral("fresh"));
    // Back keeps the typed fields and leaves Save on, and nothing is stored.
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->SensorsButton->isEnabled());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT COUNT(*) FROM gateway"), Strs{"0"});
}

TEST_F(NewGatewayImport, UnreadableOrMissingLists)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool answered;
        Strs saved;
    } const cases[] = {
        {"broken", 200, "<html>not a device list</html>", true, {}},
        {"plain", 200, "", false, {"plain|0"}},
    };
    for (const Case& c : cases) {
        web.setReply("/settings/general.xml", c.status, c.body);
        TypeNew(c.name);
        // A list of "broken" content gives an import error and stores nothing. For "plain", the
        // port goes to a server declared inside this block, which is destroyed when the block
        // ends, so nothing answers there when Save is clicked.
        if (!c.answered) {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            page->deviceListPort = closed.serverPort();
        }
        const QString error = ClickExpectingError(page->SaveButton);
        if (c.saved.empty())
            EXPECT_TRUE(error.startsWith(Saving("An error occured importing device structure.\n"))) << error.toStdString();
        else
            EXPECT_EQ(error, QString());
        // With no answer the gateway is saved as a plain one, flag bit 1 clear.
        EXPECT_EQ(Rows(app->SystemDb, "SELECT name, flags & 1 FROM gateway"), c.saved) << c.name;
    }
}

TEST_F(GatewaysPage, EqListHoldsOnlyDevicesThatSupportTheCheck)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("gw"));
    Plant().Device(gateway, QStringLiteral("Breaker"), TPlant::kBreakerModel, 1);
    TSensor* meter = Plant().Device(gateway, QStringLiteral("Meter"), TPlant::kMeterModel, 2);
    gateway->SetEqSensorId(meter->id, false);
    Open();
    auto* eq = Control<ui::StringComboBox>("EqSensorComboBox");
    QStringList entries;
    for (int i = 0; i < eq->count(); ++i)
        entries << eq->itemText(i);
    // Only devices that support the check are listed, after a "(none)" entry; the breaker is left
    // out.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("(none)"), QStringLiteral("Meter")}));
    EXPECT_EQ(eq->currentText(), QStringLiteral("Meter"));

    Choose(eq, 0);
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    // Choosing "(none)" stores eqSensorId 0.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT eqSensorId FROM gateway"), Strs{"0"});
}

// A saved gateway that keeps its own history: Test re-reads its device list from the gateway's web simulator.
TEST_F(GatewaysPage, TestOfAnOwnHistoryGatewayRereadsItsList)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("own"));
    gateway->flags |= 1u;
    // Rows here only runs the UPDATE so the stored flag matches the flag in memory.
    Rows(app->SystemDb, "UPDATE gateway SET flags = 1");
    TSensor* kept = Plant().Device(gateway, QStringLiteral("Kept"), TPlant::kMeterModel, 1);
    TSensor* gone = Plant().Device(gateway, QStringLiteral("Gone"), TPlant::kMeterModel, 2);
    // The remote ids are set in memory only; the served list names only remote id 1, so "Gone" is
    // reported as removed.
    kept->remoteId = 1;
    gone->remoteId = 2;
    const int32_t goneId = gone->id;
    gateway->StartCommunication(false);
    peers::HttpGatewaySim& web = Plant().Web(gateway);
    web.setReply("/settings/general.xml", 200, DeviceList(Device(1, 1, "Kept", 1)));
    page->deviceListPort = web.port();
    Open();

    EXPECT_EQ(ClickExpectingError(page->CommTestButton), QString());
    ASSERT_EQ(page->TabControl->ItemIndex(), 1);
    // Test on a saved own-history gateway shows warnings on tab 1, but the gateway stays saved and
    // nothing is pending.
    EXPECT_EQ(page->PendingGateway, nullptr) << "a saved gateway is never pending";
    // The removed device's row shows its local sensor id in the first cell.
    EXPECT_EQ(ImportRows(), Strs{QStringLiteral("%1\n-|Gone\nMeter|Device removed").arg(goneId).toStdString()});
    EXPECT_FALSE(page->SensorsButton->isEnabled());

    const double before = LocalDateTimeToDouble(platform::localNow());
    EXPECT_EQ(ClickExpectingError(page->ContinueButton), QString());
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    // Continue deletes "Gone" and sets the next download time to a moment between "before" and
    // now, then the connection test runs.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name FROM sensor"), Strs{"Kept"});
    EXPECT_GE(gateway->nextDownloadTime.load(), before);
    EXPECT_LE(gateway->nextDownloadTime.load(), LocalDateTimeToDouble(platform::localNow()));
    RunTest();
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway test successful"));

    // A list without warnings is applied at once and the connection test follows.
    EXPECT_EQ(ClickExpectingError(page->CommTestButton), QString());
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    RunTest();
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway test successful"));

    // No answer: a plain gateway from now on in memory; the stored flag waits for the next save.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    page->deviceListPort = closed.serverPort();
    // Closing the server right after listening leaves a port that refuses the list request.
    closed.close();
    EXPECT_EQ(ClickExpectingError(page->CommTestButton), QString());
    // Without an answer the flag bit is cleared in memory only; the stored row keeps 1 until the
    // next save writes 0.
    EXPECT_EQ(gateway->flags & 1u, 0u);
    EXPECT_EQ(Rows(app->SystemDb, "SELECT flags & 1 FROM gateway"), Strs{"1"});
    EXPECT_EQ(HintText(page), QStringLiteral("Gateway test failed"));
    EXPECT_FALSE(page->CommTestTimer->isActive());
    SetField("DescriptionTextBox", QStringLiteral("now plain"));
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT flags & 1 FROM gateway"), Strs{"0"});
}

TEST_F(NewGatewayImport, ApplyRefusedAfterContinueKeepsTheInsertedGateway)
{
    web.setReply("/settings/general.xml", 200, DeviceList(Device(1, 1, "Good", 1) + Device(2, 1, "", 2)));
    TypeNew();
    Click(page->SaveButton);
    ASSERT_EQ(page->TabControl->ItemIndex(), 1);
    // From here on every sensor insert aborts with "no devices"; Rows just runs the statement.
    Rows(app->SystemDb, "CREATE TRIGGER refuse BEFORE INSERT ON sensor BEGIN SELECT RAISE(ABORT, 'no devices'); END");

    // The gateway row is inserted before the devices fail, so it stays stored while the page
    // leaves the pending state but stays on tab 1.
    EXPECT_EQ(ClickExpectingError(page->ContinueButton), Saving("no devices"));
    EXPECT_EQ(page->TabControl->ItemIndex(), 1);
    EXPECT_EQ(page->PendingGateway, nullptr);
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name FROM gateway"), Strs{"fresh"});
    EXPECT_EQ(Rows(app->SystemDb, "SELECT COUNT(*) FROM sensor"), Strs{"0"});
    // The list is not refreshed after the failure; the gateway appears only when Open reloads the
    // page.
    EXPECT_EQ(Listed(), Strs{}) << "listed when the menu opens the page again";

    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    TGateway* saved = app->Gateways.FindByName(QStringLiteral("fresh"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->name, QStringLiteral("fresh"));
    Open();
    EXPECT_EQ(Listed(), Strs{"fresh"});
}

TEST_F(NewGatewayImport, FailedInsertAfterContinueKeepsTheGatewayPending)
{
    web.setReply("/settings/general.xml", 200, DeviceList(Device(1, 1, "", 1)));
    struct Case {
        const char* name;
        bool retry;  // Continue again once the database accepts, else Back
        Strs saved;
    } const cases[] = {
        {"retried", true, {"retried"}},
        {"dropped", false, {}},
    };
    for (const Case& c : cases) {
        // Each case starts with no gateways, so "fresh" and the other names do not clash with the
        // previous case.
        while (app->Gateways.Count() > 0)
            ASSERT_EQ(app->Gateways.Delete(app->Gateways.Get(0), app->SystemDb), QString());
        TypeNew(c.name);
        EXPECT_EQ(ClickExpectingError(page->SaveButton), QString()) << c.name;
        ASSERT_EQ(page->TabControl->ItemIndex(), 1) << c.name;
        // This trigger makes the gateway's own insert fail, so Continue keeps it pending on tab 1.
        Rows(app->SystemDb,
             "CREATE TRIGGER refuse BEFORE INSERT ON gateway BEGIN SELECT RAISE(ABORT, 'no gateways'); END");
        EXPECT_EQ(ClickExpectingError(page->ContinueButton), Saving("no gateways")) << c.name;
        EXPECT_EQ(page->TabControl->ItemIndex(), 1) << c.name;
        EXPECT_NE(page->PendingGateway, nullptr) << c.name;
        Rows(app->SystemDb, "DROP TRIGGER refuse");

        // Once the trigger is dropped, Continue stores the pending gateway, while Back drops it;
        // either way the page is back on tab 0 with nothing pending.
        EXPECT_EQ(ClickExpectingError(c.retry ? page->ContinueButton : page->BackButton), QString()) << c.name;
        EXPECT_EQ(page->TabControl->ItemIndex(), 0) << c.name;
        EXPECT_EQ(page->PendingGateway, nullptr) << c.name;
        EXPECT_EQ(Rows(app->SystemDb, "SELECT name FROM gateway"), c.saved) << c.name;
        EXPECT_EQ(Listed(), c.saved) << c.name;
    }
}

} // namespace
