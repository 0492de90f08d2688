/*
 * Turns the raw registers of three circuit-breaker series into the values the rest of the program
 * shows and logs. Each series' OnVariableRead runs its own steps first, then calls the shared base
 * handler. Those steps are mirroring layout-suffixed or residual and protection words, setting the
 * trip type and deriving protection thresholds. The base handler maps starred raw energies and
 * powers onto published names with the supply direction applied, and derives State from the
 * contacts. Derived variables are looked up by name on every read, and a name the series' table
 * lacks is skipped. The base also builds the state log's CSV header and row from the same names.
 */
#include "tolvane/field/BreakerFamilies.h"

#include "tolvane/field/BreakerTables.h"
#include "tolvane/field/TimeFmt.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Null counts as not valid, so callers can pass a lookup result straight in.
bool isValid(const TVariable* v) { return v && v->valid.load(std::memory_order_acquire); }

// Sets or clears a derived value; a missing variable is left alone.
void setDouble(TVariable* v, bool valid, double value)
{
    if (!v)
        return;
    if (valid)
        v->SetFloat(value);
    else
        v->SetInvalid();
}

// Copies source into target, or marks target not valid when source is missing; a missing target is
// left alone.
void assign(TVariable* target, const TVariable* source)
{
    if (!target)
        return;
    if (source)
        target->Assign(*source);
    else
        target->SetInvalid();
}

} // namespace

// Tripped is checked before closed, so a breaker reporting both shows 2. Open on, closed off and
// tripped off gives 0. A null tripped is skipped by the validity check rather than making the
// state invalid.
void DeriveBreakerState(TVariable* state, const TVariable* open, const TVariable* closed, const TVariable* tripped)
{
    if (!isValid(open) || !isValid(closed) || (tripped && !isValid(tripped)))
        state->SetInvalid();
    else if (tripped && tripped->GetBool())
        state->SetInt(2);
    else if (closed->GetBool())
        state->SetInt(1);
    else if (open->GetBool())
        state->SetInt(0);
    else
        state->SetInvalid();
}

// ---- TSensorHarvu3Sulv3Tovik ----

TSensorHarvu3Sulv3Tovik::TSensorHarvu3Sulv3Tovik(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
}

// Only option 0 exists; it reads 1 while supply is reversed, and any other index reads 0.
int32_t TSensorHarvu3Sulv3Tovik::GetOption(int32_t index) const { return index == 0 && reversedSupply ? 1 : 0; }

// Function 0 is always offered; function 3 only while the published import energy Ea+ is valid.
bool TSensorHarvu3Sulv3Tovik::HasFunction(int32_t kind) const
{
    if (kind == 0)
        return true;
    if (kind == 3)
        return isValid(GetVariable(u"Ea+"_s));
    return false;
}

// The whole word is stored first, then bit 0 goes through SetOption so reversedSupply follows it:
// word 5 stores 5 and sets reversedSupply.
void TSensorHarvu3Sulv3Tovik::SetOptions(int32_t word)
{
    options = word;
    SetOption(0, word & 1);
}

void TSensorHarvu3Sulv3Tovik::SetOption(int32_t index, int32_t value)
{
    if (index != 0)
        return;
    reversedSupply = value != 0;
    // Bit 0 of options is rewritten from bit 0 of value; the other bits of options stay as they
    // were.
    options = (options & ~1) | (value & 1);
}

bool TSensorHarvu3Sulv3Tovik::HasStateLog() const { return true; }

// Column titles in the same order as the fields of StateCsvValues, each quoted against the list
// separator.
QString TSensorHarvu3Sulv3Tovik::StateCsvHeader(QChar listSeparator) const
{
    static const QStringList titles = {
        u"State"_s, u"Temperature alarm"_s, u"Temperature value [\u00B0C]"_s, u"Overload prealarm"_s,
        u"Overload alarm"_s, u"I1 [mA]"_s, u"I2 [mA]"_s, u"I3 [mA]"_s, u"IN [mA]"_s, u"Ig [mA]"_s,
        u"Residual prealarm"_s, u"Residual alarm"_s, u"I\u0394 [mA]"_s, u"Last trip value"_s,
        u"Last trip type code"_s};
    QStringList fields;
    for (const QString& title : titles)
        fields << CsvQuote(title, listSeparator);
    return fields.join(listSeparator);
}

