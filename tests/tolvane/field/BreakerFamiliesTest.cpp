#include "tests/support/TestSupport.h"
#include "tests/tolvane/field/BreakerPeerFixture.h"
#include "tests/tolvane/field/PymodbusBreaker.h"
#include "tolvane/field/BreakerFamilies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace tolvane;

using namespace Qt::StringLiterals;
using Sim = peers::ModbusGatewaySim;

namespace {

constexpr int kUnit = 3;

const TVariable* var(const TSensor& d, const QString& name)
{
    const TVariable* v = d.GetVariable(name);
    EXPECT_NE(v, nullptr) << name.toStdString();
    return v;
}

bool valid(const TSensor& d, const QString& name)
{
    const TVariable* v = d.GetVariable(name);
    return v && v->valid.load();
}

double value(const TSensor& d, const QString& name)
{
    const TVariable* v = var(d, name);
    EXPECT_TRUE(v && v->valid.load()) << name.toStdString() << " not valid";
    return v ? v->GetFloat() : NAN;
}

bool readAt(const Sim& sim, int fn, int address, int count = -1)
{
    for (const auto& r : sim.requests())
        if (r.unitId == kUnit && r.function == fn && r.address == address && (count < 0 || r.count == count))
            return true;
    return false;
}

} // namespace

class BreakerTest : public BreakerPeerFixture {
protected:
    void setU32(uint16_t address, uint32_t v)
    {
        sim.setInputRegisters(kUnit, address, {uint16_t(v >> 16), uint16_t(v)});
    }

    // Energies, powers and the three breaker contacts as the series share them.
    void setCommonRegisters()
    {
        setU32(20532, 100);     // *Ea+
        setU32(20534, 7);       // *Ea-
        setU32(20538, 30);      // *Er+
        setU32(20540, 4);       // *Er-
        sim.setInputRegisters(kUnit, 20522, {35, 0x8000 | 12});  // *P 35, *Q -12 (sign and magnitude)
        sim.setInputRegister(kUnit, 16387, 250);                 // Inom
    }
};

// The first layout answers the version register: the ¹ rows are read and mirrored, thresholds follow the
// operating-mode words, and the supply direction swaps energies and powers.
TEST_F(BreakerTest, Harvu3FirstLayoutReversedSupply)
{
    setCommonRegisters();
    sim.setDiscreteInput(kUnit, 16384, false);  // *Open
    sim.setDiscreteInput(kUnit, 16385, false);  // *Closed
    sim.setDiscreteInput(kUnit, 16386, true);   // *Tripped
    // Trips O¹ ... *Trip D1p¹, *Trip D2p¹, *Overl Th¹, *Overl T¹, Overl Op¹, *ShCi Th¹ (2 words), *ShCi T¹,
    // ShCi Op¹
    sim.setInputRegisters(kUnit, 29184, {1, 2, 3, 4, 5, 0x0C, 0, 85, 90, 10, 0, 0, 400, 20, 0});
    // fillers, *DevPr Th¹ (2 words), *DevPr T¹, DevPr Op¹ (off), *GrFlt Th¹, *GrFlt T¹, GrFlt Op¹ (amperes),
    // *NePr Th¹, NePr Op¹
    sim.setInputRegisters(kUnit, 29199, {0, 0, 0, 0, 0, 0, 0, 1, 300, 5, 2, 50, 0});
    sim.addFault(absent(4, 28674));  // no residual-current trip data

    TSensorHarvu3 d(u"q1"_s, kUnit, 30, 1);
    d.SetOptions(1);
    d.pollFocusMask = fgInstant;  // powers are read only while a page shows them
    EXPECT_EQ(d.GetOption(0), 1);
    EXPECT_EQ(d.GeneralLayout(), 6);
    poll(d);

    EXPECT_EQ(d.identState.load(), 1);
    EXPECT_EQ(d.modbusVariant.load(), 0);
    EXPECT_TRUE(readAt(sim, 4, 29184, 29));
    EXPECT_FALSE(readAt(sim, 4, 29194));
    EXPECT_FALSE(readAt(sim, 4, 29410));
    EXPECT_EQ(d.GetVariable(u"P1"_s), nullptr);  // phase powers exist in the second layout only

    EXPECT_EQ(value(d, u"Ea+"_s), 7);
    EXPECT_EQ(value(d, u"Ea-"_s), 100);
    EXPECT_EQ(value(d, u"Er+"_s), 4);
    EXPECT_EQ(value(d, u"Er-"_s), 30);
    EXPECT_EQ(value(d, u"P"_s), -35);
    EXPECT_EQ(value(d, u"Q"_s), 12);
    EXPECT_EQ(value(d, u"State"_s), 2);
    EXPECT_EQ(d.GeneralLayout(), 4);
    EXPECT_TRUE(d.HasFunction(3));

    EXPECT_EQ(value(d, u"Trips Gf"_s), 4);
    EXPECT_EQ(value(d, u"Trip D1"_s), 0x0C);
    EXPECT_EQ(value(d, u"Trip Type"_s), 3);
    EXPECT_EQ(value(d, u"Trip D2"_s), 85);
    EXPECT_EQ(value(d, u"Overl Th"_s), 225);  // 90 % of 250 A
    EXPECT_EQ(value(d, u"Overl T"_s), 10);
    EXPECT_EQ(value(d, u"ShCi Th"_s), 900);   // 400 % of the overload threshold
    EXPECT_FALSE(valid(d, u"DevPr Th"_s));
    EXPECT_FALSE(valid(d, u"DevPr T"_s));
    EXPECT_EQ(value(d, u"GrFlt Th"_s), 300);
    EXPECT_EQ(value(d, u"NePrO Th"_s), 112.5);
    EXPECT_EQ(value(d, u"NePrSC Th"_s), 450);
    EXPECT_FALSE(valid(d, u"Trip Unit"_s));
}

