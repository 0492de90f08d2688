/*
 * Turns the raw register rows of the meter families, whose names start with a star, into public
 * rows as they are read. Each OnVariableRead override matches the raw row's name, derives the
 * public value through the publish helpers and then passes the raw row to the base hook; the
 * helpers call the base hook for each public row they set. The transformer families compute power
 * and energy scales from the "*KTA" and "*KTV" ratios whenever "*KTV" is read, and their scaled
 * rows stay invalid until then. The multifunction meter reads its wiring in CheckConfiguration,
 * which sets the neutral and harmonics flags that steer both the public row names and
 * IsVariableSupported.
 */
#include "tolvane/field/MeterFamilies.h"

#include "tolvane/field/MeterTables.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <iterator>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// A missing row counts as invalid.
bool isValid(const TVariable* v) { return v && v->valid.load(std::memory_order_acquire); }

// The last three digits of the model number choose variants within a family: 2014 gives 14.
int32_t modelRemainder(const TSensor* s) { return s->model % 1000; }

// Stores a derived value or clears it, then lets the base hook see it (first energy, energy-quality sums).
void publishDouble(TSensor* s, TVariable* target, bool ok, double value)
{
    if (!target)
        return;
    if (ok)
        target->SetFloat(value);
    else
        target->SetInvalid();
    // The qualified call skips the family's override, so the public row is not matched again as if
    // it were a raw one.
    s->TSensor::OnVariableRead(target);
}

// Public value of a sign row ("*P±" -> "P" from "*P"): negative when the sign register holds negativeCode.
void publishSigned(TSensor* s, const TVariable* sign, int32_t negativeCode, double scale = 1.0)
{
    // For "*P2±" the magnitude is "*P2" and the target "P2". A missing row or a NaN scale marks
    // the target invalid; the sign is negative only when the register equals negativeCode exactly.
    const QString signName = sign->Name();
    const QString magnitudeName = signName.chopped(1);
    const TVariable* magnitude = s->GetVariable(magnitudeName, true);
    TVariable* target = s->GetVariable(magnitudeName.mid(1), true);
    const bool ok = isValid(sign) && isValid(magnitude) && !std::isnan(scale);
    const double factor = ok && sign->GetUInt() == uint32_t(negativeCode) ? -1.0 : 1.0;
    publishDouble(s, target, ok, ok ? factor * magnitude->GetFloat() * scale : 0.0);
}

// Raw value times the power scale into the public row named without the star.
void publishScaled(TSensor* s, const TVariable* raw, double scale)
{
    const bool ok = isValid(raw) && !std::isnan(scale);
    publishDouble(s, s->GetVariable(raw->Name().mid(1), true), ok, ok ? raw->GetFloat() * scale : 0.0);
}

// An energy whose scaled value does not fit 32 bits is not valid: truncating it would record a false drop.
void publishEnergy(TSensor* s, TVariable* target, const TVariable* raw, double scale)
{
    if (!target)
        return;
    // Invalid input or a NaN scale becomes -1, so the range check rejects it along with negative
    // and oversized energies; 123.456 at scale 10 truncates to 1234.
    const double e = isValid(raw) && !std::isnan(scale) ? std::trunc(raw->GetFloat() * scale) : -1.0;
    if (e >= 0.0 && e <= double(UINT32_MAX))
        target->SetUInt(uint32_t(e));
    else
        target->SetInvalid();
    s->TSensor::OnVariableRead(target);
}

