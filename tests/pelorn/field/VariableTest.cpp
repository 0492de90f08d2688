/*
 * Unit tests for TVariable, which turns one row's spec into a decoded value, register bytes to
 * write, display text, read and write status, and a poll decision. Each test builds a
 * TVariableSpec, constructs a TVariable over it with a null second argument, and checks Decode,
 * DecodeBit, Encode, the typed getters and setters, FormatValue, SetReadResult and SetWriteResult,
 * and IsDue. Tests that involve timing install a ManualClock through ScopedClock, so read times
 * and due checks follow ticks the test sets itself. The final test checks that a TUpdate scope
 * around Decode and SetReadResult makes each read appear whole to a concurrent GetState reader.
 */
#include "pelorn/field/Variable.h"

#include "pelorn/field/Communic.h"
#include "platform/Clock.h"
#include "shared/UiText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace pelorn;

namespace {

// A row of one format and value type, block head of 1, read at 10 s or at 1 s when focused on measurements.
TVariableSpec Row(int32_t format, int32_t valueType, double scale = 1.0, int32_t decimals = 0)
{
    // Only the format, value type, scale and decimals vary between tests; other tests override the
    // remaining fields on the returned copy. The spec is returned by value, and the TVariable
    // built over it keeps only its address, so the copy must outlive that TVariable.
    return {u"x", valueType, decimals, scale, 3, 0x100, format, 1, 10, pgMeasurements, 1, 0, 0};
}

std::vector<uint8_t> Encoded(const TVariable& v)
{
    // The eight bytes are pre-filled with 0xAA so that bytes Encode leaves untouched stay visible.
    // Eight bytes cover the widest formats used with this helper.
    std::vector<uint8_t> out(8, 0xAA);
    v.Encode(out.data());
    return out;
}

} // namespace

TEST(PelornVariable, FunctionsFollowTheRowsReadFunction)
{
    struct Case {
        uint8_t spec;
        uint8_t read, write, optional;
    };
    // Read functions 1 and 3 pair with write functions 5 and 16, while 2 and 4 have no write
    // function. The kOptionalRead bit is removed from ReadFunction and reported separately in
    // Optional. A spec value of 0 yields all zeros.
    const Case cases[] = {
        {1, 1, 5, 0}, {2, 2, 0, 0}, {3, 3, 16, 0}, {4, 4, 0, 0},
        {kOptionalRead | 3, 3, 16, kOptionalRead}, {kOptionalRead | 4, 4, 0, kOptionalRead}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TVariableSpec spec = Row(vfUInt16, vtUInt);
        spec.ReadFunction = c.spec;
        const TVariable v(&spec, nullptr);
        EXPECT_EQ(v.ReadFunction, c.read) << int(c.spec);
        EXPECT_EQ(v.WriteFunction, c.write) << int(c.spec);
        EXPECT_EQ(v.Optional, c.optional) << int(c.spec);
        // A freshly constructed variable has a zeroed state: not valid, no stored bits, and
        // neither read nor written.
        const TVariableState s = v.GetState();
        EXPECT_EQ(s.Valid, 0);
        EXPECT_EQ(s.Value.Bits, 0u);
        EXPECT_EQ(s.ReadStatus, 0);
        EXPECT_EQ(s.WriteStatus, 0);
    }
}

TEST(PelornVariable, ByteSizeByFormat)
{
    // GapFormat(n) takes 2·n bytes for n from 1 to 10, so GapFormat(6) is 12 bytes. GapFormat(11),
    // bit, derived and unknown formats all report 0 bytes.
    const std::pair<int32_t, int> cases[] = {{vfBit, 0}, {vfUInt16, 2}, {vfInt16, 2}, {vfSignMagnitude16, 2},
                                             {vfUInt32, 4}, {vfInt32, 4}, {vfSignMagnitude32, 4}, {vfDerived, 0},
                                             {GapFormat(1), 2}, {GapFormat(6), 12}, {GapFormat(10), 20},
                                             {GapFormat(11), 0}, {-1, 0}};
    for (const auto& [format, size] : cases) {
        const TVariableSpec spec = Row(format, vtNone);
        EXPECT_EQ(TVariable(&spec, nullptr).GetByteSize(), size) << format;
    }
}

