#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Helpers of the recorder's CSV tree; callable from any thread.

namespace tolvane {

// A name usable as one path component: separators and control characters become "_", and "." or ".." is
// replaced by as many "_".
QString PathSafeName(const QString& name);
// The time stamp of a row: the user's short date, a blank and the user's long time, without a zone name.
QString CsvTimeText(const QDateTime& time);
// The text in the Windows-1252 code page; characters it lacks become "?".
QByteArray EncodeWindows1252(const QString& text);

} // namespace tolvane
