/*
 * Checks the static model tables from ModelTables.h: the variable table of each type, the sorted
 * indexes that list which types have entries, the nameable items, the capability words, the flags
 * and the adapted units. Most tests copy a type's rows with Table and find a row by name with Row.
 * They then assert row counts, column rules, block layouts and the read requests GetBlockRequest
 * derives from a block's first row. The expected numbers are fixed, so an edit that changes a
 * count, an order, an address or a shared table fails the matching case.
 */
#include "dravik/field/ModelTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace dravik;

namespace {

// Kept ascending because it is compared element by element with the index arrays. Type 21 is
// absent here because only the capability and flag indexes include it.
const std::vector<int32_t> AllTypes = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 44,
                                       45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 1000, 1001, 1002, 1003, 1010, 1011};

// Copies a type's rows so tests can index and compare them after the call. A null table yields
// count value-initialised rows, which is empty when count is 0, as EveryTypeHasItsRowCount
// requires for types without a table.
std::vector<TVariableSpec> Table(int32_t modelType)
{
    // Preset to 99 so that a lookup which never writes count would show up as a wrong row count.
    uint32_t count = 99;
    const TVariableSpec* first = GetVariableTable(modelType, count);
    return first ? std::vector<TVariableSpec>(first, first + count) : std::vector<TVariableSpec>(count);
}

// The row of that name; fails the test when there is none.
const TVariableSpec& Row(const std::vector<TVariableSpec>& table, const char* name)
{
    for (const TVariableSpec& row : table)
        if (std::strcmp(row.Name, name) == 0)
            return row;
    ADD_FAILURE() << "no row " << name;
    // ADD_FAILURE records the failure but lets the test go on, so a static default row keeps the
    // returned reference valid.
    static const TVariableSpec none{};
    return none;
}

} // namespace

TEST(ModelTables, EveryTypeHasItsRowCount)
{
    // Types 21 and 56 have no variable table and must report a count of 0 with a null pointer, as
    // do the types listed here with 0.
    const std::map<int32_t, uint32_t> counts = {
        {22, 12},  {23, 3},   {24, 3},   {25, 3},   {26, 0},   {27, 0},   {28, 0},    {29, 3},    {30, 12},
        {31, 12},  {32, 8},   {33, 17},  {34, 9},   {35, 126}, {36, 126}, {37, 9},    {44, 127},  {45, 0},
        {46, 1},   {47, 0},   {48, 0},   {49, 126}, {50, 126}, {51, 126}, {52, 126},  {53, 126},  {54, 126},
        {55, 1},   {1000, 63}, {1001, 97}, {1002, 70}, {1003, 104}, {1010, 64}, {1011, 185}, {21, 0}, {56, 0},
    };
    for (const auto& [type, expected] : counts) {
        uint32_t count = 99;
        const TVariableSpec* first = GetVariableTable(type, count);
        EXPECT_EQ(count, expected) << type;
        // A null pointer must match a zero count exactly, and a non-null pointer a nonzero count.
        EXPECT_EQ(first == nullptr, expected == 0) << type;
    }
    const TModelTableIndexes& ix = ModelTableIndexes();
    EXPECT_EQ(ix.ProtectionBlockCount, 55u);
    // The variable and nameable indexes have 34 entries, the size of AllTypes. Capabilities and
    // flags have 35 because they also list type 21.
    EXPECT_EQ(ix.VariableTableCount, 34u);
    EXPECT_EQ(ix.NameableCount, 34u);
    EXPECT_EQ(ix.CapabilityCount, 35u);
    EXPECT_EQ(ix.FlagCount, 35u);
    // The six breaker types end with the protection block or hold it before their earth-leakage rows.
    for (int32_t type : {1000, 1001, 1002, 1003, 1010, 1011}) {
        const std::vector<TVariableSpec> t = Table(type);
        // Pointer subtraction from the vector's data gives the index of the first protection row.
        // All 55 shared rows must fit after it, and they must follow in the shared block's order.
        const size_t at = &Row(t, "pAlarm OvLoad") - t.data();
        ASSERT_LE(at + ix.ProtectionBlockCount, t.size()) << type;
        for (uint32_t i = 0; i < ix.ProtectionBlockCount; ++i)
            EXPECT_STREQ(t[at + i].Name, ix.ProtectionBlock[i].Name) << type;
    }
}

