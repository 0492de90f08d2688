// "Update FW" on the search results: a real search against simulated meters, the checked rows handed to the
// firmware page and upgraded through the real component, the rows read again; the questions of slow M-Bus lines
// and the component failing to start.
#include "tests/pelorn/app/PelornFixture.h"
#include "tests/pelorn/app/SearchDriving.h"

#include "pelorn/app/FwUpgrad.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "tests/support/BusyWatch.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QApplication>
#include <QWindow>
#include <QSet>

using namespace pelorn;
using namespace Qt::StringLiterals;
using peers::BootLoaderSim;

namespace {

constexpr uint32_t kNewVersion = 0x010300;

class SearchFirmwareTest : public PelornFixture {
protected:
    void SetUp() override
    {
        FirmwareUpgradePauses() = {{}, {}, {}, {}, {}};
        firstOpenPause = MBusFirstOpenPause();
        SetMBusFirstOpenPause(std::chrono::milliseconds(0));
        ShowMainWindow({u"-nosplash"_s, u"-noswupgrade"_s});
        page = Forms().searchList;
        firmware = Forms().firmwareUpgrade;

        image = testsupport::testImage(1500, 66);
        package = path("meters.fwz");
        ASSERT_TRUE(testsupport::writeZip(
            package, {{u"fwz.xml"_s, "<FWZ/>"}, {u"meter.hex"_s, testsupport::intelHex(image, 0x08000000, 32)}}));
        // The package's firmware for both Parvik families and the two-part Lumaro; none for the others.
        for (uint16_t code : {SimMeters::kParvik3ph, SimMeters::kParvik1ph, SimMeters::kLumaroTwoPart})
            Models.Find(code)->UpdateFirmware(1, kNewVersion, package, u"meter.hex"_s, uint32_t(image.size()));
    }

    void TearDown() override
    {
        FirmwareUpgradePauses() = TFirmwareUpgradePauses();
        SetMBusFirstOpenPause(firstOpenPause);
    }

    // The menu's Search devices with these preferences, then a search through the progress dialog. Every address
    // searched answers, so the time-outs are long enough for a loaded machine.
    void SearchRtu(const QString& port, uint16_t baudRate, int from, int to)
    {
        auto& s = global::Preferences.Search;
        s.Protocol = 0;
        s.ModbusRtu.ComPort = port;
        s.ModbusRtu.BaudRate = baudRate;
        s.ModbusRtu.Timeout = 1000;
        s.ModbusRtu.AddressFrom = uint8_t(from);
        s.ModbusRtu.AddressTo = uint8_t(to);
        Search();
    }
    void SearchTcp(const QString& host, int from, int to)
    {
        auto& s = global::Preferences.Search;
        s.Protocol = 1;
        s.ModbusTcp.IpAddress = host;
        s.ModbusTcp.ReadTimeout = 1000;
        s.ModbusRtu.AddressFrom = uint8_t(from);
        s.ModbusRtu.AddressTo = uint8_t(to);
        Search();
    }
    void SearchMBus(const QString& port, uint16_t baudRate)
    {
        auto& s = global::Preferences.Search;
        s.Protocol = 2;
        s.MBus.ComPort = port;
        s.MBus.BaudRate = baudRate;
        s.MBus.AddressFrom = 1;
        s.MBus.AddressTo = 1;
        Search();
    }
    void Search()
    {
        menu->SearchButton->click();
        ASSERT_EQ(mainForm->currentPage, page);
        const SearchOutcome run = RunSearch(*page);
        ASSERT_EQ(run.addressText, u"Procedure completed"_s);
    }

    // What the user saw of one click on Update FW.
    struct Click {
        QStringList popups;        // every message, in order
        bool pageShown = false;    // the firmware page opened
        QString device;            // its DeviceLabel2 when its list had ended
        QString overall;           // its OverallLabel2 then
    };
    // Clicks Update FW, answers the messages with the button names given (OK when none is left) and closes the
    // firmware page with its OK once its list has ended, after atEnd.
    Click UpdateFw(QStringList answers = {}, const std::function<void()>& atEnd = {})
    {
        Click click;
        Popups popups;
        popups.answers = answers;
        QTimer closer;
        closer.setInterval(2);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!firmware->isVisible())
                return;
            click.pageShown = true;
            if (!firmware->OkButton->isHidden() && QApplication::activeModalWidget() == firmware) {
                click.device = firmware->DeviceLabel2->text();
                click.overall = firmware->OverallLabel2->text();
                if (atEnd)
                    atEnd();
                firmware->OkButton->click();
            }
        });
        closer.start();
        page->FirmwareButton->click();
        click.popups = popups.texts;
        return click;
    }

    QString CellText(QLabel* column, int row) const
    {
        const QLabel* cell = page->Cell(column, row);
        return cell ? cell->text() : u"<none>"_s;
    }
    // The unit ids the line was asked anything at after request number from.
    static QSet<int> UnitsAskedSince(peers::ModbusRtuLine& line, qsizetype from)
    {
        QSet<int> units;
        const QList<peers::ModbusRtuLine::Request> requests = line.requests();
        for (qsizetype i = from; i < requests.size(); ++i)
            units.insert(requests[i].unitId);
        return units;
    }

    TSearchListForm* page = nullptr;
    TFirmwareUpgradeForm* firmware = nullptr;
    std::chrono::milliseconds firstOpenPause{};
    QByteArray image;
    QString package;
};