TEST(PelornVariable, DecodeByFormatValueTypeAndScale)
{
    struct Case {
        const char* what;
        TVariableSpec spec;
        std::vector<uint8_t> bytes;
        bool valid;
        double value;  // GetFloat when valid
    };
    // Worked cases. 0x000186A0 is 100000, and at scale 0.001 that gives 100. For vtUInt at scale
    // 0.01 the divisor is 100, so 0x3039 (12345) decodes to 123. A scale of 0.4 gives a divisor of
    // 2.5, which rounds half to even to 2, so 11 decodes to 5. 0xFFFFFFE7 is -25, and -25/10
    // truncates to -2. For sign-magnitude, 0x8005 is magnitude 5 with the sign set, giving -0.5 at
    // scale 0.1.
    const Case cases[] = {
        {"U32 0x8000 0x0000 is not available", Row(vfUInt32, vtUInt), {0x80, 0x00, 0x00, 0x00}, false, 0},
        {"U32 0x8000 0x0001 is a number", Row(vfUInt32, vtUInt), {0x80, 0x00, 0x00, 0x01}, true, 2147483649.0},
        {"U32 high word first", Row(vfUInt32, vtDouble, 0.001, 3), {0x00, 0x01, 0x86, 0xA0}, true, 100.0},
        {"M16 sign bit", Row(vfSignMagnitude16, vtDouble, 0.1, 1), {0x80, 0x05}, true, -0.5},
        {"M16 minus zero is not available", Row(vfSignMagnitude16, vtDouble, 0.1, 1), {0x80, 0x00}, false, 0},
        {"M16 positive", Row(vfSignMagnitude16, vtDouble, 0.1, 1), {0x7F, 0xFF}, true, 3276.7},
        {"unsigned divided by the scale's divisor", Row(vfUInt32, vtUInt, 0.01), {0x00, 0x00, 0x30, 0x39}, true,
         123},
        {"divisor rounded half to even", Row(vfUInt16, vtUInt, 0.4), {0x00, 0x0B}, true, 5},
        {"U16 0x8000 is not available", Row(vfUInt16, vtUInt), {0x80, 0x00}, false, 0},
        {"U16 unsigned", Row(vfUInt16, vtDouble, 0.01, 2), {0xFF, 0xFF}, true, 655.35},
        {"S16 two's complement", Row(vfInt16, vtDouble), {0xFF, 0xFE}, true, -2},
        {"S16 0x8000 is not available", Row(vfInt16, vtInt), {0x80, 0x00}, false, 0},
        {"S32 two's complement", Row(vfInt32, vtInt), {0xFF, 0xFF, 0xFF, 0xFE}, true, -2},
        {"S32 signed division toward zero", Row(vfInt32, vtInt, 0.1), {0xFF, 0xFF, 0xFF, 0xE7}, true, -2},
        {"M32 sign bit", Row(vfSignMagnitude32, vtDouble, 0.01, 2), {0x80, 0x00, 0x00, 0x64}, true, -1.0},
        {"M32 positive", Row(vfSignMagnitude32, vtDouble, 0.01, 2), {0x00, 0x00, 0x00, 0x64}, true, 1.0},
        {"M32 minus zero is not available", Row(vfSignMagnitude32, vtDouble), {0x80, 0x00, 0x00, 0x00}, false, 0},
        {"bytes beyond the size are left", Row(vfUInt16, vtUInt), {0x12, 0x34, 0x56, 0x78}, true, 0x1234},
        {"a placeholder is never valid", Row(GapFormat(2), vtNone), {0, 1, 0, 2}, false, 0},
        {"a bit row decoded as registers is not valid", Row(vfBit, vtByte), {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVariable v(&c.spec, nullptr);
        // Decode returns true whenever enough bytes are given, even if the value is not available
        // or the size is 0. It is IsValid that reports the outcome.
        EXPECT_TRUE(v.Decode(c.bytes.data(), int(c.bytes.size())));
        EXPECT_EQ(v.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_DOUBLE_EQ(v.GetFloat(), c.value);
        } else {
            // On a fresh variable, a reading that is not valid leaves the stored bits at their
            // initial zero.
            EXPECT_EQ(v.GetState().Value.Bits, 0u);  // nothing stored
        }
    }
}

TEST(PelornVariable, DecodeWithTooFewBytesChangesNothing)
{
    const TVariableSpec spec = Row(vfUInt32, vtUInt);
    TVariable v(&spec, nullptr);
    const uint8_t good[] = {0x00, 0x00, 0x00, 0x07};
    ASSERT_TRUE(v.Decode(good, 4));
    const uint8_t bad[] = {0x80, 0x00, 0x00};
    // Three bytes are fewer than the four a U32 needs, so Decode fails and leaves both the earlier
    // value 7 and the valid flag untouched.
    EXPECT_FALSE(v.Decode(bad, 3));
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.GetUInt(), 7u);
    // A not-available reading keeps the last value and clears the flag.
    const uint8_t na[] = {0x80, 0x00, 0x00, 0x00};
    EXPECT_TRUE(v.Decode(na, 4));
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(v.GetUInt(), 7u);
}

TEST(PelornVariable, DecodeBitIsAlwaysValidOnBitRows)
{
    const TVariableSpec bitRow = Row(vfBit, vtByte);
    TVariable v(&bitRow, nullptr);
    // On a bit row, DecodeBit stores 1 or 0 and marks the value valid for either input.
    EXPECT_TRUE(v.DecodeBit(true));
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.GetInt(), 1);
    EXPECT_TRUE(v.DecodeBit(false));
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.GetInt(), 0);

    const TVariableSpec wordRow = Row(vfUInt16, vtUInt);
    TVariable w(&wordRow, nullptr);
    // On a register row, DecodeBit still returns true, but the value is not marked valid.
    EXPECT_TRUE(w.DecodeBit(true));
    EXPECT_FALSE(w.IsValid());
}