TEST(ModelTables, IndexesAreSortedAndCoverTheSameTypes)
{
    const TModelTableIndexes& ix = ModelTableIndexes();
    std::vector<int32_t> variableTypes, nameableTypes, capabilityTypes, flagTypes;
    for (uint32_t i = 0; i < ix.VariableTableCount; ++i)
        variableTypes.push_back(ix.Variables[i].ModelType);
    for (uint32_t i = 0; i < ix.NameableCount; ++i)
        nameableTypes.push_back(ix.Nameables[i].ModelType);
    for (uint32_t i = 0; i < ix.CapabilityCount; ++i)
        capabilityTypes.push_back(ix.Capabilities[i].ModelType);
    for (uint32_t i = 0; i < ix.FlagCount; ++i)
        flagTypes.push_back(ix.Flags[i].ModelType);
    EXPECT_EQ(variableTypes, AllTypes);  // ascending, as the halving search needs
    EXPECT_EQ(nameableTypes, AllTypes);
    // The capability and flag indexes start with 21, then follow the same ascending list.
    std::vector<int32_t> withInterface = {21};
    withInterface.insert(withInterface.end(), AllTypes.begin(), AllTypes.end());
    EXPECT_EQ(capabilityTypes, withInterface);
    EXPECT_EQ(flagTypes, withInterface);
}

TEST(ModelTables, RowsAreWellFormed)
{
    for (int32_t type : AllTypes) {
        SCOPED_TRACE(type);
        const std::vector<TVariableSpec> t = Table(type);
        std::set<std::string> names;
        for (const TVariableSpec& row : t) {
            SCOPED_TRACE(row.Name);
            // Rows named "-" may repeat. Every other name must be unique within a type, because
            // Row and DivisorName both resolve rows by name.
            if (std::strcmp(row.Name, "-") != 0) {
                EXPECT_TRUE(names.insert(row.Name).second) << "name twice";
            }
            EXPECT_TRUE(row.Scale == 1 || row.Scale == 0.1 || row.Scale == 0.01);
            EXPECT_EQ(row.WriteDelay, 0);
            // Format 7 rows have MaskedInterval 0, and every other format has 1.
            EXPECT_EQ(row.MaskedInterval, row.Format == 7 ? 0 : 1);
            const bool bitArea = RegisterAreaOf(row.Register) == raCoils
                                 || RegisterAreaOf(row.Register) == raDiscreteInputs;
            // Format 7 rows have no register and start no block. Every other row has a real area,
            // which is a bit area (coils or discrete inputs) exactly when the format is 0.
            if (row.Format == 7) {
                EXPECT_EQ(row.Register, 0u);
                EXPECT_EQ(row.BlockCount, 0);
            } else {
                EXPECT_EQ(bitArea, row.Format == 0);
                EXPECT_NE(RegisterAreaOf(row.Register), raNone);
            }
            // vkBit is exactly the set of format-0 rows that are not "-" placeholders.
            EXPECT_EQ(row.Kind == vkBit, row.Format == 0 && std::strcmp(row.Name, "-") != 0);
        }
        // A divisor must name a row of the same table, using the names gathered in the loop above.
        for (const TVariableSpec& row : t)
            if (row.DivisorName) {
                EXPECT_EQ(names.count(row.DivisorName), 1u) << row.Name << " divided by " << row.DivisorName;
            }
    }
}

TEST(ModelTables, BlocksLieInOneAreaAtConsecutiveAddresses)
{
    for (int32_t type : AllTypes) {
        SCOPED_TRACE(type);
        const std::vector<TVariableSpec> t = Table(type);
        for (size_t i = 0; i < t.size(); ++i) {
            // A nonzero BlockCount marks the first of that many consecutive rows read together. A
            // count of 0 means the row starts no block.
            const int32_t n = t[i].BlockCount;
            if (n == 0)
                continue;
            SCOPED_TRACE(t[i].Name);
            ASSERT_LE(i + size_t(n), t.size());
            const TRegisterArea area = RegisterAreaOf(t[i].Register);
            const bool bits = area == raCoils || area == raDiscreteInputs;
            uint32_t next = RegisterAddressOf(t[i].Register);
            for (int32_t k = 0; k < n; ++k) {
                const TVariableSpec& row = t[i + size_t(k)];
                SCOPED_TRACE(row.Name);
                EXPECT_EQ(RegisterAreaOf(row.Register), area);
                EXPECT_EQ(RegisterAddressOf(row.Register), next);
                if (k > 0) {
                    EXPECT_EQ(row.BlockCount, 0) << "block inside a block";
                }
                // A bit row advances by one address, and any other row by half its format's value
                // size. For example, a size of 4 advances next by 2 registers.
                next += bits ? 1 : FormatValueSize(row.Format) / 2;
            }
            const TBlockRequest request = GetBlockRequest(&t[i]);
            EXPECT_EQ(request.Count, next - RegisterAddressOf(t[i].Register));
            // 2000 bits and 125 registers are the Modbus limits for a single read.
            EXPECT_LE(request.Count, bits ? 2000u : 125u);
            // Moves to the block's last row, so the loop's increment lands on the first row after
            // the block.
            i += size_t(n) - 1;
        }
    }
}

