/*
 * Checks how a variable row turns 16-bit register words into a value and back. Parameterised
 * tables drive DecodeRegisters and EncodeWrite with a format, value type, scale and not-available
 * mode; each test builds a fresh TSensor owner and a TVariable over a local definition. Decoding
 * is checked for status, read state, validity and value, and encoded words are decoded again where
 * the case allows. Further tests cover values kept on unavailable or short replies, bit rows, the
 * due count across the tick counter's wrap under a manual clock, and the shown and CSV texts.
 */
#include "platform/Clock.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <bit>
#include <vector>

using namespace tolvane;

namespace {

// Every definition made here differs only in format, value type and scale; all other fields keep
// the literal's fixed values, so a case can change just those three.
TVariableDef Row(int32_t format, uint32_t valueType, double scale = 1.0)
{
    return TVariableDef{u"X", valueType, 2, scale, 3, 6, 100, format, 1, 180, 0x1, 1, 0, 0, u"", 1.0, 0};
}

// One decode case: the register words, the not-available mode passed to DecodeRegisters, and the
// expected validity. The expected value is compared only when the case is valid.
struct DecodeCase {
    const char* what;
    int32_t format;
    uint32_t valueType;
    double scale;
    int32_t naMode;
    std::vector<uint16_t> words;
    bool valid;
    double value;
};

class VariableDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(VariableDecodeTest, DecodesRegisterWords)
{
    const DecodeCase& c = GetParam();
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef def = Row(c.format, c.valueType, c.scale);
    TVariable v(&def, &owner);
    // A nonzero status is set first so the assertions show that a successful decode clears it to 0
    // and reports read state 1.
    v.SetStatus(259);

