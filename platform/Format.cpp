/*
 * Formats printf-style text into a QString from a list of QVariant arguments, refusing with
 * nullopt when the text and the arguments disagree. Formatter walks the format once, copying
 * literal runs and handing each conversion to integer, floating, text or character, which consume
 * arguments in order through takeArg. Numbers go through the C library's snprintf with a rebuilt
 * specifier, while strings and characters are padded here. formatChecked tries the translated
 * text, then the English default, then returns the default unformatted.
 */
#include "platform/Format.h"

#include "platform/DebugPrint.h"

#include <QMetaType>
#include <QStringView>

#include <cstdio>
#include <string>

namespace platform {

namespace {

// Upper bound on a width or precision, written or from '*'; a larger one makes the whole format
// fail.
constexpr int kMaxField = 1024;

enum class Kind { None, Integer, Floating, Text, Character };

// Groups argument types into what each conversion accepts; Bool counts as an integer, so %d of
// true gives 1.
Kind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Kind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Floating;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::QChar:
        return Kind::Character;
    default:
        return Kind::None;
    }
}

// The 64 bits of an integer argument, whatever its signedness.
quint64 bitsOf(const QVariant& v)
{
    // Unsigned types go through toULongLong so values above the signed range keep their bits;
    // signed ones are sign-extended, so int -1 becomes all 64 bits set.
    switch (v.typeId()) {
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return v.toULongLong();
    default:
        return quint64(v.toLongLong());
    }
}

// One parsed conversion; width and precision of -1 mean not given, and flags keeps the text of the
// flags to pass on to the C library.
struct Spec {
    QString flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    QString length;
    QChar conversion;
};

QString pad(const QString& text, const Spec& spec)
{
    // Width counts UTF-16 units; a text as long as the width or longer comes back unpadded.
    if (spec.width <= text.size())
        return text;
    const QString fill(spec.width - text.size(), QLatin1Char(' '));
    return spec.leftAlign ? text + fill : fill + text;
}

// Formats one number with the C library, which brings LC_NUMERIC's decimal separator.
template <typename T>
QString cFormat(const std::string& cspec, T value)
{
    // The first call measures the output and the second writes it into a buffer one larger for the
    // terminator, which resize then drops.
    const int n = std::snprintf(nullptr, 0, cspec.c_str(), value);
    if (n < 0)
        return QString();
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), cspec.c_str(), value);
    out.resize(size_t(n));
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

std::string cSpec(const Spec& spec, const char* length, char conversion)
{
    // For flags "-0", width 8, precision 2, length "ll" and 'd' this gives "%-08.2lld".
    std::string s = "%";
    s += spec.flags.toStdString();
    if (spec.width >= 0)
        s += std::to_string(spec.width);
    if (spec.precision >= 0)
        s += "." + std::to_string(spec.precision);
    s += length;
    s += conversion;
    return s;
}

class Formatter {
public:
    Formatter(const QString& format, const QVariantList& args) : m_format(format), m_args(args) {}

