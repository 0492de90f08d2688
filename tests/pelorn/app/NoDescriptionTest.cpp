// The firmware page of a Pelorn whose folder lacks the device description (this binary has none beside it). The
// case lives in a folder of its own: taking the file away beside the other tests would fail them while they run.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/app/FwUpgrad.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace pelorn;
using namespace Qt::StringLiterals;

namespace {

class NoDescriptionTest : public PelornFixture {};

TEST_F(NoDescriptionTest, TheFirmwarePageRefusesToStartAndLeavesNoComponent)
{
    ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + u"/Ostrel/DeviceDescription.xml"_s));
    ShowMainWindow();
    TFirmwareUpgradeForm* form = Forms().firmwareUpgrade;
    ASSERT_NE(form, nullptr);

    TModbusClientParams channel;
    channel.Protocol = TModbusClientParams::ModbusRtu;
    channel.ComPort = Meters().RtuPort();
    channel.BaudRate = SimMeters::kRtuBaudRate;
    std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list(1);
    list[0].ObjectCode = SimMeters::Meters()[0].objectCode;
    list[0].Address = 1;
    list[0].FirmwareId = 1;
    const qsizetype before = Meters().rtu.line().requests().size();
    try {
        form->Initialize(channel, false, list);
        ADD_FAILURE() << "Initialize passed";
    } catch (const TFirmwareUpgradeForm::TInitError& e) {
        EXPECT_STREQ(e.what(), "XML file does not exist");
    }
    EXPECT_EQ(form->Component(), nullptr);
    EXPECT_EQ(Meters().rtu.line().requests().size(), before) << "nothing sent";
}

} // namespace
