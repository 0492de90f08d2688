/*
 * Tests the maintenance page's panel for three device models loaded in SetUp: an I/O module (100),
 * an output module (101) and a transfer switch (103). VokraPanel builds the page, the panel and
 * one gateway with one device of each model. Tests open the page, select a device in the page's
 * list box, set its variables directly and call the panel's UpdateTimerTimer by hand, then check
 * labels, visible tabs, configuration rows and each device's pollFocusMask. VokraPanelOnTheWire
 * adds write hooks to the simulated gateway so clicks travel through the communication thread and
 * land in the simulator's coils and registers. One test talks to a separate pymodbus server and
 * reads back with its own Modbus client.
 */
#include "tests/tolvane/shell/NameChecks.h"
#include "tests/tolvane/shell/ShellFixture.h"
#include "tests/support/RefreshUntil.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/ModbusSlaveImage.h"
#include "tests/peers/OutputReactions.h"
#include "tests/support/PymodbusServer.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Variable.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/panels/Mnt_Vokra.h"

#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>

using namespace tolvane;

namespace {

// Writes the QString to the stream in double quotes, as standard-string text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The maintenance page with the I/O and transfer-switch panel over devices of the real families.
class VokraPanel : public ShellFixture {
protected:
    // Model numbers; each matches the first field of a row passed to LoadModelsLinkedToForms and
    // is the model argument of Plant().Device.
    static constexpr int32_t kIo = 100, kOutputs = 101, kSwitch = 103;

    void SetUp() override
    {
        // The order matters: the database and the forms must exist before CreateForm, and the
        // models must be loaded before a device of that model is created.
        ShellFixture::SetUp();
        OpenDatabase();
        CreateForms();
        page = CreateForm<TMaintenanceForm>(*mainForm);
        panel = CreateForm<TMaintenanceVokraForm>(*mainForm);
        TPlant::LoadModelsLinkedToForms(QStringLiteral("100;100;I/O module;IO;Vokra;;-1;0;0;1;0\n"
                                                       "101;101;Output module;Prog;Vokra;;-1;0;0;1;0\n"
                                                       "103;103;Transfer switch;Rilm;Vokra;;-1;0;0;1;0\n"));
        gateway = Plant().Gateway(QStringLiteral("G"));
        // All three devices sit on the one gateway, on units 1, 2 and 3.
        io = Plant().Device(gateway, QStringLiteral("1 io"), kIo, 1);
        outputs = Plant().Device(gateway, QStringLiteral("2 outputs"), kOutputs, 2);
        transfer = Plant().Device(gateway, QStringLiteral("3 switch"), kSwitch, 3);
        // The main window is shown only after every device exists.
        ShowMainWindow();
    }
    // Only shows the page's scene; a device is chosen separately with Select.
    void Open() { mainForm->ShowPage(page->vgScene); }
    void Select(const TSensor* device)
    {
        // Scans every list item and selects the one tagged with the device. If no item matches,
        // the ASSERT below fails the test and returns from this helper only; the caller keeps
        // running.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TSensor>(page->ListBox->ItemAt(i)) == device)
                page->ListBox->SetItemIndex(i);
        ASSERT_EQ(page->SelectedSensor(), device);
    }
    // A double variable gets the value as a float; any other type gets it truncated to uint32, so
    // Set(io, "DIG1", 0x0001) calls SetUInt(1). A name the device lacks fails the test.
    static void Set(const TSensor* device, const char* name, double value)
    {
        TVariable* variable = device->GetVariable(QString::fromLatin1(name));
        ASSERT_NE(variable, nullptr) << name;
        if (variable->def->valueType == vtDouble)
            variable->SetFloat(value);
        else
            variable->SetUInt(uint32_t(value));
    }
    static void Invalidate(const TSensor* device, const char* name)
    {
        // There is no null check, so the name must be one of the device's variables.
        device->GetVariable(QString::fromLatin1(name))->SetInvalid();
    }
    QString Text(const QString& label) const
    {
        // Finds the label by object name anywhere under MainLayout. A missing label records a
        // failure through EXPECT and yields an empty string, so the test can go on.
        auto* widget = panel->MainLayout->findChild<QLabel*>(label);
        EXPECT_NE(widget, nullptr) << label.toStdString();
        return widget ? widget->text() : QString();
    }
    QStringList VisibleIoTabs() const
    {
        QStringList names;
        // Collects the object names of the visible tabs only, in the order of the tab control.
        for (int i = 0; i < panel->IoMainTabControl->Count(); ++i)
            if (panel->IoMainTabControl->Item(i)->IsItemVisible())
                names << panel->IoMainTabControl->Item(i)->objectName();
        return names;
    }
    QStringList ConfigRows() const
    {
        QStringList rows;
        for (int i = 0; i < panel->IoConfigListBox->count(); ++i)
            rows << panel->IoConfigListBox->item(i)->text();
        return rows;
    }
    // The panel's one-second refresh, run until done holds.
    bool RefreshUntil(const std::function<bool()>& done)
    {
        // Passes UpdateTimer as the sender, the way the timer itself would. The global qualifier
        // calls the helper from RefreshUntil.h instead of this member.
        return ::RefreshUntil([this] { panel->UpdateTimerTimer(panel->UpdateTimer); }, done);
    }

