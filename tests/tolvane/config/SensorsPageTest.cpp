/*
 * Drives one gateway's devices page through its controls. It checks hints, error pop-ups, the rows
 * written to the system database and the layout each model brings. The fixture creates the
 * gateways page, the devices page and the I/O channel names panel, loads the extra model rows of
 * kRows and shows the main window. Each test then adds gateways and devices through Plant() before
 * opening the page. Helpers set widget values the way a user would so the page's change handlers
 * run, and ClickExpectingError wraps a click in Answered so a refused save returns its pop-up
 * text. A derived fixture repeats the multiplier check with a comma as decimal separator.
 */
#include "tests/tolvane/config/DbRows.h"
#include "tests/tolvane/config/PopupAnswer.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tolvane/config/Gateways.h"
#include "tolvane/config/Sens_Vokra.h"
#include "tolvane/config/Sensors.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLocale>
#include <QSpinBox>

using namespace tolvane;

namespace {

// The models of these tests besides the plant's meter (902) and breaker (907): a four-channel pulse
// concentrator, a meter whose identification the gateway simulator answers, a generic meter with its energy
// register, the two I/O models with their channel names panel, and two counter models.
const QString kRows = QStringLiteral("22;22;Pulse module;Pulse;;;0;0;1;4;0\n"
                                     "40;40;Lumaro 40;Lumaro40;;;0;0;0;1;0\n"
                                     "60;60;Generic meter;Generic;;;0;0;0;1;4\n"
                                     "100;100;IO full;IoFull;Vokra;Vokra;-1;0;0;1;0\n"
                                     "101;101;IO outputs;IoOut;Vokra;Vokra;-1;0;0;1;0\n"
                                     "900;0;Energy counter;EnergyCounter;;;0\n"
                                     "901;0;Gas counter;GasCounter;;;1\n");
// Ids of rows in kRows, passed as the model argument of Plant().Device.
constexpr int32_t kConcentrator = 22, kLumaro = 40, kGeneric = 60, kIoFull = 100, kIoOutputs = 101;

// Every refused save's pop-up starts with this line, followed by the failed check's own message.
const QString kSaving = QStringLiteral("An error occured saving device configuration.\n");

class DevicesPage : public ShellFixture {
public:  // the table's cases act through the fixture
    // The models of kRows are loaded after the forms are created. The gateway named "gw" is the
    // one Open uses unless a test replaces it.
    void SetUp() override
    {
        ShellFixture::SetUp();
        OpenDatabase();
        CreateForms();
        gateways = CreateForm<TGatewaysForm>(*mainForm);
        page = CreateForm<TSensorsForm>(*mainForm);
        panel = CreateForm<TSensorsVokraForm>(*mainForm);
        TPlant::LoadModelsLinkedToForms(kRows);
        ShowMainWindow();
        gateway = Plant().Gateway(QStringLiteral("gw"));
    }

    void Open()
    {
        // The gateway is given to the page before the page is shown.
        page->SetGateway(gateway);
        mainForm->ShowPage(page->vgScene);
    }
    // The way a user comes: the gateways page opened from the menu, the gateway chosen, its Devices button.
    void OpenFromGateways()
    {
        // Reloaded first so that gateways added by the test after setup are listed.
        gateways->ReloadPage();
        mainForm->ShowPage(gateways->vgScene);
        // Selects the entry tagged with the fixture's gateway. With no match, the selection stays
        // as it was and the checks below fail.
        for (int i = 0; i < gateways->ListBox->Count(); ++i)
            if (ui::TagObject<TGateway>(gateways->ListBox->ItemAt(i)) == gateway)
                gateways->ListBox->SetItemIndex(i);
        Click(gateways->SensorsButton);
        ASSERT_TRUE(page->isVisible());
        ASSERT_EQ(page->Gateway, gateway);
    }