// Builds one log row of 15 fields in the header's order; a missing variable leaves its field
// empty, so the column count stays the same.
QString TSensorHarvu3Sulv3Tovik::StateCsvValues(QChar listSeparator, QChar decimalSeparator) const
{
    const auto number = [&](const QString& text) {
        // Empty text stays empty; otherwise the decimal point is replaced by the log's decimal
        // separator.
        return text.isEmpty() ? text : ReplaceDecimalSeparator(text, decimalSeparator);
    };
    const auto plain = [&](const QString& name) {
        const TVariable* v = GetVariable(name);
        return v ? number(v->CsvText()) : QString();
    };
    // A flag column shows X only for a valid value of exactly 1 and is empty otherwise.
    const auto flag = [&](const QString& name) {
        const TVariable* v = GetVariable(name);
        return isValid(v) && v->GetUInt() == 1 ? u"X"_s : QString();
    };

    QString state;
    // An invalid State, or a value outside 0 to 2, leaves the field empty.
    if (const TVariable* v = GetVariable(u"State"_s); isValid(v)) {
        switch (v->GetInt()) {
        case 0: state = u"OPEN"_s; break;
        case 1: state = u"CLOSED"_s; break;
        case 2: state = u"TRIPPED"_s; break;
        default: break;
        }
    }

    QString tripValue;
    const TVariable* tripD2 = GetVariable(u"Trip D2"_s);
    const TVariable* tripType = GetVariable(u"Trip Type"_s);
    // The trip value is shown only for trip types 1 to 6; type 5 is formatted with °C, the others
    // with mA.
    if (isValid(tripD2) && isValid(tripType) && tripType->GetUInt() >= 1 && tripType->GetUInt() <= 6)
        tripValue = number(tripD2->FormatValue(tripType->GetUInt() == 5 ? u"\u00B0C"_s : u"mA"_s));

    QString tripWord;
    // The first trip word is written as four lower-case hex digits, so 0x2A gives 002a.
    if (const TVariable* v = GetVariable(u"Trip D1"_s); isValid(v))
        tripWord = number(QString::asprintf("%04x", v->GetUInt()));

    return QStringList{state, flag(u"Alarm T"_s), plain(u"Temp"_s), flag(u"pAlarm O"_s), flag(u"Alarm O"_s),
                       plain(u"I1"_s), plain(u"I2"_s), plain(u"I3"_s), plain(u"IN"_s), plain(u"Ig"_s),
                       flag(u"pAlarm Id"_s), flag(u"Alarm Id"_s), plain(u"Id"_s), tripValue, tripWord}
        .join(listSeparator);
}

