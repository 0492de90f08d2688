/*
 * Implements the live meter value. It decodes register bytes into a typed value, encodes the value
 * to write back into register bytes, and tracks when each row is due for polling. A TVariableSpec
 * row fixes the wire format, value type, scale and intervals. Every piece of mutable state is one
 * TVariableState, and every change is made under the variable's recursive mutex. Writes go through
 * Write in one of three ways: directly on a given comm thread, handed to the owning device set's
 * loop, or failed at once when there is no owner.
 */
#include "pelorn/field/Variable.h"

#include "pelorn/field/Communic.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"

#include "platform/Clock.h"
#include "platform/Format.h"
#include "shared/UiText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace pelorn {

namespace {

// Fetched during static initialisation, so before any language is chosen, and never again.
const QString notAvailableText =
    UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));

// Nearest integer, halves to even (the default rounding mode), saturating instead of overflowing; NaN gives 0.
int64_t RoundEven(double v)
{
    if (std::isnan(v))
        return 0;
    // These bounds sit just under 2^63 (about 9.22e18), so the int64 conversion of nearbyint's
    // result never goes out of range.
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::nearbyint(v));
}

// Toward zero, saturating like RoundEven.
int64_t Truncate(double v) { return RoundEven(std::trunc(v)); }

// The integer a raw register number is divided by (reading) or multiplied by (writing) for an integer value:
// 1 / scale rounded, 1 when the scale is exactly 1.
int64_t IntegerFactor(double scale) { return scale == 1.0 ? 1 : RoundEven(1.0 / scale); }

uint16_t Word(const uint8_t* bytes) { return uint16_t((bytes[0] << 8) | bytes[1]); }

void PutWord(uint8_t* out, uint32_t word)
{
    out[0] = uint8_t(word >> 8);
    out[1] = uint8_t(word);
}

} // namespace

double TVariableValue::Double() const { return std::bit_cast<double>(Bits); }

TVariableValue TVariableValue::FromDouble(double v) { return {std::bit_cast<uint64_t>(v)}; }

const QString& NotAvailableText() { return notAvailableText; }

// ReadFunction drops bit 7 and keeps it in Optional. Reading coils (1) maps to writing coils (5),
// and reading holding registers (3) maps to writing multiple registers (16). Functions 2 and 4 are
// read-only, so WriteFunction is 0 for them.
TVariable::TVariable(const TVariableSpec* spec, TDevice* device)
    : Spec(spec), ReadFunction(spec->ReadFunction & 0x7F),
      WriteFunction(ReadFunction == 1 ? 5 : ReadFunction == 3 ? 16 : 0), Optional(spec->ReadFunction & kOptionalRead),
      Device(device)
{
    // Due at once: the last read lies a whole interval back.
    m_state.LastReadTime = platform::tickCount() - std::max(spec->Interval, spec->FocusInterval) * 1000u;
}

// Returns one copy taken under the lock, so value, valid flag, statuses and times all come from
// the same update.
TVariableState TVariable::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool TVariable::IsValid() const
{
    std::lock_guard lock(m_mutex);
    return m_state.Valid != 0;
}

TVariableValue TVariable::Value() const
{
    std::lock_guard lock(m_mutex);
    return m_state.Value;
}

// A double is truncated through int64 before masking, so -3.7 becomes -3, which as uint32 is
// 0xFFFFFFFD.
uint32_t TVariable::UIntOf(const TVariableValue& value, uint32_t mask) const
{
    switch (Spec->ValueType) {
    case vtUInt:
    case vtInt:
        return value.UInt() & mask;
    case vtDouble:
        return uint32_t(Truncate(value.Double())) & mask;
    case vtByte:
        return value.Byte() & mask;
    default:
        return 0;
    }
}

double TVariable::FloatOf(const TVariableValue& value) const
{
    switch (Spec->ValueType) {
    case vtUInt:
        return value.UInt();
    case vtInt:
        return value.Int();
    case vtDouble:
        return value.Double();
    case vtByte:
        return value.Byte();
    default:
        return 0.0;
    }
}

uint32_t TVariable::GetUInt(uint32_t mask) const { return UIntOf(Value(), mask); }

int32_t TVariable::GetInt(int32_t mask) const { return int32_t(GetUInt(uint32_t(mask))); }

double TVariable::GetFloat() const { return FloatOf(Value()); }

