#pragma once

#include "tolvane/field/VariableDef.h"

namespace tolvane {

// Variable tables of the meter, pulse-counter, generic and I/O device families, one row per variable in poll
// order; the bounds are the row counts.
extern const TVariableDef kKelm10Kelm20Table[49];
extern const TVariableDef kKelm40Kelm60Table[201];
extern const TVariableDef kParvikHesk1Table[10];
extern const TVariableDef kParvikHesk2Table[11];
extern const TVariableDef kParvikHesk4PdTable[47];
extern const TVariableDef kParvikHesk4PtTable[56];
extern const TVariableDef kLumaroTable[335];
extern const TVariableDef kQuentaMivo2Table[8];
extern const TVariableDef kParvikImpTable[6];
extern const TVariableDef kTevraPulseCounterTable[5];
extern const TVariableDef kGenericTable[2];
extern const TVariableDef kOrvu7VokraIoTable[44];
extern const TVariableDef kOrvu7VokraProgTable[14];
extern const TVariableDef kOrvu7VokraEleTable[31];
extern const TVariableDef kRilm30Table[27];

} // namespace tolvane