    template <typename T>
    T* Control(const char* name) const
    {
        // A missing child is reported as a failure naming it, but null is still returned to the
        // caller.
        T* control = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QString ClickExpectingError(QAbstractButton* button) { return Answered([button] { Click(button); }); }

    void SetText(const char* name, const QString& text)
    {
        auto* box = Control<ui::TextBox>(name);
        box->setText(text);
        // ChangeTracking is emitted by hand after setText, so the page reacts as it does to a
        // user's edit.
        Q_EMIT box->ChangeTracking();
    }
    // The user's new value in a spin box.
    void SetSpin(const char* name, int value) { Control<QSpinBox>(name)->setValue(value); }
    // The user's keys in a spin box, over its selected text.
    void TypeSpin(const char* name, const char* keys)
    {
        auto* box = Control<QSpinBox>(name);
        // Selecting all first makes the typed keys replace the value, so "300" is seen as 300
        // rather than appended to the old digits.
        box->selectAll();
        Type(box, QString::fromLatin1(keys));
    }
    // The user's choice of the entry with that text.
    void ChooseText(const char* name, const QString& text)
    {
        auto* box = Control<QComboBox>(name);
        const int index = box->findText(text);
        // findText needs the whole entry text. When nothing matches, this step stops with a
        // failure naming the box and the text.
        ASSERT_GE(index, 0) << name << " " << text.toStdString();
        Choose(box, index);
    }
    QStringList Entries(const char* name)
    {
        auto* box = Control<QComboBox>(name);
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    // Names in list order, as std strings so they compare directly with Strs literals.
    Strs Listed() const
    {
        Strs names;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            names.push_back(page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")).toStdString());
        return names;
    }
    void Select(const char* name)
    {
        // Each matching entry is selected in turn, so the last match wins; with no match the
        // selection is left unchanged.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")) == QString::fromLatin1(name))
                page->ListBox->SetItemIndex(i);
    }
    // Add with a name and a model chosen.
    void AddNew(const char* name, const char* model)
    {
        Click(page->AddButton);
        SetText("NameTextBox", QString::fromLatin1(name));
        ChooseText("ModelComboBox", QString::fromLatin1(model));
    }

    TGatewaysForm* gateways = nullptr;
    TSensorsForm* page = nullptr;
    TSensorsVokraForm* panel = nullptr;
    TGateway* gateway = nullptr;
};

// Each case on a gateway of its own whose thread starts after Test was pressed, so that the device's first
// identification answers the test.
TEST_F(DevicesPage, DeviceTestAnsweredByTheCommunicationThread)
{
    struct Case {
        uint16_t wiring;  // 6 is a wiring the meter family does not support
        int config;
        const char* hint;
    } const cases[] = {{0, 1, "Device test successful"}, {6, 2, "Device test failed"}};
    for (const Case& c : cases) {
        // Gateway and device names carry the wiring value, so each case has its own pair.
        gateway = Plant().Gateway(QStringLiteral("gw %1").arg(c.wiring));
        TSensor* device = Plant().Device(gateway, QStringLiteral("meter %1").arg(c.wiring), kLumaro, 7);
        // The simulator answers register 8203 of unit 7 with this case's wiring value. Wiring 0
        // must end in config state 1 and success, wiring 6 in state 2 and failure.
        Plant().Modbus(gateway).setHoldingRegister(7, 8203, c.wiring);
        OpenFromGateways();
        Click(page->CommTestButton);
        EXPECT_EQ(HintText(page), QStringLiteral("Testing..."));
        EXPECT_EQ(page->TestedSensor, device);
        // Test leaves the device in ident state 3 until the thread answers. The wait ends when
        // that state changes and gives up after five seconds.
        EXPECT_EQ(device->identState.load(), 3);
        gateway->StartCommunication(false);
        ASSERT_TRUE(testsupport::waitFor([&] { return device->identState != 3; }, std::chrono::seconds(5)));
        // One timer call by hand reads the outcome and stops the timer.
        page->CommTestTimerTimer();
        EXPECT_FALSE(page->CommTestTimer->isActive());
        EXPECT_EQ(device->configState.load(), c.config);
        EXPECT_EQ(HintText(page), QString::fromLatin1(c.hint)) << c.wiring;
    }
}

// With no thread running, the first 100 timer calls keep showing "Testing...". Call 101 gives up,
// shows the failure hint and stops the timer.
TEST_F(DevicesPage, DeviceTestFailsAfterAHundredTicksWithoutAnswer)
{
    Plant().Device(gateway, QStringLiteral("meter"), TPlant::kMeterModel, 1);  // no thread runs
    Open();
    Click(page->CommTestButton);
    for (int i = 0; i < 100; ++i)
        page->CommTestTimerTimer();
    EXPECT_EQ(HintText(page), QStringLiteral("Testing..."));
    page->CommTestTimerTimer();
    EXPECT_EQ(HintText(page), QStringLiteral("Device test failed"));
    EXPECT_FALSE(page->CommTestTimer->isActive());
}

TEST_F(DevicesPage, SaveChecksRefuseWithTheirMessageAndWriteNothing)
{
    TGateway* other = Plant().Gateway(QStringLiteral("other gw"));
    // A device on another gateway, for checking that name clashes span gateways.
    Plant().Device(other, QStringLiteral("Elsewhere"), TPlant::kMeterModel, 5);
    Plant().Device(gateway, QStringLiteral("Alpha"), TPlant::kMeterModel, 1);
    Plant().Device(gateway, QStringLiteral("Beta"), TPlant::kMeterModel, 2);
    // A concentrator device on unit 3 with channel 1, so that unit and that channel are taken for
    // the cases below.
    Plant().Device(gateway, QStringLiteral("Pulses"), kConcentrator, 3)->channel = 1;
    Open();
    struct Case {
        const char* what;
        std::function<void(DevicesPage&)> edit;
        const char* message;
        std::pair<const char*, const char*> kept{};  // a spin box and the text it still shows
    } const cases[] = {
        {"blank name", [](DevicesPage& t) { t.AddNew("  ", "Meter"); },
         "Specified name is invalid.\nPlease insert a different name."},
        {"name of another gateway's device", [](DevicesPage& t) { t.AddNew("elsewhere", "Meter"); },
         "A device with the same name is already present.\nPlease insert a different name."},
        {"rename in letter case only",
         [](DevicesPage& t) {
             // Only the letter case differs, yet the save is refused: the name check ignores case
             // even against the device being edited.
             t.Select("Alpha");
             t.SetText("NameTextBox", QStringLiteral("ALPHA"));
         },
         "A device with the same name is already present.\nPlease insert a different name."},
        {"unit id taken",
         [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             t.SetSpin("UnitIdSpinBox", 2);
         },
         "A device with the same Modbus address is already present.\nPlease insert a different address."},
        {"unit id of a concentrator channel",
         [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             // Unit 3 holds the concentrator's channel device, which also blocks it for a plain
             // meter.
             t.SetSpin("UnitIdSpinBox", 3);
         },
         "A device with the same Modbus address is already present.\nPlease insert a different address."},
        {"typed unit id above the range",
         [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             // Typed rather than set, so after the refusal the box still shows 300, as kept
             // checks.
             t.TypeSpin("UnitIdSpinBox", "300");
         },
         "Specified Modbus address is invalid.\nPlease insert a different address.", {"UnitIdSpinBox", "300"}},
        {"typed unit id 0",
         [](DevicesPage& t) {
             t.Select("Beta");
             // Unit 0 is typed into an existing device; it is refused like the value above the
             // range.
             t.TypeSpin("UnitIdSpinBox", "0");
         },
         "Specified Modbus address is invalid.\nPlease insert a different address.", {"UnitIdSpinBox", "0"}},
        {"edited unit id taken",
         [](DevicesPage& t) {
             t.Select("Beta");
             t.SetSpin("UnitIdSpinBox", 1);
         },
         "A device with the same Modbus address is already present.\nPlease insert a different address."},
        {"no load", [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             // An index of -1 leaves the box with no choice, and the save check refuses that.
             t.Control<ui::StringComboBox>("LoadComboBox")->SetItemIndex(-1);
         },
         "Selected load is invalid.\nPlease select a different load."},
        {"no group", [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             t.Control<ui::StringComboBox>("Group4ComboBox")->SetItemIndex(-1);
         },
         "One of the selected group is invalid.\nPlease select different groups."},
        {"no register function", [](DevicesPage& t) {
             t.AddNew("New", "Generic meter");
             t.Control<ui::StringComboBox>("RegisterFunctionComboBox")->SetItemIndex(-1);
         },
         "Specified Modbus Register parameters are not valid.\nPlease specify different parameters."},
        {"no model", [](DevicesPage& t) {
             t.AddNew("New", "Meter");
             t.Control<ui::StringComboBox>("ModelComboBox")->SetItemIndex(-1);
         },
         "Selected model is invalid.\nPlease select a different model."},
        {"channel without concentrator", [](DevicesPage& t) { t.AddNew("New", "Energy counter"); },
         "Selected concentrator is invalid.\nPlease select a different concentrator."},
        {"position past the concentrator's channels",
         [](DevicesPage& t) {
             t.AddNew("New", "Energy counter");
             t.ChooseText("ConcentratorComboBox", QStringLiteral("Pulse module"));
             // Position 5 on the four-channel module is refused.
             t.TypeSpin("ChannelSpinBox", "5");
         },
         "Specified position is invalid.\nPlease insert a different position.", {"ChannelSpinBox", "5"}},
        {"channel on a plain device's unit id",
         [](DevicesPage& t) {
             t.AddNew("New", "Energy counter");
             t.ChooseText("ConcentratorComboBox", QStringLiteral("Pulse module"));
             // Unit 1 belongs to the plain meter Alpha, so a channel on that unit clashes.
             t.SetSpin("UnitIdSpinBox", 1);
         },
         "A device with the Modbus address - position is already present.\nPlease insert a different address - "
         "position."},
        {"taken channel",
         [](DevicesPage& t) {
             t.AddNew("New", "Energy counter");
             t.ChooseText("ConcentratorComboBox", QStringLiteral("Pulse module"));
             t.SetSpin("UnitIdSpinBox", 3);
             // Unit 3 with channel 1 is exactly the existing Pulses device's place.
             t.SetSpin("ChannelSpinBox", 1);
         },
         "A device with the Modbus address - position is already present.\nPlease insert a different address - "
         "position."},
    };
    // Snapshot of every sensor row, compared after all the refused saves.
    const Strs before = Rows(app->SystemDb, "SELECT * FROM sensor ORDER BY id");
    for (const Case& c : cases) {
        c.edit(*this);
        EXPECT_EQ(ClickExpectingError(page->SaveButton).toStdString(), (kSaving + QString::fromUtf8(c.message)).toStdString())
            << c.what;
        EXPECT_TRUE(page->SaveButton->isEnabled()) << c.what;
        // Only cases with a kept pair check the box text; in the others the box name is null.
        if (const auto [box, text] = c.kept; box) {
            EXPECT_EQ(Control<QSpinBox>(box)->text(), QString::fromLatin1(text)) << c.what;
        }
    }
    EXPECT_EQ(Rows(app->SystemDb, "SELECT * FROM sensor ORDER BY id"), before);

    // A second channel of the concentrator is accepted.
    AddNew("Second channel", "Energy counter");
    // Channel 2 on unit 3 is free, so this save succeeds. The row holds model 22, unit 3, channel
    // 2 and counter 900.
    ChooseText("ConcentratorComboBox", QStringLiteral("Pulse module"));
    SetSpin("UnitIdSpinBox", 3);
    SetSpin("ChannelSpinBox", 2);
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT model, unitId, channel, counterId FROM sensor WHERE name = 'Second channel'"),
              Strs{"22|3|2|900"});
}

TEST_F(DevicesPage, NewAndEditedDevicesAreSaved)
{
    Plant().Group(QStringLiteral("Offices"));
    Plant().Group(QStringLiteral("Plant"));
    Plant().Device(gateway, QStringLiteral("Middle"), TPlant::kMeterModel, 1);
    Open();
    // A generic meter opens the register tab first.
    AddNew("Zulu", "Generic meter");
    EXPECT_EQ(page->AuxTabControl->ActiveItem(), page->RegisterTabItem);
    // The address is typed in hex. It is stored as 0x001A and shown back as 001A.
    SetText("RegisterAddressTextBox", QStringLiteral("1a"));
    SetText("RegisterMultFactorTextBox", QStringLiteral("0.5"));
    ChooseText("RegisterQuantityComboBox", QStringLiteral("4"));
    ChooseText("RegisterFunctionComboBox", QStringLiteral("04"));
    ChooseText("LoadComboBox", QStringLiteral("Others"));
    ChooseText("Group1ComboBox", QStringLiteral("Plant"));
    // The same group is chosen in two boxes. After saving, box 3 shows (none), so the duplicate is
    // dropped.
    ChooseText("Group3ComboBox", QStringLiteral("Plant"));
    Click(page->UnaggregableCheckBox);
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(HintText(page), QStringLiteral("Device saved"));
    // Unit 2 is what the page proposed, since Middle holds 1. The Unaggregable check sets flags
    // bit 1, and Others is stored as load 99.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name, model, unitId, flags & 1, loadId, sampled FROM sensor WHERE name = 'Zulu'"),
              Strs{"Zulu|60|2|1|99|1"});
    EXPECT_EQ(Rows(app->SystemDb, "SELECT g.name FROM sensor s JOIN 'group' g ON g.id IN (s.group1Id, s.group2Id, "
                                  "s.group3Id, s.group4Id, s.group5Id) WHERE s.name = 'Zulu'"),
              Strs{"Plant"});
    EXPECT_EQ(Rows(app->SystemDb, "SELECT dataId, value FROM sensorAuxData WHERE sensorId = (SELECT id FROM sensor "
                                  "WHERE name = 'Zulu') AND dataId LIKE 'Ea+%' ORDER BY dataId"),
              (Strs{"Ea+ address|0x001A", "Ea+ function|04", "Ea+ mult factor|0.500", "Ea+ type|ui64be"}));
    EXPECT_EQ(Control<QComboBox>("Group3ComboBox")->currentText(), QStringLiteral("(none)"));
    EXPECT_EQ(Listed(), (Strs{"Middle", "Zulu"}));
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), QStringLiteral("Zulu"));
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_TRUE(page->CommTestButton->isEnabled());
    EXPECT_EQ(page->DbIdLabel->text(), QString::fromStdString(Rows(app->SystemDb, "SELECT id FROM sensor WHERE name = 'Zulu'")[0]));

