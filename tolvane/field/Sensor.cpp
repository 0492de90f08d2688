/*
 * Gives the base behaviour of a Modbus field device: its variables, their polling in blocks,
 * identification, writes and the eq-check statistics. AddVariables turns a definition table into
 * owned TVariable objects, with a name index and per-list column strings. Poll, run on a
 * communication thread, identifies the device when needed, serves a pending gateway write at each
 * step and reads each due block through ReadBlock. Every decoded row passes OnVariableRead, which
 * records the first Ea+ and, for eq sensors, sums THD and odd harmonics under eqLock for
 * TakeEqCheckSample to drain. Most query methods return neutral defaults.
 */
#include "tolvane/field/Sensor.h"

#include "platform/Clock.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/DebugRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/SensorModels.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tolvane {

namespace {

// NaN marks that no Ea+ value has been seen yet; OnVariableRead fills lastEnergy only while it is
// NaN.
constexpr double kNoEnergy = std::numeric_limits<double>::quiet_NaN();
constexpr double kFirstRemoteUpdate = 41275.0;  // 2013-01-01 00:00 as a date-time
// Attempts per request; a success, a link failure or an accepted missing optional register ends
// them early.
constexpr int kTries = 3;
// Result code of an illegal-address exception, which an optional read takes as an absent register.
constexpr int32_t kExceptionIllegalAddress = mbFunction + 2;

// Spacing of 10 ms after each block read and each write.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Appends one quoted column name and one numbered placeholder; e.g. name P with n 4 adds ,'P' and
// ,?4.
void AppendColumn(QString& columns, QString& params, const QString& name, int n)
{
    columns += QStringLiteral(",'") + name + QLatin1Char('\'');
    params += QStringLiteral(",?") + QString::number(n);
}

} // namespace

// A device without channels: channel 0 and counter id -1.
TSensor::TSensor(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, 0, -1, id)
{
}

TSensor::TSensor(const QString& name, uint8_t unitId, int32_t model, int32_t channel, int32_t counterId, int32_t id)
    : unitId(unitId), channelStride(0), naMode(0), options(0), configState(0), commState(0), identState(this, 0),
      identRequired(false), id(id), remoteId(-1), name(name), model(model), counterId(counterId), channel(channel),
      flags(0), loadId(0), groupIds{}, sampled(this, true), isEqSensor(this, false), deleted(this, false),
      changed(false), gateway(nullptr), pollFocusMask(this, 0), pollPosition(0), lastEnergy(kNoEnergy),
      lastEnergyTime(0), quarterEnergy(kNoEnergy), lastRemoteUpdate{kFirstRemoteUpdate, kFirstRemoteUpdate, kFirstRemoteUpdate},
      eqResult(-1), thdCount(0), harmonicCounts{}, thdSum(0.0), harmonicSums{}
{
}

TSensor::~TSensor()
{
    // The sensor owns every TVariable that AddVariables created.
    for (TVariable* v : variables)
        delete v;
}

int32_t TSensor::MeasureType() const
{
    const TSensorModel* m = Model();
    return m ? m->measureType : -1;
}

int32_t TSensor::GetOption(int32_t) const { return 0; }

bool TSensor::HasFunction(int32_t kind) const { return kind == 3; }

bool TSensor::SupportsEqCheck() const { return false; }

void TSensor::SetOptions(int32_t word) { options = word; }

void TSensor::SetOption(int32_t, int32_t) {}

void TSensor::SetAuxData(const QString& key, const QString& value) { auxData[key] = value; }

void TSensor::SetAuxDataMap(const std::map<QString, QString>& map)
{
    // Skips assigning the map to itself.
    if (&map != &auxData)
        auxData = map;
}

TVariable* TSensor::GetVariable(const QString& name, bool includeUnsupported) const
{
    const auto it = variableIndex.find(name);
    if (it == variableIndex.end())
        return nullptr;
    TVariable* v = variables[it->second];
    // A row the device does not support is hidden unless includeUnsupported is set.
    return includeUnsupported || IsVariableSupported(v) ? v : nullptr;
}

int32_t TSensor::GetRegisterFormat(const TVariable*) const { return 0; }

uint8_t TSensor::GetFunctionCode(const TVariable*) const { return 0; }

