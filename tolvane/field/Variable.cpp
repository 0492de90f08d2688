/*
 * Holds one measured value of a sensor, whose register format, address, scale and intervals come
 * from a shared definition or, for ask-device formats, from the owning sensor. A gateway thread
 * decodes Modbus-style registers or bits into a 64-bit atomic slot, with a separate valid flag,
 * plus read time, tick and status. Other threads read the slot through the typed getters. DueCount
 * and DueIn schedule the next read from the last read tick. A write is handed to the gateway
 * through its single pendingWrite slot: the calling thread encodes nothing itself, waits while the
 * thread calls EncodeWrite and then FinishWrite, and takes the request back if the gateway stops
 * or the timeout passes.
 */
#include "tolvane/field/Variable.h"

#include "platform/Clock.h"
#include "shared/UiText.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TimeFmt.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tolvane {

namespace {

constexpr double kUnixEpochAsDateTime = 25569.0;  // 1970-01-01 in days since 1899-12-30
constexpr double kMsecsPerDay = 86400000.0;

// The overloads put each value type into the same 64-bit slot: an int32 keeps its two's-complement
// bits in the low half, and a double keeps its IEEE bits.
uint64_t BitsOf(uint32_t v) { return v; }
uint64_t BitsOf(int32_t v) { return static_cast<uint32_t>(v); }
uint64_t BitsOf(double v) { return std::bit_cast<uint64_t>(v); }

bool IsSignedFormat(int32_t format)
{
    return format == rfInt16 || format == rfSignMagnitude16 || format == rfInt32 || format == rfSignMagnitude32;
}

// The integer nearest to 1/scale for scales below 1, the divisor of the tables' fixed-point values.
int64_t Divisor(double scale) { return std::llround(1.0 / scale); }

bool UsableScale(double scale) { return std::isfinite(scale) && scale > 0.0; }

// Toward zero, saturating instead of overflowing; NaN gives 0.
int64_t Truncate(double v)
{
    if (std::isnan(v))
        return 0;
    // 9.2e18 lies just under INT64_MAX (about 9.22e18), so every value between the limits converts
    // without undefined behaviour.
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// v x factor, held at the 64-bit limits instead of overflowing (a tiny scale makes a huge divisor).
int64_t SaturatingProduct(int64_t v, int64_t factor)
{
    int64_t product = 0;
    if (!__builtin_mul_overflow(v, factor, &product))
        return product;
    // An overflowing product takes the sign of the true product, which is negative only when
    // exactly one operand is negative; for example v = -5 and a factor of 1e18 give INT64_MIN.
    return (v < 0) != (factor < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// Only the thread of a sampled gateway that is not stopping ever serves the pending-write slot.
bool GatewayServing(const TGateway* gw)
{
    return gw->sampled.load() && gw->thread && !gw->thread->finished() && !gw->IsStopping();
}

} // namespace

double UtcNow()
{
    return platform::utcNow().toMSecsSinceEpoch() / kMsecsPerDay + kUnixEpochAsDateTime;
}

TVariable::TVariable(const TVariableDef* def, TSensor* owner)
    : def(def), owner(owner), valid(false), value(0), busy(false), seen(false), status(0), readTime(0.0),
      readTick(platform::tickCount() - std::max(def->interval, def->focusInterval) * 1000u), writeValue(0),
      writePending(false), writeResult(0)
{
}

uint32_t TVariable::FormatSize(int32_t format)
{
    switch (format) {
    case rfExceptionStatus:
        return 1;
    case rfUInt16:
    case rfInt16:
    case rfSignMagnitude16:
    case rfMantissaExp:
        return 2;
    case rfUInt32:
    case rfInt32:
    case rfSignMagnitude32:
        return 4;
    case rfUInt64:
        return 8;
    default:
        return 0;
    }
}

QString TVariable::Name() const { return QString::fromUtf16(def->name); }

QString TVariable::UnitText() const { return def->csvUnit ? QString::fromUtf16(def->csvUnit) : QString(); }

uint32_t TVariable::ValueSize() const { return FormatSize(Format()); }

int32_t TVariable::Format() const
{
    // An ask-device format defers format, function code, address and scale to the owning sensor,
    // so these can change from device to device.
    return def->format == rfAskDevice ? owner->GetRegisterFormat(this) : def->format;
}

uint8_t TVariable::ReadFunction() const
{
    return def->format == rfAskDevice ? owner->GetFunctionCode(this) : def->readFunction;
}

uint16_t TVariable::RegisterAddress() const
{
    return def->format == rfAskDevice ? owner->GetRegisterAddress(this) : def->registerAddress;
}

double TVariable::Scale() const { return def->format == rfAskDevice ? owner->GetScale(this) : def->scale; }

uint32_t TVariable::GetUInt(uint32_t mask) const
{
    const uint64_t bits = value.load(std::memory_order_acquire);
    switch (def->valueType) {
    case vtUInt:
    case vtInt:
        return static_cast<uint32_t>(bits) & mask;
    case vtDouble:
        // A double is truncated before masking, so -1.7 becomes -1, which is 0xFFFFFFFF before the
        // mask.
        return static_cast<uint32_t>(Truncate(std::bit_cast<double>(bits))) & mask;
    case vtBool:
        return ((bits & 0xFF) != 0 ? 1u : 0u) & mask;
    default:
        return 0;
    }
}

int32_t TVariable::GetInt(int32_t mask) const { return static_cast<int32_t>(GetUInt(static_cast<uint32_t>(mask))); }

double TVariable::GetFloat() const
{
    const uint64_t bits = value.load(std::memory_order_acquire);
    switch (def->valueType) {
    case vtUInt:
        return static_cast<uint32_t>(bits);
    case vtInt:
        // The low 32 bits are reinterpreted as signed, restoring what BitsOf(int32_t) stored.
        return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case vtDouble:
        return std::bit_cast<double>(bits);
    case vtBool:
        return (bits & 0xFF) != 0 ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool TVariable::GetBool() const
{
    const uint64_t bits = value.load(std::memory_order_acquire);
    switch (def->valueType) {
    case vtUInt:
    case vtInt:
        return static_cast<uint32_t>(bits) != 0;
    case vtDouble:
        return std::bit_cast<double>(bits) != 0.0;
    case vtBool:
        return (bits & 0xFF) != 0;
    default:
        return false;
    }
}

void TVariable::Assign(const TVariable& source)
{
    // An invalid source only clears this variable's valid flag; the old bits stay but are no
    // longer trusted.
    if (!source.valid.load(std::memory_order_acquire)) {
        valid.store(false, std::memory_order_release);
        return;
    }
    StoreBits(source.value.load(std::memory_order_acquire));
}

int TVariable::ReadState() const
{
    // 2 means the last attempt ended with a nonzero status, 1 means a reading has arrived at some
    // time, and 0 means none ever did.
    if (status.load(std::memory_order_acquire) != 0)
        return 2;
    return seen.load(std::memory_order_acquire) ? 1 : 0;
}

void TVariable::StoreBits(uint64_t bits)
{
    // The bits are published before valid is set, so a reader that sees valid with acquire also
    // sees these bits.
    value.store(bits, std::memory_order_release);
    valid.store(true, std::memory_order_release);
}

void TVariable::StoreValue(double v)
{
    switch (def->valueType) {
    case vtUInt:
    case vtInt:
        StoreBits(BitsOf(static_cast<uint32_t>(Truncate(v))));
        break;
    case vtDouble:
        StoreBits(BitsOf(v));
        break;
    case vtBool:
        StoreBits(v != 0.0 ? 1 : 0);
        break;
    default:
        // Types with no numeric slot are only marked valid.
        valid.store(true, std::memory_order_release);
        break;
    }
}

void TVariable::SetUInt(uint32_t v)
{
    // Integer types keep the raw bits, so a uint32 stored into a vtInt variable is read back by
    // GetInt as its two's-complement value.
    if (def->valueType == vtUInt || def->valueType == vtInt)
        StoreBits(BitsOf(v));
    else
        StoreValue(v);
}

void TVariable::SetInt(int32_t v)
{
    if (def->valueType == vtUInt || def->valueType == vtInt)
        StoreBits(BitsOf(v));
    else
        StoreValue(v);
}

void TVariable::SetFloat(double v) { StoreValue(v); }

void TVariable::SetBool(bool v) { StoreValue(v ? 1.0 : 0.0); }

void TVariable::SetInvalid() { valid.store(false, std::memory_order_release); }

QString TVariable::FormatValue(const QString& unit) const
{
    if (!valid.load(std::memory_order_acquire))
        return UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));
    QString text;
    switch (def->valueType) {
    case vtUInt:
        // Only unsigned, signed and double values get text; any other type yields an empty string,
        // and no unit is added to it.
        text = QString::asprintf("%u", GetUInt());
        break;
    case vtInt:
        text = QString::asprintf("%d", GetInt());
        break;
    case vtDouble:
        text = FormatFixed(GetFloat(), static_cast<int>(def->decimals));
        break;
    default:
        break;
    }
    if (!text.isEmpty() && !unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

QString TVariable::CsvText() const
{
    if (!valid.load(std::memory_order_acquire))
        return QString();
    if (def->csvMultiplier != 1.0)
        return QString::asprintf("%.0lf", GetFloat() * def->csvMultiplier);
    switch (def->valueType) {
    case vtUInt:
        return QString::asprintf("%u", GetUInt());
    case vtInt:
        return QString::asprintf("%d", GetInt());
    case vtDouble:
        return QString::asprintf("%.0lf", GetFloat());
    default:
        return QString();
    }
}

uint32_t TVariable::Interval(uint32_t focusMask, bool isEqSensor) const
{
    // The identification focus is exclusive: a variable outside that group is not read at all
    // while it is active.
    if (focusMask == fgIdentification)
        return (def->focusMask & fgIdentification) ? def->focusInterval : 0;
    if (def->focusMask != 0 && (def->focusMask & focusMask) != 0)
        return def->focusInterval;
    if (isEqSensor && def->eqInterval != 0)
        return def->eqInterval;
    return def->interval;
}

uint32_t TVariable::DueCount(uint32_t focusMask, bool isEqSensor) const
{
    const uint32_t interval = Interval(focusMask, isEqSensor);
    if (interval == 0)
        return 0;
    // Unsigned difference: the tick counter's wrap is harmless.
    const uint32_t elapsed = platform::tickCount() - readTick.load(std::memory_order_relaxed);
    // Interval times 1000 ticks must have passed since the last read. A due variable reports its
    // block count, not 1, so a definition with a block count of zero is never reported due.
    return uint64_t(elapsed) >= uint64_t(interval) * 1000u ? def->blockCount : 0;
}

uint32_t TVariable::DueIn(uint32_t focusMask, bool isEqSensor, uint32_t now) const
{
    const uint32_t interval = Interval(focusMask, isEqSensor);
    if (interval == 0 || def->blockCount == 0)
        return kNeverDue;
    const uint64_t elapsed = uint32_t(now - readTick.load(std::memory_order_relaxed));
    const uint64_t period = uint64_t(interval) * 1000u;
    // Returns 0 when the read is due, otherwise the ticks remaining, capped just below kNeverDue
    // so that a due time never reads as never due.
    return elapsed >= period ? 0 : uint32_t(std::min<uint64_t>(period - elapsed, kNeverDue - 1));
}

void TVariable::Stamp()
{
    // A successful read clears any earlier error status, so ReadState moves from 2 to 1.
    status.store(0, std::memory_order_release);
    seen.store(true, std::memory_order_release);
    readTime.store(UtcNow(), std::memory_order_release);
    readTick.store(platform::tickCount(), std::memory_order_release);
}

bool TVariable::DecodeRegisters(const uint16_t* words, uint32_t bytesLeft, int32_t naMode)
{
    const int32_t format = Format();
    const uint32_t size = FormatSize(format);
    // A false return means the response was too short for this format; every other outcome returns
    // true, with the valid flag telling whether a value came through.
    if (size > bytesLeft)
        return false;

    // Unsigned formats build u, signed ones s; format 10 builds the real number directly.
    uint64_t u = 0;
    int64_t s = 0;
    double real = 0.0;
    bool ok = true;
    switch (format) {
    case rfExceptionStatus:
        u = words[0] & 0xFF;
        break;
    case rfUInt16:
        u = words[0];
        // naMode 1 treats the largest value of the format as no reading, and naMode 2 treats the
        // sign-bit-only pattern as no reading.
        ok = !((naMode == 1 && u == 0xFFFF) || (naMode == 2 && u == 0x8000));
        break;
    case rfInt16:
        s = static_cast<int16_t>(words[0]);
        ok = !((naMode == 1 && words[0] == 0x7FFF) || (naMode == 2 && words[0] == 0x8000));
        break;
    case rfSignMagnitude16:
        // Sign and magnitude: bit 15 is the sign and the low 15 bits the size, so 0x8005 decodes
        // as -5.
        s = (words[0] & 0x8000) ? -int64_t(words[0] & 0x7FFF) : int64_t(words[0]);
        ok = !((naMode == 1 && words[0] == 0x7FFF) || (naMode == 2 && words[0] == 0x8000));
        break;
    case rfUInt32:
    case rfInt32:
    case rfSignMagnitude32: {
        // The first register holds the high 16 bits.
        const uint32_t w = (uint32_t(words[0]) << 16) | words[1];
        if (format == rfUInt32) {
            u = w;
            ok = !((naMode == 1 && w == 0xFFFFFFFFu) || (naMode == 2 && w == 0x80000000u));
        } else {
            s = format == rfInt32 ? int64_t(static_cast<int32_t>(w))
                                  : ((w & 0x80000000u) ? -int64_t(w & 0x7FFFFFFFu) : int64_t(w));
            ok = !((naMode == 1 && w == 0x7FFFFFFFu) || (naMode == 2 && w == 0x80000000u));
        }
        break;
    }
    case rfUInt64:
        u = (uint64_t(words[0]) << 48) | (uint64_t(words[1]) << 32) | (uint64_t(words[2]) << 16) | words[3];
        break;
    case rfMantissaExp:
        // The low 11 bits are the mantissa and bits 12 to 14 a power of ten; for example 0x2123
        // gives 291 × 10² = 29100.
        real = (words[0] & 0x7FF) * std::pow(10.0, (words[0] >> 12) & 0x7);
        ok = words[0] != 0xFFFE;
        break;
    default:
        ok = false;  // formats without registers are never decoded here
        break;
    }

    // Even a no-reading result is stamped, so the schedule advances and ReadState reports a
    // successful read.
    Stamp();
    // naMode -1 makes every reading invalid whatever its value.
    if (!ok || naMode == -1) {
        valid.store(false, std::memory_order_release);
        return true;
    }

    const double scale = Scale();
    const bool isSigned = IsSignedFormat(format);
    switch (def->valueType) {
    case vtUInt:
    case vtInt: {
        // Computed wide and range-checked: a result the variable cannot hold is not a reading.
        bool fits = UsableScale(scale) && format != rfMantissaExp;
        int64_t result = 0;
        if (fits) {
            const bool big = !isSigned && u > uint64_t(std::numeric_limits<int64_t>::max());
            if (scale == 1.0) {
                fits = !big;
                result = isSigned ? s : int64_t(u);
            } else if (scale < 1.0) {
                const int64_t divisor = Divisor(scale);
                // Integer division truncates toward zero: with a scale of 0.1 the register value
                // -1234 becomes -123.
                if (isSigned)
                    result = s / divisor;
                else {
                    const uint64_t q = u / uint64_t(divisor);
                    // A uint64 reading above INT64_MAX that is still too large after division
                    // cannot fit the signed result.
                    fits = q <= uint64_t(std::numeric_limits<int64_t>::max());
                    result = int64_t(q);
                }
            } else {
                // Range first: converting a product past 64 bits is undefined, not merely wrong.
                const double product = (isSigned ? double(s) : double(u)) * scale;
                fits = product < 9.2e18 && product > -9.2e18;
                result = fits ? int64_t(product) : 0;
            }
        }
        if (fits && def->valueType == vtUInt)
            fits = result >= 0 && result <= int64_t(std::numeric_limits<uint32_t>::max());
        if (fits && def->valueType == vtInt)
            fits = result >= std::numeric_limits<int32_t>::min() && result <= std::numeric_limits<int32_t>::max();
        if (!fits) {
            valid.store(false, std::memory_order_release);
            return true;
        }
        value.store(def->valueType == vtUInt ? BitsOf(static_cast<uint32_t>(result))
                                             : BitsOf(static_cast<int32_t>(result)),
                    std::memory_order_release);
        break;
    }
    case vtDouble: {
        // The mantissa-exponent form is only kept as a double; integer value types reject it
        // above.
        const double raw = format == rfMantissaExp ? real : isSigned ? double(s) : double(u);
        value.store(BitsOf(raw * scale), std::memory_order_release);
        break;
    }
    default:
        break;
    }
    valid.store(true, std::memory_order_release);
    return true;
}

void TVariable::DecodeBit(bool bit, int32_t naMode)
{
    Stamp();
    // A bit is valid only for a bit format; for a valid bit with any type other than bool, the
    // flag is set but the old bits are kept.
    const bool ok = naMode != -1 && Format() == rfBit;
    if (ok && def->valueType == vtBool)
        value.store(bit ? 1 : 0, std::memory_order_release);
    valid.store(ok, std::memory_order_release);
}

void TVariable::SetStatus(int32_t result)
{
    status.store(result, std::memory_order_release);
    // A failed read also restarts the interval, so a device that keeps failing is not retried on
    // every pass.
    readTick.store(platform::tickCount(), std::memory_order_release);
}

void TVariable::EncodeWrite(uint16_t* words) const
{
    const double scale = Scale();
    int64_t raw = 0;
    switch (def->valueType) {
    case vtUInt:
    case vtInt: {
        const int64_t v = def->valueType == vtUInt ? int64_t(static_cast<uint32_t>(writeValue))
                                                   : int64_t(static_cast<int32_t>(static_cast<uint32_t>(writeValue)));
        // This inverts the read scaling: with a scale of 0.1, writing 25 gives the raw value 250.
        // An unusable scale writes the value unscaled.
        if (scale == 1.0 || !UsableScale(scale))
            raw = v;
        else if (scale < 1.0)
            raw = SaturatingProduct(v, Divisor(scale));
        else
            raw = int64_t(v / scale);
        break;
    }
    case vtDouble:
        if (UsableScale(scale))
            raw = Truncate(std::bit_cast<double>(writeValue) / scale);
        break;
    default:
        break;
    }

    // Subtracting from zero in unsigned arithmetic gives the magnitude even of INT64_MIN, where
    // negating the signed value would overflow.
    const uint64_t magnitude = raw < 0 ? 0 - uint64_t(raw) : uint64_t(raw);
    switch (Format()) {
    case rfExceptionStatus:
    case rfUInt16:
    case rfInt16:
        words[0] = static_cast<uint16_t>(raw);
        break;
    case rfSignMagnitude16:
        // For example -5 is encoded as 0x8005, the same form that DecodeRegisters reads.
        words[0] = raw < 0 ? static_cast<uint16_t>(0x8000 | (magnitude & 0x7FFF)) : static_cast<uint16_t>(raw);
        break;
    case rfUInt32:
    case rfInt32:
        words[0] = static_cast<uint16_t>(uint64_t(raw) >> 16);
        words[1] = static_cast<uint16_t>(raw);
        break;
    case rfSignMagnitude32: {
        const uint32_t w = raw < 0 ? uint32_t(0x80000000u | (magnitude & 0x7FFFFFFFu)) : uint32_t(raw);
        words[0] = static_cast<uint16_t>(w >> 16);
        words[1] = static_cast<uint16_t>(w);
        break;
    }
    case rfUInt64:
        // The highest 16 bits go to words[0], matching the decoding order.
        for (int i = 0; i < 4; ++i)
            words[i] = static_cast<uint16_t>(uint64_t(raw) >> (48 - 16 * i));
        break;
    case rfMantissaExp: {
        // The smallest exponent that fits the mantissa's 11 bits.
        uint64_t m = magnitude;
        uint16_t e = 0;
        // For example a magnitude of 29100 becomes 2910 and then 291, giving the word 0x2123. The
        // sign is dropped, and a magnitude that still exceeds 0x7FF after seven steps is clamped
        // to 0x7FF.
        while (m > 0x7FF && e < 7) {
            m /= 10;
            ++e;
        }
        words[0] = static_cast<uint16_t>((e << 12) | std::min<uint64_t>(m, 0x7FF));
        break;
    }
    default:
        break;
    }
}

uint8_t TVariable::WriteBit() const { return static_cast<uint8_t>(writeValue & 0xFF); }

void TVariable::FinishWrite(int32_t result)
{
    if (result == 0)
        StoreBits(writeValue);
    writeResult.store(result, std::memory_order_release);
    // Clearing writePending last releases the caller waiting in WriteUInt, which then reads
    // writeResult.
    writePending.store(false, std::memory_order_release);
}

bool TVariable::WriteInt(int32_t v, int32_t mask)
{
    return WriteUInt(static_cast<uint32_t>(v), static_cast<uint32_t>(mask));
}

bool TVariable::WriteBool(bool b) { return WriteUInt(b ? 1u : 0u, 0xFFFFFFFFu); }

bool TVariable::WriteUInt(uint32_t v, uint32_t mask)
{
    TGateway* gw = owner->gateway;
    // A device marked deleted may be freed by its thread at any turn; only the main thread marks devices, so one
    // that is not marked now stays alive while this call waits.
    if (def->writeFunction == 0 || owner->deleted.load() || !owner->sampled.load() || !gw || !GatewayServing(gw))
        return false;

    // Bits outside the mask come from the last reading; without one they are unknown.
    const uint32_t size = ValueSize();
    // A bit format uses only bit 0; otherwise the mask covers the format's bytes, for example
    // 0xFFFF for a 2-byte format. A mask such as 0x00FF on that format is therefore partial.
    const uint32_t registerBits = Format() == rfBit ? 0x1u : size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    const bool partial = (mask & registerBits) != registerBits;
    if (partial && !(seen.load() && valid.load()))
        return false;

    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(kWriteTimeoutMs);
    // A read the gateway thread has in progress holds the variable busy; waiting until it ends
    // keeps this write from racing it.
    while (busy.load(std::memory_order_acquire)) {
        if (steady_clock::now() >= deadline || !GatewayServing(gw))
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }

    // Masked bits come from the caller and the others from the last reading, so with a mask of
    // 0x00FF the upper byte of the current value is written back unchanged.
    const uint32_t combined = (GetUInt() & ~mask) | (v & mask);
    switch (def->valueType) {
    case vtDouble:
        writeValue = BitsOf(double(combined));
        break;
    case vtBool:
        writeValue = combined != 0 ? 1 : 0;
        break;
    default:
        writeValue = BitsOf(combined);
        break;
    }
    writePending.store(true, std::memory_order_release);
    TVariable* empty = nullptr;
    // The gateway serves one write at a time; when another variable already holds the slot, this
    // write is refused rather than queued.
    if (!gw->pendingWrite.compare_exchange_strong(empty, this, std::memory_order_acq_rel)) {
        writePending.store(false, std::memory_order_release);
        return false;
    }

    while (writePending.load(std::memory_order_acquire)) {
        if (steady_clock::now() >= deadline || !GatewayServing(gw)) {
            // Take the write back unless the thread already took it; then it finishes and releases us.
            TVariable* self = this;
            // A failed exchange means the gateway thread has already taken the request; the loop
            // then keeps waiting until its FinishWrite clears writePending.
            if (gw->pendingWrite.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) {
                writePending.store(false, std::memory_order_release);
                return false;
            }
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    // A nonzero result from the device or gateway reports a failed write.
    return writeResult.load(std::memory_order_acquire) == 0;
}

} // namespace tolvane
