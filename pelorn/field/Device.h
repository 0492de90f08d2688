#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pelorn {

class TModel;
class TVariable;
struct TVariableSpec;

// One meter of the project: its catalogue model, its address on the channel, what the search read from it, and
// one variable per row of its family's register table. The variables loop writes the communication fields and
// the variables while the main thread reads them; the atomics and the variables' own locks keep that sound.
class TDevice {
public:
    // The device of the family class the model's spec names; null for a null model, a model without spec or an
    // unknown family. Only the two-part family keeps part; the others store 0.
    static TDevice* Create(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
                           uint32_t mbusSecondaryAddress, int32_t part);

    // An empty name gives the default name in the language selected now ("Device #%s" of the address text).
    TDevice(const QString& name, TModel* model, uint8_t modbusAddress, uint8_t mbusPrimaryAddress,
            uint32_t mbusSecondaryAddress, int32_t part);
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The power-integration times in minutes that the configuration page offers, ending with -1.
    virtual const int32_t* GetPowerIntegrationTimes() const;
    // The largest run-hours threshold the configuration page accepts, and the unit shown beside it.
    virtual float GetRunHoursThresholdMax() const;
    virtual QString GetRunHoursThresholdUnit() const;
    // Runs on the loop's thread after a numeric variable of this device was read: derives KTA and KTV.
    virtual void VariableRead(TVariable* variable);

    // Appends one variable per row, in order, and enters each in the name map (a later row of one name wins).
    void AddVariables(const TVariableSpec* table, int count);
    // The variable of exactly that name (case-sensitive); null when there is none.
    TVariable* GetVariable(const QString& name) const;

    QString GetAddressText(bool padded) const;
    // The product name read from the device, else the catalogue model's name.
    QString GetModelName() const;
    uint8_t GetUnitId() const { return ModbusAddress; }

    TModel* const Model;                    // not owned
    std::atomic<uint32_t> PollFlags{0};     // groups the loop reads at their focus interval
    std::atomic<int32_t> CommStatus{0};     // 0 no block read yet, 1 last block exchange good, 2 failed
    std::atomic<uint32_t> LastGoodExchange{0};  // tick of the last good exchange or opening
    std::atomic<uint8_t> OpenFlag{0};
    QString Name;                           // changed by the configuration page on the main thread
    const uint8_t ModbusAddress;
    const uint8_t MBusPrimaryAddress;       // 0 none; 253 reached by the secondary address
    const uint32_t MBusSecondaryAddress;    // 0 none
    const int32_t Part;                     // 0 a whole meter; 1 or 2 a part of a two-part model
    uint32_t IdCode = 0;
    QString ProductName;
    std::vector<std::unique_ptr<TVariable>> Variables;  // in table order

private:
    std::map<QString, TVariable*> m_names;
};

// The text of a device address: the Modbus address without M-Bus addresses (padded: three digits), else the
// secondary address in eight hexadecimal digits or the primary address, with "-part" for a part.
QString FormatDeviceAddress(uint8_t modbusAddress, uint8_t mbusPrimaryAddress, uint32_t mbusSecondaryAddress,
                            int32_t part, bool padded);
// "%04hX-%04hX" of the high and low halves.
QString FormatIdCode(uint32_t idCode);
// Orders devices by their padded address texts, ordinal: negative, zero or positive.
int CompareDevicesByAddress(const TDevice* a, const TDevice* b);

} // namespace pelorn