uint16_t TSensor::GetRegisterAddress(const TVariable*) const { return 0; }

double TSensor::GetScale(const TVariable*) const { return 0.0; }

QString TSensor::StateCsvHeader(QChar) const { return QString(); }

QString TSensor::StateCsvValues(QChar, QChar) const { return QString(); }

bool TSensor::HasStateLog() const { return false; }

int32_t TSensor::GeneralLayout() const { return -1; }

bool TSensor::IsVariableSupported(const TVariable*) const { return true; }

int32_t TSensor::CheckConfiguration() { return 1; }

void TSensor::AddVariables(const TVariableDef* table, size_t count)
{
    // Placeholder numbers of each list start at 4 on every call.
    int statN = 4, thdN = 4, harmonicN = 4;
    variables.reserve(variables.size() + count);
    for (size_t row = 0; row < count; ++row) {
        const TVariableDef& def = table[row];
        const size_t i = variables.size();
        variables.push_back(new TVariable(&def, this));
        const QString name = QString::fromUtf16(def.name);
        // Indexes count on from the existing rows, so a second table keeps earlier indexes valid;
        // a repeated name points at the later row.
        variableIndex[name] = i;
        if (def.lists & rlEnergies)
            csvList.push_back(i);
        if (def.lists & rlStatistics) {
            statList.push_back(i);
            AppendColumn(statColumns, statParams, name, statN++);
        }
        if (def.lists & rlThd) {
            thdList.push_back(i);
            AppendColumn(thdColumns, thdParams, name, thdN++);
        }
        if (def.lists & rlHarmonics) {
            harmonicList.push_back(i);
            AppendColumn(harmonicColumns, harmonicParams, name, harmonicN++);
        }
    }
    // Polling restarts from the first row once the rows change.
    pollPosition = 0;
}

void TSensor::InitAuxData(const TAuxDataDefault* pairs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        SetAuxData(QString::fromUtf16(pairs[i].key), QString::fromUtf16(pairs[i].value));
}

const TSensorModel* TSensor::DeviceModel() const { return SensorModels.FindDeviceModel(model); }

bool TSensor::IsConcentrator() const
{
    const TSensorModel* m = DeviceModel();
    return m && m->isConcentrator;
}

const TSensorModel* TSensor::CounterModel() const
{
    // Only a concentrator's channel has a counter model; for any other device this is null.
    return IsConcentrator() ? SensorModels.FindCounterModel(counterId) : nullptr;
}

const TSensorModel* TSensor::Model() const
{
    // A channel stored without a known counter model still answers for its concentrator.
    const TSensorModel* counter = CounterModel();
    return counter ? counter : DeviceModel();
}

QString TSensor::AddressText() const
{
    // A concentrator channel shows as unit-channel, e.g. 12-3.
    if (IsConcentrator())
        return QString::number(unitId) + QLatin1Char('-') + QString::number(channel);
    return QString::number(unitId);
}

void TSensor::SetGroups(const std::array<int32_t, 5>& ids)
{
    // Cleared first, so the duplicate check in SetGroup sees only the slots set by this call.
    groupIds = {};
    for (int i = 0; i < 5; ++i)
        SetGroup(i, ids[i]);
}

void TSensor::SetGroup(int slot, int32_t id)
{
    if (slot < 0 || slot >= 5)
        return;
    for (int i = 0; i < 5; ++i) {
        // A non-zero id already held by another slot leaves this slot 0; e.g. ids 7, 7, 0, 0, 0
        // end as 7, 0, 0, 0, 0. Zero may fill any number of slots.
        if (i != slot && id != 0 && groupIds[i] == id) {
            groupIds[slot] = 0;
            return;
        }
    }
    groupIds[slot] = id;
}

bool TSensor::IsInGroup(int32_t id) const
{
    for (int32_t g : groupIds) {
        if (g == id)
            return true;
    }
    return false;
}

void TSensor::SetEqSensor(bool flag)
{
    isEqSensor = flag;
    // Leaving eq duty drops any partial sums.
    if (!flag)
        ResetEqCheck();
}

void TSensor::ResetEqCheck()
{
    std::lock_guard guard(eqLock);
    thdCount = 0;
    thdSum = 0.0;
    harmonicCounts = {};
    harmonicSums = {};
}