    // The second argument is a byte count, two per word; 'u32 high word first' gives 1 * 65536 + 2
    // = 65538. A u32 row given only 2 bytes returns false (see ShortReplyLeavesTheRowUntouched).
    ASSERT_TRUE(v.DecodeRegisters(c.words.data(), static_cast<uint32_t>(c.words.size() * 2), c.naMode)) << c.what;
    EXPECT_EQ(v.status.load(), 0) << c.what;
    EXPECT_EQ(v.ReadState(), 1) << c.what;
    EXPECT_EQ(v.valid.load(), c.valid) << c.what;
    // An invalid result leaves the stored value unspecified for this table, so it is not compared.
    if (c.valid) {
        EXPECT_DOUBLE_EQ(v.GetFloat(), c.value) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VariableDecodeTest,
    ::testing::Values(
        DecodeCase{"u32 high word first", rfUInt32, vtUInt, 1.0, 0, {0x0001, 0x0002}, true, 65538},
        DecodeCase{"u32 divided by 100", rfUInt32, vtUInt, 0.01, 0, {0x0001, 0x0002}, true, 655},
        DecodeCase{"scale above 1 multiplies", rfUInt16, vtUInt, 10.0, 0, {0x0005}, true, 50},
        DecodeCase{"product too big for u32", rfUInt32, vtUInt, 1000.0, 0, {0x0100, 0x0000}, false, 0},
        DecodeCase{"u64 too big for u32", rfUInt64, vtUInt, 1.0, 0, {0, 1, 0, 0}, false, 0},
        DecodeCase{"u64 all ones times 10", rfUInt64, vtUInt, 10.0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false, 0},
        DecodeCase{"u64 all ones times 1.5 as i32", rfUInt64, vtInt, 1.5, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false,
                   0},
        DecodeCase{"u32 too big for i32", rfUInt32, vtInt, 1.0, 0, {0xFFFF, 0xFFFE}, false, 0},
        DecodeCase{"i16", rfInt16, vtInt, 1.0, 0, {0xFFFB}, true, -5},
        DecodeCase{"i16 signed division", rfInt16, vtInt, 0.1, 0, {0xFFF6}, true, -1},
        DecodeCase{"sign and magnitude 16", rfSignMagnitude16, vtInt, 1.0, 0, {0x8005}, true, -5},
        DecodeCase{"sign and magnitude 32", rfSignMagnitude32, vtInt, 1.0, 0, {0x8000, 0x0001}, true, -1},
        DecodeCase{"i32", rfInt32, vtDouble, 0.01, 0, {0xFFFF, 0xFF9C}, true, -1.0},
        DecodeCase{"u16 as double", rfUInt16, vtDouble, 0.1, 0, {1234}, true, 123.4},
        DecodeCase{"u64", rfUInt64, vtDouble, 1.0, 0, {0x0001, 0, 0, 0x0002}, true, 281474976710658.0},
        DecodeCase{"exception status byte", rfExceptionStatus, vtUInt, 1.0, 0, {0x00A5}, true, 165},
        DecodeCase{"mantissa and exponent", rfMantissaExp, vtDouble, 1.0, 0, {0x3123}, true, 291000},
        DecodeCase{"mantissa ignores bits 11 and 15", rfMantissaExp, vtDouble, 0.001, 0, {0xB923}, true, 291},
        DecodeCase{"mantissa not available", rfMantissaExp, vtDouble, 1.0, 0, {0xFFFE}, false, 0},
        DecodeCase{"mode 0 keeps the maximum", rfUInt16, vtUInt, 1.0, 0, {0xFFFF}, true, 65535},
        DecodeCase{"mode 1 u16 maximum", rfUInt16, vtUInt, 1.0, 1, {0xFFFF}, false, 0},
        DecodeCase{"mode 1 i16 maximum", rfInt16, vtInt, 1.0, 1, {0x7FFF}, false, 0},
        DecodeCase{"mode 1 sm16 maximum", rfSignMagnitude16, vtInt, 1.0, 1, {0x7FFF}, false, 0},
        DecodeCase{"mode 1 u32 maximum", rfUInt32, vtUInt, 1.0, 1, {0xFFFF, 0xFFFF}, false, 0},
        DecodeCase{"mode 1 i32 maximum", rfInt32, vtInt, 1.0, 1, {0x7FFF, 0xFFFF}, false, 0},
        DecodeCase{"mode 1 sm32 maximum", rfSignMagnitude32, vtInt, 1.0, 1, {0x7FFF, 0xFFFF}, false, 0},
        DecodeCase{"mode 1 keeps the minimum", rfUInt16, vtUInt, 1.0, 1, {0x8000}, true, 32768},
        DecodeCase{"mode 2 u16 minimum", rfUInt16, vtUInt, 1.0, 2, {0x8000}, false, 0},
        DecodeCase{"mode 2 i16 minimum", rfInt16, vtInt, 1.0, 2, {0x8000}, false, 0},
        DecodeCase{"mode 2 u32 minimum", rfUInt32, vtUInt, 1.0, 2, {0x8000, 0x0000}, false, 0},
        DecodeCase{"mode 2 sm32 minimum", rfSignMagnitude32, vtInt, 1.0, 2, {0x8000, 0x0000}, false, 0},
        DecodeCase{"mode 2 keeps the maximum", rfInt16, vtInt, 1.0, 2, {0x7FFF}, true, 32767},
        DecodeCase{"u64 is never not available", rfUInt64, vtDouble, 1.0, 1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, true,
                   18446744073709551615.0},
        DecodeCase{"absent optional row", rfUInt16, vtUInt, 1.0, -1, {0x0001}, false, 0},
        DecodeCase{"derived format is never decoded", rfDerived, vtUInt, 1.0, 0, {0x0001}, false, 0}));

// Mode 1 marks 0xFFFF as not available. The earlier 42 stays readable through GetUInt, while the
// shown text becomes "-" and the CSV text becomes empty.
TEST(Variable, NotAvailableKeepsTheOldValue)
{
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef def = Row(rfUInt16, vtUInt);
    TVariable v(&def, &owner);
    const uint16_t good = 42, missing = 0xFFFF;
    v.DecodeRegisters(&good, 2, 1);
    v.DecodeRegisters(&missing, 2, 1);
    EXPECT_FALSE(v.valid.load());
    EXPECT_EQ(v.GetUInt(), 42u);
    EXPECT_EQ(v.FormatValue(), QStringLiteral("-"));
    EXPECT_EQ(v.CsvText(), QString());
}

// A u32 row given 2 bytes must fail without changing the read state or the validity.
TEST(Variable, ShortReplyLeavesTheRowUntouched)
{
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef def = Row(rfUInt32, vtUInt);
    TVariable v(&def, &owner);
    const uint16_t words[2] = {1, 2};
    EXPECT_FALSE(v.DecodeRegisters(words, 2, 0));
    EXPECT_EQ(v.ReadState(), 0);
    EXPECT_FALSE(v.valid.load());
}

// A status set after a good read moves the read state to 2, yet the row stays valid and still
// shows its last value.
TEST(Variable, FailedReadKeepsValueAndReportsState)
{
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef def = Row(rfUInt16, vtUInt);
    TVariable v(&def, &owner);
    const uint16_t word = 7;
    v.DecodeRegisters(&word, 2, 0);
    v.SetStatus(259);
    EXPECT_EQ(v.ReadState(), 2);
    EXPECT_TRUE(v.valid.load());
    EXPECT_EQ(v.FormatValue(), QStringLiteral("7"));
}

TEST(Variable, DecodesBits)
{
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef coil = Row(rfBit, vtBool);
    TVariable v(&coil, &owner);
    // The second argument plays the role of the not-available mode. With -1 the row becomes
    // invalid, but the read state still reports a completed read (1).
    v.DecodeBit(true, 0);
    EXPECT_TRUE(v.valid.load());
    EXPECT_TRUE(v.GetBool());
    v.DecodeBit(false, -1);
    EXPECT_FALSE(v.valid.load());
    EXPECT_EQ(v.ReadState(), 1);
}

// readsBack is false where the encoded words cannot hold the requested value, so decoding them
// would not give writeValue back.
struct EncodeCase {
    const char* what;
    int32_t format;
    uint32_t valueType;
    double scale;
    uint64_t writeValue;
    std::vector<uint16_t> words;
    bool readsBack = true;
};

// These helpers build the raw 64-bit writeValue: an unsigned value widened, a signed one as its
// 32-bit two's-complement pattern (I(-5) is 0xFFFFFFFB), and a double as its bit pattern.
uint64_t U(uint32_t v) { return v; }
uint64_t I(int32_t v) { return static_cast<uint32_t>(v); }
uint64_t D(double v) { return std::bit_cast<uint64_t>(v); }

class VariableEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(VariableEncodeTest, EncodesTheWriteValue)
{
    const EncodeCase& c = GetParam();
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef def = Row(c.format, c.valueType, c.scale);
    TVariable v(&def, &owner);
    v.writeValue = c.writeValue;
    // Prefilling with 0xAAAA makes a word the encoder left unwritten show up. Words past the
    // expected length are dropped before the comparison.
    std::vector<uint16_t> words(4, 0xAAAA);
    v.EncodeWrite(words.data());
    words.resize(c.words.size());
    EXPECT_EQ(words, c.words) << c.what;