    std::optional<QString> run()
    {
        QString out;
        qsizetype i = 0;
        const qsizetype n = m_format.size();
        while (i < n) {
            const qsizetype percent = m_format.indexOf(QLatin1Char('%'), i);
            if (percent < 0) {
                out += QStringView(m_format).sliced(i);
                break;
            }
            out += QStringView(m_format).sliced(i, percent - i);
            i = percent + 1;
            // "%%" writes one percent sign and takes no argument.
            if (i < n && m_format[i] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            std::optional<QString> piece = conversion(i);
            if (!piece)
                return std::nullopt;
            out += *piece;
        }
        if (m_next != m_args.size())
            return std::nullopt; // arguments left over: the text does not say what the program meant
        return out;
    }

private:
    // Past the end yields a null QChar, which no test below matches, so parsing stops at the end.
    QChar at(qsizetype i) const { return i < m_format.size() ? m_format[i] : QChar(); }

    const QVariant* takeArg()
    {
        // Null once every argument is used, which fails the conversion that asked.
        return m_next < m_args.size() ? &m_args[m_next++] : nullptr;
    }

    // A number written in the format, or taken from an integer argument for '*'; nullopt on any fault.
    std::optional<int> field(qsizetype& i, bool& given)
    {
        given = false;
        // '*' consumes the next argument, which must be an integer.
        if (at(i) == QLatin1Char('*')) {
            ++i;
            const QVariant* arg = takeArg();
            if (!arg || kindOf(*arg) != Kind::Integer)
                return std::nullopt;
            const qint64 v = qint64(bitsOf(*arg));
            if (v > kMaxField || v < -kMaxField)
                return std::nullopt;
            given = true;
            return int(v);
        }
        qint64 v = 0;
        // Only ASCII digits count; with none, 0 returns with given left false, so the caller keeps
        // its default.
        while (at(i).isDigit() && at(i).unicode() < 128) {
            v = v * 10 + (at(i).unicode() - '0');
            if (v > kMaxField)
                return std::nullopt;
            given = true;
            ++i;
        }
        return int(v);
    }

    std::optional<QString> conversion(qsizetype& i)
    {
        Spec spec;
        // Flags are copied in order into spec.flags for the C library; '-' also marks left
        // alignment for pad.
        while (QStringLiteral("-+ #0").contains(at(i)) && !at(i).isNull()) {
            if (at(i) == QLatin1Char('-'))
                spec.leftAlign = true;
            spec.flags += at(i);
            ++i;
        }
        bool given = false;
        const std::optional<int> width = field(i, given);
        if (!width)
            return std::nullopt;
        if (given) {
            spec.width = *width;
            if (spec.width < 0) { // a negative '*' width means left alignment
                spec.leftAlign = true;
                spec.flags += QLatin1Char('-');
                spec.width = -spec.width;
            }
        }
        if (at(i) == QLatin1Char('.')) {
            ++i;
            const std::optional<int> precision = field(i, given);
            if (!precision)
                return std::nullopt;
            spec.precision = *precision < 0 ? -1 : *precision; // a negative '*' precision counts as none
        }
        if (at(i) == QLatin1Char('$'))
            return std::nullopt; // positional arguments
        // Longer modifiers are listed before their prefixes, so "%lld" matches "ll" rather than
        // "l".
        for (const char* modifier : {"hh", "h", "ll", "l", "L", "I64", "I32", "w"}) {
            const QString m = QString::fromLatin1(modifier);
            if (QStringView(m_format).sliced(i).startsWith(m)) {
                spec.length = m;
                i += m.size();
                break;
            }
        }
        spec.conversion = at(i);
        if (spec.conversion.isNull())
            return std::nullopt;
        ++i;
        switch (spec.conversion.unicode()) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return integer(spec);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return floating(spec);
        case 's':
        case 'S':
            return text(spec);
        case 'c':
        case 'C':
            return character(spec);
        default:
            return std::nullopt; // %n above all, and %p and anything unknown
        }
    }

