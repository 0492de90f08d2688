/*
 * Tests the meter, pulse-counter, I/O and generic device families against a Modbus gateway
 * simulator on the local host. Each MeterPeer test builds a family object and presets simulator
 * registers with set16 or set32. It then runs one device turn through poll() and checks the
 * requests the simulator recorded and the variables the turn published. SetUp must load the model
 * table and connect the unstarted thread's client before any poll. The I/O write test starts a
 * gateway's communication so that writes travel through it. The remaining TEST cases only
 * construct devices and check their settings.
 */
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/GenericSensor.h"
#include "tolvane/field/IoDevices.h"
#include "tolvane/field/MeterFamilies.h"
#include "tolvane/field/PulseCounters.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

using namespace tolvane;

using namespace Qt::StringLiterals;
using peers::ModbusGatewaySim;

namespace {

// Model codes the families tell apart by their remainder modulo 1000.
constexpr int32_t kHesk4Pt = 12, kHesk4PtNoNeutralCurrent = 14, kHesk4PtSecondRegister = 15;
constexpr int32_t kLumaro = 41, kLumaroTenths = 40, kLumaroOptionalHarmonics = 42;
constexpr int32_t kConcentrator = 20;
// Counter model codes, passed as the counter argument of the pulse-counter families; their rows in
// loadModels end with the measure field 0, 1 and 2.
constexpr int32_t kElectricityCounter = 900, kGasCounter = 901, kWaterCounter = 902;
// Unit id that SetUp adds to the simulator and that every polled device addresses.
constexpr uint8_t kUnit = 7;

// SensorModels is shared by all tests, so the table is loaded only while it is still empty, and
// every later call returns at once.
void loadModels()
{
    if (SensorModels.Count() > 0)
        return;
    // code;class;display;model;maintenance;configuration;measure;col7;concentrator;channels;flags
    SensorModels.Load(u"12;12;Pt;PT;Std;;0;0;0;1;0\n"
                      u"14;12;Pt no IN;PT14;Std;;0;0;0;1;0\n"
                      u"15;12;Pt Ea2;PT15;Std;;0;0;0;1;0\n"
                      u"40;40;Lumaro tenths;L40;Std;;0;0;0;1;0\n"
                      u"41;40;Lumaro;L41;Std;;0;0;0;1;0\n"
                      u"42;40;Lumaro option;L42;Std;;0;0;0;1;0\n"
                      u"20;20;Concentrator;C;Std;;0;0;1;8;0\n"
                      u"900;0;Electricity;KE;Std;;0\n"
                      u"901;0;Gas;KG;Std;;1\n"
                      u"902;0;Water;KW;Std;;2\n"_s,
                      0);
}

using Req = std::tuple<int, int, int>;  // function, address, count

// Family objects polled by a communication thread object (not started) that talks to the gateway simulator;
// each test runs the device turns itself.
class MeterPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadModels();
        sim.addUnit(kUnit);
        // The gateway gets the simulator's port in its address text. The thread is built but never
        // started; tests call Poll on it directly, so its client has to be connected by hand
        // below.
        gateway = std::make_unique<TGateway>(u"gw"_s, QString(), u"127.0.0.1:%1"_s.arg(sim.port()), 1);
        thread = std::make_unique<TCommThread>(true, gateway.get());
        // Asserting the connect ends the test before any poll when the simulator cannot be
        // reached.
        ASSERT_TRUE(thread->client->Connect(u"127.0.0.1"_s, sim.port()));
    }

    // One device turn with every variable due again, as if its intervals had passed.
    void poll(TSensor& d, uint32_t focus = 0)
    {
        // Each turn overwrites the focus mask, so the mask of an earlier poll never carries over
        // to this one.
        d.pollFocusMask = focus;
        for (TVariable* v : d.variables)
            v->readTick = v->readTick.load() - 100000000u;
        d.Poll(thread.get());
    }

    // Reduces the simulator's log to (function, address, count) tuples so tests compare request
    // geometry as plain lists; the log keeps growing across polls until clearRequests.
    QList<Req> requests()
    {
        QList<Req> out;
        for (const ModbusGatewaySim::Request& r : sim.requests())
            out.append({r.function, r.address, r.count});
        return out;
    }

    // Writes a 32-bit value as two holding registers, high word first; e.g. 1250000 = 0x001312D0
    // goes in as {0x0013, 0x12D0}.
    void set32(uint16_t address, uint32_t value)
    {
        sim.setHoldingRegisters(kUnit, address, {uint16_t(value >> 16), uint16_t(value)});
    }
    void set16(uint16_t address, uint16_t value) { sim.setHoldingRegister(kUnit, address, value); }

    // The second argument true also finds names hidden from the plain lookup, as the harmonics
    // test shows. A missing name adds a failure that names the variable.
    static TVariable* var(TSensor& d, const char16_t* name)
    {
        TVariable* v = d.GetVariable(QString::fromUtf16(name), true);
        EXPECT_NE(v, nullptr) << QString::fromUtf16(name).toStdString();
        return v;
    }
    static bool valid(TSensor& d, const char16_t* name) { return var(d, name)->valid.load(); }
    static double real(TSensor& d, const char16_t* name) { return var(d, name)->GetFloat(); }

    // Members are destroyed in reverse order: thread, then gateway, then simulator. The thread is
    // therefore gone before the gateway it was given.
    ModbusGatewaySim sim;
    std::unique_ptr<TGateway> gateway;
    std::unique_ptr<TCommThread> thread;
};