TEqCheckSample TSensor::TakeEqCheckSample()
{
    std::lock_guard guard(eqLock);
    // Copy and reset happen under one lock, so no value is counted twice or lost between them.
    TEqCheckSample sample{thdCount, thdSum, harmonicCounts, harmonicSums};
    thdCount = 0;
    thdSum = 0.0;
    harmonicCounts = {};
    harmonicSums = {};
    return sample;
}

bool TSensor::IsStopping() const
{
    return deleted.load() || !sampled.load() || (gateway && gateway->IsStopping());
}

TGateway* ServingGateway(TSensor* device) { return device->gateway; }

uint32_t TSensor::NextDueIn(uint32_t now) const
{
    // A deleted device is due at once, so its next Poll call sees IsStopping and returns.
    if (deleted.load())
        return 0;
    if (!sampled.load())
        return commState.load() != 0 ? 0 : TVariable::kNeverDue;
    // The same decisions as a turn (Poll): identification first, and nothing else while it is still needed.
    const bool identified = identState.load() == 1 && configState.load() == 1;
    const bool stuck = identRequired && !identified;
    uint32_t dueIn = TVariable::kNeverDue;
    // identState 3 is a page's request; while identification is still needed, only identification
    // rows count.
    if (identState.load() == 3 || stuck)
        dueIn = IdentificationDueIn(now);
    if (stuck)
        return dueIn;
    const uint32_t focus = pollFocusMask.load();
    const bool eq = isEqSensor.load();
    for (const TVariable* v : variables) {
        if (IsVariableSupported(v))
            dueIn = std::min(dueIn, v->DueIn(focus, eq, now));
    }
    return dueIn;
}

uint32_t TSensor::IdentificationDueIn(uint32_t now) const
{
    uint32_t dueIn = TVariable::kNeverDue;
    // Every row is asked with the identification focus, without the support filter.
    for (const TVariable* v : variables)
        dueIn = std::min(dueIn, v->DueIn(fgIdentification, false, now));
    return dueIn;
}

void TSensor::Poll(TCommThread* thread)
{
    const auto identified = [this] { return identState.load() == 1 && configState.load() == 1; };
    // A page's request that finds no identification row due waits for the next turn, not the next variable.
    bool requestTried = false;
    for (;;) {
        if (IsStopping()) {
            if (!sampled.load())
                commState = 0;
            return;
        }
        // A requested identification is tried at most once per Poll call; a required one is
        // retried at each step until it succeeds, and Poll stops this turn if it fails.
        const bool requested = identState.load() == 3 && !requestTried;
        if (requested || (identRequired && !identified())) {
            requestTried = true;
            Identify(thread);
            if (identRequired && !identified())
                return;
        }
        // One pending gateway write, if any, goes out between reads.
        ServePendingWrite(thread);
        // pollPosition persists across calls, so a turn cut short by identification or stopping
        // resumes at the same row.
        if (pollPosition >= variables.size()) {
            pollPosition = 0;
            return;
        }

        TVariable* v = variables[pollPosition];
        uint32_t n = IsVariableSupported(v) ? v->DueCount(pollFocusMask.load(), isEqSensor.load()) : 0;
        if (n > 0) {
            // The block is capped at the rows left; e.g. 5 due rows from position 198 of 201
            // become 3.
            n = static_cast<uint32_t>(std::min<size_t>(n, variables.size() - pollPosition));
            const int32_t result = v->Format() == rfBit ? ReadBitBlock(thread, pollPosition, n)
                                                        : ReadRegisterBlock(thread, pollPosition, n);
            // commState reports the last block: 1 on success, 2 on any error.
            commState = result == 0 ? 1 : 2;
            if (result != 0) {
                const QString where = QStringLiteral("[%1] %2 (%3)").arg(AddressText(), v->Name()).arg(n);
                DebugPrint("RES = %04X %s", static_cast<unsigned>(result), qUtf8Printable(where));
            }
            Pause();
        }
        // The position moves on by one row, not by the length of the block.
        if (++pollPosition >= variables.size()) {
            pollPosition = 0;
            return;
        }
    }
}

