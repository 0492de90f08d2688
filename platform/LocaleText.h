#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

// A date and time as the desktop's "ddddd tt" gives it: the locale's short date, a blank and its long time without
// the time zone's name, which Qt's long time format adds and the desktop's does not.
QString shortDateLongTimeText(const QDateTime& time, const QLocale& locale = QLocale());

} // namespace platform