// ---- request geometry ----

TEST_F(MeterPeer, PanelMeterReadsItsBlocksInTableOrder)
{
    TSensorKelm10Kelm20 d(u"m"_s, kUnit, 1, 1);
    // The focus restricts this turn to the instantaneous group, yet the blocks that come due every
    // 180 s are also read on the first turn.
    poll(d, fgInstant);
    // Instantaneous block of 27 rows of two registers, then the energies, maxima and THD due every 180 s.
    EXPECT_EQ(requests(), (QList<Req>{{3, 50514, 54}, {3, 50780, 4}, {3, 51070, 18}, {3, 51536, 10}}));
}

TEST_F(MeterPeer, HarmonicBlockReadsEverySecondRegister)
{
    TSensorLumaro d(u"m"_s, kUnit, kLumaro, 1);
    set16(8203, 0);  // wiring with a neutral
    // 57 in the register of order 5 is expected back as 5.7.
    set16(28676, 57);
    poll(d, fgCurrentHarmonics);
    // The data blocks are only read once identification has set configState to 1; the
    // unknown-wiring test shows a turn that stops at 2.
    ASSERT_EQ(d.configState.load(), 1);
    const QList<Req> r = requests();
    ASSERT_GE(r.size(), 2);
    EXPECT_EQ(r[0], Req(3, 4610, 2));   // "#Device Cfg"
    EXPECT_EQ(r[1], Req(3, 8192, 16));  // "#Setup 00" to "#Setup 0F"
    // Orders 3 to 25 lie two registers apart, from 28674 to 28696, so one request of 23 registers
    // covers all twelve of them.
    EXPECT_TRUE(r.contains(Req(3, 28674, 23)));
    EXPECT_DOUBLE_EQ(real(d, u"H I1 r5"), 5.7);
}

TEST_F(MeterPeer, ConcentratorChannelsReadAtTheirOffset)
{
    struct Case {
        std::unique_ptr<TSensor> device;
        Req first;
    };
    // The fourth constructor argument is the channel, read at base + stride x (channel - 1).
    // Quenta has stride 14, so channel 3 starts at 36866 + 28. Imp has stride 2, so channel 2
    // starts at 4096 + 2. Tevra has stride 4, so channel 4 starts at 29696 + 12.
    Case cases[3];
    cases[0] = {std::make_unique<TSensorQuentaMivo2>(u"q"_s, kUnit, kConcentrator, 3, kGasCounter, 1),
                Req(3, 36866 + 2 * 14, 8)};
    cases[1] = {std::make_unique<TSensorParvikImp>(u"p"_s, kUnit, kConcentrator, 2, kGasCounter, 1),
                Req(3, 4096 + 2, 2)};
    cases[2] = {std::make_unique<TSensorTevraPulseCounter>(u"t"_s, kUnit, kConcentrator, 4, kGasCounter, 1),
                Req(3, 29696 + 3 * 4, 4)};
    for (Case& c : cases) {
        // Cleared for each case, so first() is this device's opening request and not one left over
        // from the previous case.
        sim.clearRequests();
        poll(*c.device);
        ASSERT_FALSE(requests().isEmpty());
        EXPECT_EQ(requests().first(), c.first);
    }
}

TEST_F(MeterPeer, TransferSwitchBlocksAndStatusByte)
{
    TSensorRilm30 d(u"ats"_s, kUnit, 103, 1);
    sim.setHoldingRegisters(kUnit, 5, {0, 2301});  // "V3 P"
    sim.setHoldingRegisters(kUnit, 29, {0, 125});  // "Vbatt"
    sim.setExceptionStatus(kUnit, 0x21);
    poll(d, fgInstant | fgStates);
    // The block at 1 has 15 two-register rows, hence count 30. Function 7 reads the exception
    // status, which carries no address or count, so the recorded tuple holds zeros.
    EXPECT_EQ(requests(), (QList<Req>{{3, 1, 30}, {3, 33, 8}, {7, 0, 0}}));
    EXPECT_DOUBLE_EQ(real(d, u"V3 P"), 2301.0);
    // Vbatt is scaled by 0.1, so 125 reads as 12.5, while V3 P keeps its raw 2301.
    EXPECT_DOUBLE_EQ(real(d, u"Vbatt"), 12.5);
    // Mode Rd holds the exception status byte 0x21 unchanged.
    EXPECT_EQ(var(d, u"Mode Rd")->GetUInt(), 0x21u);
}

