#pragma once

#include <cstdint>

// The static per-type tables of the module models: capability and flag words, adapters, the variables of each
// model type and the items a user may name. Built into the program, immutable, shared by every module; any thread.
namespace dravik {

// Five capability words of a model type: 0 state functions, 1 command functions, 2 counter functions, 3 measure
// functions, 4 the adapted-unit word.
struct TModelCapabilities {
    int32_t ModelType;
    uint32_t Words[5];
};

struct TModelFlags {
    int32_t ModelType;
    uint32_t Flags;
};

// Flag bits of a model type.
enum : uint32_t {
    mfInterfaceAddressEditable = 0x1,
    mfAddressEditable = 0x2,
    mfDiagnosticLed = 0x4,
    mfDisplay = 0x8,
    mfDipSwitches = 0x10,
    mfInterfaceUpgrade = 0x20,  // on a unit other than the first: its upgrade needs the USB connection
    mfModuleUpgrade = 0x40,
    mfCanTrigger = 0x100,
    mfCanBeTriggered = 0x200,
};

// The capability words of a model type; null when the table has no row for it.
const TModelCapabilities* FindModelCapabilities(int32_t modelType);
// The flag word of a model type; 0 when the table has no row for it.
uint32_t FindModelFlags(int32_t modelType);

// The adapter's model type and the object codes of the units it accepts.
inline constexpr int32_t AdapterModelType = 55;
inline constexpr uint16_t AdapterObjectCodes[8] = {0x1302, 0x1304, 0x1035, 0x1306, 0x1109, 0x110A, 0x1209, 0x120A};

struct TAdaptedUnit {
    int32_t ModelType;
    uint32_t Value;
};
// The row of an adapted-unit model type; null for every other type.
const TAdaptedUnit* FindAdaptedUnit(int32_t modelType);

// Register areas, in the low 7 bits of TVariableSpec::Register.
enum TRegisterArea : uint32_t {
    raNone = 0,
    raCoils = 1,
    raDiscreteInputs = 2,
    raHoldingRegisters = 3,
    raInputRegisters = 4,
};

inline constexpr uint32_t RegisterOptional = 0x80;

constexpr uint32_t MakeRegister(TRegisterArea area, uint16_t address, bool optional = false)
{
    return uint32_t(address) << 16 | (optional ? RegisterOptional : 0) | area;
}
constexpr TRegisterArea RegisterAreaOf(uint32_t reg) { return TRegisterArea(reg & 0x7F); }
constexpr uint16_t RegisterAddressOf(uint32_t reg) { return uint16_t(reg >> 16); }
constexpr bool IsRegisterOptional(uint32_t reg) { return (reg & RegisterOptional) != 0; }

enum TVariableKind : int32_t {
    vkGap = 0,
    vkUnsigned = 1,
    vkSigned = 2,
    vkReal = 3,
    vkBit = 4,
};

// Register formats: 0 one bit; 1-3 one register (unsigned, signed, sign and magnitude); 4-6 two registers, high
// word first (the same three); 7 no register, never read; 8-17 a gap of Format - 7 registers.
inline constexpr int32_t FormatNoRegister = 7;

// Bytes a variable of the format takes in a register block; 0 for bits and for format 7.
constexpr uint32_t FormatValueSize(int32_t format)
{
    if (format >= 1 && format <= 3)
        return 2;
    if (format >= 4 && format <= 6)
        return 4;
    if (format >= 8 && format <= 17)
        return uint32_t(2 * (format - 7));
    return 0;
}

// Poll-mask bits of the tables.
enum : uint32_t {
    pmLiveStates = 0x1,
    pmMeasures = 0x2,
    pmEnergies = 0x4,
    pmDistortion = 0x8,
    pmHarmonics = 0x10,
    pmProtection = 0x20,
    pmConfiguration = 0x100,
    pmDivisors = 0xFFFF,  // read under any mask
};

// Bit 0 of TVariableSpec::Flags: saved in the project file and written back by the configuration export.
inline constexpr uint32_t VariableSaved = 0x1;

// One variable of a model type's table. Names are ASCII; "-" marks a gap that only occupies registers.
struct TVariableSpec {
    const char* Name;
    int32_t Kind;          // TVariableKind
    int32_t Decimals;
    double Scale;
    uint32_t Register;     // MakeRegister; 0 for no register
    int32_t Format;
    int32_t BlockCount;    // rows read by one request starting here; 0 inside a block or never read
    int32_t Interval;      // seconds between reads when the poll mask does not select the variable; 0 never
    uint32_t PollMask;
    int32_t MaskedInterval;  // seconds between reads when the poll mask selects it
    int32_t WriteDelay;    // milliseconds after each write
    uint32_t Flags;        // VariableSaved
    const char* DivisorName;  // null when nothing divides the raw value
};

// One request that reads a block: its area, first address and number of registers or bits.
struct TBlockRequest {
    TRegisterArea Area = raNone;
    uint16_t Address = 0;
    uint32_t Count = 0;
};
// The request of the block that starts at first (first->BlockCount rows); Count 0 when first starts no block.
TBlockRequest GetBlockRequest(const TVariableSpec* first);

// An item a user may name: the settings key of the user's name, and the default name as a UI text of section
// "Modules".
struct TNameableItem {
    const char* SettingKey;
    const char* TextKey;
    const char* DefaultText;
};

// The variables of a model type: the first row, count rows. Null and 0 for a type without variables.
const TVariableSpec* GetVariableTable(int32_t modelType, uint32_t& count);
// The nameable items of a model type: the first item, count items. Null and 0 for a type without any.
const TNameableItem* GetNameableItems(int32_t modelType, uint32_t& count);

// The tables themselves, in ascending model type, for whoever walks them whole.
struct TVariableTableEntry {
    int32_t ModelType;
    const TVariableSpec* Table;
    uint32_t Count;
};
struct TNameableItemsEntry {
    int32_t ModelType;
    const TNameableItem* Items;
    uint32_t Count;
};
struct TModelTableIndexes {
    const TModelCapabilities* Capabilities;
    uint32_t CapabilityCount;
    const TModelFlags* Flags;
    uint32_t FlagCount;
    const TVariableTableEntry* Variables;
    uint32_t VariableTableCount;
    const TNameableItemsEntry* Nameables;
    uint32_t NameableCount;
    const TVariableSpec* ProtectionBlock;
    uint32_t ProtectionBlockCount;
};
const TModelTableIndexes& ModelTableIndexes();

} // namespace dravik
