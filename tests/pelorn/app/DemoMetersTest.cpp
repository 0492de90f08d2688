// The simulated meters of the development run (scripts/run pelorn --simulated-meters) as the user tries them: a
// secondary-address search of the M-Bus line finds every meter, and Update FW with the packages the demo writes
// brings each meter to the package's version, after which nothing more is offered.
#include "tests/pelorn/app/PelornFixture.h"
#include "tests/pelorn/app/SearchDriving.h"

#include "pelorn/app/FwUpgrad.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "shared/FwPackage.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

using namespace pelorn;
using namespace Qt::StringLiterals;

namespace {

class DemoMetersTest : public PelornFixture {
protected:
    void SetUp() override
    {
        FirmwareUpgradePauses() = {{}, {}, {}, {}, {}};
        firstOpenPause = MBusFirstOpenPause();
        SetMBusFirstOpenPause(std::chrono::milliseconds(0));
        Meters().AddConfigurationMeters();
    }
    void TearDown() override
    {
        FirmwareUpgradePauses() = TFirmwareUpgradePauses();
        SetMBusFirstOpenPause(firstOpenPause);
    }

    void Search()
    {
        Forms().menu->SearchButton->click();
        page = Forms().searchList;
        ASSERT_EQ(mainForm->currentPage, page);
        const SearchOutcome run = RunSearch(*page);
        ASSERT_EQ(run.addressText, u"Procedure completed"_s);
    }
    QString CellText(QLabel* column, int row) const
    {
        const QLabel* cell = page->Cell(column, row);
        return cell ? cell->text() : u"<none>"_s;
    }

    TSearchListForm* page = nullptr;
    std::chrono::milliseconds firstOpenPause{};
};

// The wildcards of the walk: every meter answers the first masks together and garbles the others' replies, so the
// walk narrows down to each meter by its own identification.
TEST_F(DemoMetersTest, ASecondaryAddressSearchOfTheMBusLineFindsEveryMeter)
{
    ShowMainWindow({u"-nosplash"_s, u"-noswupgrade"_s});
    // The meters and their identifications as the demo has them, on a faster line to keep the walk short.
    constexpr uint32_t kRate = 9600;
    for (int unit = 1; unit <= 10; ++unit)
        Meters().mbus.updateMeter(unit, [](peers::Meter& m) { m.baudRate = kRate; });
    auto& s = global::Preferences.Search;
    s.Protocol = 2;
    s.MBus.ComPort = Meters().MBusPort();
    s.MBus.BaudRate = kRate;
    s.MBus.SecondaryAddressing = true;
    Search();
    QStringList addresses;
    for (int row = 0; row < page->Result().Count; ++row)
        addresses << CellText(page->TableAddressLabel, row);
    QStringList expected;
    for (int unit : {1, 2, 3, 4, 6, 7, 8, 9, 10})
        expected << u"240600"_s + QString::number(unit).rightJustified(2, u'0');
    EXPECT_EQ(addresses, expected);
}

// The packages the demo writes into the firmware folder reach the program along its start-up; every meter with
// a package is offered it, upgraded through Update FW, then runs the package's version, so nothing is offered again.
TEST_F(DemoMetersTest, UpdateFwBringsEveryMeterToThePackagesVersion)
{
    ASSERT_TRUE(Meters().OfferFirmware(path("firmware")));
    SetMachineValue(u"FirmwareDir"_s, path("firmware"));
    ShowMainWindow({u"-nosplash"_s, u"-noswupgrade"_s});
    Meters().rtu.line().setPacing(0);
    auto& s = global::Preferences.Search;
    s.Protocol = 0;
    s.ModbusRtu.ComPort = Meters().RtuPort();
    s.ModbusRtu.BaudRate = SimMeters::kRtuBaudRate;
    s.ModbusRtu.Timeout = 1000;
    s.ModbusRtu.AddressFrom = 1;
    s.ModbusRtu.AddressTo = 10;
    Search();
    // Ten rows: the two-part meter's two, and the two models that take no firmware.
    ASSERT_EQ(page->Result().Count, 10);
    EXPECT_EQ(page->Result().UpgradeCount, 7);
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"1.2.3 \u2192 1.3.0"_s);

    Popups popups;
    QTimer closer;
    closer.setInterval(2);
    QString overall;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TFirmwareUpgradeForm* firmware = Forms().firmwareUpgrade;
        if (firmware->isVisible() && !firmware->OkButton->isHidden()
            && QApplication::activeModalWidget() == firmware) {
            overall = firmware->OverallLabel2->text();
            firmware->OkButton->click();
        }
    });
    closer.start();
    page->FirmwareButton->click();
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    EXPECT_EQ(overall, u"Upgraded firmware: 7, failed: 0, remaining: 0"_s);

    for (int unit : {1, 2, 3, 4, 8, 9, 10}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(Meters().Boot(SimMeters::Rtu, unit)->applicationVersion(1), SimMeters::kOfferedVersion);
    }
    EXPECT_EQ(page->Result().UpgradeCount, 0) << "nothing offered again";
    EXPECT_EQ(CellText(page->TableFirmwareLabel, 0), u"1.3.0"_s);
}

} // namespace