// The second layout refuses the version register; its ² rows are read and the residual trip bit is moved.
TEST_F(BreakerTest, Harvu3SecondLayout)
{
    setCommonRegisters();
    sim.setInputRegisters(kUnit, 20544, {1, 2, 3, 4, 5, 6});       // *P1 ... *Q3
    sim.setInputRegisters(kUnit, 29194, {7, 8, 0, 9, 10, 11});     // Trips O², Trips Sc², -8, Trips Dp² ...
    sim.setInputRegisters(kUnit, 29208, {0x1000, 0x0000});         // *Trip D1p²: bit 28 only
    sim.setInputRegisters(kUnit, 29410, {80, 3, 2});               // *Overl Th², *Overl T², Overl Op² (amperes)
    Sim::Fault version = absent(4, 29184);
    version.requestPrefix.append(bytes({0, 1}));  // the one-register read of the version only
    sim.addFault(version);
    sim.addFault(absent(4, 28674));

    TSensorHarvu3 d(u"q1"_s, kUnit, 30, 1);
    d.pollFocusMask = fgInstant;
    poll(d);

    EXPECT_EQ(d.identState.load(), 1);
    EXPECT_EQ(d.modbusVariant.load(), 1);
    EXPECT_TRUE(readAt(sim, 4, 29194, 16));
    EXPECT_TRUE(readAt(sim, 4, 29410));
    EXPECT_FALSE(readAt(sim, 4, 29184, 29));
    EXPECT_EQ(d.GetVariable(u"Trips O\u00B9"_s), nullptr);

    EXPECT_EQ(value(d, u"Ea+"_s), 100);
    EXPECT_EQ(value(d, u"P3"_s), 3);
    EXPECT_EQ(value(d, u"Trips Dp"_s), 9);
    EXPECT_EQ(value(d, u"*Trip D1p"_s), 32);
    EXPECT_EQ(value(d, u"Trip D1"_s), 32);
    EXPECT_EQ(value(d, u"Trip Type"_s), 6);
    EXPECT_EQ(value(d, u"Overl Th"_s), 80);
    EXPECT_EQ(value(d, u"Overl T"_s), 3);

    // A failed identification keeps the layout and stops polling.
    Sim::Fault commTest = absent(4, 32768);
    commTest.exceptionCode = 4;
    sim.addFault(commTest);
    sim.clearRequests();
    d.identState = 3;
    makeDue(d);
    poll(d);
    EXPECT_EQ(d.identState.load(), 2);
    EXPECT_EQ(d.modbusVariant.load(), 1);
    EXPECT_FALSE(readAt(sim, 4, 29194));
}