    std::optional<QString> integer(const Spec& spec)
    {
        const QVariant* arg = takeArg();
        // Integers accept any length but "w"; the argument's bits are cut to the size the length
        // names before the C library sees them.
        if (!arg || kindOf(*arg) != Kind::Integer || spec.length == QLatin1String("w"))
            return std::nullopt;
        const quint64 bits = bitsOf(*arg);
        const bool isSigned = spec.conversion == QLatin1Char('d') || spec.conversion == QLatin1Char('i');
        const char conv = char(spec.conversion.unicode());
        // The C specifier always carries "ll", matching the long long or unsigned long long passed
        // below, whatever length the format gave.
        const std::string cspec = cSpec(spec, "ll", conv);
        if (isSigned) {
            qint64 v;
            // With "hh", 300 becomes qint8 44; no length, "l" and "I32" all cut to 32 bits.
            if (spec.length == QLatin1String("hh"))
                v = qint8(bits);
            else if (spec.length == QLatin1String("h"))
                v = qint16(bits);
            else if (spec.length == QLatin1String("ll") || spec.length == QLatin1String("L")
                     || spec.length == QLatin1String("I64"))
                v = qint64(bits);
            else
                v = qint32(bits);
            return cFormat(cspec, static_cast<long long>(v));
        }
        quint64 v;
        if (spec.length == QLatin1String("hh"))
            v = quint8(bits);
        else if (spec.length == QLatin1String("h"))
            v = quint16(bits);
        else if (spec.length == QLatin1String("ll") || spec.length == QLatin1String("L")
                 || spec.length == QLatin1String("I64"))
            v = bits;
        else
            v = quint32(bits);
        return cFormat(cspec, static_cast<unsigned long long>(v));
    }

    std::optional<QString> floating(const Spec& spec)
    {
        const QVariant* arg = takeArg();
        // Only float or double arguments qualify: an integer for %f fails rather than being
        // converted.
        if (!arg || kindOf(*arg) != Kind::Floating)
            return std::nullopt;
        if (!spec.length.isEmpty() && spec.length != QLatin1String("l") && spec.length != QLatin1String("L"))
            return std::nullopt;
        return cFormat(cSpec(spec, "", char(spec.conversion.unicode())), arg->toDouble());
    }

    static bool textLength(const Spec& spec)
    {
        // Length modifiers allowed for %s and %c; others fail the conversion.
        return spec.length.isEmpty() || spec.length == QLatin1String("h") || spec.length == QLatin1String("l")
               || spec.length == QLatin1String("w");
    }

    std::optional<QString> text(const Spec& spec)
    {
        const QVariant* arg = takeArg();
        if (!arg || kindOf(*arg) != Kind::Text || !textLength(spec))
            return std::nullopt;
        QString s = arg->toString();
        // Precision counts UTF-16 units: "%.1s" of a character outside the basic plane cuts to its
        // high surrogate, which is then dropped, leaving empty text.
        if (spec.precision >= 0 && spec.precision < s.size()) {
            s.truncate(spec.precision);
            if (!s.isEmpty() && s.back().isHighSurrogate())
                s.chop(1); // never leave half a character
        }
        return pad(s, spec);
    }

    std::optional<QString> character(const Spec& spec)
    {
        const QVariant* arg = takeArg();
        if (!arg || !textLength(spec))
            return std::nullopt;
        QChar c;
        if (kindOf(*arg) == Kind::Character)
            c = arg->value<QChar>();
        else if (kindOf(*arg) == Kind::Integer)
            c = QChar(char16_t(bitsOf(*arg))); // a wide character is 16 bits
        else
            return std::nullopt;
        return pad(QString(c), spec);
    }

    // The Formatter holds references, so it must not outlive the format and argument list it was
    // built from, as in formatPrintf's temporary.
    const QString& m_format;
    const QVariantList& m_args;
    qsizetype m_next = 0;
};

} // namespace

std::optional<QString> formatPrintf(const QString& format, const QVariantList& args)
{
    return Formatter(format, args).run();
}

QString formatChecked(const QString& translated, const QString& englishDefault, const QVariantList& args)
{
    if (std::optional<QString> text = formatPrintf(translated, args))
        return *text;
    // A translation that fails is logged only when it differs from the default; if the default
    // also fails it is returned raw, its conversions unexpanded.
    if (translated != englishDefault)
        debugOutput(QStringLiteral("Format: text does not fit its arguments, default used: ") + translated);
    if (std::optional<QString> text = formatPrintf(englishDefault, args))
        return *text;
    debugOutput(QStringLiteral("Format: default text does not fit its arguments: ") + englishDefault);
    return englishDefault;
}

} // namespace platform
