/*
 * Checks one variable on its own, with no loop running: how register words decode into its value
 * and validity, how a pending value encodes back into words, its typed accessors, text formatting
 * and parsing, copying, read status, and writes made without a loop. Spec builds a one-off
 * TVariableSpec on a holding register. Subject pairs a variable of that spec with a divisor
 * variable put into one of the Div states, so each table row traces format, scale and divisor
 * together. Several tests set the global OfflineEditing, which changes when a value counts as
 * valid. The last tests use type-35 modules from the fixture and the write slot of ModuleSets.
 */
#include "tests/dravik/field/ModuleFixture.h"

#include "platform/Clock.h"

#include <QList>

#include <clocale>
#include <cmath>
#include <optional>
#include <thread>

using namespace dravik;

namespace {

class VariableTest : public ModuleFixture {};

// Defaults are scale 1, two decimals, holding register 0x100, name "X" and the VariableSaved flag;
// the other aggregate fields always take the fixed values shown, so tests vary only kind, format,
// scale, decimals and register.
TVariableSpec Spec(TVariableKind kind, int32_t format, double scale = 1, int32_t decimals = 2,
                   uint32_t reg = MakeRegister(raHoldingRegisters, 0x100))
{
    return {"X", kind, decimals, scale, reg, format, 1, 0, 0, 1, 0, VariableSaved, nullptr};
}

// The state of a divisor variable.
enum class Div { None, Valid100, Valid2, ValidNeg4, ValidZero, FailedRead, NeverRead };

// A variable of that TVariableSpec with its divisor in the given state.
struct Subject {
    // With Div::None the variable has no divisor at all. That differs from Div::NeverRead, where
    // Divisor is set but nothing was ever stored in it: the decode table expects a valid value for
    // the first and an invalid one for the second when online.
    Subject(const TVariableSpec& spec, Div state) : v(&spec, nullptr), divisor(&DivisorSpec, nullptr)
    {
        if (state == Div::None)
            return;
        v.Divisor = &divisor;
        Prepare(state);
    }
    void Prepare(Div state);

    // Format 3 is the sign-and-magnitude word of the decode table, with scale 1 and no decimals.
    // It is shared by every Subject and is static, so the spec outlives each divisor built from
    // it.
    static inline const TVariableSpec DivisorSpec = Spec(vkSigned, 3, 1, 0);
    // v.Divisor points at the divisor member below, so v is only usable while its Subject lives.
    TVariable v;
    TVariable divisor;
};

void Subject::Prepare(Div state)
{
    switch (state) {
    case Div::Valid100: divisor.Store(100); break;
    case Div::Valid2: divisor.Store(2); break;
    case Div::ValidNeg4: divisor.Store(-4); break;
    case Div::ValidZero: divisor.Store(0); break;
    // The divisor holds 100 but is not valid and has read status 0, so it was read and found not
    // available. The decode table expects the dividend undivided here (1234 stays 1234), not
    // marked invalid.
    case Div::FailedRead:
        // Read, but the module marked it not available.
        divisor.Store(100);
        divisor.Valid = false;
        divisor.SetReadStatus(0);
        break;
    default: break;
    }
}

} // namespace

