/*
 * Keeps one field variable's value as 64 bits in Value, read according to Kind(): the low 32 bits
 * for unsigned and signed, a double for real, and the low byte for bit. Getters convert between
 * these layouts, and text goes through C conversions with the decimal point swapped.
 * DecodeRegisters and DecodeBit turn module data into values, applying Format's invalid markers
 * and the divisor and scale. Writes run the other way: EncodeValue range-checks and builds words,
 * and WriteBits either hands the value to the loop or writes it on the given thread. Valid tells
 * whether Value was set, and OfflineEditing lets unset values count.
 */
#include "dravik/field/Variable.h"

#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "platform/Clock.h"
#include "platform/Format.h"

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace dravik {

// While true, CountsAsValid, Assign and the divisor check of DecodeRegisters treat unset values as
// usable.
std::atomic<bool> OfflineEditing{false};

uint64_t DoubleBits(double value) { return std::bit_cast<uint64_t>(value); }
double BitsDouble(uint64_t bits) { return std::bit_cast<double>(bits); }

namespace {

// A double truncated toward zero through 64 bits, its low 32 bits kept; NaN or a value beyond 64 bits gives 0.
uint32_t TruncatedBits(double value)
{
    // The negated comparison also rejects NaN. For example, 3.9 gives 3 and -1.5 gives 0xFFFFFFFF.
    if (!(std::fabs(value) < 9.2e18))
        return 0;
    return uint32_t(uint64_t(int64_t(value)));
}

// nearest(1 / scale) x d or d x nearest(1 / scale), as the two integer kinds scale their divisor.
int64_t ScaledDivisor(int64_t d, double scale)
{
    // For example, scale 0.1 with d 3 gives 30, and scale 0.4 rounds 2.5 up to 3. Scale 3 rounds
    // 1/3 to 0, so the result is 0.
    if (scale == 1)
        return d;
    return int64_t(double(std::llround(1 / scale)) * double(d));
}

} // namespace

TVariable::TVariable(const TVariableSpec* definition, TModule* owner)
    : Spec(definition), Area(uint8_t(RegisterAreaOf(definition->Register))),
      WriteFunction(Area == raCoils ? 5 : Area == raHoldingRegisters ? 16 : 0),
      WriteMultipleFunction(Area == raCoils ? 15 : Area == raHoldingRegisters ? 16 : 0),
      Optional(IsRegisterOptional(definition->Register)), Owner(owner)
{
    // Due at once.
    const int32_t interval = std::max(definition->Interval, definition->MaskedInterval);
    // Placing the last read one full period of the longer interval in the past makes the first
    // MsUntilDue return 0; for example, interval 5 gives tick minus 5000.
    LastReadTick = platform::tickCount() - uint32_t(interval) * 1000u;
}

bool TVariable::CountsAsValid() const { return Valid.load() || OfflineEditing.load(); }

int32_t TVariable::GetInt(uint32_t mask) const { return int32_t(GetUInt(mask)); }

uint32_t TVariable::GetUInt(uint32_t mask) const
{
    const uint64_t bits = Value.load();
    switch (Kind()) {
    case vkUnsigned:
    case vkSigned:
        return uint32_t(bits) & mask;
    case vkReal:
        // Real values are truncated before the mask applies, so 7.8 read with mask 0xFF gives 7.
        return TruncatedBits(BitsDouble(bits)) & mask;
    case vkBit:
        return uint32_t(uint8_t(bits)) & mask;
    default:
        return 0;
    }
}

double TVariable::GetFloat() const
{
    const uint64_t bits = Value.load();
    switch (Kind()) {
    case vkUnsigned: return double(uint32_t(bits));
    case vkSigned: return double(int32_t(uint32_t(bits)));
    case vkReal: return BitsDouble(bits);
    case vkBit: return double(uint8_t(bits));
    default: return 0;
    }
}

bool TVariable::GetBool() const
{
    const uint64_t bits = Value.load();
    switch (Kind()) {
    case vkUnsigned:
    case vkSigned: return uint32_t(bits) != 0;
    case vkReal: return BitsDouble(bits) != 0.0;
    case vkBit: return uint8_t(bits) != 0;
    default: return false;
    }
}

// An unknown kind gives empty text, and no unit is appended to it. Real values show Spec->Decimals
// decimal places.
QString TVariable::FormatValue(const QString& unit, const QString& notValid) const
{
    if (!CountsAsValid())
        return notValid;
    std::optional<QString> text;
    switch (Kind()) {
    case vkUnsigned: text = platform::formatPrintf(QStringLiteral("%u"), GetUInt()); break;
    case vkSigned: text = platform::formatPrintf(QStringLiteral("%d"), GetInt()); break;
    case vkReal: text = platform::formatPrintf(QStringLiteral("%.*lf"), Spec->Decimals, GetFloat()); break;
    case vkBit: text = platform::formatPrintf(QStringLiteral("%u"), unsigned(uint8_t(Value.load()))); break;
    default: break;
    }
    QString result = text.value_or(QString());
    if (!result.isEmpty() && !unit.isEmpty())
        result += u' ' + unit;
    return result;
}

namespace {

// One C conversion of the text into a T; the number of fields read (0 or 1).
template <typename T>
int Scan(const QByteArray& text, const char* conversion, T& value)
{
    // Clamping folds an EOF result of -1 into 0.
    return std::max(std::sscanf(text.constData(), conversion, &value), 0);
}

} // namespace

// Returns 1 once a number is read, and 0 otherwise with Value untouched; Valid is never changed.
// Text after the number is ignored, so "12abc" stores 12. A bit keeps only the low byte, so 300
// stores 44.
int TVariable::ParseValue(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    unsigned u = 0;
    int i = 0;
    double d = 0;
    switch (Kind()) {
    case vkUnsigned:
        if (!Scan(bytes, "%u", u))
            return 0;
        Value = uint64_t(u);
        return 1;
    case vkSigned:
        if (!Scan(bytes, "%d", i))
            return 0;
        Value = uint64_t(uint32_t(i));
        return 1;
    case vkReal:
        if (!Scan(bytes, "%lf", d))
            return 0;
        Value = DoubleBits(d);
        return 1;
    case vkBit:
        if (!Scan(bytes, "%u", u))
            return 0;
        Value = uint64_t(uint8_t(u));
        return 1;
    default:
        return 0;
    }
}

namespace {

// The C library's LC_NUMERIC decimal point, which the C conversions of ParseValue and FormatValue use.
QString CDecimalPoint()
{
    const char* point = std::localeconv()->decimal_point;
    return QString::fromLocal8Bit(point && *point ? point : ".");
}

} // namespace

// Dots become the C locale's decimal point, so "2.5" still parses under a comma locale.
int TVariable::SetFromText(const QString& text)
{
    QString local = text;
    local.replace(u'.', CDecimalPoint());
    return ParseValue(local);
}

QString TVariable::ToXmlText() const
{
    // Validity itself, not OfflineEditing's view of it: a value nobody set must not reach the file.
    if (!Valid.load())
        return QString();
    QString text = FormatValue(QString(), QString());
    text.replace(CDecimalPoint(), QStringLiteral("."));
    return text;
}

// For example, "Flow Rate" becomes "flow_rate".
QString XmlKeyName(const QString& name)
{
    QString key = name.toLower();
    key.replace(u' ', u'_');
    return key;
}

// Unsigned values pass through int64 so negatives wrap, and any nonzero bit value stores 1. Valid
// is set even for an unknown kind.
void TVariable::Store(double value)
{
    switch (Kind()) {
    case vkUnsigned: Value = uint64_t(uint32_t(int64_t(value))); break;
    case vkSigned: Value = uint64_t(uint32_t(int32_t(value))); break;
    case vkReal: Value = DoubleBits(value); break;
    case vkBit: Value = uint64_t(value != 0 ? 1 : 0); break;
    default: break;
    }
    Valid = true;
}

void TVariable::Assign(const TVariable& other)
{
    // An unset source makes this variable unset unless offline editing applies; the layout follows
    // the source's kind.
    if (!OfflineEditing.load() && !other.Valid.load()) {
        Valid = false;
        return;
    }
    switch (other.Kind()) {
    case vkUnsigned: Value = uint64_t(other.GetUInt()); break;
    case vkSigned: Value = uint64_t(uint32_t(other.GetInt())); break;
    case vkReal: Value = DoubleBits(other.GetFloat()); break;
    case vkBit: Value = uint64_t(other.GetBool() ? 1 : 0); break;
    default: break;
    }
    Valid = true;
}

// Falls back to 1 when there is no divisor, when the divisor is unset, or when it is zero.
int32_t TVariable::DivisorValue() const
{
    if (!Divisor || !Divisor->CountsAsValid())
        return 1;
    const int32_t d = Divisor->GetInt();
    return d != 0 ? d : 1;
}

bool TVariable::DecodeRegisters(const uint16_t* words, uint32_t bytesAvailable)
{
    // Returns false only when too few bytes arrived; an invalid marker still returns true, with
    // Valid cleared.
    if (ValueSize() > bytesAvailable)
        return false;
    // While the divisor is unset and its last read did not succeed, the value is marked invalid
    // rather than decoded with a divisor of 1.
    if (Divisor && !OfflineEditing.load() && !Divisor->Valid.load() && Divisor->ReadState.load() != 1) {
        Valid = false;
        return true;
    }

    uint32_t raw = 0;
    bool valid = false;
    bool isSigned = false;
    // Formats 3 and 6 are sign and magnitude: 0x8005 gives -5. Formats 4 to 6 take the high word
    // first, and 0x8000 or 0x80000000 marks the value invalid. Format 0 and unknown formats leave
    // valid false.
    switch (Spec->Format) {
    case 1:
        raw = words[0];
        valid = raw != 0x8000;
        break;
    case 2:
        raw = uint32_t(int32_t(int16_t(words[0])));
        valid = words[0] != 0x8000;
        isSigned = true;
        break;
    case 3:
        raw = words[0] & 0x8000 ? uint32_t(-int32_t(words[0] & 0x7FFF)) : words[0];
        valid = words[0] != 0x8000;
        isSigned = true;
        break;
    case 4:
    case 5:
        raw = uint32_t(words[0]) << 16 | words[1];
        valid = raw != 0x80000000u;
        isSigned = Spec->Format == 5;
        break;
    case 6: {
        const uint32_t word = uint32_t(words[0]) << 16 | words[1];
        raw = word & 0x80000000u ? uint32_t(-int64_t(word & 0x7FFFFFFF)) : word;
        valid = word != 0x80000000u;
        isSigned = true;
        break;
    }
    default:
        break;
    }
    if (!valid) {
        Valid = false;
        return true;
    }

    int64_t d = DivisorValue();
    // Unsigned example: raw 1234 with divisor 1 and scale 0.1 gives d 10 and value 123. Signed
    // division truncates toward zero, so -55 gives -5. Real example: raw 1234 with scale 0.1 gives
    // 123.4.
    switch (Kind()) {
    case vkUnsigned: {
        if (d <= 0)
            d = 1;
        d = ScaledDivisor(d, Spec->Scale);
        // A scale whose inverse rounds to 0 would divide by zero.
        Value = uint64_t(d > 0 && d <= UINT32_MAX ? raw / uint32_t(d) : raw);
        Valid = true;
        break;
    }
    case vkSigned: {
        d = ScaledDivisor(d, Spec->Scale);
        Value = uint64_t(uint32_t(d != 0 ? int32_t(int64_t(int32_t(raw)) / d) : int32_t(raw)));
        Valid = true;
        break;
    }
    case vkReal: {
        const double r = isSigned ? double(int32_t(raw)) : double(raw);
        Value = DoubleBits(Spec->Scale * r / double(d));
        Valid = true;
        break;
    }
    default:
        break;
    }
    return true;
}

void TVariable::DecodeBit(bool bit)
{
    // Only format 0 variables accept a bit; any other format marks the value invalid.
    const bool valid = Spec->Format == 0;
    Valid = valid;
    if (valid && Kind() == vkBit)
        Value = uint64_t(bit ? 1 : 0);
}

void TVariable::SetReadStatus(uint32_t status)
{
    // Status 0 means success: ReadState becomes 1 and the read-once mark is set. The tick is
    // updated either way, so a failed read also waits a full interval.
    LastReadStatus = status;
    ReadState = status != 0 ? 2 : 1;
    LastReadTick = platform::tickCount();
    if (status == 0)
        ReadOnce = true;
}

void TVariable::SetWriteStatus(uint32_t status)
{
    LastWriteStatus = status;
    WriteState = status != 0 ? 2 : 1;
}

bool TVariable::EncodeValue(uint64_t bits, uint16_t words[2], uint32_t& count) const
{
    count = 0;
    int64_t d = DivisorValue();
    int64_t raw = 0;
    switch (Kind()) {
    case vkUnsigned:
        if (d <= 0)
            d = 1;
        raw = int64_t(uint32_t(bits)) * ScaledDivisor(d, Spec->Scale);
        break;
    case vkSigned:
        raw = int64_t(int32_t(uint32_t(bits))) * ScaledDivisor(d, Spec->Scale);
        break;
    case vkReal: {
        const double r = std::round(double(d) * BitsDouble(bits) / Spec->Scale);
        if (!(std::fabs(r) < 9.2e18))
            return false;
        raw = int64_t(r);
        break;
    }
    default:
        break;
    }

    // What each format carries; anything else would reach the module as another setting.
    const auto fits = [raw](int64_t low, int64_t high) { return raw >= low && raw <= high; };
    // A negative value gives its magnitude, for example -5 becomes 0x8005 in format 3.
    const uint64_t magnitude = raw < 0 ? uint64_t(-raw) : uint64_t(raw);
    switch (Spec->Format) {
    case 1:
        if (!fits(0, 0xFFFF))
            return false;
        words[0] = uint16_t(raw);
        count = 1;
        break;
    case 2:
        if (!fits(-0x8000, 0x7FFF))
            return false;
        words[0] = uint16_t(raw);
        count = 1;
        break;
    case 3:
        if (!fits(-0x7FFF, 0x7FFF))
            return false;
        // Zero goes out as 0x8000, as the modules expect.
        words[0] = raw > 0 ? uint16_t(raw) : uint16_t(magnitude | 0x8000);
        count = 1;
        break;
    case 4:
    case 5:
        if (Spec->Format == 4 ? !fits(0, 0xFFFFFFFFll) : !fits(-0x80000000ll, 0x7FFFFFFF))
            return false;
        words[0] = uint16_t(uint32_t(raw) >> 16);
        words[1] = uint16_t(raw);
        count = 2;
        break;
    case 6:
        if (!fits(-0x7FFFFFFF, 0x7FFFFFFF))
            return false;
        if (raw > 0) {
            words[0] = uint16_t(uint32_t(raw) >> 16);
            words[1] = uint16_t(raw);
        } else {
            // For example, -1 becomes the words 0x8000 and 0x0001.
            words[0] = uint16_t(magnitude >> 16 | 0x8000);
            words[1] = uint16_t(magnitude);
        }
        count = 2;
        break;
    default:
        break;
    }
    return true;
}

uint32_t TVariable::EncodeWrite(uint16_t words[2]) const
{
    uint32_t count = 0;
    // Returns 0 words when the pending value no longer fits its format.
    if (!EncodeValue(PendingValue.load(), words, count))
        return 0;
    return count;
}

bool TVariable::WriteBits(uint64_t bits, TCommThread* thread)
{
    if (WriteFunction == 0)
        return false;
    // The range check runs before PendingValue changes, so a refused value leaves the previous
    // pending write untouched.
    if (Spec->Format != 0) {
        uint16_t words[2];
        uint32_t count = 0;
        if (!EncodeValue(bits, words, count))
            return false;
    }
    PendingValue = bits;
    // Without a thread the write is handed to the loop. With a thread it is written now, and
    // success is read from WriteState, where 1 means the last write succeeded.
    if (!thread)
        return ModuleSets.HandOverWrite(this);
    if (Spec->Format != 0)
        TModule::WriteRegisters(Owner, thread, this);
    else
        TModule::WriteCoil(Owner, thread, this);
    return WriteState.load() == 1;
}

namespace {

// A 32-bit result in the layout of a kind.
uint64_t InLayout(int32_t kind, uint32_t combined, bool isSigned)
{
    switch (kind) {
    // A signed 0xFFFFFFFF becomes -1.0, and an unsigned one becomes 4294967295.0.
    case vkReal: return DoubleBits(isSigned ? double(int32_t(combined)) : double(combined));
    case vkBit: return uint64_t(uint8_t(combined));
    default: return uint64_t(combined);
    }
}

} // namespace

bool TVariable::WriteInt(int32_t value, uint32_t mask, TCommThread* thread)
{
    if (WriteFunction == 0)
        return false;
    // Read-modify-write over the mask: with current value 0xF0, value 5 and mask 0x0F, the result
    // is 0xF5. Real values are truncated by GetUInt first.
    const uint32_t combined = (GetUInt() & ~mask) | (uint32_t(value) & mask);
    return WriteBits(InLayout(Kind(), combined, true), thread);
}

bool TVariable::WriteUInt(uint32_t value, uint32_t mask, TCommThread* thread)
{
    if (WriteFunction == 0)
        return false;
    const uint32_t combined = (GetUInt() & ~mask) | (value & mask);
    return WriteBits(InLayout(Kind(), combined, false), thread);
}

// Always goes through the loop, since no thread is passed.
bool TVariable::WriteBool(bool value) { return WriteInt(value ? 1 : 0, 0xFFFFFFFF, nullptr); }

bool TVariable::WriteData(uint64_t value, TCommThread* thread) { return WriteBits(value, thread); }

bool TVariable::WriteCurrent(TCommThread* thread)
{
    switch (Kind()) {
    case vkUnsigned: return WriteUInt(GetUInt(), 0xFFFFFFFF, thread);
    case vkSigned: return WriteInt(GetInt(), 0xFFFFFFFF, thread);
    // Real values pass their own bits, so they are written without truncation.
    case vkReal: return WriteData(Value.load(), thread);
    case vkBit: return WriteInt(int32_t(uint8_t(Value.load())), 0xFFFFFFFF, thread);
    default: return false;
    }
}

} // namespace dravik
