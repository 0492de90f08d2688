#pragma once

#include "tolvane/field/Globals.h"

#include <QStringList>

namespace tolvane {

// The switches of Tolvane's command line (arguments without the program's name), read as platform::CommandLine
// reads them: "pin" and "start" are valued, the others flags.
global::TCmdLineSwitches ParseCommandLine(const QStringList& arguments);

// Overwrites the value of the "pin" switch in the process's own argument vector (argv[0] is the program), so that
// the PIN cannot be read from the process list once the program has copied its arguments.
void ScrubPinArgument(int argc, char** argv);

} // namespace tolvane
