/*
 * Reads Tolvane's switches from the argument list through platform::CommandLine into a
 * global::TCmdLineSwitches, and overwrites the PIN's value in the raw argv.
 */
#include "tolvane/shell/CommandLine.h"

#include "platform/CommandLine.h"

namespace tolvane {

global::TCmdLineSwitches ParseCommandLine(const QStringList& arguments)
{
    const platform::CommandLine line(arguments);
    global::TCmdLineSwitches switches;
    // Pin and start carry values; the other five switches are only present or absent.
    switches.pin = line.value(QStringLiteral("pin"));
    switches.start = line.value(QStringLiteral("start"));
    switches.nosplash = line.flag(QStringLiteral("nosplash"));
    switches.nosample = line.flag(QStringLiteral("nosample"));
    switches.norecord = line.flag(QStringLiteral("norecord"));
    switches.nodownload = line.flag(QStringLiteral("nodownload"));
    switches.noswupgrade = line.flag(QStringLiteral("noswupgrade"));
    return switches;
}

void ScrubPinArgument(int argc, char** argv) { platform::CommandLine::scrubValue(argc, argv, QStringLiteral("pin")); }

} // namespace tolvane