// Ratio scales from "*KTA" x "*KTV"; tenths models count the product in tenths.
void computeRatioScales(const TSensor* s, bool productInTenths, double& powerScale, double& energyScale)
{
    const TVariable* kta = s->GetVariable(u"*KTA"_s, true);
    const TVariable* ktv = s->GetVariable(u"*KTV"_s, true);
    if (!isValid(kta) || !isValid(ktv)) {
        // NaN scales make every later scaled publish invalid until both ratios read valid.
        powerScale = energyScale = std::nan("");
        return;
    }
    // The product is unsigned 32-bit; tenths models divide it by 10 before the thresholds.
    uint32_t r = kta->GetUInt() * ktv->GetUInt();
    if (productInTenths)
        r /= 10;
    // KTA 200 times KTV 1 gives r 200: power scale 0.00001 and energy scale 0.1. An r of 60000
    // gives 0.001 and 10.
    powerScale = r < 60000 ? 0.00001 : 0.001;
    if (r >= 1000000)
        energyScale = 1000;
    else if (r >= 100000)
        energyScale = 100;
    else if (r >= 10000)
        energyScale = 10;
    else if (r >= 1000)
        energyScale = 1;
    else if (r >= 100)
        energyScale = 0.1;
    else
        energyScale = 0.01;
}

bool isPowerSign(const QString& name)
{
    // Matches "*P±", "*Q±" and one-digit forms such as "*P1±"; "*PF±" fails because F is not a
    // digit, so power-factor rows take their own branch.
    static const QRegularExpression re(u"^\\*[PQ]\\d?±$"_s);
    return re.match(name).hasMatch();
}

} // namespace

// ---- TSensorKelm10Kelm20 ----

TSensorKelm10Kelm20::TSensorKelm10Kelm20(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    naMode = 1;
    configState = 1;
    // The table's rows are registered; without an override of OnVariableRead, this family's rows
    // are published as read.
    AddVariables(kKelm10Kelm20Table, std::size(kKelm10Kelm20Table));
}

bool TSensorKelm10Kelm20::SupportsEqCheck() const { return true; }

int32_t TSensorKelm10Kelm20::GeneralLayout() const { return 2; }

// ---- TSensorKelm40Kelm60 ----

TSensorKelm40Kelm60::TSensorKelm40Kelm60(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    naMode = 1;
    configState = 1;
    AddVariables(kKelm40Kelm60Table, std::size(kKelm40Kelm60Table));
}

bool TSensorKelm40Kelm60::SupportsEqCheck() const { return true; }

int32_t TSensorKelm40Kelm60::GeneralLayout() const { return 3; }

// ---- TSensorParvikHesk2 ----

TSensorParvikHesk2::TSensorParvikHesk2(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kParvikHesk2Table, std::size(kParvikHesk2Table));
}

int32_t TSensorParvikHesk2::GeneralLayout() const { return 1; }

void TSensorParvikHesk2::OnVariableRead(TVariable* variable)
{
    const QStringView name(variable->def->name);
    // Active power uses sign code 1, power factor code 2, both unscaled.
    if (name == u"*P±")
        publishSigned(this, variable, 1);
    else if (name == u"*PF±")
        publishSigned(this, variable, 2);
    TSensor::OnVariableRead(variable);
}

// ---- TSensorParvikHesk4Pd ----

TSensorParvikHesk4Pd::TSensorParvikHesk4Pd(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kParvikHesk4PdTable, std::size(kParvikHesk4PdTable));
}

int32_t TSensorParvikHesk4Pd::GeneralLayout() const { return 1; }

void TSensorParvikHesk4Pd::OnVariableRead(TVariable* variable)
{
    const QString name = variable->Name();
    if (isPowerSign(name))
        publishSigned(this, variable, 1);
    else if (name == u"*PF±")
        publishSigned(this, variable, 2);
    TSensor::OnVariableRead(variable);
}

// ---- TSensorParvikHesk4Pt ----

TSensorParvikHesk4Pt::TSensorParvikHesk4Pt(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kParvikHesk4PtTable, std::size(kParvikHesk4PtTable));
}

int32_t TSensorParvikHesk4Pt::GeneralLayout() const { return 1; }