    // Null until SetUp fills them.
    TMaintenanceForm* page = nullptr;
    TMaintenanceVokraForm* panel = nullptr;
    TGateway* gateway = nullptr;
    TSensor* io = nullptr;
    TSensor* outputs = nullptr;
    TSensor* transfer = nullptr;
};

TEST_F(VokraPanel, TabsConfigurationRowsAndFocusFollowTheModel)
{
    io->SetAuxData(QStringLiteral("DI3 tag"), QStringLiteral("Door"));
    io->SetAuxData(QStringLiteral("DO2 tag"), QString());
    Open();
    ASSERT_EQ(page->EmbeddedPanel(), panel);
    // The I/O module offers all four of its tabs.
    EXPECT_EQ(VisibleIoTabs(), (QStringList{QStringLiteral("IoDiTabItem"), QStringLiteral("IoAiTabItem"),
                                            QStringLiteral("IoDoTabItem"), QStringLiteral("IoConfigTabItem")}));
    const QStringList rows = ConfigRows();
    // 24 digital inputs followed by 6 digital outputs make 30 rows: row 23 is "Digital input 24"
    // and row 24 is "Digital output 1". Row 2 shows the DI3 tag "Door", and the empty DO2 tag
    // leaves row 25 empty.
    ASSERT_EQ(rows.size(), 30);
    EXPECT_EQ(rows[0], QStringLiteral("Digital input 1"));
    EXPECT_EQ(rows[2], QStringLiteral("Door"));
    EXPECT_EQ(rows[23], QStringLiteral("Digital input 24"));
    EXPECT_EQ(rows[24], QStringLiteral("Digital output 1"));
    EXPECT_EQ(rows[25], QString());
    EXPECT_EQ(Text(QStringLiteral("IoDi3TagLabel2")), QStringLiteral("Door"));

    // Focus of each leaf.
    const struct {
        ui::TabItem* leaf;
        TSensor* device;
        uint32_t mask;
    } cases[] = {
        {panel->IoDiTabItem, io, 256},          {panel->IoAiTabItem, io, 256},
        {panel->IoDoTabItem, io, 768},          {panel->IoConfigTabItem, io, 512},
        {panel->RilmMeasureTabItem, transfer, 1}, {panel->RilmConfigTabItem, transfer, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf->objectName().toStdString());
        // The device is selected before its leaf, so the leaf belongs to the panel that device
        // shows.
        Select(c.device);
        ui::SelectLeafTab(c.leaf);
        EXPECT_EQ(c.device->pollFocusMask, c.mask);
    }

    // An output module: two tabs, six rows, and the inputs tab moves to the outputs.
    Select(io);
    ui::SelectLeafTab(panel->IoAiTabItem);
    // The output module has no input tabs, so the AI tab chosen on the I/O module gives way to the
    // outputs tab. Focus moves with the selection: the I/O module's mask drops to 0.
    Select(outputs);
    EXPECT_EQ(VisibleIoTabs(), (QStringList{QStringLiteral("IoDoTabItem"), QStringLiteral("IoConfigTabItem")}));
    EXPECT_EQ(ui::ActiveLeafTab(panel->TabControl), panel->IoDoTabItem);
    EXPECT_EQ(ConfigRows().size(), 6);
    EXPECT_EQ(outputs->pollFocusMask, 768u);
    EXPECT_EQ(io->pollFocusMask, 0u);

    // Release stops the refresh and the focus.
    page->FilterComboBox->SetItemIndex(0);
    // Leaving for the main menu releases the device, stops the timer and clears the focus mask
    // that was set.
    mainForm->ShowMainMenu();
    EXPECT_EQ(panel->Device(), nullptr);
    EXPECT_FALSE(panel->UpdateTimer->isActive());
    EXPECT_EQ(outputs->pollFocusMask, 0u);
}

// Channels named with the tester's names: their rows in the inputs and outputs tables and their entries in the
// configuration list cut a name at its end with "…", whole in its hint; a short name is drawn as it is.
TEST_F(VokraPanel, ChannelNamesTooWideAreCutAtTheirEndAndWholeInTheirHints)
{
    // One channel: its aux-data key, the table label that shows it, its configuration list row (or
    // -1 for none), the name stored, and whether that name must come out cut.
    struct Case {
        const char* key;
        const char* row;  // of the table
        int entry;        // of the configuration list
        QString name;
        bool cut;
    };
    // AI1 has entry -1 because the configuration list holds only digital inputs and outputs. Rows
    // 24 and 25 are the first two outputs, after the 24 inputs.
    const Case cases[] = {
        {"DI1 tag", "IoDi1TagLabel2", 0, QStringLiteral("Door"), false},
        {"DI2 tag", "IoDi2TagLabel2", 1, TesterName(true), true},
        {"DI3 tag", "IoDi3TagLabel2", 2, TesterName(false), true},
        {"AI1 tag", "IoAi1TagLabel2", -1, TesterName(true), true},
        {"DO1 tag", "IoDo1TagLabel2", 24, TesterName(true), true},
        {"DO2 tag", "IoDo2TagLabel2", 25, QStringLiteral("Fan"), false},
    };
    for (const Case& c : cases)
        io->SetAuxData(QString::fromLatin1(c.key), c.name);
    const ScopedPageStyle style;
    Open();
    Select(io);
    ui::SelectLeafTab(panel->IoConfigTabItem);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* row = panel->MainLayout->findChild<QLabel*>(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        ExpectFittedLabel(row, c.name, c.cut);
        // Newlines are stripped on both sides, so only the characters drawn are compared.
        EXPECT_EQ(DrawnUnclipped(*row).remove(u'\n'), row->text().remove(u'\n'));
        if (c.entry >= 0) {
            EXPECT_EQ(ExpectFittedViewEntry(*panel->IoConfigListBox, c.entry), c.cut);
        }
    }
}

TEST_F(VokraPanel, InputsAndOutputsShowTheDeviceWords)
{
    Open();
    // DIG1 bit 0 sets DI1 to "1" and leaves DI2 at "0". DIG2 bit 0 sets DI17 to "1", so DIG2
    // carries the inputs from 17 on.
    Set(io, "DIG1", 0x0001);
    Set(io, "DIG2", 0x0001);
    // DOG1 0x03 sets bits 0 and 1, so outputs 1 and 2 read as on. Only DO1 Cfg is 0x4000; the
    // others are 0.
    Set(io, "DOG1", 0x03);
    for (int n = 1; n <= 6; ++n)
        Set(io, QStringLiteral("DO%1 Cfg").arg(n).toLatin1().constData(), n == 1 ? 0x4000 : 0);
    Set(io, "AI2", 57);
    panel->UpdateTimerTimer(nullptr);
    EXPECT_EQ(Text(QStringLiteral("IoDi1Label")), QStringLiteral("1"));
    EXPECT_EQ(Text(QStringLiteral("IoDi2Label")), QStringLiteral("0"));
    EXPECT_EQ(Text(QStringLiteral("IoDi17Label")), QStringLiteral("1"));
    EXPECT_EQ(Text(QStringLiteral("IoDi18Label")), QStringLiteral("0"));
    EXPECT_EQ(Text(QStringLiteral("IoAi2Label")), QStringLiteral("57 %"));
    // Model 100: the output bit as read, normally closed or not.
    EXPECT_EQ(Text(QStringLiteral("IoDo1Label")), QStringLiteral("1"));
    EXPECT_TRUE(panel->IoDoCheckBoxes[0]->isChecked());

    // Invalidating only DIG2 turns all 24 input labels to "-", including those read from DIG1.
    Invalidate(io, "DIG2");
    panel->UpdateTimerTimer(nullptr);
    for (int n = 1; n <= 24; ++n)
        EXPECT_EQ(Text(QStringLiteral("IoDi%1Label").arg(n)), QStringLiteral("-")) << n;

    // Another model inverts a normally-closed output; an output without its configuration shows "-".
    Set(outputs, "DOG1", 0x03);
    Set(outputs, "DO1 Cfg", 0x4000);
    Set(outputs, "DO2 Cfg", 0);
    Select(outputs);
    EXPECT_EQ(Text(QStringLiteral("IoDo1Label")), QStringLiteral("0"));
    EXPECT_FALSE(panel->IoDoCheckBoxes[0]->isChecked());
    EXPECT_EQ(Text(QStringLiteral("IoDo2Label")), QStringLiteral("1"));
    EXPECT_EQ(Text(QStringLiteral("IoDo3Label")), QStringLiteral("-"));
    EXPECT_FALSE(panel->IoDoCheckBoxes[2]->isEnabled());
}

TEST_F(VokraPanel, TransferSwitchTimesAndModes)
{
    // Seconds of "T in P" and their text. For example, 18189 = 5 h + 3 min + 9 s, and 200000 = 2
    // days (172800) + 7 h (25200) + 33 min 20 s (2000).
    const struct {
        double seconds;
        const char* text;
    } times[] = {{59, "00:00:59"},           {18189, "05:03:09"},         {86400, "1 day 00:00:00"},
                 {86407, "1 day 00:00:07"},  {90061, "1 day 01:01:01"},   {200000, "2 days 07:33:20"},
                 {302400, "3 days 12:00:00"}};
    Open();
    Select(transfer);
    EXPECT_EQ(ui::ActiveLeafTab(panel->TabControl)->objectName(), QStringLiteral("RilmMeasureTabItem"));
    // Before "T in P" has any value, the label shows "-".
    EXPECT_EQ(Text(QStringLiteral("RilmIrTPriLabel")), QStringLiteral("-"));
    for (const auto& t : times) {
        Set(transfer, "T in P", t.seconds);
        panel->UpdateTimerTimer(nullptr);
        EXPECT_EQ(Text(QStringLiteral("RilmIrTPriLabel")), QString::fromLatin1(t.text)) << t.seconds;
    }
    const struct {
        uint32_t value;
        const char* text;
    } modes[] = {{1, "RESET"}, {2, "MAN"}, {4, "AUTO"}, {0, "-"}, {3, "-"}, {0x0C, "AUTO"}};
    for (const auto& m : modes) {
        Set(transfer, "Mode Rd", m.value);
        panel->UpdateTimerTimer(nullptr);
        EXPECT_EQ(panel->RilmModeLabel->text(), QString::fromLatin1(m.text)) << m.value;
    }
}

// The panel over an I/O module of an independent Modbus server (pymodbus_io_module.py, unit 7): what the panel
// switched and wrote is read back from that server with a plain read.
TEST_F(VokraPanel, SwitchesAndConfigurationsReachAnIndependentServer)
{
    const testsupport::PymodbusServer server(QStringLiteral("tests/tolvane/panels/pymodbus_io_module.py"));
    // A port of 0 or less means the server process gave no port.
    ASSERT_GT(server.Port(), 0) << "pymodbus server did not start";
    // Stops every gateway on any exit from the test, including a failed ASSERT, so the inserted
    // gateway's communication thread does not outlive the test.
    const auto stop = qScopeGuard([this] { app->Gateways.StopAll(); });
    auto independent = std::make_unique<TGateway>(QStringLiteral("Independent"), QString(),
                                                  QStringLiteral("127.0.0.1:%1").arg(server.Port()), -1);
    // The raw pointer is taken before Insert, which is handed the unique_ptr itself. Insert
    // returns an empty string on success.
    TGateway* kept = independent.get();
    ASSERT_EQ(app->Gateways.Insert(independent, app->SystemDb), QString());
    TSensor* module = Plant().Device(kept, QStringLiteral("0 module"), kIo, 7);
    // A second client on the same server, so values are checked on the server and not through the
    // panel's gateway.
    TModbusClient reader(QStringLiteral("127.0.0.1"), server.Port());
    ASSERT_TRUE(reader.Connect(QStringLiteral("127.0.0.1"), server.Port()));
    const auto address = [module](const char* name) { return module->GetVariable(QString::fromLatin1(name))->RegisterAddress(); };
    const auto readWord = [&](const char* name) {
        uint16_t word = 0;
        // Unit 7, Modbus function 3 (read holding registers), one word at the variable's register
        // address.
        EXPECT_EQ(reader.ReadRegisters(7, 3, address(name), 1, &word), mbOk) << name;
        return word;
    };
    const auto readCoil = [&](const char* name) {
        uint8_t bits = 0;
        // Function 1 (read coils); only bit 0 of the returned byte belongs to the requested coil.
        EXPECT_EQ(reader.ReadBits(7, 1, address(name), 1, &bits), mbOk) << name;
        return (bits & 1) != 0;
    };

    Open();
    Select(module);
    ui::SelectLeafTab(panel->IoDoTabItem);
    // Communication starts only after the outputs tab is selected, so the focus set by that tab
    // applies from the first poll.
    kept->StartCommunication(false);
    // Output 1 normally open and off; output 2 normally closed, its contact closed while its coil is off.
    ASSERT_TRUE(RefreshUntil([&] {
        return Text(QStringLiteral("IoDo2Label")) == QStringLiteral("1")
               && module->GetVariable(QStringLiteral("DO1 Cfg"))->valid.load()
               && module->GetVariable(QStringLiteral("DO2 Cfg"))->valid.load();
    }));
    const struct {
        int output;
        const char* coil;
        bool ticked;
    } switches[] = {{1, "DO1", true}, {2, "DO2", false}};
    // Output 1 (normally open, off) is ticked by its click. Output 2 (normally closed) is unticked
    // by its click. Both clicks end with the coil energised on the server.
    for (const auto& c : switches) {
        SCOPED_TRACE(c.coil);
        panel->IoDoCheckBoxes[size_t(c.output - 1)]->click();
        EXPECT_EQ(panel->IoDoCheckBoxes[size_t(c.output - 1)]->isChecked(), c.ticked);
        EXPECT_TRUE(readCoil(c.coil));
    }
    // The server's output word has bit 0 set for output 1 and bit 1 cleared, because output 2's
    // closed contact opened.
    EXPECT_EQ(readWord("DOG1"), 0x01);
    ASSERT_TRUE(RefreshUntil([this] {
        return Text(QStringLiteral("IoDo1Label")) == QStringLiteral("1") && Text(QStringLiteral("IoDo2Label")) == QStringLiteral("0");
    }));

    ui::SelectLeafTab(panel->IoConfigTabItem);
    // Each word as read first shows in its controls; the write keeps the bits outside its mask.
    const struct {
        int row;
        const char* word;
        QAbstractButton* shown;
        std::function<void()> edit;
        uint16_t written;
    } configurations[] = {
        {0, "DI1 Cfg", panel->IoConfigDiActiveLowRadioButton, [this] { panel->IoConfigDiActiveHighRadioButton->click(); },
         0xFFFF},
        {24, "DO1 Cfg", panel->IoConfigDoNoRadioButton,
         [this] {
             panel->IoConfigDoNcRadioButton->click();
             panel->IoConfigDoBlinkingRadioButton->click();
             panel->IoConfigDoOnTimeSpinBox->setValue(300);
         },
         0xF92C},
    };
    for (const auto& c : configurations) {
        SCOPED_TRACE(c.word);
        panel->IoConfigListBox->setCurrentRow(c.row);
        // The wait is needed because the control is enabled and checked only once the word has
        // been read.
        ASSERT_TRUE(RefreshUntil([&c] { return c.shown->isEnabled() && c.shown->isChecked(); }));
        c.edit();
        // With the server's starting words, the DI1 edit must yield 0xFFFF and the DO1 edit
        // 0xF92C.
        panel->WriteButton->click();
        EXPECT_EQ(readWord(c.word), c.written);
    }
}

// Switching and writing on the wire, with the gateway's communication thread and a unit whose output state
// follows its coils.
class VokraPanelOnTheWire : public VokraPanel {
protected:
    void SetUp() override
    {
        VokraPanel::SetUp();
        peers::ModbusGatewaySim& sim = Plant().Modbus(gateway);
        // The coil addresses of DO1 to DO6. After writes to them, the output module's DOG1 word
        // follows the coils.
        std::vector<uint16_t> coils;
        for (int n = 1; n <= 6; ++n)
            coils.push_back(outputs->GetVariable(QStringLiteral("DO%1").arg(n))->RegisterAddress());
        sim.onWrite(outputs->unitId, peers::OutputWordFollowsCoils(
                                         coils, outputs->GetVariable(QStringLiteral("DOG1"))->RegisterAddress()));
        const uint16_t modeWr = transfer->GetVariable(QStringLiteral("Mode Wr"))->RegisterAddress();
        // On function 6 (write single register) to "Mode Wr", the unit's exception status is set
        // from the value written: 1 gives 2, 2 gives 4, and anything else gives 1. These are the
        // values TransferSwitchTimesAndModes shows as MAN, AUTO and RESET.
        sim.onWrite(transfer->unitId, [modeWr](peers::ModbusSlaveImage& image, int function, int address, int) {
            if (function == 6 && address == modeWr) {
                const uint16_t v = image.holding.value(modeWr);
                image.exceptionStatus = uint8_t(v == 1 ? 2 : v == 2 ? 4 : 1);
            }
        });
    }
    peers::ModbusGatewaySim& Sim() { return Plant().Modbus(gateway); }
    // The output module's first output configuration, holding word, on the configuration tab as read.
    void ShowFirstOutputConfiguration(uint16_t word)
    {
        Plant().SetValue(outputs, QStringLiteral("DO1 Cfg"), word);
        Open();
        Select(outputs);
        ui::SelectLeafTab(panel->IoConfigTabItem);
        gateway->StartCommunication(false);
        ASSERT_TRUE(RefreshUntil([this] { return panel->IoConfigDoNoRadioButton->isEnabled(); }));
    }
    static uint16_t OutputConfigurations(const TSensor* device)
    {
        return device->GetVariable(QStringLiteral("DO1 Cfg"))->RegisterAddress();
    }
    // Every read of the device's output configuration words answered with exception 2.
    static peers::ModbusGatewaySim::Fault RefusedConfigurationReads(const TSensor* device)
    {
        // The fault matches requests to the device's unit whose PDU starts with function 3 and the
        // big-endian address of DO1 Cfg. For example, address 0x0123 gives the prefix {3, 0x01,
        // 0x23}. A repeat of -1 applies it to every match.
        const uint16_t address = OutputConfigurations(device);
        const char read[] = {3, char(address >> 8), char(address & 0xFF)};
        return peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception)
            .code(2)
            .unit(device->unitId)
            .prefix(QByteArray(read, 3))
            .repeat(-1);
    }
    // True once a read of those words has been refused.
    bool ConfigurationReadRefused(const TSensor* device)
    {
        const QList<peers::ModbusGatewaySim::Request> requests = Sim().requests();
        // Looks for any logged function-3 request at that address from the device's unit; under
        // the fault above, every such request is refused.
        return std::any_of(requests.begin(), requests.end(), [device](const auto& r) {
            return r.unitId == device->unitId && r.function == 3 && r.address == OutputConfigurations(device);
        });
    }
    bool Coil(int n) { return Sim().coil(outputs->unitId, outputs->GetVariable(QStringLiteral("DO%1").arg(n))->RegisterAddress()); }
    uint16_t Register(const TSensor* device, const char* name)
    {
        return Sim().holdingRegister(device->unitId, device->GetVariable(QString::fromLatin1(name))->RegisterAddress());
    }
};