// Each derived target is passed through TSensor::OnVariableRead right after it is updated, and the
// raw variable last.
void TSensorHarvu3Sulv3Tovik::OnVariableRead(TVariable* variable)
{
    // *Ea1+ captures a, 1 and +, and goes to Ea1+, or to Ea1- when supply is reversed.
    static const QRegularExpression phaseEnergy(u"^\\*E([ar])(\\d)([\\+\\-])$"_s);
    static const QRegularExpression totalEnergy(u"^\\*E([ar])([\\+\\-])$"_s);
    static const QRegularExpression power(u"^\\*([PQ]\\d?)$"_s);
    const QString name = variable->Name();
    // Only + and - reach this from the patterns; with reversed supply each turns into the other.
    const auto swap = [this](const QString& sign) {
        return reversedSupply ? (sign == u"+"_s ? u"-"_s : u"+"_s) : sign;
    };

    if (const auto m = phaseEnergy.match(name); m.hasMatch()) {
        if (TVariable* target = GetVariable(u"E"_s + m.captured(1) + m.captured(2) + swap(m.captured(3)))) {
            target->Assign(*variable);
            TSensor::OnVariableRead(target);
        }
    }

    // Totals go only to the ~ staging variables here: *Er- goes to ~Er-, or to ~Er+ when reversed.
    // They are published together below.
    if (const auto m = totalEnergy.match(name); m.hasMatch())
        assign(GetVariable(u"~E"_s + m.captured(1) + swap(m.captured(2))), variable);

    // The totals move together, and a zero import energy counts as no reading, so the published totals never
    // fall back to 0 between two good readings.
    if (name == u"*Ea-"_s || name == u"*Er-"_s) {
        // The gate is the staged ~Ea+, which after the swap holds whichever raw total now counts
        // as import.
        const TVariable* importAlt = GetVariable(u"~Ea+"_s);
        if (isValid(importAlt) && importAlt->GetUInt() != 0) {
            // All four published totals are copied from their staged counterparts at once, an
            // invalid stage making its total invalid.
            for (const QString& total : {u"Ea+"_s, u"Ea-"_s, u"Er+"_s, u"Er-"_s}) {
                if (TVariable* target = GetVariable(total)) {
                    assign(target, GetVariable(u"~"_s + total));
                    TSensor::OnVariableRead(target);
                }
            }
        }
    }

    // *P, *Q and phase forms such as *P2 map to P, Q and P2. Reversed supply negates the value,
    // and an invalid raw value makes the target invalid.
    if (const auto m = power.match(name); m.hasMatch()) {
        if (TVariable* target = GetVariable(m.captured(1))) {
            const double value = variable->GetFloat();
            setDouble(target, isValid(variable), reversedSupply ? -value : value);
            TSensor::OnVariableRead(target);
        }
    }

    // State is recomputed when *Tripped or *Closed is read, not on *Open, using whatever values
    // all three contacts hold at that moment.
    if (name == u"*Tripped"_s || name == u"*Closed"_s) {
        if (TVariable* state = GetVariable(u"State"_s)) {
            DeriveBreakerState(state, GetVariable(u"*Open"_s), GetVariable(u"*Closed"_s), GetVariable(u"*Tripped"_s));
            TSensor::OnVariableRead(state);
        }
    }

    // The raw variable is handed on last, after every value derived from it.
    TSensor::OnVariableRead(variable);
}

// With mode 0, *Overl Th 110 and Inom 63, Overl Th becomes 110 * 63 * 0.01 = 69.3. With mode 2 the
// raw 110 is used as amperes.
void TSensorHarvu3Sulv3Tovik::DeriveProtection(const QString& name)
{
    static const QRegularExpression modeWord(u"^(Overl|ShCi|DevPr|GrFlt) Op$"_s);
    if (const auto m = modeWord.match(name); m.hasMatch()) {
        const QString x = m.captured(1);
        const TVariable* overload = GetVariable(u"Overl Th"_s);
        // The short-circuit threshold is relative to the overload threshold when that is valid,
        // otherwise to Inom like the others.
        const TVariable* base = x == u"ShCi"_s && isValid(overload) ? overload : GetVariable(u"Inom"_s);
        const TVariable* rawThreshold = GetVariable(u"*"_s + x + u" Th"_s);
        const TVariable* rawDelay = GetVariable(u"*"_s + x + u" T"_s);
        const TVariable* mode = GetVariable(name);
        TVariable* threshold = GetVariable(x + u" Th"_s);
        TVariable* delay = GetVariable(x + u" T"_s);
        // Bit 0 of the mode word switches the function off; bit 1 gives the threshold in amperes, not percent.
        const bool on = isValid(base) && isValid(rawThreshold) && isValid(rawDelay) && isValid(mode)
                        && (mode->GetUInt() & 1) == 0;
        if (on) {
            const double raw = rawThreshold->GetFloat();
            setDouble(threshold, true, (mode->GetUInt() & 2) ? raw : raw * base->GetFloat() * 0.01);
            assign(delay, rawDelay);
        } else {
            // A switched-off function or any invalid input marks both threshold and delay invalid.
            setDouble(threshold, false, 0.0);
            setDouble(delay, false, 0.0);
        }
        return;
    }

    // One NePr percentage is applied to two bases, the overload and short-circuit thresholds. Each
    // base falls back to Inom, then to NaN, which makes that result invalid. *NePr Th 50 with
    // Overl Th 100 gives NePrO Th 50.
    if (name == u"NePr Op"_s) {
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        const TVariable* inom = GetVariable(u"Inom"_s);
        const auto baseOf = [&](const QString& preferred) {
            const TVariable* v = GetVariable(preferred);
            return isValid(v) ? v->GetFloat() : isValid(inom) ? inom->GetFloat() : none;
        };
        const double overloadBase = baseOf(u"Overl Th"_s);
        const double shortCircuitBase = baseOf(u"ShCi Th"_s);
        const TVariable* mode = GetVariable(name);
        const TVariable* raw = GetVariable(u"*NePr Th"_s);
        const bool on = isValid(mode) && (mode->GetUInt() & 1) == 0 && isValid(raw);
        const double percent = on ? raw->GetFloat() * 0.01 : 0.0;
        setDouble(GetVariable(u"NePrO Th"_s), on && !std::isnan(overloadBase), percent * overloadBase);
        setDouble(GetVariable(u"NePrSC Th"_s), on && !std::isnan(shortCircuitBase), percent * shortCircuitBase);
    }
}

