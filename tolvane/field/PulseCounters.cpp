/*
 * Turns the raw pulse count of three pulse-counter families into an "Ea+" value and judges each
 * channel's configuration. Each class builds its variables from its table and sets channelStride,
 * the register distance between channels. When the triggering row is read, OnVariableRead reruns
 * the family test on the unit and mode rows and stores the result in configState. Only a result of
 * 1 lets publishEnergy compute a value, which it does in integers through pulseEnergy. The
 * triggering row then goes to the base TSensor hook as well.
 */
#include "tolvane/field/PulseCounters.h"

#include "tolvane/field/MeterTables.h"

#include <cmath>
#include <iterator>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// A null pointer and a row whose last read left it invalid both count as no value.
bool isValid(const TVariable* v) { return v && v->valid.load(std::memory_order_acquire); }

bool isGasOrWater(int32_t measureType) { return measureType == 1 || measureType == 2; }

// product x 10^exponent / divisor in integers, so that exact decimal products stay exact (a weight of 0.29 is a
// hair below 0.29 as a double). False when the energy does not fit 32 bits: truncating would record a false drop.
bool pulseEnergy(uint64_t product, int exponent, uint64_t divisor, uint32_t& energy)
{
    // Scaling up checks each multiply for overflow; e.g. product 2900, exponent 3 and divisor 100
    // give 2 900 000 / 100 = 29 000.
    for (; exponent > 0; --exponent) {
        if (__builtin_mul_overflow(product, uint64_t(10), &product))
            return false;
    }
    // A negative exponent grows the divisor instead, so product 29 000, exponent -1 and divisor
    // 100 give 29 000 / 1000 = 29.
    for (; exponent < 0; ++exponent)
        divisor *= 10;
    product /= divisor;
    if (product > UINT32_MAX)
        return false;
    energy = uint32_t(product);
    return true;
}

// Stores "Ea+" (or clears it when ok is false or it does not fit), then lets the base hook see it.
void publishEnergy(TSensor* s, bool ok, uint64_t product, int exponent, uint64_t divisor)
{
    // Taken even when unsupported, because the computed value is stored regardless of the row's
    // support; with no such row nothing is published.
    TVariable* ea = s->GetVariable(u"Ea+"_s, true);
    if (!ea)
        return;
    uint32_t energy = 0;
    if (ok && pulseEnergy(product, exponent, divisor, energy))
        ea->SetUInt(energy);
    else
        ea->SetInvalid();
    // The qualified call reaches the base hook directly, so a subclass's own OnVariableRead is not
    // re-entered for Ea+.
    s->TSensor::OnVariableRead(ea);
}

// The register integer behind a scaled weight, and the power of ten the scale divides by.
uint64_t rawWeight(const TVariable* weight) { return uint64_t(std::llround(weight->GetFloat() / weight->def->scale)); }
// E.g. a scale of 0.01 and a weight read as 0.29 give raw 29 and divisor 100, so the weight is
// applied as exactly 29/100.
uint64_t weightDivisor(const TVariable* weight) { return uint64_t(std::llround(1.0 / weight->def->scale)); }

// Gives 2 unless mode is 1 and the unit code matches the measure type: 0, 10 or 20 for type 0, and
// 3, 13 or 23 for gas or water.
int32_t quentaTest(int32_t m, const TVariable* mode, const TVariable* unit)
{
    if (!isValid(mode) || !isValid(unit) || mode->GetUInt() != 1)
        return 2;
    const uint32_t u = unit->GetUInt();
    const bool fits = (m == 0 && (u == 0 || u == 10 || u == 20)) || (isGasOrWater(m) && (u == 3 || u == 13 || u == 23));
    return fits ? 1 : 2;
}

// A weight above 6 is refused, which bounds the exponent derived from it later to at most 3.
int32_t parvikImpTest(int32_t m, const TVariable* unit, const TVariable* weight)
{
    if (!isValid(unit) || !isValid(weight) || weight->GetUInt() > 6)
        return 2;
    const uint32_t u = unit->GetUInt();
    return (m == 0 && u == 1) || (isGasOrWater(m) && u == 4) ? 1 : 2;
}

// Type 0 accepts units 0 to 2; gas or water accepts units 9 to 11.
int32_t tevraTest(int32_t m, const TVariable* unit)
{
    if (!isValid(unit))
        return 2;
    const uint32_t u = unit->GetUInt();
    return (m == 0 && u < 3) || (isGasOrWater(m) && u >= 9 && u <= 11) ? 1 : 2;
}

} // namespace

// ---- TSensorQuentaMivo2 ----

TSensorQuentaMivo2::TSensorQuentaMivo2(const QString& name, uint8_t unitId, int32_t model, int32_t channel,
                                       int32_t counterId, int32_t id)
    : TSensor(name, unitId, model, channel, counterId, id)
{
    // Channel n reads at its rows' addresses plus (n - 1) x 14, so channel 3 sits 28 registers up.
    channelStride = 14;
    AddVariables(kQuentaMivo2Table, std::size(kQuentaMivo2Table));
}

