/*
 * Builds a working module from the static tables of its model type, and reads and writes that
 * module's variables over a client using Modbus function codes. SetModel creates one TVariable per
 * table row, in table order, links each variable to its divisor, and loads the default names of
 * the nameable items. Other methods add the rules of each model type: default values, which
 * variables are in use, measure limits, and which modules may trigger which. Each static block
 * routine sends a request with at most three attempts and records the outcome on every variable it
 * covers. Row i of the table must stay Variables[i], because the block routines index by row.
 * TRequestQueue holds request codes under a mutex and wakes the module-set loop on each push.
 */
#include "dravik/field/Module.h"

#include "dravik/field/Communic.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Format.h"
#include "platform/Regex.h"
#include "shared/UiText.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>

namespace dravik {

namespace {

using std::chrono::milliseconds;

// Sleeps one millisecond at a time, ms times. A zero or negative count returns at once.
void SleepMs(int32_t ms)
{
    for (int32_t i = 0; i < ms; ++i)
        std::this_thread::sleep_for(milliseconds(1));
}

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// These are the same nine types that SetDefaultValues gives event defaults and that
// GetMeasureLimits has nominals for.
bool IsMeterType(int32_t type) { return IsOneOf(type, {35, 36, 44, 49, 50, 51, 52, 53, 54}); }

// Applies to every block read and every write: at most three requests per operation.
constexpr int MaxAttempts = 3;

} // namespace

// ---- request queue

void TRequestQueue::Push(TExtCommRequest code)
{
    {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(code);
    }
    // The wake is sent after the lock is released, so a loop that wakes and calls Pop does not
    // wait on this mutex.
    ModuleSets.WakeLoop();
}

// Returns codes first-in, first-out. It never waits; an empty queue gives nullopt.
std::optional<TExtCommRequest> TRequestQueue::Pop()
{
    std::lock_guard lock(m_mutex);
    if (m_codes.empty())
        return std::nullopt;
    const TExtCommRequest code = m_codes.front();
    m_codes.pop_front();
    return code;
}

bool TRequestQueue::Empty() const
{
    std::lock_guard lock(m_mutex);
    return m_codes.empty();
}

void TRequestQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_codes.clear();
}

// Prints the four 16-bit groups, high group first. For example, 0x0001000200030004 gives
// "0001-0002-0003-0004". If the formatting fails, the result is an empty string.
QString IdCodeToText(uint64_t idCode)
{
    return platform::formatPrintf(QStringLiteral("%04hX-%04hX-%04hX-%04hX"), unsigned(idCode >> 48 & 0xFFFF),
                                  unsigned(idCode >> 32 & 0xFFFF), unsigned(idCode >> 16 & 0xFFFF),
                                  unsigned(idCode & 0xFFFF))
        .value_or(QString());
}

// ---- module

TModule::TModule() = default;

// Rebuilds the variables from the same model without defaults, then copies values only for names
// both modules have. Settings come from the keys this model defines; a key the other module lacks
// gets an empty string. Owner, links and queued requests are not copied.
TModule::TModule(const TModule& other) : Name(other.Name)
{
    SetModel(other.Model, false);
    for (const auto& v : Variables)
        if (const TVariable* source = other.FindVariable(v->GetName()))
            v->Assign(*source);
    for (auto& [key, value] : Settings)
        value = other.GetSetting(key);
}

TModule::~TModule()
{
    Variables.clear();
    VariableMap.clear();
    Settings.clear();
    Links.clear();
    Requests.Clear();
}

// Settings is never cleared here, so entries are only added or overwritten. A null model leaves
// the module with no variables and no capabilities.
void TModule::SetModel(TModuleModel* model, bool setDefaults)
{
    Model = model;
    Capabilities = model ? model->Capabilities : nullptr;
    VariableMap.clear();
    Variables.clear();
    if (!model)
        return;

    uint32_t count = 0;
    const TVariableSpec* table = GetVariableTable(model->ModelType, count);
    for (uint32_t i = 0; i < count; ++i) {
        Variables.push_back(std::make_unique<TVariable>(&table[i], this));
        // Gap rows all carry the name "-", so they share one map key and the last gap wins.
        VariableMap[QString::fromLatin1(table[i].Name)] = Variables.back().get();
    }
    // Divisors are resolved in a second pass because a divisor row may come later in the table
    // than the row it divides.
    for (const auto& v : Variables)
        if (v->Spec->DivisorName)
            v->Divisor = FindVariable(QString::fromLatin1(v->Spec->DivisorName));
    if (setDefaults)
        SetDefaultValues();

    uint32_t itemCount = 0;
    const TNameableItem* items = GetNameableItems(model->ModelType, itemCount);
    // Each item's name starts as the UI text of section "Modules", with the table's default text
    // as the fallback.
    for (uint32_t i = 0; i < itemCount; ++i)
        Settings[QString::fromLatin1(items[i].SettingKey)] =
            UiText(QStringLiteral("Modules"), QString::fromLatin1(items[i].TextKey),
                   QString::fromLatin1(items[i].DefaultText));
}

