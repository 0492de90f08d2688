/*
 * Drives TDevices' device search and re-reading against simulated serial meter lines and a Modbus
 * gateway, checking the sequence of progress reports, the rows left in a TFieldStructure, the
 * grading of rows against the registered firmware, the pairing of two-part meters and the project
 * built from a result. SearchRun hands a TGetFieldStructureData to SearchDevices, records every
 * report through its Progress callback and waits until a code at or above spDone arrives. The
 * fixture sets the M-Bus first-open pause to zero around each test and captures log lines that
 * several tests inspect.
 */
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Search.h"

#include "tests/pelorn/field/LogCapture.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace pelorn;
using std::chrono::milliseconds;
using testsupport::waitFor;
using Sim = peers::MeterLineSim;

constexpr uint16_t kParvik = 0x7000;     // firmware 1.3.0 registered below
constexpr uint16_t kTwoPart = 0x7114;    // a two-part Lumaro
constexpr uint16_t kNoUpgrade = 0x7001;  // a Parvik the search never offers an upgrade

// Loads three models once per process and registers firmware id 1 at version 0x010300 for each;
// GradingTable shows 0x010300 graded up to date and 0x010203 older.
TModel* CatalogueModel(uint16_t code)
{
    static const bool loaded = [] {
        Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n7001;P301;Parvik\n7114;L220;Lumaro two-part\n"));
        for (uint16_t c : {kParvik, kNoUpgrade, kTwoPart})
            Models.Find(c)->UpdateFirmware(1, 0x010300, QStringLiteral("p.fwz"), QStringLiteral("fw.bin"), 10);
        return true;
    }();
    (void)loaded;
    return Models.Find(code);
}

// A meter that identifies itself: firmware id 1, firmware version `version`.
peers::Meter IdentifiedMeter(int unit, uint16_t objectCode = kParvik, uint32_t version = 0x010203)
{
    peers::Meter m;
    m.unitId = unit;
    m.baudRate = 38400;
    m.objectCode = objectCode;
    // A unit-derived id code, so unit 2 gives 0xA0B00002, the value RtuSearchReportsEveryStep
    // expects in its row.
    m.idCode = 0xA0B00000u + uint32_t(unit);
    m.productName = "P300";
    m.suffix = "EU";
    // Per RtuSearchReportsEveryStep, the first word 0x01000100 gives firmware id 1 and first
    // version 0x000100, the second is the firmware version and the third, 7, the third version.
    m.versions = {0x01000100, version, 0x00000007};
    return m;
}

using Report = std::tuple<int, int, uint32_t>;  // code, address, secondary address

// One search run to its final report, with every report kept; onReport may act during a report.
struct SearchRun {
    // result receives the rows, data carries the request and the current report, reports keeps one
    // tuple per Progress call and onReport may act during a report.
    TFieldStructure result;
    TGetFieldStructureData data;
    std::vector<Report> reports;
    std::function<void(SearchRun&)> onReport;

    bool run(TDevices& devices, const TModbusClientParams& channel, std::vector<uint8_t> addresses)
    {
        data.Addresses = std::move(addresses);
        data.Result = &result;
        // The lambda captures this, so the SearchRun must stay in place until the search has
        // ended.
        data.Progress = [this] {
            reports.emplace_back(data.ProgressCode, data.CurrentAddress, data.CurrentSecondaryAddress);
            if (onReport)
                onReport(*this);
        };
        devices.SearchDevices(channel, &data);
        // Waits up to 60 seconds for a final code; codes at or above spDone end a search, and the
        // function returns false if none arrives in time.
        return waitFor([&] { return !reports.empty() && std::get<0>(reports.back()) >= spDone; },
                       std::chrono::seconds(60));
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto& r : reports)
            out.push_back(std::get<0>(r));
        return out;
    }
};

// 38400 baud and no parity match the simulated meters; the 100 ms timeout keeps silent addresses
// short.
TModbusClientParams RtuChannel(const QString& port)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::ModbusRtu;
    p.ComPort = port;
    p.BaudRate = 38400;
    p.Parity = 0;
    p.RtuTimeout = 100;
    return p;
}

TModbusClientParams MBusChannel(const QString& port, bool secondary)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::MBus;
    p.ComPort = port;
    p.BaudRate = 38400;
    p.Parity = 0;
    p.SecondaryAddressing = secondary;
    return p;
}

