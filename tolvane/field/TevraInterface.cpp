/*
 * Describes one kind of interface device. One table gives every variable row (register, polling
 * and CSV data, and a mask of the module variants it needs). Another maps each module object code
 * to four presence bytes. Identify puts the interface into its service and diagnostic sessions,
 * reads its configuration table and always tries to leave the service session. CheckSet then ORs
 * the presence bytes of the modules found at this sensor's unit id into presence.
 * IsVariableSupported and HasFunction read presence, so both depend on a successful
 * identification. OnVariableRead divides each "*" raw reading by its factor row into the row
 * without the star, and derives State when Tripped arrives.
 */
#include "tolvane/field/TevraInterface.h"

#include "shared/ConfigTable.h"
#include "tolvane/field/BreakerFamilies.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tolvane {

using namespace Qt::StringLiterals;

// Each entry pairs an object code with four presence bytes. CheckSet rejects a configuration
// holding any code not listed here, and ORs the bytes of accepted ones into presence[0..3]. Byte k
// of an entry is later compared with byte k of a row's variantMask.
const TTevraModuleCode TevraModuleCodes[kTevraModuleCodes] = {
    {0x4201, {0x10, 0, 0, 0}}, {0x4202, {0x01, 0, 0, 0}}, {0x4203, {0x02, 0, 0, 0}}, {0x4204, {0x01, 0, 0, 0}},
    {0x4205, {0, 0, 0, 0}},    {0x4206, {0, 0, 0, 0}},    {0x4207, {0x01, 0, 0, 0}}, {0x4208, {0x08, 0, 0, 0}},
    {0x4209, {0, 0, 0, 0}},    {0x420A, {0, 0x04, 0, 0}}, {0x420B, {0, 0x01, 0, 0}}, {0x420C, {0x04, 0, 0, 0}},
    {0x420D, {0, 0, 0, 0}},    {0x420E, {0, 0x02, 0, 0}}, {0x420F, {0x08, 0x02, 0, 0}}, {0x4210, {0, 0, 0, 0}},
    {0x4211, {0, 0, 0, 0}},    {0x5001, {0, 0, 0x01, 0}}, {0x5002, {0, 0, 0, 0x1F}}, {0x5003, {0, 0, 0, 0x1F}},
    {0x5004, {0, 0, 0, 0x1F}}, {0x5005, {0, 0, 0, 0x1F}}, {0x5006, {0, 0, 0, 0x1F}}, {0x5007, {0, 0, 0, 0x1F}},
    {0x5008, {0, 0, 0, 0x1F}}, {0x5009, {0, 0, 0, 0x1F}}, {0x500A, {0, 0, 0, 0x1F}},
};