void TSensorParvikHesk4Pt::OnVariableRead(TVariable* variable)
{
    // Captures "a" or "r" and the optional digit: "*Ea+2" gives "a" and "2".
    static const QRegularExpression energy(u"^\\*E([ar])\\+(\\d?)$"_s);
    const QString name = variable->Name();
    if (name == u"*IN") {
        // Remainder 14 has no neutral-current measurement.
        const bool ok = modelRemainder(this) != 14 && isValid(variable);
        publishDouble(this, GetVariable(u"IN"_s, true), ok, ok ? variable->GetFloat() : 0.0);
    } else if (name == u"*KTV") {
        computeRatioScales(this, false, powerScale, energyScale);
    } else if (isPowerSign(name)) {
        publishSigned(this, variable, 1, powerScale);
    } else if (name == u"*S" || name == u"*avg P+" || name == u"*max P+") {
        // The public row is the name without the star, such as "avg P+".
        publishScaled(this, variable, powerScale);
    } else if (name == u"*PF±") {
        publishSigned(this, variable, 2);
    } else if (const QRegularExpressionMatch m = energy.match(name); m.hasMatch()) {
        // Remainder 15 keeps its total active energy in the second register; the other register is ignored.
        if (m.captured(1) == u"a") {
            const QString ignored = modelRemainder(this) == 15 ? u"1"_s : u"2"_s;
            // The ignored register returns before the base hook sees it; reactive rows are not
            // filtered.
            if (m.captured(2) == ignored)
                return;
        }
        // The digit is dropped: "*Ea+", the kept active register and each "*Er+" register all
        // write "Ea+" or "Er+".
        publishEnergy(this, GetVariable(u"E"_s + m.captured(1) + u"+"_s, true), variable, energyScale);
    }
    TSensor::OnVariableRead(variable);
}

// ---- TSensorParvikHesk1 ----

TSensorParvikHesk1::TSensorParvikHesk1(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    configState = 1;
    AddVariables(kParvikHesk1Table, std::size(kParvikHesk1Table));
}

int32_t TSensorParvikHesk1::GeneralLayout() const { return 1; }

// ---- TSensorLumaro ----

TSensorLumaro::TSensorLumaro(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    identRequired = true;
    AddVariables(kLumaroTable, std::size(kLumaroTable));
}

bool TSensorLumaro::SupportsEqCheck() const { return true; }

int32_t TSensorLumaro::GeneralLayout() const { return 3; }

bool TSensorLumaro::IsVariableSupported(const TVariable* variable) const
{
    // Rows with "H " in their definition name stay hidden until harmonics are reported.
    return harmonics.load(std::memory_order_acquire) || !QStringView(variable->def->name).contains(u"H ");
}

int32_t TSensorLumaro::CheckConfiguration()
{
    const TVariable* setup = GetVariable(u"#Setup 0B"_s, true);
    // Returns 2 when the wiring register is unreadable or outside 0..5, and 1 once the flags and
    // clears are applied.
    if (!isValid(setup))
        return 2;
    const int32_t wiring = setup->GetInt();
    if (wiring < 0 || wiring > 5)
        return 2;
    // Wirings 0, 3 and 4 have a neutral.
    const bool hasNeutral = wiring == 0 || wiring == 3 || wiring == 4;
    neutral.store(hasNeutral, std::memory_order_release);
    if (modelRemainder(this) == 42) {
        // Harmonics are an option of this model, reported by the meter.
        const TVariable* deviceCfg = GetVariable(u"#Device Cfg"_s, true);
        // An unreadable device register leaves the harmonics flag as it was.
        if (isValid(deviceCfg))
            harmonics.store(deviceCfg->GetUInt() != 0, std::memory_order_release);
    } else {
        harmonics.store(true, std::memory_order_release);
    }
    const bool hasHarmonics = harmonics.load();

    // Quantities the wiring cannot deliver must not show values from before a rewiring.
    const auto clear = [this](const QString& name) {
        if (TVariable* v = GetVariable(name, true))
            v->SetInvalid();
    };
    const struct {
        QChar prefix;
        QStringList names;
    } groups[] = {{u'I', {u"I1"_s, u"I2"_s, u"I3"_s}},
                  {u'V', {u"V1"_s, u"V2"_s, u"V3"_s}},
                  {u'U', {u"U12"_s, u"U23"_s, u"U31"_s}}};
    for (const auto& g : groups) {
        // Phase voltages are wrong without a neutral, line-to-line voltages with one, currents
        // never. Wiring 1, for example, clears the harmonics, THD and max rows of V1 to V3.
        const bool wrongWiring = (g.prefix == u'V' && !hasNeutral) || (g.prefix == u'U' && hasNeutral);
        for (const QString& n : g.names) {
            if (!hasHarmonics || wrongWiring) {
                // Odd orders 3 to 25: twelve rows per quantity, from "H I1 r3" to "H I1 r25".
                for (int k = 3; k <= 25; k += 2)
                    clear(u"H %1 r%2"_s.arg(n).arg(k));
            }
            if (wrongWiring) {
                clear(u"THD "_s + n);
                clear(u"max "_s + n);
            }
        }
    }
    return 1;
}

