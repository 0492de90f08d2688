/*
 * Checks the static register tables of four device families against rules that the code reading
 * them depends on. Each test walks a family's rows as a std::span, using the helpers below to turn
 * UTF-16 names into QString and to look rows up by name. The first test follows each request block
 * from its head row and records which rows each block owns. Later tests check that names derived
 * by pattern or looked up by hooks exist, that Harvu3 layout rows and Tevra masks agree, and that
 * selected blocks keep fixed addresses.
 */
#include "tolvane/field/BreakerTables.h"
#include "tolvane/field/TevraInterface.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <span>

using namespace tolvane;

using namespace Qt::StringLiterals;

namespace {

// Pairs a label for SCOPED_TRACE output with one family's rows.
struct Family {
    const char* label;
    std::span<const TVariableDef> rows;
};

// Order matters: EveryDerivedTargetOfTheBreakerHookExists takes only the first three entries, so
// Tevra has to stay last.
const Family kFamilies[] = {
    {"Harvu3", {Harvu3Table, kHarvu3TableRows}},
    {"Sulv3", {Sulv3Table, kSulv3TableRows}},
    {"Tovik", {TovikTable, kTovikTableRows}},
    {"Tevra", {TevraTable, kTevraTableRows}},
};

// Every lookup and set below compares these QStrings, so name matching is exact and
// case-sensitive.
QString nameOf(const TVariableDef& row) { return QString::fromUtf16(row.name); }

// A set, so duplicate row names collapse and only presence can be checked.
QSet<QString> namesOf(std::span<const TVariableDef> rows)
{
    QSet<QString> names;
    for (const auto& row : rows)
        names.insert(nameOf(row));
    return names;
}

// Linear scan returning the first row with exactly that name, or nullptr; several checks
// dereference the result directly, so a renamed row crashes that test instead of failing one
// expectation.
const TVariableDef* find(std::span<const TVariableDef> rows, const QString& name)
{
    for (const auto& row : rows)
        if (nameOf(row) == name)
            return &row;
    return nullptr;
}

// Gives the register count of a value format, or 0 for any other format, which the block test
// reports as a failure; a block of formats 6, 9 and 3 spans 2 + 4 + 1 = 7 registers.
uint32_t registersOf(int32_t format)
{
    switch (format) {
    case 3: case 4: case 5: case 10: return 1;
    case 6: case 7: case 8: return 2;
    case 9: return 4;
    default: return 0;
    }
}

} // namespace

// Every request a device sends is one block: its rows take consecutive addresses by format, share the Modbus
// function and fit into one Modbus request; every row that is read belongs to exactly one block.
TEST(BreakerTables, BlocksAreContiguousAndFitOneRequest)
{
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.label);
        const auto rows = family.rows;
        // owner[j] is the index of the head whose block claimed row j, or -1; it catches
        // overlapping blocks here and read rows left outside any block in the second pass.
        std::vector<int> owner(rows.size(), -1);
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& head = rows[i];
            // Only a nonzero blockCount starts a request; a row inside a block with its own
            // nonzero count would start an overlapping block and fail the owner check.
            if (head.blockCount == 0)
                continue;
            SCOPED_TRACE(nameOf(head).toStdString());
            ASSERT_NE(head.readFunction, 0);
            // A fatal assert ends this test, so the inner loop never indexes past the end of the
            // table.
            ASSERT_LE(i + head.blockCount, rows.size());
            // Bit rows take one address each, and every row of a block must agree with the head on
            // being a bit row.
            const bool bits = head.format == rfBit;
            uint32_t next = head.registerAddress;
            uint32_t span = 0;
            for (size_t j = i; j < i + head.blockCount; ++j) {
                const auto& row = rows[j];
                EXPECT_EQ(owner[j], -1) << nameOf(row).toStdString() << " in two blocks";
                owner[j] = int(i);
                // Only the low seven bits are compared, so a row may carry higher flag bits in
                // readFunction and still belong to the head's function.
                EXPECT_EQ(row.readFunction & 0x7F, head.readFunction & 0x7F) << nameOf(row).toStdString();
                // next is the address the row must have: a head at 100 with a two-register format
                // puts the following row at 102.
                EXPECT_EQ(row.registerAddress, next) << nameOf(row).toStdString();
                EXPECT_EQ(row.format == rfBit, bits) << nameOf(row).toStdString();
                const uint32_t size = bits ? 1 : registersOf(row.format);
                EXPECT_GT(size, 0u) << nameOf(row).toStdString();
                next += size;
                span += size;
            }
            // One Modbus read returns at most 2000 bits or 125 registers, so the whole block must
            // fit those limits.
            EXPECT_LE(span, bits ? 2000u : 125u);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            // Second pass: a row is read exactly when some block owns it, and a row that is never
            // read must be derived.
            const bool read = rows[i].readFunction != 0;
            EXPECT_EQ(read, owner[i] != -1) << nameOf(rows[i]).toStdString();
            if (!read) {
                EXPECT_EQ(rows[i].format, rfDerived) << nameOf(rows[i]).toStdString();
            }
            // Rows whose names start with '-' must carry no value type.
            if (nameOf(rows[i]).startsWith(u'-')) {
                EXPECT_EQ(rows[i].valueType, vtNone) << nameOf(rows[i]).toStdString();
            }
        }
    }
}

