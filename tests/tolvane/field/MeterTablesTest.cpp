/*
 * Checks the static register tables of every device family without any device: row counts,
 * filled-in fields, block geometry and the names the family hooks look up. allTables pairs each
 * table with its expected size and hook names. span_of gives the registers a row occupies from its
 * format, and indexOf finds a row by name. The block test walks each head over the blockCount rows
 * that follow it, checking contiguous addresses and Modbus size limits. It then checks that every
 * row read from the device lies in some block.
 */
#include "tolvane/field/MeterTables.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <iterator>
#include <span>

using namespace tolvane;

namespace {

struct Table {
    const char* family;
    std::span<const TVariableDef> rows;
    size_t expectedRows;
    QStringList hookNames;  // every name the family's hooks look up
};

// Each public power name comes with its raw row and raw sign row; e.g. P gives P, *P and *P±.
QStringList powerNames(const QStringList& publicNames) {
    QStringList out;
    for (const QString& p : publicNames)
        out << p << QStringLiteral("*") + p << QStringLiteral("*") + p + QChar(u'±');
    return out;
}

QStringList lumaroHookNames() {
    QStringList out = powerNames({QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("P1"),
                                  QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("Q1"),
                                  QStringLiteral("Q2"), QStringLiteral("Q3"), QStringLiteral("PF"),
                                  QStringLiteral("PF1"), QStringLiteral("PF2"), QStringLiteral("PF3")});
    out << QStringLiteral("*KTA") << QStringLiteral("*KTV") << QStringLiteral("*IN") << QStringLiteral("IN")
        << QStringLiteral("#Setup 0B") << QStringLiteral("#Device Cfg");
    for (const char* e : {"Ea+", "Ea-", "Er+", "Er-", "S", "S1", "S2", "S3", "avg P+", "avg Q+", "avg S", "max P+",
                          "max Q+", "max S"})
        out << QString::fromLatin1(e) << QStringLiteral("*") + QString::fromLatin1(e);
    // The wiring check clears these by name; the raw "UV" rows feed either the U or the V names.
    const QStringList phases[] = {{QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")},
                                  {QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3")},
                                  {QStringLiteral("U12"), QStringLiteral("U23"), QStringLiteral("U31")}};
    // Odd orders 3 to 25, twelve per phase, plus THD for every phase; max names exist only for the
    // voltages.
    for (const QStringList& group : phases) {
        for (const QString& p : group) {
            for (int r = 3; r <= 25; r += 2)
                out << QStringLiteral("H %1 r%2").arg(p).arg(r);
            out << QStringLiteral("THD ") + p;
            if (!p.startsWith(u'I'))
                out << QStringLiteral("max ") + p;
        }
    }
    // The raw "UV" rows carry THD, max and the same twelve orders, all prefixed with *.
    for (const char* uv : {"UV12", "UV23", "UV31"}) {
        out << QStringLiteral("*THD %1").arg(QLatin1String(uv)) << QStringLiteral("*max %1").arg(QLatin1String(uv));
        for (int r = 3; r <= 25; r += 2)
            out << QStringLiteral("*H %1 r%2").arg(QLatin1String(uv)).arg(r);
    }
    return out;
}

std::vector<Table> allTables() {
    const QStringList hesk4Powers = powerNames({QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("P1"),
                                                QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("Q1"),
                                                QStringLiteral("Q2"), QStringLiteral("Q3"), QStringLiteral("PF")});
    return {
        {"Kelm10Kelm20", kKelm10Kelm20Table, 49, {}},
        {"Kelm40Kelm60", kKelm40Kelm60Table, 201, {}},
        {"ParvikHesk1", kParvikHesk1Table, 10, {}},
        {"ParvikHesk2", kParvikHesk2Table, 11, powerNames({QStringLiteral("P"), QStringLiteral("PF")})},
        {"ParvikHesk4Pd", kParvikHesk4PdTable, 47, hesk4Powers},
        {"ParvikHesk4Pt", kParvikHesk4PtTable, 56,
         hesk4Powers + QStringList{QStringLiteral("*KTA"), QStringLiteral("*KTV"), QStringLiteral("*IN"),
                                   QStringLiteral("IN"), QStringLiteral("*S"), QStringLiteral("S"),
                                   QStringLiteral("*avg P+"), QStringLiteral("avg P+"), QStringLiteral("*max P+"),
                                   QStringLiteral("max P+"), QStringLiteral("*Ea+1"), QStringLiteral("*Ea+2"),
                                   QStringLiteral("*Er+"), QStringLiteral("Ea+"), QStringLiteral("Er+")}},
        {"Lumaro", kLumaroTable, 335, lumaroHookNames()},
        {"QuentaMivo2", kQuentaMivo2Table, 8,
         {QStringLiteral("*Mode"), QStringLiteral("*Unit"), QStringLiteral("*Weight"), QStringLiteral("*Pulses"),
          QStringLiteral("Ea+"), QStringLiteral("#Mode"), QStringLiteral("#Unit")}},
        {"ParvikImp", kParvikImpTable, 6,
         {QStringLiteral("*Pulses"), QStringLiteral("*Unit"), QStringLiteral("*Weight"), QStringLiteral("Ea+"),
          QStringLiteral("#Unit"), QStringLiteral("#Weight")}},
        {"TevraPulseCounter", kTevraPulseCounterTable, 5,
         {QStringLiteral("*Unit"), QStringLiteral("*Weight"), QStringLiteral("*Pulses"), QStringLiteral("Ea+"),
          QStringLiteral("#Unit")}},
        {"Generic", kGenericTable, 2, {QStringLiteral("Ea+"), QStringLiteral("#CommTest")}},
        {"Orvu7VokraIo", kOrvu7VokraIoTable, 44, {}},
        {"Orvu7VokraProg", kOrvu7VokraProgTable, 14, {}},
        {"Orvu7VokraEle", kOrvu7VokraEleTable, 31, {QStringLiteral("Trip D1"), QStringLiteral("Trip Type")}},
        {"Rilm30", kRilm30Table, 27, {}},
    };
}

// Registers (or bit addresses) a row occupies on the device.
uint32_t span_of(const TVariableDef& row) {
    // Formats not listed here, such as rfAskDevice, occupy nothing, so they add no registers to a
    // block.
    switch (row.format) {
    case rfBit: case rfExceptionStatus: case rfUInt16: case rfInt16: case rfSignMagnitude16: case rfMantissaExp:
        return 1;
    case rfUInt32: case rfInt32: case rfSignMagnitude32:
        return 2;
    case rfUInt64:
        return 4;
    default:
        return 0;
    }
}

// Linear search by exact name that skips rows with a null name. The first match wins, and -1 means
// absent.
int indexOf(std::span<const TVariableDef> rows, const QString& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name && QString::fromUtf16(rows[i].name) == name)
            return int(i);
    return -1;
}

TEST(MeterTables, EveryRowIsFilledIn) {
    for (const Table& t : allTables()) {
        SCOPED_TRACE(t.family);
        EXPECT_EQ(t.rows.size(), t.expectedRows);
        for (const TVariableDef& row : t.rows) {
            ASSERT_NE(row.name, nullptr);  // a row left out of a definition is zero-filled
            ASSERT_NE(row.csvUnit, nullptr);
            const QString name = QString::fromUtf16(row.name);
            SCOPED_TRACE(name.toStdString());
            // vtBool is the highest value type a row may carry.
            EXPECT_LE(row.valueType, uint32_t(vtBool));
            // Identification rows, those whose names start with #, belong to the identification
            // focus alone, and no other row may carry that flag.
            if (name.startsWith(u'#')) {
                EXPECT_EQ(row.focusMask, uint32_t(fgIdentification));
            } else {
                EXPECT_EQ(row.focusMask & fgIdentification, 0u);
            }
            // A name such as -3 marks a filler row.
            if (QRegularExpression(QStringLiteral("^-\\d+$")).match(name).hasMatch()) {
                EXPECT_EQ(row.valueType, uint32_t(vtNone));
                EXPECT_EQ(row.lists, 0u);  // a filler would become a recording column that does not exist
            }
            if (row.lists != 0) {
                EXPECT_FALSE(QString::fromUtf16(row.csvUnit).isEmpty());
            }
            // Writable registers are plain words, coils plain Booleans.
            if (row.writeFunction == 5) {
                EXPECT_TRUE(row.format == rfBit && row.valueType == vtBool);
            } else if (row.writeFunction != 0) {
                EXPECT_TRUE(row.format == rfUInt16 && row.valueType == vtUInt && row.scale == 1.0);
            }
        }
    }
}

TEST(MeterTables, BlocksAreContiguousAndFitOneRequest) {
    for (const Table& t : allTables()) {
        SCOPED_TRACE(t.family);
        std::vector<bool> covered(t.rows.size(), false);
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const TVariableDef& head = t.rows[i];
            // Rows with blockCount 0 are followers of a head. rfAskDevice heads are also skipped,
            // here and in the coverage check below.
            if (head.blockCount == 0 || head.format == rfAskDevice)
                continue;
            SCOPED_TRACE(QString::fromUtf16(head.name).toStdString());
            ASSERT_LE(i + head.blockCount, t.rows.size());
            // kOptionalRead is a flag kept in the function byte; masking it off leaves the Modbus
            // function code.
            const uint8_t fn = head.readFunction & ~kOptionalRead;
            uint32_t units = 0;
            uint16_t next = head.registerAddress;
            for (size_t k = i; k < i + head.blockCount; ++k) {
                const TVariableDef& row = t.rows[k];
                if (k > i) {
                    EXPECT_EQ(row.blockCount, 0u) << QString::fromUtf16(row.name).toStdString();
                }
                EXPECT_EQ(row.registerAddress, next) << QString::fromUtf16(row.name).toStdString();
                // Functions 1 and 2 read bits, so their rows must be rfBit, and rfBit rows belong
                // to no other function.
                EXPECT_EQ(row.format == rfBit, fn == 1 || fn == 2);
                covered[k] = true;
                // E.g. a two-register row at 50514 makes the next row expected at 50516.
                next = uint16_t(row.registerAddress + span_of(row));
                units += span_of(row);
            }
            // 125 registers and 2000 bits are the Modbus limits for one read; Kelm's U12 block of
            // 27 two-register rows uses 54.
            if (fn == 3 || fn == 4) {
                EXPECT_LE(units, 125u);
            } else if (fn == 1 || fn == 2) {
                EXPECT_LE(units, 2000u);
            }
        }
        // A row read from the device that no block covers would never be read.
        for (size_t i = 0; i < t.rows.size(); ++i) {
            if (t.rows[i].readFunction != 0 && t.rows[i].format != rfAskDevice) {
                EXPECT_TRUE(covered[i]) << QString::fromUtf16(t.rows[i].name).toStdString();
            }
        }
    }
}

TEST(MeterTables, HookNamesExist) {
    for (const Table& t : allTables()) {
        SCOPED_TRACE(t.family);
        for (const QString& name : t.hookNames)
            EXPECT_GE(indexOf(t.rows, name), 0) << name.toStdString();
        // A sign row follows its magnitude in the same request, so the hook sees both fresh.
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const QString name = QString::fromUtf16(t.rows[i].name);
            if (!name.endsWith(u'±'))
                continue;
            // chopped(1) drops the ± to find the magnitude; e.g. *P± gives *P.
            const int magnitude = indexOf(t.rows, name.chopped(1));
            ASSERT_GE(magnitude, 0) << name.toStdString();
            EXPECT_LT(size_t(magnitude), i);
            // Walks back to the head of the block holding the sign row. The magnitude must lie at
            // or after that head, so both rows arrive in one request.
            size_t head = i;
            while (t.rows[head].blockCount == 0)
                --head;
            EXPECT_GE(size_t(magnitude), head) << name.toStdString();
        }
    }
    // The ratio scales are computed when "*KTV" arrives, with "*KTA" read just before it.
    for (std::span<const TVariableDef> rows : {std::span<const TVariableDef>(kParvikHesk4PtTable),
                                               std::span<const TVariableDef>(kLumaroTable)}) {
        // *KTV must directly follow *KTA, and the head's block must hold at least both rows.
        const int kta = indexOf(rows, QStringLiteral("*KTA"));
        EXPECT_EQ(indexOf(rows, QStringLiteral("*KTV")), kta + 1);
        EXPECT_GE(rows[kta].blockCount, 2u);
    }
}

