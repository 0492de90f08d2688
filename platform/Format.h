#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <type_traits>

namespace platform {

// printf-style formatting of texts that come from outside (language files), checked against the arguments.
//
// Conversions: d i (signed), u o x X (unsigned), c C (character), s S (text), f F e E g G a A (floating),
// and %% for a percent sign; flags - + space # 0; a width and a precision, each a number or '*' (taken from the
// next argument, which must be an integer); length modifiers hh h (8, 16 bits), none, l, I32 (32 bits, as on the
// platform the texts were written for), ll L I64 (64 bits); h l w on c and s, l L on floating conversions.
// Arguments are kinds, not C types: integers (any integer type or bool), floating numbers, texts (QString) and
// characters (QChar, or an integer for %c). An integer is cut to the width its modifier names, as printf does.
// Numbers follow the C library's LC_NUMERIC, as printf does. Widths and precisions above 1024 are refused.
// Refused: %n (always), %p, positional arguments, an argument of another kind, a missing or extra argument.
// Thread-safe, as long as nobody changes the C locale while another thread formats.

// The formatted text, or nullopt when the format does not fit the arguments.
std::optional<QString> formatPrintf(const QString& format, const QVariantList& args);

// The translated format filled with args; when it does not fit them, the English default filled with them;
// when that does not fit either (a fault of the program), the English default as it is.
QString formatChecked(const QString& translated, const QString& englishDefault, const QVariantList& args);

namespace detail {

template <typename T>
QVariant formatArg(const T& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, QString> || std::is_same_v<D, QChar>)
        return QVariant::fromValue(value);
    else if constexpr (std::is_same_v<D, QVariant>)
        return value;
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        return QString::fromUtf8(value);
    else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>)
        return QString::fromUtf16(value);
    else if constexpr (std::is_same_v<D, QLatin1String> || std::is_same_v<D, QStringView>)
        return value.toString();
    else if constexpr (std::is_same_v<D, bool>)
        return QVariant::fromValue(qint64(value ? 1 : 0));
    else if constexpr (std::is_enum_v<D>)
        return QVariant::fromValue(qint64(value));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return QVariant::fromValue(qint64(value));
    else if constexpr (std::is_integral_v<D>)
        return QVariant::fromValue(quint64(value));
    else if constexpr (std::is_floating_point_v<D>)
        return QVariant::fromValue(double(value));
    else
        static_assert(sizeof(T) == 0, "unsupported format argument type");
}

} // namespace detail

// formatChecked with the arguments given directly: formatChecked(text, "%s: %d", name, count).
template <typename... Args>
QString formatChecked(const QString& translated, const QString& englishDefault, const Args&... args)
{
    return formatChecked(translated, englishDefault, QVariantList{detail::formatArg(args)...});
}

// formatPrintf with the arguments given directly, for formats of the program itself (file names, SQL, logs).
template <typename... Args>
std::optional<QString> formatPrintf(const QString& format, const Args&... args)
{
    return formatPrintf(format, QVariantList{detail::formatArg(args)...});
}

} // namespace platform