// Sets the defaults a new module of a type gets. A name the type's table lacks is skipped. Types
// 33 and 37 share one list. Meters 35 and 49 start with Options 0x1100, the other meters with
// 0x3300, and type 44 also sets CT Ratio to 50.
void TModule::SetDefaultValues()
{
    struct TDefault {
        const char* name;
        double value;
    };
    static constexpr TDefault Events[] = {
        {"Measure Ev1", 0}, {"Threshold Ev1", 1.0}, {"Hysteresis Ev1", 5.0}, {"Delay Ev1", 1}, {"Options Ev1", 2},
    };
    static constexpr TDefault Type22[] = {
        {"Options 1", 0}, {"Options 2", 0}, {"Options 3", 0},
        {"Alarm time 1", 1.0}, {"Alarm time 2", 1.0}, {"Alarm time 3", 1.0},
    };
    static constexpr TDefault Type30[] = {
        {"Map position 1", 0}, {"Map position 2", 0}, {"Options 1", 0}, {"Options 2", 0},
        {"Time 1", 1.0}, {"Time 2", 1.0}, {"Delay 1", 0.0}, {"Delay 2", 0.0},
    };
    static constexpr TDefault Type31[] = {
        {"Options Open", 0}, {"Options Close", 0}, {"Time Open", 1.0}, {"Time Close", 1.0},
        {"Delay Open", 0.0}, {"Delay Close", 0.0},
    };
    static constexpr TDefault Type32[] = {{"Options", 0}, {"Time", 1.0}, {"Delay", 0.0}};
    static constexpr TDefault Type33[] = {
        {"Contacts", 1}, {"Options 1", 0}, {"Options 2", 0}, {"Options 3", 0}, {"Options 4", 0},
    };
    static constexpr TDefault Type34[] = {
        {"Unit 1", 1}, {"Unit 2", 1}, {"Unit 3", 1}, {"Weight 1", 1.0}, {"Weight 2", 1.0}, {"Weight 3", 1.0},
    };
    static constexpr TDefault MeterOptions1100[] = {{"Options", 0x1100}};
    static constexpr TDefault MeterOptions3300[] = {{"Options", 0x3300}};
    static constexpr TDefault Type44[] = {{"Options", 0x3300}, {"CT Ratio", 50}};

    const auto store = [this](const auto& defaults) {
        for (const TDefault& d : defaults)
            if (TVariable* v = FindVariable(QString::fromLatin1(d.name)))
                v->Store(d.value);
    };
    switch (ModelType()) {
    case 22: store(Type22); break;
    case 30: store(Type30); break;
    case 31: store(Type31); break;
    case 32: store(Type32); break;
    case 33:
    case 37: store(Type33); break;
    case 34: store(Type34); break;
    case 35:
    case 49: store(MeterOptions1100); store(Events); break;
    case 36: case 50: case 51: case 52: case 53: case 54: store(MeterOptions3300); store(Events); break;
    case 44: store(Type44); store(Events); break;
    // The breaker with factors has the event settings; the one without has none.
    case 1011: store(Events); break;
    default: break;
    }
}

// Returns null for an unknown name, and for every name before a model is set.
TVariable* TModule::FindVariable(const QString& name) const
{
    const auto it = VariableMap.find(name);
    return it != VariableMap.end() ? it->second : nullptr;
}

int32_t TModule::ModelType() const { return Model ? Model->ModelType : 0; }

// An empty name falls back to the model's display name.
QString TModule::GetName() const { return Name.isEmpty() && Model ? Model->GetDisplayName() : Name; }

// Without an owner the address is 0, and every request of this module goes to that address.
uint8_t TModule::GetGroupAddress() const { return Owner ? Owner->GetAddress() : 0; }

int32_t TModule::GetObjectCode() const { return Model ? Model->ObjectCode : 0; }

