/*
 * Builds at compile time the per-model-type tables of the field modules: capability words, flag
 * words, adapted-unit rows, the register rows (variable specs) of each type and the items a user
 * can name. Variable tables are assembled from shared parts with Join, Block, Optional and
 * Unscaled, and the first row of each read block carries the number of rows the block spans. Every
 * table is kept in strictly ascending model type, which a static_assert checks, so the exported
 * lookups can run a binary search and return null or 0 for a type without a row. GetBlockRequest
 * turns the first row of a block into the area, address and count of one register read, and
 * ModelTableIndexes hands the raw arrays out together.
 */
#include "dravik/field/ModelTables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace dravik {

namespace {

// ---- capability and flag words ----------------------------------------------------------------------------------

constexpr TModelCapabilities Capabilities[] = {
    {21, {0, 0, 0, 0, 0}},       {22, {0x10, 0, 0, 0, 0}},  {23, {0x1, 0, 0, 0, 0}},     {24, {0x2, 0, 0, 0, 0}},
    {25, {0x4, 0, 0, 0, 0}},     {26, {0, 0, 0, 0, 0}},     {27, {0, 0, 0, 0, 0}},       {28, {0, 0, 0, 0, 0}},
    {29, {0x1, 0, 0, 0, 0}},     {30, {0, 0x4, 0, 0, 0}},   {31, {0, 0x1, 0, 0, 0}},     {32, {0, 0x2, 0, 0, 0}},
    {33, {0x8, 0x2, 0, 0, 0}},   {34, {0, 0, 0x1, 0, 0}},   {35, {0, 0, 0, 0x1F, 0}},    {36, {0, 0, 0, 0x1F, 0}},
    {37, {0x8, 0, 0, 0, 0}},     {44, {0, 0, 0, 0x1F, 0}},  {45, {0, 0, 0, 0, 0}},       {46, {0x1, 0, 0, 0, 0}},
    {47, {0, 0, 0, 0, 0}},       {48, {0, 0, 0, 0, 0}},     {49, {0, 0, 0, 0x1F, 0}},    {50, {0, 0, 0, 0x1F, 0}},
    {51, {0, 0, 0, 0x1F, 0}},    {52, {0, 0, 0, 0x1F, 0}},  {53, {0, 0, 0, 0x1F, 0}},    {54, {0, 0, 0, 0x1F, 0}},
    {55, {0, 0, 0, 0, 0}},       {1000, {0x1, 0, 0, 0x4, 0x1}}, {1001, {0x1, 0, 0, 0xF, 0x1}},
    {1002, {0x1, 0, 0, 0x4, 0x1}}, {1003, {0x1, 0, 0, 0xF, 0x1}}, {1010, {0x1, 0, 0, 0x4, 0x1}},
    {1011, {0x1, 0, 0, 0xF, 0x1}},
};

// One flag word per model type, in the same type order as Capabilities; FindModelFlags returns 0
// for a type that has no row here.
constexpr TModelFlags Flags[] = {
    {21, 0x021},   {22, 0x356},   {23, 0x156},   {24, 0x156},   {25, 0x156},   {26, 0x056},   {27, 0x056},
    {28, 0x056},   {29, 0x146},   {30, 0x256},   {31, 0x256},   {32, 0x256},   {33, 0x346},   {34, 0x046},
    {35, 0x146},   {36, 0x146},   {37, 0x156},   {44, 0x146},   {45, 0x056},   {46, 0x156},   {47, 0x02F},
    {48, 0x02F},   {49, 0x146},   {50, 0x146},   {51, 0x146},   {52, 0x146},   {53, 0x146},   {54, 0x146},
    {55, 0x046},   {1000, 0x124}, {1001, 0x124}, {1002, 0x124}, {1003, 0x124}, {1010, 0x126}, {1011, 0x126},
};

// Only types 1000 to 1003 have a row, so FindAdaptedUnit gives null for every other type,
// including 1010 and 1011, which do have capability and flag rows.
constexpr TAdaptedUnit AdaptedUnits[] = {{1000, 0x4109}, {1001, 0x4109}, {1002, 0x4109}, {1003, 0x4109}};

// ---- rows -------------------------------------------------------------------------------------------------------

constexpr uint32_t CO(uint16_t a) { return MakeRegister(raCoils, a); }
// Unlike CO, the discrete input, holding and input register helpers take an optional flag, which
// MakeRegister folds into the packed register value.
constexpr uint32_t DI(uint16_t a, bool optional = false) { return MakeRegister(raDiscreteInputs, a, optional); }
constexpr uint32_t HR(uint16_t a, bool optional = false) { return MakeRegister(raHoldingRegisters, a, optional); }
constexpr uint32_t IR(uint16_t a, bool optional = false) { return MakeRegister(raInputRegisters, a, optional); }
constexpr bool Opt = true;
// Short alias for the flag that configuration rows pass to Uns and Real.
constexpr uint32_t Saved = VariableSaved;

// The common constructor behind every row helper below; its arguments follow the positional order
// of the TVariableSpec aggregate, except that the interval comes last so it can default to 0.
constexpr TVariableSpec Row(const char* name, TVariableKind kind, int32_t decimals, double scale, uint32_t reg,
                            int32_t format, int32_t block, uint32_t pollMask, uint32_t flags, const char* divisor,
                            int32_t interval = 0)
{
    // The value after the poll mask is 0 only for rows of format FormatNoRegister (the rows Unread
    // makes) and 1 for every other row, and the value after it is 0 for every row this file
    // builds.
    return {name, kind, decimals, scale, reg, format, block, interval, pollMask,
            format == FormatNoRegister ? 0 : 1, 0, flags, divisor};
}
// A one-bit row with format 0, scale 1 and no flags or divisor; decimals stays 0 except for the
// meters' event rows, which pass 1.
constexpr TVariableSpec Bit(const char* name, uint32_t reg, int32_t block, uint32_t pollMask, int32_t decimals = 0)
{
    return Row(name, vkBit, decimals, 1, reg, 0, block, pollMask, 0, nullptr);
}
// The breaker states, read every second whatever the poll mask says.
constexpr TVariableSpec State(const char* name, uint32_t reg, int32_t block)
{
    // Differs from Bit only in passing 1 as the interval; Bit rows keep the default 0.
    return Row(name, vkBit, 0, 1, reg, 0, block, pmLiveStates, 0, nullptr, 1);
}
// Flags default to 0; the configuration rows pass Saved here and the scaled meter rows also name a
// divisor row.
constexpr TVariableSpec Uns(const char* name, uint32_t reg, int32_t format, int32_t block, uint32_t pollMask,
                            uint32_t flags = 0, const char* divisor = nullptr)
{
    return Row(name, vkUnsigned, 0, 1, reg, format, block, pollMask, flags, divisor);
}
constexpr TVariableSpec Sgn(const char* name, uint32_t reg, int32_t format, int32_t block, uint32_t pollMask)
{
    return Row(name, vkSigned, 0, 1, reg, format, block, pollMask, 0, nullptr);
}
// Decimals and scale are the only arguments that Real adds; the tables pair scale 0.1 with one
// decimal and 0.01 with two.
constexpr TVariableSpec Real(const char* name, int32_t decimals, double scale, uint32_t reg, int32_t format,
                             int32_t block, uint32_t pollMask, uint32_t flags = 0, const char* divisor = nullptr)
{
    return Row(name, vkReal, decimals, scale, reg, format, block, pollMask, flags, divisor);
}
// Gap rows are named "-" and always have block count 0, so they never begin a block; they sit
// inside one so that the block's summed format sizes also reach the registers between two values.
constexpr TVariableSpec Gap(uint32_t reg, int32_t format, uint32_t pollMask)
{
    return Row("-", vkGap, 0, 1, reg, format, 0, pollMask, 0, nullptr);
}
// A value the program keeps without any register.
constexpr TVariableSpec Unread(const char* name, TVariableKind kind, int32_t decimals)
{
    // Register 0, format FormatNoRegister, block 0 and poll mask 0, so no read request ever
    // includes the row.
    return Row(name, kind, decimals, 1, 0, FormatNoRegister, 0, 0, 0, nullptr);
}

// Joins parts in argument order into one array whose size is the sum of their sizes; the unary
// fold over + needs at least one part, so Join() with no argument does not compile.
template <std::size_t... N>
constexpr std::array<TVariableSpec, (N + ...)> Join(const std::array<TVariableSpec, N>&... parts)
{
    // Value-initialised first, which is needed in a constant expression, and then overwritten part
    // by part.
    std::array<TVariableSpec, (N + ...)> out{};
    // The comma fold below advances this iterator to the end of each copied part, so every next
    // part lands directly after the previous one.
    auto at = out.begin();
    ((at = std::copy(parts.begin(), parts.end(), at)), ...);
    return out;
}

// ---- type 22: three inputs with their alarms ----

constexpr auto Table22 = std::to_array<TVariableSpec>({
    Bit("Input 1", DI(0x1000), 3, pmLiveStates),
    Bit("Input 2", DI(0x1001), 0, pmLiveStates),
    Bit("Input 3", DI(0x1002), 0, pmLiveStates),
    Uns("Map position 1", HR(0x1000), 1, 9, pmConfiguration, Saved),
    Uns("Options 1", HR(0x1001), 1, 0, pmConfiguration, Saved),
    Real("Alarm time 1", 1, 0.1, HR(0x1002), 1, 0, pmConfiguration, Saved),
    Uns("Map position 2", HR(0x1003), 1, 0, pmConfiguration, Saved),
    Uns("Options 2", HR(0x1004), 1, 0, pmConfiguration, Saved),
    Real("Alarm time 2", 1, 0.1, HR(0x1005), 1, 0, pmConfiguration, Saved),
    Uns("Map position 3", HR(0x1006), 1, 0, pmConfiguration, Saved),
    Uns("Options 3", HR(0x1007), 1, 0, pmConfiguration, Saved),
    Real("Alarm time 3", 1, 0.1, HR(0x1008), 1, 0, pmConfiguration, Saved),
});

// ---- types 23, 29: breaker state; 24 draw-out; 25 spring charge ----

constexpr auto BreakerStates = std::to_array<TVariableSpec>({
    State("Opened", DI(0x4000), 3),
    State("Closed", DI(0x4001), 0),
    State("Tripped", DI(0x4002), 0),
});

// One block of three draw-out position bits, with block count 3 on the first row.
constexpr auto Table24 = std::to_array<TVariableSpec>({
    Bit("Draw-out", DI(0x4400), 3, pmLiveStates),
    Bit("Inserted", DI(0x4401), 0, pmLiveStates),
    Bit("Test", DI(0x4402), 0, pmLiveStates),
});

// Same shape as Table24: three discrete inputs read as one three-row block.
constexpr auto Table25 = std::to_array<TVariableSpec>({
    Bit("Discharged", DI(0x4500), 3, pmLiveStates),
    Bit("Charged", DI(0x4501), 0, pmLiveStates),
    Bit("Ready to close", DI(0x4502), 0, pmLiveStates),
});

// ---- type 30: two outputs ----

constexpr auto Table30 = std::to_array<TVariableSpec>({
    Bit("Output 1", CO(0x1100), 2, pmLiveStates),
    Bit("Output 2", CO(0x1101), 0, pmLiveStates),
    Uns("Map position 1", HR(0x1100), 1, 10, pmConfiguration, Saved),
    Uns("Options 1", HR(0x1101), 1, 0, pmConfiguration, Saved),
    Real("Time 1", 1, 0.1, HR(0x1102), 1, 0, pmConfiguration, Saved),
    Real("Delay 1", 1, 0.1, HR(0x1103), 1, 0, pmConfiguration, Saved),
    Uns("Interlock 1", HR(0x1104), 1, 0, pmConfiguration),
    Uns("Map position 2", HR(0x1105), 1, 0, pmConfiguration, Saved),
    Uns("Options 2", HR(0x1106), 1, 0, pmConfiguration, Saved),
    Real("Time 2", 1, 0.1, HR(0x1107), 1, 0, pmConfiguration, Saved),
    Real("Delay 2", 1, 0.1, HR(0x1108), 1, 0, pmConfiguration, Saved),
    Uns("Interlock 2", HR(0x1109), 1, 0, pmConfiguration),
});

// ---- type 31: breaker command ----

constexpr auto Table31 = std::to_array<TVariableSpec>({
    Bit("Open", CO(0x4800), 2, pmLiveStates),
    Bit("Close", CO(0x4801), 0, pmLiveStates),
    Uns("Options Open", HR(0x4800), 1, 6, pmConfiguration, Saved),
    Real("Time Open", 1, 0.1, HR(0x4801), 1, 0, pmConfiguration, Saved),
    Real("Delay Open", 1, 0.1, HR(0x4802), 1, 0, pmConfiguration, Saved),
    Uns("Options Close", HR(0x4803), 1, 0, pmConfiguration, Saved),
    Real("Time Close", 1, 0.1, HR(0x4804), 1, 0, pmConfiguration, Saved),
    Real("Delay Close", 1, 0.1, HR(0x4805), 1, 0, pmConfiguration, Saved),
    Uns("Map position Open", HR(0x4806, Opt), 1, 4, pmConfiguration, Saved),
    Uns("Map position Close", HR(0x4807, Opt), 1, 0, pmConfiguration, Saved),
    Uns("Automation Open", HR(0x4808, Opt), 1, 0, pmConfiguration, Saved),
    Uns("Automation Close", HR(0x4809, Opt), 1, 0, pmConfiguration, Saved),
});

// ---- type 32: contactor command; type 33 adds four contacts before it, type 37 has the contacts alone ----

constexpr auto Contactor = std::to_array<TVariableSpec>({
    Bit("Energize", CO(0x4900), 1, pmLiveStates),
    Uns("Options", HR(0x4900), 1, 3, pmConfiguration, Saved),
    Real("Time", 1, 0.1, HR(0x4901), 1, 0, pmConfiguration, Saved),
    Real("Delay", 1, 0.1, HR(0x4902), 1, 0, pmConfiguration, Saved),
    Uns("Map position Open", HR(0x4903, Opt), 1, 4, pmConfiguration, Saved),
    Uns("Map position Close", HR(0x4904, Opt), 1, 0, pmConfiguration, Saved),
    Uns("Automation Open", HR(0x4905, Opt), 1, 0, pmConfiguration, Saved),
    Uns("Automation Close", HR(0x4906, Opt), 1, 0, pmConfiguration, Saved),
});

// Two blocks: the four contact bits (block 4 at DI 0x4100) and five holding registers (block 5 at
// HR 0x4100), where "Contacts" alone is also polled with the live states.
constexpr auto Contacts = std::to_array<TVariableSpec>({
    Bit("Contact 1", DI(0x4100), 4, pmLiveStates),
    Bit("Contact 2", DI(0x4101), 0, pmLiveStates),
    Bit("Contact 3", DI(0x4102), 0, pmLiveStates),
    Bit("Contact 4", DI(0x4103), 0, pmLiveStates),
    Uns("Contacts", HR(0x4100), 1, 5, pmConfiguration | pmLiveStates, Saved),
    Uns("Options 1", HR(0x4101), 1, 0, pmConfiguration, Saved),
    Uns("Options 2", HR(0x4102), 1, 0, pmConfiguration, Saved),
    Uns("Options 3", HR(0x4103), 1, 0, pmConfiguration, Saved),
    Uns("Options 4", HR(0x4104), 1, 0, pmConfiguration, Saved),
});

// Type 37 reads the first rows of this table.
constexpr auto Table33 = Join(Contacts, Contactor);

// ---- type 34: three counters ----

constexpr auto Table34 = std::to_array<TVariableSpec>({
    Uns("Unit 1", HR(0x7400), 1, 9, pmConfiguration | pmLiveStates, Saved),
    Real("Weight 1", 2, 0.01, HR(0x7401), 1, 0, pmConfiguration | pmLiveStates, Saved),
    Uns("Counter 1", HR(0x7402), 4, 0, pmLiveStates),
    Uns("Unit 2", HR(0x7404), 1, 0, pmConfiguration | pmLiveStates, Saved),
    Real("Weight 2", 2, 0.01, HR(0x7405), 1, 0, pmConfiguration | pmLiveStates, Saved),
    Uns("Counter 2", HR(0x7406), 4, 0, pmLiveStates),
    Uns("Unit 3", HR(0x7408), 1, 0, pmConfiguration | pmLiveStates, Saved),
    Real("Weight 3", 2, 0.01, HR(0x7409), 1, 0, pmConfiguration | pmLiveStates, Saved),
    Uns("Counter 3", HR(0x740A), 4, 0, pmLiveStates),
});

// ---- meters: types 35, 36, 49-54; type 44 inserts "CT Ratio" before the event settings ----

constexpr auto MeterMeasures = std::to_array<TVariableSpec>({
    Real("I1", 3, 1, IR(0x5000), 1, 4, pmMeasures, 0, "I factor"),
    Real("I2", 3, 1, IR(0x5001), 1, 0, pmMeasures, 0, "I factor"),
    Real("I3", 3, 1, IR(0x5002), 1, 0, pmMeasures, 0, "I factor"),
    Real("IN", 3, 1, IR(0x5003), 1, 0, pmMeasures, 0, "I factor"),
    Real("V1", 1, 1, IR(0x500E), 1, 6, pmMeasures, 0, "V factor"),
    Real("V2", 1, 1, IR(0x500F), 1, 0, pmMeasures, 0, "V factor"),
    Real("V3", 1, 1, IR(0x5010), 1, 0, pmMeasures, 0, "V factor"),
    Real("U12", 1, 1, IR(0x5011), 1, 0, pmMeasures, 0, "V factor"),
    Real("U31", 1, 1, IR(0x5012), 1, 0, pmMeasures, 0, "V factor"),
    Real("U23", 1, 1, IR(0x5013), 1, 0, pmMeasures, 0, "V factor"),
});

// A single ten-row block, also reused unchanged by the adapted breakers.
constexpr auto Distortion = std::to_array<TVariableSpec>({
    Real("THD I1", 1, 1, IR(0x5020), 1, 10, pmDistortion),
    Real("THD I2", 1, 1, IR(0x5021), 1, 0, pmDistortion),
    Real("THD I3", 1, 1, IR(0x5022), 1, 0, pmDistortion),
    Real("THD IN", 1, 1, IR(0x5023), 1, 0, pmDistortion),
    Real("THD V1", 1, 1, IR(0x5024), 1, 0, pmDistortion),
    Real("THD V2", 1, 1, IR(0x5025), 1, 0, pmDistortion),
    Real("THD V3", 1, 1, IR(0x5026), 1, 0, pmDistortion),
    Real("THD U12", 1, 1, IR(0x5027), 1, 0, pmDistortion),
    Real("THD U31", 1, 1, IR(0x5028), 1, 0, pmDistortion),
    Real("THD U23", 1, 1, IR(0x5029), 1, 0, pmDistortion),
});

// Total powers, power factor, frequency and total energies, scaled by the meter's factors.
constexpr auto TotalsScaled = std::to_array<TVariableSpec>({
    Real("P", 2, 1, IR(0x502A), 3, 7, pmMeasures, 0, "3P factor"),
    Real("Q", 2, 1, IR(0x502B), 3, 0, pmMeasures, 0, "3P factor"),
    Gap(IR(0x502C), 9, pmMeasures),
    Real("S", 2, 1, IR(0x502E), 3, 0, pmMeasures, 0, "3P factor"),
    Real("PF", 2, 0.01, IR(0x502F), 3, 0, pmMeasures),
    Gap(IR(0x5030), 8, pmMeasures),
    Real("f", 2, 0.01, IR(0x5031), 3, 0, pmMeasures),
    Uns("Ea+", IR(0x5034), 4, 5, pmEnergies, 0, "3E factor"),
    Uns("Ea-", IR(0x5036), 4, 0, pmEnergies, 0, "3E factor"),
    Gap(IR(0x5038), 9, pmEnergies),
    Uns("Er+", IR(0x503A), 4, 0, pmEnergies, 0, "3E factor"),
    Uns("Er-", IR(0x503C), 4, 0, pmEnergies, 0, "3E factor"),
});

// Phase powers and energies with their factors. The block of "P1" covers its ten rows ("P1" to "S3"): the next row
// lies at 0x5055, not where a twelve-row block would end.
constexpr auto PhasesScaled = std::to_array<TVariableSpec>({
    Real("P1", 2, 1, IR(0x5040), 3, 10, pmMeasures, 0, "P factor"),
    Real("P2", 2, 1, IR(0x5041), 3, 0, pmMeasures, 0, "P factor"),
    Real("P3", 2, 1, IR(0x5042), 3, 0, pmMeasures, 0, "P factor"),
    Real("Q1", 2, 1, IR(0x5043), 3, 0, pmMeasures, 0, "P factor"),
    Real("Q2", 2, 1, IR(0x5044), 3, 0, pmMeasures, 0, "P factor"),
    Real("Q3", 2, 1, IR(0x5045), 3, 0, pmMeasures, 0, "P factor"),
    Gap(IR(0x5046), 13, pmMeasures),
    Real("S1", 2, 1, IR(0x504C), 3, 0, pmMeasures, 0, "P factor"),
    Real("S2", 2, 1, IR(0x504D), 3, 0, pmMeasures, 0, "P factor"),
    Real("S3", 2, 1, IR(0x504E), 3, 0, pmMeasures, 0, "P factor"),
    Uns("Ea1+", IR(0x5055), 4, 12, pmEnergies, 0, "E factor"),
    Uns("Ea2+", IR(0x5057), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Ea3+", IR(0x5059), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Ea1-", IR(0x505B), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Ea2-", IR(0x505D), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Ea3-", IR(0x505F), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er1+", IR(0x5061), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er2+", IR(0x5063), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er3+", IR(0x5065), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er1-", IR(0x5067), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er2-", IR(0x5069), 4, 0, pmEnergies, 0, "E factor"),
    Uns("Er3-", IR(0x506B), 4, 0, pmEnergies, 0, "E factor"),
});

// Every factor register is optional, and the six rows form one block from HR 0x5007 to HR 0x500C.
constexpr auto MeterFactors = std::to_array<TVariableSpec>({
    Sgn("V factor", HR(0x5007, Opt), 3, 6, pmDivisors),
    Sgn("I factor", HR(0x5008, Opt), 3, 0, pmDivisors),
    Sgn("3P factor", HR(0x5009, Opt), 3, 0, pmDivisors),
    Sgn("P factor", HR(0x500A, Opt), 3, 0, pmDivisors),
    Sgn("3E factor", HR(0x500B, Opt), 3, 0, pmDivisors),
    Sgn("E factor", HR(0x500C, Opt), 3, 0, pmDivisors),
});

// Current harmonics 3 to 15 of every line; the tables cut them into blocks.
constexpr auto CurrentHarmonics = std::to_array<TVariableSpec>({
    Real("H I1 r3", 1, 1, IR(0x507B), 1, 0, pmHarmonics),  Real("H I2 r3", 1, 1, IR(0x507C), 1, 0, pmHarmonics),
    Real("H I3 r3", 1, 1, IR(0x507D), 1, 0, pmHarmonics),  Real("H IN r3", 1, 1, IR(0x507E), 1, 0, pmHarmonics),
    Real("H I1 r5", 1, 1, IR(0x507F), 1, 0, pmHarmonics),  Real("H I2 r5", 1, 1, IR(0x5080), 1, 0, pmHarmonics),
    Real("H I3 r5", 1, 1, IR(0x5081), 1, 0, pmHarmonics),  Real("H IN r5", 1, 1, IR(0x5082), 1, 0, pmHarmonics),
    Real("H I1 r7", 1, 1, IR(0x5083), 1, 0, pmHarmonics),  Real("H I2 r7", 1, 1, IR(0x5084), 1, 0, pmHarmonics),
    Real("H I3 r7", 1, 1, IR(0x5085), 1, 0, pmHarmonics),  Real("H IN r7", 1, 1, IR(0x5086), 1, 0, pmHarmonics),
    Real("H I1 r9", 1, 1, IR(0x5087), 1, 0, pmHarmonics),  Real("H I2 r9", 1, 1, IR(0x5088), 1, 0, pmHarmonics),
    Real("H I3 r9", 1, 1, IR(0x5089), 1, 0, pmHarmonics),  Real("H IN r9", 1, 1, IR(0x508A), 1, 0, pmHarmonics),
    Real("H I1 r11", 1, 1, IR(0x508B), 1, 0, pmHarmonics), Real("H I2 r11", 1, 1, IR(0x508C), 1, 0, pmHarmonics),
    Real("H I3 r11", 1, 1, IR(0x508D), 1, 0, pmHarmonics), Real("H IN r11", 1, 1, IR(0x508E), 1, 0, pmHarmonics),
    Real("H I1 r13", 1, 1, IR(0x508F), 1, 0, pmHarmonics), Real("H I2 r13", 1, 1, IR(0x5090), 1, 0, pmHarmonics),
    Real("H I3 r13", 1, 1, IR(0x5091), 1, 0, pmHarmonics), Real("H IN r13", 1, 1, IR(0x5092), 1, 0, pmHarmonics),
    Real("H I1 r15", 1, 1, IR(0x5093), 1, 0, pmHarmonics), Real("H I2 r15", 1, 1, IR(0x5094), 1, 0, pmHarmonics),
    Real("H I3 r15", 1, 1, IR(0x5095), 1, 0, pmHarmonics), Real("H IN r15", 1, 1, IR(0x5096), 1, 0, pmHarmonics),
});

// Voltage harmonics 3 to 15, which not every module has.
constexpr auto VoltageHarmonics = std::to_array<TVariableSpec>({
    Real("H V1 r3", 1, 1, IR(0x50CF, Opt), 1, 0, pmHarmonics),  Real("H V2 r3", 1, 1, IR(0x50D0, Opt), 1, 0, pmHarmonics),
    Real("H V3 r3", 1, 1, IR(0x50D1, Opt), 1, 0, pmHarmonics),  Real("H V1 r5", 1, 1, IR(0x50D2, Opt), 1, 0, pmHarmonics),
    Real("H V2 r5", 1, 1, IR(0x50D3, Opt), 1, 0, pmHarmonics),  Real("H V3 r5", 1, 1, IR(0x50D4, Opt), 1, 0, pmHarmonics),
    Real("H V1 r7", 1, 1, IR(0x50D5, Opt), 1, 0, pmHarmonics),  Real("H V2 r7", 1, 1, IR(0x50D6, Opt), 1, 0, pmHarmonics),
    Real("H V3 r7", 1, 1, IR(0x50D7, Opt), 1, 0, pmHarmonics),  Real("H V1 r9", 1, 1, IR(0x50D8, Opt), 1, 0, pmHarmonics),
    Real("H V2 r9", 1, 1, IR(0x50D9, Opt), 1, 0, pmHarmonics),  Real("H V3 r9", 1, 1, IR(0x50DA, Opt), 1, 0, pmHarmonics),
    Real("H V1 r11", 1, 1, IR(0x50DB, Opt), 1, 0, pmHarmonics), Real("H V2 r11", 1, 1, IR(0x50DC, Opt), 1, 0, pmHarmonics),
    Real("H V3 r11", 1, 1, IR(0x50DD, Opt), 1, 0, pmHarmonics), Real("H V1 r13", 1, 1, IR(0x50DE, Opt), 1, 0, pmHarmonics),
    Real("H V2 r13", 1, 1, IR(0x50DF, Opt), 1, 0, pmHarmonics), Real("H V3 r13", 1, 1, IR(0x50E0, Opt), 1, 0, pmHarmonics),
    Real("H V1 r15", 1, 1, IR(0x50E1, Opt), 1, 0, pmHarmonics), Real("H V2 r15", 1, 1, IR(0x50E2, Opt), 1, 0, pmHarmonics),
    Real("H V3 r15", 1, 1, IR(0x50E3, Opt), 1, 0, pmHarmonics),
});

// Wraps a single row into a one-element array so that Join can take it like any other part.
constexpr std::array<TVariableSpec, 1> At(const TVariableSpec& row) { return {row}; }

// Copies rows [from, from + N) of a part, with the block count of its first row set to N.
template <std::size_t N, std::size_t M>
constexpr std::array<TVariableSpec, N> Block(const std::array<TVariableSpec, M>& part, std::size_t from)
{
    // The copy starts from value-initialised rows, so N needs no default beyond what Join uses.
    std::array<TVariableSpec, N> out{};
    // Needs from + N <= M; because every caller initialises a constexpr variable, an out-of-range
    // slice fails in constant evaluation rather than reading past the part.
    std::copy(part.begin() + from, part.begin() + from + N, out.begin());
    // Makes the slice one block of exactly N rows whatever count its first row had; for example
    // Block<6>(PhasesScaled, 0) turns the ten-row block of "P1" into a block of P1 to Q3.
    out[0].BlockCount = int32_t(N);
    // Rows after the first keep their own block counts, which are 0 in every slice taken here.
    return out;
}

// The register flag of every row of a part set to optional.
template <std::size_t N>
constexpr std::array<TVariableSpec, N> Optional(std::array<TVariableSpec, N> part)
{
    // The part is taken by value, so the source array stays unchanged and only the returned copy
    // gets the optional bit.
    for (TVariableSpec& row : part)
        row.Register |= RegisterOptional;
    // Returns the modified copy; ORing keeps the area and address bits of each row's register.
    return part;
}

// The rows of a part without divisors: the adapted breakers give their values unscaled.
template <std::size_t N>
constexpr std::array<TVariableSpec, N> Unscaled(std::array<TVariableSpec, N> part)
{
    // Clearing the divisor name is the only change; name, register, format and block stay as they
    // are.
    for (TVariableSpec& row : part)
        row.DivisorName = nullptr;
    // The copy goes back out while the source part keeps its divisor names.
    return part;
}

// 49 rows in five blocks: current rows 0 to 24 (H I1 r3 to H I1 r15) mandatory, rows 25 and 26 (H
// I2 r15, H I3 r15) an optional block of two, row 27 (H IN r15) an optional block of one, then
// voltage rows 0 to 18 and 19 to 20, which are already optional from their registers.
constexpr auto MeterHarmonics =
    Join(Block<25>(CurrentHarmonics, 0), Optional(Block<2>(CurrentHarmonics, 25)),
         Optional(Block<1>(CurrentHarmonics, 27)), Block<19>(VoltageHarmonics, 0), Block<2>(VoltageHarmonics, 19));

// One optional block of eleven bits: the ten numbered events and the VPS error event, each with
// one decimal passed as the Bit decimals.
constexpr auto Events = std::to_array<TVariableSpec>({
    Bit("Event 1", DI(0x5000, Opt), 11, pmLiveStates, 1),
    Bit("Event 2", DI(0x5001, Opt), 0, pmLiveStates, 1),
    Bit("Event 3", DI(0x5002, Opt), 0, pmLiveStates, 1),
    Bit("Event 4", DI(0x5003, Opt), 0, pmLiveStates, 1),
    Bit("Event 5", DI(0x5004, Opt), 0, pmLiveStates, 1),
    Bit("Event 6", DI(0x5005, Opt), 0, pmLiveStates, 1),
    Bit("Event 7", DI(0x5006, Opt), 0, pmLiveStates, 1),
    Bit("Event 8", DI(0x5007, Opt), 0, pmLiveStates, 1),
    Bit("Event 9", DI(0x5008, Opt), 0, pmLiveStates, 1),
    Bit("Event 10", DI(0x5009, Opt), 0, pmLiveStates, 1),
    Bit("Event VPS error", DI(0x500A, Opt), 0, pmLiveStates, 1),
});

// Only the settings of the first event appear, as one five-row block from HR 0x500D.
constexpr auto EventSettings = std::to_array<TVariableSpec>({
    Uns("Measure Ev1", HR(0x500D), 1, 5, pmConfiguration, Saved),
    Real("Threshold Ev1", 0, 1, HR(0x500E), 6, 0, pmConfiguration, Saved),
    Real("Delay Ev1", 0, 1, HR(0x5010), 1, 0, pmConfiguration, Saved),
    Real("Hysteresis Ev1", 1, 0.1, HR(0x5011), 1, 0, pmConfiguration, Saved),
    Uns("Options Ev1", HR(0x5012), 1, 0, pmConfiguration, Saved),
});

// A one-row block of its own, placed after the event settings in both meter tables.
constexpr auto MeterOptions = At(Uns("Options", HR(0x5000), 1, 1, pmConfiguration, Saved));

// 120 rows in order: 10 measures, 10 distortions, 12 totals, 22 phase rows, 6 factors, 49
// harmonics and 11 events.
constexpr auto MeterHead =
    Join(MeterMeasures, Distortion, TotalsScaled, PhasesScaled, MeterFactors, MeterHarmonics, Events);

// 120 + 5 + 1 = 126 rows, shared by types 35, 36 and 49 to 54 through VariableIndex.
constexpr auto TableMeter = Join(MeterHead, EventSettings, MeterOptions);
// The same head with a one-row "CT Ratio" block at HR 0x5001 before the event settings, so 127
// rows, used by type 44 only.
constexpr auto Table44 =
    Join(MeterHead, At(Uns("CT Ratio", HR(0x5001), 1, 1, pmConfiguration, Saved)), EventSettings, MeterOptions);

// ---- type 46: trip state; type 55: the adapter ----

constexpr auto Table46 = At(Row("Tripped", vkBit, 0, 1, DI(0x4002), 0, 1, pmLiveStates, 0, nullptr, 1));

// Never read: no block covers it.
constexpr auto Table55 = At(Bit("Comm error", DI(0x0490), 0, pmDivisors));

// ---- adapted breakers: types 1000-1003; breakers with factors: 1010, 1011 ----

constexpr auto Protection = std::to_array<TVariableSpec>({
    Bit("pAlarm OvLoad", DI(0x7200), 5, pmProtection),
    Bit("Alarm OvLoad", DI(0x7201), 0, pmProtection),
    Row("-", vkGap, 0, 1, DI(0x7202), 0, 0, pmProtection, 0, nullptr),
    Row("-", vkGap, 0, 1, DI(0x7203), 0, 0, pmProtection, 0, nullptr),
    Bit("Alarm OvTemp", DI(0x7204), 0, pmProtection),
    // The trip causes lie after the alarms and no block covers them.
    Bit("Tripped OvLoad", DI(0x7209), 0, pmProtection),
    Bit("Tripped ShCi", DI(0x720A), 0, pmProtection),
    Bit("Tripped DevPr", DI(0x720B), 0, pmProtection),
    Bit("Tripped EaFlt", DI(0x720C), 0, pmProtection),
    Bit("Tripped OvTemp", DI(0x720D), 0, pmProtection),
    Real("Inom", 0, 1, IR(0x4003), 1, 2, pmProtection),
    Gap(IR(0x4004), 9, pmProtection),
    Uns("Trips OvLoad", IR(0x720A), 1, 10, pmProtection),
    Uns("Trips DShCi", IR(0x720B), 1, 0, pmProtection),
    Uns("Trips IShCi", IR(0x720C), 1, 0, pmProtection),
    Uns("Trips DevPr", IR(0x720D), 1, 0, pmProtection),
    Uns("Trips EaFlt", IR(0x720E), 1, 0, pmProtection),
    Uns("Trips OvTemp", IR(0x720F), 1, 0, pmProtection),
    Gap(IR(0x7210), 10, pmProtection),
    Real("*Trip D2", 0, 1, IR(0x7213), 4, 0, pmProtection),
    Gap(IR(0x7215), 10, pmProtection),
    Uns("*Trip D1", IR(0x7218), 4, 0, pmProtection),
    Real("*OvLoad Th", 0, 1, IR(0x72E2), 3, 19, pmProtection),
    Real("*OvLoad T", 0, 1, IR(0x72E3), 1, 0, pmProtection),
    Uns("OvLoad Opt", IR(0x72E4), 1, 0, pmProtection),
    Real("*DShCi Th", 0, 1, IR(0x72E5), 6, 0, pmProtection),
    Real("*DShCi T", 0, 1, IR(0x72E7), 1, 0, pmProtection),
    Uns("DShCi Opt", IR(0x72E8), 1, 0, pmProtection),
    Real("*IShCi Th", 0, 1, IR(0x72E9), 6, 0, pmProtection),
    Real("*IShCi T", 0, 1, IR(0x72EB), 1, 0, pmProtection),
    Uns("IShCi Opt", IR(0x72EC), 1, 0, pmProtection),
    Real("*DevPr Th", 0, 1, IR(0x72ED), 6, 0, pmProtection),
    Real("*DevPr T", 0, 1, IR(0x72EF), 1, 0, pmProtection),
    Uns("DevPr Opt", IR(0x72F0), 1, 0, pmProtection),
    Real("*EaFlt Th", 0, 1, IR(0x72F1), 3, 0, pmProtection),
    Real("*EaFlt T", 0, 1, IR(0x72F2), 1, 0, pmProtection),
    Uns("EaFlt Opt", IR(0x72F3), 1, 0, pmProtection),
    Real("*NePr Th", 0, 1, IR(0x72F4), 3, 0, pmProtection),
    Gap(IR(0x72F5), 8, pmProtection),
    Uns("NePr Opt", IR(0x72F6), 1, 0, pmProtection),
    Real("OvTemp Th", 0, 1, IR(0x72F7), 3, 0, pmProtection),
    // Settings the pages compute from the raw ones above.
    Unread("Trip Type", vkUnsigned, 0),
    Unread("OvLoad Th", vkReal, 2),
    Unread("OvLoad T", vkReal, 0),
    Unread("DShCi Th", vkReal, 2),
    Unread("DShCi T", vkReal, 0),
    Unread("IShCi Th", vkReal, 2),
    Unread("IShCi T", vkReal, 0),
    Unread("DevPr Th", vkReal, 2),
    Unread("DevPr T", vkReal, 0),
    Unread("EaFlt Th", vkReal, 2),
    Unread("EaFlt T", vkReal, 0),
    Unread("NePrOvLoad Th", vkReal, 2),
    Unread("NePrDShCi Th", vkReal, 2),
    Real("Temp", 0, 1, IR(0x8000), 3, 1, pmProtection),
});

// Breakers of their own with the meters' factors.
constexpr auto ScaledCurrents = std::to_array<TVariableSpec>({
    Real("I1", 3, 1, IR(0x5000), 1, 5, pmMeasures, 0, "I factor"),
    Real("I2", 3, 1, IR(0x5001), 1, 0, pmMeasures, 0, "I factor"),
    Real("I3", 3, 1, IR(0x5002), 1, 0, pmMeasures, 0, "I factor"),
    Real("IN", 3, 1, IR(0x5003), 1, 0, pmMeasures, 0, "I factor"),
    Real("Ig", 3, 1, IR(0x5004), 1, 0, pmMeasures, 0, "I factor"),
    Sgn("I factor", HR(0x5008, Opt), 3, 1, pmDivisors),
});

// The optional phase voltages V1 to V3 form one three-row block and the line voltages U12 to U23 a
// second one, so the two kinds are requested apart.
constexpr auto ScaledVoltages = std::to_array<TVariableSpec>({
    Real("V1", 1, 1, IR(0x500E, Opt), 1, 3, pmMeasures, 0, "V factor"),
    Real("V2", 1, 1, IR(0x500F, Opt), 1, 0, pmMeasures, 0, "V factor"),
    Real("V3", 1, 1, IR(0x5010, Opt), 1, 0, pmMeasures, 0, "V factor"),
    Real("U12", 1, 1, IR(0x5011), 1, 3, pmMeasures, 0, "V factor"),
    Real("U31", 1, 1, IR(0x5012), 1, 0, pmMeasures, 0, "V factor"),
    Real("U23", 1, 1, IR(0x5013), 1, 0, pmMeasures, 0, "V factor"),
});

// I1 to I3 are one mandatory block of three, while IN and Ig are each an optional block of one.
constexpr auto AdaptedCurrents = std::to_array<TVariableSpec>({
    Real("I1", 3, 1, IR(0x5000), 1, 3, pmMeasures),
    Real("I2", 3, 1, IR(0x5001), 1, 0, pmMeasures),
    Real("I3", 3, 1, IR(0x5002), 1, 0, pmMeasures),
    Real("IN", 3, 1, IR(0x5003, Opt), 1, 1, pmMeasures),
    Real("Ig", 3, 1, IR(0x5004, Opt), 1, 1, pmMeasures),
});

// One mandatory input register row with its own block of one, only in the earth-leakage tables
// 1002 and 1003.
constexpr auto EarthLeakageCurrent = At(Real("Id", 0, 1, IR(0x5005), 1, 1, pmMeasures));

// Block 2 on "pAlarm EaLk" covers the two alarm bits only, so no block covers "Tripped EaLk";
// "EaLk Th" and "EaLk T" form a second two-row block.
constexpr auto EarthLeakage = std::to_array<TVariableSpec>({
    Bit("pAlarm EaLk", DI(0x7000), 2, pmProtection),
    Bit("Alarm EaLk", DI(0x7001), 0, pmProtection),
    Bit("Tripped EaLk", DI(0x7004), 0, pmProtection),
    Uns("Trips EaLk", IR(0x7000), 1, 1, pmProtection),
    Real("EaLk Th", 0, 1, IR(0x7005), 3, 2, pmProtection),
    Real("EaLk T", 0, 1, IR(0x7006), 1, 0, pmProtection),
});

// The measures of the adapted breakers: voltages (the phase voltages optional), distortion, totals and the phase
// powers alone.
constexpr auto AdaptedMeasures = Join(Unscaled(ScaledVoltages), Distortion, Unscaled(TotalsScaled),
                                      Unscaled(Block<6>(PhasesScaled, 0)));

// 3 + 5 + 55 = 63 rows: breaker states, the adapted currents and the 55 protection rows.
constexpr auto Table1000 = Join(BreakerStates, AdaptedCurrents, Protection);
// Adds AdaptedMeasures, which is 6 + 10 + 12 + 6 = 34 rows without divisors, so 97 rows; its
// Block<6> keeps P1 to Q3 and drops the gap, S1 to S3 and the phase energies.
constexpr auto Table1001 = Join(BreakerStates, AdaptedCurrents, AdaptedMeasures, Protection);
// The earth-leakage variant without measures: 3 + 5 + 1 + 55 + 6 = 70 rows.
constexpr auto Table1002 = Join(BreakerStates, AdaptedCurrents, EarthLeakageCurrent, Protection, EarthLeakage);
// Both measures and earth leakage: 3 + 5 + 34 + 1 + 55 + 6 = 104 rows.
constexpr auto Table1003 =
    Join(BreakerStates, AdaptedCurrents, AdaptedMeasures, EarthLeakageCurrent, Protection, EarthLeakage);

// "I factor" has a row of its own here; the factor block keeps its register as a placeholder of the line's kind.
constexpr auto BreakerFactors = std::to_array<TVariableSpec>({
    Sgn("V factor", HR(0x5007), 3, 6, pmDivisors),
    Sgn("-", HR(0x5008), 3, 0, pmDivisors),
    Sgn("3P factor", HR(0x5009), 3, 0, pmDivisors),
    Sgn("P factor", HR(0x500A), 3, 0, pmDivisors),
    Sgn("3E factor", HR(0x500B), 3, 0, pmDivisors),
    Sgn("E factor", HR(0x500C), 3, 0, pmDivisors),
});

// Unlike MeterHarmonics, H I2 r15 and H I3 r15 stay in the mandatory current block of 27 and the
// voltage harmonics form one block of 21, again 49 rows.
constexpr auto BreakerHarmonics =
    Join(Block<27>(CurrentHarmonics, 0), Optional(Block<1>(CurrentHarmonics, 27)), Block<21>(VoltageHarmonics, 0));

constexpr auto Table1010 = Join(BreakerStates, ScaledCurrents, Protection);
// 185 rows; Protection comes last, after the event settings, and the type has no MeterOptions row.
constexpr auto Table1011 = Join(BreakerStates, ScaledCurrents, ScaledVoltages, Distortion, TotalsScaled, PhasesScaled,
                                BreakerFactors, BreakerHarmonics, Events, EventSettings, Protection);

// ---- indexes ----------------------------------------------------------------------------------------------------

template <std::size_t N>
constexpr TVariableTableEntry Entry(int32_t modelType, const std::array<TVariableSpec, N>& table, std::size_t count = N)
{
    // The entry points into the table's static storage, which lives for the whole program; a count
    // smaller than N exposes only the first rows, as type 37 does with the 9 Contacts rows of
    // Table33.
    return {modelType, table.data(), uint32_t(count)};
}
// A type that has a capability row but no variables; GetVariableTable gives the same null and 0
// for a type that is absent from the index, such as 21.
constexpr TVariableTableEntry NoVariables(int32_t modelType) { return {modelType, nullptr, 0}; }

// Several types share one array: 23 and 29 share BreakerStates, and 35, 36 and 49 to 54 share
// TableMeter, so an edit to a shared part changes all of them.
constexpr TVariableTableEntry VariableIndex[] = {
    Entry(22, Table22),          Entry(23, BreakerStates),   Entry(24, Table24),          Entry(25, Table25),
    NoVariables(26),             NoVariables(27),            NoVariables(28),             Entry(29, BreakerStates),
    Entry(30, Table30),          Entry(31, Table31),         Entry(32, Contactor),        Entry(33, Table33),
    Entry(34, Table34),          Entry(35, TableMeter),      Entry(36, TableMeter),       Entry(37, Table33, Contacts.size()),
    Entry(44, Table44),          NoVariables(45),            Entry(46, Table46),          NoVariables(47),
    NoVariables(48),             Entry(49, TableMeter),      Entry(50, TableMeter),       Entry(51, TableMeter),
    Entry(52, TableMeter),       Entry(53, TableMeter),      Entry(54, TableMeter),       Entry(55, Table55),
    Entry(1000, Table1000),      Entry(1001, Table1001),     Entry(1002, Table1002),      Entry(1003, Table1003),
    Entry(1010, Table1010),      Entry(1011, Table1011),
};

// The input module's alarms have keys of their own: under the meters' "Event1" a language file could hold only one
// of the two English texts.
constexpr TNameableItem InputItems[] = {
    {"Input 1 Tag", "Input1", "Input 1"},          {"Input 2 Tag", "Input2", "Input 2"},
    {"Input 3 Tag", "Input3", "Input 3"},          {"Event 1 Tag", "InputEvent1", "Alarm on Input 1"},
    {"Event 2 Tag", "InputEvent2", "Alarm on Input 2"}, {"Event 3 Tag", "InputEvent3", "Alarm on Input 3"},
};
// Two items, in the order of Output 1 and Output 2 in Table30.
constexpr TNameableItem OutputItems[] = {
    {"Output 1 Tag", "Output1", "Output 1"},
    {"Output 2 Tag", "Output2", "Output 2"},
};
// Shared by type 33 and type 37, which both begin with the Contacts rows.
constexpr TNameableItem ContactItems[] = {
    {"Contact 1 Tag", "Contact1", "Contact 1"},
    {"Contact 2 Tag", "Contact2", "Contact 2"},
    {"Contact 3 Tag", "Contact3", "Contact 3"},
    {"Contact 4 Tag", "Contact4", "Contact 4"},
};
// Used by every meter type; there are ten items for the ten numbered events and none for "Event
// VPS error".
constexpr TNameableItem EventItems[] = {
    {"Event 1 Tag", "Event1", "Alarm 1"},   {"Event 2 Tag", "Event2", "Alarm 2"}, {"Event 3 Tag", "Event3", "Alarm 3"},
    {"Event 4 Tag", "Event4", "Alarm 4"},   {"Event 5 Tag", "Event5", "Alarm 5"}, {"Event 6 Tag", "Event6", "Alarm 6"},
    {"Event 7 Tag", "Event7", "Alarm 7"},   {"Event 8 Tag", "Event8", "Alarm 8"}, {"Event 9 Tag", "Event9", "Alarm 9"},
    {"Event 10 Tag", "Event10", "Alarm 10"},
};

// N is deduced from the array reference, so the count cannot drift from the array's length.
template <std::size_t N>
constexpr TNameableItemsEntry Items(int32_t modelType, const TNameableItem (&items)[N])
{
    // Stores a pointer to the array's static storage together with its deduced length.
    return {modelType, items, uint32_t(N)};
}
// A type with no nameable items; the lookup gives null with count 0.
constexpr TNameableItemsEntry NoItems(int32_t modelType) { return {modelType, nullptr, 0}; }

// Lists the same model types as VariableIndex; the breaker types from 1000 upward have no nameable
// items.
constexpr TNameableItemsEntry NameableIndex[] = {
    Items(22, InputItems),  NoItems(23),            NoItems(24),            NoItems(25),
    NoItems(26),            NoItems(27),            NoItems(28),            NoItems(29),
    Items(30, OutputItems), NoItems(31),            NoItems(32),            Items(33, ContactItems),
    NoItems(34),            Items(35, EventItems),  Items(36, EventItems),  Items(37, ContactItems),
    Items(44, EventItems),  NoItems(45),            NoItems(46),            NoItems(47),
    NoItems(48),            Items(49, EventItems),  Items(50, EventItems),  Items(51, EventItems),
    Items(52, EventItems),  Items(53, EventItems),  Items(54, EventItems),  NoItems(55),
    NoItems(1000),          NoItems(1001),          NoItems(1002),          NoItems(1003),
    NoItems(1010),          NoItems(1011),
};

// Checks strictly ascending order, so a duplicated model type fails just like an unordered one.
template <typename T, std::size_t N>
constexpr bool SortedByType(const T (&rows)[N])
{
    // Compares each row with the one before it, starting at the second; a table of zero or one row
    // passes.
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].ModelType >= rows[i].ModelType)
            return false;
    // Reached only when every neighbouring pair rose in model type.
    return true;
}
// Fails the build when a row is added out of order or twice, which the lower_bound in FindByType
// relies on.
static_assert(SortedByType(Capabilities) && SortedByType(Flags) && SortedByType(AdaptedUnits) &&
              SortedByType(VariableIndex) && SortedByType(NameableIndex));