    // What is written reads back as the value that was asked for.
    if (!c.readsBack)
        return;
    // The raw value is compared, so a double case matches only if decoding rebuilds the exact bit
    // pattern. For example, 'scale below 1' writes 655 / 0.01 = 65500 = 0xFFDC, which decodes to
    // 65500 * 0.01 = 655.
    ASSERT_TRUE(v.DecodeRegisters(words.data(), v.ValueSize(), 0));
    EXPECT_EQ(v.value.load(), c.writeValue) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VariableEncodeTest,
    ::testing::Values(EncodeCase{"u16", rfUInt16, vtUInt, 1.0, U(0x15), {0x0015}},
                      EncodeCase{"i16", rfInt16, vtInt, 1.0, I(-5), {0xFFFB}},
                      EncodeCase{"sign and magnitude 16", rfSignMagnitude16, vtInt, 1.0, I(-5), {0x8005}},
                      EncodeCase{"u32 high word first", rfUInt32, vtUInt, 1.0, U(65538), {0x0001, 0x0002}},
                      EncodeCase{"i32", rfInt32, vtInt, 1.0, I(-2), {0xFFFF, 0xFFFE}},
                      EncodeCase{"sign and magnitude 32", rfSignMagnitude32, vtInt, 1.0, I(-1), {0x8000, 0x0001}},
                      EncodeCase{"scale below 1 multiplies", rfUInt32, vtUInt, 0.01, U(655), {0x0000, 0xFFDC}},
                      EncodeCase{"scale above 1 divides", rfUInt16, vtUInt, 10.0, U(50), {0x0005}},
                      EncodeCase{"double", rfInt16, vtDouble, 0.5, D(-3.0), {0xFFFA}},
                      EncodeCase{"u64", rfUInt64, vtDouble, 1.0, D(65536.0), {0, 0, 1, 0}},
                      EncodeCase{"mantissa and exponent", rfMantissaExp, vtDouble, 1.0, D(291000.0), {0x3123}}));

// Writes past what 64 bits hold saturate instead of overflowing; the register takes what its format keeps.
INSTANTIATE_TEST_SUITE_P(
    ExtremeWrites, VariableEncodeTest,
    ::testing::Values(
        EncodeCase{"tiny scale, huge divisor", rfUInt64, vtUInt, 1e-15, U(4000000000u),
                   {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}, false},
        EncodeCase{"tiny scale, negative", rfUInt64, vtInt, 1e-15, I(-2000000000), {0x8000, 0, 0, 0}, false},
        EncodeCase{"double far below the range", rfSignMagnitude32, vtDouble, 1.0, D(-1e19), {0x8000, 0x0000}, false},
        EncodeCase{"double far below, mantissa", rfMantissaExp, vtDouble, 1.0, D(-1e300), {0x77FF}, false}));

TEST(Variable, DueCountFollowsIntervalsAcrossTheTickWrap)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // The clock starts 4096 ms before its 32-bit tick count wraps, so the 180-second interval
    // spans the wrap.
    clock.setTickCount(0xFFFFF000u);
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    // The row carries interval 180, focus bit 0x2 and an energy-quality interval of 20. The 4 at
    // the format's right is the count DueCount reports when the row is due.
    const TVariableDef def{u"X", vtUInt, 0, 1.0, 3, 0, 0, rfUInt16, 4, 180, 0x2, 1, 20, 0, u"", 1.0, 0};
    TVariable v(&def, &owner);