QString TModule::GetSetting(const QString& key) const
{
    const auto it = Settings.find(key);
    return it != Settings.end() ? it->second : QString();
}

// Any variable no rule matches counts as in use. When the companion variable is missing, the
// rule's variable counts as not in use.
bool TModule::IsVariableInUse(const TVariable* variable) const
{
    if (!variable)
        return false;
    const QString name = variable->GetName();
    const int32_t type = ModelType();
    // The value of a companion variable; nullopt when the module lacks it.
    const auto valueOf = [this](const QString& companion) -> std::optional<uint32_t> {
        const TVariable* v = FindVariable(companion);
        return v ? std::optional<uint32_t>(v->GetUInt()) : std::nullopt;
    };

    if (type == 22 && name.startsWith(QLatin1String("Alarm time "))) {
        // "Alarm time 2" takes the single character after the 11-character prefix and reads
        // "Options 2". The alarm time is in use when bit 1 is set.
        const auto options = valueOf(QStringLiteral("Options ") + name.mid(11, 1));
        return options && (*options & 0x2) != 0;
    }
    if ((type == 30 || type == 31) && name.startsWith(QLatin1String("Time "))) {
        // "Time Open" reads "Options Open". The time is in use only when bits 1 and 2 are both
        // clear; for example, options 4 gives 4 & 6 = 4, so not in use.
        const auto options = valueOf(QStringLiteral("Options ") + name.mid(5));
        return options && (*options & 0x6) == 0;
    }
    if ((type == 33 || type == 37) && name.startsWith(QLatin1String("Options "))) {
        const TVariable* contacts = FindVariable(QStringLiteral("Contacts"));
        // "Options 3" is in use when Contacts is at least 3. A suffix that is not a number
        // converts to 0, which any non-negative Contacts passes.
        return contacts && contacts->GetInt() >= name.mid(8).toInt();
    }
    // Measure Ev1 matches none of these prefixes, so it always stays in use. The four event
    // settings fall out of use when it holds 0x8000.
    if (IsMeterType(type)) {
        for (const char* prefix : {"Threshold Ev1", "Delay Ev1", "Hysteresis Ev1", "Options Ev1"})
            if (name.startsWith(QLatin1String(prefix))) {
                const auto measure = valueOf(QStringLiteral("Measure Ev1"));
                return measure && *measure != 0x8000;
            }
    }
    return true;
}

// Returns false, with both outputs untouched, for an unknown name or for I, S or P on a type with
// no nominals.
bool TModule::GetMeasureLimits(const QString& measure, double& minimum, double& maximum) const
{
    struct TNominal {
        int32_t type;
        double current;
        double power;
    };
    static constexpr TNominal Nominals[] = {
        {35, 75, 22}, {36, 75, 22}, {49, 75, 22}, {44, 7500, 2200}, {50, 150, 44},
        {51, 750, 220}, {52, 1950, 570}, {53, 3900, 1130}, {54, 7500, 2200},
    };
    // "PF" does not match here because F is not a digit, so it falls through to the ranges below.
    static const platform::Regex PhaseOrTotal(QStringLiteral("^(I|S|P)(\\d)?$"));
    if (PhaseOrTotal.IsMatch(measure)) {
        const int32_t type = ModelType();
        const auto it = std::find_if(std::begin(Nominals), std::end(Nominals),
                                     [type](const TNominal& n) { return n.type == type; });
        if (it == std::end(Nominals))
            return false;
        const QChar letter = measure[0];
        double top = letter == u'I' ? it->current : it->power;
        // The digitless name is the three-phase total. For example, type 50 and "P" give 44 * 3 =
        // 132, so the limits are -132 to 132, while "I2" gives 0 to 150.
        if (measure.size() == 1)  // the three-phase total
            top *= 3;
        maximum = top;
        minimum = letter == u'P' ? -top : 0;
        return true;
    }

    struct TRange {
        const char* pattern;
        double minimum;
        double maximum;
    };
    static constexpr TRange Ranges[] = {
        {"^V\\d$", 0, 289}, {"^U\\d\\d$", 0, 500}, {"^f$", 45, 65}, {"^PF$", -1, 1},
    };
    // Compiled once. Each entry must stay at the same index as its row in Ranges.
    static const platform::Regex Patterns[] = {
        platform::Regex(QString::fromLatin1(Ranges[0].pattern)), platform::Regex(QString::fromLatin1(Ranges[1].pattern)),
        platform::Regex(QString::fromLatin1(Ranges[2].pattern)), platform::Regex(QString::fromLatin1(Ranges[3].pattern)),
    };
    for (size_t i = 0; i < std::size(Ranges); ++i)
        if (Patterns[i].IsMatch(measure)) {
            minimum = Ranges[i].minimum;
            maximum = Ranges[i].maximum;
            return true;
        }
    return false;
}