TEST_F(VokraPanelOnTheWire, AnOutputSwitchWritesItsCoilAndTheBoxHoldsUntilReadBack)
{
    // Output 1 is normally open and output 2 normally closed. Output 2's coil is on, and DOG1 0x02
    // has output 2's bit set.
    Plant().SetValue(outputs, QStringLiteral("DO1 Cfg"), 0);      // normally open
    Plant().SetValue(outputs, QStringLiteral("DO2 Cfg"), 0x4000); // normally closed
    Sim().setCoil(outputs->unitId, outputs->GetVariable(QStringLiteral("DO2"))->RegisterAddress(), true);
    Plant().SetValue(outputs, QStringLiteral("DOG1"), 0x02);
    Open();
    Select(outputs);
    gateway->StartCommunication(false);
    ASSERT_TRUE(RefreshUntil([this] { return panel->IoDoCheckBoxes[0]->isEnabled() && panel->IoDoCheckBoxes[1]->isEnabled(); }));
    ASSERT_FALSE(panel->IoDoCheckBoxes[0]->isChecked());
    ASSERT_FALSE(panel->IoDoCheckBoxes[1]->isChecked()); // closed contact driven: the output is off

    panel->IoDoCheckBoxes[0]->click();
    // The coil is written at once, but the box stays ticked until a read confirms the output
    // state.
    EXPECT_TRUE(Coil(1));
    EXPECT_TRUE(panel->IoDoCheckBoxes[0]->isChecked());
    panel->IoDoCheckBoxes[1]->click();
    // Switching on the normally closed output clears its coil.
    EXPECT_FALSE(Coil(2));
    EXPECT_TRUE(panel->IoDoCheckBoxes[1]->isChecked());
    ASSERT_TRUE(RefreshUntil([this] { return Text(QStringLiteral("IoDo1Label")) == QStringLiteral("1")
                                              && Text(QStringLiteral("IoDo2Label")) == QStringLiteral("1"); }));
    EXPECT_TRUE(panel->IoDoCheckBoxes[0]->isChecked());

    // A refused write leaves the box.
    Sim().addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception).code(4).repeat(-1));
    panel->IoDoCheckBoxes[2]->click();
    EXPECT_FALSE(panel->IoDoCheckBoxes[2]->isChecked());
}