    // Edited: renamed to the front of the list, the register shown as stored.
    SetText("NameTextBox", QStringLiteral("Alpha"));
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    // The list stays sorted by name, so the renamed device moves in front of Middle.
    EXPECT_EQ(Listed(), (Strs{"Alpha", "Middle"}));
    EXPECT_EQ(Rows(app->SystemDb, "SELECT name, flags & 1 FROM sensor WHERE model = 60"), Strs{"Alpha|1"});
    // Selecting another entry and coming back reloads the fields from what was stored.
    Select("Middle");
    Select("Alpha");
    EXPECT_EQ(Control<QLineEdit>("RegisterAddressTextBox")->text(), QStringLiteral("001A"));
    EXPECT_EQ(Control<QComboBox>("RegisterQuantityComboBox")->currentText(), QStringLiteral("4"));
    EXPECT_EQ(Control<QComboBox>("Group1ComboBox")->currentText(), QStringLiteral("Plant"));

    // Sampling off and on again keeps the register settings.
    for (int i = 0; i < 2; ++i)
        page->SampleCheckBox->click();
    // Two clicks turn sampling off and on again; the hint shown is from the second click.
    EXPECT_EQ(HintText(page), QStringLiteral("Device enabled"));
    EXPECT_EQ(Rows(app->SystemDb, "SELECT value FROM sensorAuxData WHERE dataId = 'Ea+ address'"), Strs{"0x001A"});
}

