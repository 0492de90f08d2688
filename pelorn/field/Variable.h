#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace pelorn {

class TCommThread;
class TDevice;

// Register formats of TVariableSpec::Format. 32-bit formats put the high word in the first register.
enum TVariableFormat : int32_t {
    vfBit = 0,
    vfUInt16 = 1,
    vfInt16 = 2,
    vfSignMagnitude16 = 3,  // bit 15 the sign
    vfUInt32 = 4,
    vfInt32 = 5,
    vfSignMagnitude32 = 6,  // bit 31 the sign
    vfDerived = 7,          // no register
    vfGap1 = 8,             // vfGap1 + n - 1: a run of n skipped registers, n = 1..10
    vfGap10 = 17,
};

// The format of a placeholder of n registers.
constexpr int32_t GapFormat(int registers) { return vfGap1 + registers - 1; }

// Value types of TVariableSpec::ValueType.
enum TValueType : int32_t { vtNone = 0, vtUInt = 1, vtInt = 2, vtDouble = 3, vtByte = 4 };

// Register groups of TVariableSpec::PollGroups.
enum TPollGroup : uint32_t {
    pgMeasurements = 0x2,
    pgEnergies = 0x4,
    pgThd = 0x8,
    pgHarmonics = 0x10,
    pgConfiguration = 0x100,
    pgAll = 0xFFFF,
};

// Bit 7 of a read function: the meter may lack the row's registers.
constexpr uint8_t kOptionalRead = 0x80;

// One row of a family's register table; constant data.
struct TVariableSpec {
    const char16_t* Name;    // also the key in the device's name map and in the project file; "-" a placeholder
    int32_t ValueType;       // TValueType
    int32_t Decimals;        // digits after the point when a double value is shown
    double Scale;            // the value of one unit of the raw register number
    uint8_t ReadFunction;    // Modbus function 1-4 in bits 0-6, kOptionalRead in bit 7; 0 never read
    uint16_t Register;       // register or bit address
    int32_t Format;          // TVariableFormat
    int32_t BlockCount;      // on a block's first row the rows read with one request; 0 elsewhere
    uint32_t Interval;       // seconds between reads when the poll flags do not select the row; 0 = not read
    uint32_t PollGroups;     // TPollGroup mask; 0 = none
    uint32_t FocusInterval;  // seconds between reads when the poll flags share a bit with PollGroups
    uint32_t WriteDelay;     // milliseconds to wait after a write
    uint32_t Saved;          // bit 0: the value is stored in the project file
};

// The 8 bytes of a value, read as its TVariableSpec's value type says.
struct TVariableValue {
    uint64_t Bits = 0;

    uint32_t UInt() const { return uint32_t(Bits); }
    int32_t Int() const { return int32_t(uint32_t(Bits)); }
    double Double() const;
    uint8_t Byte() const { return uint8_t(Bits); }

    static TVariableValue FromUInt(uint32_t v) { return {v}; }
    static TVariableValue FromInt(int32_t v) { return {uint32_t(v)}; }
    static TVariableValue FromDouble(double v);
    static TVariableValue FromByte(uint8_t v) { return {v}; }

    friend bool operator==(const TVariableValue&, const TVariableValue&) = default;
};

// What a variable holds besides its row, as one consistent copy.
struct TVariableState {
    uint8_t Valid = 0;            // the value holds a reading (or a written value) the meter reported available
    TVariableValue Value;
    uint8_t ReadInPass = 0;       // set by a good read, cleared when a loop pass starts over
    int32_t ReadStatus = 0;       // 0 never read, 1 the last read was good, 2 it failed
    int32_t LastReadResult = 0;   // result code of the last read; 0 good
    uint32_t LastReadTime = 0;    // millisecond tick of the last read, good or not
    TVariableValue ValueToWrite;
    int32_t WriteStatus = 0;      // 0 never written, 1 the last write was good, 2 it failed
    int32_t LastWriteResult = 0;
};