// Without a model every flag reads as clear.
bool TModule::HasFlag(uint32_t flag) const { return Model && (Model->GetFlags() & flag) != 0; }

bool TModule::IsValid(const char* name) const
{
    const TVariable* v = FindVariable(QString::fromLatin1(name));
    return v && v->Valid.load();
}

// A null action, or one without a model, is answered by the generic flag.
bool TModule::CanTrigger(const TModule* action, bool force) const
{
    if (!action || !action->Model)
        return HasFlag(mfCanTrigger);
    const int32_t actionType = action->ModelType();
    switch (ModelType()) {
    case 22:
        return IsOneOf(actionType, {30, 31, 32, 33});
    case 33:
        if (IsOneOf(actionType, {30, 31, 32}))
            return true;
        // A second type-33 action is allowed only when forced, or when editing online and neither
        // map position variable holds a valid value.
        if (actionType == 33)
            return force
                   || (!OfflineEditing.load() && !IsValid("Map position Open") && !IsValid("Map position Close"));
        return false;
    default:
        return HasFlag(mfCanTrigger);
    }
}

bool TModule::CanBeTriggeredBy(const TModule* trigger, bool force) const
{
    if (!trigger || !trigger->Model)
        return HasFlag(mfCanBeTriggered);
    const int32_t triggerType = trigger->ModelType();
    const bool meterOrBreaker = IsMeterType(triggerType) || IsOneOf(triggerType, {1000, 1001, 1002, 1003, 1010, 1011});
    switch (ModelType()) {
    case 22:
        return meterOrBreaker;
    case 33:
        // The reverse rule for two type-33 modules: forced, offline editing, or either map
        // position valid.
        if (triggerType == 33)
            return force || OfflineEditing.load() || IsValid("Map position Open") || IsValid("Map position Close");
        return meterOrBreaker || IsOneOf(triggerType, {22, 23, 24, 25, 29, 37, 46});
    default:
        return HasFlag(mfCanBeTriggered);
    }
}

// Removes only the first occurrence of the link. An absent link is ignored, and the link object
// itself is not destroyed.
void TModule::RemoveLink(TModulesLink* link)
{
    const auto it = std::find(Links.begin(), Links.end(), link);
    if (it != Links.end())
        Links.erase(it);
}

void TModule::ClearLinks() { Links.clear(); }

// Writes each saved variable that is in use. It goes on after a failure so that every write is
// tried, and returns false if any write failed. It pauses one millisecond after each write.
bool TModule::WriteSavedVariables(TCommThread* thread)
{
    bool all = true;
    for (const auto& v : Variables) {
        if ((v->Spec->Flags & VariableSaved) == 0 || !IsVariableInUse(v.get()))
            continue;
        if (!v->WriteCurrent(thread))
            all = false;
        SleepMs(1);
    }
    return all;
}

// ---- block requests

namespace {

// Retrying stops on success or a port failure. For an optional block it also stops on the results
// mbFunction + 1 and + 2, which FinishBlock treats as an absent block.
bool StopsAttempts(uint32_t result, bool optional)
{
    return result == mbOk || IsPortFailure(result)
           || (optional && (result == mbFunction + 1 || result == mbFunction + 2));
}

// Records the outcome of a block read on each of its variables; the status to return.
template <typename Decode>
uint32_t FinishBlock(TModule* module, uint32_t first, uint32_t count, uint32_t result, bool optional, Decode decode)
{
    // An absent optional block reports mbOk but marks all its variables invalid. Any other failure
    // leaves the values as they were and only records the status.
    const bool absent = optional && (result == mbFunction + 1 || result == mbFunction + 2);
    const uint32_t status = absent ? mbOk : result;
    for (uint32_t i = 0; i < count; ++i) {
        TVariable* v = module->Variables[first + i].get();
        if (result == mbOk)
            decode(v, i);
        else if (absent)
            v->Valid = false;
        v->SetReadStatus(status);
    }
    return status;
}

} // namespace

