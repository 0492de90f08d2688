#pragma once

#include <QString>

namespace platform {

// True when the environment variable DEBUGPRINT is set; read once per process.
bool debugOutputEnabled();

// Writes one line to standard error when debug output is enabled; the debug-output channel of the suite.
void debugOutput(const QString& line);

} // namespace platform