// ---- public values ----

TEST_F(MeterPeer, SignRegistersGiveSignedPowerAndPowerFactor)
{
    struct Case {
        uint16_t pSign, pfSign;
        double p, pf;
    } const cases[] = {{1, 2, -12.5, -0.9}, {0, 1, 12.5, 0.9}, {2, 0, 12.5, 0.9}};
    TSensorParvikHesk2 d(u"m"_s, kUnit, 10, 1);
    set32(8196, 1250000);  // 12.5 at scale 1e-5
    set16(8199, 90);       // 0.9
    for (const Case& c : cases) {
        set16(8198, c.pSign);
        set16(8200, c.pfSign);
        poll(d, fgInstant);
        EXPECT_DOUBLE_EQ(real(d, u"P"), c.p) << c.pSign;
        EXPECT_DOUBLE_EQ(real(d, u"PF"), c.pf) << c.pfSign;
    }

    TSensorParvikHesk4Pd pd(u"m"_s, kUnit, 11, 1);
    set32(4140 + 4, 300000);  // "*P3" = 3.0
    set16(4148, 1);           // "*P3±"
    poll(pd, fgInstant);
    EXPECT_DOUBLE_EQ(real(pd, u"P3"), -3.0);
    // P2's registers were never set, so it reads 0.0 rather than staying invalid.
    EXPECT_DOUBLE_EQ(real(pd, u"P2"), 0.0);
}

TEST_F(MeterPeer, TransformerRatiosScalePowersAndEnergies)
{
    // Expected scales by the product kta x ktv. The power scale is 0.00001 below 60000 and 0.001
    // from 60000 on. The energy scale is 0.01 below 100, 0.1 from 100 to 999, 1 at 1000, 10 at
    // 59999 and 60000, 100 at 100000 and 1000 at 1000000.
    struct Case {
        uint16_t kta, ktv;
        double powerScale, energyScale;
    } const cases[] = {
        {1, 99, 0.00001, 0.01},   {1, 100, 0.00001, 0.1},   {1, 999, 0.00001, 0.1}, {1, 1000, 0.00001, 1},
        {1, 59999, 0.00001, 10},  {1, 60000, 0.001, 10},     {10, 10000, 0.001, 100}, {100, 10000, 0.001, 1000},
    };
    TSensorParvikHesk4Pt d(u"m"_s, kUnit, kHesk4Pt, 1);
    set32(4116, 200000);   // "*P"
    set16(4122, 1);        // "*P±"
    set32(4124, 5000000);  // "*Ea+1"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kta * c.ktv);
        // KTA at 256 and KTV at 257 are written together, as the table test expects them in one
        // block.
        sim.setHoldingRegisters(kUnit, 256, {c.kta, c.ktv});
        poll(d, fgInstant | fgEnergies);
        EXPECT_DOUBLE_EQ(d.powerScale, c.powerScale);
        EXPECT_DOUBLE_EQ(d.energyScale, c.energyScale);
        // *P = 200000 with sign word 1 gives -2.0 at the scale 0.00001 and -200.0 at 0.001.
        EXPECT_DOUBLE_EQ(real(d, u"P"), -200000 * c.powerScale);
        // 5000000 x 1000 does not fit 32 bits: not valid rather than wrapped.
        EXPECT_EQ(valid(d, u"Ea+"), c.energyScale < 1000);
        if (c.energyScale < 1000) {
            // E.g. at the scale 0.01, 5000000 gives 50000. trunc matches how a fractional result
            // becomes the integer Ea+.
            EXPECT_EQ(var(d, u"Ea+")->GetUInt(), uint32_t(std::trunc(5000000 * c.energyScale)));
        }
    }
}

TEST_F(MeterPeer, TransformerMeterVariants)
{
    set32(4124, 1111);  // "*Ea+1"
    set32(4128, 2222);  // "*Ea+2"
    set32(4108, 7000);  // "*IN" = 7.0 A
    // The ratio product 1000 gives the energy scale 1, so Ea+ equals the raw register of the
    // chosen variant.
    sim.setHoldingRegisters(kUnit, 256, {1, 1000});
    // Model 14 drops the neutral current, so IN stays invalid. Model 15 publishes *Ea+2 instead of
    // *Ea+1.
    struct Case {
        int32_t model;
        uint32_t ea;
        bool inValid;
    } const cases[] = {{kHesk4Pt, 1111, true}, {kHesk4PtNoNeutralCurrent, 1111, false},
                       {kHesk4PtSecondRegister, 2222, true}};
    for (const Case& c : cases) {
        TSensorParvikHesk4Pt d(u"m"_s, kUnit, c.model, 1);
        poll(d, fgInstant | fgEnergies);
        EXPECT_EQ(var(d, u"Ea+")->GetUInt(), c.ea) << c.model;
        EXPECT_EQ(valid(d, u"IN"), c.inValid) << c.model;
        // The base hook starts quarter-hour recording from the published energy, never from the ignored one.
        EXPECT_EQ(d.lastEnergy.load(), double(c.ea)) << c.model;
    }
}

