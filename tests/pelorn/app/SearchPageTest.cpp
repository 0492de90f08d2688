// Pelorn's search page: its controls and their rules, the search it builds from them, the progress dialog's walk
// over the line settings on simulated meter lines, the result table, and Continue.
#include "tests/pelorn/app/PelornFixture.h"
#include "tests/pelorn/app/SearchDriving.h"
#include "tests/peers/SerialReplyWait.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Device.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/PageChecks.h"

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

using namespace pelorn;
using std::chrono::milliseconds;

namespace {

// Object codes of the models the tests put on simulated lines and in result rows. SetUp registers
// a newer firmware for kParvik, kTwoPart and kLocked only, so kLumaro rows show their version
// without an offer. kUnknown is the code whose row the tables show as " Invalid model" with "-"
// for the model name.
constexpr uint16_t kParvik = 0x7000;
constexpr uint16_t kLumaro = 0x7100;
constexpr uint16_t kTwoPart = 0x7114;
constexpr uint16_t kLocked = 0x7007;
constexpr uint16_t kUnknown = 0x7F00;

// A meter that identifies itself: firmware id 1 and version 1.2.3 unless told otherwise.
peers::Meter IdentifiedMeter(int unit, uint16_t objectCode, uint32_t baudRate = 19200,
                             uint32_t version = 0x010203)
{
    // Builds the meter from scratch on each call, so a test can change one field of the copy, such
    // as session or the M-Bus block, without touching the defaults.
    peers::Meter m;
    m.unitId = unit;
    m.baudRate = baudRate;
    m.objectCode = objectCode;
    // The same id scheme AddRow uses for result rows, where address 10 shows as "2406-000A" in the
    // ID column; each unit gets its own id.
    m.idCode = 0x24060000u + uint32_t(unit);
    // With the suffix below, a meter at unit 1 shows "EU-M1" in the model cell, as the M-Bus
    // model-text test reads.
    m.productName = "M" + QByteArray::number(unit);
    m.suffix = "EU";
    // The second entry is the firmware version the search compares with a registered upgrade:
    // 0x010203 shows as "1.2.3", and for a model with 1.3.0 registered the cell reads "1.2.3 →
    // 1.3.0".
    m.versions = {0x01000100, version, 0x00000007};
    // Only the two-part model is marked. The end-to-end test adds it at 10 and then finds its
    // second part at 11, in the lower address cell of the same row.
    m.twoPart = objectCode == kTwoPart;
    return m;
}

// The system's port list gives these COM ports.
void UsePorts(QStringList names)
{
    // The lambda holds its own copy of names, so it outlives this call. Each port gets the same
    // description and a "/dev/" path built from its name.
    platform::setSerialPortEnumerator([names] {
        QList<platform::SerialPortEntry> ports;
        for (const QString& name : names)
            ports.append({name, QStringLiteral("USB serial"), QStringLiteral("/dev/") + name});
        // The optional is always filled: an empty names gives an empty list, and the page then
        // offers no port at all.
        return std::optional<QList<platform::SerialPortEntry>>(ports);
    });
}

// Shared fixture for every test in this file: the main window shown, the search page and its
// progress dialog at hand, and registered upgrades for three models.
class SearchPageTest : public PelornFixture {
protected:
    void SetUp() override
    {
        // Set before ShowMainWindow, so no M-Bus open in the test waits out the first-open pause.
        SetMBusFirstOpenPause(milliseconds(0));
        // Starts every test with no system ports; a test adds its own through UsePorts or
        // setExtraSerialPorts.
        UsePorts({});
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        // Read only after ShowMainWindow has built the forms; the language test reads them again
        // after showing the window a second time.
        page = Forms().searchList;
        dialog = Forms().searchDevices;
        // A newer firmware for Parvik T3-80 and the two-part Lumaro; none for the others.
        for (uint16_t code : {kParvik, kTwoPart, kLocked})
            Models.Find(code)->UpdateFirmware(1, 0x010300, QStringLiteral("p.fwz"), QStringLiteral("fw.bin"), 10);
    }
    // Puts the global hooks back for the next test: the enumerator is cleared and the M-Bus
    // first-open pause is set to 2000 ms.
    void TearDown() override
    {
        platform::setSerialPortEnumerator({});
        SetMBusFirstOpenPause(milliseconds(2000));
    }

    // The menu's Search devices: the page reads the preferences and is shown.
    void OpenPage()
    {
        // The page reads global::Preferences.Search when it is shown, so every change to the
        // preferences must come before this click.
        menu->SearchButton->click();
        ASSERT_EQ(mainForm->currentPage, page);
    }

    // The page's settings for a quick search on a line: 50 ms replies, addresses from..to.
    void UseRtu(const QString& port, int from, int to, const QString& baud = QStringLiteral("19200"), int parity = 0)
    {
        // Makes a simulated line's device path show in the port lists, which the system enumerator
        // left empty in SetUp.
        platform::setExtraSerialPorts(QStringList{port});
        auto& s = global::Preferences.Search;
        s.Protocol = 0;
        s.ModbusRtu.ComPort = port;
        // A text that is not a number gives 0. A rate missing from the page's list, such as 57600,
        // leaves the list without a selection.
        s.ModbusRtu.BaudRate = uint16_t(baud.toUInt());
        s.ModbusRtu.Parity = parity;
        // 50 ms per reply keeps a walk over a range of silent addresses short.
        s.ModbusRtu.Timeout = 50;
        s.ModbusRtu.AddressFrom = uint8_t(from);
        s.ModbusRtu.AddressTo = uint8_t(to);
        OpenPage();
    }

    // The rows the last search left, or the rows a ResultTableTest put in through AddRow.
    const TFieldStructure& Result() const { return page->Result(); }
    // The device list of the configuration page, as the user reads it.
    static QStringList ConfigurationAddresses()
    {
        // Reads the list items' own texts, so the addresses come zero-padded as shown, "001" and
        // "011".
        QStringList texts;
        const ui::ListBox* list = Forms().configuration->ListBox;
        for (int i = 0; i < list->Count(); ++i)
            texts.append(list->ItemAt(i)->Text());
        return texts;
    }
    QString CellText(QLabel* column, int row) const
    {
        const QLabel* cell = page->Cell(column, row);
        return cell ? cell->text() : QStringLiteral("<none>");
    }
    // A cell holds its hint itself.
    static void ExpectFitted(const QLabel* cell, const QString& whole, bool cut)
    {
        // Checks the text and its hint together: a cut text must have the whole one in its hint,
        // and a whole one must be shown as it is.
        ExpectFittedText(cell->text(), cell->toolTip(), whole, cut);
    }

