#pragma once

#include "dravik/field/ModelTables.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

// The live copy of one row of a module's variable table: value, validity, read and write states, and the value
// waiting to be written. The variables loop writes values and states while pages read them, so every such field
// is atomic; the definition, area, function codes, divisor and owner are fixed once the module has its model.
namespace dravik {

class TModule;
class TCommThread;

// The element name of a variable or a setting in the project file: lower case, blanks turned into "_".
QString XmlKeyName(const QString& name);

// Set by the pages that edit without the field: every value then counts as valid for display and for the
// divisor rule. Main thread writes; any thread reads.
extern std::atomic<bool> OfflineEditing;

class TVariable {
public:
    TVariable(const TVariableSpec* definition, TModule* owner);
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    const TVariableSpec* Spec;
    uint8_t Area;                   // Register & 0x7F
    uint8_t WriteFunction;          // 5 coils, 16 holding registers, 0 not writable
    uint8_t WriteMultipleFunction;  // 15 coils, 16 holding registers, 0 otherwise
    bool Optional;
    TVariable* Divisor = nullptr;   // resolved by TModule::SetModel
    TModule* Owner;

    std::atomic<bool> Valid{false};
    // 8 bytes laid out by kind: the 32-bit value in the low bits (kinds 1, 2), the bits of a double (kind 3),
    // one byte (kind 4).
    std::atomic<uint64_t> Value{0};
    std::atomic<bool> ReadOnce{false};
    std::atomic<int32_t> ReadState{0};      // 0 never read, 1 the last read succeeded, 2 it failed
    std::atomic<uint32_t> LastReadStatus{0};
    std::atomic<uint32_t> LastReadTick{0};
    std::atomic<uint64_t> PendingValue{0};  // same layout as Value
    std::atomic<int32_t> WriteState{0};     // 0 never written, 1 the last write succeeded, 2 it failed
    std::atomic<uint32_t> LastWriteStatus{0};

    QString GetName() const { return QString::fromLatin1(Spec->Name); }
    int32_t Kind() const { return Spec->Kind; }
    // Valid, or any value while OfflineEditing is set.
    bool CountsAsValid() const;

    // The value AND mask; a real value truncated toward zero through 64 bits (NaN or out of range: 0).
    int32_t GetInt(uint32_t mask = 0xFFFFFFFF) const;
    uint32_t GetUInt(uint32_t mask = 0xFFFFFFFF) const;
    double GetFloat() const;
    bool GetBool() const;

    // "%u", "%d", "%.*lf" with Decimals or "%u" of the byte, then a blank and the unit when both are non-empty;
    // notValid when the value does not count as valid. Numbers follow the C library's LC_NUMERIC.
    QString FormatValue(const QString& unit, const QString& notValid) const;
    // Reads the value with the C conversion of its kind; the number of fields read. Validity is not changed.
    int ParseValue(const QString& text);
    // As ParseValue after turning every "." into the C locale's decimal point (project files write ".").
    int SetFromText(const QString& text);
    // The value as the project file holds it: FormatValue without unit, "." as the decimal point whatever the
    // locale, and the empty text when the value is not valid.
    QString ToXmlText() const;
    // Stores a number in the layout of the kind and marks the value valid; nothing is sent.
    void Store(double value);
    // The other variable's value by its kind, and valid; or not valid (value kept) when the other is not valid
    // and OfflineEditing is clear.
    void Assign(const TVariable& other);

    // Bytes the variable takes in a register block.
    uint32_t ValueSize() const { return FormatValueSize(Spec->Format); }
    // Decodes the variable's words (host order); false when fewer than ValueSize bytes are available.
    bool DecodeRegisters(const uint16_t* words, uint32_t bytesAvailable);
    void DecodeBit(bool bit);
    void SetReadStatus(uint32_t status);
    void SetWriteStatus(uint32_t status);

    // The words of the pending value; their number (0-2).
    uint32_t EncodeWrite(uint16_t words[2]) const;
    uint8_t CoilValue() const { return uint8_t(PendingValue.load()); }

    // A value that does not fit the register format is refused (false) before anything is handed over or sent.
    // Without a thread the write goes through the running variables loop (false at once when none runs); with one
    // it is sent directly on that thread's client. True when the write succeeded.
    bool WriteInt(int32_t value, uint32_t mask, TCommThread* thread);
    bool WriteUInt(uint32_t value, uint32_t mask, TCommThread* thread);
    bool WriteBool(bool value);
    bool WriteData(uint64_t value, TCommThread* thread);
    bool WriteCurrent(TCommThread* thread);

    // The number of variables the loop reads from here now (the block's), 0 when none is due.
    uint32_t DueCount(uint32_t pollMask, bool readOnce) const;
    // Milliseconds from the tick now until the loop reads the block that starts here (0: due now); nullopt when it
    // is never read as things stand.
    std::optional<uint32_t> MsUntilDue(uint32_t pollMask, bool readOnce, uint32_t now) const;

    // The divisor's integer value when it counts as valid and is not 0; otherwise 1.
    int32_t DivisorValue() const;

private:
    // The words of a value in this variable's layout; false when it does not fit the format.
    bool EncodeValue(uint64_t bits, uint16_t words[2], uint32_t& count) const;
    bool WriteBits(uint64_t bits, TCommThread* thread);
};

// Doubles and their 8 bytes.
uint64_t DoubleBits(double value);
double BitsDouble(uint64_t bits);

} // namespace dravik
