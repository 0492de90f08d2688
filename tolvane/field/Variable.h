#pragma once

#include "tolvane/field/VariableDef.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace tolvane {

class TSensor;

// The current UTC time as a date-time double: days since 1899-12-30, time of day as the fraction.
double UtcNow();

// One quantity of a device, built from one row of its family's table. Values, validity, status and times are
// written by the gateway's communication thread and read by pages and the recorder without a lock, so every field
// they share is an atomic; a reader may see a value from just before or just after a concurrent store.
class TVariable {
public:
    TVariable(const TVariableDef* def, TSensor* owner);
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    // Bytes of a register value of the format (0 for formats without registers and for -1).
    static uint32_t FormatSize(int32_t format);

    QString Name() const;
    QString UnitText() const;
    uint32_t ValueSize() const;

    // The row's attributes with format -1 resolved through the owning device.
    int32_t Format() const;
    uint8_t ReadFunction() const;
    uint16_t RegisterAddress() const;
    double Scale() const;

    uint32_t GetUInt(uint32_t mask = 0xFFFFFFFFu) const;
    int32_t GetInt(int32_t mask = -1) const;
    double GetFloat() const;
    bool GetBool() const;
    void Assign(const TVariable& source);
    int ReadState() const;

    // Derived values: stored in the variable's own value type and marked valid; status and times stay.
    void SetUInt(uint32_t v);
    void SetInt(int32_t v);
    void SetFloat(double v);
    void SetBool(bool v);
    void SetInvalid();

    QString FormatValue(const QString& unit = QString()) const;
    QString CsvText() const;

    // Rows to read now starting with this one, or 0.
    uint32_t DueCount(uint32_t focusMask, bool isEqSensor) const;
    // Milliseconds from now (a tick count) until DueCount turns non-zero: 0 when it is already, kNeverDue when
    // it never will with this focus.
    uint32_t DueIn(uint32_t focusMask, bool isEqSensor, uint32_t now) const;
    static constexpr uint32_t kNeverDue = 0xFFFFFFFFu;

    // naMode -1 marks an absent optional row: stamped as read, not valid.
    bool DecodeRegisters(const uint16_t* words, uint32_t bytesLeft, int32_t naMode);
    void DecodeBit(bool bit, int32_t naMode);
    void SetStatus(int32_t result);

    // Page side of the write handshake (main thread); true when the device acknowledged the write.
    bool WriteUInt(uint32_t value, uint32_t mask);
    bool WriteInt(int32_t value, int32_t mask);
    bool WriteBool(bool b);

    // Thread side: the register words (ValueSize() / 2 of them) or the coil byte of writeValue.
    void EncodeWrite(uint16_t* words) const;
    uint8_t WriteBit() const;
    // Called by the thread once the write is done: keeps the value on success, then releases the page.
    void FinishWrite(int32_t result);

    static constexpr uint32_t kWriteTimeoutMs = 10000;

    const TVariableDef* def;
    TSensor* owner;
    std::atomic<bool> valid;
    std::atomic<uint64_t> value;  // bit pattern: u32/i32/bool in the low bits, double as its IEEE bits
    std::atomic<bool> busy;
    std::atomic<bool> seen;
    std::atomic<int32_t> status;
    std::atomic<double> readTime;
    std::atomic<uint32_t> readTick;
    uint64_t writeValue;  // same encoding as value; published to the thread through the gateway's slot
    std::atomic<bool> writePending;
    std::atomic<int32_t> writeResult;

private:
    // The read interval in seconds under this focus; 0 when the row is not read.
    uint32_t Interval(uint32_t focusMask, bool isEqSensor) const;
    void StoreBits(uint64_t bits);
    void StoreValue(double v);
    void Stamp();
};

} // namespace tolvane
