/*
 * Holds the program's constant table of meter models, each row keyed by a 16-bit object code with
 * family, capability word and family name, and the table of connection kinds. A compile-time check
 * rejects any row that breaks the tables' rules, so a bad edit stops the build. FindModelSpec
 * looks an object code up in the model rows and gives a pointer into the static table, or null
 * when the code is unknown.
 */
#include "pelorn/field/ModelSpecs.h"

#include <iterator>

namespace pelorn {

namespace {

constexpr QStringView kParvik = u"Parvik";
constexpr QStringView kLumaro = u"Lumaro";

// Capability word of a row: connections, current-input kind, two-part flag.
constexpr uint32_t Caps(uint32_t connections, uint32_t kind, bool twoPart = false)
{
    // Connections take bits 0-7, the kind starts at bit 8, and the two-part flag is bit 12. For
    // example, Caps(0x30, 3, true) = 0x30 | 0x300 | 0x1000 = 0x1330.
    return connections | (kind << 8) | (twoPart ? 0x1000u : 0u);
}

} // namespace

// Declared extern in the header, so these constant tables are the program's one copy.
constexpr TModelSpec ModelSpecs[ModelSpecCount] = {
    {0x7000, mfParvikThreePhase, 0, Caps(0x30, 0), 3, kParvik, 0},
    {0x7001, mfParvikThreePhase, 1, Caps(0x30, 0), 1, kParvik, 0},
    {0x7002, mfParvikThreePhase, 0, Caps(0x30, 0), 3, kParvik, 0},
    {0x7003, mfParvikThreePhase, 1, Caps(0x30, 0), 1, kParvik, 0},
    {0x7006, mfParvikThreePhase, 0, Caps(0x3F, 1), 3, kParvik, 0},
    {0x7007, mfParvikThreePhase, 1, Caps(0x38, 1), 1, kParvik, 1},
    {0x7008, mfParvikThreePhase, 0, Caps(0x3F, 1), 3, kParvik, 0},
    {0x7009, mfParvikThreePhase, 1, Caps(0x38, 1), 1, kParvik, 1},
    {0x700D, mfParvikSinglePhase, 0, Caps(0x01, 0), 3, kParvik, 0},
    {0x700F, mfParvikSinglePhase, 1, Caps(0x01, 0), 1, kParvik, 0},
    {0x7010, mfParvikSinglePhase, 1, Caps(0x01, 0), 3, kParvik, 0},
    {0x7100, mfLumaroBasic, 0, Caps(0x30, 2), 0, kLumaro, 0},
    {0x7101, mfLumaroBasic, 0, Caps(0x30, 2), 0, kLumaro, 0},
    {0x7102, mfLumaroBasic, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7103, mfLumaroBasic, 0, Caps(0x30, 2), 0, kLumaro, 0},
    {0x7104, mfLumaroBasic, 0, Caps(0x30, 2), 0, kLumaro, 0},
    {0x7105, mfLumaroBasic, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7112, mfLumaroStandard, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7113, mfLumaroStandard, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7114, mfLumaroStandard, 0, Caps(0x30, 3, true), 0, kLumaro, 0},
    {0x7115, mfLumaroStandard, 0, Caps(0x30, 3, true), 0, kLumaro, 0},
    {0x7180, mfLumaroBasic, 0, Caps(0x20, 2), 0, kLumaro, 0},
    {0x7181, mfLumaroBasic, 0, Caps(0x20, 2), 0, kLumaro, 0},
    {0x7182, mfLumaroBasic, 0, Caps(0x20, 3), 0, kLumaro, 0},
    {0x7183, mfLumaroBasic, 0, Caps(0x20, 2), 0, kLumaro, 0},
    {0x7184, mfLumaroBasic, 0, Caps(0x20, 2), 0, kLumaro, 0},
    {0x7185, mfLumaroBasic, 0, Caps(0x20, 3), 0, kLumaro, 0},
    {0x7192, mfLumaroStandard, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7193, mfLumaroStandard, 0, Caps(0x30, 3, true), 0, kLumaro, 0},
    {0x7194, mfLumaroStandard, 0, Caps(0x30, 3), 0, kLumaro, 0},
    {0x7195, mfLumaroStandard, 0, Caps(0x30, 3, true), 0, kLumaro, 0},
};

// Each row's Bit must equal its position, which RowsAreSound checks, so row i describes bit i.
constexpr TModelConnection ModelConnections[ModelConnectionCount] = {
    {0, u"1n-1E", 0x11}, {1, u"3-1E", 0x31}, {2, u"3n-1E", 0x41},
    {3, u"3-2E", 0x32},  {4, u"3-3E", 0x33}, {5, u"3n-3E", 0x43},
};

namespace {

// Compares code units one by one so that it can run inside the constant-evaluated check. Different
// lengths fail at once.
constexpr bool SameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The table's own rules, checked when it is compiled.
constexpr bool RowsAreSound()
{
    for (std::size_t i = 0; i < std::size(ModelSpecs); ++i) {
        // Each row must also keep its capabilities within mask 0x1F3F (connection bits 0-5, kind
        // bits 8-11, flag bit 12). For example, Caps(0x3F, 1) = 0x13F passes.
        const TModelSpec& s = ModelSpecs[i];
        // Compares each row with every earlier one, so two rows never share an object code.
        for (std::size_t j = 0; j < i; ++j) {
            if (ModelSpecs[j].ObjectCode == s.ObjectCode)
                return false;
        }
        // This range test relies on the families' enum order.
        if (s.Family < mfParvikThreePhase || s.Family > mfLumaroStandard)
            return false;
        // Families up to mfParvikSinglePhase must carry kParvik, and the later ones must carry
        // kLumaro.
        if (!SameText(s.FamilyName, s.Family <= mfParvikSinglePhase ? kParvik : kLumaro))
            return false;
        // Only the standard Lumaro meters come as two devices in one housing.
        if (s.IsTwoPart() && s.Family != mfLumaroStandard)
            return false;
        // A row left out of the list is all zero and has no connection.
        if ((s.Capabilities & ~0x1F3Fu) != 0 || s.Connections() == 0)
            return false;
    }
    for (std::size_t i = 0; i < std::size(ModelConnections); ++i) {
        if (ModelConnections[i].Bit != int32_t(i))
            return false;
    }
    return true;
}

// Compilation fails if any row breaks a rule.
static_assert(RowsAreSound());

} // namespace

// Searches the 31 rows in order. Since duplicates are excluded, the first match is the only one,
// and the pointer stays valid for the whole program.
const TModelSpec* FindModelSpec(uint16_t objectCode)
{
    for (const TModelSpec& s : ModelSpecs) {
        if (s.ObjectCode == objectCode)
            return &s;
    }
    return nullptr;
}

} // namespace pelorn
