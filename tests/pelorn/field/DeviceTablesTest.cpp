// Checks the four register tables on their own, without the code that reads them: every register a block asks
// for must be where its rows say, or the meter's values land in the wrong variables.
#include "pelorn/field/DeviceTables.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace pelorn;

namespace {

// One expected shape per register table, checked against the table itself. `count` is the row
// count the table declares and `expectedCount` the number it must equal; `blocks` and `saved` are
// rebuilt from the rows and compared whole, so order matters.
struct Table {
    const char* family;
    const TVariableSpec* rows;
    int count;
    int expectedCount;
    std::vector<std::pair<uint16_t, int>> blocks;  // start register and row count of each block, in table order
    // Names of rows whose `Saved` has bit 0 set, in table order.
    QStringList saved;
};

const std::vector<Table>& Tables()
{
    static const QStringList parvikSaved = {QStringLiteral("Ext input Cfg"), QStringLiteral("Connection"),
                                            QStringLiteral("MD calc settings"), QStringLiteral("KTA"),
                                            QStringLiteral("KTV"), QStringLiteral("Run hours Thrsh")};
    // Drops the first name, so the Lumaro tables must not mark "Ext input Cfg" as saved.
    static const QStringList lumaroSaved = parvikSaved.mid(1);
    // Built once on first call. One start register can head two blocks, as 0x5000 does with 5 and
    // then 3 rows. Only start and row count are compared here, so a second block at the same
    // register passes as long as its row count matches.
    static const std::vector<Table> tables = {
        {"Parvik three-phase", Parvik3phTable, Parvik3phRowCount, 100,
         {{0x0000, 1}, {0x1001, 1}, {0x5000, 5}, {0x50D8, 1}, {0x5000, 3}, {0x501D, 6}, {0x5039, 19},
          {0x50F5, 12}, {0x509C, 2}, {0x50C0, 3}, {0x50D9, 3}, {0x5070, 14}, {0x504E, 5}, {0x509E, 14},
          {0x505C, 5}, {0x7400, 3}, {0x1000, 1}},
         parvikSaved},
        {"Parvik single-phase", Parvik1phTable, Parvik1phRowCount, 52,
         {{0x0000, 1}, {0x1001, 1}, {0x5000, 5}, {0x50D8, 1}, {0x5000, 1}, {0x501D, 1}, {0x5039, 1}, {0x5047, 5},
          {0x5065, 3}, {0x509C, 2}, {0x50C0, 3}, {0x50D9, 3}, {0x5070, 14}, {0x504E, 5}, {0x7400, 3}, {0x1000, 1}},
         parvikSaved},
        {"Lumaro basic", LumaroBasicTable, LumaroBasicRowCount, 74,
         {{0x5000, 5}, {0x50D8, 1}, {0x5000, 3}, {0x501D, 6}, {0x5039, 19}, {0x5065, 7}, {0x509C, 5}, {0x50C0, 6},
          {0x50D9, 1}, {0x5070, 11}, {0x50E2, 7}, {0x1000, 1}},
         lumaroSaved},
        {"Lumaro standard", LumaroStandardTable, LumaroStandardRowCount, 161,
         {{0x5000, 5}, {0x50D8, 1}, {0x5000, 3}, {0x501D, 6}, {0x5039, 19}, {0x5065, 7}, {0x50F5, 10},
          {0x509C, 6}, {0x50C0, 7}, {0x50D9, 5}, {0x5070, 21}, {0x50CA, 7}, {0x504E, 5}, {0x50E2, 7},
          {0x5116, 27}, {0x516A, 21}, {0x1000, 2}},
         lumaroSaved},
    };
    return tables;
}

// Registers a row takes: words of 16 and 32 bits, runs of 1 to 10 skipped registers; none for bits and derived.
int Registers(int32_t format)
{
    // Format 0 is bits, counted by the caller. Format 7 is derived and takes no register. Formats
    // 8 to 17 skip `format - 7` registers, so 8 skips 1 and 12 skips 5. Any other value gives 0.
    switch (format) {
    case 1: case 2: case 3:
        return 1;
    case 4: case 5: case 6:
        return 2;
    default:
        return format >= 8 && format <= 17 ? format - 7 : 0;
    }
}

// A null name becomes an empty string. Names are UTF-16 and are compared as `QString`.
QString NameOf(const TVariableSpec& row) { return row.Name ? QString::fromUtf16(row.Name) : QString(); }

} // namespace

// Placeholder rows named "-" may repeat. Every other name must occur once, use a format below 8
// and have a non-zero value type.
TEST(PelornDeviceTables, RowCountsAndNames)
{
    for (const Table& t : Tables()) {
        SCOPED_TRACE(t.family);
        EXPECT_EQ(t.count, t.expectedCount);
        std::set<QString> names;
        for (int i = 0; i < t.count; ++i) {
            const TVariableSpec& row = t.rows[i];
            // A missing initialiser would leave a zero row at the end.
            ASSERT_NE(row.Name, nullptr) << "row " << i;
            const QString name = NameOf(row);
            if (name == u"-") {
                EXPECT_GE(row.Format, 8) << "a placeholder fills registers, row " << i;
                EXPECT_EQ(row.ValueType, 0) << "row " << i;
                continue;
            }
            // Since only placeholders skip, the register offset of every named row comes from 16-
            // and 32-bit words alone.
            EXPECT_LT(row.Format, 8) << name.toStdString() << ": only placeholders skip registers";
            EXPECT_NE(row.ValueType, 0) << name.toStdString();
            // `insert` returns false for a name already in the set, which catches a duplicate row.
            EXPECT_TRUE(names.insert(name).second) << "twice: " << name.toStdString();
        }
    }
}