TEST_F(MeterPeer, NoScaledValueBeforeTheRatiosAreRead)
{
    // repeat(-1) makes every request that starts with this prefix get exception code 4 for the
    // whole test. The raw rows still arrive, but powerScale stays NaN, so no scaled row is
    // published.
    sim.addFault(ModbusGatewaySim::Fault(ModbusGatewaySim::FaultKind::Exception)
                     .code(4)
                     .prefix(QByteArray("\x03\x01\x00", 3))
                     .repeat(-1));
    TSensorParvikHesk4Pt d(u"m"_s, kUnit, kHesk4Pt, 1);
    set32(4116, 200000);
    poll(d, fgInstant | fgEnergies);
    EXPECT_TRUE(valid(d, u"*P"));
    EXPECT_TRUE(valid(d, u"*P±"));
    EXPECT_FALSE(valid(d, u"P"));
    EXPECT_FALSE(valid(d, u"Ea+"));
    EXPECT_TRUE(std::isnan(d.powerScale));
}

TEST_F(MeterPeer, LumaroVoltagesFollowTheWiring)
{
    set16(4170, 31);       // "*THD UV12" = 3.1 %
    set32(4196, 400500);   // "*max UV12" = 400.5 V
    set16(28866 + 2, 42);  // "*H UV12 r5" = 4.2 %
    set32(4108, 1500);     // "*IN"
    // The wiring goes 1, then 0, then 1 again. The third case checks that switching back clears
    // the V names filled by the second.
    struct Case {
        uint16_t wiring;
        const char16_t* thd;
        const char16_t* max;
        const char16_t* harmonic;
        bool inValid;
    } const cases[] = {
        {1, u"THD U12", u"max U12", u"H U12 r5", false},
        {0, u"THD V1", u"max V1", u"H V1 r5", true},
        {1, u"THD U12", u"max U12", u"H U12 r5", false},
    };
    // One meter rewired between identifications: the names of the other wiring lose their old values.
    TSensorLumaro d(u"m"_s, kUnit, kLumaro, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wiring);
        set16(8203, c.wiring);
        // identState 3 makes this turn identify again, so the changed wiring register is read
        // before the data.
        d.identState = 3;
        poll(d, fgThd | fgAverages | fgP2pVoltageHarmonics | fgVoltageHarmonics | fgInstant);
        ASSERT_EQ(d.configState.load(), 1);
        // Only wiring 0 means a neutral is present.
        EXPECT_EQ(d.neutral.load(), c.wiring == 0);
        EXPECT_DOUBLE_EQ(real(d, c.thd), 3.1);
        EXPECT_DOUBLE_EQ(real(d, c.max), 400.5);
        EXPECT_DOUBLE_EQ(real(d, c.harmonic), 4.2);
        // IN is published only with a neutral.
        EXPECT_EQ(valid(d, u"IN"), c.inValid);
        const bool neutral = c.wiring == 0;
        // Only the names of the other wiring are checked. With a neutral the U12 names must be
        // invalid, and without one the V1 names.
        for (const char16_t* other : {u"THD V1", u"max V1", u"H V1 r5", u"THD U12", u"max U12", u"H U12 r5"}) {
            if (QStringView(other).contains(neutral ? u"U12" : u"V1")) {
                EXPECT_FALSE(valid(d, other)) << QString::fromUtf16(other).toStdString();
            }
        }
    }
}

TEST_F(MeterPeer, LumaroFeedsTheQualityCheckWithItsWiredNames)
{
    set16(8203, 1);        // no neutral: the "UV" registers are phase-to-phase
    set16(4170, 31);       // "*THD UV12" = 3.1 %
    set16(28866 + 2, 42);  // "*H UV12 r5" = 4.2 %
    TSensorLumaro d(u"m"_s, kUnit, kLumaro, 1);
    // SetEqSensor(true) lets the turn feed the sample that TakeEqCheckSample returns.
    d.SetEqSensor(true);
    poll(d);
    ASSERT_EQ(d.configState.load(), 1);
    const TEqCheckSample sample = d.TakeEqCheckSample();
    // Every wired name is counted, though only U12 was given a value. U23 and U31 read 0, so the
    // sums stay 3.1 and 4.2.
    EXPECT_EQ(sample.thdCount, 3);  // "THD U12", "THD U23", "THD U31"
    EXPECT_DOUBLE_EQ(sample.thdSum, 3.1);
    EXPECT_EQ(sample.harmonicCounts[1], 3);  // order 5 of the three phase-to-phase voltages
    EXPECT_DOUBLE_EQ(sample.harmonicSums[1], 4.2);
}