// Halving search over a table sorted by model type.
template <typename T, std::size_t N>
const T* FindByType(const T (&rows)[N], int32_t modelType)
{
    // The comparator sets a row against a bare model type, so no key row has to be built; it
    // yields the first row whose type is not below the one sought.
    const T* it = std::lower_bound(std::begin(rows), std::end(rows), modelType,
                                   [](const T& row, int32_t type) { return row.ModelType < type; });
    // lower_bound also stops at a larger type, so the type is compared once more; for example, 40
    // lands on the row of 44 and gives null.
    return it != std::end(rows) && it->ModelType == modelType ? it : nullptr;
}

} // namespace

// Null for a type without a capability row, which the model then keeps as its null Capabilities
// pointer.
const TModelCapabilities* FindModelCapabilities(int32_t modelType) { return FindByType(Capabilities, modelType); }

// Returns the flag word of the type's row, or 0 when the type has none.
uint32_t FindModelFlags(int32_t modelType)
{
    const TModelFlags* row = FindByType(Flags, modelType);
    // No row holds a flag word of 0, so 0 here means the type is missing from Flags.
    return row ? row->Flags : 0;
}

// Null for every type outside 1000 to 1003.
const TAdaptedUnit* FindAdaptedUnit(int32_t modelType) { return FindByType(AdaptedUnits, modelType); }