TEST(MeterTables, RequestGeometryOfSingledOutBlocks) {
    struct Case {
        std::span<const TVariableDef> rows;
        const char16_t* name;
        uint16_t address;
        uint32_t blockCount;  // 0: not a head
    };
    // Followers have blockCount 0. E.g. V3 P at 5 lies inside the 15-row block that starts at V1
    // P, and H I1 r5 sits two registers after H I1 r3.
    const Case cases[] = {
        {kKelm10Kelm20Table, u"U12", 50514, 27},
        {kLumaroTable, u"H I1 r3", 28674, 23},
        {kLumaroTable, u"H I1 r5", 28676, 0},
        {kParvikHesk4PtTable, u"*KTA", 256, 2},
        {kParvikHesk4PtTable, u"*KTV", 257, 0},
        {kRilm30Table, u"V1 P", 1, 15},
        {kRilm30Table, u"V3 P", 5, 0},
        {kRilm30Table, u"Vbatt", 29, 0},
        {kQuentaMivo2Table, u"*Mode", 36866, 5},
        {kParvikImpTable, u"*Pulses", 4096, 1},
        {kOrvu7VokraIoTable, u"DO6", 6, 0},
    };
    for (const Case& c : cases) {
        const int i = indexOf(c.rows, QString::fromUtf16(c.name));
        ASSERT_GE(i, 0);
        EXPECT_EQ(c.rows[i].registerAddress, c.address) << QString::fromUtf16(c.name).toStdString();
        EXPECT_EQ(c.rows[i].blockCount, c.blockCount) << QString::fromUtf16(c.name).toStdString();
    }
}

} // namespace