TEST_F(MeterPeer, LumaroRatioInTenthsAndEnergies)
{
    TSensorLumaro d(u"m"_s, kUnit, kLumaroTenths, 1);
    sim.setHoldingRegisters(kUnit, 4608, {5, 400});  // 2000 in tenths: 200, energy scale 0.1
    set32(4124, 123456);                              // "*Ea+"
    set32(4130, 77);                                  // "*Er-"
    poll(d, fgEnergies);
    ASSERT_EQ(d.configState.load(), 1);
    EXPECT_DOUBLE_EQ(d.energyScale, 0.1);
    // 123456 x 0.1 = 12345.6 is truncated to 12345, and 77 gives 7.
    EXPECT_EQ(var(d, u"Ea+")->GetUInt(), 12345u);
    EXPECT_EQ(var(d, u"Er-")->GetUInt(), 7u);
}

TEST_F(MeterPeer, LumaroWithoutHarmonicsNeitherPollsNorShowsThem)
{
    set32(4610, 0);  // "#Device Cfg": the harmonics option is missing
    TSensorLumaro d(u"m"_s, kUnit, kLumaroOptionalHarmonics, 1);
    poll(d, fgCurrentHarmonics | fgP2pVoltageHarmonics);
    ASSERT_EQ(d.configState.load(), 1);
    EXPECT_FALSE(d.harmonics.load());
    for (const Req& r : requests()) {
        // 28674 is where the harmonic block starts, so staying below it proves that no harmonic
        // request went out.
        EXPECT_LT(std::get<1>(r), 28674);
    }
    // The harmonic rows still exist for a lookup with true but are hidden from the plain one; THD
    // rows stay visible.
    EXPECT_EQ(d.GetVariable(u"H I1 r3"_s), nullptr);
    EXPECT_NE(d.GetVariable(u"H I1 r3"_s, true), nullptr);
    EXPECT_NE(d.GetVariable(u"THD I1"_s), nullptr);
}

TEST_F(MeterPeer, LumaroWithUnknownWiringIsNotPolled)
{
    // A wiring of 6 sets configState 2, and the turn stops after the two identification reads.
    set16(8203, 6);
    TSensorLumaro d(u"m"_s, kUnit, kLumaro, 1);
    poll(d, fgInstant);
    EXPECT_EQ(d.configState.load(), 2);
    EXPECT_EQ(requests(), (QList<Req>{{3, 4610, 2}, {3, 8192, 16}}));
}