TEST(ModelTables, RequestsOfTheExampleBlocks)
{
    struct Case {
        int32_t type;
        const char* first;
        TRegisterArea area;
        uint16_t address;
        uint32_t count;
    };
    // Each case names a block's first row and the request that reads the whole block. Rows that
    // start no block give an empty request with area raNone, even when the row has a register of
    // its own.
    const Case cases[] = {
        {22, "Map position 1", raHoldingRegisters, 0x1000, 9},
        {22, "Input 1", raDiscreteInputs, 0x1000, 3},
        {35, "P", raInputRegisters, 0x502A, 8},
        {35, "P1", raInputRegisters, 0x5040, 15},
        {1011, "P1", raInputRegisters, 0x5040, 15},
        {35, "Ea1+", raInputRegisters, 0x5055, 24},
        {34, "Unit 1", raHoldingRegisters, 0x7400, 12},
        {1000, "*OvLoad Th", raInputRegisters, 0x72E2, 22},
        {55, "Comm error", raNone, 0, 0},       // never read
        {1000, "Trip Type", raNone, 0, 0},      // no register
        {1000, "Tripped OvLoad", raNone, 0, 0}, // after the alarm bits, outside their block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.first);
        const std::vector<TVariableSpec> t = Table(c.type);
        const TBlockRequest r = GetBlockRequest(&Row(t, c.first));
        EXPECT_EQ(r.Area, c.area);
        EXPECT_EQ(r.Address, c.address);
        EXPECT_EQ(r.Count, c.count);
    }
    // The optional flag of a block's first row decides for the block.
    EXPECT_TRUE(IsRegisterOptional(Row(Table(31), "Map position Open").Register));
    // The same row name can carry the optional flag in one table and not in another: "V factor" is
    // optional in type 35 but not in 1011.
    EXPECT_FALSE(IsRegisterOptional(Row(Table(1011), "V factor").Register));
    EXPECT_TRUE(IsRegisterOptional(Row(Table(35), "V factor").Register));
}

TEST(ModelTables, ColumnDefaultsAndSharedTables)
{
    // Interval 1 only for the breaker states.
    for (int32_t type : AllTypes) {
        // The breaker-state types are 23, 29 and 1000 through 1011. Type 46 gets interval 1 only
        // for "Tripped".
        const bool states = type == 23 || type == 29 || (type >= 1000 && type <= 1011);
        for (const TVariableSpec& row : Table(type)) {
            const std::string name = row.Name;
            const bool expected = (states && (name == "Opened" || name == "Closed" || name == "Tripped"))
                                  || (type == 46 && name == "Tripped");
            EXPECT_EQ(row.Interval, expected ? 1 : 0) << type << " " << name;
        }
    }
    // Shared tables are one and the same storage.
    uint32_t a = 0, b = 0;
    // Equal pointers mean these types share storage, so editing one table changes the other too.
    EXPECT_EQ(GetVariableTable(35, a), GetVariableTable(54, b));
    EXPECT_EQ(GetVariableTable(23, a), GetVariableTable(29, b));
    EXPECT_EQ(GetVariableTable(37, a), GetVariableTable(33, b));  // the first nine rows of 33
    // After the call above, a holds type 37's count, which covers only the leading nine rows it
    // shares with 33.
    EXPECT_EQ(a, 9u);
    // Type 44 is the meter table with "CT Ratio" before "Measure Ev1".
    const std::vector<TVariableSpec> meter = Table(35), t44 = Table(44);
    const size_t at = &Row(t44, "CT Ratio") - t44.data();
    EXPECT_STREQ(t44[at + 1].Name, "Measure Ev1");
    // Meter row i maps to t44 row i before the insertion point and to row i+1 after it. This
    // proves 44 is table 35 with exactly one row added (126 rows against 127).
    for (size_t i = 0; i < meter.size(); ++i)
        EXPECT_STREQ(meter[i].Name, t44[i < at ? i : i + 1].Name);
    // Saved rows and divisors as some pages read them.
    EXPECT_EQ(Row(Table(30), "Interlock 1").Flags, 0u);
    EXPECT_EQ(Row(Table(30), "Time 1").Flags, VariableSaved);
    EXPECT_STREQ(Row(Table(1011), "U12").DivisorName, "V factor");
    // Breaker types 1000 to 1003 carry no divisors at all, unlike 1011, whose "U12" is divided by
    // "V factor".
    for (int32_t type : {1000, 1001, 1002, 1003})
        for (const TVariableSpec& row : Table(type))
            EXPECT_EQ(row.DivisorName, nullptr) << type << " " << row.Name;
    EXPECT_EQ(Row(Table(35), "Threshold Ev1").Format, 6);
    EXPECT_EQ(Row(Table(35), "Event 1").Decimals, 1);
    EXPECT_EQ(Row(Table(34), "Weight 2").Scale, 0.01);
}

