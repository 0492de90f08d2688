#pragma once

#include "tolvane/field/Globals.h"

#include <QStringList>

// The switches of Tolvane's command line (arguments without the program's name). A switch starts with '-' or
// '/'; names match without regard to case. A flag is set by an argument that is exactly its name; "pin" and
// "start" take the first argument that begins with their name, and their value is the rest of it (less one ':'
// right after the name) or else the next argument unless that is a switch.
global::TCmdLineSwitches ParseCommandLine(const QStringList& arguments);

// Overwrites the value of the "pin" switch in the process's own argument vector (argv[0] is the program), so that
// the PIN cannot be read from the process list once the program has copied its arguments.
void ScrubPinArgument(int argc, char** argv);