// Scans from bit 0 upward and stops at the first set bit, storing its position plus 1. Bits at or
// above the given count are ignored, and 0 means none was set. Value 0b0110 gives 2.
void TSensorHarvu3Sulv3Tovik::SetTripTypeFromProtectionWord(const TVariable* word, int bits)
{
    TVariable* type = GetVariable(u"Trip Type"_s);
    if (!type)
        return;
    if (!isValid(word)) {
        type->SetInvalid();
        return;
    }
    const uint32_t value = word->GetUInt();
    uint32_t position = 0;
    for (int bit = 0; bit < bits && position == 0; ++bit)
        if (value & (1u << bit))
            position = uint32_t(bit) + 1;
    type->SetUInt(position);
}

void TSensorHarvu3Sulv3Tovik::SetTripTypeFromResidualWord(const TVariable* word)
{
    TVariable* type = GetVariable(u"Trip Type"_s);
    if (!type)
        return;
    if (!isValid(word)) {
        type->SetInvalid();
        return;
    }
    const uint32_t value = word->GetUInt();
    // Bit 0 wins over bit 1, so value 3 gives 6; neither bit gives 0.
    type->SetUInt((value & 1) ? 6 : (value & 2) ? 5 : 0);
}

// ---- TSensorHarvu3 ----

