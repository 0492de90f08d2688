#pragma once

#include <QString>

namespace tolvane {

// Trace line "Tolvane: " + the filled format on the suite's debug output (standard error while DEBUGPRINT is
// set). printf conventions, checked by the compiler: pass texts as UTF-8 (qUtf8Printable) for %s.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tolvane