// Residual-current trip data, when the breaker has it, wins over the protection trip word.
TEST_F(BreakerTest, Harvu3ResidualTripWordWins)
{
    sim.setInputRegisters(kUnit, 28674, {0x02, 0, 30});  // *Trip D1d bit 1, *Trip D2d 30
    sim.setInputRegisters(kUnit, 29184, {0, 0, 0, 0, 0, 0x01, 0, 99});

    TSensorHarvu3 d(u"q1"_s, kUnit, 30, 1);
    poll(d);

    EXPECT_EQ(d.GeneralLayout(), 5);  // currents but no published energy
    EXPECT_EQ(value(d, u"Trip D1"_s), 2);
    EXPECT_EQ(value(d, u"Trip Type"_s), 5);
    EXPECT_EQ(value(d, u"Trip D2"_s), 30);
}

// The published totals move only while the import energy reads something.
TEST_F(BreakerTest, TotalsKeepTheirValuesWhileImportReadsZero)
{
    setCommonRegisters();
    TSensorSulv3 d(u"q2"_s, kUnit, 31, 2);
    setU32(20504, 100);  // *Ea+
    setU32(20506, 7);
    poll(d);
    ASSERT_EQ(value(d, u"Ea+"_s), 100);
    ASSERT_EQ(value(d, u"Ea-"_s), 7);

    setU32(20504, 0);
    setU32(20506, 50);
    makeDue(d);
    poll(d);
    EXPECT_EQ(value(d, u"~Ea+"_s), 0);
    EXPECT_EQ(value(d, u"~Ea-"_s), 50);
    EXPECT_EQ(value(d, u"Ea+"_s), 100);
    EXPECT_EQ(value(d, u"Ea-"_s), 7);

    // An absent energy block leaves the alternates not valid; the published totals stay.
    sim.addFault(absent(4, 20504));
    makeDue(d);
    poll(d);
    EXPECT_FALSE(valid(d, u"~Ea+"_s));
    EXPECT_EQ(value(d, u"Ea+"_s), 100);
}

TEST_F(BreakerTest, Sulv3TripTypeFromProtectionWord)
{
    TSensorSulv3 d(u"q2"_s, kUnit, 31, 2);
    for (const auto& [word, type] : {std::pair{0x0C, 3}, {0, 0}, {0x200, 10}, {0x400, 0}}) {
        SCOPED_TRACE(word);
        sim.setInputRegister(kUnit, 29191, uint16_t(word));
        makeDue(d);
        poll(d);
        EXPECT_EQ(value(d, u"Trip Type"_s), type);
    }
    EXPECT_EQ(d.GeneralLayout(), 6);  // no energy yet
}

// Tovik has no tripped contact: its state comes from the open and closed contacts alone.
TEST_F(BreakerTest, TovikStateAndResidualTrip)
{
    sim.setDiscreteInput(kUnit, 16384, false);
    sim.setDiscreteInput(kUnit, 16385, true);
    sim.setInputRegister(kUnit, 28674, 0x02);  // Trip D1
    sim.addFault(absent(4, 20538));             // no reactive energies

    TSensorTovik d(u"q3"_s, kUnit, 32, 3);
    EXPECT_EQ(value(d, u"Inom"_s), 125);
    poll(d);

    EXPECT_EQ(d.commState.load(), 1);
    EXPECT_TRUE(readAt(sim, 2, 16384, 2));
    EXPECT_EQ(value(d, u"State"_s), 1);
    EXPECT_EQ(value(d, u"Trip Type"_s), 5);
    EXPECT_FALSE(valid(d, u"~Er+"_s));
    EXPECT_EQ(d.GeneralLayout(), 4);

    sim.setDiscreteInput(kUnit, 16385, false);
    makeDue(d);
    poll(d);
    EXPECT_FALSE(valid(d, u"State"_s));  // neither contact closed
}