void TSensorLumaro::OnVariableRead(TVariable* variable)
{
    static const QRegularExpression scaled(u"^\\*(?:avg |max )?(?:S|P\\+|Q\\+)\\d?$"_s);
    static const QRegularExpression pfSign(u"^\\*PF\\d?±$"_s);
    static const QRegularExpression energy(u"^\\*E[ar][\\+-]\\d?$"_s);
    static const QRegularExpression harmonic(u"^\\*(H) UV(\\d{1,2})( r\\d{1,2})$"_s);
    static const QRegularExpression thdOrMax(u"^\\*(THD|max) UV(\\d{1,2})$"_s);

    const QString name = variable->Name();
    // Rows without a star are public already and only reach the base hook.
    if (!name.startsWith(u'*')) {
        TSensor::OnVariableRead(variable);
        return;
    }
    if (name == u"*IN") {
        // Neutral current is published only when the meter is wired with a neutral.
        const bool ok = neutral.load() && isValid(variable);
        publishDouble(this, GetVariable(u"IN"_s, true), ok, ok ? variable->GetFloat() : 0.0);
    } else if (name == u"*KTV") {
        // Remainder 40 counts the ratio product in tenths.
        computeRatioScales(this, modelRemainder(this) == 40, powerScale, energyScale);
    } else if (isPowerSign(name)) {
        publishSigned(this, variable, 1, powerScale);
    } else if (scaled.match(name).hasMatch()) {
        // Covers "*S", "*P+", "*Q+" with an optional digit and their "avg " and "max " forms.
        publishScaled(this, variable, powerScale);
    } else if (pfSign.match(name).hasMatch()) {
        // "*PF±" and per-phase forms such as "*PF1±" use sign code 2, unscaled.
        publishSigned(this, variable, 2);
    } else if (energy.match(name).hasMatch()) {
        // Energies keep their direction and digit: "*Er-2" writes "Er-2".
        publishEnergy(this, GetVariable(name.mid(1), true), variable, energyScale);
    } else {
        QRegularExpressionMatch m = harmonic.match(name);
        if (!m.hasMatch())
            m = thdOrMax.match(name);
        if (m.hasMatch()) {
            // "UV12" is phase 1 with a neutral, the voltage between phases 1 and 2 without.
            const QString phases = m.captured(2);
            // With a neutral only the first digit names the phase, so "*H UV12 r3" writes "H V1
            // r3"; without one it writes "H U12 r3". THD and max rows have no third capture, so
            // "*THD UV23" writes "THD V2" or "THD U23".
            const QString wired = neutral.load() ? u" V"_s + phases.left(1) : u" U"_s + phases.left(2);
            const QString target = m.captured(1) + wired + m.captured(3);
            // A target missing from the table is skipped; an invalid raw row marks the target
            // invalid.
            if (TVariable* v = GetVariable(target)) {
                publishDouble(this, v, isValid(variable), variable->GetFloat());
            }
        }
    }
    TSensor::OnVariableRead(variable);
}

} // namespace tolvane
