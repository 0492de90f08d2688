/*
 * Formats a printf-style trace line and passes it, prefixed, to the platform debug output; nothing
 * is formatted while that output is off.
 */
#include "tolvane/field/DebugRout.h"

#include "platform/DebugPrint.h"

#include <cstdarg>

namespace tolvane {

void DebugPrint(const char* format, ...)
{
    if (!platform::debugOutputEnabled())
        return;
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    platform::debugOutput(QStringLiteral("Tolvane: ") + text);
}

} // namespace tolvane