TEST_F(MeterPeer, PulseCounterEnergies)
{
    enum Family { Quenta, Imp, Tevra };
    // With the weight read in tenths, Quenta's expectations work out: gas e=3 gives 7 x 0.5 x 1000
    // = 3500. Electricity e=-3 gives 12345 x 1.0 / 1000 = 12.345, truncated to 12. Gas e=6 gives
    // 5000 x 1.0 x 10^6, which is past 32 bits and so not valid. Tevra's fit a weight in
    // hundredths: 250 x 0.25 x 1000 = 62500.
    struct Case {
        const char* what;
        Family family;
        int32_t counter;
        uint32_t unit, weight, pulses;  // weight as its register holds it
        int32_t config;
        int64_t ea;                     // -1: not valid
    } const cases[] = {
        {"electricity e=-3", Quenta, kElectricityCounter, 0, 10, 12345, 1, 12},
        {"gas e=3", Quenta, kGasCounter, 13, 5, 7, 1, 3500},
        {"gas e=6 overflows", Quenta, kGasCounter, 23, 10, 5000, 1, -1},
        {"gas unit of electricity", Quenta, kGasCounter, 10, 10, 7, 2, -1},
        {"weight 6", Imp, kWaterCounter, 4, 6, 2, 1, 2000},
        {"weight 0", Imp, kElectricityCounter, 1, 0, 12345, 1, 12},
        {"weight 7", Imp, kWaterCounter, 4, 7, 2, 2, -1},
        {"water e=3", Tevra, kWaterCounter, 10, 25, 250, 1, 62500},
        {"exact decimal weight", Tevra, kElectricityCounter, 1, 29, 100000, 1, 29000},
        {"electricity unit 3", Tevra, kElectricityCounter, 3, 100, 1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TSensor> d;
        switch (c.family) {
        case Quenta:
            d = std::make_unique<TSensorQuentaMivo2>(u"c"_s, kUnit, kConcentrator, 1, c.counter, 1);
            // Quenta keeps its mode (1 in every case) and unit in the two registers from 36866,
            // the weight at 36868 and the pulses at 36872.
            sim.setHoldingRegisters(kUnit, 36866, {1, uint16_t(c.unit)});
            set32(36868, c.weight);
            set32(36872, c.pulses);
            break;
        case Imp:
            d = std::make_unique<TSensorParvikImp>(u"c"_s, kUnit, kConcentrator, 1, c.counter, 1);
            set32(4096, c.pulses);
            set32(4120, c.unit);
            set32(4144, c.weight);
            break;
        case Tevra:
            d = std::make_unique<TSensorTevraPulseCounter>(u"c"_s, kUnit, kConcentrator, 1, c.counter, 1);
            // Tevra's unit and weight share one two-register write, and the pulses follow at
            // 29698.
            sim.setHoldingRegisters(kUnit, 29696, {uint16_t(c.unit), uint16_t(c.weight)});
            set32(29698, c.pulses);
            break;
        }
        // configState starts at 0 and is judged by the first poll.
        EXPECT_EQ(d->configState.load(), 0);
        poll(*d);
        EXPECT_EQ(d->configState.load(), c.config);
        EXPECT_EQ(valid(*d, u"Ea+"), c.ea >= 0);
        if (c.ea >= 0) {
            EXPECT_EQ(var(*d, u"Ea+")->GetUInt(), uint32_t(c.ea));
        }
        // A page's communication test judges the same configuration from the identification rows.
        d->configState = 0;
        // Identification started at 3 must end at 1 and reach the same configState from the '#'
        // rows alone.
        d->identState = 3;
        poll(*d);
        EXPECT_EQ(d->identState.load(), 1);
        EXPECT_EQ(d->configState.load(), c.config);
    }
}

TEST_F(MeterPeer, ProtectionTripType)
{
    struct Case {
        uint16_t word;
        uint32_t type;
    } const cases[] = {{0x18, 3}, {0x12, 2}, {0x0F, 15}, {0x08, 3}};
    // Model 102 polled with the protection focus; Trip Type must be valid after every turn,
    // whatever the word.
    TSensorOrvu7VokraEle d(u"e"_s, kUnit, 102, 1);
    for (const Case& c : cases) {
        set16(4352, c.word);
        poll(d, fgProtection);
        EXPECT_TRUE(valid(d, u"Trip Type"));
        EXPECT_EQ(var(d, u"Trip Type")->GetUInt(), c.type) << c.word;
    }
}

// ---- generic device ----

TEST_F(MeterPeer, GenericReadsTheConfiguredRegister)
{
    // With no settings the defaults shown below apply: function 03, address 0x0000, ui32be and
    // factor 1.000. So the first read is two holding registers at 0.
    TSensorGeneric d(u"g"_s, kUnit, 60, 1);
    set32(0, 1234);
    poll(d, fgEnergies);
    EXPECT_EQ(requests(), (QList<Req>{{3, 0, 2}}));
    EXPECT_EQ(var(d, u"Ea+")->GetUInt(), 1234u);

    // Worked values: {0,0,1,0} as 64 bits big-endian is 65536, and x 0.001 it truncates to 65.
    // {1,0} as 32 bits is 65536, and x 0.1 it gives 6553. 5 x 1000 = 5000. The texts 4 and 04 both
    // select input registers.
    struct Case {
        const char16_t* function;
        const char16_t* type;
        const char16_t* factor;
        QList<uint16_t> words;
        Req request;
        int64_t ea;  // -1: not valid
    } const cases[] = {
        {u"4", u"UI64BE", u"0.001", {0, 0, 0x0001, 0x0000}, {4, 0x1000, 4}, 65},
        {u"04", u"ui16", u"1", {0x8000}, {4, 0x1000, 1}, -1},  // the minimum means not available
        {u"3", u"ui16", u"1000", {5}, {3, 0x1000, 1}, 5000},
        {u"03", u"ui32be", u"0.1", {0x0001, 0x0000}, {3, 0x1000, 2}, 6553},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.type).toStdString());
        d.SetAuxData(u"Ea+ function"_s, QString::fromUtf16(c.function));
        // The key is written in capitals; the settings test shows that keys match without regard
        // to case.
        d.SetAuxData(u"EA+ ADDRESS"_s, u"0x1000"_s);
        d.SetAuxData(u"Ea+ type"_s, QString::fromUtf16(c.type));
        d.SetAuxData(u"Ea+ mult factor"_s, QString::fromUtf16(c.factor));
        // Function 4 reads input registers and the others holding registers, so the words go where
        // the chosen function reads.
        if (std::get<0>(c.request) == 4)
            sim.setInputRegisters(kUnit, 0x1000, c.words);
        else
            sim.setHoldingRegisters(kUnit, 0x1000, c.words);
        sim.clearRequests();
        poll(d, fgEnergies);
        EXPECT_EQ(requests(), QList<Req>{c.request});
        EXPECT_EQ(valid(d, u"Ea+"), c.ea >= 0);
        if (c.ea >= 0) {
            EXPECT_EQ(var(d, u"Ea+")->GetUInt(), uint32_t(c.ea));
        }
    }
}