// Returns the table's first row and sets count to its row count; for type 37 the count is 9
// although the array holds 17 rows.
const TVariableSpec* GetVariableTable(int32_t modelType, uint32_t& count)
{
    const TVariableTableEntry* entry = FindByType(VariableIndex, modelType);
    // count is written on every path, so callers can loop on it even when the result is null.
    count = entry ? entry->Count : 0;
    return entry ? entry->Table : nullptr;
}

// Same pattern as GetVariableTable, over NameableIndex.
const TNameableItem* GetNameableItems(int32_t modelType, uint32_t& count)
{
    const TNameableItemsEntry* entry = FindByType(NameableIndex, modelType);
    // count is 0 both for a NoItems entry and for a type missing from the index.
    count = entry ? entry->Count : 0;
    return entry ? entry->Items : nullptr;
}

// Builds one read request from the first row of a block, using the rows that follow it in the same
// table.
TBlockRequest GetBlockRequest(const TVariableSpec* first)
{
    TBlockRequest request;
    // Null, a continuation row or a gap row (block count 0) returns the request unchanged, so no
    // block ever starts there.
    if (!first || first->BlockCount <= 0)
        return request;
    // Area and address come from the first row's packed register value alone; later rows of the
    // block do not change them.
    request.Area = RegisterAreaOf(first->Register);
    request.Address = RegisterAddressOf(first->Register);
    // Coils and discrete inputs count one bit per row, so the block count is the number of items
    // to read.
    if (request.Area == raCoils || request.Area == raDiscreteInputs) {
        request.Count = uint32_t(first->BlockCount);
    } else {
        // Registers are counted from bytes: each row adds the size of its format, gap rows
        // included, so a block's size follows its formats rather than its row count.
        uint32_t bytes = 0;
        // Requires the table to hold BlockCount rows from first onward; the Block helper and the
        // static layouts above keep that true.
        for (int32_t i = 0; i < first->BlockCount; ++i)
            bytes += FormatValueSize(first[i].Format);
        // Divides by two to get 16-bit registers; a total of 18 bytes asks for 9 registers, and an
        // odd total would lose its last byte.
        request.Count = bytes / 2;
    }
    return request;
}

// Gives other code the raw arrays and their lengths, plus the protection rows, without exposing
// the table definitions.
const TModelTableIndexes& ModelTableIndexes()
{
    // A function-local static is built on the first call, with thread-safe initialisation, and
    // then shared by every caller.
    static const TModelTableIndexes indexes = {
        Capabilities,  uint32_t(std::size(Capabilities)),  Flags,           uint32_t(std::size(Flags)),
        VariableIndex, uint32_t(std::size(VariableIndex)), NameableIndex,   uint32_t(std::size(NameableIndex)),
        Protection.data(), uint32_t(Protection.size()),
    };
    // The reference stays valid for the whole program, as do the arrays it points to.
    return indexes;
}

} // namespace dravik
