#pragma once

#include <QLocale>

namespace ui {

// The user's number format (the default QLocale) with the given options: the texts of numbers the user reads or
// types follow it, whatever the C locale of files and protocols.
QLocale UserLocale(QLocale::NumberOptions options);

} // namespace ui