class SearchTest : public ::testing::Test {
protected:
    // SearchDevices' M-Bus first-open pause is set to zero so tests do not wait on it; TearDown
    // puts back 2000 ms for whatever runs later.
    void SetUp() override
    {
        ASSERT_NE(CatalogueModel(kParvik), nullptr);
        SetMBusFirstOpenPause(milliseconds(0));
    }
    void TearDown() override { SetMBusFirstOpenPause(milliseconds(2000)); }

    ScopedSerialReplyWait replyWait;
    LogCapture log;
    TDevices devices;
};

// A small RTU search: every step reported in order; the meter found is identified, graded and counted.
TEST_F(SearchTest, RtuSearchReportsEveryStep)
{
    Sim sim;
    sim.addMeter(IdentifiedMeter(2));
    SearchRun s;
    ASSERT_TRUE(s.run(devices, RtuChannel(sim.devicePath()), {1, 2, 3}));
    // Address 2, where the meter is, reports 0 twice and then 2; addresses 1 and 3, where nobody
    // is, report 0 then 1; the final 5 ends the search.
    EXPECT_EQ(s.reports, (std::vector<Report>{{0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {0, 2, 0}, {2, 2, 0}, {0, 3, 0},
                                              {1, 3, 0}, {5, 3, 0}}));
    ASSERT_EQ(s.result.Count, 1);
    const TFieldDevice& row = s.result.Rows[0];
    EXPECT_EQ(row.Class, 1);
    EXPECT_EQ(row.Address, 2);
    EXPECT_EQ(row.Model, CatalogueModel(kParvik));
    EXPECT_EQ(row.ProductName, QStringLiteral("EU-P300"));
    EXPECT_EQ(row.IdCode, 0xA0B00002u);
    EXPECT_EQ(row.FirmwareId, 1);
    EXPECT_EQ(row.FirstVersion, 0x000100u);
    EXPECT_EQ(row.FirmwareVersion, 0x010203u);
    EXPECT_EQ(row.ThirdVersion, 7u);
    // The meter runs 0x010203, below the registered 0x010300, so the row is outdated with an
    // upgrade offered, and both counters are 1.
    EXPECT_EQ(row.Status, fdsOutdatedFw);
    EXPECT_EQ(row.Flags, uint32_t(ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered));
    EXPECT_EQ(s.result.GoodCount, 1);
    EXPECT_EQ(s.result.UpgradeCount, 1);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("SEARCH DEVICES (channel=Modbus RTU: ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("END OF SEARCH DEVICES")));
}

// What counts as a device at a probed address, and what a session's answer makes of it.
TEST_F(SearchTest, ProbeAndSessionAnswers)
{
    using Fault = peers::ModbusRtuLine::Fault;
    using Kind = peers::ModbusRtuLine::FaultKind;
    // Faults match requests by this prefix, so only the probe request gets the exception reply.
    const QByteArray probe("\x03\x00\x00\x00\x01", 5);
    const struct {
        const char* name;
        std::vector<Fault> faults;
        peers::Meter::SessionBehaviour session;
        int rows;
        int cls;
        int status;
        const char* productName;
    } cases[] = {
        {"exception reply to the probe", {Fault().code(2).prefix(probe)}, peers::Meter::SessionBehaviour::Accept, 1, 1,
         fdsOutdatedFw, "EU-P300"},
        {"exception 11 on a serial line", {Fault().code(11).prefix(probe)}, peers::Meter::SessionBehaviour::Accept, 1,
         1, fdsOutdatedFw, "EU-P300"},
        {"exception 16 to the sessions", {}, peers::Meter::SessionBehaviour::Exception16, 1, 1, fdsOutdatedFw,
         "EU-P300"},
        {"session refused", {}, peers::Meter::SessionBehaviour::Refuse, 1, 2, fdsAlienDevice, "-"},
        {"silent in the session", {Fault(Kind::Silence).prefix(QByteArray("\x64", 1)).repeat(-1)},
         peers::Meter::SessionBehaviour::Accept, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        peers::Meter m = IdentifiedMeter(4);
        m.session = c.session;
        sim.addMeter(m);
        for (const Fault& f : c.faults)
            sim.line().addFault(f);
        SearchRun s;
        ASSERT_TRUE(s.run(devices, RtuChannel(sim.devicePath()), {4}));
        ASSERT_EQ(s.result.Count, c.rows);
        EXPECT_EQ(s.codes().back(), spDone);
        // With no row the report sequence is 0, 0, 1, 5: the probe is answered, yet the address
        // ends as if nobody were there.
        if (c.rows == 0) {
            EXPECT_EQ(s.codes(), (std::vector<int>{0, 0, 1, 5}));
            continue;
        }
        EXPECT_EQ(s.result.Rows[0].Class, c.cls);
        EXPECT_EQ(s.result.Rows[0].Status, c.status);
        EXPECT_EQ(s.result.Rows[0].ProductName, QString::fromLatin1(c.productName));
    }

    // Behind a gateway exception 11 means nobody is there; an empty list ends at once.
    peers::ModbusGatewaySim gateway;
    // A gateway with no meters behind it; for address 9 it gives exception 11, which over TCP
    // reports 1, nobody there.
    TModbusClientParams tcp;
    tcp.Protocol = TModbusClientParams::ModbusTcp;
    tcp.IpAddress = QStringLiteral("127.0.0.1");
    tcp.TcpPort = gateway.port();
    tcp.TcpTimeout = 1000;
    SearchRun nobody;
    ASSERT_TRUE(nobody.run(devices, tcp, {9}));
    EXPECT_EQ(nobody.codes(), (std::vector<int>{0, 1, 5}));
    EXPECT_EQ(nobody.result.Count, 0);
    SearchRun empty;
    // An empty address list sends nothing and reports only the final 5.
    ASSERT_TRUE(empty.run(devices, tcp, {}));
    EXPECT_EQ(empty.codes(), (std::vector<int>{5}));
    EXPECT_EQ(empty.result.Count, 0);
}

// How a search ends: a channel that does not open, a port lost after a device was found, an abort.
TEST_F(SearchTest, EndCodes)
{
    SearchRun closed;
    // A port that cannot be opened ends the search at once with the single code 7.
    ASSERT_TRUE(closed.run(devices, RtuChannel(QStringLiteral("/nonexistent/tty")), {1, 2}));
    EXPECT_EQ(closed.codes(), (std::vector<int>{7}));

    // Two parts of one meter at 1 and 2, then the line is gone: the rows stay and are paired.
    Sim lost;
    peers::Meter first = IdentifiedMeter(1, kTwoPart);
    first.twoPart = true;
    lost.addMeter(first);
    SearchRun cut;
    // The line hangs up as soon as the second part is reported as a good row, so the search meets
    // a lost port at address 3.
    cut.onReport = [&](SearchRun& s) {
        if (s.data.ProgressCode == spGoodRow && s.data.CurrentAddress == 2)
            lost.line().hangUp();
    };
    ASSERT_TRUE(cut.run(devices, RtuChannel(lost.devicePath()), {1, 2, 3}));
    // The search ends with spPortFailure, yet both rows found before stay in the result and are
    // paired as parts 1 and 2.
    EXPECT_EQ(cut.codes().back(), spPortFailure);
    ASSERT_EQ(cut.result.Count, 2);
    EXPECT_EQ(cut.result.Rows[0].Part, 1);
    EXPECT_EQ(cut.result.Rows[1].Part, 2);

    Sim line;
    line.addMeter(IdentifiedMeter(1));
    line.addMeter(IdentifiedMeter(3));
    SearchRun aborted;
    // Abort is set during the probe report of address 2, so address 1's 0, 0, 2 and address 2's 0
    // are followed by 6 and the meter at 3 is never found.
    aborted.onReport = [](SearchRun& s) {
        if (s.data.ProgressCode == spProbe && s.data.CurrentAddress == 2)
            s.data.Abort = true;
    };
    ASSERT_TRUE(aborted.run(devices, RtuChannel(line.devicePath()), {1, 2, 3}));
    EXPECT_EQ(aborted.codes(), (std::vector<int>{0, 0, 2, 0, 6}));
    EXPECT_EQ(aborted.result.Count, 1);
    // The last request on the line went to unit 1, so nothing reached 2 once the abort was set.
    EXPECT_EQ(line.line().requests().constLast().unitId, 1);  // nothing sent to 2 after the abort
}

// The result set holds 255 rows: a 256th device found stops the search as done, with a line in the log.
TEST_F(SearchTest, FullResultSetStopsTheSearch)
{
    Sim sim;
    peers::Meter m = IdentifiedMeter(7);
    m.session = peers::Meter::SessionBehaviour::Refuse;  // a short identification: class 2 at once
    sim.addMeter(m);
    SearchRun s;
    // 300 entries, all address 7: each duplicate is probed again and adds a row, so the result
    // fills before the list ends.
    ASSERT_TRUE(s.run(devices, RtuChannel(sim.devicePath()), std::vector<uint8_t>(300, 7)));
    const std::vector<int> codes = s.codes();
    EXPECT_EQ(codes.back(), spDone);
    EXPECT_EQ(s.result.Count, TFieldStructure::MaxRows);
    // With the refused session every row is reported as spBadRow, one report per row kept.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(spBadRow)), TFieldStructure::MaxRows);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Result set full: search stopped after 255 rows")));
}

// Firmware flags and status of a row, from its model, firmware id and version and the preference.
TEST_F(SearchTest, GradingTable)
{
    const struct {
        const char* name;
        uint16_t model;  // 0: none
        uint8_t firmwareId;
        uint32_t version;
        bool force;
        uint32_t flags;
        int status;
    } cases[] = {
        {"no model", 0, 1, 0x010203, false, ffVersionRead, fdsInvalidModel},
        {"version 0", kParvik, 1, 0, false, ffRegistered | ffOlder | ffUpgradeOffered, fdsInvalidFw},
        {"firmware id 0", kParvik, 0, 0x010203, false, ffVersionRead, fdsInvalidFw},
        {"older firmware", kParvik, 1, 0x010203, false, ffVersionRead | ffRegistered | ffOlder | ffUpgradeOffered,
         fdsOutdatedFw},
        {"up to date", kParvik, 1, 0x010300, false, ffVersionRead | ffRegistered | ffUpToDate, fdsOk},
        {"newer than registered", kParvik, 1, 0x020000, false, ffVersionRead | ffRegistered | ffUpToDate, fdsOk},
        {"another firmware id", kParvik, 2, 0x010203, false, ffVersionRead, fdsOk},
        {"no-upgrade model", kNoUpgrade, 1, 0x010203, false, ffVersionRead | ffRegistered | ffOlder | ffNoUpgrade,
         fdsOutdatedFw},
        {"forced on an up-to-date meter", kParvik, 1, 0x010300, true,
         ffVersionRead | ffRegistered | ffUpToDate | ffUpgradeOffered, fdsOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ForceFwUpgrade stays on the shared devices object, so every case sets it.
        devices.ForceFwUpgrade = c.force;
        TFieldDevice row;
        row.Model = c.model ? CatalogueModel(c.model) : nullptr;
        row.FirmwareId = c.firmwareId;
        row.FirmwareVersion = c.version;
        // Flags come from the model, firmware id and version; the status is then set from the row.
        // Version 0 gets no ffVersionRead, a firmware id other than the registered 1 gets only
        // ffVersionRead with status ok, a newer version counts as up to date, the no-upgrade model
        // gets ffNoUpgrade instead of an offer, and forcing adds the offer to an up-to-date meter.
        devices.EvaluateFirmware(row);
        TDevices::SetFieldDeviceStatus(row);
        EXPECT_EQ(row.Flags, c.flags);
        EXPECT_EQ(row.Status, c.status);
    }
}

TEST_F(SearchTest, PairingOfTwoPartMeters)
{
    // Builds a result from (model, address, status, flags) tuples, filling rows in order and
    // counting UpgradeCount for each row offered an upgrade, as a search would.
    const auto rows = [](std::vector<std::tuple<uint16_t, uint8_t, int, uint32_t>> spec) {
        auto r = std::make_unique<TFieldStructure>();
        for (const auto& [model, address, status, flags] : spec) {
            TFieldDevice& row = r->Rows[size_t(r->Count++)];
            row.Model = model ? CatalogueModel(model) : nullptr;
            row.Address = address;
            row.Status = status;
            row.Flags = flags;
            if (flags & ffUpgradeOffered)
                ++r->UpgradeCount;
        }
        return r;
    };
    // Consecutive addresses pair; the second part's upgrade goes through the first.
    auto paired = rows({{kTwoPart, 10, 0, ffUpgradeOffered}, {kTwoPart, 11, 0, ffUpgradeOffered | ffOlder}});
    // Addresses 10 and 11 are consecutive, so they pair as parts 1 and 2. The second part's flags
    // are cleared and only the first keeps ffUpgradeOffered, so UpgradeCount drops from 2 to 1.
    TDevices::PairTwoPartDevices(*paired);
    EXPECT_EQ(paired->Rows[0].Part, 1);
    EXPECT_EQ(paired->Rows[1].Part, 2);
    EXPECT_EQ(paired->Rows[0].Flags, uint32_t(ffUpgradeOffered));
    EXPECT_EQ(paired->Rows[1].Flags, 0u);
    EXPECT_EQ(paired->UpgradeCount, 1);
    // A gap leaves both parts alone and incomplete, unless already bad; other models are untouched.
    auto apart = rows({{kTwoPart, 10, 0, 0}, {kTwoPart, 12, fdsAlienDevice, 0}, {kParvik, 13, 0, 0}, {0, 14, 6, 0}});
    // Rows at 10 and 12 leave a gap: both keep part 1, the first becomes incomplete and the second
    // stays alien; the Parvik at 13 and the row without a model at 14 stay part 0.
    TDevices::PairTwoPartDevices(*apart);
    EXPECT_EQ((std::vector<int>{apart->Rows[0].Part, apart->Rows[1].Part, apart->Rows[2].Part, apart->Rows[3].Part}),
              (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ((std::vector<int>{apart->Rows[0].Status, apart->Rows[1].Status, apart->Rows[2].Status}),
              (std::vector<int>{fdsIncompleteId, fdsAlienDevice, fdsOk}));
}

// M-Bus by primary address: what each kind of answer makes of the address.
TEST_F(SearchTest, MBusPrimaryAddressAnswers)
{
    using MFault = Sim::MBusFault;
    const struct {
        const char* name;
        bool meter;
        const char* manufacturer;
        std::vector<MFault> faults;
        std::vector<int> codes;
        int cls;
        int status;
        const char* productName;
        bool switched;
    } cases[] = {
        {"nobody", false, "HVN", {}, {0, 1, 5}, 0, 0, "", false},
        {"no identification", true, "HVN", {MFault(Sim::MBusFaultKind::Silence, Sim::MBusTelegram::ReadData)}, {0, 5}, 2,
         fdsAlienDevice, "", false},
        {"damaged identification", true, "HVN",
         {MFault(Sim::MBusFaultKind::BadChecksum, Sim::MBusTelegram::ReadData)}, {0, 5}, 3, fdsBusConflict, "", false},
        {"another maker", true, "ABC", {}, {0, 0, 3, 5}, 2, fdsAlienDevice, "ABC-12345678", false},
        {"our meter", true, "HVN", {}, {0, 0, 2, 5}, 1, fdsOutdatedFw, "EU-P300", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        // The simulated line is given the protocol switch code the client uses, so a switch
        // request from the search is recognised.
        sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
        if (c.meter) {
            peers::Meter m = IdentifiedMeter(5);
            m.mbus.on = true;
            m.mbus.primaryAddress = 5;
            m.mbus.identification = 0x12345678;
            m.mbus.manufacturer = c.manufacturer;
            sim.addMeter(m);
        }
        for (const MFault& f : c.faults)
            sim.addMBusFault(f);
        SearchRun s;
        ASSERT_TRUE(s.run(devices, MBusChannel(sim.devicePath(), false), {5}));
        EXPECT_EQ(s.codes(), c.codes);
        bool switched = false;
        // Records whether any M-Bus request went to address 0x51; only the case of the HVN meter
        // with a readable identification expects one.
        for (const auto requests = sim.line().requests(); const auto& r : requests)
            switched = switched || (r.mbus && r.address == 0x51);
        EXPECT_EQ(switched, c.switched);
        // Class 0 in the table marks a case where no row is expected.
        if (c.cls == 0) {
            EXPECT_EQ(s.result.Count, 0);
            continue;
        }
        ASSERT_EQ(s.result.Count, 1);
        EXPECT_EQ(s.result.Rows[0].Class, c.cls);
        EXPECT_EQ(s.result.Rows[0].Status, c.status);
        EXPECT_EQ(s.result.Rows[0].ProductName, QString::fromLatin1(c.productName));
        // Part is checked as 0 in every case with a row.
        EXPECT_EQ(s.result.Rows[0].Part, 0);  // never paired on M-Bus
    }
}

// The wildcard walk over two meters that differ only in their last digit: it descends only below masks both
// answer, finds each, and leaves every mask nobody answers after one probe.
TEST_F(SearchTest, MBusWildcardWalk)
{
    // Two meters whose secondary addresses differ only in the last digit; their primary addresses
    // are that digit plus 1, so 1 and 2.
    Sim sim;
    sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
    for (uint32_t id : {0x12345670u, 0x12345671u}) {
        peers::Meter m = IdentifiedMeter(1);
        m.mbus.on = true;
        m.mbus.primaryAddress = uint8_t(id & 0xF) + 1;
        m.mbus.identification = id;
        sim.addMeter(m);
    }
    SearchRun s;
    // Secondary addressing with an empty address list runs the wildcard walk alone.
    ASSERT_TRUE(s.run(devices, MBusChannel(sim.devicePath(), true), {}));
    EXPECT_EQ(s.codes().back(), spDone);
    QStringList masks;
    // Every spProbeMask report's secondary value, written as eight hex digits, gives the order of
    // masks probed.
    for (const auto& [code, address, secondary] : s.reports)
        if (code == spProbeMask)
            masks << QString::asprintf("%08X", secondary);
    // Down: prefixes 1, 12, ... 1234567 each found by trying the digits from 0; then the rest of every level.
    QStringList expected;
    // For the prefix 1234567 the walk tries 0FFFFFFF and 1FFFFFFF, then 10FFFFFF to 12FFFFFF, and
    // so on down to 1234560F to 1234567F: 35 masks. Then it tries the ten full ids 12345670 to
    // 12345679, then the 35 remaining masks back up, from 1234568F to 9FFFFFFF, 80 in all.
    const QString prefix = QStringLiteral("12345670");
    for (int level = 0; level < 7; ++level)
        for (int d = 0; d <= prefix[level].digitValue(); ++d)
            expected << prefix.left(level) + QString::number(d) + QString(7 - level, u'F');
    for (int d = 0; d <= 9; ++d)
        expected << prefix.left(7) + QString::number(d);
    for (int level = 6; level >= 0; --level)
        for (int d = prefix[level].digitValue() + 1; d <= 9; ++d)
            expected << prefix.left(level) + QString::number(d) + QString(7 - level, u'F');
    EXPECT_EQ(masks, expected);
    ASSERT_EQ(s.result.Count, 2);
    EXPECT_EQ(s.result.Rows[0].SecondaryAddress, 0x12345670u);
    EXPECT_EQ(s.result.Rows[1].SecondaryAddress, 0x12345671u);
    // Rows found by secondary address carry address 0.
    EXPECT_EQ(s.result.Rows[0].Address, 0);
    EXPECT_EQ(s.result.Rows[1].Class, 1);
}

// Rows read again after an upgrade: the upgraded meter shows its new version, a meter gone gets status 3, and the
// counters follow.
TEST_F(SearchTest, RepeatedReading)
{
    Sim before;
    before.addMeter(IdentifiedMeter(1));
    before.addMeter(IdentifiedMeter(2, kParvik, 0x010300));
    SearchRun s;
    // Meter 1 runs the older version and meter 2 the registered one, so both rows are good and one
    // upgrade is offered.
    ASSERT_TRUE(s.run(devices, RtuChannel(before.devicePath()), {1, 2}));
    ASSERT_EQ(s.result.Count, 2);
    EXPECT_EQ(s.result.GoodCount, 2);
    EXPECT_EQ(s.result.UpgradeCount, 1);

    // A new simulated line in place of the old one; the rows are re-read through its path.
    Sim after;  // meter 1 upgraded, meter 2 gone
    after.addMeter(IdentifiedMeter(1, kParvik, 0x010300));
    TGetFieldInfoData info;
    info.Result = &s.result;
    info.Rows = {0, 1};
    // The test reads the rows right after the call, without waiting on a report.
    devices.GetDevicesData(RtuChannel(after.devicePath()), &info);
    EXPECT_EQ(s.result.Rows[0].FirmwareVersion, 0x010300u);
    EXPECT_EQ(s.result.Rows[0].Flags, uint32_t(ffVersionRead | ffRegistered | ffUpToDate));
    EXPECT_EQ(s.result.Rows[0].Status, fdsOk);
    // The re-read row 0 now holds the new version and ok status, with class 0; meter 2, gone, gets
    // fdsNoResponse and keeps address 2, and both counters are recomputed.
    EXPECT_EQ(s.result.Rows[0].Class, 0);
    EXPECT_EQ(s.result.Rows[1].Status, fdsNoResponse);
    EXPECT_EQ(s.result.Rows[1].Address, 2);
    EXPECT_EQ(s.result.GoodCount, 1);
    EXPECT_EQ(s.result.UpgradeCount, 0);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("END OF GET DEVICE DATA")));
}

// The project from a result set: only good rows with a model, two devices for a two-part meter over M-Bus, the
// Modbus table written on Modbus channels only.
TEST_F(SearchTest, ProjectFromSearch)
{
    Sim sim;
    for (int unit = 1; unit <= 4; ++unit)
        sim.addMeter(IdentifiedMeter(unit));
    auto result = std::make_unique<TFieldStructure>();
    result->Channel = RtuChannel(sim.devicePath());
    // Five rows graded ok, incomplete, outdated, alien and without a model; row 1 is part 1 of the
    // two-part model and the rest are Parvik.
    const int statuses[] = {fdsOk, fdsIncompleteId, fdsOutdatedFw, fdsAlienDevice, fdsInvalidModel};
    for (int i = 0; i < 5; ++i) {
        TFieldDevice& row = result->Rows[size_t(result->Count++)];
        row.Address = uint8_t(i + 1);
        row.Status = statuses[i];
        row.Model = statuses[i] == fdsInvalidModel ? nullptr : CatalogueModel(i == 1 ? kTwoPart : kParvik);
        row.Part = i == 1 ? 1 : 0;
        row.IdCode = 0x100u + uint32_t(i);
        row.ProductName = QStringLiteral("row %1").arg(i);
    }
    // With true, only rows 0 to 2 become devices; the alien row and the row without a model are
    // left out.
    devices.CreateFromSearch(*result, true);
    ASSERT_EQ(devices.List().size(), 3u);
    EXPECT_EQ(devices.List()[1]->Part, 1);  // the row's own part on a Modbus channel
    EXPECT_EQ(devices.List()[2]->IdCode, 0x102u);
    EXPECT_EQ(devices.List()[2]->ProductName, QStringLiteral("row 2"));
    EXPECT_TRUE(devices.Modified);
    EXPECT_FALSE(devices.LoadedFromFile);
    std::vector<int> written;
    for (const auto requests = sim.line().requests(); const auto& r : requests)
        if (r.function == 16)
            written.push_back(r.unitId);
    // Function 16 requests went only to units 1 and 3, the Parvik rows; the two-part row at 2 got
    // none.
    EXPECT_EQ(written, (std::vector<int>{1, 3}));  // Parvik meters at 1 and 3; 2 is the two-part Lumaro
    // With false the alien row is added too, giving 4 devices; the row without a model never
    // becomes one.
    devices.CreateFromSearch(*result, false);
    EXPECT_EQ(devices.List().size(), 4u);  // the alien row too; never the row without a model

    // A two-part meter found by its secondary address gives both parts behind 253 and 254.
    auto mbus = std::make_unique<TFieldStructure>();
    // The port does not exist, yet the two devices are still created from the row.
    mbus->Channel = MBusChannel(QStringLiteral("/nonexistent/tty"), true);
    mbus->Count = 1;
    mbus->Rows[0].Model = CatalogueModel(kTwoPart);
    mbus->Rows[0].SecondaryAddress = 0x12345678;
    mbus->Rows[0].IdCode = 0x77;
    mbus->Rows[0].ProductName = QStringLiteral("EU-L220");
    devices.CreateFromSearch(*mbus, true);
    ASSERT_EQ(devices.List().size(), 2u);
    // The two parts sit at Modbus 253 and 254, share primary address 253 and the row's secondary
    // address, id code and product name, and are numbered 1 and 2.
    for (int i = 0; i < 2; ++i) {
        const TDevice& d = *devices.List()[size_t(i)];
        EXPECT_EQ(d.ModbusAddress, 253 + i);
        EXPECT_EQ(d.MBusPrimaryAddress, 253);
        EXPECT_EQ(d.MBusSecondaryAddress, 0x12345678u);
        EXPECT_EQ(d.Part, i + 1);
        EXPECT_EQ(d.IdCode, 0x77u);
        EXPECT_EQ(d.ProductName, QStringLiteral("EU-L220"));
    }
    // Two SET MODBUS TABLE lines, one for each RTU call; the M-Bus project wrote none.
    EXPECT_EQ(log.lines().filter(QStringLiteral("SET MODBUS TABLE (")).size(), 2);  // the two RTU projects only
}

} // namespace