// Walks the table one block at a time. A row with a non-zero `BlockCount` heads that many rows,
// and a derived row (format 7) stands alone between blocks. Each row's register must equal the
// head's register plus the registers taken before it. For example, a head at 0x5000 with format 2
// puts the next row at 0x5001, and a format-5 row there puts the one after at 0x5003.
TEST(PelornDeviceTables, BlocksLieBackToBack)
{
    for (const Table& t : Tables()) {
        SCOPED_TRACE(t.family);
        std::vector<std::pair<uint16_t, int>> blocks;
        int i = 0;
        while (i < t.count) {
            const TVariableSpec& head = t.rows[i];
            if (head.Format == 7) {
                // Derived rows are never read.
                EXPECT_EQ(head.BlockCount, 0) << NameOf(head).toStdString();
                EXPECT_EQ(head.ReadFunction, 0) << NameOf(head).toStdString();
                EXPECT_EQ(head.Interval, 0u);
                EXPECT_EQ(head.FocusInterval, 0u);
                ++i;
                continue;
            }
            ASSERT_GT(head.BlockCount, 0) << "row " << i << " " << NameOf(head).toStdString() << " is in no block";
            // An assertion rather than an expectation, so the inner loop never indexes past the
            // last row.
            ASSERT_LE(i + head.BlockCount, t.count) << "block at row " << i << " runs past the table";
            blocks.emplace_back(head.Register, head.BlockCount);
            // A block is bits only if its head has format 0, and each bit row then advances the
            // address by one.
            const bool bits = head.Format == 0;
            int offset = 0;
            for (int k = 0; k < head.BlockCount; ++k) {
                const TVariableSpec& row = t.rows[i + k];
                const std::string name = NameOf(row).toStdString();
                if (k > 0) {
                    EXPECT_EQ(row.BlockCount, 0) << name;
                }
                EXPECT_EQ(row.Register, head.Register + offset) << name;
                EXPECT_EQ(row.ReadFunction, head.ReadFunction) << name;
                EXPECT_EQ(row.PollGroups, head.PollGroups) << name;
                EXPECT_EQ(row.Interval, head.Interval) << name;
                EXPECT_EQ(row.FocusInterval, head.FocusInterval) << name;
                // Every row of the block must agree with the head on bits versus registers.
                EXPECT_EQ(row.Format == 0, bits) << name << ": bits and registers in one block";
                offset += bits ? 1 : Registers(row.Format);
            }
            // The high bit of `ReadFunction` is masked off. What remains must be a Modbus read
            // function: 1 or 2 for bits, 3 or 4 for registers. The checks then apply the
            // protocol's per-request limits of 2000 bits and 125 registers.
            const int fn = head.ReadFunction & 0x7F;
            if (bits) {
                EXPECT_TRUE(fn == 1 || fn == 2) << "bit block at " << head.Register;
                EXPECT_LE(offset, 2000);
            } else {
                EXPECT_TRUE(fn == 3 || fn == 4) << "register block at " << head.Register;
                EXPECT_LE(offset, 125) << "block at " << head.Register << " is longer than one request";
                // The request therefore never ends on skipped registers.
                EXPECT_NE(NameOf(t.rows[i + head.BlockCount - 1]), QStringLiteral("-"))
                    << "block at " << head.Register << " ends in a placeholder";
            }
            i += head.BlockCount;
        }
        // Derived rows add nothing here, so the list holds only real blocks, in table order.
        EXPECT_EQ(blocks, t.blocks);
    }
}

TEST(PelornDeviceTables, ScalesWriteDelaysAndSavedRows)
{
    for (const Table& t : Tables()) {
        SCOPED_TRACE(t.family);
        QStringList saved;
        for (int i = 0; i < t.count; ++i) {
            const TVariableSpec& row = t.rows[i];
            const std::string name = NameOf(row).toStdString();
            // Every scale must be positive.
            EXPECT_GT(row.Scale, 0.0) << name;
            // An integer row divides by 1 / scale rounded: above 1 that divisor would be 0.
            if (row.ValueType == 1 || row.ValueType == 2) {
                EXPECT_LE(row.Scale, 1.0) << name;
            }
            // Every row in all four tables has a write delay of 0.
            EXPECT_EQ(row.WriteDelay, 0u) << name;
            if (row.Saved & 1)
                saved << NameOf(row);
        }
        EXPECT_EQ(saved, t.saved);
    }
}

// Only the standard Lumaro table is searched. The expected order is by harmonic order, then phase:
// "H I1 r3", "H I2 r3", "H I3 r3", "H I1 r5", and so on. That gives 7 orders by 3 phases, or 21
// names per prefix.
TEST(PelornDeviceTables, HarmonicOrdersAreDecimal)
{
    QStringList currents, voltages;
    for (int i = 0; i < LumaroStandardRowCount; ++i) {
        const QString name = NameOf(LumaroStandardTable[i]);
        // The prefixes "H I" and "H V" split the rows into current and voltage harmonics; any
        // other row is ignored.
        if (name.startsWith(u"H I"))
            currents << name;
        else if (name.startsWith(u"H V"))
            voltages << name;
    }
    QStringList expectedCurrents, expectedVoltages;
    for (int order : {3, 5, 7, 9, 11, 13, 15}) {
        for (int phase : {1, 2, 3}) {
            expectedCurrents << QStringLiteral("H I%1 r%2").arg(phase).arg(order);
            expectedVoltages << QStringLiteral("H V%1 r%2").arg(phase).arg(order);
        }
    }
    EXPECT_EQ(currents, expectedCurrents);
    EXPECT_EQ(voltages, expectedVoltages);
}