int32_t TSensor::Identify(TCommThread* thread)
{
    bool anyRead = false;
    bool failed = false;
    for (size_t i = 0; i < variables.size() && !IsStopping(); ++i) {
        // Each row's due identification block, capped at the rows left.
        const uint32_t n = static_cast<uint32_t>(
            std::min<size_t>(variables[i]->DueCount(fgIdentification, false), variables.size() - i));
        if (n == 0)
            continue;
        const int32_t result = variables[i]->Format() == rfBit ? ReadBitBlock(thread, i, n)
                                                               : ReadRegisterBlock(thread, i, n);
        anyRead = true;
        failed = failed || result != 0;
        Pause();
    }
    // A call that read nothing proves nothing. Success needs an answer for every identification row, so that
    // the configuration is never judged from a row whose last read failed or never happened.
    if (!anyRead)
        return identState.load();
    if (!failed) {
        for (const TVariable* v : variables) {
            // An identification row counts when it has an interval and either a read function or
            // the rfAskDevice format.
            const bool identRow = (v->def->focusMask & fgIdentification) && v->def->focusInterval != 0
                                  && (v->def->readFunction != 0 || v->def->format == rfAskDevice);
            if (identRow && v->ReadState() != 1)
                return identState.load();
        }
    }
    // Any failed block gives 2; only a full success runs CheckConfiguration, so configState keeps
    // its old value after a failure.
    const int32_t result = failed ? 2 : 1;
    if (result == 1)
        configState = CheckConfiguration();
    commState = result;
    identState = result;
    return result;
}

int32_t TSensor::ReadRegisterBlock(TCommThread* thread, size_t first, uint32_t count)
{
    return ReadBlock(thread, first, count, false);
}

int32_t TSensor::ReadBitBlock(TCommThread* thread, size_t first, uint32_t count)
{
    return ReadBlock(thread, first, count, true);
}

int32_t TSensor::ReadBlock(TCommThread* thread, size_t first, uint32_t count, bool bits)
{
    TModbusClient& client = *thread->client;
    TVariable* head = variables[first];
    uint32_t bytes = 0;
    for (uint32_t j = 0; j < count; ++j) {
        // Rows are marked busy for the whole request and freed one by one as they are decoded.
        variables[first + j]->busy.store(true, std::memory_order_release);
        bytes += variables[first + j]->ValueSize();
    }
    const uint8_t function = head->ReadFunction();
    // The top bit flags a read whose register may be missing; the low seven bits are the Modbus
    // function.
    const bool optional = (function & kOptionalRead) != 0;
    const uint8_t fn = function & 0x7F;
    // Same channel offset as writes; e.g. channel 2 with stride 4 reads 4 registers above the
    // row's address.
    const uint16_t address = static_cast<uint16_t>(head->RegisterAddress() + (channel - 1) * channelStride);

    // One bit per row, rounded up to whole bytes, so 9 rows need 2 bytes; register reads get at
    // least one word.
    std::vector<uint8_t> bitBuffer(bits ? (count - 1) / 8 + 1 : 0);
    std::vector<uint16_t> words(bits ? 0 : std::max<uint32_t>((bytes + 1) / 2, 1));
    int32_t result = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (bits) {
            result = client.ReadBits(unitId, fn, address, static_cast<uint16_t>(count), bitBuffer.data());
        } else if (fn == 3 || fn == 4) {
            result = client.ReadRegisters(unitId, fn, address, static_cast<uint16_t>(bytes / 2), words.data());
        } else {
            // Any other function reads the exception status byte into the first word.
            uint8_t statusByte = 0;
            result = client.ReadExceptionStatus(unitId, statusByte);
            words[0] = statusByte;
        }
        if (result == 0 || IsLinkFailure(result) || (result == kExceptionIllegalAddress && optional))
            break;
    }

    // An absent optional register is decoded with mode -1 instead of naMode, and the block reports
    // success.
    const bool absent = result == kExceptionIllegalAddress && optional;
    const int32_t mode = absent ? -1 : naMode;
    uint32_t offset = 0;
    for (uint32_t j = 0; j < count; ++j) {
        TVariable* v = variables[first + j];
        if (result == 0 || absent) {
            bool decoded = true;
            // Row j takes bit j % 8 of byte j / 8, so row 10 is bit 2 of byte 1.
            if (bits)
                v->DecodeBit((bitBuffer[j / 8] >> (j % 8)) & 1, mode);
            else
                decoded = v->DecodeRegisters(words.data() + offset / 2, bytes - offset, mode);
            // Only a row that decoded reaches OnVariableRead.
            if (decoded)
                OnVariableRead(v);
        } else {
            // On failure every row of the block keeps the error.
            v->SetStatus(result);
        }
        v->busy.store(false, std::memory_order_release);
        // Offsets advance by each row's own size, so rows of mixed widths stay aligned.
        offset += v->ValueSize();
    }
    return absent ? 0 : result;
}