uint32_t TModule::ReadRegisterBlock(TModule* module, TCommThread* thread, uint32_t first, uint32_t count)
{
    // Clamps count to the rows that exist. For example, with 10 variables, first 8 and count 5
    // become count 2, and first 12 gives 0, which returns mbOk without a request.
    count = std::min<uint32_t>(count, uint32_t(module->Variables.size()) - std::min<uint32_t>(first, uint32_t(module->Variables.size())));
    if (count == 0)
        return mbOk;
    const TVariable* head = module->Variables[first].get();
    uint32_t size = 0;
    for (uint32_t i = 0; i < count; ++i)
        size += module->Variables[first + i]->ValueSize();
    // The extra word keeps the buffer from being empty. The request asks for size / 2 registers
    // from the head row's address.
    std::vector<uint16_t> words(size / 2 + 1, 0);
    // The head row chooses the area for the whole block: function 4 for input registers, otherwise
    // 3.
    const uint8_t function = head->Area == raInputRegisters ? 4 : 3;
    uint32_t result = mbOk;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        result = thread->Client->ReadRegisters(module->GetGroupAddress(), function,
                                               RegisterAddressOf(head->Spec->Register), uint16_t(size / 2),
                                               words.data());
        if (StopsAttempts(result, head->Optional))
            break;
    }
    uint32_t offset = 0;
    // The decode runs in row order, so offset advances by each variable's size, and each variable
    // gets the bytes that remain from its offset.
    return FinishBlock(module, first, count, result, head->Optional, [&](TVariable* v, uint32_t) {
        v->DecodeRegisters(words.data() + offset / 2, size - offset);
        offset += v->ValueSize();
    });
}

uint32_t TModule::ReadBitBlock(TModule* module, TCommThread* thread, uint32_t first, uint32_t count)
{
    count = std::min<uint32_t>(count, uint32_t(module->Variables.size()) - std::min<uint32_t>(first, uint32_t(module->Variables.size())));
    if (count == 0)
        return mbOk;
    const TVariable* head = module->Variables[first].get();
    // One bit per row. For example, count 10 needs (10 - 1) / 8 + 1 = 2 bytes, and row j reads bit
    // j % 8 of byte j / 8.
    std::vector<uint8_t> bits((count - 1) / 8 + 1, 0);
    const uint8_t function = head->Area == raCoils ? 1 : 2;
    uint32_t result = mbOk;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        result = thread->Client->ReadBits(module->GetGroupAddress(), function, RegisterAddressOf(head->Spec->Register),
                                          uint16_t(count), bits.data());
        if (StopsAttempts(result, head->Optional))
            break;
    }
    return FinishBlock(module, first, count, result, head->Optional,
                       [&](TVariable* v, uint32_t j) { v->DecodeBit((bits[j / 8] >> (j % 8) & 1) != 0); });
}

namespace {

// Up to three attempts of one write; the value becomes the written one on success; then the write delay.
template <typename Send>
uint32_t FinishWrite(TVariable* variable, Send send)
{
    // Retrying stops only on success or a port failure. The status is recorded and the write delay
    // is kept even after a failure.
    uint32_t result = mbOk;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        result = send();
        if (result == mbOk || IsPortFailure(result))
            break;
    }
    if (result == mbOk) {
        // The value takes the pending one only after a successful write.
        variable->Value = variable->PendingValue.load();
        variable->Valid = true;
    }
    variable->SetWriteStatus(result);
    SleepMs(variable->Spec->WriteDelay);
    return result;
}

} // namespace

uint32_t TModule::WriteRegisters(TModule* module, TCommThread* thread, TVariable* variable)
{
    uint16_t words[10] = {};
    variable->EncodeWrite(words);
    // Sends at most 10 registers. For example, a two-register format has ValueSize 4, so quantity
    // 2.
    const uint16_t quantity = uint16_t(std::min<uint32_t>(variable->ValueSize() / 2, 10));
    return FinishWrite(variable, [&] {
        return thread->Client->WriteRegisters(module->GetGroupAddress(), variable->WriteFunction,
                                              RegisterAddressOf(variable->Spec->Register), quantity, words);
    });
}

uint32_t TModule::WriteCoil(TModule* module, TCommThread* thread, TVariable* variable)
{
    const uint8_t value = variable->CoilValue();
    return FinishWrite(variable, [&] {
        // Function 5 writes one coil, with the byte from CoilValue.
        return thread->Client->WriteCoils(module->GetGroupAddress(), 5, RegisterAddressOf(variable->Spec->Register), 1,
                                          &value);
    });
}

} // namespace dravik
