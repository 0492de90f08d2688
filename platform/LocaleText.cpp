/*
 * Formats the short date and the long time separated by a blank, first dropping every unquoted 't'
 * from the locale's long time format (its time zone name) and trimming what remains.
 */
#include "platform/LocaleText.h"

namespace platform {

QString shortDateLongTimeText(const QDateTime& time, const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        cleaned += c;
    }
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' + locale.toString(time.time(), cleaned.trimmed());
}

} // namespace platform
