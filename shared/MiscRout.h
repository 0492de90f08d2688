#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>
#include <initializer_list>

class QIODevice;

// Helper routines that every program of the suite carries. No state; callable from any thread.

// A value of the file's version block (platform/VersionBlock.h). For "FixedFileVersion" and
// "FixedProductVersion" (any case) the four numbers a.b.c.d are formatted by format: 0 "%u.%02u.%02u" with
// " Pre-release %u" appended when d is not 0, 1 "%u.%02u.%02u.%02u", 2 "%02u%02u%02u%02u". Any other key is a
// string value. The empty text on any failure: no file, no block, no such key, another format.
QString GetFileVersionText(const QString& fileName, const QString& key, int format);

// MD5 of the rest of the stream, from its current position, as 32 lower-case hexadecimal digits.
// Throws std::runtime_error when the stream reports a read error.
QString Md5OfStream(QIODevice& stream);
// MD5 of the bytes exactly as given (callers pass UTF-8); the empty text on failure.
QString Md5OfString(const QByteArray& bytes);
// MD5 of a file's content; the empty text when it cannot be opened or read.
QString Md5OfFile(const QString& fileName);

// Splits text at separator into the destinations in turn, until the text or the destinations run out (a null
// destination also ends the list). Returns the number of parts stored; destinations past them stay untouched
// and parts past the last destination are dropped.
int32_t SplitText(const QString& text, QChar separator, std::initializer_list<QString*> destinations);

// Top of a chart axis: the decade of the value times the first of 1, 2, 5, 10 not below the value's mantissa.
// A negative value counts as 0, which gives 1.
double AxisMaximum(double value);

// The decade of a value: the integer part (toward zero) of its decimal logarithm; 0 for 0, negative values
// and NaN. The scale step of AxisMaximum and of the quantity texts.
int DecimalDecade(double value);

// Every byte as two upper-case hexadecimal digits, one blank between bytes and none at the end: "01 AB FF";
// the empty text for no bytes. The frame text of the communication logs and traces.
QString HexDump(const uint8_t* bytes, uint32_t count);