TEST(GenericSettings, NormalisedTexts)
{
    // 16 and x both fall back to 03. 70000 is stored modulo 65536, since 70000 - 65536 = 4464 =
    // 0x1170. Factors are limited to 0.001 to 1000 and printed with three decimals. "0,5", "nan"
    // and the unknown type "float" fall back to the defaults.
    struct Case {
        const char16_t* key;
        const char16_t* value;
        const char16_t* stored;
    } const cases[] = {
        {u"Ea+ function", u"16", u"03"},      {u"Ea+ function", u"4", u"04"},
        {u"Ea+ function", u"x", u"03"},       {u"Ea+ address", u"4096", u"0x1000"},
        {u"Ea+ address", u"0x1000", u"0x1000"}, {u"Ea+ address", u"abc", u"0x0000"},
        {u"Ea+ address", u"70000", u"0x1170"}, {u"Ea+ type", u"UI64BE", u"ui64be"},
        {u"Ea+ type", u"float", u"ui32be"},   {u"Ea+ mult factor", u"0,5", u"1.000"},
        {u"Ea+ mult factor", u"0.5", u"0.500"}, {u"Ea+ mult factor", u"0.0001", u"0.001"},
        {u"Ea+ mult factor", u"5000", u"1000.000"}, {u"Ea+ mult factor", u"nan", u"1.000"},
        {u"ea+ MULT factor", u"2.25", u"2.250"},
    };
    // Separators of the user's locale never change how a factor is read.
    testsupport::ScopedLocale german("de_DE.utf8");
    for (const Case& c : cases) {
        TSensorGeneric d(u"g"_s, kUnit, 60, 1);
        const QString key = QString::fromUtf16(c.key);
        d.SetAuxData(key, QString::fromUtf16(c.value));
        // SetAuxData never adds a key: the map keeps its four entries. A key in other case is
        // stored under its canonical spelling, so count() finds it only when the spelling matches.
        EXPECT_EQ(d.auxData.size(), 4u);
        EXPECT_EQ(d.auxData.count(key), key.startsWith(u"Ea+ ") ? 1u : 0u);
        QString stored;
        for (const auto& [k, v] : d.auxData) {
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                stored = v;
        }
        EXPECT_EQ(stored, QString::fromUtf16(c.stored))
            << key.toStdString() << " " << QString::fromUtf16(c.value).toStdString();
    }

    TSensorGeneric d(u"g"_s, kUnit, 60, 1);
    EXPECT_EQ(d.auxData, (std::map<QString, QString>{{u"Ea+ function"_s, u"03"_s},
                                                      {u"Ea+ address"_s, u"0x0000"_s},
                                                      {u"Ea+ type"_s, u"ui32be"_s},
                                                      {u"Ea+ mult factor"_s, u"1.000"_s}}));
    // Keys outside the four settings are dropped.
    d.SetAuxData(u"Note"_s, u"kept?"_s);
    EXPECT_EQ(d.auxData.count(u"Note"_s), 0u);
    // Copying the settings of an edited copy; the device's own map is a valid source too.
    std::map<QString, QString> edited = {{u"Ea+ type"_s, u"ui16"_s}, {u"Note"_s, u"x"_s}};
    // SetAuxDataMap replaces the whole map with the known keys of its argument. The three settings
    // it lacks disappear and Note is dropped.
    d.SetAuxDataMap(edited);
    EXPECT_EQ(d.auxData, (std::map<QString, QString>{{u"Ea+ type"_s, u"ui16"_s}}));
    d.SetAuxDataMap(d.auxData);
    EXPECT_EQ(d.auxData, (std::map<QString, QString>{{u"Ea+ type"_s, u"ui16"_s}}));
    // With the type set to ui16, the register format follows it.
    EXPECT_EQ(d.GetRegisterFormat(nullptr), int32_t(rfUInt16));
}

// ---- I/O writes through a running communication thread ----

TEST(IoDevices, ChannelNamesDefault)
{
    TSensorOrvu7VokraIo io(u"io"_s, kUnit, 100, 1);
    EXPECT_EQ(io.auxData.size(), 34u);
    EXPECT_EQ(io.auxData.at(u"DI7 tag"_s), u"Digital input 7"_s);
    EXPECT_EQ(io.auxData.at(u"AI4 tag"_s), u"Analog input 4"_s);
    EXPECT_EQ(io.auxData.at(u"DO6 tag"_s), u"Digital output 6"_s);
    TSensorOrvu7VokraProg prog(u"p"_s, kUnit, 101, 1);
    EXPECT_EQ(prog.auxData.size(), 6u);
    EXPECT_EQ(prog.auxData.at(u"DO1 tag"_s), u"Digital output 1"_s);
}