TEST(BreakerOptions, SupplyOptionLivesInBitZero)
{
    TSensorTovik d(u"q"_s, 1, 32, 1);
    d.SetOptions(0x13);
    EXPECT_TRUE(d.reversedSupply.load());
    EXPECT_EQ(d.options, 0x13);
    d.SetOption(0, 0);
    EXPECT_FALSE(d.reversedSupply.load());
    EXPECT_EQ(d.options, 0x12);
    EXPECT_EQ(d.GetOption(0), 0);
    d.SetOption(1, 1);
    EXPECT_EQ(d.GetOption(1), 0);
    EXPECT_TRUE(d.HasFunction(0));
    EXPECT_FALSE(d.HasFunction(1));
    EXPECT_FALSE(d.HasFunction(3));
    EXPECT_TRUE(d.HasStateLog());
}

TEST_F(BreakerTest, Sulv3StateCsvRow)
{
    sim.setDiscreteInput(kUnit, 16386, true);  // *Tripped
    sim.setInputRegisters(kUnit, 29189, {0, 85, 16});  // Trip D2 85, Trip D1 bit 4
    sim.setInputRegister(kUnit, 20480, 2);              // I1 2 A
    TSensorSulv3 d(u"q2"_s, kUnit, 31, 2);
    poll(d);

    const QStringList fields = d.StateCsvValues(u';', u',').split(u';');
    ASSERT_EQ(fields.size(), 15);
    EXPECT_EQ(fields[0], u"TRIPPED"_s);
    EXPECT_EQ(fields[5], u"2000"_s);  // mA
    EXPECT_EQ(fields[10], QString());
    EXPECT_EQ(fields[11], QString());
    EXPECT_EQ(fields[13], u"85 \u00B0C"_s);
    EXPECT_EQ(fields[14], u"0010"_s);

    const QStringList titles = d.StateCsvHeader(u';').split(u';');
    ASSERT_EQ(titles.size(), 15);
    EXPECT_EQ(titles[12], u"I\u0394 [mA]"_s);
}

// The same breaker against an independent server (pymodbus_breaker.py), whose sparse register map refuses the
// version register and the residual-current block with exception 2 as the device does.
TEST(BreakerPymodbus, SecondLayoutBreaker)
{
    const PymodbusBreaker server;
    const int port = server.Port();
    ASSERT_GT(port, 0) << "pymodbus server did not start";

    const QString host = u"127.0.0.1"_s;
    TGateway gateway(u"gw"_s, QString(), host + u":"_s + QString::number(port), 1);
    TCommThread thread(true, &gateway);
    ASSERT_TRUE(thread.client->Connect(host, port));
    TSensorHarvu3 d(u"q1"_s, kUnit, 30, 1);
    d.Poll(&thread);

    EXPECT_EQ(d.identState.load(), 1);
    EXPECT_EQ(d.modbusVariant.load(), 1);
    EXPECT_EQ(d.commState.load(), 1);
    EXPECT_EQ(value(d, u"Ea+"_s), 100);
    EXPECT_EQ(value(d, u"Er-"_s), 4);
    EXPECT_EQ(value(d, u"State"_s), 1);
    EXPECT_EQ(value(d, u"Trips O"_s), 7);
    EXPECT_FALSE(valid(d, u"*Trip D1d"_s));
    EXPECT_EQ(value(d, u"Trip D1"_s), 32);
    EXPECT_EQ(value(d, u"Trip Type"_s), 6);
    EXPECT_EQ(value(d, u"Trip D2"_s), 85);
    EXPECT_EQ(value(d, u"Overl Th"_s), 80);
    EXPECT_EQ(value(d, u"Temp"_s), 25);
}