    // A row never read is due at once, whatever time has passed.
    EXPECT_EQ(v.DueCount(0, false), 4u) << "a new variable is due at once";
    // Status 0 records a read at the current tick, restarting the interval.
    v.SetStatus(0);
    clock.advance(179999);  // passes the counter's wrap
    // 179999 ms is one short of 180 s, so the row is not yet due. The next assertions show that a
    // matching focus bit or an energy-quality device shortens the interval.
    EXPECT_EQ(v.DueCount(0, false), 0u);
    EXPECT_EQ(v.DueCount(0x2, false), 4u) << "focused: 1 s";
    EXPECT_EQ(v.DueCount(0, true), 4u) << "energy-quality device: 20 s";
    EXPECT_EQ(v.DueCount(0x8000, false), 0u) << "not an identification row";
    // The 180000th ms completes the interval even though the tick count has wrapped.
    clock.advance(1);
    EXPECT_EQ(v.DueCount(0, false), 4u);
}

TEST(Variable, RowWithoutIntervalIsReadOnlyWhenFocusedOrForEnergyQuality)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    // All three rows have interval 0. The first is read only when the focus argument shares its
    // 0x8 bit, the second also for an energy-quality device, and the third only when 0x8000 is
    // passed.
    const TVariableDef focusOnly{u"X", vtUInt, 0, 1.0, 3, 0, 0, rfUInt16, 1, 0, 0x8, 1, 0, 0, u"", 1.0, 0};
    const TVariableDef withEq{u"Y", vtUInt, 0, 1.0, 3, 0, 0, rfUInt16, 1, 0, 0x8, 1, 20, 0, u"", 1.0, 0};
    const TVariableDef ident{u"#Z", vtNone, 0, 1.0, 3, 0, 0, rfUInt16, 1, 0, 0x8000, 30, 0, 0, u"", 1.0, 0};
    TVariable a(&focusOnly, &owner), b(&withEq, &owner), c(&ident, &owner);
    // A minute passes so that elapsed time alone could not make an interval-0 row due.
    clock.advance(60000);

    EXPECT_EQ(a.DueCount(0x1, false), 0u);
    EXPECT_EQ(a.DueCount(0x1, true), 0u);
    // 0x9 contains the row's 0x8 bit, where 0x1 alone does not.
    EXPECT_EQ(a.DueCount(0x9, false), 1u);
    EXPECT_EQ(b.DueCount(0x1, true), 1u);
    EXPECT_EQ(c.DueCount(0x1, false), 0u);
    EXPECT_EQ(c.DueCount(0x8000, false), 1u);
}

TEST(Variable, Texts)
{
    TSensor owner(QStringLiteral("d"), 1, 0, -1);
    const TVariableDef power{u"P", vtDouble, 2, 1.0, 3, 0, 0, rfDerived, 0, 0, 0, 0, 0, 2, u"0.01 kW", 100.0, 0};
    const TVariableDef energy{u"Ea+", vtUInt, 0, 1.0, 3, 0, 0, rfDerived, 0, 0, 0, 0, 0, 1, u"kWh", 1.0, 0};
    const TVariableDef state{u"S", vtBool, 0, 1.0, 3, 0, 0, rfDerived, 0, 0, 0, 0, 0, 0, u"", 1.0, 0};
    TVariable p(&power, &owner), e(&energy, &owner), s(&state, &owner);
    // Before any value is set, the shown text is "-".
    EXPECT_EQ(p.FormatValue(QStringLiteral("kW")), QStringLiteral("-"));
    p.SetFloat(-12.346);
    e.SetUInt(4000000000u);
    s.SetBool(true);
    // -12.346 is shown with two decimals as -12.35, followed by the unit passed in.
    EXPECT_EQ(p.FormatValue(QStringLiteral("kW")), QStringLiteral("-12.35 kW"));
    {
        // A shown value follows the user's decimal point.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(p.FormatValue(QStringLiteral("kW")), QStringLiteral("-12,35 kW"));
        // The default locale is restored so later tests format with the machine's locale.
        QLocale::setDefault(before);
    }
    // The CSV text is an integer: -12.346 * 100 = -1234.6, written as -1235.
    EXPECT_EQ(p.CsvText(), QStringLiteral("-1235"));
    EXPECT_EQ(e.FormatValue(), QStringLiteral("4000000000"));
    EXPECT_EQ(e.CsvText(), QStringLiteral("4000000000"));
    // A bool row shows no text even with a unit given, yet reads as 1 through GetUInt.
    EXPECT_EQ(s.FormatValue(QStringLiteral("x")), QString());
    EXPECT_EQ(s.GetUInt(), 1u);
    EXPECT_EQ(p.GetInt(), -12);
}

} // namespace