void TSensor::ServePendingWrite(TCommThread* thread)
{
    // Taking the write out of the slot first tells a page that gives up waiting that the write is under way.
    if (!gateway || !gateway->pendingWrite.load(std::memory_order_acquire))
        return;
    // The exchange lets only one caller take the write, even if another caller took it after the
    // load above.
    TVariable* w = gateway->pendingWrite.exchange(nullptr, std::memory_order_acq_rel);
    if (!w)
        return;
    // The write goes through the variable's owner, which may be another device of the same
    // gateway.
    if (w->Format() == rfBit)
        w->owner->WriteCoils(thread, w);
    else
        w->owner->WriteRegisters(thread, w);
    Pause();
}

int32_t TSensor::WriteRegisters(TCommThread* thread, TVariable* variable)
{
    return SendWrite(thread, variable, false);
}

int32_t TSensor::WriteCoils(TCommThread* thread, TVariable* variable) { return SendWrite(thread, variable, true); }

int32_t TSensor::SendWrite(TCommThread* thread, TVariable* variable, bool coil)
{
    TModbusClient& client = *thread->client;
    const uint8_t fn = variable->def->writeFunction;
    const uint16_t address = static_cast<uint16_t>(variable->RegisterAddress() + (channel - 1) * channelStride);
    // Room for at most four registers.
    uint16_t words[4] = {};
    const uint16_t registers = static_cast<uint16_t>(variable->ValueSize() / 2);
    if (!coil)
        variable->EncodeWrite(words);
    // Coils send the single bit from WriteBit; registers send the encoded words.
    const uint8_t bit = variable->WriteBit();
    int32_t result = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        result = coil ? client.WriteCoils(unitId, fn, address, 1, &bit)
                      : client.WriteRegisters(unitId, fn, address, registers, words);
        if (result == 0 || IsLinkFailure(result))
            break;
    }
    // The variable records the final result of all attempts.
    variable->FinishWrite(result);
    return result;
}

void TSensor::OnVariableRead(TVariable* variable)
{
    // Invalid rows feed neither the energy record nor the statistics.
    if (!variable->valid.load(std::memory_order_acquire))
        return;
    const QStringView name(variable->def->name);
    // Only the first valid Ea+ while lastEnergy is NaN is kept, with its time in seconds.
    if (std::isnan(lastEnergy.load()) && name == u"Ea+") {
        lastEnergyTime = platform::utcNow().toSecsSinceEpoch();
        lastEnergy = static_cast<double>(variable->GetUInt());
    }
    if (!isEqSensor.load())
        return;

    // Every row whose name starts with THD U adds to one shared sum.
    if (name.startsWith(u"THD U")) {
        const double v = variable->GetFloat();
        std::lock_guard guard(eqLock);
        ++thdCount;
        thdSum += v;
        return;
    }
    if (!name.startsWith(u"H U"))
        return;
    static const QRegularExpression harmonic(QStringLiteral("^H U(?:12|23|31) r(\\d{1,2})$"));
    const QRegularExpressionMatch m = harmonic.match(name.toString());
    if (!m.hasMatch())
        return;
    const int order = m.captured(1).toInt();
    // Only odd orders 3 to 25 are kept, in twelve slots: order 3 goes to slot 0, order 5 to slot 1
    // and order 25 to slot 11.
    if (order % 2 == 0 || order < 3 || order > 25)
        return;
    const double v = variable->GetFloat();
    std::lock_guard guard(eqLock);
    ++harmonicCounts[order / 2 - 1];
    harmonicSums[order / 2 - 1] += v;
}

} // namespace tolvane