TEST_F(DevicesPage, ModelsDecideTheLoadsGroupsAndAddress)
{
    Plant().Device(gateway, QStringLiteral("Pulses"), kConcentrator, 3)->channel = 1;
    Open();
    Click(page->AddButton);
    // The page offers seven electric loads, and a new device starts on Others.
    const QStringList electric = Entries("LoadComboBox");
    EXPECT_EQ(electric.size(), 7);
    EXPECT_EQ(Control<QComboBox>("LoadComboBox")->currentText(), QStringLiteral("Others"));

    // Another measure type: its loads, the last one chosen; back to electricity: the electric loads again.
    ChooseText("ModelComboBox", QStringLiteral("Gas counter"));
    // A gas counter has a single load, so the load box is disabled.
    EXPECT_EQ(Entries("LoadComboBox").size(), 1);
    EXPECT_FALSE(page->LoadComboBox->isEnabled());
    ChooseText("ModelComboBox", QStringLiteral("Energy counter"));
    EXPECT_EQ(Entries("LoadComboBox"), electric);

    // A counter model: the position box, the concentrator tab and the next free channel proposed.
    EXPECT_TRUE(page->ChannelSpinBox->isVisibleTo(page));
    EXPECT_TRUE(page->UnitIdChannelLabel->isVisibleTo(page));
    EXPECT_EQ(page->UnitIdSpinBox->x(), page->ModelComboBox->x());
    EXPECT_EQ(page->AuxTabControl->ActiveItem(), page->ConcentratorTabItem);
    // The concentrator on unit 3 already uses channel 1, so the page proposes unit 3 with channel
    // 2.
    EXPECT_EQ(page->UnitIdSpinBox->value(), 3);
    EXPECT_EQ(page->ChannelSpinBox->value(), 2);
    ChooseText("ConcentratorComboBox", QStringLiteral("Pulse module"));
    // From 2, five steps would give 7, but the box stops at the module's 4 channels.
    page->ChannelSpinBox->stepBy(5);
    EXPECT_EQ(page->ChannelSpinBox->value(), 4) << "the arrows stop at the concentrator's channels";

    // A model without measure type: no loads, no groups, saved with load -1 and its panel reachable.
    ChooseText("ModelComboBox", QStringLiteral("IO full"));
    EXPECT_FALSE(page->LoadComboBox->isVisibleTo(page));
    EXPECT_FALSE(page->GroupsButton->isVisibleTo(page));
    EXPECT_FALSE(page->AdvancedButton->isVisibleTo(page)) << "a new device has no panel yet";
    SetText("NameTextBox", QStringLiteral("IO"));
    // A model without a measure type saves with load -1, and its panel becomes reachable only once
    // it is saved.
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT loadId FROM sensor WHERE name = 'IO'"), Strs{"-1"});
    EXPECT_TRUE(page->AdvancedButton->isVisibleTo(page));
    EXPECT_EQ(page->AdvancedButton->x(), 489);
}

