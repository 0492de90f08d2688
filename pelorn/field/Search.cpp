/*
 * Finds meters on a communication channel and turns them into devices. SearchDevices starts a
 * TCommThread that frees itself. Its step walks either the page's address list or an M-Bus
 * secondary-address wildcard tree, probes each candidate, identifies it through service and
 * diagnostic sessions and appends one graded row to the page's TFieldStructure, reporting progress
 * codes through a synchronized callback. GetDevicesData re-reads chosen rows on a thread it waits
 * for. EvaluateFirmware and SetFieldDeviceStatus grade rows against the catalogue,
 * PairTwoPartDevices joins the adjacent halves of two-part meters, and CreateFromSearch builds the
 * project's devices from the rows.
 */
#include "pelorn/field/Search.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"

#include <cstring>
#include <memory>
#include <thread>

namespace pelorn {

const char* const FieldDeviceStatusKeys[8] = {"",           "IncompleteId", "OutdatedFw",   "NoResponseModel",
                                              "BusConflict", "AlienDevice", "InvalidModel", "InvalidFw"};

namespace {

constexpr int kNothingLeft = 0xFF00;    // every address or mask done
constexpr int kBusConflict = 1;         // M-Bus: acknowledged, but the identification reply was unusable
constexpr int kNoIdentification = 2;    // M-Bus: acknowledged, no identification reply
// The unit used for a meter selected by its secondary address, whose row address is 0.
constexpr uint8_t kSecondaryUnit = 253;

// A session answered with exception 16 is entered all the same.
bool SessionEntered(int result) { return result == mbOk || result == mbFunction + 16; }

bool IsTwoPart(const TModel* model) { return model && model->Spec && model->Spec->IsTwoPart(); }

void Report(TGetFieldStructureData& data, int code)
{
    // Each caller checks data.Abort after the report, so that is where an abort set by the page
    // takes effect.
    data.ProgressCode = code;
    platform::Thread::synchronize(data.Progress);
}

// One search: where it stands in the address list or the wildcard walk, and what the last identification read.
struct TSearch {
    TDevices* Devices = nullptr;
    TGetFieldStructureData* Data = nullptr;
    bool MBus = false;
    bool Tcp = false;
    size_t Position = 0;
    std::array<int, 8> Digits{0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};  // d0 the most significant; 0xF a wildcard
    // Index of the digit the walk is varying; the digits after it stay wildcards.
    int Varied = 0;
    char Manufacturer[4] = {};
    uint32_t Identification = 0;
    // Stays port failure unless the step reaches an end; the thread's end callback reports it.
    int EndCode = spPortFailure;
};

uint32_t MaskOf(const std::array<int, 8>& digits)
{
    // Packs four bits per digit with d0 highest: {1,2,F,F,F,F,F,F} gives 0x12FFFFFF.
    uint32_t mask = 0;
    for (int d : digits)
        mask = (mask << 4) | uint32_t(d);
    return mask;
}

// Step 1 of the walk: the next value of the varied digit, going up a digit when it passes 9. False when done.
bool AdvanceWalk(TSearch& s)
{
    int& p = s.Varied;
    // From all wildcards with Varied 0, the first mask is 0FFFFFFF. Carry example: {3,4,9,F,...}
    // with Varied 2 turns the 9 into 10, so Varied drops to 1 and that digit becomes 5, giving
    // {3,5,F,...}; the walk then varies digit 1. Passing 9 at digit 0 ends the walk.
    s.Digits[size_t(p)] = s.Digits[size_t(p)] == 0xF ? 0 : s.Digits[size_t(p)] + 1;
    while (s.Digits[size_t(p)] >= 10) {
        if (p == 0)
            return false;
        --p;
        ++s.Digits[size_t(p)];
    }
    for (size_t i = size_t(p) + 1; i < 8; ++i)
        s.Digits[i] = 0xF;
    return true;
}

// The next address of the list, announced with code 0; false when the list is done or the page aborted.
bool NextAddress(TSearch& s, uint8_t& address)
{
    TGetFieldStructureData& data = *s.Data;
    if (s.Position >= data.Addresses.size())
        return false;
    address = data.Addresses[s.Position++];
    data.CurrentAddress = address;
    data.CurrentSecondaryAddress = 0;
    // Clears the last identification, so a meter that gives none cannot inherit the previous
    // meter's manufacturer.
    s.Manufacturer[0] = 0;
    s.Identification = 0;
    Report(data, spProbe);
    return !data.Abort;
}

int NextModbusDevice(TSearch& s, TModbusClient& client)
{
    uint8_t address = 0;
    while (NextAddress(s, address)) {
        uint16_t value = 0;
        // Any other result, an exception reply included, is taken as a device at this address.
        const int result = client.ReadRegisters(address, 3, 0, 1, &value);
        if (IsPortFailure(result))
            return result;
        // A gateway's "target did not answer" is nobody too; on a serial line exception 11 is somebody's answer.
        if (result == mbShortReply || (s.Tcp && result == mbFunction + 11)) {
            Report(*s.Data, spNobody);
            continue;
        }
        return mbOk;
    }
    return kNothingLeft;
}

int NextPrimaryMeter(TSearch& s, TModbusMBusClient& client)
{
    uint8_t address = 0;
    while (NextAddress(s, address)) {
        // InitializeSlave is the probe: a short reply means nobody is there, and an answer is
        // followed by the identification read.
        int result = client.InitializeSlave(address);
        if (IsPortFailure(result))
            return result;
        if (result == mbShortReply) {
            Report(*s.Data, spNobody);
            continue;
        }
        result = client.ReadIdentification(address, s.Identification, s.Manufacturer);
        if (IsPortFailure(result))
            return result;
        if (result == mbShortReply)
            return kNoIdentification;
        // A reply that is neither OK nor short after an acknowledgement is classed as a bus
        // conflict.
        return result == mbOk ? mbOk : kBusConflict;
    }
    return kNothingLeft;
}

int NextSecondaryMeter(TSearch& s, TModbusMBusClient& client)
{
    TGetFieldStructureData& data = *s.Data;
    // Each pass selects every meter matching the mask. Silence moves the walk on, a clean
    // identification yields that meter, and anything else narrows the mask.
    while (AdvanceWalk(s)) {
        for (;;) {
            const uint32_t mask = MaskOf(s.Digits);
            data.CurrentSecondaryAddress = mask;
            Report(data, spProbeMask);
            if (data.Abort)
                return kNothingLeft;
            int result = client.SelectSlave(mask);
            if (IsPortFailure(result))
                return result;
            if (result == mbShortReply)
                break;
            s.Manufacturer[0] = 0;
            s.Identification = 0;
            result = client.ReadIdentification(kSecondaryUnit, s.Identification, s.Manufacturer);
            if (IsPortFailure(result))
                return result;
            if (result == mbOk) {
                // The identification number the meter sent replaces the mask, and Identify opens
                // the device by it.
                data.CurrentAddress = 0;
                data.CurrentSecondaryAddress = s.Identification;
                return mbOk;
            }
            // Several meters answer this mask: fix the varied digit and vary the next one.
            if (s.Varied == 7)
                break;
            ++s.Varied;
            s.Digits[size_t(s.Varied)] = 0;
            for (size_t i = size_t(s.Varied) + 1; i < 8; ++i)
                s.Digits[i] = 0xF;
        }
    }
    return kNothingLeft;
}

TFieldDevice& AppendRow(TFieldStructure& result, int32_t cls, int32_t status, uint8_t address, uint32_t secondary)
{
    // SearchStep stops at MaxRows before each step, and each step appends at most one row, so
    // Count stays within Rows.
    TFieldDevice& row = result.Rows[size_t(result.Count++)];
    // The slot is reset so nothing from an earlier search remains in it.
    row = TFieldDevice();
    row.Class = cls;
    row.Status = status;
    row.Address = address;
    row.SecondaryAddress = secondary;
    return row;
}

// Object code, model, product name, id code and versions of a device in its sessions, graded and counted; then
// the service session is left.
void ReadIdentity(const TDevices& devices, TModbusClient& client, uint8_t unit, TFieldDevice& row,
                  TFieldStructure& result)
{
    // Each read stands alone: a failed read leaves its field at the reset value, and the other
    // reads are still tried.
    uint16_t objectCode = 0;
    if (client.ReadObjectCode(unit, objectCode) == mbOk)
        row.ObjectCode = objectCode;
    row.Model = Models.Find(row.ObjectCode);
    QString name;
    if (client.ReadProductName(unit, name) == mbOk)
        row.ProductName = name;
    uint32_t idCode = 0;
    if (client.ReadIdCode(unit, idCode) == mbOk)
        row.IdCode = idCode;
    uint32_t versions[3] = {};
    int count = 3;
    if (client.ReadVersions(unit, versions, count) == mbOk) {
        // The top byte of the first version word is the firmware id, and each version keeps its
        // low 24 bits; 0x00010203 is 1.2.3.
        row.FirmwareId = uint8_t(versions[0] >> 24);
        row.FirstVersion = versions[0] & 0xFFFFFF;
        row.FirmwareVersion = versions[1] & 0xFFFFFF;
        row.ThirdVersion = versions[2] & 0xFFFFFF;
        devices.EvaluateFirmware(row);
        if (row.Flags & ffUpgradeOffered)
            ++result.UpgradeCount;
    }
    // Firmware is graded only when the versions were read, but the status is set either way.
    TDevices::SetFieldDeviceStatus(row);
    if (row.Status < fdsNoResponse)
        ++result.GoodCount;
    // Called even when some reads failed.
    client.ExitServiceSession(unit);
}

void Identify(TSearch& s, TModbusClient& client)
{
    TGetFieldStructureData& data = *s.Data;
    TFieldStructure& result = *data.Result;
    Report(data, spProbe);
    int code = spNobody;
    const uint8_t address = data.CurrentAddress;
    const uint32_t secondary = data.CurrentSecondaryAddress;
    // Address 0 marks a meter found by secondary address; once OpenDevice has selected it, it is
    // addressed as unit 253.
    const uint8_t unit = address != 0 ? address : kSecondaryUnit;

    bool prepared = true;
    if (s.MBus) {
        // Only the meters of these makers know the switch to Modbus.
        const bool ours = !std::strcmp(s.Manufacturer, "HVN") || !std::strcmp(s.Manufacturer, "KRT") ||
                          !std::strcmp(s.Manufacturer, "ZBW");
        // On M-Bus the device must also open. On Modbus the open result is ignored, and the
        // sessions decide.
        prepared = ours && client.OpenDevice(address, secondary, 1, true) == mbOk;
    } else {
        client.OpenDevice(address, secondary, 1, true);
    }
    int cls = 2;
    if (prepared) {
        int r = client.EnterServiceSession(unit);
        if (SessionEntered(r))
            r = client.EnterDiagnosticSession(unit);
        // Class 1 means both sessions were entered. Class 0 is no answer (a short reply or
        // exception 11) and gets no row. Class 2 is any other answer, or an M-Bus meter that was
        // not prepared, and becomes an alien-device row.
        cls = SessionEntered(r) ? 1 : (r == mbShortReply || r == mbFunction + 11) ? 0 : 2;
    }
    if (cls != 0) {
        TFieldDevice& row = AppendRow(result, cls, cls == 2 ? fdsAlienDevice : fdsOk, address, secondary);
        if (cls == 1)
            ReadIdentity(*s.Devices, client, unit, row, result);
        else
            row.ProductName = s.Manufacturer[0] ? QString::asprintf("%.3s-%08X", s.Manufacturer, s.Identification)
                                                : QStringLiteral("-");
        // The code sent with the final report tells the page whether a good row, a bad row or
        // nothing was added.
        code = row.Status < fdsNoResponse ? spGoodRow : spBadRow;
    }
    if (prepared) {
        // Closed whenever prepared, which on Modbus is always; M-Bus waits 10 ms after closing.
        client.CloseDevice(unit, 1);
        if (s.MBus)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Report(data, code);
}

bool SearchStep(TSearch& s, TCommThread& thread)
{
    TGetFieldStructureData& data = *s.Data;
    TFieldStructure& result = *data.Result;
    // Each run starts with an empty result and a cleared abort flag.
    result.Count = 0;
    result.GoodCount = 0;
    result.UpgradeCount = 0;
    data.Abort = false;
    TModbusClient* client = thread.Client();
    if (!client || !client->IsOpen()) {
        s.EndCode = spPortFailure;
        return true;
    }
    auto* mbus = dynamic_cast<TModbusMBusClient*>(client);
    // Secondary walking needs both an M-Bus client and the channel's secondary-addressing setting.
    const bool walk = mbus && thread.Params().SecondaryAddressing;
    int r = kNothingLeft;
    for (;;) {
        r = !mbus ? NextModbusDevice(s, *client) : walk ? NextSecondaryMeter(s, *mbus) : NextPrimaryMeter(s, *mbus);
        if (IsPortFailure(r) || r == kNothingLeft || data.Abort)
            break;
        // Checked before this step's row is added; reaching the limit ends the search as done, not
        // as a failure.
        if (result.Count >= TFieldStructure::MaxRows) {
            CommLog("Result set full: search stopped after %d rows", TFieldStructure::MaxRows);
            r = kNothingLeft;
            break;
        }
        // M-Bus probes that found someone without a usable identification get a row directly, with
        // no session attempt.
        if (r == kBusConflict)
            AppendRow(result, 3, fdsBusConflict, data.CurrentAddress, data.CurrentSecondaryAddress);
        else if (r == kNoIdentification)
            AppendRow(result, 2, fdsAlienDevice, data.CurrentAddress, data.CurrentSecondaryAddress);
        else
            Identify(s, *client);
    }
    // Abort wins over the other endings; apart from reaching the end, a port failure is the only
    // other way out of the loop.
    s.EndCode = data.Abort ? spAborted : r == kNothingLeft ? spDone : spPortFailure;
    // Pairing relies on consecutive Modbus addresses, so M-Bus searches skip it; there,
    // CreateFromFieldDevice makes both parts from one row.
    if (!s.MBus)
        TDevices::PairTwoPartDevices(result);
    return true;
}

} // namespace

void TDevices::SearchDevices(const TModbusClientParams& channel, TGetFieldStructureData* data)
{
    CommLog("SEARCH DEVICES (channel=%s)", qUtf8Printable(channel.GetDescription()));
    // Shared by both callbacks, so the search state lives as long as the thread that uses it.
    auto search = std::make_shared<TSearch>();
    search->Devices = this;
    search->Data = data;
    search->MBus = channel.Protocol == TModbusClientParams::MBus;
    search->Tcp = channel.Protocol == TModbusClientParams::ModbusTcp;
    // Frees itself after the final report; the page may drop data during that report. The end line goes first:
    // the page starts its next pass from that report, and that pass's begin line must follow it.
    new TCommThread(
        channel, true, false,
        [search](TCommThread&, void*) {
            CommLog("END OF SEARCH DEVICES\n");
            Report(*search->Data, search->EndCode);
        },
        nullptr, [search](TCommThread& thread, void*) { return SearchStep(*search, thread); });
}

void TDevices::GetDevicesData(const TModbusClientParams& channel, TGetFieldInfoData* data)
{
    CommLog("GET DEVICES DATA (channel=%s)", qUtf8Printable(channel.GetDescription()));
    const bool mbus = channel.Protocol == TModbusClientParams::MBus;
    TCommThread thread(
        channel, false, false, [](TCommThread&, void*) { CommLog("END OF GET DEVICE DATA\n"); }, nullptr,
        [this, data, mbus](TCommThread& t, void*) {
            TFieldStructure& result = *data->Result;
            TModbusClient* client = t.Client();
            // Rows are re-read in the order given, and an index outside the result is skipped.
            for (const int32_t index : data->Rows) {
                if (index < 0 || index >= result.Count)
                    continue;
                TFieldDevice& row = result.Rows[size_t(index)];
                // The row's share of GoodCount and UpgradeCount is taken back first, because
                // ReadIdentity counts it again; a repeated index therefore stays counted once.
                if (row.Status < fdsNoResponse)
                    --result.GoodCount;
                if (row.Flags & ffUpgradeOffered)
                    --result.UpgradeCount;
                const uint8_t address = row.Address;
                const uint32_t secondary = row.SecondaryAddress;
                // Reset keeping only the addresses, so a failed re-read leaves no stale identity
                // behind.
                row = TFieldDevice();
                row.Address = address;
                row.SecondaryAddress = secondary;
                const uint8_t unit = address != 0 ? address : kSecondaryUnit;
                bool prepared = false;
                int r = mbNotOpen;
                if (client && client->IsOpen()) {
                    // Here the open must succeed on every protocol; a failure at any stage marks
                    // the row as not responding.
                    r = client->OpenDevice(unit, secondary, 3, false);
                    prepared = r == mbOk;
                    if (prepared) {
                        r = client->EnterServiceSession(unit);
                        if (SessionEntered(r))
                            r = client->EnterDiagnosticSession(unit);
                    }
                }
                if (!prepared || !SessionEntered(r))
                    row.Status = fdsNoResponse;
                else
                    ReadIdentity(*this, *client, unit, row, result);
                if (prepared)
                    client->CloseDevice(unit, 3);
            }
            if (!mbus)
                PairTwoPartDevices(result);
            return true;
        });
    // The caller blocks until the step has run, so the rows are final when this returns.
    thread.waitFor();
}

void TDevices::CreateFromSearch(const TFieldStructure& result, bool onlyGood)
{
    Channel = result.Channel;
    // Existing devices are dropped first, and the channel is taken from the result, not from the
    // current project.
    ClearDevices(true);
    for (int i = 0; i < result.Count; ++i) {
        const TFieldDevice& row = result.Rows[size_t(i)];
        // Rows with no known model never become devices; with onlyGood, rows whose Status is
        // fdsNoResponse or above are skipped as well.
        if ((onlyGood && row.Status >= fdsNoResponse) || !row.Model)
            continue;
        TDevice* made[2] = {};
        TDevice::CreateFromFieldDevice(row, Channel, made);
        for (TDevice* device : made)
            if (device)
                AddDevice(device, true);
    }
    Modified = true;
    LoadedFromFile = false;
    // The Modbus table is set from the channel only for channels other than M-Bus.
    if (Channel.Protocol != TModbusClientParams::MBus)
        SetModbusTable(Channel);
}

void TDevices::EvaluateFirmware(TFieldDevice& row) const
{
    uint32_t flags = 0;
    if (row.FirmwareVersion != 0)
        flags |= ffVersionRead;
    // A result of -1 (unknown model, no registered firmware or another firmware id) sets no
    // comparison flags.
    const int comparison = row.Model ? row.Model->CheckFirmware(row.FirmwareId, row.FirmwareVersion) : -1;
    if (comparison >= 0)
        flags |= ffRegistered;
    if (comparison == 1)
        flags |= ffUpToDate;
    if (comparison == 0)
        flags |= ffOlder;
    if (row.Model && row.Model->Spec && row.Model->Spec->NoUpgrade)
        flags |= ffNoUpgrade;
    // An upgrade is offered for registered firmware that is upgradable and older, or for any
    // registered firmware when ForceFwUpgrade is set. Example: registered 1.2.0 and a meter at
    // 1.1.5 with the same id give registered, older and offered.
    if ((flags & ffRegistered) && !(flags & ffNoUpgrade) && ((flags & ffOlder) || ForceFwUpgrade.load()))
        flags |= ffUpgradeOffered;
    // Flags are ORed in, so a caller that re-grades a row must reset it first, as GetDevicesData
    // does.
    row.Flags |= flags;
}

void TDevices::SetFieldDeviceStatus(TFieldDevice& row)
{
    // The first match wins: unknown model, then unreadable firmware, then outdated firmware;
    // otherwise Status is left as it was.
    if (!row.Model)
        row.Status = fdsInvalidModel;
    else if (row.FirmwareId == 0 || row.FirmwareVersion == 0)
        row.Status = fdsInvalidFw;
    else if (row.Flags & ffOlder)
        row.Status = fdsOutdatedFw;
}

void TDevices::PairTwoPartDevices(TFieldStructure& result)
{
    int i = 0;
    while (i < result.Count) {
        TFieldDevice& row = result.Rows[size_t(i)];
        TFieldDevice* next = i + 1 < result.Count ? &result.Rows[size_t(i + 1)] : nullptr;
        // Two adjacent rows form a pair when they share a two-part model and the second address is
        // the first plus one in 8 bits, so 255 is followed by 0.
        if (row.Model && next && next->Model == row.Model && IsTwoPart(row.Model) &&
            next->Address == uint8_t(row.Address + 1)) {
            row.Part = 1;
            next->Part = 2;
            // The meter is upgraded through its first part.
            if ((next->Flags & ffUpgradeOffered) && result.UpgradeCount > 0) {
                // Every flag of the second part is cleared, and one offer is taken off the count.
                next->Flags = 0;
                --result.UpgradeCount;
            }
            i += 2;
            continue;
        }
        // A two-part meter without its partner row counts as part 1, and a good one is marked as
        // incompletely identified.
        if (IsTwoPart(row.Model)) {
            row.Part = 1;
            if (row.Status < fdsNoResponse)
                row.Status = fdsIncompleteId;
        }
        ++i;
    }
}

int TDevice::CreateFromFieldDevice(const TFieldDevice& row, const TModbusClientParams& channel, TDevice* out[2])
{
    const bool mbus = channel.Protocol == TModbusClientParams::MBus;
    // On M-Bus one row stands for the whole two-part meter, so both parts are made here; a Modbus
    // search lists each part as its own row.
    const int count = IsTwoPart(row.Model) && mbus ? 2 : 1;
    int made = 0;
    out[0] = out[1] = nullptr;
    for (int i = 0; i < count; ++i) {
        uint8_t modbus = row.Address;
        uint8_t primary = 0;
        uint32_t secondary = 0;
        // With secondary addressing, both parts get primary 253, the row's secondary address and
        // Modbus units 253 and 254. With primary M-Bus addressing, address 5 gives Modbus 5 and 6,
        // both on primary 5. On Modbus, the row's address and part are used as found.
        if (mbus && channel.SecondaryAddressing) {
            primary = kSecondaryUnit;
            secondary = row.SecondaryAddress;
            modbus = uint8_t(kSecondaryUnit + i);
        } else if (mbus) {
            primary = row.Address;
            modbus = uint8_t(row.Address + i);
        }
        TDevice* device = Create(QString(), row.Model, modbus, primary, secondary, count == 2 ? i + 1 : row.Part);
        // Devices that Create refuses are left out, and the return value counts only the devices
        // made.
        if (device) {
            device->IdCode = row.IdCode;
            device->ProductName = row.ProductName;
            out[made++] = device;
        }
    }
    return made;
}

} // namespace pelorn