TEST_F(VokraPanelOnTheWire, AConfigurationWriteKeepsTheBitsOutsideItsMask)
{
    // 0x9800 shows as normally open and impulsive.
    ASSERT_NO_FATAL_FAILURE(ShowFirstOutputConfiguration(0x9800));
    EXPECT_TRUE(panel->IoConfigDoNoRadioButton->isChecked());
    EXPECT_TRUE(panel->IoConfigDoImpulsiveRadioButton->isChecked());

    panel->IoConfigDoNcRadioButton->click();
    panel->IoConfigDoBlinkingRadioButton->click();
    panel->IoConfigDoOnTimeSpinBox->setValue(2047);
    EXPECT_TRUE(panel->WriteButton->isEnabled());
    // A pending edit survives the refresh.
    panel->UpdateTimerTimer(panel->UpdateTimer);
    EXPECT_TRUE(panel->IoConfigDoNcRadioButton->isChecked());
    panel->WriteButton->click();
    // Normally closed, blinking and on-time 2047 over 0x9800 yield 0xFFFF. Write turns itself off
    // after a successful write.
    EXPECT_EQ(Register(outputs, "DO1 Cfg"), 0xFFFF);
    EXPECT_FALSE(panel->WriteButton->isEnabled());

    ASSERT_TRUE(RefreshUntil([this] { return panel->IoConfigDoNcRadioButton->isChecked() && panel->IoConfigDoOnTimeSpinBox->value() == 2047; }));
    // Undoing all three edits writes back exactly 0x9800, so these controls reach no bits of the
    // word beyond the ones they set.
    panel->IoConfigDoNoRadioButton->click();
    panel->IoConfigDoImpulsiveRadioButton->click();
    panel->IoConfigDoOnTimeSpinBox->setValue(0);
    panel->WriteButton->click();
    EXPECT_EQ(Register(outputs, "DO1 Cfg"), 0x9800);
}

