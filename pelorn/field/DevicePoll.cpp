// The device's part of the variables loop: polling its blocks and writing its variables.

#include "pelorn/field/Communic.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace pelorn {

namespace {

// Tries per request; the same count is also handed to OpenDevice and CloseDevice as their retry
// count.
constexpr int kAttempts = 3;
// How long an open device is trusted. Open skips the selection and switch while the last good
// exchange is younger than this, and Close skips the switch back once it is older.
constexpr uint32_t kOpenHoldMs = 60000;

// A meter without an optional block's registers answers illegal function or illegal data address.
bool LacksOptionalBlock(int result) { return result == mbFunction + 1 || result == mbFunction + 2; }

// Up to kAttempts tries, ended early by success, a port failure or the block's tolerated answer.
template <typename Op>
int Attempts(Op op, bool optional)
{
    // Holds the last try's code. An optional block answered with illegal data address stops after
    // one call, while three timeouts make three calls and return the third.
    int result = mbOk;
    for (int i = 0; i < kAttempts; ++i) {
        result = op();
        if (result == mbOk || IsPortFailure(result) || (optional && LacksOptionalBlock(result)))
            break;
    }
    return result;
}

// A good write makes the written value the variable's, with the family's rules as after a read (KTA follows a
// written *KTA); then the row's write delay passes before the next request.
int WriteDone(TVariable* variable, int result)
{
    {
        // The braces end this update before the write delay, so the delay is spent outside it.
        TVariable::TUpdate update(*variable);
        if (result == mbOk) {
            variable->TakeValueToWrite();
            if (variable->Device)
                variable->Device->VariableRead(variable);
        }
        variable->SetWriteResult(result);
    }
    // The unsigned tick difference keeps the wait right across a wrap of the tick count, and a
    // WriteDelay of 0 skips the wait.
    const uint32_t end = platform::tickCount();
    while (platform::tickCount() - end < variable->Spec->WriteDelay)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
}

} // namespace

void TDevice::SetCommStatus(int32_t status)
{
    // Status 1 marks a good exchange and restarts the hold window that Open and Close use. Status
    // 2 (from Poll) leaves the last good tick as it was.
    CommStatus.store(status, std::memory_order_release);
    if (status == 1)
        LastGoodExchange.store(platform::tickCount(), std::memory_order_release);
}

int TDevice::Open(TCommThread& thread)
{
    // Within the hold window the device is taken to be still in Modbus mode, and no frame is sent.
    if (OpenFlag.load() && platform::tickCount() - LastGoodExchange.load() < kOpenHoldMs)
        return mbOk;
    TModbusClient* client = thread.Client();
    if (!client)
        return mbNotOpen;
    const int result = client->OpenDevice(MBusPrimaryAddress, MBusSecondaryAddress, kAttempts, false);
    if (result == mbOk) {
        OpenFlag.store(1);
        LastGoodExchange.store(platform::tickCount());
    }
    return result;
}

int TDevice::Close(TCommThread& thread)
{
    if (!OpenFlag.load())
        return mbOk;
    // Silent for a minute: the meter has most likely fallen back to its bus by itself; the flag makes the next
    // opening select it again.
    if (platform::tickCount() - LastGoodExchange.load() > kOpenHoldMs)
        return mbOk;
    TModbusClient* client = thread.Client();
    if (!client)
        return mbNotOpen;
    // Closes by the unit id, while Open addresses by the M-Bus addresses. A failed close leaves
    // the flag set, so an Open within the window still finds the device open.
    const int result = client->CloseDevice(GetUnitId(), kAttempts);
    if (result == mbOk)
        OpenFlag.store(0);
    return result;
}

bool TDevice::Poll(TCommThread& thread, bool allOnce, bool startPass)
{
    // Only at a pass start, so marks set earlier in the same pass stay.
    if (startPass)
        for (const auto& v : Variables)
            v->ClearReadInPass();
    bool stopped = false;
    for (size_t i = 0; i < Variables.size(); ++i) {
        if (thread.terminated()) {
            stopped = true;
            break;
        }
        // A waiting write is served between blocks, not after the whole pass.
        if (Owner)
            Owner->ServePendingWrite(thread, this);
        TVariable* v = Variables[i].get();
        // count is the number of list entries read together from i. 0 or less means i is not due
        // under the current flags.
        const int count = v->IsDue(PollFlags.load(std::memory_order_acquire), allOnce);
        if (count <= 0)
            continue;
        int result = Open(thread);
        if (result == mbOk)
            result = v->Spec->Format != vfBit ? ReadRegisterBlock(thread, i, count) : ReadBitBlock(thread, i, count);
        // A failed block marks the device 2 until a later good block sets 1. A missing optional
        // block counts as good, since its result was turned into mbOk.
        SetCommStatus(result != mbOk ? 2 : 1);
    }
    // Each poll ends by switching the device back; a successful close makes the next pass reopen
    // it.
    Close(thread);
    return stopped;
}