// The tester's names on the devices page: a device's name and load in the list, the load and group boxes and a
// group box's open list, cut at their end with "…" and whole in their hints; short names drawn as they are.
TEST_F(DevicesPage, NamesTooWideAreCutAtTheirEndAndWholeInTheirHints)
{
    const ScopedPageStyle style;
    struct Case {
        QString device;
        QString load;  // empty: the standard "Others"
        QString group;
        bool cut;
        bool listCut;  // in the open list, which grows up to its screen's width
    };
    const Case cases[] = {
        {QStringLiteral("Meter"), QString(), QStringLiteral("Offices"), false, false},
        {TesterName(true), TesterName(true), TesterName(true), true, false},
        {TesterName(false), TesterName(false), TesterName(false), true, true},
    };
    // Each case's device gets its own unit id, counting up from 1.
    uint8_t unit = 1;
    for (const Case& c : cases) {
        TSensor* device = Plant().Device(gateway, c.device, TPlant::kMeterModel, unit++);
        if (!c.load.isEmpty()) {
            auto load = std::make_unique<TLoad>(c.load, -1);
            // An empty string back from Insert means the custom load was stored.
            ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
            device->loadId = app->Loads.FindByName(c.load)->id;
        }
        // Only the first of the five group slots is set.
        device->SetGroups({Plant().Group(c.group)->id, 0, 0, 0, 0});
    }
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.left(20).toStdString());
        // The entry is found through the tagged device's name, because the list's bindings may
        // hold cut text.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TSensor>(page->ListBox->ItemAt(i))->name == c.device)
                page->ListBox->SetItemIndex(i);
        ui::ListBoxItem* entry = page->ListBox->Selected();
        ASSERT_EQ(ui::TagObject<TSensor>(entry)->name, c.device);
        const QString load = c.load.isEmpty() ? QStringLiteral("Others") : c.load;
        ExpectFittedBinding(*entry, "name", c.device, c.cut);
        ExpectFittedBinding(*entry, "load", load, c.cut);
        ExpectFittedBinding(*entry, "auxtext", ui::TagObject<TSensor>(entry)->AddressText(), false);
        ExpectFittedCombo(*page->LoadComboBox, load, c.cut);
        // The group boxes are on the view that Groups opens; Settings goes back before the next
        // case.
        Click(page->GroupsButton);
        ExpectFittedCombo(*page->GroupComboBoxes[0], c.group, c.cut);
        // The return value says whether the open list cut the entry. Only the long name without
        // blanks is cut there.
        EXPECT_EQ(ExpectFittedListEntry(*page->GroupComboBoxes[0], page->GroupComboBoxes[0]->currentIndex()),
                  c.listCut);
        Click(page->SettingsButton);
    }
}