TEST_F(VokraPanelOnTheWire, AnOutputThatCannotBeSwitchedSendsNothingAndKeepsItsBox)
{
    // The I/O module shows its output word without inversion, so its box is offered before the output's
    // configuration word is known.
    Plant().SetValue(io, QStringLiteral("DOG1"), 0);
    // Every read of the I/O module's output configuration is refused, so its DO1 Cfg is never
    // known.
    Sim().addFault(RefusedConfigurationReads(io));
    Open();
    Select(io);
    ui::SelectLeafTab(panel->IoDoTabItem);
    gateway->StartCommunication(false);
    // The wait covers both conditions: the box is offered, and a refused read has already been
    // attempted.
    ASSERT_TRUE(RefreshUntil([this] { return panel->IoDoCheckBoxes[0]->isEnabled() && ConfigurationReadRefused(io); }));
    ASSERT_FALSE(panel->IoDoCheckBoxes[0]->isChecked());
    const auto clickSendsNothing = [this] {
        // The request log is cleared first, so only requests caused by this click are checked.
        Sim().clearRequests();
        panel->IoDoCheckBoxes[0]->click();
        EXPECT_FALSE(panel->IoDoCheckBoxes[0]->isChecked());
        // WriteTimes[1] staying 0.0 and no function 5 (write single coil) request in the log both
        // show that nothing was sent.
        EXPECT_EQ(panel->WriteTimes[1], 0.0);
        for (const auto& request : Sim().requests())
            EXPECT_NE(request.function, 5) << "a switching went out";
    };
    {
        SCOPED_TRACE("configuration word never read");
        clickSendsNothing();
    }
    Sim().clearFaults();
    // Once the faults are gone, the configuration word becomes valid; only the gateway's sampled
    // flag then stands in the way.
    const TVariable* config = io->GetVariable(QStringLiteral("DO1 Cfg"));
    ASSERT_TRUE(RefreshUntil([config] { return config->valid.load(); }));
    gateway->sampled = false;
    {
        SCOPED_TRACE("gateway not sampled");
        clickSendsNothing();
    }
}