bool TSensorQuentaMivo2::HasFunction(int32_t kind) const { return kind == 2; }

int32_t TSensorQuentaMivo2::GeneralLayout() const { return 0; }

int32_t TSensorQuentaMivo2::CheckConfiguration()
{
    return quentaTest(MeasureType(), GetVariable(u"#Mode"_s, true), GetVariable(u"#Unit"_s, true));
}

void TSensorQuentaMivo2::OnVariableRead(TVariable* variable)
{
    if (QStringView(variable->def->name) == u"*Pulses") {
        const int32_t m = MeasureType();
        const TVariable* unit = GetVariable(u"*Unit"_s, true);
        const TVariable* weight = GetVariable(u"*Weight"_s, true);
        // Recomputed on every pulse read from the live unit and mode rows, so configState follows
        // the device between identifications.
        configState = quentaTest(m, GetVariable(u"*Mode"_s, true), unit);
        const bool ok = configState == 1 && isValid(weight) && isValid(variable);
        // Units 0, 10 and 20 give exponents -3, 0 and 3 for type 0, while 3, 13 and 23 give 0, 3
        // and 6 for gas or water; e.g. unit 10, raw weight 29, divisor 100 and 1000 pulses give 29
        // 000 / 100 = 290.
        const int e = ok ? int(unit->GetUInt() / 10) * 3 - (m == 0 ? 3 : 0) : 0;
        publishEnergy(this, ok, ok ? rawWeight(weight) * variable->GetUInt() : 0, e, ok ? weightDivisor(weight) : 1);
    }
    // Runs after Ea+ is published, so the base hook sees Ea+ before the row that triggered it.
    TSensor::OnVariableRead(variable);
}

// ---- TSensorParvikImp ----

TSensorParvikImp::TSensorParvikImp(const QString& name, uint8_t unitId, int32_t model, int32_t channel,
                                   int32_t counterId, int32_t id)
    : TSensor(name, unitId, model, channel, counterId, id)
{
    channelStride = 2;
    AddVariables(kParvikImpTable, std::size(kParvikImpTable));
}

bool TSensorParvikImp::HasFunction(int32_t kind) const { return kind == 2; }

int32_t TSensorParvikImp::GeneralLayout() const { return 0; }

int32_t TSensorParvikImp::CheckConfiguration()
{
    return parvikImpTest(MeasureType(), GetVariable(u"#Unit"_s, true), GetVariable(u"#Weight"_s, true));
}

void TSensorParvikImp::OnVariableRead(TVariable* variable)
{
    // The weight register holds a decimal exponent.
    if (QStringView(variable->def->name) == u"*Weight") {
        const TVariable* pulses = GetVariable(u"*Pulses"_s, true);
        configState = parvikImpTest(MeasureType(), GetVariable(u"*Unit"_s, true), variable);
        const bool ok = configState == 1 && isValid(pulses);
        // Energy is pulses x 10^(weight - 3) with no divisor; e.g. 1500 pulses at weight 2 give
        // 1500 / 10 = 150. The count is whatever *Pulses last holds, and rows decode in table
        // order within a block.
        publishEnergy(this, ok, ok ? pulses->GetUInt() : 0, ok ? int(variable->GetUInt()) - 3 : 0, 1);
    }
    TSensor::OnVariableRead(variable);
}

// ---- TSensorTevraPulseCounter ----

TSensorTevraPulseCounter::TSensorTevraPulseCounter(const QString& name, uint8_t unitId, int32_t model,
                                                   int32_t channel, int32_t counterId, int32_t id)
    : TSensor(name, unitId, model, channel, counterId, id)
{
    channelStride = 4;
    AddVariables(kTevraPulseCounterTable, std::size(kTevraPulseCounterTable));
}

bool TSensorTevraPulseCounter::HasFunction(int32_t kind) const { return kind == 2; }

int32_t TSensorTevraPulseCounter::GeneralLayout() const { return 0; }

int32_t TSensorTevraPulseCounter::CheckConfiguration()
{
    return tevraTest(MeasureType(), GetVariable(u"#Unit"_s, true));
}

void TSensorTevraPulseCounter::OnVariableRead(TVariable* variable)
{
    if (QStringView(variable->def->name) == u"*Pulses") {
        const int32_t m = MeasureType();
        const TVariable* unit = GetVariable(u"*Unit"_s, true);
        const TVariable* weight = GetVariable(u"*Weight"_s, true);
        configState = tevraTest(m, unit);
        const bool ok = configState == 1 && isValid(weight) && isValid(variable);
        // Units 0, 1 and 2 give exponents -3, 0 and 3 for type 0, while units 9, 10 and 11 give 0,
        // 3 and 6 for gas or water.
        const int e = ok ? int(unit->GetUInt()) * 3 - (m == 0 ? 3 : 27) : 0;
        publishEnergy(this, ok, ok ? rawWeight(weight) * variable->GetUInt() : 0, e, ok ? weightDivisor(weight) : 1);
    }
    TSensor::OnVariableRead(variable);
}

} // namespace tolvane
