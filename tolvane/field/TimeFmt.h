#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Conversions between local wall-clock time and the UNIX seconds of the databases, and the texts that views,
// reports and CSV files make of numbers. Callable from any thread; only LocalToUnixTime throws.

namespace tolvane {

// Thrown by LocalToUnixTime for a wall-clock time skipped when daylight-saving time starts.
class InvalidLocalTimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UNIX seconds of a local wall-clock time, by the C library's rules for the process time zone (TZ). Only
// date() and time() of the argument are read; its time spec is ignored. A time in the hour repeated when
// daylight-saving time ends is read as standard time; a fraction of a second is dropped toward zero.
// Throws InvalidLocalTimeError, naming the time, for a time in the spring gap.
int64_t LocalToUnixTime(const QDateTime& local);
// The local date-time of UNIX seconds (a local-time QDateTime; its date() and time() are the wall clock).
QDateTime UnixToLocalTime(int64_t unixTime);

// Measure types: 0 electricity (kWh), 1 gas (m³), 2 water (m³); negative values mark none.
// "Ea+", "Gas", "Water"; empty for other types.
QString QuantityName(int32_t measureType);
// Primary unit (which 0) "kWh", "m³", "m³"; secondary (which 1) "", "kWh", ""; empty for other types.
QString QuantityUnit(int32_t measureType, int which);

// A number as the user sees it, like "%.*lf" of the run-time: plain digits, no grouping, the decimal point
// of the default QLocale (the user's). Every text below that shows a number is made with it.
QString FormatFixed(double value, int decimals);

// An amount with three significant digits: kWh with the prefixes k, M, G (larger amounts stay in GWh), m³ for
// gas and water; a gas amount gets " • " and its energy equivalent (gasKWhPerM3 of the settings) appended
// unless suppressEquivalent is set or that setting is 0. Other measure types: the value without decimals.
QString FormatQuantity(double value, int32_t measureType, bool suppressEquivalent, double gasKWhPerM3);
// The value with that many decimals, a blank and the unit.
QString FormatValueUnit(double value, const QString& unit, int decimals);
// The label pattern of a zero on an axis of that scale: "0.00 " + unit below 1000, else "0 " + unit.
QString FormatZeroValue(double scaleValue, const QString& unit);

// The date as the language formats it (a Windows language id, platform/LanguageIds.h): kind 0 the long date,
// 1 month and year, any other kind the year alone. The empty text for an invalid date or an unknown language.
QString FormatPeriodDate(const QDate& date, int kind, uint16_t languageId);

// A CSV field: every double quote doubled, the whole enclosed in double quotes when it holds the separator, a
// double quote, a carriage return or a line feed.
QString CsvQuote(const QString& field, QChar listSeparator);

// Every oldSeparator replaced by newSeparator. An oldSeparator of 0 means the decimal point FormatFixed writes
// (the user's), so CSV writers format with FormatFixed and pages convert typed numbers with '.' as new one.
QString ReplaceDecimalSeparator(const QString& text, QChar newSeparator, QChar oldSeparator = QChar());

} // namespace tolvane
