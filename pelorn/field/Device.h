#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QDomElement;

namespace pelorn {

class TCommThread;
class TDevices;
struct TFieldDevice;
struct TModbusClientParams;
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

    // One pass of the variables loop over this device, on the loop's thread: serves a write handed over, reads
    // every due block with one request, keeps the device opened on the client only for the pass. startPass
    // clears the read-in-this-pass marks first. True when the thread was asked to terminate meanwhile.
    bool Poll(TCommThread& thread, bool allOnce, bool startPass);
    // The block of count variables from Variables[first]: up to 3 attempts, fewer after a port failure; an
    // optional block the meter lacks (exception 1 or 2) leaves its variables not valid and counts as good.
    int ReadRegisterBlock(TCommThread& thread, size_t first, int count);
    int ReadBitBlock(TCommThread& thread, size_t first, int count);
    // Writes the variable's value to write: up to 3 attempts; on success it becomes the value.
    int WriteVariable(TCommThread& thread, TVariable* variable);
    int WriteRegisters(TCommThread& thread, TVariable* variable);
    int WriteCoil(TCommThread& thread, TVariable* variable);
    // 1 also notes now as the last good exchange.
    void SetCommStatus(int32_t status);
    // Prepares the meter on the thread's client (M-Bus: selects and switches it to Modbus), unless it counts as
    // opened and was heard from within the last 60 s.
    int Open(TCommThread& thread);
    // Ends the preparation; a device not heard from for 60 s is left as it is and opened again next time.
    int Close(TCommThread& thread);

    // The devices of a search row on the search's channel into out (two for a two-part model over M-Bus, null
    // where none could be made); returns how many were made. Each gets the default name, the row's id code and
    // product name.
    static int CreateFromFieldDevice(const TFieldDevice& row, const TModbusClientParams& channel, TDevice* out[2]);

    // Fills the project file's "item" element; the channel's protocol is the owning device set's.
    void SaveToXml(QDomElement& item) const;
    // The device of a project file's "item" element on a channel of the protocol; throws ProjectFileError on a
    // bad model or address. The M-Bus addresses are read only on an M-Bus channel, where they are written.
    static TDevice* CreateFromXml(const QDomElement& item, int32_t protocol);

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
    // The device set that holds the device (its pending-write slot and channel); set when it joins the list.
    TDevices* Owner = nullptr;

private:
    // A table's rows by name, made once per table and shared by every device built from it: a project of
    // thousands of meters would otherwise hold a map of every name for each.
    using TNameIndex = std::map<QString, size_t>;
    static const TNameIndex& NameIndexOf(const TVariableSpec* table, int count);
    // Each table added: its first variable's place in Variables and its index.
    std::vector<std::pair<size_t, const TNameIndex*>> m_tables;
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