TEST(PelornVariable, EncodeByFormatValueTypeAndScale)
{
    struct Case {
        const char* what;
        TVariableSpec spec;
        TVariableValue toWrite;
        std::vector<uint8_t> bytes;  // then 0xAA where nothing may be written
    };
    const auto u = TVariableValue::FromUInt;
    const auto i = TVariableValue::FromInt;
    const auto d = TVariableValue::FromDouble;
    // Worked cases. 12.50 / 0.01 is 1250, which is 0x04E2. For vtUInt the multiplier at 0.01 is
    // 100, so 5 encodes as 500 (0x01F4). A scale of 0.4 gives a multiplier of 2.5, rounded half to
    // even to 2, so 3 encodes as 6. -12.5 / 0.01 is -1250, which is 0xFFFFFB1E. A sign-magnitude
    // zero is written with the sign bit set, which is the same pattern Decode treats as not
    // available.
    const Case cases[] = {
        {"M16 zero carries the sign bit", Row(vfSignMagnitude16, vtDouble, 0.1), d(0.0), {0x80, 0x00, 0xAA}},
        {"M16 negative", Row(vfSignMagnitude16, vtDouble, 0.1), d(-0.5), {0x80, 0x05, 0xAA}},
        {"M16 positive", Row(vfSignMagnitude16, vtDouble, 0.1), d(0.5), {0x00, 0x05, 0xAA}},
        {"M32 zero carries the sign bit", Row(vfSignMagnitude32, vtDouble, 0.01), d(0.0),
         {0x80, 0x00, 0x00, 0x00, 0xAA}},
        {"M32 negative", Row(vfSignMagnitude32, vtInt), i(-100), {0x80, 0x00, 0x00, 0x64, 0xAA}},
        {"double over the scale", Row(vfUInt16, vtDouble, 0.01, 2), d(12.50), {0x04, 0xE2, 0xAA}},
        {"half to even, down", Row(vfUInt16, vtDouble), d(2.5), {0x00, 0x02, 0xAA}},
        {"half to even, up", Row(vfUInt16, vtDouble), d(3.5), {0x00, 0x04, 0xAA}},
        {"half to even, zero", Row(vfUInt16, vtDouble), d(0.5), {0x00, 0x00, 0xAA}},
        {"U32 high word first", Row(vfUInt32, vtUInt), u(0x12345678), {0x12, 0x34, 0x56, 0x78, 0xAA}},
        {"integer times the multiplier", Row(vfUInt32, vtUInt, 0.01), u(5), {0x00, 0x00, 0x01, 0xF4, 0xAA}},
        {"multiplier rounded half to even", Row(vfUInt16, vtUInt, 0.4), u(3), {0x00, 0x06, 0xAA}},
        {"S16 low 16 bits", Row(vfInt16, vtInt), i(-2), {0xFF, 0xFE, 0xAA}},
        {"S32 negative double", Row(vfInt32, vtDouble, 0.01), d(-12.5), {0xFF, 0xFF, 0xFB, 0x1E, 0xAA}},
        {"U16 of a settings word", Row(vfUInt16, vtUInt), u(0x1105), {0x11, 0x05, 0xAA}},
        {"placeholder writes zeros", Row(GapFormat(2), vtNone), u(0xFFFF), {0, 0, 0, 0, 0xAA}},
        {"bit row writes no register", Row(vfBit, vtByte), u(1), {0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVariable v(&c.spec, nullptr);
        v.SetValueToWrite(c.toWrite);
        std::vector<uint8_t> out = Encoded(v);
        // Trimming to the expected length keeps exactly one 0xAA sentinel after the encoded bytes.
        // That sentinel shows Encode wrote nothing past GetByteSize.
        out.resize(c.bytes.size());
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(PelornVariable, AccessorsByValueTypeAndMask)
{
    struct Case {
        int32_t valueType;
        double stored;
        uint32_t mask;
        uint32_t asUInt;
        double asFloat;
    };
    // The mask applies to GetUInt and GetInt but not to GetFloat. For example, 0x12345678 & 0xFF00
    // is 0x5600. A double is truncated toward zero before masking, so -2.7 becomes -2, which is
    // 0xFFFFFFFE, or 0xFE under mask 0xFF. vtNone reads as 0 through every getter.
    const Case cases[] = {
        {vtUInt, 4000000000.0, 0xFFFFFFFFu, 4000000000u, 4000000000.0},
        {vtUInt, 0x12345678, 0xFF00, 0x5600, 305419896.0},
        {vtInt, -1, 0xFFFFFFFFu, 0xFFFFFFFFu, -1.0},
        {vtDouble, -2.7, 0xFFFFFFFFu, 0xFFFFFFFEu, -2.7},  // truncated toward zero
        {vtDouble, 2.7, 0xFFFFFFFFu, 2, 2.7},
        {vtDouble, -2.7, 0xFF, 0xFE, -2.7},
        {vtByte, 1, 0xFFFFFFFFu, 1, 1.0},
        {vtNone, 7, 0xFFFFFFFFu, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.valueType << " " << c.stored);
        const TVariableSpec spec = Row(vfUInt32, c.valueType);
        TVariable v(&spec, nullptr);
        v.SetFloat(c.stored);
        EXPECT_EQ(v.GetUInt(c.mask), c.asUInt);
        // The same mask, cast to int32_t, is passed to GetInt, and the result is expected to match
        // the unsigned one bit for bit.
        EXPECT_EQ(v.GetInt(int32_t(c.mask)), int32_t(c.asUInt));
        EXPECT_DOUBLE_EQ(v.GetFloat(), c.asFloat);
    }
    // The valid flag is not looked at.
    const TVariableSpec spec = Row(vfUInt32, vtUInt);
    TVariable v(&spec, nullptr);
    v.SetUInt(9);
    v.SetNotValid();
    // SetNotValid clears only the flag, so the getters still return the stored 9.
    EXPECT_EQ(v.GetUInt(), 9u);
}

TEST(PelornVariable, FormatValueByValueType)
{
    struct Case {
        int32_t valueType;
        int32_t decimals;
        double value;
        const char* unit;
        const char* text;
    };
    // Only vtDouble honours decimals, and it rounds: 230.456 at 1 decimal gives 230.5. The unit
    // follows after a single space, and an empty unit adds nothing. vtNone produces empty text and
    // drops the unit.
    const Case cases[] = {
        {vtDouble, 1, 230.456, "V", "230.5 V"},
        {vtDouble, 3, 0.5, "", "0.500"},
        {vtDouble, 0, -12.25, "kW", "-12 kW"},
        {vtUInt, 2, 4000000000.0, "Wh", "4000000000 Wh"},
        {vtInt, 0, -5, "", "-5"},
        {vtByte, 0, 1, "", "1"},
        {vtNone, 0, 1, "V", ""},  // no text, so no unit either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TVariableSpec spec = Row(vfUInt32, c.valueType, 1.0, c.decimals);
        TVariable v(&spec, nullptr);
        v.SetFloat(c.value);
        // While the value is valid, the caller's not-available text is ignored. After SetNotValid,
        // that text is returned alone, with no unit appended.
        EXPECT_EQ(v.FormatValue(QString::fromUtf8(c.unit), QStringLiteral("n/a")), QString::fromUtf8(c.text));
        v.SetNotValid();
        EXPECT_EQ(v.FormatValue(QString::fromUtf8(c.unit), QStringLiteral("n/a")), QStringLiteral("n/a"));
    }
}

TEST(PelornVariable, FormatValueFollowsTheUsersDecimalSeparator)
{
    // Under the it_IT locale, the decimal separator in FormatValue output is a comma.
    testsupport::ScopedLocale locale("it_IT.UTF-8");
    const TVariableSpec spec = Row(vfUInt32, vtDouble, 0.001, 1);
    TVariable v(&spec, nullptr);
    v.SetFloat(230.456);
    EXPECT_EQ(v.FormatValue(QStringLiteral("V"), NotAvailableText()), QStringLiteral("230,5 V"));
}

TEST(PelornVariable, NotAvailableTextIsFetchedOnceAtStart)
{
    // The text source installed here returns something other than "-". NotAvailableText still
    // yields "-", showing the text was fixed before this call. The source is reset afterwards so
    // other tests are unaffected.
    SetUiTextSource([](const QString&, const QString&, const QString&) { return QStringLiteral("n. d."); });
    const QString text = NotAvailableText();
    SetUiTextSource({});
    EXPECT_EQ(text, QStringLiteral("-"));
}

TEST(PelornVariable, ReadAndWriteResults)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    const TVariableSpec spec = Row(vfUInt16, vtUInt);
    TVariable v(&spec, nullptr);
    const uint8_t bytes[] = {0x00, 0x2A};
    ASSERT_TRUE(v.Decode(bytes, 2));

    clock.advance(1234);
    // A successful read sets ReadStatus to 1, stores the current tick as LastReadTime, and marks
    // the row as read in this pass.
    v.SetReadResult(0);
    TVariableState s = v.GetState();
    EXPECT_EQ(s.ReadStatus, 1);
    EXPECT_EQ(s.LastReadResult, 0);
    EXPECT_EQ(s.LastReadTime, 1234u);
    EXPECT_EQ(s.ReadInPass, 1);

    // A failed read keeps value, flag and pass mark.
    clock.advance(100);
    // A failed read sets ReadStatus to 2 and still updates LastReadTime, here to 1234 + 100. It
    // leaves the value, the valid flag and ReadInPass unchanged.
    v.SetReadResult(mbNoReply);
    s = v.GetState();
    EXPECT_EQ(s.ReadStatus, 2);
    EXPECT_EQ(s.LastReadResult, mbNoReply);
    EXPECT_EQ(s.LastReadTime, 1334u);
    EXPECT_EQ(s.ReadInPass, 1);
    EXPECT_EQ(s.Valid, 1);
    EXPECT_EQ(s.Value.UInt(), 42u);

    v.SetWriteResult(mbFunction + 2);
    EXPECT_EQ(v.GetState().WriteStatus, 2);
    EXPECT_EQ(v.GetState().LastWriteResult, mbFunction + 2);
    // WriteStatus follows the same rule: 1 for result 0, and 2 otherwise.
    v.SetWriteResult(0);
    EXPECT_EQ(v.GetState().WriteStatus, 1);
    EXPECT_EQ(v.GetState().LastWriteResult, 0);
}

TEST(PelornVariable, DueByIntervalsPollFlagsAndGroups)
{
    platform::ManualClock clock;  // tick 0: the first last-read time lies before the wrap
    platform::ScopedClock scoped(clock);
    struct Case {
        const char* what;
        uint32_t interval, groups, focus;
        uint32_t pollFlags;
        std::optional<uint32_t> dueAfterMs;  // after a good read; none: never due
    };
    // Interval and FocusInterval are in seconds, so 5 means 5000 ms. The focus interval is used
    // when pollFlags share a bit with PollGroups, and a spec with no groups never uses it. An
    // interval of 0 means the row is never read on its normal schedule. A focus interval of 0,
    // when focus is selected, means never read at all, even if the normal interval is nonzero.
    const Case cases[] = {
        {"interval without poll flags", 5, pgMeasurements, 1, 0, 5000},
        {"focus interval when a group is selected", 5, pgMeasurements, 1, pgMeasurements | pgEnergies, 1000},
        {"interval when no group is selected", 5, pgMeasurements, 1, pgEnergies, 5000},
        {"rows of every group", 0, pgAll, 1, pgConfiguration, 1000},
        {"no groups are never focused", 5, 0, 0, 0xFFFFFFFFu, 5000},
        {"interval 0 is never read", 0, pgMeasurements, 1, 0, std::nullopt},
        {"focus interval 0 is never read", 5, pgMeasurements, 0, pgMeasurements, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVariableSpec spec = Row(vfUInt16, vtUInt);
        spec.Interval = c.interval;
        spec.PollGroups = c.groups;
        spec.FocusInterval = c.focus;
        spec.BlockCount = 7;
        TVariable v(&spec, nullptr);
        // A row that is never due returns 0 whether or not readAll is set.
        if (!c.dueAfterMs) {
            EXPECT_EQ(v.IsDue(c.pollFlags, false), 0);
            EXPECT_EQ(v.IsDue(c.pollFlags, true), 0);
            continue;
        }
        // When due, IsDue returns the row's BlockCount (7) rather than 1. A row that has never
        // been read is due at tick 0.
        EXPECT_EQ(v.IsDue(c.pollFlags, false), 7) << "due at once";
        v.SetReadResult(0);
        // The wait is measured from the last read's tick: one millisecond short of the interval is
        // not yet due, and reaching the exact interval is.
        clock.advance(*c.dueAfterMs - 1);
        EXPECT_EQ(v.IsDue(c.pollFlags, false), 0);
        clock.advance(1);
        EXPECT_EQ(v.IsDue(c.pollFlags, false), 7);
        // A failed read restarts the wait too.
        v.SetReadResult(mbNoReply);
        EXPECT_EQ(v.IsDue(c.pollFlags, false), 0);
    }
}

TEST(PelornVariable, DueAcrossTheTickWrapAndOnlyOnBlockHeads)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // The start is 2000 ms before the 32-bit tick counter wraps, so the 10 s interval ends 8000 ms
    // after the wrap.
    clock.setTickCount(0xFFFFFFFFu - 1999);
    TVariableSpec head = Row(vfUInt16, vtUInt);
    head.BlockCount = 3;
    TVariableSpec member = head;
    member.BlockCount = 0;
    TVariable a(&head, nullptr);
    TVariable b(&member, nullptr);
    a.SetReadResult(0);
    b.SetReadResult(0);
    // The elapsed time is counted across the wrap; here 9999 ms have passed even though the raw
    // tick is now smaller than the last read time.
    clock.advance(9999);  // past the wrap, 1 ms short of the interval
    EXPECT_EQ(a.IsDue(0, false), 0);
    clock.advance(1);
    EXPECT_EQ(a.IsDue(0, false), 3);
    // A row with BlockCount 0 is never due by itself, even when its interval has passed. Only the
    // block head reports, and its count covers the whole block.
    EXPECT_EQ(b.IsDue(0, false), 0);
}

TEST(PelornVariable, ReadAllOnceUntilReadWellInThePass)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    TVariableSpec spec = Row(vfUInt16, vtUInt);
    spec.BlockCount = 4;
    TVariable v(&spec, nullptr);
    v.SetReadResult(0);
    EXPECT_EQ(v.IsDue(0, false), 0) << "just read";
    // With readAll set, a row already read well in this pass is not due.
    EXPECT_EQ(v.IsDue(0, true), 0) << "read in this pass";
    v.ClearReadInPass();
    // After ClearReadInPass, readAll makes the row due regardless of how recently it was read.
    EXPECT_EQ(v.IsDue(0, true), 4) << "a new pass reads it whatever the time";
    v.SetReadResult(mbNoReply);
    // A failed read leaves ReadInPass unset, so the row stays due within the same pass.
    EXPECT_EQ(v.IsDue(0, true), 4) << "a failed read is tried again";
    v.SetReadResult(0);
    EXPECT_EQ(v.IsDue(0, true), 0);
    // Selection still applies: a row read neither normally nor focused is not read in a pass either.
    TVariableSpec unread = spec;
    unread.Interval = 0;
    TVariable w(&unread, nullptr);
    EXPECT_EQ(w.IsDue(0, true), 0);
    // With interval 0, the row takes part in a pass only when pollFlags select its group, using
    // the nonzero focus interval.
    EXPECT_EQ(w.IsDue(pgMeasurements, true), 4);
}

// Each read stores its value and its time: a reader must never see one read's value with another read's valid
// flag or time.
TEST(PelornVariableThreads, ReaderSeesEachReadWhole)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    const TVariableSpec spec = Row(vfUInt16, vtUInt);
    TVariable v(&spec, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};

    // The reader polls GetState without taking any lock. Each snapshot must pair a value with the
    // read that produced it.
    std::thread reader([&] {
        while (!done.load()) {
            const TVariableState s = v.GetState();
            // ReadStatus 0 means no read has completed yet, so there is nothing to check.
            if (s.ReadStatus == 0)
                continue;
            seen.fetch_add(1);
            // Even reads are good with the tick as value; odd ones are not available and keep the value before.
            const bool whole = s.Valid ? s.Value.UInt() == s.LastReadTime
                                       : (s.LastReadTime % 2 == 1 && s.Value.UInt() == s.LastReadTime - 1);
            // A valid snapshot must hold the tick of its own read as its value. An invalid
            // snapshot must come from an odd tick and carry the previous even tick's value.
            if (!whole)
                torn.fetch_add(1);
        }
    });
    constexpr uint32_t reads = 20000;
    for (uint32_t i = 1; i <= reads; ++i) {
        clock.setTickCount(i);
        // For even i, the two bytes encode i itself; i stays at most 20000 (0x4E20), so it never
        // hits the 0x8000 not-available pattern. For odd i, 0x8000 makes the reading not
        // available.
        const uint8_t bytes[] = {uint8_t(i % 2 ? 0x80 : i >> 8), uint8_t(i % 2 ? 0x00 : i)};
        // The TUpdate scope covers both Decode and SetReadResult. GetState is expected to see both
        // effects or neither.
        TVariable::TUpdate update(v);
        v.Decode(bytes, 2);
        v.SetReadResult(0);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << seen.load();
    // The last read, at tick 20000, is even and therefore valid, so it is the value left stored.
    EXPECT_EQ(v.GetState().Value.UInt(), reads);
}