TEST_F(VariableTest, DecodeTable)
{
    struct Case {
        const char* what;
        TVariableKind kind;
        int32_t format;
        double scale;
        Div divisor;
        bool offline;
        QList<uint16_t> words;
        std::optional<double> value;  // nullopt: not valid
    };
    // Worked rows: the unsigned pair {0x0001, 0x0002} is 65536 + 2 = 65538. 0x8000 alone, or
    // 0x8000 then 0 for pairs, is the not-available marker. 0x8005 is -5, and with divisor 100 it
    // becomes -0.05. Unsigned 1000 × 0.1 / 2 = 50. Signed 1000 / -4 = -250, while an unsigned
    // value ignores the negative divisor and stays 1000. Divisor 0 leaves 1234.
    const Case cases[] = {
        {"unsigned word", vkUnsigned, 1, 1, Div::None, false, {0x1234}, 0x1234},
        {"unsigned marker", vkUnsigned, 1, 1, Div::None, false, {0x8000}, std::nullopt},
        {"signed word", vkSigned, 2, 1, Div::None, false, {0xFFFB}, -5},
        {"signed marker", vkSigned, 2, 1, Div::None, false, {0x8000}, std::nullopt},
        {"sign and magnitude", vkSigned, 3, 1, Div::None, false, {0x8005}, -5},
        {"sign and magnitude marker", vkSigned, 3, 1, Div::None, false, {0x8000}, std::nullopt},
        {"unsigned pair", vkUnsigned, 4, 1, Div::None, false, {0x0001, 0x0002}, 65538},
        {"unsigned pair marker", vkUnsigned, 4, 1, Div::None, false, {0x8000, 0x0000}, std::nullopt},
        {"signed pair", vkSigned, 5, 1, Div::None, false, {0xFFFF, 0xFFFE}, -2},
        {"signed pair marker", vkSigned, 5, 1, Div::None, false, {0x8000, 0x0000}, std::nullopt},
        {"magnitude pair -1", vkReal, 6, 1, Div::None, false, {0x8000, 0x0001}, -1},
        {"magnitude pair marker", vkReal, 6, 1, Div::None, false, {0x8000, 0x0000}, std::nullopt},
        {"no register format", vkReal, 7, 1, Div::None, false, {0x0001, 0x0002}, std::nullopt},
        {"real signed word", vkReal, 2, 1, Div::None, false, {0xFFFF}, -1},
        {"real unsigned word", vkReal, 1, 1, Div::None, false, {0xFFFF}, 65535},
        {"real scale 0.1", vkReal, 1, 0.1, Div::None, false, {123}, 12.3},
        {"real scale 0.01", vkReal, 1, 0.01, Div::None, false, {1234}, 12.34},
        {"real magnitude divided", vkReal, 3, 1, Div::Valid100, false, {0x8005}, -0.05},
        {"unsigned scale 0.1 divisor 2", vkUnsigned, 1, 0.1, Div::Valid2, false, {1000}, 50},
        {"unsigned negative divisor", vkUnsigned, 1, 1, Div::ValidNeg4, false, {1000}, 1000},
        {"signed scale 0.01", vkSigned, 3, 0.01, Div::None, false, {0x8000 | 500}, -5},
        {"signed negative divisor", vkSigned, 2, 1, Div::ValidNeg4, false, {1000}, -250},
        {"divisor 100", vkReal, 1, 1, Div::Valid100, false, {1234}, 12.34},
        {"divisor 0", vkReal, 1, 1, Div::ValidZero, false, {1234}, 1234},
        {"divisor read, not available", vkReal, 1, 1, Div::FailedRead, false, {1234}, 1234},
        {"divisor never read", vkReal, 1, 1, Div::NeverRead, false, {1234}, std::nullopt},
        {"divisor never read, offline", vkReal, 1, 1, Div::NeverRead, true, {1234}, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on every row; the last row needs it so that a never-read divisor no longer makes the
        // value invalid. The loop ends with it left true by that row.
        OfflineEditing = c.offline;
        const TVariableSpec spec = Spec(c.kind, c.format, c.scale);
        Subject subject(spec, c.divisor);
        TVariable& v = subject.v;
        v.Store(777);  // a not-valid result keeps it
        v.Valid = false;
        // The length is in bytes, two per word. DecodeRegisters returns true even when the result
        // is not valid; only a short buffer makes it false.
        EXPECT_TRUE(v.DecodeRegisters(c.words.constData(), uint32_t(c.words.size() * 2)));
        EXPECT_EQ(v.Valid.load(), c.value.has_value());
        // For a row expected not valid, value_or(777) checks that the earlier stored 777 survived.
        EXPECT_NEAR(v.GetFloat(), c.value.value_or(777), 1e-9);
    }
}

TEST_F(VariableTest, DecodeNeedsItsBytes)
{
    const TVariableSpec spec = Spec(vkUnsigned, 4);
    TVariable v(&spec, nullptr);
    v.Store(9);
    const uint16_t words[2] = {0, 1};
    // Three bytes for a two-word format are refused: the call returns false and both the value 9
    // and its validity stay.
    EXPECT_FALSE(v.DecodeRegisters(words, 3));
    EXPECT_EQ(v.GetUInt(), 9u);
    EXPECT_TRUE(v.Valid);
}

TEST_F(VariableTest, DecodeBitOnlyFromBitFormat)
{
    TVariableSpec bit = Spec(vkBit, 0, 1, 0, MakeRegister(raDiscreteInputs, 1));
    TVariable v(&bit, nullptr);
    v.DecodeBit(true);
    EXPECT_TRUE(v.Valid);
    EXPECT_TRUE(v.GetBool());
    v.DecodeBit(false);
    EXPECT_FALSE(v.GetBool());
    const TVariableSpec word = Spec(vkUnsigned, 1);
    TVariable w(&word, nullptr);
    // DecodeBit only takes effect on a bit-kind variable; a word variable that was never stored
    // stays not valid.
    w.DecodeBit(true);
    EXPECT_FALSE(w.Valid);
}

TEST_F(VariableTest, EncodeTable)
{
    struct Case {
        const char* what;
        TVariableKind kind;
        int32_t format;
        double scale;
        Div divisor;
        double pending;
        QList<uint16_t> words;  // empty: refused
    };
    // Worked rows: 70000 in the magnitude pair splits as 0x0001, 0x1170 (65536 + 4464). A negative
    // value sets 0x8000 over the magnitude, so -1.5 at scale 0.1 is 15 = 0x800F. 12.34 with
    // divisor 100 encodes as 1234. Unsigned 5 with divisor 2 at scale 0.1 is 5 × 2 / 0.1 = 100. An
    // empty list means EncodeWrite returned count 0 because the value does not fit.
    const Case cases[] = {
        {"zero, magnitude pair", vkReal, 6, 1, Div::None, 0, {0x8000, 0x0000}},
        {"-3, magnitude pair", vkReal, 6, 1, Div::None, -3, {0x8000, 0x0003}},
        {"70000, magnitude pair", vkReal, 6, 1, Div::None, 70000, {0x0001, 0x1170}},
        {"zero, magnitude word", vkReal, 3, 0.1, Div::None, 0, {0x8000}},
        {"-1.5, magnitude word", vkReal, 3, 0.1, Div::None, -1.5, {0x800F}},
        {"1.5, magnitude word", vkReal, 3, 0.1, Div::None, 1.5, {0x000F}},
        {"magnitude word too large", vkReal, 3, 1, Div::None, 32768, {}},
        {"real with divisor", vkReal, 1, 1, Div::Valid100, 12.34, {1234}},
        {"real scale 0.01", vkReal, 1, 0.01, Div::None, 1.0, {100}},
        {"unsigned word", vkUnsigned, 1, 1, Div::None, 65535, {0xFFFF}},
        {"unsigned word too large", vkUnsigned, 1, 1, Div::None, 70000, {}},
        {"unsigned scale and divisor", vkUnsigned, 1, 0.1, Div::Valid2, 5, {100}},
        {"unsigned pair", vkUnsigned, 4, 1, Div::None, 0x12345678, {0x1234, 0x5678}},
        {"signed word", vkSigned, 2, 1, Div::None, -5, {0xFFFB}},
        {"signed word too large", vkSigned, 2, 1, Div::None, 40000, {}},
        {"signed word too small", vkSigned, 2, 1, Div::None, -40000, {}},
        {"signed pair", vkSigned, 5, 1, Div::None, -2, {0xFFFF, 0xFFFE}},
        {"signed magnitude word", vkSigned, 3, 1, Div::None, -5, {0x8005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TVariableSpec spec = Spec(c.kind, c.format, c.scale);
        Subject subject(spec, c.divisor);
        TVariable& v = subject.v;
        v.Store(c.pending);
        // EncodeWrite encodes PendingValue, not Value, so the stored bit pattern is copied across.
        v.PendingValue = v.Value.load();
        // The 0xAAAA fill shows that only the first count words are compared.
        uint16_t words[2] = {0xAAAA, 0xAAAA};
        const uint32_t count = v.EncodeWrite(words);
        EXPECT_EQ(QList<uint16_t>(words, words + count), c.words);
    }
}

TEST_F(VariableTest, AccessorsByKind)
{
    struct Case {
        TVariableKind kind;
        double stored;
        int32_t asInt;
        double asFloat;
        bool asBool;
    };
    // GetInt truncates reals toward zero (-2.9 gives -2). NaN and 1e30 give 0 from GetInt but true
    // from GetBool. A gap reads as 0 and false whatever was stored.
    const Case cases[] = {
        {vkUnsigned, 4000000000.0, int32_t(4000000000u), 4000000000.0, true},
        {vkSigned, -7, -7, -7, true},
        {vkReal, -2.9, -2, -2.9, true},
        {vkReal, 0.4, 0, 0.4, true},
        {vkReal, 0, 0, 0, false},
        {vkReal, 6e9, int32_t(uint32_t(6000000000ull)), 6e9, true},  // low 32 bits of the 64-bit truncation
        {vkReal, std::nan(""), 0, std::nan(""), true},
        {vkReal, 1e30, 0, 1e30, true},
        {vkBit, 1, 1, 1, true},
        {vkGap, 5, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.stored);
        const TVariableSpec spec = Spec(c.kind, 1);
        TVariable v(&spec, nullptr);
        v.Store(c.stored);
        EXPECT_EQ(v.GetInt(), c.asInt);
        // In every row GetUInt returns the same 32 bits as GetInt.
        EXPECT_EQ(v.GetUInt(), uint32_t(c.asInt));
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(v.GetFloat()));
        else
            EXPECT_DOUBLE_EQ(v.GetFloat(), c.asFloat);
        EXPECT_EQ(v.GetBool(), c.asBool);
    }
    const TVariableSpec spec = Spec(vkUnsigned, 1);
    TVariable v(&spec, nullptr);
    v.Store(0x1234);
    // The mask selects bits without shifting them: 0x1234 & 0x00F0 = 0x30.
    EXPECT_EQ(v.GetUInt(0x00F0), 0x30u);
}

TEST_F(VariableTest, FormatValue)
{
    const TVariableSpec real = Spec(vkReal, 1, 1, 2);
    TVariable v(&real, nullptr);
    v.Store(12.34);
    // The unit follows one space and an empty unit gives the number alone. The two decimals come
    // from Spec's default.
    EXPECT_EQ(v.FormatValue(QStringLiteral("A"), QStringLiteral("---")), QStringLiteral("12.34 A"));
    EXPECT_EQ(v.FormatValue(QString(), QStringLiteral("---")), QStringLiteral("12.34"));
    v.Valid = false;
    EXPECT_EQ(v.FormatValue(QStringLiteral("A"), QStringLiteral("---")), QStringLiteral("---"));
    OfflineEditing = true;  // every value counts as valid for display
    EXPECT_EQ(v.FormatValue(QStringLiteral("A"), QStringLiteral("---")), QStringLiteral("12.34 A"));
    OfflineEditing = false;

    const struct {
        TVariableKind kind;
        double value;
        const char* text;
    } cases[] = {{vkUnsigned, 4000000000.0, "4000000000"}, {vkSigned, -12, "-12"}, {vkBit, 1, "1"}};
    for (const auto& c : cases) {
        const TVariableSpec spec = Spec(c.kind, 1);
        TVariable w(&spec, nullptr);
        w.Store(c.value);
        // Integer and bit kinds print whole, without the spec's two decimals.
        EXPECT_EQ(w.FormatValue(QStringLiteral("u"), QString()), QString::fromLatin1(c.text) + QStringLiteral(" u"));
    }
}

TEST_F(VariableTest, ParseValueAndTextFollowTheCLocale)
{
    struct Case {
        TVariableKind kind;
        const char* text;
        int fields;
        double value;
    };
    // ParseValue returns how many fields it took. "12abc" takes 12 and returns 1. "abc" takes none
    // and leaves 99. A bit stores 1 for the nonzero 257. A gap takes none and reads as 0.
    const Case cases[] = {
        {vkUnsigned, "12abc", 1, 12}, {vkUnsigned, "abc", 0, 99}, {vkSigned, "-7", 1, -7},
        {vkReal, "2.5", 1, 2.5},      {vkBit, "257", 1, 1},       {vkGap, "5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TVariableSpec spec = Spec(c.kind, 1);
        TVariable v(&spec, nullptr);
        v.Store(99);
        v.Valid = false;
        EXPECT_EQ(v.ParseValue(QString::fromLatin1(c.text)), c.fields);
        EXPECT_EQ(v.GetFloat(), c.value);
        EXPECT_FALSE(v.Valid);  // parsing leaves validity alone
    }

    // Under a locale with a decimal comma, project text with "." still reads whole.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Two common decimal-comma locales are tried. If neither exists, setlocale failed and left the
    // locale unchanged, so skipping needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    const TVariableSpec spec = Spec(vkReal, 1, 1, 2);
    TVariable v(&spec, nullptr);
    // SetFromText reads project text with "." whatever the locale, while ParseValue and
    // FormatValue follow it: "4,5" parses and prints as "4,50".
    EXPECT_EQ(v.SetFromText(QStringLiteral("3.25")), 1);
    EXPECT_EQ(v.GetFloat(), 3.25);
    EXPECT_EQ(v.ParseValue(QStringLiteral("4,5")), 1);
    EXPECT_EQ(v.GetFloat(), 4.5);
    v.Valid = true;
    EXPECT_EQ(v.FormatValue(QString(), QString()), QStringLiteral("4,50"));
    // The saved name was copied into a std::string because the pointer setlocale returns can be
    // overwritten by the later calls.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(VariableTest, Assign)
{
    const TVariableSpec real = Spec(vkReal, 1);
    TVariable source(&real, nullptr);
    TVariable target(&real, nullptr);
    source.Store(3.5);
    // From a valid source both value and validity are copied.
    target.Assign(source);
    EXPECT_TRUE(target.Valid);
    EXPECT_EQ(target.GetFloat(), 3.5);

    source.Store(8.25);
    source.Valid = false;
    target.Assign(source);
    EXPECT_FALSE(target.Valid);
    EXPECT_EQ(target.GetFloat(), 3.5);  // the value stays

    // Offline, an invalid source is copied as valid, together with its value.
    OfflineEditing = true;
    target.Assign(source);
    EXPECT_TRUE(target.Valid);
    EXPECT_EQ(target.GetFloat(), 8.25);
}

TEST_F(VariableTest, NewVariableIsDueAtOnce)
{
    TVariableSpec spec = Spec(vkUnsigned, 1);
    spec.Interval = 5;
    spec.MaskedInterval = 2;
    TVariable v(&spec, nullptr);
    // A new variable's last read tick is set far enough back that its Interval of 5 has already
    // passed, so it is due on the first pass.
    EXPECT_GE(platform::tickCount() - v.LastReadTick.load(), 5000u);
    EXPECT_EQ(v.ReadState, 0);
    EXPECT_FALSE(v.ReadOnce);
    // A nonzero status gives ReadState 2 and no ReadOnce; status 0 gives ReadState 1, sets
    // ReadOnce and records the status.
    v.SetReadStatus(0x302);
    EXPECT_EQ(v.ReadState, 2);
    EXPECT_FALSE(v.ReadOnce);
    v.SetReadStatus(0);
    EXPECT_EQ(v.ReadState, 1);
    EXPECT_TRUE(v.ReadOnce);
    EXPECT_EQ(v.LastReadStatus, 0u);
}

TEST_F(VariableTest, TheMetersCurrentFollowsItsFactor)
{
    std::unique_ptr<TModule> meter(NewModule(35));
    TVariable* i1 = meter->FindVariable(QStringLiteral("I1"));
    TVariable* factor = meter->FindVariable(QStringLiteral("I factor"));
    ASSERT_TRUE(i1 && factor);
    ASSERT_EQ(i1->Divisor, factor);
    const uint16_t raw = 1234;

    // Never read while online: the current is not known.
    EXPECT_TRUE(i1->DecodeRegisters(&raw, 2));
    EXPECT_FALSE(i1->Valid);

    factor->Store(100);
    EXPECT_TRUE(i1->DecodeRegisters(&raw, 2));
    // 1234 / 100 = 12.34, shown with the three decimals of the meter table's spec.
    EXPECT_EQ(i1->FormatValue(QStringLiteral("A"), QString()), QStringLiteral("12.340 A"));

    const uint16_t notAvailable = 0x8000;
    // The marker leaves the factor not valid; with read status 0 it counts as read but not
    // available, so I1 shows 1234 undivided.
    EXPECT_TRUE(factor->DecodeRegisters(&notAvailable, 2));
    factor->SetReadStatus(0);
    EXPECT_TRUE(i1->DecodeRegisters(&raw, 2));
    EXPECT_EQ(i1->FormatValue(QString(), QString()), QStringLiteral("1234.000"));
}

TEST_F(VariableTest, WritesWithoutALoop)
{
    std::unique_ptr<TModule> meter(NewModule(35));
    TVariable* options = meter->FindVariable(QStringLiteral("Options"));
    options->Store(0x1234);

    // The mask keeps every other bit of the current value; with no loop the page gets false at once.
    EXPECT_FALSE(options->WriteInt(5, 0x00F0, nullptr));
    // 0x1234 with the 0x00F0 bits replaced by those of 5 (which are 0) gives 0x1204.
    EXPECT_EQ(options->PendingValue.load(), 0x1204u);
    EXPECT_EQ(options->WriteState, 0);
    // Nothing was sent, so the stored value is unchanged and WriteState stays 0.
    EXPECT_EQ(options->GetUInt(), 0x1234u);

    // A value the register cannot carry is refused before anything else happens.
    EXPECT_FALSE(options->WriteInt(70000, 0xFFFFFFFF, nullptr));
    // 70000 does not fit one register, so the call fails before PendingValue is touched; it keeps
    // the earlier 0x1204.
    EXPECT_EQ(options->PendingValue.load(), 0x1204u);

    // Input registers and discrete inputs are not writable.
    TVariable* i1 = meter->FindVariable(QStringLiteral("I1"));
    // I1 is an input register, so its pending value is never set.
    EXPECT_FALSE(i1->WriteData(DoubleBits(1.0), nullptr));
    EXPECT_EQ(i1->PendingValue.load(), 0u);
    EXPECT_FALSE(meter->FindVariable(QStringLiteral("Event 1"))->WriteBool(true));
}

TEST_F(VariableTest, HandedOverWriteEndsWhenTheLoopStops)
{
    std::unique_ptr<TModule> meter(NewModule(35));
    TVariable* options = meter->FindVariable(QStringLiteral("Options"));
    // With the slot open but no loop serving it, the page thread hands over its write and blocks
    // inside WriteUInt.
    ModuleSets.OpenWriteSlot();
    std::atomic<bool> result{true};
    std::thread page([&] { result = options->WriteUInt(7, 0xFFFFFFFF, nullptr); });
    // The loop sees the write waiting and stops before serving it.
    while (ModuleSets.PendingWrite.load() != options)
        std::this_thread::yield();
    // A second hand-over while one is pending is refused.
    TVariable* other = meter->FindVariable(QStringLiteral("Options Ev1"));
    // Only one write can be pending at a time, so this second one fails at once.
    EXPECT_FALSE(other->WriteUInt(1, 0xFFFFFFFF, nullptr));
    // Closing the slot with the write still unserved makes the blocked WriteUInt return false and
    // clears PendingWrite.
    ModuleSets.CloseWriteSlot();
    page.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(ModuleSets.PendingWrite.load(), nullptr);
    EXPECT_FALSE(options->WriteUInt(7, 0xFFFFFFFF, nullptr));  // no loop any more
}