// Rows named with '*' are read from registers. The same names without the star have read function
// and register 0 and get values only from OnVariableRead dividing the raw row by its factor. A
// variantMask of 0, as in the rows named "-0", "-1" and so on, never passes IsVariableSupported.
// For example, mask 0x1000000 puts 0x01 in byte 3 and needs bit 0x01 of presence[3].
const TVariableDef TevraTable[kTevraTableRows] = {
    // name, valueType, decimals, scale, readFunction, writeFunction, register, format, blockCount,
    // interval, focusMask, focusInterval, eqInterval, lists, csvUnit, csvMultiplier, variantMask
    {u"*V factor", 1, 0, 1.0, 3, 0, 20487, 5, 6, 180, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*I factor", 1, 0, 1.0, 3, 0, 20488, 5, 0, 0, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*3P factor", 1, 0, 1.0, 3, 0, 20489, 5, 0, 0, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*P factor", 1, 0, 1.0, 3, 0, 20490, 5, 0, 0, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*3En factor", 1, 0, 1.0, 3, 0, 20491, 5, 0, 0, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*En factor", 1, 0, 1.0, 3, 0, 20492, 5, 0, 0, 0x3, 1, 0, 0, u"", 1.0, 0x7000000},
    {u"*I1", 3, 3, 1.0, 4, 0, 20480, 3, 4, 180, 0x1, 1, 0, 0, u"", 1000.0, 0x4000000},
    {u"*I2", 3, 3, 1.0, 4, 0, 20481, 3, 0, 180, 0x1, 1, 0, 0, u"", 1000.0, 0x4000000},
    {u"*I3", 3, 3, 1.0, 4, 0, 20482, 3, 0, 180, 0x1, 1, 0, 0, u"", 1000.0, 0x4000000},
    {u"*IN", 3, 3, 1.0, 4, 0, 20483, 3, 0, 180, 0x1, 1, 0, 0, u"", 1000.0, 0x4000000},
    {u"*V1", 3, 1, 1.0, 4, 0, 20494, 3, 6, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*V2", 3, 1, 1.0, 4, 0, 20495, 3, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*V3", 3, 1, 1.0, 4, 0, 20496, 3, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*U12", 3, 1, 1.0, 4, 0, 20497, 3, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*U31", 3, 1, 1.0, 4, 0, 20498, 3, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*U23", 3, 1, 1.0, 4, 0, 20499, 3, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x4000000},
    {u"*P", 3, 2, 1.0, 4, 0, 20522, 5, 7, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*Q", 3, 2, 1.0, 4, 0, 20523, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"-0", 0, 0, 1.0, 4, 0, 20524, 8, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x0},
    {u"*S", 3, 2, 1.0, 4, 0, 20526, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"PF", 3, 2, 0.01, 4, 0, 20527, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"-1", 0, 0, 0.01, 4, 0, 20528, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x0},
    {u"f", 3, 2, 0.01, 4, 0, 20529, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*P1", 3, 2, 1.0, 4, 0, 20544, 5, 12, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*P2", 3, 2, 1.0, 4, 0, 20545, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*P3", 3, 2, 1.0, 4, 0, 20546, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*Q1", 3, 2, 1.0, 4, 0, 20547, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*Q2", 3, 2, 1.0, 4, 0, 20548, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*Q3", 3, 2, 1.0, 4, 0, 20549, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"-3", 0, 0, 1.0, 4, 0, 20550, 8, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x0},
    {u"-4", 0, 0, 1.0, 4, 0, 20552, 8, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x0},
    {u"-5", 0, 0, 1.0, 4, 0, 20554, 8, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x0},
    {u"*S1", 3, 2, 1.0, 4, 0, 20556, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*S2", 3, 2, 1.0, 4, 0, 20557, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"*S3", 3, 2, 1.0, 4, 0, 20558, 5, 0, 0, 0x1, 1, 0, 0, u"", 1.0, 0x2000000},
    {u"I1", 3, 3, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"I2", 3, 3, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"I3", 3, 3, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"IN", 3, 3, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"V1", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"V2", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"V3", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"U12", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"U31", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"U23", 3, 1, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x4000000},
    {u"P", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"Q", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"S", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"P1", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"P2", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"P3", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"Q1", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"Q2", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"Q3", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"S1", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"S2", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"S3", 3, 2, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x2000000},
    {u"*Ea+", 1, 0, 1.0, 4, 0, 20532, 6, 5, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea-", 1, 0, 1.0, 4, 0, 20534, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"-6", 0, 0, 1.0, 4, 0, 20536, 8, 0, 0, 0x2, 1, 0, 0, u"", 1.0, 0x0},
    {u"*Er+", 1, 0, 1.0, 4, 0, 20538, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er-", 1, 0, 1.0, 4, 0, 20540, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea1+", 1, 0, 1.0, 4, 0, 20565, 6, 12, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea2+", 1, 0, 1.0, 4, 0, 20567, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea3+", 1, 0, 1.0, 4, 0, 20569, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea1-", 1, 0, 1.0, 4, 0, 20571, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea2-", 1, 0, 1.0, 4, 0, 20573, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Ea3-", 1, 0, 1.0, 4, 0, 20575, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er1+", 1, 0, 1.0, 4, 0, 20577, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er2+", 1, 0, 1.0, 4, 0, 20579, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er3+", 1, 0, 1.0, 4, 0, 20581, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er1-", 1, 0, 1.0, 4, 0, 20583, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er2-", 1, 0, 1.0, 4, 0, 20585, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"*Er3-", 1, 0, 1.0, 4, 0, 20587, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 1, u"kWh", 1.0, 0x1000000},
    {u"Ea-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 1, u"kWh", 1.0, 0x1000000},
    {u"Er+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 1, u"kvarh", 1.0, 0x1000000},
    {u"Er-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 1, u"kvarh", 1.0, 0x1000000},
    {u"Ea1+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea2+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea3+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea1-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea2-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Ea3-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er1+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er2+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er3+", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er1-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er2-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"Er3-", 1, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1000000},
    {u"THD I1", 3, 1, 1.0, 4, 0, 20512, 3, 10, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD I2", 3, 1, 1.0, 4, 0, 20513, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD I3", 3, 1, 1.0, 4, 0, 20514, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD IN", 3, 1, 1.0, 4, 0, 20515, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD V1", 3, 1, 1.0, 4, 0, 20516, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD V2", 3, 1, 1.0, 4, 0, 20517, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD V3", 3, 1, 1.0, 4, 0, 20518, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD U12", 3, 1, 1.0, 4, 0, 20519, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD U23", 3, 1, 1.0, 4, 0, 20520, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"THD U31", 3, 1, 1.0, 4, 0, 20521, 3, 0, 180, 0x8, 1, 20, 4, u"0.1 %", 10.0, 0x8000000},
    {u"H I1 r3", 3, 1, 1.0, 4, 0, 20603, 3, 25, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r3", 3, 1, 1.0, 4, 0, 20604, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r3", 3, 1, 1.0, 4, 0, 20605, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r3", 3, 1, 1.0, 4, 0, 20606, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r5", 3, 1, 1.0, 4, 0, 20607, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r5", 3, 1, 1.0, 4, 0, 20608, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r5", 3, 1, 1.0, 4, 0, 20609, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r5", 3, 1, 1.0, 4, 0, 20610, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r7", 3, 1, 1.0, 4, 0, 20611, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r7", 3, 1, 1.0, 4, 0, 20612, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r7", 3, 1, 1.0, 4, 0, 20613, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r7", 3, 1, 1.0, 4, 0, 20614, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r9", 3, 1, 1.0, 4, 0, 20615, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r9", 3, 1, 1.0, 4, 0, 20616, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r9", 3, 1, 1.0, 4, 0, 20617, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r9", 3, 1, 1.0, 4, 0, 20618, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r11", 3, 1, 1.0, 4, 0, 20619, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r11", 3, 1, 1.0, 4, 0, 20620, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r11", 3, 1, 1.0, 4, 0, 20621, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r11", 3, 1, 1.0, 4, 0, 20622, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r13", 3, 1, 1.0, 4, 0, 20623, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r13", 3, 1, 1.0, 4, 0, 20624, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r13", 3, 1, 1.0, 4, 0, 20625, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r13", 3, 1, 1.0, 4, 0, 20626, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I1 r15", 3, 1, 1.0, 4, 0, 20627, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I2 r15", 3, 1, 1.0, 0x84, 0, 20628, 3, 3, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H I3 r15", 3, 1, 1.0, 0x84, 0, 20629, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H IN r15", 3, 1, 1.0, 0x84, 0, 20630, 3, 0, 180, 0x10, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r3", 3, 1, 1.0, 4, 0, 20687, 3, 19, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r3", 3, 1, 1.0, 4, 0, 20688, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r3", 3, 1, 1.0, 4, 0, 20689, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r5", 3, 1, 1.0, 4, 0, 20690, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r5", 3, 1, 1.0, 4, 0, 20691, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r5", 3, 1, 1.0, 4, 0, 20692, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r7", 3, 1, 1.0, 4, 0, 20693, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r7", 3, 1, 1.0, 4, 0, 20694, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r7", 3, 1, 1.0, 4, 0, 20695, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r9", 3, 1, 1.0, 4, 0, 20696, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r9", 3, 1, 1.0, 4, 0, 20697, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r9", 3, 1, 1.0, 4, 0, 20698, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r11", 3, 1, 1.0, 4, 0, 20699, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r11", 3, 1, 1.0, 4, 0, 20700, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r11", 3, 1, 1.0, 4, 0, 20701, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r13", 3, 1, 1.0, 4, 0, 20702, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r13", 3, 1, 1.0, 4, 0, 20703, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r13", 3, 1, 1.0, 4, 0, 20704, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V1 r15", 3, 1, 1.0, 4, 0, 20705, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V2 r15", 3, 1, 1.0, 0x84, 0, 20706, 3, 2, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"H V3 r15", 3, 1, 1.0, 0x84, 0, 20707, 3, 0, 180, 0x40, 1, 20, 8, u"0.1 %", 10.0, 0x10000000},
    {u"Unit 1", 1, 0, 1.0, 3, 0, 29696, 3, 9, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Weight 1", 3, 2, 0.01, 3, 0, 29697, 3, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Counter 1", 1, 0, 1.0, 3, 0, 29698, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Unit 2", 1, 0, 1.0, 3, 0, 29700, 3, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Weight 2", 3, 2, 0.01, 3, 0, 29701, 3, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Counter 2", 1, 0, 1.0, 3, 0, 29702, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Unit 3", 1, 0, 1.0, 3, 0, 29704, 3, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Weight 3", 3, 2, 0.01, 3, 0, 29705, 3, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Counter 3", 1, 0, 1.0, 3, 0, 29706, 6, 0, 180, 0x2, 1, 0, 0, u"", 1.0, 0x10000},
    {u"Opened", 4, 0, 1.0, 2, 0, 16384, 1, 3, 5, 0x100, 1, 0, 0, u"", 1.0, 0x1},
    {u"Closed", 4, 0, 1.0, 2, 0, 16385, 1, 0, 5, 0x100, 1, 0, 0, u"", 1.0, 0x1},
    {u"Tripped", 4, 0, 1.0, 2, 0, 16386, 1, 0, 5, 0x100, 1, 0, 0, u"", 1.0, 0x1},
    {u"State", 2, 0, 1.0, 0, 0, 0, 0, 0, 0, 0x0, 0, 0, 0, u"", 1.0, 0x1},
    {u"Contacts", 1, 0, 1.0, 3, 0, 16640, 3, 1, 0, 0x100, 1, 0, 0, u"", 1.0, 0x8},
    {u"Contact 1", 4, 0, 1.0, 2, 0, 16640, 1, 4, 0, 0x100, 1, 0, 0, u"", 1.0, 0x8},
    {u"Contact 2", 4, 0, 1.0, 2, 0, 16641, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x8},
    {u"Contact 3", 4, 0, 1.0, 2, 0, 16642, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x8},
    {u"Contact 4", 4, 0, 1.0, 2, 0, 16643, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x8},
    {u"Draw-out", 4, 0, 1.0, 2, 0, 17408, 1, 3, 0, 0x100, 1, 0, 0, u"", 1.0, 0x2},
    {u"Inserted", 4, 0, 1.0, 2, 0, 17409, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x2},
    {u"Test", 4, 0, 1.0, 2, 0, 17410, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x2},
    {u"Discharged", 4, 0, 1.0, 2, 0, 17664, 1, 3, 0, 0x100, 1, 0, 0, u"", 1.0, 0x4},
    {u"Charged", 4, 0, 1.0, 2, 0, 17665, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x4},
    {u"Ready to close", 4, 0, 1.0, 2, 0, 17666, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x4},
    {u"Input 1", 4, 0, 1.0, 2, 0, 4096, 1, 3, 0, 0x100, 1, 0, 0, u"", 1.0, 0x10},
    {u"Input 2", 4, 0, 1.0, 2, 0, 4097, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x10},
    {u"Input 3", 4, 0, 1.0, 2, 0, 4098, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x10},
    {u"Open", 4, 0, 1.0, 1, 5, 18432, 1, 2, 0, 0x100, 1, 0, 0, u"", 1.0, 0x100},
    {u"Close", 4, 0, 1.0, 1, 5, 18433, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x100},
    {u"Energize", 4, 0, 1.0, 1, 5, 18688, 1, 1, 0, 0x100, 1, 0, 0, u"", 1.0, 0x200},
    {u"Output 1", 4, 0, 1.0, 1, 5, 4352, 1, 2, 0, 0x100, 1, 0, 0, u"", 1.0, 0x400},
    {u"Output 2", 4, 0, 1.0, 1, 5, 4353, 1, 0, 0, 0x100, 1, 0, 0, u"", 1.0, 0x400},
};

namespace {

// Each identification step, and the final leaving of the service session, is tried up to this many
// times; a link failure ends the tries of a step at once.
constexpr int kTries = 3;
constexpr int kExceptionAcknowledged = 784;  // exception 16: the interface is already in that session

// A linear search over the code table; nullptr when the code is not in it.
const TTevraModuleCode* findModuleCode(uint32_t code)
{
    const auto* end = TevraModuleCodes + kTevraModuleCodes;
    const auto* it = std::find_if(TevraModuleCodes, end, [code](const TTevraModuleCode& m) { return m.code == code; });
    return it == end ? nullptr : it;
}

// A null pointer counts as invalid, so a missing factor row needs no separate check.
bool isValid(const TVariable* v) { return v && v->valid.load(std::memory_order_acquire); }

// A factor row and the raw rows that are divided by it.
struct FactorGroup {
    const char16_t* factor;
    QStringList raws;
};

// Searched in this order; the first group that holds the name is the one.
const std::vector<FactorGroup>& factorGroups()
{
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe.
    static const std::vector<FactorGroup> groups = {
        {u"*I factor", {u"*I1"_s, u"*I2"_s, u"*I3"_s, u"*IN"_s}},
        {u"*V factor", {u"*V1"_s, u"*V2"_s, u"*V3"_s, u"*U12"_s, u"*U23"_s, u"*U31"_s}},
        {u"*3P factor", {u"*P"_s, u"*Q"_s, u"*S"_s}},
        {u"*P factor", {u"*P1"_s, u"*P2"_s, u"*P3"_s, u"*Q1"_s, u"*Q2"_s, u"*Q3"_s, u"*S1"_s, u"*S2"_s, u"*S3"_s}},
        {u"*3En factor", {u"*Ea+"_s, u"*Ea-"_s, u"*Er+"_s, u"*Er-"_s}},
        {u"*En factor", {u"*Ea1+"_s, u"*Ea2+"_s, u"*Ea3+"_s, u"*Ea1-"_s, u"*Ea2-"_s, u"*Ea3-"_s, u"*Er1+"_s,
                         u"*Er2+"_s, u"*Er3+"_s, u"*Er1-"_s, u"*Er2-"_s, u"*Er3-"_s}},
    };
    return groups;
}

} // namespace

// The whole Tevra table is added for every instance. Which rows count as supported is decided
// later, from presence, after Identify.
TSensorTevra::TSensorTevra(const QString& name, uint8_t unitId, int32_t model, int32_t id)
    : TSensor(name, unitId, model, id)
{
    naMode = 2;
    identRequired = true;
    AddVariables(TevraTable, kTevraTableRows);
}

// Option 1 is the interface's unit id; any other index reads 0.
int32_t TSensorTevra::GetOption(int32_t index) const { return index == 1 ? interfaceUnitId.load() : 0; }

// kind selects presence word 0 to 3, and any bit in its low 16 bits counts. Values outside 0 to 3
// give false instead of indexing out of range.
bool TSensorTevra::HasFunction(int32_t kind) const
{
    return kind >= 0 && kind < 4 && (presence[size_t(kind)].load() & 0xFFFF) != 0;
}

bool TSensorTevra::SupportsEqCheck() const { return true; }

// The whole word is kept, and its low byte becomes the interface unit id. For example, word 0x1234
// gives interfaceUnitId 0x34 and leaves options at 0x1234, because SetOption writes the same low
// byte back.
void TSensorTevra::SetOptions(int32_t word)
{
    options = word;
    SetOption(1, word & 0xFF);
}

// Indexes other than 1 are ignored. The value is cut to one byte, so 0x1FF gives unit id 0xFF, and
// it replaces only the low byte of options.
void TSensorTevra::SetOption(int32_t index, int32_t value)
{
    if (index != 1)
        return;
    interfaceUnitId = uint8_t(value);
    options = (options & ~0xFF) | (value & 0xFF);
}

int32_t TSensorTevra::GeneralLayout() const { return 0; }

// Byte k of variantMask is tested against the low byte of presence[k], and any shared bit in any
// of the four pairs is enough. For example, mask 0x2000000 is supported once presence[3] has bit
// 0x02.
bool TSensorTevra::IsVariableSupported(const TVariable* variable) const
{
    const uint32_t mask = variable->def->variantMask;
    for (size_t i = 0; i < 4; ++i)
        if ((mask >> (8 * i)) & presence[i].load() & 0xFF)
            return true;
    return false;
}

// The interface's configuration is asked for at every turn that needs it, not at a row's interval.
uint32_t TSensorTevra::IdentificationDueIn(uint32_t) const { return 0; }

// Requests go to interfaceUnitId, not to the sensor's own unitId; the sensor's unitId is only used
// to pick modules in CheckSet. The configuration goes into a buffer of kConfigurationCapacity
// bytes, and length receives the byte count actually read.
int32_t TSensorTevra::Identify(TCommThread* thread)
{
    TModbusClient& client = *thread->client;
    const uint8_t unit = interfaceUnitId.load();
    std::vector<uint8_t> data(kConfigurationCapacity);
    int length = 0;

    enum class Outcome { Done, Failed, Stopped } outcome = Outcome::Done;
    // The steps run in order (service session, diagnostic session, configuration read), and the
    // loop ends at the first step that fails or at a stop.
    for (int step = 0; step < 3 && outcome == Outcome::Done; ++step) {
        bool succeeded = false;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            // A stop request is checked before every try, so a stop ends identification between
            // requests.
            if (IsStopping()) {
                outcome = Outcome::Stopped;
                break;
            }
            int result = 0;
            if (step == 0)
                result = client.ServiceSession(unit, false);
            else if (step == 1)
                result = client.DiagnosticSession(unit, false);
            else
                result = client.ReadConfiguration(unit, data.data(), kConfigurationCapacity, length);
            // For the two session steps, exception 16 counts as success; the configuration read
            // needs a plain 0.
            succeeded = result == 0 || (step < 2 && result == kExceptionAcknowledged);
            // A link failure ends the tries of this step at once, since repeating the request over
            // a failed link would not help.
            if (succeeded || IsLinkFailure(result))
                break;
        }
        // A stop has already set outcome, so it is not overwritten with Failed.
        if (!succeeded && outcome == Outcome::Done)
            outcome = Outcome::Failed;
    }

    // The interface stays in the service session until told otherwise, so leave it on every path.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const int result = client.ServiceSession(unit, true);
        // After a stop, leaving the session is tried only once, whatever its result.
        if (result == 0 || IsLinkFailure(result) || outcome == Outcome::Stopped)
            break;
    }

    switch (outcome) {
    case Outcome::Stopped:
        // A stopped identification keeps the earlier identState and touches no other state.
        return identState.load();
    case Outcome::Failed:
        // The communication and identification states are both set to 2, and presence keeps
        // whatever an earlier identification set.
        commState = 2;
        identState = 2;
        return 2;
    case Outcome::Done:
        break;
    }
    // Identification counts as done even when CheckSet rejects the configuration; the rejection
    // shows only in configState.
    configState = CheckSet(data.data(), length);
    commState = 1;
    identState = 1;
    return 1;
}

int32_t TSensorTevra::CheckSet(const uint8_t* data, int length)
{
    // A record that would run past the data received ends the check as unsupported: the data is incomplete.
    std::vector<TConfigTableRecord> modules;
    // A negative length or an unreadable table gives 2, and presence is left unchanged.
    if (length < 0 || !ReadConfigTable(data, uint32_t(length), modules))
        return 2;

    std::vector<const TTevraModuleCode*> set;
    // The first record describes the interface itself.
    for (size_t i = 1; i < modules.size(); ++i) {
        // Only modules whose group address equals this sensor's unitId belong to it; the others on
        // the same interface are skipped.
        if (modules[i].GroupAddress != unitId)
            continue;
        const TTevraModuleCode* accepted = findModuleCode(modules[i].ObjectCode);
        if (!accepted)
            return 2;
        // Two modules with the same object code resolve to the same entry pointer, so the
        // duplicate is found by pointer and rejects the whole set.
        if (std::find(set.begin(), set.end(), accepted) != set.end())
            return 2;
        set.push_back(accepted);
    }
    // A set without any module of this sensor is also rejected.
    if (set.empty())
        return 2;

    // presence is written only after every record has passed. For example, modules with bytes
    // {0x01,0,0,0} and {0x08,0x02,0,0} give words {0x09,0x02,0,0}.
    uint32_t words[4] = {};
    for (const TTevraModuleCode* module : set)
        for (size_t k = 0; k < 4; ++k)
            words[k] |= module->presence[k];
    for (size_t k = 0; k < 4; ++k)
        presence[k] = words[k];
    return 1;
}

// Derived rows are updated and passed to the base handler before the raw row itself.
void TSensorTevra::OnVariableRead(TVariable* variable)
{
    const QString name = variable->Name();
    if (name.startsWith(u'*')) {
        // The first group listing the name is used; a name found in none leaves no target to
        // update.
        for (const FactorGroup& group : factorGroups()) {
            if (!group.raws.contains(name))
                continue;
            // The target is the name without its star, for example "*I1" gives "I1". A missing
            // target only skips the update.
            if (TVariable* target = GetVariable(name.mid(1))) {
                const TVariable* factor = GetVariable(QString::fromUtf16(group.factor));
                // A missing, invalid or zero factor gives divisor 0, and the target is then marked
                // invalid instead of dividing by zero.
                const int32_t divisor = isValid(factor) ? factor->GetInt() : 0;
                if (!isValid(variable) || divisor == 0) {
                    target->SetInvalid();
                } else if (variable->def->valueType == vtDouble) {
                    // For example, raw 12345 with factor 10 gives 1234.5 here; the integer and
                    // unsigned branches give 1234, truncating.
                    target->SetFloat(variable->GetFloat() / divisor);
                } else if (variable->def->valueType == vtInt) {
                    target->SetInt(int32_t(int64_t(variable->GetInt()) / divisor));  // no overflow on -1
                } else {
                    // The unsigned branch divides by the factor taken as unsigned.
                    target->SetUInt(variable->GetUInt() / uint32_t(divisor));
                }
                TSensor::OnVariableRead(target);
            }
            // The loop stops after the first group that lists the name, even when no target row
            // was found.
            break;
        }
    }

    // Only a Tripped reading recomputes State, so the Opened and Closed values used are whatever
    // those rows hold at that moment. The result goes to the base handler before Tripped itself.
    if (name == u"Tripped"_s) {
        if (TVariable* state = GetVariable(u"State"_s)) {
            DeriveBreakerState(state, GetVariable(u"Opened"_s), GetVariable(u"Closed"_s), variable);
            TSensor::OnVariableRead(state);
        }
    }

    TSensor::OnVariableRead(variable);
}

} // namespace tolvane