    // Both pointers are set in SetUp and stay valid for the rest of the test.
    TSearchListForm* page = nullptr;
    TSearchDevicesForm* dialog = nullptr;
    // The walks' replies are waited for tens of milliseconds, which a simulated peer misses whenever its thread
    // waits that long for a processor.
    ScopedSerialReplyWait serialReplyWait;
    // The gateway's counterpart of the serial wait, for the TCP searches.
    peers::ScopedGatewayReplyWait gatewayReplyWait;
};

// ---- the controls

TEST_F(SearchPageTest, ControlRulesFollowProtocolAndChecks)
{
    // Every case runs on the same page in turn, so each one starts from the state the previous
    // case left; the two "after" cases depend on that order.
    OpenPage();
    // Four inputs, the marks of the checks and the protocol, and the state each control should be
    // in once the protocol has been chosen.
    struct Case {
        const char* what;
        int protocol;
        bool allCombinations;
        bool secondary;
        bool modbusAll;
        bool mbusAll;
        // expected
        const char* tab;
        bool rtuListsShown, mbusListsShown, lineSettingsEnabled, allCombinationsEnabled;
        bool modbusRangeShown, modbusRangeEnabled, mbusRangeShown, mbusRangeEnabled, mbusAllEnabled;
    } cases[] = {
        {"RTU", 0, false, false, false, false, "ModbusRtuLayout", true, false, true, true, true, true, false, true,
         true},
        {"RTU, all combinations", 0, true, false, false, false, "ModbusRtuLayout", true, false, false, true, true,
         true, false, true, true},
        {"TCP after RTU keeps the RTU lists, disabled", 1, true, false, true, false, "ModbusTcpLayout", true, false,
         false, false, true, false, false, true, true},
        {"M-Bus", 2, true, false, false, false, "MBusLayout", false, true, true, false, false, true, true, true, true},
        {"M-Bus, all addresses", 2, false, false, false, true, "MBusLayout", false, true, true, false, false, true,
         true, false, true},
        {"M-Bus, secondary addressing", 2, false, true, false, false, "MBusLayout", false, true, true, false, false,
         true, true, false, false},
        {"TCP after M-Bus keeps the M-Bus lists, disabled", 1, false, false, false, false, "ModbusTcpLayout", false,
         true, false, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The marks are set before the protocol is chosen, so each expectation covers what the
        // page shows after a protocol change with those marks in place.
        page->AllCombinationsCheckBox->setChecked(c.allCombinations);
        page->SecondaryAddressingCheckBox->setChecked(c.secondary);
        page->ModbusAllAddressesCheckBox->setChecked(c.modbusAll);
        page->MBusAllAddressesCheckBox->setChecked(c.mbusAll);
        Choose(page->ProtocolComboBox, c.protocol);
        EXPECT_EQ(page->ProtocolTabControl->ActiveItem()->ItemLayout()->objectName(), QString::fromLatin1(c.tab));
        EXPECT_EQ(page->RtuBaudRateComboBox->isVisible(), c.rtuListsShown);
        EXPECT_EQ(page->RtuParityComboBox->isVisible(), c.rtuListsShown);
        EXPECT_EQ(page->MBusBaudRateComboBox->isVisible(), c.mbusListsShown);
        EXPECT_EQ(page->MBusParityComboBox->isVisible(), c.mbusListsShown);
        // The casts give the initializer list a single element type, QWidget*.
        for (QWidget* w : {static_cast<QWidget*>(page->RtuBaudRateComboBox), static_cast<QWidget*>(page->MBusBaudRateComboBox),
                           static_cast<QWidget*>(page->StopBitsComboBox)})
            EXPECT_EQ(w->isEnabled(), c.lineSettingsEnabled) << w->objectName().toStdString();
        EXPECT_EQ(page->AllCombinationsCheckBox->isEnabled(), c.allCombinationsEnabled);
        // Disabling the box, as TCP and M-Bus do, leaves its mark as it was.
        EXPECT_EQ(page->AllCombinationsCheckBox->isChecked(), c.allCombinations) << "keeps its mark";
        EXPECT_EQ(page->ModbusAddressFromSpinBox->isVisible(), c.modbusRangeShown);
        EXPECT_EQ(page->ModbusAllAddressesCheckBox->isVisible(), c.modbusRangeShown);
        EXPECT_EQ(page->ModbusAddressToSpinBox->isEnabled(), c.modbusRangeEnabled);
        EXPECT_EQ(page->MBusAddressFromSpinBox->isVisible(), c.mbusRangeShown);
        EXPECT_EQ(page->MBusAllAddressesCheckBox->isVisible(), c.mbusRangeShown);
        EXPECT_EQ(page->MBusAddressToSpinBox->isEnabled(), c.mbusRangeEnabled);
        EXPECT_EQ(page->MBusAllAddressesCheckBox->isEnabled(), c.mbusAllEnabled);
        // The "to" label shows under every protocol.
        EXPECT_TRUE(page->AddressToLabel->isVisible());
    }
}

TEST_F(SearchPageTest, AddressRangeStaysOrdered)
{
    // The Modbus pair starts at 10..20. Each step changes one box and then checks both values.
    OpenPage();
    const struct {
        const char* what;
        QSpinBox* box;
        int value;
        int from, to;
    } steps[] = {
        {"from raised above to moves to", page->ModbusAddressFromSpinBox, 30, 30, 30},
        {"to raised moves nothing", page->ModbusAddressToSpinBox, 40, 30, 40},
        {"to lowered below from moves from", page->ModbusAddressToSpinBox, 12, 12, 12},
        {"from lowered moves nothing", page->ModbusAddressFromSpinBox, 3, 3, 12},
    };
    // Sets the starting range the first step moves from.
    page->ModbusAddressFromSpinBox->setValue(10);
    page->ModbusAddressToSpinBox->setValue(20);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The page keeps the range ordered when Changed is emitted, which happens here after each
        // setValue. Trace: from set to 30 while to is 20 moves to up to 30; to set to 12 while
        // from is 30 moves from down to 12.
        s.box->setValue(s.value);
        // The steps hold QSpinBox pointers, so the cast reaches the signal of ui::SpinBox.
        Q_EMIT static_cast<ui::SpinBox*>(s.box)->Changed();
        EXPECT_EQ(page->ModbusAddressFromSpinBox->value(), s.from);
        EXPECT_EQ(page->ModbusAddressToSpinBox->value(), s.to);
    }
    // The M-Bus pair by its own names, within 1..250.
    page->MBusAddressToSpinBox->setValue(100);
    // With to at 100, from set to 250, the top of the M-Bus range, must pull to up to 250.
    page->MBusAddressFromSpinBox->setValue(250);
    Q_EMIT page->MBusAddressFromSpinBox->Changed();
    EXPECT_EQ(page->MBusAddressToSpinBox->value(), 250);
    // 12 is where the Modbus steps above left it; the M-Bus rule leaves that pair alone.
    EXPECT_EQ(page->ModbusAddressToSpinBox->value(), 12) << "the other pair stays";
}

TEST_F(SearchPageTest, InitControlsFromThePreferences)
{
    // Given out of order, so the combo's sorting is what gets checked.
    UsePorts({QStringLiteral("COM2"), QStringLiteral("COM10"), QStringLiteral("COM1")});
    auto& s = global::Preferences.Search;
    s.Protocol = 2;
    s.ModbusRtu.ComPort = QStringLiteral("COM7");  // gone: the first port
    s.ModbusRtu.BaudRate = 57600;                  // not listed: no selection
    s.ModbusRtu.Parity = 1;
    s.ModbusRtu.Timeout = 7000;                    // clamped to 5000
    s.ModbusRtu.AddressFrom = 40;
    s.ModbusRtu.AddressTo = 20;                    // below from: the range closes on it
    s.MBus.ComPort = QStringLiteral("COM2");
    s.MBus.BaudRate = 1200;
    s.MBus.AddressFrom = 5;
    s.MBus.AddressTo = 9;
    s.MBus.SecondaryAddressing = true;
    s.ModbusTcp.IpAddress = QStringLiteral("10.0.0.8:1502");
    s.ModbusTcp.ReadTimeout = 900;
    // The page reads each of these preferences into its controls when it is shown.
    OpenPage();

    QStringList ports;
    for (int i = 0; i < page->RtuComPortComboBox->count(); ++i)
        ports << page->RtuComPortComboBox->itemText(i);
    // Text order puts "COM10" before "COM2", because the comparison is by character and not by
    // number.
    EXPECT_EQ(ports, Strings({"COM1", "COM10", "COM2"})) << "text order";
    // COM7 is not among the ports, so the first port in text order is selected.
    EXPECT_EQ(page->RtuComPortComboBox->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(page->MBusComPortComboBox->currentText(), QStringLiteral("COM2"));
    // 57600 is not in the list, so nothing is selected; the stored preference stays as it was,
    // which the unlisted-rate test checks.
    EXPECT_EQ(page->RtuBaudRateComboBox->currentIndex(), -1);
    EXPECT_EQ(page->MBusBaudRateComboBox->currentText(), QStringLiteral("1200"));
    EXPECT_EQ(page->RtuParityComboBox->currentText(), QStringLiteral("odd"));
    // Even parity shows on the M-Bus list although no M-Bus parity was set.
    EXPECT_EQ(page->MBusParityComboBox->currentText(), QStringLiteral("even"));
    EXPECT_EQ(page->StopBitsComboBox->currentText(), QStringLiteral("1"));
    EXPECT_EQ(page->RtuTimeoutSpinBox->value(), 5000);
    EXPECT_EQ(page->TcpTimeoutSpinBox->value(), 900);
    EXPECT_EQ(page->IpAddressTextBox->text(), QStringLiteral("10.0.0.8:1502"));
    // Trace: from 40 and to 20 come in, and the range closes on to, giving 20..20.
    EXPECT_EQ(page->ModbusAddressFromSpinBox->value(), 20);
    EXPECT_EQ(page->ModbusAddressToSpinBox->value(), 20);
    EXPECT_EQ(page->MBusAddressFromSpinBox->value(), 5);
    EXPECT_EQ(page->MBusAddressToSpinBox->value(), 9);
    EXPECT_EQ(page->ProtocolTabControl->ActiveItem()->ItemLayout(), page->MBusLayout);
    // Secondary addressing disables both the all-addresses check and the M-Bus range.
    EXPECT_FALSE(page->MBusAllAddressesCheckBox->isEnabled()) << "secondary addressing";
    EXPECT_FALSE(page->MBusAddressFromSpinBox->isEnabled());
    EXPECT_EQ(page->focusWidget(), page->SearchButton);
    // Before the first search the table, its label and both buttons are hidden.
    EXPECT_FALSE(page->TablePanel->isVisible() || page->ResultLabel->isVisible() ||
                 page->ContinueButton->isVisible() || page->FirmwareButton->isVisible())
        << "nothing of a result before the first search";

    // Refresh with the chosen port gone: the first remaining port; none left: no selection.
    Choose(page->RtuComPortComboBox, 2);
    // The refresh lists COM10 and COM3, and COM2 is gone, so the first remaining port in text
    // order, COM10, is selected.
    UsePorts({QStringLiteral("COM10"), QStringLiteral("COM3")});
    page->RtuRefreshComPortsButton->click();
    EXPECT_EQ(page->RtuComPortComboBox->currentText(), QStringLiteral("COM10"));
    // The RTU refresh refills the M-Bus list as well, so both combos show the same two ports.
    EXPECT_EQ(page->MBusComPortComboBox->count(), 2);
    UsePorts({});
    // The M-Bus refresh with no ports empties the RTU list too, which leaves it with no selection.
    page->MBusRefreshComPortsButton->click();
    EXPECT_EQ(page->RtuComPortComboBox->currentIndex(), -1);
    EXPECT_EQ(page->MBusComPortComboBox->count(), 0);
}

// ---- the search built from the settings

TEST_F(SearchPageTest, SearchButtonStoresTheSettingsAndBuildsTheSearch)
{
    auto& s = global::Preferences.Search;
    // The address list a secondary M-Bus search carries: empty.
    const std::vector<uint8_t> none;
    // Both ends included: span(3, 5) is {3, 4, 5}.
    const auto span = [](int from, int to) {
        std::vector<uint8_t> list;
        for (int a = from; a <= to; ++a)
            list.push_back(uint8_t(a));
        return list;
    };
    // The settings a case changes, and what the dialog was handed: channel fields, the two masks
    // as the dialog reports them, the address list, and how the walk ended.
    struct Case {
        const char* what;
        std::function<void()> set;
        int protocol;
        QString ipAddress;
        int port;
        uint16_t baud;
        int parity;
        uint32_t baudMask, parityMask;
        std::vector<uint8_t> addresses;
        QString ended;
    } cases[] = {
        {"RTU, one combination", [&] { s.ModbusRtu.BaudRate = 9600; s.ModbusRtu.Parity = 2; }, 0, {}, 0, 9600, 2,
         32, 4, span(3, 5), QStringLiteral("An error occurred accessing to COM port")},
        {"RTU, all combinations, all addresses",
         [&] { s.ModbusRtu.AllCombinations = true; s.ModbusRtu.AllAddresses = true; }, 0, {}, 0, 0xFFFF, -1, 0xF0, 7,
         span(1, 255), QStringLiteral("An error occurred accessing to COM port")},
        {"TCP with a port", [&] { s.Protocol = 1; s.ModbusTcp.IpAddress = QStringLiteral("127.0.0.1:1"); }, 1,
         QStringLiteral("127.0.0.1"), 1, 300, 0, 1, 1, span(3, 5),
         QStringLiteral("An error occurred connecting to the Modbus TCP gateway")},
        {"TCP without a port: 502", [&] { s.Protocol = 1; s.ModbusTcp.IpAddress = QStringLiteral(" 127.0.0.1 "); },
         1, QStringLiteral("127.0.0.1"), 502, 300, 0, 1, 1, span(3, 5),
         QStringLiteral("An error occurred connecting to the Modbus TCP gateway")},
        {"TCP port 0 fails as the gateway", [&] { s.Protocol = 1; s.ModbusTcp.IpAddress = QStringLiteral("127.0.0.1:0"); },
         1, QStringLiteral("127.0.0.1"), 0, 300, 0, 1, 1, span(3, 5),
         QStringLiteral("An error occurred connecting to the Modbus TCP gateway")},
        {"TCP, no host", [&] { s.Protocol = 1; s.ModbusTcp.IpAddress.clear(); s.ModbusRtu.AllAddresses = true; }, 1,
         QString(), 502, 300, 0, 1, 1, span(1, 255),
         QStringLiteral("An error occurred connecting to the Modbus TCP gateway")},
        {"M-Bus by primary address", [&] { s.Protocol = 2; s.MBus.BaudRate = 300; }, 2, {}, 0, 300, 2, 1, 4,
         span(7, 8), QStringLiteral("An error occurred accessing to COM port")},
        {"M-Bus, all addresses", [&] { s.Protocol = 2; s.MBus.AllAddresses = true; }, 2, {}, 0, 2400, 2, 8, 4,
         span(1, 250), QStringLiteral("An error occurred accessing to COM port")},
        {"M-Bus by secondary address: no list", [&] { s.Protocol = 2; s.MBus.SecondaryAddressing = true; }, 2, {}, 0,
         2400, 2, 8, 4, none, QStringLiteral("An error occurred accessing to COM port")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared preferences and the same three bases, so nothing carries
        // over from the case before.
        s = {};
        // The bases give the 3..5 Modbus range and the 7..8 M-Bus range that cases not asking for
        // all addresses expect.
        s.ModbusRtu = {QString(), 19200, 0, 50, false, 3, 5, false};
        s.ModbusTcp = {QString(), 300, 1, 15, false};
        s.MBus = {QString(), 2400, false, 7, 8, false};
        c.set();
        // A copy taken before the page runs, to compare with what the Search click stores.
        const global::TPreferences::TSearch before = s;
        OpenPage();
        const SearchOutcome run = RunSearch(*page);
        // The dialog opened, so the page took the settings; its params are checked before the
        // walk's ending.
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(run.params.Channel.Protocol, c.protocol);
        EXPECT_EQ(run.params.Channel.IpAddress, c.ipAddress);
        EXPECT_EQ(run.params.Channel.TcpPort, c.port);
        EXPECT_EQ(run.params.Channel.BaudRate, c.baud);
        EXPECT_EQ(run.params.Channel.Parity, c.parity);
        // Secondary addressing reaches the channel only for M-Bus, whatever the stored flag says.
        EXPECT_EQ(run.params.Channel.SecondaryAddressing, before.MBus.SecondaryAddressing && c.protocol == 2);
        EXPECT_EQ(run.baudMask, c.baudMask);
        EXPECT_EQ(run.parityMask, c.parityMask);
        // All addresses gives 1..255 for Modbus and 1..250 for M-Bus.
        EXPECT_EQ(run.params.Addresses, c.addresses);
        EXPECT_EQ(run.addressText, c.ended) << "no port, or nothing on the gateway's port";
        EXPECT_EQ(s.Protocol, before.Protocol) << "stored";
        EXPECT_EQ(s.ModbusTcp.IpAddress, before.ModbusTcp.IpAddress);
        // The Modbus range is kept in the RTU preferences and copied to the TCP ones on Search.
        EXPECT_EQ(s.ModbusTcp.AddressFrom, s.ModbusRtu.AddressFrom) << "the Modbus range goes to both";
    }
}

TEST_F(SearchPageTest, AnUnlistedBaudRateIsKeptAndRefusesOnlyASearchThatNeedsIt)
{
    // Popups records every message box shown while it lives, in order.
    Popups popups;
    auto& s = global::Preferences.Search;
    s.ModbusRtu.BaudRate = 57600;
    s.MBus.BaudRate = 2400;
    s.ModbusTcp.IpAddress = QStringLiteral("127.0.0.1:1");
    OpenPage();
    // A change made on the page, to show that the rest of the settings is stored even when the
    // search is refused.
    page->RtuTimeoutSpinBox->setValue(700);
    // Without a selected rate an RTU search is refused with a message, and the dialog never opens.
    EXPECT_FALSE(RunSearch(*page).shown) << "Modbus RTU needs the list";
    EXPECT_EQ(popups.texts, Strings({"Please select a baud rate."}));
    // The refusal does not overwrite the stored rate with the empty selection.
    EXPECT_EQ(s.ModbusRtu.BaudRate, 57600) << "kept";
    EXPECT_EQ(s.ModbusRtu.Timeout, 700) << "the rest is stored";

    // All combinations make the walk choose the rates itself, so the missing selection no longer
    // blocks the search.
    page->AllCombinationsCheckBox->setChecked(true);
    EXPECT_TRUE(RunSearch(*page).shown) << "all combinations do not read the list";
    page->AllCombinationsCheckBox->setChecked(false);
    Choose(page->ProtocolComboBox, 1);
    EXPECT_TRUE(RunSearch(*page).shown) << "Modbus TCP does not read it";
    // The two searches that do not need the list add no message to the first one.
    EXPECT_EQ(popups.texts.size(), 1);
    EXPECT_EQ(s.ModbusRtu.BaudRate, 57600);
}

// ---- the progress dialog on a meter line

class SearchRtuTest : public SearchPageTest {
protected:
    // Every test of this class runs the line with pacing -1 unless it sets a different pacing
    // itself; the progress tests set 19200 to slow the replies enough for the dialog's texts to be
    // seen.
    void SetUp() override
    {
        SearchPageTest::SetUp();
        line.line().setPacing(-1);
    }
    // A line of the test's own, with no meters until the test adds them.
    peers::MeterLineSim line;
};

TEST_F(SearchRtuTest, OneCombinationIsReachedAfterTheSkippedOnesAndEndsCompletedWithNothing)
{
    // A single combination of 38400 bps and even parity: the walk makes one pass, shown in passes
    // and in the dialog's text.
    UseRtu(line.devicePath(), 1, 3, QStringLiteral("38400"), 2);
    const SearchOutcome run = RunSearch(*page);
    EXPECT_EQ(run.paramsText,
              QStringLiteral("Searching Modbus RTU devices on %1 (baud rate: 38400 bps, parity: even)").arg(line.devicePath()));
    EXPECT_EQ(run.passes.size(), 1);
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed"));
    // The bar counts the addresses probed: 3 of the 3 in the range 1..3.
    EXPECT_EQ(run.bar, 3);
    EXPECT_EQ(run.barMax, 3);
    EXPECT_EQ(run.resultText, QStringLiteral("Devices found: 0"));
    EXPECT_EQ(Result().Count, 0);
    EXPECT_TRUE(page->ResultLabel->isVisible());
    EXPECT_EQ(page->ResultLabel->text(), QStringLiteral("Devices found: 0"));
    // An empty result hides the table and both buttons but still shows the count.
    EXPECT_FALSE(page->TablePanel->isVisible() || page->ContinueButton->isVisible() ||
                 page->FirmwareButton->isVisible())
        << "an empty result hides the table and both buttons";
}

TEST_F(SearchRtuTest, AllCombinationsStopAtTheFirstPassWithARow)
{
    // Meters at two different rates, so the walk over all combinations finds the first one and
    // ends before it reaches the other.
    line.addMeter(IdentifiedMeter(2, kParvik, 9600));
    line.addMeter(IdentifiedMeter(3, kLumaro, 38400));
    UseRtu(line.devicePath(), 1, 4);
    page->AllCombinationsCheckBox->setChecked(true);
    // The walk ends after the first pass that left a row; the result's channel is the one that
    // pass used.
    const SearchOutcome run = RunSearch(*page);
    EXPECT_EQ(run.paramsText, QStringLiteral("Searching Modbus RTU devices on %1 (baud rate: 9600 bps, parity: none)")
                                  .arg(line.devicePath()));
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed"));
    ASSERT_EQ(Result().Count, 1) << "38400 is never tried";
    EXPECT_EQ(Result().Rows[0].Address, 2);
    EXPECT_EQ(Result().Channel.BaudRate, 9600) << "the channel of the pass that found it";
    EXPECT_EQ(Result().Channel.Parity, 0);
    EXPECT_EQ(Result().Channel.ComPort, line.devicePath());

    // A row with an error status ends the walk as well.
    line.line().clearRequests();
    // A meter at 4800 that refuses its session answers in a pass before the 9600 one, so the walk
    // ends there with an error row and never reaches the Parvik at 9600.
    peers::Meter refused = IdentifiedMeter(1, kParvik, 4800);
    refused.session = peers::Meter::SessionBehaviour::Refuse;
    line.addMeter(refused);
    const SearchOutcome second = RunSearch(*page);
    ASSERT_EQ(Result().Count, 1);
    EXPECT_EQ(Result().Rows[0].Status, fdsAlienDevice);
    // The dialog counts failed rows apart from the good ones; the page's label shows only the good
    // count.
    EXPECT_EQ(second.resultText, QStringLiteral("Devices found: 0, failed: 1"));
    EXPECT_EQ(Result().Channel.BaudRate, 4800);
    EXPECT_EQ(page->ResultLabel->text(), QStringLiteral("Devices found: 0"));
    EXPECT_TRUE(page->TablePanel->isVisible());
    EXPECT_TRUE(page->ContinueButton->isVisible());
    // The table and Continue show, but Continue stays disabled because no row can go on to the
    // configuration.
    EXPECT_FALSE(page->ContinueButton->isEnabled()) << "only error rows";
}

TEST_F(SearchRtuTest, ProgressTextsCountTheProbedAddressAsRemaining)
{
    line.addMeter(IdentifiedMeter(5, kParvik));
    // 19200 pacing slows the replies, so a poll sees each address's text before the next one
    // replaces it.
    line.line().setPacing(19200);
    UseRtu(line.devicePath(), 4, 9);
    QStringList seen;
    // Returning false keeps act running on every poll until the walk ends, so every text that
    // stays up for at least one poll is seen.
    const SearchOutcome run = RunSearch(*page, [&](TSearchDevicesForm& d) {
        const QString text = d.AddressLabel->text();
        if (!text.isEmpty() && (seen.isEmpty() || seen.last() != text))
            seen << text;
        return false;
    });
    ASSERT_FALSE(seen.isEmpty());
    // Trace for 4..9: the address being probed counts as remaining, so at 4 the remaining count is
    // 9 - 4 + 1 = 6, and at 9 it is 1.
    EXPECT_EQ(seen.first(), QStringLiteral("Searching device at address 4, remaining 6"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Searching device at address 9, remaining 1"))) << seen.join(u'|').toStdString();
    EXPECT_EQ(run.resultText, QStringLiteral("Devices found: 1"));
    // The bar ends at the six addresses of the range.
    EXPECT_EQ(run.bar, 6);
}

// For each way of aborting, a search over 1..60 with one meter at 1 is stopped once that meter is
// found; the rows found so far must stay.
TEST_F(SearchRtuTest, AbortKeepsTheRowsFoundSoFar)
{
    line.addMeter(IdentifiedMeter(1, kParvik));
    line.line().setPacing(19200);
    // The button, Escape, the title bar's close: each asks for the abort once; a second click changes nothing.
    const std::function<void(TSearchDevicesForm&)> ways[] = {
        [](TSearchDevicesForm& d) { d.AbortButton->click(); d.AbortButton->click(); },
        [](TSearchDevicesForm& d) {
            // Escape is sent straight to the dialog, so it is handled before sendEvent returns.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &escape);
        },
        [](TSearchDevicesForm& d) { d.CloseButton->click(); },
    };
    for (const auto& way : ways) {
        // Opening the page again for each way gives a fresh walk, so earlier ways do not shape the
        // next one.
        UseRtu(line.devicePath(), 1, 60);
        const SearchOutcome run = RunSearch(*page, [&](TSearchDevicesForm& d) {
            // Waits until the first row is in, so the abort comes after something was found.
            if (!d.ResultLabel->text().startsWith(QStringLiteral("Devices found: 1")))
                return false;
            way(d);
            // The dialog stays open and says it is aborting; it only ends after the running pass
            // stops.
            EXPECT_TRUE(d.isVisible()) << "never closes during a pass";
            EXPECT_EQ(d.AddressLabel->text(), QStringLiteral("Aborting procedure, please wait..."));
            // True stops act from being offered the dialog again, so each way acts only once.
            return true;
        });
        EXPECT_EQ(run.addressText, QStringLiteral("Procedure aborted by user"));
        // Trace: an abort after address 1 ends well before the bar reaches 60.
        EXPECT_LT(run.bar, 60);
        ASSERT_EQ(Result().Count, 1);
        EXPECT_EQ(CellText(page->TableAddressLabel, 0), QStringLiteral("1"));
        // The row found before the abort can still go on to the configuration.
        EXPECT_TRUE(page->ContinueButton->isEnabled());
    }
}

TEST_F(SearchRtuTest, AbortBetweenPassesEndsWithTheLastPassText)
{
    // One address with all combinations: each pass is short, and passes follow one another.
    UseRtu(line.devicePath(), 1, 1);
    page->AllCombinationsCheckBox->setChecked(true);
    // Two phases: first the tick interval is slowed during pass one, then the abort goes in once
    // no pass runs while the timer still ticks, which is the gap before the next pass.
    bool slowed = false;
    const SearchOutcome run = RunSearch(*page, [&](TSearchDevicesForm& d) {
        // The walk's ticks slowed down during the first pass, so the abort lands between it and the second.
        if (!slowed) {
            slowed = d.PassRunning();
            if (slowed)
                d.UpdateTimer->setInterval(300);
            return false;
        }
        // Waits for the moment between passes; a pass still running or a stopped timer is not that
        // moment.
        if (d.PassRunning() || !d.UpdateTimer->isActive())
            return false;
        d.CloseButton->click();
        // The interval goes back to 1 ms so the end comes quickly after the abort.
        d.UpdateTimer->setInterval(1);
        return true;
    });
    // An abort between passes ends with the finished pass's own ending text, not the abort's.
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed")) << "the last pass's text";
    EXPECT_EQ(run.paramsText, QStringLiteral("Searching Modbus RTU devices on %1 (baud rate: 4800 bps, parity: none)")
                                  .arg(line.devicePath()))
        << "no pass after the abort";
}

TEST_F(SearchRtuTest, ANewSearchShowsItsTableFromTheTop)
{
    // Twelve meters make the table taller than its scroll box.
    for (int unit = 1; unit <= 12; ++unit)
        line.addMeter(IdentifiedMeter(unit, kParvik));
    UseRtu(line.devicePath(), 1, 12);
    RunSearch(*page);
    ASSERT_EQ(Result().Count, 12);
    QScrollBar* bar = page->ScrollBox->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the table is taller than its box";
    // Scrolled to the bottom so the next search has to bring the view back.
    bar->setValue(bar->maximum());
    QLabel* first = page->Cell(page->TableAddressLabel, 0);
    ASSERT_TRUE(first->visibleRegion().isEmpty()) << "scrolled past the first row";

    // The second search rebuilds the table; the first row's cell is looked up again because the
    // rebuild makes new ones.
    RunSearch(*page);
    ASSERT_EQ(Result().Count, 12);
    EXPECT_EQ(bar->value(), 0);
    first = page->Cell(page->TableAddressLabel, 0);
    // The first row's whole rectangle is on screen, not only part of it.
    EXPECT_EQ(first->visibleRegion().boundingRect(), first->rect()) << "the first row is seen whole";
}

TEST_F(SearchRtuTest, ALineHungUpMidSearchShowsThePortErrorAndKeepsItsRows)
{
    line.addMeter(IdentifiedMeter(1, kParvik));
    // Slowed replies give act time to hang the line up after the first find and before the walk
    // over 1..40 ends.
    line.line().setPacing(19200);
    UseRtu(line.devicePath(), 1, 40);
    const SearchOutcome run = RunSearch(*page, [&](TSearchDevicesForm& d) {
        if (!d.ResultLabel->text().startsWith(QStringLiteral("Devices found: 1")))
            return false;
        // The hang-up ends the walk with the port error, and the row found before it stays.
        line.line().hangUp();
        return true;
    });
    EXPECT_EQ(run.addressText, QStringLiteral("An error occurred accessing to COM port"));
    EXPECT_EQ(Result().Count, 1);
    EXPECT_TRUE(page->TablePanel->isVisible());
}

// ---- the result table, from a result set as the search leaves it

class ResultTableTest : public SearchPageTest {
protected:
    // Appends a row as a search would leave it: Count grows by one and the counters follow the
    // status and flags. The row is cleared first so nothing from an earlier table remains in it.
    TFieldDevice& AddRow(int address, uint16_t objectCode, int32_t status, uint32_t flags = 0)
    {
        TFieldStructure& r = page->Result();
        // Rows is indexed by Count, so rows are added in call order and Count always equals the
        // number added.
        TFieldDevice& row = r.Rows[size_t(r.Count++)];
        row = {};
        row.Class = 1;
        row.Address = uint8_t(address);
        row.ObjectCode = objectCode;
        // The row points at the model Models has for the code; an unknown code gives whatever Find
        // returns for it.
        row.Model = Models.Find(objectCode);
        row.ProductName = QStringLiteral("P%1").arg(address);
        row.IdCode = 0x24060000u + uint32_t(address);
        row.FirmwareId = 1;
        row.FirmwareVersion = 0x010203;
        row.Flags = flags;
        row.Status = status;
        // Statuses below 3 count as good rows. With the six such rows in the cell test, the label
        // reads "Devices found: 6".
        if (status < 3)
            ++r.GoodCount;
        // Only rows flagged with an offer count toward UpgradeCount, which decides whether the
        // Update FW button and the select-all box are enabled.
        if (flags & ffUpgradeOffered)
            ++r.UpgradeCount;
        return row;
    }
    void SetUp() override
    {
        // The page is opened first, so the controls are set up before the result is cleared and
        // filled by hand.
        SearchPageTest::SetUp();
        OpenPage();
        page->Result() = {};
    }
};

TEST_F(ResultTableTest, CellsShowEachStatusAndFirmware)
{
    // Flags of a row whose version was read and whose model is registered.
    const uint32_t read = ffVersionRead | ffRegistered;
    AddRow(1, kParvik, fdsOutdatedFw, read | ffOlder | ffUpgradeOffered);
    AddRow(2, kLumaro, fdsOk, read | ffUpToDate);
    // The two-part meter at 10 and 11: parts 1 and 2 share one table row.
    TFieldDevice& first = AddRow(10, kTwoPart, fdsOk, read | ffUpToDate);
    first.Part = 1;
    AddRow(11, kTwoPart, fdsOk, read | ffUpToDate).Part = 2;
    // A first part without its second part at 20.
    AddRow(20, kTwoPart, fdsIncompleteId, read | ffUpToDate).Part = 1;
    AddRow(3, kLocked, fdsOk, read | ffUpToDate | ffNoUpgrade);
    // A row with nothing identified: no model, no id, no firmware id.
    TFieldDevice& alien = AddRow(5, 0, fdsAlienDevice);
    alien.ProductName = QStringLiteral("-");
    alien.IdCode = 0;
    alien.FirmwareId = 0;
    AddRow(6, kUnknown, fdsInvalidModel, ffVersionRead);
    // A registered model with version 0, shown as "0.0.0" in the failing style.
    TFieldDevice& noVersion = AddRow(7, kParvik, fdsInvalidFw, ffRegistered);
    noVersion.FirmwareVersion = 0;
    // A secondary-address row: the address cell shows SecondaryAddress in hex, "2406000A", rather
    // than the primary address 0.
    TFieldDevice& secondary = AddRow(0, kParvik, fdsBusConflict);
    secondary.SecondaryAddress = 0x2406000a;
    secondary.FirmwareId = 0;
    page->ShowResults();

    EXPECT_EQ(page->ResultLabel->text(), QStringLiteral("Devices found: 6"));
    // Rows are result indexes; index 3, the second part, has no row of its own and is left out.
    struct Expected {
        int row;
        const char* address;
        const char* model;
        const char* name;
        const char* id;
        const char* result;
        const char* resultStyle;
        const char* firmware;
        const char* firmwareStyle;
        bool locked;
        bool box;
    } expected[] = {
        {0, "1", "P1", "Three-phase energy meter, direct 80 A, tariff and pulse inputs", "2406-0001",
         " firmware is outdated", "LabelTableCellOkStyle", "1.2.3 \u2192 1.3.0", "LabelTableCellFirmwareStyle", false,
         true},
        {1, "2", "P2", "Multifunction meter, basic, 5 A input", "2406-0002", " ", "LabelTableCellOkStyle", "1.2.3",
         "LabelTableCellFirmwareOkStyle", false, false},
        {2, "10", "P10", "Multifunction meter, standard, two meters in one housing", "2406-000A", " ",
         "LabelTableCellOkStyle", "1.2.3", "LabelTableCellFirmwareOkStyle", false, false},
        {4, "20", "P20", "Multifunction meter, standard, two meters in one housing", "2406-0014",
         " Incomplete identification", "LabelTableCellOkStyle", "1.2.3", "LabelTableCellFirmwareOkStyle", false,
         false},
        {5, "3", "P3", "Three-phase energy meter for transformers, direct energies", "2406-0003", " ",
         "LabelTableCellOkStyle", "1.2.3", "LabelTableCellFirmwareOkStyle", true, false},
        {6, "5", "-", "-", "-", " Unidentifiable device", "LabelTableCellErrorStyle", "-",
         "LabelTableCellFirmwareStyle", false, false},
        {7, "6", "P6", "-", "2406-0006", " Invalid model", "LabelTableCellErrorStyle", "1.2.3",
         "LabelTableCellFirmwareStyle", false, false},
        {8, "7", "P7", "Three-phase energy meter, direct 80 A, tariff and pulse inputs", "2406-0007",
         " Firmware is invalid", "LabelTableCellErrorStyle", "0.0.0", "LabelTableCellFirmwareKoStyle", false, false},
        {9, "2406000A", "P0", "Three-phase energy meter, direct 80 A, tariff and pulse inputs", "2406-0000",
         " Bus conflict or collision", "LabelTableCellErrorStyle", "-", "LabelTableCellFirmwareStyle", false, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.row);
        // Parts of a two-part model take a double-height row.
        const QString address = QString::number(e.row) + (e.row == 2 || e.row == 4 ? QStringLiteral("_1") : QString());
        auto* addressCell = page->TablePanel->findChild<QLabel*>(QStringLiteral("TableAddressLabel") + address);
        ASSERT_NE(addressCell, nullptr);
        EXPECT_EQ(addressCell->text(), QString::fromLatin1(e.address));
        EXPECT_EQ(CellText(page->TableModelIdLabel, e.row), QString::fromLatin1(e.model));
        EXPECT_EQ(CellText(page->TableModelNameLabel, e.row), QString::fromUtf8(e.name));
        EXPECT_EQ(CellText(page->TableIdCodeLabel, e.row), QString::fromLatin1(e.id));
        QLabel* result = page->Cell(page->TableResultLabel, e.row);
        EXPECT_EQ(result->text(), QString::fromLatin1(e.result));
        EXPECT_EQ(ui::StyleLookup(result), QString::fromLatin1(e.resultStyle));
        QLabel* firmware = page->Cell(page->TableFirmwareLabel, e.row);
        EXPECT_EQ(firmware->text(), QString::fromUtf8(e.firmware));
        EXPECT_EQ(ui::StyleLookup(firmware), QString::fromLatin1(e.firmwareStyle));
        EXPECT_EQ(ui::PartVisible(firmware, QStringLiteral("locked")), e.locked);
        EXPECT_EQ(page->RowCheckBox(e.row) != nullptr, e.box);
    }
    // A result with a status has a hint; an OK result has none.
    EXPECT_EQ(page->Cell(page->TableResultLabel, 0)->toolTip(),
              QStringLiteral("Firmware of the device is outdated, please upgrade it."));
    EXPECT_EQ(page->Cell(page->TableResultLabel, 1)->toolTip(), QString()) << "OK has no hint";

    // The two-part meter: one double-height row, the second part's address in the lower cell.
    QLabel* upper = page->TablePanel->findChild<QLabel*>(QStringLiteral("TableAddressLabel2_1"));
    QLabel* lower = page->TablePanel->findChild<QLabel*>(QStringLiteral("TableAddressLabel2_2"));
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(lower->text(), QStringLiteral("11"));
    // The lower cell sits right under the upper one, and the model cell spans both.
    EXPECT_EQ(lower->y(), upper->y() + upper->height());
    EXPECT_EQ(page->Cell(page->TableModelIdLabel, 2)->height(), 2 * upper->height());
    EXPECT_EQ(page->Cell(page->TableModelIdLabel, 3), nullptr) << "the second part makes no row";
    // The row after the pair starts below the lower address cell.
    EXPECT_EQ(page->Cell(page->TableModelIdLabel, 4)->y(), lower->y() + lower->height());
    QLabel* unpaired = page->TablePanel->findChild<QLabel*>(QStringLiteral("TableAddressLabel4_2"));
    // The part at 20 has no second part but its row is still double, with "-" for the missing
    // address.
    ASSERT_NE(unpaired, nullptr) << "an unpaired part keeps the double row of its model";
    EXPECT_EQ(unpaired->text(), QStringLiteral("-"));
}

TEST_F(ResultTableTest, FirmwareBoxesStandInTheMiddleOfTheirRows)
{
    const uint32_t offered = ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered;
    AddRow(1, kParvik, fdsOutdatedFw, offered);
    // Only the first part carries the offer; the row's check box comes from it, and the double row
    // is centred as a whole.
    AddRow(10, kTwoPart, fdsOutdatedFw, offered).Part = 1;
    AddRow(11, kTwoPart, fdsOutdatedFw, ffVersionRead | ffRegistered | ffOlder).Part = 2;
    page->ShowResults();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const QLabel* cell = page->Cell(page->TableFirmwareLabel, row);
        const ui::CheckBox* box = page->RowCheckBox(row);
        ASSERT_TRUE(cell && box);
        // The box's vertical centre matches the cell's, for the single row and for the double row
        // alike.
        EXPECT_EQ(box->geometry().center().y(), cell->rect().center().y());
    }
    EXPECT_EQ(page->Cell(page->TableFirmwareLabel, 1)->height(), 2 * page->Cell(page->TableFirmwareLabel, 0)->height())
        << "the two-part meter's row is double";
}

// A version with its upgrade target is centred in its cell and keeps clear of the row's check box: one too wide for
// the room left of the box is cut at its end and shows whole in the hint.
TEST_F(ResultTableTest, AFirmwareTextTooWideToClearTheBoxIsCutAndWholeInTheHint)
{
    const uint32_t offered = ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered;
    // A registered 12.11.0 for Lumaro makes "12.10.10 → 12.11.0" too wide for the room left of the
    // box.
    Models.Find(kLumaro)->UpdateFirmware(1, 0x0C0B00, QStringLiteral("l.fwz"), QStringLiteral("fw.bin"), 10);
    AddRow(1, kParvik, fdsOutdatedFw, offered);
    AddRow(2, kLumaro, fdsOutdatedFw, offered).FirmwareVersion = 0x0C0A0A;
    // The same version without an offer shows without the arrow and has no box, so it has the
    // whole cell.
    AddRow(3, kLumaro, fdsOk, ffVersionRead).FirmwareVersion = 0x0C0A0A;
    page->ShowResults();
    struct Case {
        int row;
        const char* whole;
        bool box;
        bool cut;
    } cases[] = {
        {0, "1.2.3 \u2192 1.3.0", true, false},
        {1, "12.10.10 \u2192 12.11.0", true, true},
        {2, "12.10.10", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QLabel* cell = page->Cell(page->TableFirmwareLabel, c.row);
        ASSERT_NE(cell, nullptr);
        const ui::CheckBox* box = page->RowCheckBox(c.row);
        ASSERT_EQ(box != nullptr, c.box);
        ExpectFitted(cell, QString::fromUtf8(c.whole), c.cut);
        const QRect inner = cell->contentsRect();
        // The centred text's right end: left + (width + advance) / 2. Trace: width 100 and advance
        // 60 give left + 80.
        const int textRight = inner.left() + (inner.width() + cell->fontMetrics().horizontalAdvance(cell->text())) / 2;
        // With no box the limit is the cell's inner right edge.
        EXPECT_LE(textRight, box ? box->x() : inner.right() + 1) << "the text's end in sight";
    }
}

// A model description takes the lines its row has room for: one with more lines is cut at the end of the last line
// it has and shows whole in the hint, where a cell centred on its height would lose its first and last lines.
TEST_F(ResultTableTest, ADescriptionWithMoreLinesThanItsRowHoldsIsCutAtTheEndAndWholeInTheHint)
{
    constexpr uint16_t kFourWirePanel = 0x7185;   // three lines in the column
    constexpr uint16_t kTwoPartExtended = 0x7195; // three lines too, on a double-height row
    AddRow(1, kParvik, fdsOk);
    AddRow(2, kFourWirePanel, fdsOk);
    AddRow(10, kTwoPartExtended, fdsOk).Part = 1;
    AddRow(11, kTwoPartExtended, fdsOk).Part = 2;
    page->ShowResults();
    struct Case {
        int row;
        uint16_t model;
        bool cut;
    } cases[] = {
        {0, kParvik, false},
        {1, kFourWirePanel, true},
        {2, kTwoPartExtended, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QLabel* cell = page->Cell(page->TableModelNameLabel, c.row);
        ASSERT_NE(cell, nullptr);
        ExpectFitted(cell, Models.Find(c.model)->Description, c.cut);
        // The room the text wraps in leaves out the indent on the left.
        const QRect room = cell->contentsRect().adjusted(cell->indent(), 0, 0, 0);
        // Word-wrapped, the shown text must fit the row's height, so no line is lost above or
        // below.
        EXPECT_LE(cell->fontMetrics().boundingRect(room, Qt::TextWordWrap, cell->text()).height(), room.height())
            << "every line in sight";
    }
}

TEST_F(ResultTableTest, FirmwareChoiceAndButtons)
{
    const uint32_t offered = ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered;
    // Three offered rows around a row with no offer, at index 1.
    AddRow(1, kParvik, fdsOutdatedFw, offered);
    AddRow(2, kLumaro, fdsOk, ffVersionRead);
    AddRow(3, kParvik, fdsOutdatedFw, offered);
    AddRow(4, kParvik, fdsOutdatedFw, offered);
    page->ShowResults();

    EXPECT_TRUE(page->AllFirmwareCheckBox->isChecked() && page->AllFirmwareCheckBox->isEnabled());
    EXPECT_TRUE(page->FirmwareButton->isEnabled());
    for (int row : {0, 2, 3})
        EXPECT_TRUE(page->RowCheckBox(row)->isChecked()) << "checked after every rebuild";

    // The select-all mark, how opaque its checkmark is, and whether the button is enabled, read
    // together.
    const auto state = [this] {
        return std::tuple{page->AllFirmwareCheckBox->isChecked(), TSearchListForm::CheckmarkOpacity(page->AllFirmwareCheckBox),
                          page->FirmwareButton->isEnabled()};
    };
    page->RowCheckBox(2)->click();
    // One row unchecked leaves select-all checked with a half-opaque mark, meaning some rows and
    // not all.
    EXPECT_EQ(state(), std::tuple(true, 0.5, true)) << "a partial choice";
    page->ShowResults();
    EXPECT_EQ(state(), std::tuple(true, 1.0, true)) << "a rebuild checks every box again";
    page->RowCheckBox(2)->click();
    page->RowCheckBox(0)->click();
    page->RowCheckBox(3)->click();
    // Every box unchecked clears select-all and disables Update FW.
    EXPECT_EQ(state(), std::tuple(false, 1.0, false)) << "nothing chosen";
    // Select-all checks every row box again and gives back the full mark.
    page->AllFirmwareCheckBox->click();
    EXPECT_EQ(state(), std::tuple(true, 1.0, true));
    for (int row : {0, 2, 3})
        EXPECT_TRUE(page->RowCheckBox(row)->isChecked());
    EXPECT_TRUE(ui::FindStylePart(page->RowCheckBox(0), QStringLiteral("checkmark"))->isVisibleTo(page->RowCheckBox(0)));
    // A second click unchecks every row and disables the button once more.
    page->AllFirmwareCheckBox->click();
    EXPECT_FALSE(page->RowCheckBox(0)->isChecked());
    EXPECT_FALSE(page->FirmwareButton->isEnabled());

    // Without an offer the select-all box is off and disabled, and so is the button.
    page->Result() = {};
    AddRow(1, kLumaro, fdsOk, ffVersionRead | ffUpToDate);
    page->ShowResults();
    EXPECT_FALSE(page->AllFirmwareCheckBox->isChecked() || page->AllFirmwareCheckBox->isEnabled() ||
                 page->FirmwareButton->isEnabled());
    EXPECT_TRUE(page->ContinueButton->isEnabled());
    // Index 2 existed in the previous table; the rebuild removes its cells.
    EXPECT_EQ(page->Cell(page->TableAddressLabel, 2), nullptr) << "the previous table's cells are gone";
}

TEST_F(ResultTableTest, ATallTableNarrowsTheResultColumnForTheScrollBar)
{
    AddRow(1, kParvik, fdsOk);
    page->ShowResults();
    // The widths and positions of a short table, which the tall table is compared with.
    const int resultWidth = page->Cell(page->TableResultLabel, 0)->width();
    const int firmwareX = page->Cell(page->TableFirmwareLabel, 0)->x();
    EXPECT_EQ(page->TablePanel->width(), page->ScrollBox->width());

    page->Result() = {};
    for (int a = 1; a <= 40; ++a)
        AddRow(a, kParvik, fdsOk);
    page->ShowResults();
    EXPECT_GT(page->TablePanel->height(), page->ScrollBox->height());
    // Forty rows overflow the box, so the panel gives up 20 pixels to the scroll bar.
    EXPECT_EQ(page->TablePanel->width(), page->ScrollBox->width() - 20);
    for (int row : {0, 39}) {
        // The result column alone takes the loss: it narrows by 20 and the firmware column moves
        // left by 20, in every row and in the titles.
        EXPECT_EQ(page->Cell(page->TableResultLabel, row)->width(), resultWidth - 20);
        EXPECT_EQ(page->Cell(page->TableFirmwareLabel, row)->x(), firmwareX - 20);
    }
    EXPECT_EQ(page->TableTitleResultLabel->width(), resultWidth - 20);
    EXPECT_EQ(page->TableTitleFirmwareLabel->x(), firmwareX - 20);
    // The panel ends 3 pixels under the last row.
    EXPECT_EQ(page->TablePanel->height(), page->Cell(page->TableAddressLabel, 39)->geometry().bottom() + 3);
}

// ---- end to end on each channel, from the menu to Continue

TEST_F(SearchPageTest, RtuSearchFindsTheMetersAndContinueTakesTheGoodOnes)
{
    peers::MeterLineSim line;
    line.line().setPacing(-1);
    // Outdated against the 1.3.0 registered for kParvik in SetUp.
    line.addMeter(IdentifiedMeter(1, kParvik, 19200, 0x010203));  // outdated: 1.3.0 registered
    line.addMeter(IdentifiedMeter(2, kLumaro));
    line.addMeter(IdentifiedMeter(10, kTwoPart));
    // A meter whose model is unknown: it is found but fails with " Invalid model".
    peers::Meter unknown = IdentifiedMeter(6, kUnknown);
    line.addMeter(unknown);
    UseRtu(line.devicePath(), 1, 12);
    const SearchOutcome run = RunSearch(*page);
    // Five rows from 1, 2, 10, its second part at 11, and 6; the meter at 6 counts as failed.
    EXPECT_EQ(run.resultText, QStringLiteral("Devices found: 4, failed: 1"));
    ASSERT_EQ(Result().Count, 5);
    // Rows come in address order: 1, 2, 6, then the pair at 10 and 11.
    EXPECT_EQ(CellText(page->TableResultLabel, 0), QStringLiteral(" firmware is outdated"));
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), QStringLiteral("1.2.3 \u2192 1.3.0"));
    EXPECT_EQ(CellText(page->TableResultLabel, 2), QStringLiteral(" Invalid model"));
    EXPECT_EQ(page->TablePanel->findChild<QLabel*>(QStringLiteral("TableAddressLabel3_2"))->text(),
              QStringLiteral("11"));
    EXPECT_TRUE(page->FirmwareButton->isEnabled());

    page->ContinueButton->click();
    // The two-part meter gives a device for each part, 10 and 11; the failed row gives none.
    ASSERT_EQ(DeviceCount(), 4) << "the good rows: one device per Modbus row";
    EXPECT_EQ(Devices.Channel.ComPort, line.devicePath());
    EXPECT_EQ(Devices.Channel.BaudRate, 19200);
    EXPECT_TRUE(Devices.Modified);
    ASSERT_EQ(mainForm->currentPage, Forms().configuration);
    EXPECT_EQ(ConfigurationAddresses(), QStringList({QStringLiteral("001"), QStringLiteral("002"),
                                                     QStringLiteral("010"), QStringLiteral("011")}))
        << "the unknown meter at 6 stays out";
    // Back to the menu and into the page again, to show that Continue did not clear the result.
    Forms().configuration->BackButton->click();
    ASSERT_EQ(mainForm->currentPage, menu);
    OpenPage();
    EXPECT_TRUE(page->TablePanel->isVisible()) << "Continue keeps the table";
    EXPECT_EQ(CellText(page->TableResultLabel, 2), QStringLiteral(" Invalid model"));
}

TEST_F(SearchPageTest, ContinueShowsTheFoundMetersWithWhatTheyHoldOnTheConfigurationPage)
{
    SimMeters& meters = Meters();
    // Values put in the simulated meters, which the configuration page must show after Continue.
    ASSERT_TRUE(meters.SetValue(1, QStringLiteral("Connection"), 0x4305));
    ASSERT_TRUE(meters.SetValue(1, QStringLiteral("MD calc settings"), 30 << 16));
    ASSERT_TRUE(meters.SetValue(2, QStringLiteral("Connection"), 0x1100));
    UseRtu(meters.RtuPort(), 1, 3);
    const SearchOutcome run = RunSearch(*page);
    ASSERT_EQ(Result().Count, 3) << run.addressText.toStdString();

    page->ContinueButton->click();
    TConfigurationForm* configuration = Forms().configuration;
    ASSERT_EQ(mainForm->currentPage, configuration);
    EXPECT_TRUE(configuration->isVisible());
    EXPECT_EQ(configuration->HeaderTitleLabel->text(), QStringLiteral("Configuration"));
    EXPECT_EQ(ConfigurationAddresses(),
              QStringList({QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003")}));
    // The configuration page opens on its first meter, and the combos show that meter's values.
    ASSERT_EQ(configuration->ListBox->ItemIndex(), 0) << "the first meter is shown";
    const auto shown = [](const ui::StringComboBox* box) {
        return box->currentIndex() >= 0 ? box->currentText() : QString();
    };
    EXPECT_EQ(shown(configuration->ConnectionComboBox), QStringLiteral("Three-phase with neutral 3n-3E"));
    EXPECT_EQ(shown(configuration->PowerIntTimeComboBox), QStringLiteral("30"));
    EXPECT_FALSE(configuration->SaveButton->isEnabled()) << "nothing edited yet";

    // Choosing the second meter switches the combos to that meter's values.
    configuration->ListBox->SetItemIndex(1);
    EXPECT_EQ(shown(configuration->ConnectionComboBox), QStringLiteral("Single phase 1n-1E"));
}

// The program's communication log: one file of this run in its application-data folder, with the search's lines.
TEST_F(SearchPageTest, TheSearchIsLoggedInTheApplicationDataFolder)
{
    peers::MeterLineSim line;
    line.line().setPacing(-1);
    line.addMeter(IdentifiedMeter(2, kLumaro));
    UseRtu(line.devicePath(), 1, 3);
    const SearchOutcome run = RunSearch(*page);
    ASSERT_EQ(Result().Count, 1) << run.addressText.toStdString();

    const QDir folder(global::Config.appDataDir);
    ASSERT_FALSE(global::Config.appDataDir.isEmpty());
    // Exactly one log of this run, named with a date and time stamp of eight and four digits.
    const QStringList logs = folder.entryList({QStringLiteral("Pelorn_comm_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << folder.path().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pelorn_comm_\\d{8}-\\d{4}\\.log$")).match(logs[0]).hasMatch())
        << logs[0].toStdString();
    QByteArray text;
    // The search thread closes the log as it ends, just after the dialog has shown the end.
    EXPECT_TRUE(testsupport::waitFor([&] {
        QFile file(folder.filePath(logs[0]));
        text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return text.contains("END OF SEARCH DEVICES");
    }));
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    // The opening line names the channel, and the frames are written in both directions.
    EXPECT_TRUE(text.contains("SEARCH DEVICES (channel=")) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("   -> ")) << "the frames sent";
    EXPECT_TRUE(text.contains("   <- ")) << "the frames received";
}

TEST_F(SearchPageTest, TcpSearchThroughTheGateway)
{
    peers::ModbusGatewaySim gateway;
    gateway.addMeter(IdentifiedMeter(3, kLumaro));
    global::Preferences.Search.Protocol = 1;
    global::Preferences.Search.ModbusTcp.IpAddress = QStringLiteral("127.0.0.1:%1").arg(gateway.port());
    global::Preferences.Search.ModbusTcp.ReadTimeout = 200;
    // The TCP search takes its range from the RTU preferences; the page copies it to TCP on
    // Search.
    global::Preferences.Search.ModbusRtu.AddressFrom = 1;
    global::Preferences.Search.ModbusRtu.AddressTo = 4;
    OpenPage();
    const SearchOutcome run = RunSearch(*page);
    EXPECT_EQ(run.paramsText, QStringLiteral("Searching Modbus TCP devices on gateway 127.0.0.1:%1").arg(gateway.port()));
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed"));
    ASSERT_EQ(Result().Count, 1);
    EXPECT_EQ(Result().Channel.Protocol, 1);
    page->ContinueButton->click();
    ASSERT_EQ(DeviceCount(), 1);
    // The gateway's port carries over to the configuration's channel.
    EXPECT_EQ(Devices.Channel.TcpPort, int(gateway.port()));
}

class SearchMBusTest : public SearchPageTest {
protected:
    void SetUp() override
    {
        SearchPageTest::SetUp();
        line.line().setPacing(-1);
        // Set so the simulated M-Bus meters answer the same switch to Modbus that the program
        // sends.
        line.setProtocolSwitchCode(MBusProtocolSwitchCode);
    }
    // An M-Bus meter at 9600 on the fixture's line, with its own primary address, identification
    // and maker.
    void AddMBusMeter(int address, uint32_t identification, const QByteArray& maker, uint16_t objectCode = kParvik)
    {
        peers::Meter m = IdentifiedMeter(address, objectCode, 9600);
        m.mbus.on = true;
        m.mbus.primaryAddress = uint8_t(address);
        m.mbus.identification = identification;
        m.mbus.manufacturer = maker;
        line.addMeter(m);
    }
    // Stores the M-Bus preferences for the fixture's line at 9600 and opens the page with them.
    void UseMBus(bool secondary, int from = 1, int to = 6)
    {
        platform::setExtraSerialPorts(QStringList{line.devicePath()});
        auto& s = global::Preferences.Search;
        s.Protocol = 2;
        s.MBus.ComPort = line.devicePath();
        s.MBus.BaudRate = 9600;
        s.MBus.SecondaryAddressing = secondary;
        s.MBus.AddressFrom = uint8_t(from);
        s.MBus.AddressTo = uint8_t(to);
        OpenPage();
    }
    peers::MeterLineSim line;
};

TEST_F(SearchMBusTest, PrimaryAddressesFindTheMakersMetersAndShowTheOthers)
{
    // A maker the program knows and one it does not.
    AddMBusMeter(1, 0x24060001, "HVN");
    AddMBusMeter(2, 0x24060002, "ABC");
    UseMBus(false, 1, 3);
    const SearchOutcome run = RunSearch(*page);
    EXPECT_EQ(run.paramsText, QStringLiteral("Searching M-Bus devices on %1 (baud rate: 9600 bps, parity: even)")
                                  .arg(line.devicePath()));
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed"));
    ASSERT_EQ(Result().Count, 2);
    // A meter of an unknown maker is shown by its maker and identification, with " Unidentifiable
    // device" as its result, and does not go on to Continue.
    EXPECT_EQ(page->Cell(page->TableModelIdLabel, 1)->toolTip(), QStringLiteral("ABC-24060002"));
    EXPECT_EQ(CellText(page->TableResultLabel, 1), QStringLiteral(" Unidentifiable device"));
    page->ContinueButton->click();
    EXPECT_EQ(DeviceCount(), 1);
    EXPECT_EQ(Devices.Channel.Protocol, 2);
    EXPECT_EQ(Devices.Channel.BaudRate, 9600);
}

// A meter of a known maker that refuses the switch to Modbus is shown by its maker and number, wider than the model
// cell: the cell shows its start, cut at the end, and the whole text in its hint. A model text that fits stays
// whole and centred.
TEST_F(SearchMBusTest, AModelTextWiderThanItsCellIsCutAtTheEndAndWholeInTheHint)
{
    AddMBusMeter(1, 0x24060001, "HVN");
    // A meter that answers M-Bus but refuses the switch to Modbus, under a maker other than HVN.
    peers::Meter refusing = IdentifiedMeter(3, kParvik, 9600);
    refusing.mbus.on = true;
    refusing.mbus.primaryAddress = 3;
    refusing.mbus.identification = 0x24060003;
    refusing.mbus.manufacturer = "KRT";
    refusing.session = peers::Meter::SessionBehaviour::Refuse;
    line.addMeter(refusing);
    UseMBus(false, 1, 3);
    RunSearch(*page);
    ASSERT_EQ(Result().Count, 2);
    EXPECT_EQ(CellText(page->TableResultLabel, 1), QStringLiteral(" Unidentifiable device"));

    struct Case {
        int row;
        const char* whole;
        bool cut;
    } cases[] = {
        {0, "EU-M1", false},
        {1, "KRT-24060003", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whole);
        const QLabel* cell = page->Cell(page->TableModelIdLabel, c.row);
        ASSERT_NE(cell, nullptr);
        ExpectFitted(cell, QString::fromLatin1(c.whole), c.cut);
        // Both model texts stay centred, the cut one as well.
        EXPECT_TRUE(cell->alignment() & Qt::AlignHCenter);
        // The shown text fits the cell's width, so neither end is hidden.
        EXPECT_LE(cell->fontMetrics().horizontalAdvance(cell->text()), cell->contentsRect().width())
            << "both ends in sight";
    }
    EXPECT_TRUE(CellText(page->TableModelIdLabel, 1).startsWith(u"KRT-"));
    // The model cell's hint holds the whole model text, while the result cell keeps its own.
    EXPECT_EQ(page->Cell(page->TableResultLabel, 1)->toolTip(),
              QStringLiteral("Device does not support identification feature."))
        << "the result cell keeps its own hint";
}

TEST_F(SearchMBusTest, SecondaryAddressesWalkTheWildcardsWithTheBarNeverBack)
{
    AddMBusMeter(1, 0x24060001, "HVN");
    AddMBusMeter(2, 0x24060002, "HVN");
    UseMBus(true);
    // Every distinct bar value, in the order the polls saw them.
    std::vector<double> bar;
    const SearchOutcome run = RunSearch(*page, [&](TSearchDevicesForm& d) {
        if (bar.empty() || bar.back() != d.AddressProgressBar->Value())
            bar.push_back(d.AddressProgressBar->Value());
        return false;
    });
    // The secondary walk's bar runs over the eight-digit identification range, not over addresses.
    EXPECT_EQ(run.barMax, 99999999);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "never back";
    EXPECT_EQ(run.addressText, QStringLiteral("Procedure completed"));
    // Two meters whose identifications differ only in the last digit end as two rows, keyed by
    // identification.
    ASSERT_EQ(Result().Count, 2) << "told apart by their last digit";
    EXPECT_EQ(CellText(page->TableAddressLabel, 0), QStringLiteral("24060001"));
    EXPECT_EQ(CellText(page->TableAddressLabel, 1), QStringLiteral("24060002"));
    page->ContinueButton->click();
    EXPECT_EQ(DeviceCount(), 2);
    // Secondary addressing carries over to the configuration's channel.
    EXPECT_TRUE(Devices.Channel.SecondaryAddressing);
}

TEST_F(SearchPageTest, NoPortAtAllFailsInTheDialog)
{
    // No port was listed in SetUp, so the RTU port list is empty.
    global::Preferences.Search.Protocol = 0;
    OpenPage();
    EXPECT_EQ(page->RtuComPortComboBox->count(), 0);
    const SearchOutcome run = RunSearch(*page);
    // The search is not refused: it runs with an empty port and fails in the dialog.
    EXPECT_EQ(run.params.Channel.ComPort, QString());
    EXPECT_EQ(run.addressText, QStringLiteral("An error occurred accessing to COM port"));
    // The empty port is stored as well.
    EXPECT_EQ(global::Preferences.Search.ModbusRtu.ComPort, QString());
}

// ---- texts

TEST_F(SearchPageTest, TextsOfBothHalvesAndOfTheDialogFromALanguageFile)
{
    // A language whose file has only some keys; the others keep the built-in texts, as
    // FirmwareButton and OkButton show.
    AddLanguage("ITA", 1040, "Italiano",
                "[Search List]\nChannelGroup=Canale\nProtocol=Protocollo :\nMBus=M-Bus IT\n"
                "AllAddresses=tutti\nTableTitleFirmware=Firmware IT\nDevicesFound=Trovati: %u\n"
                "ContinueButton=Continua\nAlienDevice=Sconosciuto\n"
                "[Device search]\nTitle=Ricerca dispositivi\nAbortButton=Interrompi\nCompleted=Completato\n"
                "ChannelRtu=RTU su %s a %u (%s)\n");
    // Shown again so the new language is there to select; the page and dialog are read again
    // afterwards.
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    uiTexts->SelectLanguage(1040, true);
    page = Forms().searchList;
    dialog = Forms().searchDevices;
    EXPECT_EQ(page->ChannelGroupTitleLabel->text(), QStringLiteral("Canale"));
    EXPECT_EQ(page->ProtocolComboBox->itemText(2), QStringLiteral("M-Bus IT"));
    EXPECT_EQ(page->MBusAllAddressesCheckBox->text(), QStringLiteral("tutti"));
    EXPECT_EQ(page->TableTitleFirmwareLabel->text(), QStringLiteral("Firmware IT"));
    EXPECT_EQ(page->ContinueButton->text(), QStringLiteral("Continua"));
    EXPECT_EQ(page->FirmwareButton->text(), QStringLiteral("Update FW"));
    EXPECT_EQ(dialog->Caption->text(), QStringLiteral("Ricerca dispositivi"));
    EXPECT_EQ(dialog->AbortButton->text(), QStringLiteral("Interrompi"));
    EXPECT_EQ(dialog->OkButton->text(), QStringLiteral("OK"));

    peers::MeterLineSim line;
    line.line().setPacing(-1);
    // A meter that refuses its session gives an error row, whose result text comes from the
    // language file.
    peers::Meter refused = IdentifiedMeter(1, kParvik);
    refused.session = peers::Meter::SessionBehaviour::Refuse;
    line.addMeter(refused);
    UseRtu(line.devicePath(), 1, 2);
    const SearchOutcome run = RunSearch(*page);
    // The channel line is formatted from the language's own pattern, with port, rate and parity
    // filled in.
    EXPECT_EQ(run.paramsText, QStringLiteral("RTU su %1 a 19200 (none)").arg(line.devicePath())) << "parity untranslated";
    EXPECT_EQ(run.addressText, QStringLiteral("Completato"));
    // The page's label also uses the translated pattern with the good count, 0.
    EXPECT_EQ(page->ResultLabel->text(), QStringLiteral("Trovati: 0"));
    EXPECT_EQ(CellText(page->TableResultLabel, 0), QStringLiteral(" Sconosciuto"));
}

} // namespace
