#pragma once

#include "platform/Format.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>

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

// The lines of a text as a string list splits them: CR LF, LF or CR end a line, and the break that ends the last
// line opens no further line.
QStringList SplitTextLines(const QString& text);

// Top of a chart axis: the decade of the value times the first of 1, 2, 5, 10 not below the value's mantissa.
// A negative value counts as 0, which gives 1.
double AxisMaximum(double value);

// The decade of a value: the integer part (toward zero) of its decimal logarithm; 0 for 0, negative values
// and NaN. The scale step of AxisMaximum and of the quantity texts.
int DecimalDecade(double value);

// Every byte as two upper-case hexadecimal digits, one blank between bytes and none at the end: "01 AB FF";
// the empty text for no bytes. The frame text of the communication logs and traces.
QString HexDump(const uint8_t* bytes, uint32_t count);
// The same text in ASCII at out, which must hold 3 x count bytes; returns the end of what was written.
char* HexDumpTo(char* out, const uint8_t* bytes, uint32_t count);
// Reads the address a user types for a gateway, "host[:port]": the host is the text before the first ':' (the
// whole text without one), blanks around it removed; the port is the decimal number after the colon (the whole
// text when there is none, so a number alone is both), defaultPort when that is no number. True when the host is
// not empty and the port lies in 1..65535; host and port are stored in any case.
bool SplitHostPort(const QString& text, QString& host, int& port, int defaultPort);

// The run time's integer text: leading blanks, an optional sign, then decimal digits, or hexadecimal digits after
// "$" or "0x"; nothing may follow. Decimal values must fit 32 signed bits, hexadecimal ones 32 bits. nullopt for
// any other text.
std::optional<int32_t> IntegerOfText(QStringView text);

// An exception whose message is built printf-style through the checked formatter; catch sites show Message().
// Arguments are checked against the format (a text for %s, a 32-bit integer for %d, ...).
class FmtException : public std::runtime_error {
public:
    // The program's own format filled with args; a format that does not fit them is the message as it stands.
    template <typename... Args>
    explicit FmtException(const QString& format, const Args&... args)
        : FmtException(Formatted{platform::formatChecked(format, format, args...)})
    {
    }

    // A format read from a language file, with the English default it stands for: a translation that does not
    // fit the arguments falls back to the default.
    template <typename... Args>
    static FmtException Translated(const QString& translated, const QString& englishDefault, const Args&... args)
    {
        return FmtException(Formatted{platform::formatChecked(translated, englishDefault, args...)});
    }

    const QString& Message() const { return m_message; }

private:
    struct Formatted {
        QString message;
    };
    explicit FmtException(Formatted formatted);

    QString m_message;
};
