/*
 * Stand-alone helpers with no shared state: formatting a file's version resource, MD5 digests,
 * splitting text, choosing chart axis limits, hex dumps, and parsing host, port and integer text.
 * Md5OfString and Md5OfFile both feed one streaming digest routine and turn any of its failures
 * into an empty string.
 */
#include "shared/MiscRout.h"

#include "platform/VersionBlock.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

QString GetFileVersionText(const QString& fileName, const QString& key, int format)
{
    // Empty when the file has no version block; only the two fixed keys, in any letter case, are
    // parsed into four numbers, and any other key returns the block's text unchanged.
    const auto block = platform::readVersionBlock(fileName);
    if (!block)
        return {};
    const bool fixed = key.compare(u"FixedFileVersion", Qt::CaseInsensitive) == 0 ||
                       key.compare(u"FixedProductVersion", Qt::CaseInsensitive) == 0;
    if (!fixed)
        return block->value(key);
    const auto numbers = platform::parseFixedVersion(block->value(key));
    if (!numbers)
        return {};
    const auto [a, b, c, d] = *numbers;
    // Format 0 turns 1,2,3,0 into "1.02.03" and adds " Pre-release 4" when the fourth number is 4.
    // Format 1 dots all four numbers, format 2 runs them together as "01020304", and any other
    // format gives empty.
    switch (format) {
    case 0: {
        QString text = QString::asprintf("%u.%02u.%02u", a, b, c);
        if (d != 0)
            text += QString::asprintf(" Pre-release %u", d);
        return text;
    }
    case 1:
        return QString::asprintf("%u.%02u.%02u.%02u", a, b, c, d);
    case 2:
        return QString::asprintf("%02u%02u%02u%02u", a, b, c, d);
    default:
        return {};
    }
}

QString Md5OfStream(QIODevice& stream)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest is not available");
    std::array<char, 4096> buffer;
    for (;;) {
        // Reads 4096-byte pieces until read returns 0; a negative count throws with the device's
        // error text.
        const qint64 n = stream.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            throw std::runtime_error("Read error: " + stream.errorString().toStdString());
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1)
        throw std::runtime_error("MD5 digest failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), size).toHex());
}

QString Md5OfString(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // Any failure, including a thrown digest error, returns an empty string instead of
    // propagating.
    try {
        if (!buffer.open(QIODevice::ReadOnly))
            return {};
        return Md5OfStream(buffer);
    } catch (const std::exception&) {
        return {};
    }
}

QString Md5OfFile(const QString& fileName)
{
    QFile file(fileName);
    try {
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return Md5OfStream(file);
    } catch (const std::exception&) {
        return {};
    }
}

QStringList SplitTextLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A trailing break would leave an empty last element. Dropping it makes "a\nb\n" two lines,
    // keeps the empty middle line of "a\n\nb", and turns empty text into an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int32_t SplitText(const QString& text, QChar separator, std::initializer_list<QString*> destinations)
{
    QStringView rest(text);
    int32_t count = 0;
    // Each destination takes the text up to the next separator, or all the rest when there is
    // none. Filling stops at a null destination or when the text runs out, and leftover text is
    // ignored. "a,b,c" into two destinations gives "a", "b" and 2, while "a," counts only 1.
    for (QString* destination : destinations) {
        if (rest.isEmpty() || destination == nullptr)
            break;
        const qsizetype at = rest.indexOf(separator);
        if (at < 0) {
            *destination = rest.toString();
            rest = {};
        } else {
            *destination = rest.first(at).toString();
            rest = rest.sliced(at + 1);
        }
        ++count;
    }
    return count;
}

int DecimalDecade(double value)
{
    // Zero, negatives and NaN all give 0. Otherwise log10 is truncated toward zero, so 250 gives 2
    // and 0.05 gives -1.
    if (!(value > 0))
        return 0;
    // Clamped so that an infinite value stays a defined integer.
    return int(std::clamp(std::trunc(std::log10(value)), -400.0, 400.0));
}

double AxisMaximum(double value)
{
    // Rounds up to 1, 2, 5 or 10 times the decade. 250 has decade 100 and 2.5 > 2, so it gives
    // 500; 0.05 has decade 0.1 and gives 0.1. Zero and negatives give 1.
    const double x = value < 0 ? 0 : value;
    const double decade = std::pow(10.0, DecimalDecade(x));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (x / decade <= step)
            return step * decade;
    }
    return 10 * decade;
}

char* HexDumpTo(char* out, const uint8_t* bytes, uint32_t count)
{
    // Writes two upper-case digits per byte with single spaces between and no terminator, then
    // returns one past the last character, so count bytes need 3*count-1 characters.
    static constexpr char digits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            *out++ = ' ';
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    return out;
}

QString HexDump(const uint8_t* bytes, uint32_t count)
{
    // Three characters per byte covers what is written; up to 256 bytes fit the inline buffer.
    QVarLengthArray<char, 768> text(qsizetype(count) * 3);
    const char* end = HexDumpTo(text.data(), bytes, count);
    return QString::fromLatin1(text.data(), end - text.data());
}

bool SplitHostPort(const QString& text, QString& host, int& port, int defaultPort)
{
    // Splits at the first colon. With no colon the whole text is parsed as the port too, so "8080"
    // gives host "8080" and port 8080, while "server" gets defaultPort.
    const qsizetype colon = text.indexOf(u':');
    host = (colon < 0 ? text : text.first(colon)).trimmed();
    bool isNumber = false;
    port = (colon < 0 ? text : text.sliced(colon + 1)).trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        port = defaultPort;
    return !host.isEmpty() && port >= 1 && port <= 65535;
}

// Accepts leading spaces, an optional sign, then "$" or "0x" for hex. Any other character,
// including trailing spaces, or an empty number gives nullopt.
std::optional<int32_t> IntegerOfText(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    uint64_t value = 0;
    // The limit is checked after every digit, so value never overflows 64 bits. Decimal stays
    // within int32, -2147483648 included, while hex takes up to 0xFFFFFFFF and wraps: "$FFFFFFFF"
    // and "-$1" both give -1.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        const int digit = text[i] >= u'0' && text[i] <= u'9'           ? text[i].unicode() - u'0'
                          : base == 16 && text[i] >= u'a' && text[i] <= u'f' ? text[i].unicode() - u'a' + 10
                          : base == 16 && text[i] >= u'A' && text[i] <= u'F' ? text[i].unicode() - u'A' + 10
                                                                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > limit)
            return std::nullopt;
    }
    const uint32_t bits = uint32_t(value);
    return int32_t(negative ? 0u - bits : bits);
}

// Keeps the message twice: once as the runtime_error text and once, moved, as m_message.
FmtException::FmtException(Formatted formatted)
    : std::runtime_error(formatted.message.toStdString()), m_message(std::move(formatted.message))
{
}