const char* const kUpgraded = "Device firmware has been successfully upgraded";

TEST_F(SearchFirmwareTest, TheCheckedRowsAreUpgradedAndReadAgain)
{
    peers::ModbusRtuLine& line = Meters().rtu.line();
    line.setPacing(0);
    SearchRtu(Meters().RtuPort(), SimMeters::kRtuBaudRate, 1, 6);
    // T3-80, S1-40, B10 (no package), the two-part S24 at 4 and 5, the locked T3-CTB.
    ASSERT_EQ(page->Result().Count, 6);
    ASSERT_EQ(page->Result().UpgradeCount, 3);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 1), u"1.2.3 \u2192 1.3.0"_s);
    for (int unit : {1, 2, 4})
        Meters().Boot(SimMeters::Rtu, unit)->setNextVersion(1, kNewVersion);

    // S1-40 left out.
    page->RowCheckBox(1)->click();
    const qsizetype before = line.requests().size();
    const Click click = UpdateFw();
    EXPECT_TRUE(click.popups.isEmpty()) << click.popups.join(u'|').toStdString();
    EXPECT_EQ(click.overall, u"Upgraded firmware: 2, failed: 0, remaining: 0"_s);
    EXPECT_EQ(click.device, QString::fromLatin1(kUpgraded));
    EXPECT_EQ(Meters().Boot(SimMeters::Rtu, 1)->image(1), image);
    EXPECT_EQ(Meters().Boot(SimMeters::Rtu, 4)->image(1), image);
    EXPECT_TRUE(Meters().Boot(SimMeters::Rtu, 2)->image(1).isEmpty());
    // Upgraded and read again: the chosen rows and the second part of the chosen two-part meter, nothing else.
    EXPECT_EQ(UnitsAskedSince(line, before), (QSet<int>{1, 4, 5}));

    // The table rebuilt from what the meters say now.
    const TFieldStructure& result = page->Result();
    EXPECT_EQ(result.Count, 6);
    EXPECT_EQ(result.UpgradeCount, 1);
    EXPECT_EQ(result.Rows[0].FirmwareVersion, kNewVersion);
    EXPECT_EQ(result.Rows[0].Status, fdsOk);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"1.3.0"_s);
    EXPECT_EQ(ui::StyleLookup(page->Cell(page->TableFirmwareLabel, 0)), u"LabelTableCellFirmwareOkStyle"_s);
    EXPECT_EQ(page->RowCheckBox(0), nullptr);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 3), u"1.3.0"_s);
    EXPECT_EQ(result.Rows[4].Part, 2) << "still paired with its first part";
    EXPECT_EQ(page->TablePanel->findChild<QLabel*>(u"TableAddressLabel3_2"_s)->text(), u"5"_s);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 1), u"1.2.3 \u2192 1.3.0"_s) << "still offered";
    ASSERT_NE(page->RowCheckBox(1), nullptr);
    EXPECT_TRUE(page->RowCheckBox(1)->isChecked()) << "a rebuilt table starts with every box checked";
    EXPECT_TRUE(page->FirmwareButton->isEnabled());
    EXPECT_EQ(page->ResultLabel->text(), u"Devices found: 6"_s);
}