TEST_F(VokraPanelOnTheWire, AConfigurationWriteThatFailsOrCannotBeMadeLeavesTheDeviceWord)
{
    using peers::ModbusGatewaySim;
    ASSERT_NO_FATAL_FAILURE(ShowFirstOutputConfiguration(0x9800));

    // The device refuses the write: the controls show its word again.
    panel->IoConfigDoNcRadioButton->click();
    panel->IoConfigDoBlinkingRadioButton->click();
    panel->IoConfigDoOnTimeSpinBox->setValue(100);
    // Exception 4 on every request starting with function 16 (write multiple registers), so the
    // Write is refused.
    Sim().addFault(ModbusGatewaySim::Fault(ModbusGatewaySim::FaultKind::Exception).code(4).prefix(QByteArray("\x10", 1)).repeat(-1));
    panel->WriteButton->click();
    // The register still holds 0x9800, and the controls go back to NO, impulsive and on-time 0.
    EXPECT_EQ(Register(outputs, "DO1 Cfg"), 0x9800);
    EXPECT_TRUE(panel->IoConfigDoNoRadioButton->isChecked());
    EXPECT_TRUE(panel->IoConfigDoImpulsiveRadioButton->isChecked());
    EXPECT_EQ(panel->IoConfigDoOnTimeSpinBox->value(), 0);
    EXPECT_FALSE(panel->WriteButton->isEnabled());

    // A word never read: the bits outside the mask are unknown, so Write sends nothing.
    Sim().clearFaults();
    Plant().SetValue(io, QStringLiteral("DOG1"), 0);
    Sim().addFault(RefusedConfigurationReads(io));
    Select(io);
    // Row 24 is the first digital output.
    panel->IoConfigListBox->setCurrentRow(24);
    ASSERT_TRUE(RefreshUntil([this] { return ConfigurationReadRefused(io); }));
    EXPECT_FALSE(panel->IoConfigDoNcRadioButton->isEnabled());
    Sim().clearRequests();
    // The change handler is called directly because the controls are disabled. A Write is
    // attempted, yet no function 16 request goes out and Write ends disabled.
    panel->IoConfigControlsChange();
    panel->WriteButton->click();
    EXPECT_FALSE(panel->WriteButton->isEnabled());
    for (const auto& request : Sim().requests())
        EXPECT_NE(request.function, 16) << "a configuration word went out";
}

TEST_F(VokraPanelOnTheWire, ModeButtonsWriteTheirModes)
{
    Open();
    Select(transfer);
    ui::SelectLeafTab(panel->RilmConfigTabItem);
    gateway->StartCommunication(false);
    const struct {
        QPushButton* button;
        uint16_t written;
        const char* shown;
    } cases[] = {{panel->RilmModeManButton, 1, "MAN"}, {panel->RilmModeAutoButton, 2, "AUTO"},
                 {panel->RilmModeResetButton, 0, "RESET"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        c.button->click();
        EXPECT_EQ(Register(transfer, "Mode Wr"), c.written);
        EXPECT_TRUE(RefreshUntil([&] { return panel->RilmModeLabel->text() == QString::fromLatin1(c.shown); }));
    }
}

} // namespace