QString TVariable::FormatValue(const QString& unit, const QString& notAvailable) const
{
    return FormatState(GetState(), unit, notAvailable);
}

// An unknown value type leaves the text empty, and then no unit is appended, so the result is an
// empty string.
QString TVariable::FormatState(const TVariableState& state, const QString& unit, const QString& notAvailable) const
{
    if (!state.Valid)
        return notAvailable;
    std::optional<QString> text;
    switch (Spec->ValueType) {
    case vtUInt:
        text = platform::formatPrintf(QStringLiteral("%u"), state.Value.UInt());
        break;
    case vtInt:
        text = platform::formatPrintf(QStringLiteral("%d"), state.Value.Int());
        break;
    case vtDouble:
        text = platform::formatPrintf(QStringLiteral("%.*lf"), Spec->Decimals, state.Value.Double());
        break;
    case vtByte:
        text = platform::formatPrintf(QStringLiteral("%u"), state.Value.Byte());
        break;
    default:
        break;
    }
    QString out = text.value_or(QString());
    if (!out.isEmpty() && !unit.isEmpty())
        out += QLatin1Char(' ') + unit;
    return out;
}

// Gap formats take two bytes per skipped register: vfGap1 (8) gives 2*(8-7) = 2, and vfGap10 (17)
// gives 20. vfBit and vfDerived fall through to 0.
int TVariable::ByteSizeOf(int32_t format)
{
    if (format >= vfUInt16 && format <= vfSignMagnitude16)
        return 2;
    if (format >= vfUInt32 && format <= vfSignMagnitude32)
        return 4;
    if (format >= vfGap1 && format <= vfGap10)
        return 2 * (format - vfDerived);
    return 0;
}

int TVariable::GetByteSize() const { return ByteSizeOf(Spec->Format); }

// An empty optional (not due again) compares unequal to 0, so it also yields 0.
int32_t TVariable::IsDue(uint32_t pollFlags, bool allOnce) const
{
    const std::optional<uint32_t> wait = MsUntilDue(pollFlags, allOnce, platform::tickCount());
    return wait == 0u ? Spec->BlockCount : 0;
}