TEST(ModelTables, NameableItems)
{
    struct Case {
        int32_t type;
        uint32_t count;
        const char* lastKey;
        const char* lastText;
    };
    // Each case gives the item count and the last item's setting key and default text. Types
    // without nameable items must return null with a count of 0.
    const Case cases[] = {
        {22, 6, "Event 3 Tag", "Alarm on Input 3"}, {30, 2, "Output 2 Tag", "Output 2"},
        {33, 4, "Contact 4 Tag", "Contact 4"},      {37, 4, "Contact 4 Tag", "Contact 4"},
        {44, 10, "Event 10 Tag", "Alarm 10"},       {54, 10, "Event 10 Tag", "Alarm 10"},
        {23, 0, nullptr, nullptr},                  {1011, 0, nullptr, nullptr},
        {21, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint32_t count = 99;
        const TNameableItem* items = GetNameableItems(c.type, count);
        // ASSERT stops this case on a wrong count, so the indexing at count - 1 below never runs
        // out of range.
        ASSERT_EQ(count, c.count);
        if (c.count == 0) {
            EXPECT_EQ(items, nullptr);
            continue;
        }
        EXPECT_STREQ(items[count - 1].SettingKey, c.lastKey);
        EXPECT_STREQ(items[count - 1].DefaultText, c.lastText);
    }
    uint32_t n = 0;
    // Type 35 is not among the cases. This checks its seventh item (index 6), including the
    // TextKey column.
    const TNameableItem* events = GetNameableItems(35, n);
    EXPECT_STREQ(events[6].TextKey, "Event7");
    EXPECT_STREQ(events[6].DefaultText, "Alarm 7");
}

TEST(ModelTables, CapabilitiesFlagsAndAdapters)
{
    struct Case {
        int32_t type;
        uint32_t words[5];
        uint32_t flags;
        bool adapted;
    };
    // Each case gives the five capability words, the flag word and whether an adapted unit exists.
    // In these cases only 1002 and 1003 have one, and the loop checks its value is 0x4109.
    const Case cases[] = {
        {21, {0, 0, 0, 0, 0}, 0x021, false},         {22, {0x10, 0, 0, 0, 0}, 0x356, false},
        {33, {0x8, 0x2, 0, 0, 0}, 0x346, false},     {34, {0, 0, 0x1, 0, 0}, 0x046, false},
        {47, {0, 0, 0, 0, 0}, 0x02F, false},         {49, {0, 0, 0, 0x1F, 0}, 0x146, false},
        {1002, {0x1, 0, 0, 0x4, 0x1}, 0x124, true},  {1003, {0x1, 0, 0, 0xF, 0x1}, 0x124, true},
        {1011, {0x1, 0, 0, 0xF, 0x1}, 0x126, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const TModelCapabilities* caps = FindModelCapabilities(c.type);
        ASSERT_NE(caps, nullptr);
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(caps->Words[n], c.words[n]) << n;
        EXPECT_EQ(FindModelFlags(c.type), c.flags);
        const TAdaptedUnit* unit = FindAdaptedUnit(c.type);
        EXPECT_EQ(unit != nullptr, c.adapted);
        if (unit) {
            EXPECT_EQ(unit->Value, 0x4109u);
        }
    }
    // Type 40 is in no index, so its capability lookup gives null and its flag lookup gives 0.
    EXPECT_EQ(FindModelCapabilities(40), nullptr);
    EXPECT_EQ(FindModelFlags(40), 0u);
}
