#pragma once

#include <QString>

#include <cstdint>

// Trace line "Tolvane: " + the filled format on the suite's debug output (standard error while DEBUGPRINT is
// set). printf conventions, checked by the compiler: pass texts as UTF-8 (qUtf8Printable) for %s.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every byte as two upper-case hexadecimal digits, one blank between bytes: "01 AB FF".
QString HexDump(const uint8_t* bytes, uint32_t count);