// The breaker hook derives public values by pattern from the raw names; each target must exist.
TEST(BreakerTables, EveryDerivedTargetOfTheBreakerHookExists)
{
    // A phase energy such as "*Ea1+" requires both "Ea1+" and "Ea1-"; capture 1 is a or r, capture
    // 2 the phase digit.
    const QRegularExpression phaseEnergy(QStringLiteral("^\\*E([ar])(\\d)[+-]$"));
    // A starred total such as "*Er-" requires both "~Er+" and "~Er-".
    const QRegularExpression totalEnergy(QStringLiteral("^\\*E([ar])[+-]$"));
    // A starred power such as "*Q2" requires the unstarred "Q2".
    const QRegularExpression power(QStringLiteral("^\\*([PQ]\\d?)$"));
    for (const auto& family : std::span(kFamilies, 3)) {
        SCOPED_TRACE(family.label);
        const auto names = namesOf(family.rows);
        // Names the hook needs in every breaker family, whatever raw rows it has.
        QStringList wanted = {u"State"_s, u"*Open"_s, u"*Closed"_s, u"Trip D1"_s, u"Trip Type"_s,
                              u"Trip D2"_s, u"Inom"_s, u"Ea+"_s, u"Ea-"_s, u"Er+"_s, u"Er-"_s};
        for (const auto& name : names) {
            if (auto m = phaseEnergy.match(name); m.hasMatch()) {
                const QString stem = u"E"_s + m.captured(1) + m.captured(2);
                wanted << stem + u"+"_s << stem + u"-"_s;
            }
            if (auto m = totalEnergy.match(name); m.hasMatch())
                wanted << u"~E"_s + m.captured(1) + u"+"_s << u"~E"_s + m.captured(1) + u"-"_s;
            if (auto m = power.match(name); m.hasMatch())
                wanted << m.captured(1);
        }
        for (const auto& name : wanted)
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
    }
}

// Names the series hooks look up: trip mirrors, thresholds and the variant switch.
TEST(BreakerTables, SeriesHookNamesExist)
{
    // Thresholds shared by Harvu3 and Sulv3; each function name below adds five more.
    QStringList thresholds = {u"NePr Op"_s, u"*NePr Th"_s, u"NePrO Th"_s, u"NePrSC Th"_s};
    for (const char* x : {"Overl", "ShCi", "DevPr", "GrFlt"}) {
        const QString f = QString::fromLatin1(x);
        // For "Overl" this adds "Overl Op", "Overl Th", "Overl T", "*Overl Th" and "*Overl T".
        thresholds << f + u" Op"_s << f + u" Th"_s << f + u" T"_s << u"*"_s + f + u" Th"_s << u"*"_s + f + u" T"_s;
    }
    QStringList harvu3 = thresholds;
    harvu3 << u"*Tripped"_s << u"I1"_s << u"#ModbusVersion"_s;
    for (const char* x : {"Alarm T", "Trip D1", "Trip D2"}) {
        const QString f = QString::fromLatin1(x);
        // For "Trip D1" this adds "Trip D1", "*Trip D1d" and "*Trip D1p".
        harvu3 << f << u"*"_s + f + u"d"_s << u"*"_s + f + u"p"_s;
    }
    QStringList sulv3 = thresholds;
    sulv3 << u"*Tripped"_s;

    const struct {
        const char* label;
        std::span<const TVariableDef> rows;
        QStringList names;
    } cases[] = {
        {"Harvu3", {Harvu3Table, kHarvu3TableRows}, harvu3},
        {"Sulv3", {Sulv3Table, kSulv3TableRows}, sulv3},
        {"Tovik", {TovikTable, kTovikTableRows}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto names = namesOf(c.rows);
        for (const auto& name : c.names)
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
    }
    EXPECT_FALSE(namesOf({TovikTable, kTovikTableRows}).contains(u"*Tripped"_s));
}

// A suffixed row belongs to exactly one layout and mirrors into an unsuffixed row that both layouts have.
TEST(BreakerTables, Harvu3VariantRowsMirrorIntoRowsOfBothLayouts)
{
    const std::span<const TVariableDef> rows(Harvu3Table, kHarvu3TableRows);
    for (const auto& row : rows) {
        const QString name = nameOf(row);
        if (name.startsWith(u'-'))
            continue;
        SCOPED_TRACE(name.toStdString());
        // A trailing superscript one or two marks a row of a single layout, which must have bit
        // 0x1 or 0x2 respectively in its mask.
        if (name.endsWith(u'\u00B9') || name.endsWith(u'\u00B2')) {
            EXPECT_TRUE(row.variantMask & (name.endsWith(u'\u00B9') ? 0x1u : 0x2u));
            // chopped(1) drops the superscript, so "Trips O²" must mirror into "Trips O", which
            // both layouts (mask 0x3) share with the same value type.
            const TVariableDef* target = find(rows, name.chopped(1));
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->variantMask, 0x3u);
            EXPECT_EQ(target->valueType, row.valueType);
        } else {
            // An unsuffixed row must belong to at least one layout.
            EXPECT_NE(row.variantMask, 0u);
        }
    }
}