// OK on the finished firmware page: the page is off the screen, the window drawn without it, before the meters
// are read again; the hourglass shows at every request of the reading, and the cursor is the program's own after.
TEST_F(SearchFirmwareTest, TheFinishedPageLeavesTheScreenBeforeTheMetersAreReadAgain)
{
    peers::ModbusRtuLine& line = Meters().rtu.line();
    line.setPacing(0);
    SearchRtu(Meters().RtuPort(), SimMeters::kRtuBaudRate, 1, 2);
    ASSERT_EQ(page->Result().UpgradeCount, 2);
    for (int unit : {1, 2})
        Meters().Boot(SimMeters::Rtu, unit)->setNextVersion(1, kNewVersion);
    // On the screen, with nothing left to draw: only what the reading itself draws counts.
    ASSERT_TRUE(testsupport::waitFor([this] { return mainForm->windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();

    BusyWatch watch(line, mainForm->window());
    const Click click = UpdateFw({}, [&] { watch.Start(firmware); });
    watch.Stop();
    EXPECT_TRUE(click.popups.isEmpty()) << click.popups.join(u'|').toStdString();
    EXPECT_EQ(click.overall, u"Upgraded firmware: 2, failed: 0, remaining: 0"_s);
    ASSERT_FALSE(watch.seen.empty()) << "the meters were not read again";
    EXPECT_TRUE(watch.seen.front().drawn);
    for (const BusyWatch::Seen& s : watch.seen) {
        EXPECT_FALSE(s.dialogShown);
        EXPECT_EQ(s.cursor, int(Qt::WaitCursor));
    }
    EXPECT_FALSE(firmware->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"1.3.0"_s);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 1), u"1.3.0"_s);
}

TEST_F(SearchFirmwareTest, AMeterLeftInItsBootLoaderShowsInvalidFirmwareAndIsRecovered)
{
    Meters().rtu.line().setPacing(0);
    SearchRtu(Meters().RtuPort(), SimMeters::kRtuBaudRate, 1, 1);
    std::shared_ptr<BootLoaderSim> boot = Meters().Boot(SimMeters::Rtu, 1);
    boot->silentFromBlock(3);
    // Still in its boot loader when the list ends, and answering again when its row is read.
    const Click stopped = UpdateFw({u"buttonNo"_s}, [&] { boot->clearFaults(); });
    ASSERT_EQ(stopped.popups.size(), 1);
    EXPECT_TRUE(stopped.popups[0].contains(u"Device not responding (block 3 of 7)"_s)) << stopped.popups[0].toStdString();
    EXPECT_TRUE(boot->inBootLoader());
    EXPECT_EQ(CellText(page->TableResultLabel, 0), u" Firmware is invalid"_s);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"0.0.0 \u2192 1.3.0"_s);

    boot->setNextVersion(1, kNewVersion);
    const Click recovered = UpdateFw();
    EXPECT_TRUE(recovered.popups.isEmpty());
    EXPECT_EQ(recovered.device, QString::fromLatin1(kUpgraded));
    EXPECT_EQ(boot->image(1), image);
    EXPECT_EQ(page->Result().Rows[0].Status, fdsOk);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"1.3.0"_s);
}