TEST_F(DevicesPage, InterfaceAddressFollowsTheUnitIdUntilEdited)
{
    Open();
    Click(page->AddButton);
    // Unit 37 makes the interface address follow as 30. Once the user sets 12 there, later unit
    // changes leave it alone.
    SetSpin("UnitIdSpinBox", 37);
    EXPECT_EQ(page->InterfaceUnitIdSpinBox->value(), 30);
    SetSpin("InterfaceUnitIdSpinBox", 12);
    SetSpin("UnitIdSpinBox", 45);
    EXPECT_EQ(page->InterfaceUnitIdSpinBox->value(), 12);
}

TEST_F(DevicesPage, RegisterFieldsAreNormalisedWhenLeft)
{
    Open();
    AddNew("Generic", "Generic meter");
    // Leaving a box is simulated with a focus-out event, after which the box is rewritten. The
    // address becomes four upper-case hex digits, and an empty one becomes 0000. The factor gets
    // three decimals and is held between 0.001 and 1.000, so 2 gives 1.000 and a lone "." gives
    // 0.001.
    struct Case {
        const char* box;
        const char* typed;
        const char* shown;
    } const cases[] = {
        {"RegisterAddressTextBox", "1a", "001A"}, {"RegisterAddressTextBox", "", "0000"},
        {"RegisterMultFactorTextBox", "0.0001", "0.001"}, {"RegisterMultFactorTextBox", "2", "1.000"},
        {"RegisterMultFactorTextBox", ".", "0.001"},
    };
    for (const Case& c : cases) {
        QLineEdit* box = Control<QLineEdit>(c.box);
        box->setText(QString::fromLatin1(c.typed));
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &leave);
        EXPECT_EQ(box->text().toStdString(), c.shown) << c.box << " " << c.typed;
    }
}