int TDevice::ReadRegisterBlock(TCommThread& thread, size_t first, int count)
{
    // The block is clipped at the list end. For example, variables of 4, 2 and 4 bytes make 10
    // bytes, read as 5 registers.
    const size_t end = std::min(Variables.size(), first + size_t(count));
    TVariable* head = Variables[first].get();
    int bytes = 0;
    for (size_t i = first; i < end; ++i)
        bytes += Variables[i]->GetByteSize();
    const uint16_t quantity = uint16_t(bytes / 2);
    std::vector<uint16_t> values(std::max<size_t>(quantity, 1));
    TModbusClient* client = thread.Client();
    const bool optional = head->Optional != 0;
    int result = client ? Attempts(
                              [&] {
                                  return client->ReadRegisters(GetUnitId(), head->ReadFunction, head->Spec->Register,
                                                               quantity, values.data());
                              },
                              optional)
                        : int(mbNotOpen);
    // A missing optional block becomes success: its variables turn not valid instead of failing.
    const bool lacking = optional && LacksOptionalBlock(result);
    if (lacking)
        result = mbOk;
    // Registers are unpacked high byte first into one stream, so register 0x1234 becomes bytes
    // 0x12, 0x34 and each variable decodes from its own offset.
    std::vector<uint8_t> wire(size_t(quantity) * 2);
    for (size_t k = 0; k < quantity; ++k) {
        wire[2 * k] = uint8_t(values[k] >> 8);
        wire[2 * k + 1] = uint8_t(values[k]);
    }
    int place = 0;
    for (size_t i = first; i < end; ++i) {
        TVariable* v = Variables[i].get();
        TVariable::TUpdate update(*v);
        if (lacking)
            v->SetNotValid();
        else if (result == mbOk)
            v->Decode(wire.data() + place, int(wire.size()) - place);
        // Family rules run only on success and only for formats below vfDerived.
        if (result == mbOk && v->Spec->Format < vfDerived)
            VariableRead(v);
        v->SetReadResult(result);
        place += v->GetByteSize();
    }
    return result;
}

int TDevice::ReadBitBlock(TCommThread& thread, size_t first, int count)
{
    const size_t end = std::min(Variables.size(), first + size_t(count));
    const int n = int(end - first);
    TVariable* head = Variables[first].get();
    // One byte per 8 bits, rounded up, so 10 bits need 2 bytes.
    std::vector<uint8_t> bits(size_t((n - 1) / 8 + 1), 0);
    TModbusClient* client = thread.Client();
    const bool optional = head->Optional != 0;
    int result = client ? Attempts(
                              [&] {
                                  return client->ReadBits(GetUnitId(), head->ReadFunction, head->Spec->Register,
                                                          uint16_t(n), bits.data());
                              },
                              optional)
                        : int(mbNotOpen);
    const bool lacking = optional && LacksOptionalBlock(result);
    if (lacking)
        result = mbOk;
    for (int k = 0; k < n; ++k) {
        TVariable* v = Variables[first + size_t(k)].get();
        TVariable::TUpdate update(*v);
        if (lacking)
            v->SetNotValid();
        else if (result == mbOk)
            v->DecodeBit((bits[size_t(k / 8)] >> (k % 8)) & 1);
        if (result == mbOk && v->Spec->Format < vfDerived)
            VariableRead(v);
        v->SetReadResult(result);
    }
    return result;
}

int TDevice::WriteVariable(TCommThread& thread, TVariable* variable)
{
    return variable->Spec->Format != vfBit ? WriteRegisters(thread, variable) : WriteCoil(thread, variable);
}

int TDevice::WriteRegisters(TCommThread& thread, TVariable* variable)
{
    const int size = variable->GetByteSize();
    std::vector<uint8_t> wire(size_t(std::max(size, 2)), 0);
    variable->Encode(wire.data());
    std::vector<uint16_t> values(size_t(std::max(size / 2, 1)));
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = uint16_t((wire[2 * k] << 8) | wire[2 * k + 1]);
    TModbusClient* client = thread.Client();
    // Writes are never optional: any non-ok answer is retried unless the port fails.
    const int result = client ? Attempts(
                                    [&] {
                                        return client->WriteRegisters(GetUnitId(), variable->WriteFunction,
                                                                      variable->Spec->Register, uint16_t(size / 2),
                                                                      values.data());
                                    },
                                    false)
                              : int(mbNotOpen);
    return WriteDone(variable, result);
}

int TDevice::WriteCoil(TCommThread& thread, TVariable* variable)
{
    // Only the low 8 bits of the value to write are sent, as one coil.
    const uint8_t state = uint8_t(variable->GetState().ValueToWrite.Bits);
    TModbusClient* client = thread.Client();
    const int result =
        client ? Attempts(
                     [&] {
                         return client->WriteBits(GetUnitId(), variable->WriteFunction, variable->Spec->Register, 1,
                                                  &state);
                     },
                     false)
               : int(mbNotOpen);
    return WriteDone(variable, result);
}

} // namespace pelorn