// Each channel's question, the rate the transfer then ran at, and the meter afterwards.
TEST_F(SearchFirmwareTest, SlowMBusLinesAskForTheTemporaryRate)
{
    const QString slowest =
        u"Firmware update is not allowed if baud rate is lower than 2400 baud.\nDo you want to temporarily set baud "
        "rate of your devices to 9600 baud while updating the firmware?\n\nIf you answer No, firmware update will "
        "be not performed."_s;
    const QString slow =
        u"To improve performance, it is reccommended to increase baud rate of the communication channel.\nDo you "
        "want to temporarily set baud rate of your devices to 9600 baud while updating the firmware?"_s;
    const struct {
        const char* name;
        int protocol;
        uint16_t baudRate;       // M-Bus: the meter's and the search's
        const char* answer;
        QString question;
        bool upgraded;
        int transferRate;        // of the boot frames on the line; 0 when none went or no line carries them
    } cases[] = {
        {"Modbus RTU", 0, 19200, nullptr, {}, true, 19200},
        {"Modbus TCP", 1, 0, nullptr, {}, true, 0},
        {"M-Bus 9600", 2, 9600, nullptr, {}, true, 9600},
        {"M-Bus 4800, No keeps the rate", 2, 4800, "buttonNo", slow, true, 4800},
        {"M-Bus 2400, Yes", 2, 2400, "buttonYes", slow, true, 9600},
        {"M-Bus 1200, No cancels", 2, 1200, "buttonNo", slowest, false, 0},
        {"M-Bus 1200, Yes", 2, 1200, "buttonYes", slowest, true, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A line of its own for each M-Bus rate, with one meter at that rate.
        peers::MeterLineSim mbus;
        std::shared_ptr<BootLoaderSim> boot;
        peers::ModbusRtuLine* line = nullptr;
        constexpr uint32_t kIdentification = 0x24069001;
        switch (c.protocol) {
        case 0:
            boot = Meters().Boot(SimMeters::Rtu, 1);
            line = &Meters().rtu.line();
            line->setPacing(0);
            SearchRtu(Meters().RtuPort(), c.baudRate, 1, 1);
            break;
        case 1:
            boot = Meters().Boot(SimMeters::Gateway, 1);
            SearchTcp(u"127.0.0.1:%1"_s.arg(Meters().GatewayPort()), 1, 1);
            break;
        default: {
            peers::Meter meter = SimMeters::Meters()[0];
            meter.baudRate = c.baudRate;
            meter.mbus.on = true;
            meter.mbus.primaryAddress = 1;
            meter.mbus.identification = kIdentification;
            meter.mbus.manufacturer = "HVN";
            meter.boot = boot = std::make_shared<BootLoaderSim>(
                peers::BootIdentity{meter.objectCode, 0x8000, 0x010000, 240, 131072},
                QList<peers::BootFirmware>{{1, meter.versions[1]}});
            mbus.setProtocolSwitchCode(MBusProtocolSwitchCode);
            mbus.addMeter(meter);
            line = &mbus.line();
            line->setPacing(0);
            platform::setExtraSerialPorts({mbus.devicePath()});
            SearchMBus(mbus.devicePath(), c.baudRate);
        }
        }
        ASSERT_EQ(page->Result().UpgradeCount, 1);
        boot->setNextVersion(1, kNewVersion);
        const qsizetype before = line ? line->requests().size() : 0;

        const Click click = UpdateFw(c.answer ? QStringList{QString::fromLatin1(c.answer)} : QStringList());
        EXPECT_EQ(click.popups, c.question.isEmpty() ? QStringList() : QStringList{c.question});
        EXPECT_EQ(click.pageShown, c.upgraded);
        EXPECT_EQ(boot->image(1), c.upgraded ? image : QByteArray());
        EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), c.upgraded ? u"1.3.0"_s : u"1.2.3 \u2192 1.3.0"_s);
        if (line) {
            QSet<int> rates;
            const QList<peers::ModbusRtuLine::Request> requests = line->requests();
            for (qsizetype i = before; i < requests.size(); ++i)
                if (!requests[i].mbus && requests[i].function == 0x45)
                    rates.insert(requests[i].line.baudRate);
            EXPECT_EQ(rates, c.transferRate ? QSet<int>{c.transferRate} : QSet<int>());
            if (!c.upgraded) {
                EXPECT_EQ(requests.size(), before) << "nothing sent";
            }
        }
        if (c.protocol == 2) {
            EXPECT_EQ(mbus.mbusMeter(kIdentification).baudRate, c.baudRate) << "back at its own rate";
        }
        platform::setExtraSerialPorts(Meters().SerialPorts());
    }
}

// The component that cannot start: the error on the results page, nothing sent, the table as it was.
TEST_F(SearchFirmwareTest, AComponentThatCannotStartLeavesTheTableAsItWas)
{
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QString appData = global::Config.appDataDir;
    const struct {
        const char* name;
        bool byHostName;   // the search went through the gateway named "localhost"
        std::function<void()> change;
        std::function<void()> undo;
        const char* error;
    } cases[] = {
        {"log folder impossible", false, [&] { global::Config.appDataDir = path("blocker/log"); },
         [&] { global::Config.appDataDir = appData; }, "Log directory does not exist"},
        {"gateway by host name", true, {}, {}, "Invalid IP address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byHostName)
            SearchTcp(u"localhost:%1"_s.arg(Meters().GatewayPort()), 1, 2);
        else
            SearchRtu(Meters().RtuPort(), SimMeters::kRtuBaudRate, 1, 2);
        ASSERT_EQ(page->Result().UpgradeCount, 2);
        const QString cell = CellText(page->TableFirmwareLabel, 0);
        const QLabel* cellLabel = page->Cell(page->TableFirmwareLabel, 0);
        const qsizetype before = Meters().rtu.line().requests().size();
        if (c.change)
            c.change();

        const Click click = UpdateFw();
        EXPECT_EQ(click.popups, QStringList{u"An error occured initializing upgrade procedure.\nError: %1"_s.arg(
                                    QLatin1String(c.error))});
        EXPECT_FALSE(click.pageShown);
        EXPECT_EQ(Meters().rtu.line().requests().size(), before) << "nothing read again";
        EXPECT_EQ(page->Cell(page->TableFirmwareLabel, 0), cellLabel) << "the table not rebuilt";
        EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), cell);
        EXPECT_EQ(page->Result().UpgradeCount, 2);
        if (c.undo)
            c.undo();
    }
}

} // namespace