TEST_F(DevicesPage, OwnHistoryGatewayAndTheDeviceLimit)
{
    Plant().Device(gateway, QStringLiteral("own"), TPlant::kMeterModel, 1);
    // Setting bit 1 of the gateway's flags locks adding, deleting, renaming and address changes.
    // Load, groups, register, sampling and test stay editable.
    gateway->flags |= 1u;
    Open();
    EXPECT_FALSE(page->AddButton->isEnabled());
    for (const char* name : {"UnitIdSpinBox", "ChannelSpinBox", "NameTextBox", "DeleteButton"})
        EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
    for (const char* name : {"LoadComboBox", "Group1ComboBox", "RegisterAddressTextBox", "SampleCheckBox",
                             "CommTestButton"})
        EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
    ChooseText("LoadComboBox", QStringLiteral("Lighting"));
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    // Lighting is stored as load 5 on the only sensor row.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT loadId FROM sensor"), Strs{"5"});
    EXPECT_FALSE(page->DeleteButton->isEnabled());

    gateway->flags &= ~1u;
    // Units 2 to 32 plus "own" make 32 devices, the count at which Add turns off.
    for (int unit = 2; unit <= 32; ++unit)
        Plant().Device(gateway, QStringLiteral("d%1").arg(unit), TPlant::kMeterModel, uint8_t(unit));
    // Going to the menu and back lets Open show the page again with the new devices.
    mainForm->ShowPage(menu->vgScene);
    Open();
    EXPECT_FALSE(page->AddButton->isEnabled()) << "32 devices";
    Click(page->DeleteButton);
    // Erasing one device re-enables Add and returns the page to the first tab.
    EXPECT_EQ(ClickExpectingError(page->PurgeButton), QString());
    EXPECT_EQ(HintText(page), QStringLiteral("Device erased"));
    EXPECT_TRUE(page->AddButton->isEnabled());
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
}

TEST_F(DevicesPage, ChannelNamesPanelOnTheAdvancedTab)
{
    Plant().Device(gateway, QStringLiteral("a full"), kIoFull, 1);
    TSensor* outputs = Plant().Device(gateway, QStringLiteral("b outputs"), kIoOutputs, 2);
    outputs->SetAuxData(QStringLiteral("DI1 tag"), QStringLiteral("kept"));
    Open();
    // Counts the panel's text boxes that are visible within the page.
    const auto visibleBoxes = [this] {
        int shown = 0;
        for (auto* box : panel->MainLayout->findChildren<ui::TextBox*>())
            shown += box->isVisibleTo(page);
        return shown;
    };
    // Advanced opens tab 2 and moves the panel's layout into the page's Advanced layout.
    Click(page->AdvancedButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 2);
    EXPECT_EQ(panel->MainLayout->parentWidget(), page->AdvancedLayout);
    // The full I/O model shows 34 boxes; the outputs model shows 6.
    EXPECT_EQ(visibleBoxes(), 34);
    EXPECT_EQ(panel->DiTextBoxes[0]->text(), QStringLiteral("Digital input 1"));

    Select("b outputs");
    EXPECT_EQ(page->TabControl->ItemIndex(), 2);
    EXPECT_EQ(visibleBoxes(), 6);
    EXPECT_EQ(panel->DiTextBoxes[0]->text(), QStringLiteral("kept")) << "every box loaded again";
    EXPECT_EQ(panel->DoTextBoxes[5]->text(), QStringLiteral("Digital output 6"));

    // The DI1 text set without typing is not saved, and DI1 keeps its stored value. DO1, typed
    // with a trailing blank, is stored exactly as typed.
    panel->DiTextBoxes[0]->setText(QStringLiteral("not saved"));
    panel->DoTextBoxes[0]->clear();
    Type(panel->DoTextBoxes[0], QStringLiteral("Pump "));
    EXPECT_TRUE(page->SaveButton->isEnabled());
    // With unsaved edits, Save is on and Test is off.
    EXPECT_FALSE(page->CommTestButton->isEnabled());
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT dataId, value FROM sensorAuxData WHERE sensorId = (SELECT id FROM sensor "
                                  "WHERE name = 'b outputs') AND dataId IN ('DI1 tag', 'DO1 tag') ORDER BY dataId"),
              (Strs{"DI1 tag|kept", "DO1 tag|Pump "}));

    // Leaving for the gateways page returns the layout to the panel's own root.
    mainForm->ShowPage(gateways->vgScene);
    EXPECT_EQ(panel->MainLayout->parentWidget(), panel->Root);
}