// Blocks singled out by their register layout.
TEST(BreakerTables, RequestGeometry)
{
    const std::span<const TVariableDef> harvu3(Harvu3Table, kHarvu3TableRows);
    // Fixed addresses and counts: a table edit that moves these rows fails here.
    const auto* trips2 = find(harvu3, u"Trips O\u00B2"_s);
    ASSERT_NE(trips2, nullptr);
    EXPECT_EQ(trips2->registerAddress, 29194);
    EXPECT_EQ(trips2->blockCount, 14u);
    EXPECT_EQ(find(harvu3, u"Trips T\u00B2"_s)->registerAddress, 29199);
    EXPECT_EQ(find(harvu3, u"*Trip D1p\u00B2"_s)->registerAddress, 29208);
    // Here readFunction is compared whole, including the kOptionalRead bit that the block test
    // masks off.
    EXPECT_EQ(find(harvu3, u"#ModbusVersion"_s)->readFunction, 4 | kOptionalRead);
    EXPECT_EQ(find(harvu3, u"#ModbusVersion"_s)->focusMask, 0x8000u);

    const std::span<const TVariableDef> sulv3(Sulv3Table, kSulv3TableRows);
    const auto* tripsO = find(sulv3, u"Trips O"_s);
    EXPECT_EQ(tripsO->blockCount, 25u);
    EXPECT_EQ(tripsO->registerAddress, 29184);
    EXPECT_EQ(find(sulv3, u"Trip D2"_s)->registerAddress, 29189);
    EXPECT_EQ(find(sulv3, u"Trip D2"_s)->format, rfSignMagnitude32);
    EXPECT_EQ(find(sulv3, u"Trip D1"_s)->registerAddress, 29191);

    const std::span<const TVariableDef> tovik(TovikTable, kTovikTableRows);
    const auto* open = find(tovik, u"*Open"_s);
    EXPECT_EQ(open->readFunction, 2);
    EXPECT_EQ(open->registerAddress, 16384);
    EXPECT_EQ(open->blockCount, 2u);
    EXPECT_EQ(open->interval, 5u);
    // Inom is not read on Tovik, so the block test requires it to be derived.
    EXPECT_EQ(find(tovik, u"Inom"_s)->readFunction, 0);
}

// Each row's mask names one function group; the bytes must match the presence words the module codes give.
TEST(TevraTables, VariantMasksUseTheBitsModulesCanSet)
{
    // possible[k] gathers every bit that any module sets in presence byte k.
    uint8_t possible[4] = {};
    QSet<uint32_t> codes;
    for (const auto& module : TevraModuleCodes) {
        // Module codes must be unique.
        EXPECT_FALSE(codes.contains(module.code));
        codes.insert(module.code);
        for (int k = 0; k < 4; ++k)
            possible[k] |= module.presence[k];
    }
    for (const auto& row : std::span(TevraTable, kTevraTableRows)) {
        const QString name = nameOf(row);
        SCOPED_TRACE(name.toStdString());
        // Rows starting with '-' belong to no function group.
        if (name.startsWith(u'-')) {
            EXPECT_EQ(row.variantMask, 0u);
            continue;
        }
        EXPECT_NE(row.variantMask, 0u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ((row.variantMask >> (8 * k)) & 0xFFu & ~possible[k], 0u);
    }
}

TEST(TevraTables, FactorGroupsAndStateNamesExist)
{
    const auto names = namesOf({TevraTable, kTevraTableRows});
    for (const char* n : {"*V factor", "*I factor", "*3P factor", "*P factor", "*3En factor", "*En factor", "Opened",
                          "Closed", "Tripped", "State"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    // Every starred name other than the factor rows needs its unstarred counterpart; mid(1) drops
    // the star.
    for (const auto& name : names)
        if (name.startsWith(u'*') && !name.endsWith(u" factor"_s)) {
            EXPECT_TRUE(names.contains(name.mid(1))) << name.toStdString();
        }
}