TSensorHarvu3::TSensorHarvu3(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensorHarvu3Sulv3Tovik(name, unitId, model, id)
{
    naMode = 2;
    identRequired = true;
    // Each breaker starts with normal supply direction before its variables are added.
    SetOptions(0);
    AddVariables(Harvu3Table, kHarvu3TableRows);
}

// Layout 4 when energies are published, else 5 when currents are, else 6.
int32_t TSensorHarvu3::GeneralLayout() const
{
    if (isValid(GetVariable(u"Ea+"_s)))
        return 4;
    return isValid(GetVariable(u"I1"_s)) ? 5 : 6;
}

// Bit number modbusVariant of the definition's mask says whether the variable exists in the
// current register layout; a mask of 2 is supported only in layout 1.
bool TSensorHarvu3::IsVariableSupported(const TVariable* variable) const
{
    return (variable->def->variantMask >> modbusVariant.load()) & 1;
}

int32_t TSensorHarvu3::CheckConfiguration()
{
    // The version register is optional: a breaker of the second layout answers that it does not exist.
    modbusVariant = isValid(GetVariable(u"#ModbusVersion"_s)) ? 0 : 1;
    // Returns 1 whichever layout is found.
    return 1;
}

void TSensorHarvu3::OnVariableRead(TVariable* variable)
{
    static const QRegularExpression mirror(u"^\\*(Alarm T|Trip D1|Trip D2)(?:d|p)$"_s);
    const QString name = variable->Name();

    // Layout-specific variables end in ¹ for layout 0 or ² for layout 1. Only those of the current
    // layout are copied to the unsuffixed name. That copy is handled again through this method, so
    // its own mirrors and derivations run.
    const QChar suffix = modbusVariant.load() == 0 ? u'\u00B9' : u'\u00B2';
    if (name.endsWith(suffix)) {
        if (TVariable* target = GetVariable(name.chopped(1))) {
            if (name == u"*Trip D1p\u00B2"_s && isValid(variable)) {
                // The second layout reports the residual-current trip in bit 28; the first one has it in bit 5.
                const uint32_t raw = variable->GetUInt();
                // Raw 0x10000003 gives 0x23: bits 0 to 4 are kept, bit 28 moves to bit 5 and all
                // other bits are dropped.
                target->SetUInt((raw & 0x1F) | (((raw >> 28) & 1) << 5));
            } else {
                target->Assign(*variable);
            }
            OnVariableRead(target);
        }
    }

    // A valid residual-current word with suffix d takes precedence over the protection word with
    // suffix p. Reading *Trip D1p while *Trip D1d is invalid copies *Trip D1p to Trip D1.
    if (const auto m = mirror.match(name); m.hasMatch()) {
        const QString x = m.captured(1);
        const TVariable* residual = GetVariable(u"*"_s + x + u"d"_s);
        assign(GetVariable(x), isValid(residual) ? residual : GetVariable(u"*"_s + x + u"p"_s));
        // The trip type follows the same source: the residual mapping, otherwise the lowest of the
        // first 9 protection bits.
        if (x == u"Trip D1"_s) {
            if (isValid(residual))
                SetTripTypeFromResidualWord(residual);
            else
                SetTripTypeFromProtectionWord(GetVariable(u"*Trip D1p"_s), 9);
        }
    }

    // Runs on every read but acts only on mode-word names.
    DeriveProtection(name);
    TSensorHarvu3Sulv3Tovik::OnVariableRead(variable);
}

// ---- TSensorSulv3 ----

TSensorSulv3::TSensorSulv3(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensorHarvu3Sulv3Tovik(name, unitId, model, id)
{
    naMode = 2;
    SetOptions(0);
    AddVariables(Sulv3Table, kSulv3TableRows);
}

int32_t TSensorSulv3::GeneralLayout() const { return isValid(GetVariable(u"Ea+"_s)) ? 4 : 6; }

void TSensorSulv3::OnVariableRead(TVariable* variable)
{
    const QString name = variable->Name();
    // This series reads Trip D1 directly and scans 10 protection bits for the trip type.
    if (name == u"Trip D1"_s)
        SetTripTypeFromProtectionWord(variable, 10);
    DeriveProtection(name);
    TSensorHarvu3Sulv3Tovik::OnVariableRead(variable);
}

// ---- TSensorTovik ----

TSensorTovik::TSensorTovik(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensorHarvu3Sulv3Tovik(name, unitId, model, id)
{
    naMode = 2;
    SetOptions(0);
    AddVariables(TovikTable, kTovikTableRows);
    // The series has a fixed nominal current and no register for it.
    if (TVariable* inom = GetVariable(u"Inom"_s))
        inom->SetFloat(125.0);
}

int32_t TSensorTovik::GeneralLayout() const { return 4; }

void TSensorTovik::OnVariableRead(TVariable* variable)
{
    // Here Trip D1 is decoded as a residual-current word.
    if (variable->Name() == u"Trip D1"_s)
        SetTripTypeFromResidualWord(variable);
    TSensorHarvu3Sulv3Tovik::OnVariableRead(variable);
}

} // namespace tolvane