TEST(IoDevices, WritesGoOutWithTheirFunctions)
{
    ModbusGatewaySim sim;
    sim.addUnit(kUnit);
    auto gateway = std::make_unique<TGateway>(u"gw"_s, QString(), u"127.0.0.1:%1"_s.arg(sim.port()), 1);
    auto* io = new TSensorOrvu7VokraIo(u"io"_s, kUnit, 100, 1);
    auto* ats = new TSensorRilm30(u"ats"_s, kUnit, 103, 2);
    gateway->AddSensor(io);
    gateway->AddSensor(ats);
    // Communication is started here, so the writes below go out through the gateway's own thread,
    // not through a hand-driven Poll.
    gateway->StartCommunication(false);

    EXPECT_TRUE(io->GetVariable(u"DO3"_s)->WriteBool(true));
    // The coil is checked right after the call, so the write has reached the simulator by the time
    // WriteBool returns true.
    EXPECT_TRUE(sim.coil(kUnit, 3));
    EXPECT_TRUE(io->GetVariable(u"DI5 Cfg"_s)->WriteUInt(0x15, 0xFFFFFFFFu));
    EXPECT_TRUE(ats->GetVariable(u"Mode Wr"_s)->WriteUInt(2, 0xFFFFFFFFu));
    EXPECT_EQ(sim.holdingRegister(kUnit, 12308), 0x15);
    EXPECT_EQ(sim.holdingRegister(kUnit, 12031), 2);

    QList<QByteArray> writes;
    for (const ModbusGatewaySim::Request& r : sim.requests()) {
        // Keeps only the write functions 5, 6 and 16 and strips the 7-byte Modbus TCP header,
        // leaving each PDU from its function code.
        if (r.function == 5 || r.function == 6 || r.function == 16)
            writes.append(r.raw.mid(7));
    }
    // One PDU per write, in the order of the three calls above.
    EXPECT_EQ(writes, (QList<QByteArray>{QByteArray::fromHex("050003ff00"), QByteArray::fromHex("1030140001020015"),
                                         QByteArray::fromHex("062eff0002")}));
    gateway.reset();
}

// ---- family settings ----

TEST(MeterFamilies, ConstructorSettingsAndAnswers)
{
    loadModels();
    struct Case {
        std::unique_ptr<TSensor> d;
        size_t rows;
        int32_t naMode, configState, layout;
        bool identRequired, eqCheck, pulses;
        uint16_t stride;
    };
    // Each case gives: row count, naMode, configState after construction, layout, identRequired,
    // eqCheck, pulse counter and channel stride.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TSensorKelm10Kelm20>(u"a"_s, 1, 1, 1), 49, 1, 1, 2, false, true, false, 0});
    cases.push_back({std::make_unique<TSensorKelm40Kelm60>(u"a"_s, 1, 2, 1), 201, 1, 1, 3, false, true, false, 0});
    cases.push_back({std::make_unique<TSensorParvikHesk2>(u"a"_s, 1, 10, 1), 11, 0, 1, 1, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorParvikHesk4Pd>(u"a"_s, 1, 11, 1), 47, 0, 1, 1, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorParvikHesk4Pt>(u"a"_s, 1, 12, 1), 56, 0, 1, 1, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorParvikHesk1>(u"a"_s, 1, 13, 1), 10, 0, 1, 1, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorLumaro>(u"a"_s, 1, 41, 1), 335, 0, 0, 3, true, true, false, 0});
    cases.push_back({std::make_unique<TSensorQuentaMivo2>(u"a"_s, 1, 20, 1, kGasCounter, 1), 8, 0, 0, 0, false,
                     false, true, 14});
    cases.push_back({std::make_unique<TSensorParvikImp>(u"a"_s, 1, 20, 1, kGasCounter, 1), 6, 0, 0, 0, false, false,
                     true, 2});
    cases.push_back({std::make_unique<TSensorTevraPulseCounter>(u"a"_s, 1, 20, 1, kGasCounter, 1), 5, 0, 0, 0,
                     false, false, true, 4});
    cases.push_back({std::make_unique<TSensorGeneric>(u"a"_s, 1, 60, 1), 2, 2, 1, 0, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorOrvu7VokraIo>(u"a"_s, 1, 100, 1), 44, 0, 1, -1, false, false, false, 0});
    cases.push_back({std::make_unique<TSensorOrvu7VokraProg>(u"a"_s, 1, 101, 1), 14, 0, 1, -1, false, false, false,
                     0});
    cases.push_back({std::make_unique<TSensorOrvu7VokraEle>(u"a"_s, 1, 102, 1), 31, 0, 1, -1, false, false, false,
                     0});
    cases.push_back({std::make_unique<TSensorRilm30>(u"a"_s, 1, 103, 1), 27, 0, 1, -1, false, false, false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(c.d->variables.size(), c.rows);
        EXPECT_EQ(c.d->naMode, c.naMode);
        EXPECT_EQ(c.d->configState.load(), c.configState);
        EXPECT_EQ(c.d->GeneralLayout(), c.layout);
        EXPECT_EQ(c.d->identRequired, c.identRequired);
        EXPECT_EQ(c.d->SupportsEqCheck(), c.eqCheck);
        // Function 2 is reported only by the pulse counters, function 3 by every other family.
        EXPECT_EQ(c.d->HasFunction(2), c.pulses);
        EXPECT_EQ(c.d->HasFunction(3), !c.pulses);
        EXPECT_EQ(c.d->channelStride, c.stride);
    }
}

} // namespace