// With allOnce, a row that is not yet read well in this pass is due at once, whatever its last
// read time, provided its selected interval is not 0. Once read well, it is not due again until
// ClearReadInPass.
std::optional<uint32_t> TVariable::MsUntilDue(uint32_t pollFlags, bool allOnce, uint32_t now) const
{
    if (Spec->BlockCount <= 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (allOnce && m_state.ReadInPass)
        return std::nullopt;
    const bool focused = Spec->PollGroups != 0 && (Spec->PollGroups & pollFlags) != 0;
    const uint32_t interval = focused ? Spec->FocusInterval : Spec->Interval;
    if (interval == 0)
        return std::nullopt;
    if (allOnce)
        return 0;
    // Unsigned difference: the tick count's wrap is harmless.
    const uint64_t elapsed = now - m_state.LastReadTime;
    const uint64_t period = uint64_t(interval) * 1000u;
    // With an interval of 5 s and a last read 3200 ms ago, the period is 5000 and the result is
    // 1800. At 5000 ms or more the result is 0.
    return elapsed >= period ? 0 : uint32_t(std::min<uint64_t>(period - elapsed, UINT32_MAX));
}

// The value is parsed before the lock is taken, so the lock covers only the state change.
bool TVariable::Decode(const uint8_t* bytes, int length)
{
    const int size = GetByteSize();
    if (length < size)
        return false;

    int64_t raw = 0;  // signed formats as signed, unsigned ones as unsigned
    bool valid = true;
    switch (Spec->Format) {
    case vfUInt16:
    case vfInt16:
    case vfSignMagnitude16: {
        const uint16_t w = Word(bytes);
        // The bit pattern 0x8000 means "not available" in all three 16-bit formats. Here the valid
        // flag is cleared, the old value is kept, and the method still returns true.
        valid = w != 0x8000;
        if (Spec->Format == vfUInt16)
            raw = w;
        else if (Spec->Format == vfInt16)
            raw = int16_t(w);
        else
            raw = (w & 0x8000) ? -int64_t(w & 0x7FFF) : int64_t(w);
        break;
    }
    case vfUInt32:
    case vfInt32:
    case vfSignMagnitude32: {
        const uint32_t w = (uint32_t(Word(bytes)) << 16) | Word(bytes + 2);
        valid = w != 0x80000000u;
        if (Spec->Format == vfUInt32)
            raw = w;
        else if (Spec->Format == vfInt32)
            raw = int32_t(w);
        else
            raw = (w & 0x80000000u) ? -int64_t(w & 0x7FFFFFFFu) : int64_t(w);
        break;
    }
    default:
        valid = false;
        break;
    }

    std::lock_guard lock(m_mutex);
    m_state.Valid = valid ? 1 : 0;
    if (!valid)
        return true;
    // Only the integer and double types store a value. For other types, valid is set but the value
    // is left as it was.
    switch (Spec->ValueType) {
    case vtUInt: {
        // With a scale of 0.1 the divisor is 10, so a raw 1234 is stored as 123, because integer
        // division truncates.
        const uint32_t divisor = uint32_t(IntegerFactor(Spec->Scale));
        m_state.Value = TVariableValue::FromUInt(uint32_t(raw) / divisor);
        break;
    }
    case vtInt: {
        const int32_t divisor = int32_t(IntegerFactor(Spec->Scale));
        m_state.Value = TVariableValue::FromInt(int32_t(raw) / divisor);
        break;
    }
    case vtDouble:
        // A double keeps the fraction: a raw 1234 at scale 0.1 gives 123.4.
        m_state.Value = TVariableValue::FromDouble(Spec->Scale * double(raw));
        break;
    default:
        break;
    }
    return true;
}

bool TVariable::DecodeBit(bool bit)
{
    std::lock_guard lock(m_mutex);
    // Only a vfBit row becomes valid, and only a byte-valued row stores the bit. For other rows
    // the value is left as it was.
    m_state.Valid = Spec->Format == vfBit ? 1 : 0;
    if (m_state.Valid && Spec->ValueType == vtByte)
        m_state.Value = TVariableValue::FromByte(bit ? 1 : 0);
    return true;
}

// The value to write is copied under the lock and then encoded outside it.
void TVariable::Encode(uint8_t* out) const
{
    TVariableValue toWrite;
    {
        std::lock_guard lock(m_mutex);
        toWrite = m_state.ValueToWrite;
    }
    int64_t raw = 0;
    switch (Spec->ValueType) {
    case vtUInt:
        raw = int64_t(toWrite.UInt()) * IntegerFactor(Spec->Scale);
        break;
    case vtInt:
        raw = int64_t(toWrite.Int()) * IntegerFactor(Spec->Scale);
        break;
    case vtDouble:
        // A double is divided by the scale and rounded half to even: 12.34 at scale 0.01 becomes
        // raw 1234.
        raw = RoundEven(toWrite.Double() / Spec->Scale);
        break;
    default:
        break;
    }
    // Sign and magnitude: zero and negative numbers carry the sign bit, so 0 goes out as "minus zero".
    const uint64_t magnitude = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    switch (Spec->Format) {
    case vfUInt16:
    case vfInt16:
        PutWord(out, uint32_t(raw));
        break;
    case vfSignMagnitude16:
        // Positive numbers go out unchanged. -5 becomes 0x8005, and 0 becomes 0x8000.
        PutWord(out, raw > 0 ? uint32_t(raw) : uint32_t((magnitude & 0x7FFF) | 0x8000));
        break;
    case vfUInt32:
    case vfInt32:
    case vfSignMagnitude32: {
        uint32_t w = uint32_t(raw);
        if (Spec->Format == vfSignMagnitude32 && raw <= 0)
            w = uint32_t((magnitude & 0x7FFFFFFFu) | 0x80000000u);
        PutWord(out, w >> 16);
        PutWord(out + 2, w);
        break;
    }
    default:
        // Bit, derived and gap rows write GetByteSize() zero bytes. This is none at all for bit
        // and derived rows.
        std::fill_n(out, GetByteSize(), uint8_t(0));
        break;
    }
}

// The read time is updated even on failure, so a failing row waits a full interval before it is
// retried. ReadInPass is set only on success, so an allOnce pass keeps retrying the rows that
// failed.
void TVariable::SetReadResult(int32_t result)
{
    std::lock_guard lock(m_mutex);
    m_state.LastReadResult = result;
    m_state.ReadStatus = result != 0 ? 2 : 1;
    m_state.LastReadTime = platform::tickCount();
    if (result == 0)
        m_state.ReadInPass = 1;
}

// Only the statuses change here. TakeValueToWrite is what moves the written value into Value.
void TVariable::SetWriteResult(int32_t result)
{
    std::lock_guard lock(m_mutex);
    m_state.LastWriteResult = result;
    m_state.WriteStatus = result != 0 ? 2 : 1;
}

void TVariable::ClearReadInPass()
{
    std::lock_guard lock(m_mutex);
    m_state.ReadInPass = 0;
}

// Integer types truncate toward zero, so 2.9 becomes 2 and -2.9 becomes -2 for vtInt.
TVariableValue TVariable::ValueOfType(double value) const
{
    switch (Spec->ValueType) {
    case vtUInt:
        return TVariableValue::FromUInt(uint32_t(Truncate(value)));
    case vtInt:
        return TVariableValue::FromInt(int32_t(Truncate(value)));
    case vtDouble:
        return TVariableValue::FromDouble(value);
    case vtByte:
        return TVariableValue::FromByte(uint8_t(Truncate(value)));
    default:
        return {};
    }
}

// The caller must hold m_mutex. Both setters below take it before calling.
void TVariable::StoreNumber(double value)
{
    m_state.Value = ValueOfType(value);
    m_state.Valid = 1;
}

// Every uint32 converts to double exactly, so the round trip through StoreNumber is lossless for
// vtUInt.
void TVariable::SetUInt(uint32_t value)
{
    std::lock_guard lock(m_mutex);
    StoreNumber(value);
}

void TVariable::SetFloat(double value)
{
    std::lock_guard lock(m_mutex);
    StoreNumber(value);
}

void TVariable::SetNotValid()
{
    std::lock_guard lock(m_mutex);
    m_state.Valid = 0;
}

void TVariable::SetValueToWrite(TVariableValue value)
{
    std::lock_guard lock(m_mutex);
    m_state.ValueToWrite = value;
}

void TVariable::TakeValueToWrite()
{
    std::lock_guard lock(m_mutex);
    m_state.Value = m_state.ValueToWrite;
    m_state.Valid = 1;
}

// The write goes directly on the given thread when there is one. Without a thread and without an
// owner, the write is failed with mbNotOpen. Otherwise it is handed to the owner's loop. The
// result is whatever WriteStatus holds once the chosen call returns.
bool TVariable::Write(TVariableValue toWrite, TCommThread* thread)
{
    SetValueToWrite(toWrite);
    if (thread)
        Device->WriteVariable(*thread, this);
    else if (!Device->Owner)
        SetWriteResult(mbNotOpen);
    else
        Device->Owner->HandOverWrite(this);
    return GetState().WriteStatus == 1;
}

// For a 16-bit register with a current value of 0x1234, a mask of 0x00FF and a value of 0x0056,
// the merged value is 0x1256.
bool TVariable::WriteBits(uint32_t value, uint32_t mask, TCommThread* thread)
{
    if (WriteFunction == 0)
        return false;
    // The bits the register carries: a mask short of them keeps the others from the value last read, which
    // must then be known.
    const int size = GetByteSize();
    // Rows of any other size, such as bits, count as 8 bits here.
    const uint32_t full = size == 2 ? 0xFFFFu : size == 4 ? 0xFFFFFFFFu : 0xFFu;
    // A partial mask needs a valid current value, because the unmasked bits come from it.
    if ((mask & full) != full && !IsValid())
        return false;
    // GetUInt reads the current value without checking validity. With a full mask, every bit is
    // replaced anyway.
    const uint32_t merged = (GetUInt() & ~mask) | (value & mask);
    TVariableValue toWrite;
    switch (Spec->ValueType) {
    case vtInt:
        toWrite = TVariableValue::FromInt(int32_t(merged));
        break;
    case vtDouble:
        toWrite = TVariableValue::FromDouble(double(merged));
        break;
    case vtByte:
        toWrite = TVariableValue::FromByte(uint8_t(merged));
        break;
    // vtUInt and every other type fall back to sending the merged value as an unsigned integer.
    default:
        toWrite = TVariableValue::FromUInt(merged);
        break;
    }
    return Write(toWrite, thread);
}

// The value is converted by the row's value type first, so a vtInt row writes 7.8 as 7.
bool TVariable::WriteFloat(double value, TCommThread* thread)
{
    if (WriteFunction == 0)
        return false;
    return Write(ValueOfType(value), thread);
}

} // namespace pelorn