TEST_F(DevicesPage, NavigationBackToTheGatewaysPage)
{
    Plant().Device(gateway, QStringLiteral("meter"), TPlant::kMeterModel, 1);
    OpenFromGateways();
    // Two entries before the new device, three after; the new device is the last one.
    EXPECT_EQ(gateways->EqSensorComboBox->count(), 2);

    // Back on the erase tab returns to the settings tab and stays.
    Click(page->DeleteButton);
    // On the erase tab, the list and the button row are unavailable until Back is clicked.
    EXPECT_FALSE(page->ListBox->isEnabled());
    EXPECT_FALSE(page->ButtonsLayout->isVisibleTo(page));
    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->ListBox->isEnabled());

    // A device added here is on the gateways page's EQ list once the Gateways button leads back.
    AddNew("quality", "Lumaro 40");
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    // The Gateways button leads back to a gateways page that lists the new device.
    Click(page->GatewaysButton);
    EXPECT_TRUE(gateways->isVisible());
    EXPECT_EQ(gateways->EqSensorComboBox->count(), 3);
    EXPECT_EQ(gateways->EqSensorComboBox->itemText(2), QStringLiteral("quality"));
}

TEST_F(DevicesPage, SampleRefusedForADeviceWhoseModelIsGone)
{
    Plant().Device(gateway, QStringLiteral("generic"), kGeneric, 1);
    // An empty table removes every extra model, the generic one included.
    TPlant::LoadModelsLinkedToForms(QString());  // the generic model is no longer in the table
    Open();
    EXPECT_EQ(Answered([this] { page->SampleCheckBox->click(); }),
              kSaving + QStringLiteral("Selected model is invalid.\nPlease select a different model."));
    // The refused click leaves sampled at 1 in the database.
    EXPECT_EQ(Rows(app->SystemDb, "SELECT sampled FROM sensor"), Strs{"1"});
}

// The multiplier follows the user's decimal separator, read when the page is created, and is stored with ".".
class DevicesPageInComma : public DevicesPage {
protected:
    void SetUp() override
    {
        // Italian formats numbers with a comma. It is set before the base setup creates the page.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        DevicesPage::SetUp();
    }
    void TearDown() override
    {
        DevicesPage::TearDown();
        // The base teardown runs first, then the default saved at construction is restored for
        // later tests.
        QLocale::setDefault(previous);
    }
    // Captured when the fixture is built, before SetUp changes the default.
    const QLocale previous;
};

TEST_F(DevicesPageInComma, MultiplierTypedWithACommaIsStoredWithAPoint)
{
    Open();
    AddNew("Generic", "Generic meter");
    // The default factor shows as 1,000; 0,005 typed with a comma is stored as 0.005.
    EXPECT_EQ(Control<QLineEdit>("RegisterMultFactorTextBox")->text(), QStringLiteral("1,000"));
    SetText("RegisterMultFactorTextBox", QStringLiteral("0,005"));
    EXPECT_EQ(ClickExpectingError(page->SaveButton), QString());
    EXPECT_EQ(Rows(app->SystemDb, "SELECT value FROM sensorAuxData WHERE dataId = 'Ea+ mult factor'"),
              Strs{"0.005"});
}

} // namespace