// One live value of a meter, built from one row of its family's register table. The variables loop writes it
// while the main thread reads it: every change happens under the variable's own lock, so a reader sees value,
// valid flag, statuses and time of one update together. A writer that makes several changes that belong
// together (decode, family rules, read result) holds a TUpdate around them.
class TVariable {
public:
    TVariable(const TVariableSpec* spec, TDevice* device);
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    // Holds the variable's lock: readers see the changes made meanwhile at once, when it ends. Only the thread
    // that writes the variables takes one (the family rules lock other variables meanwhile); readers never nest.
    class TUpdate {
    public:
        explicit TUpdate(const TVariable& variable) : m_lock(variable.m_mutex) {}

    private:
        std::lock_guard<std::recursive_mutex> m_lock;
    };

    const TVariableSpec* const Spec;
    const uint8_t ReadFunction;   // 1-4, without the optional bit
    const uint8_t WriteFunction;  // 5 for coils, 16 for holding registers, 0: cannot be written
    const uint8_t Optional;       // kOptionalRead, or 0
    TDevice* const Device;

    QString Name() const { return QString::fromUtf16(Spec->Name); }

    TVariableState GetState() const;
    bool IsValid() const;

    // The value by its value type, ANDed with mask: the integer, a double truncated toward zero, the byte; 0 for
    // placeholders. The valid flag is not looked at.
    int32_t GetInt(int32_t mask = -1) const;
    uint32_t GetUInt(uint32_t mask = 0xFFFFFFFFu) const;
    double GetFloat() const;

    // notAvailable when not valid; otherwise the value ("%u", "%d", or "%.*lf" with the row's decimals, numbers
    // with the C library's decimal separator) and, when both are not empty, a blank and unit.
    QString FormatValue(const QString& unit, const QString& notAvailable) const;
    // The same readings of a copy taken with GetState, for a reader that needs its parts to agree.
    uint32_t UIntOf(const TVariableValue& value, uint32_t mask = 0xFFFFFFFFu) const;
    double FloatOf(const TVariableValue& value) const;
    QString FormatState(const TVariableState& state, const QString& unit, const QString& notAvailable) const;

    // Bytes the row takes in the register map (0 for bits and derived rows).
    int GetByteSize() const;
    static int ByteSizeOf(int32_t format);

    // 0, or the row's block count when the variable is due now: with allOnce, until it has been read well once in
    // the pass; else at the focus interval when pollFlags meet its groups, otherwise at its interval.
    int32_t IsDue(uint32_t pollFlags, bool allOnce) const;
    // Milliseconds from the tick now until IsDue turns the row's block count (0: due now); none when the row heads
    // no block or is not due again under these flags until a pass starts over.
    std::optional<uint32_t> MsUntilDue(uint32_t pollFlags, bool allOnce, uint32_t now) const;

    // Takes the value from the registers read (wire order, high byte first), length bytes from there. False when
    // fewer bytes than the row's size are left; then nothing changes.
    bool Decode(const uint8_t* bytes, int length);
    // A bit row is always valid; a byte-valued one stores the bit. Always true.
    bool DecodeBit(bool bit);
    // The registers of the value to write, GetByteSize() bytes in wire order.
    void Encode(uint8_t* out) const;

    void SetReadResult(int32_t result);
    void SetWriteResult(int32_t result);
    void ClearReadInPass();

    // For the family rules: a derived value, stored by the value type and made valid; or the valid flag cleared
    // (the value stays).
    void SetUInt(uint32_t value);
    void SetFloat(double value);
    void SetNotValid();
    void SetValueToWrite(TVariableValue value);
    // After a good write: the value to write becomes the value, and valid.
    void TakeValueToWrite();

    // Writes value into the bits of mask, the other bits keeping the current value: with a thread at once on it
    // (the device is not opened), without one through the owning device set's running variables loop. A mask
    // that leaves bits of the register to a value never read is refused. True when the write succeeded.
    bool WriteBits(uint32_t value, uint32_t mask, TCommThread* thread);
    // As WriteBits, writing the whole value.
    bool WriteFloat(double value, TCommThread* thread);

private:
    TVariableValue Value() const;  // under m_mutex
    void StoreNumber(double value);  // by value type; under m_mutex
    TVariableValue ValueOfType(double value) const;
    bool Write(TVariableValue toWrite, TCommThread* thread);

    mutable std::recursive_mutex m_mutex;
    TVariableState m_state;  // guarded by m_mutex
};

// The text the live pages show for a value that is missing or not valid; fetched once at start-up, before a
// language is chosen.
const QString& NotAvailableText();

} // namespace pelorn
