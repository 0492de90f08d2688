#include "tolvane/field/DebugRout.h"

#include "platform/DebugPrint.h"

#include <cstdarg>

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

QString HexDump(const uint8_t* bytes, uint32_t count)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString text;
    text.reserve(qsizetype(count) * 3);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += u' ';
        text += QChar(digits[bytes[i] >> 4]);
        text += QChar(digits[bytes[i] & 0x0F]);
    }
    return text;
}
