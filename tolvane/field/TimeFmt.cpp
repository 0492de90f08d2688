/*
 * Implements the local-time conversion and the number and date texts declared in the header.
 * LocalToUnixTime reads the wall clock as if it were UTC, collects the UTC offsets that
 * localtime_r reports near that instant, and keeps a candidate only if its own offset gives back
 * the same wall clock. Every number text passes through FormatFixed so the user's decimal point
 * appears. energyText and volumeText choose decimals from DecimalDecade. FormatPeriodDate builds
 * its month-and-year pattern by removing day fields from the locale's long date pattern.
 */
#include "tolvane/field/TimeFmt.h"

#include "platform/LanguageIds.h"
#include "shared/MiscRout.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

namespace tolvane {

namespace {

// Julian day number of 1970-01-01, so the difference counts days since the UNIX epoch.
constexpr int64_t kUnixEpochJulianDay = 2440588;

struct LocalFields {
    long offset; // seconds east of UTC
    bool dst;
};

// The offset comes from tm_gmtoff. It is nullopt when localtime_r fails, and callers then skip
// that probe or candidate.
std::optional<LocalFields> localFieldsAt(int64_t unixTime)
{
    const time_t t = time_t(unixTime);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return std::nullopt;
    return LocalFields{tm.tm_gmtoff, tm.tm_isdst > 0};
}

QString energyText(double kWh)
{
    static const char16_t* const prefixes[] = {u"k", u"M", u"G"};
    // With decade d, the group d/3 (clamped to 0..2) picks the prefix and a divisor of 1000^group.
    // The decimals are 2 minus d's remainder within the group. For example, d=4 gives group 1, a
    // divisor of 1000 and 1 decimal. A negative d stays in group 0 and gets more than 2 decimals.
    const int decade = DecimalDecade(kWh);
    const int group = std::clamp(decade / 3, 0, 2);
    const int decimals = std::max(0, 2 - (decade - 3 * group));
    return FormatFixed(kWh / std::pow(10.0, 3 * group), decimals) + u' ' + QString::fromUtf16(prefixes[group]) +
           QStringLiteral("Wh");
}

QString volumeText(double m3)
{
    // There is no prefix scaling; the decimals are 2 minus the decade, never below 0.
    return FormatFixed(m3, std::max(0, 2 - DecimalDecade(m3))) + QStringLiteral(" m³");
}

// The locale's long date pattern without its day and weekday fields, the nearest thing QLocale has to a
// year-and-month form: "dddd, d MMMM yyyy" gives "MMMM yyyy", "yyyy年M月d日dddd" gives "yyyy年M月".
QString yearMonthPattern(const QLocale& locale)
{
    // field marks a run of d, M or y letters; day marks a run of d; anything else is a literal.
    struct Item {
        QString text;
        bool field;
        bool day;
    };
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    std::vector<Item> items;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype j = i + 1;
        if (c == u'd' || c == u'M' || c == u'y') {
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            items.push_back({pattern.mid(i, j - i), true, c == u'd'});
        } else {
            if (c == u'\'') {
                // Scans to the closing quote, stepping over doubled quotes ('') by two so they
                // stay inside the literal.
                while (j < pattern.size() && !(pattern[j] == u'\'' && (j + 1 >= pattern.size() || pattern[j + 1] != u'\'')))
                    j += pattern[j] == u'\'' ? 2 : 1;
                // Keeps the closing quote in the item; an unterminated quote ends at the pattern's
                // end.
                j = std::min(j + 1, pattern.size());
            } else {
                while (j < pattern.size() && pattern[j] != u'd' && pattern[j] != u'M' && pattern[j] != u'y' &&
                       pattern[j] != u'\'')
                    ++j;
            }
            // Adjacent literal pieces, such as quoted text followed by plain text, merge into one
            // item. A field is therefore followed by at most one literal, which is all that the
            // day removal below deletes.
            if (!items.empty() && !items.back().field)
                items.back().text += pattern.mid(i, j - i);
            else
                items.push_back({pattern.mid(i, j - i), false, false});
        }
        i = j;
    }
    const auto isSeparator = [](const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.isPunct(); });
    };
    const auto separatorBefore = [&](size_t i) { return i > 0 && !items[i - 1].field && isSeparator(items[i - 1].text); };
    for (size_t i = 0; i < items.size();) {
        if (!items[i].day) {
            ++i;
            continue;
        }
        // A day field goes with the text after it; at the end it takes the separator before it along.
        size_t first = i;
        // For "dddd, d MMMM yyyy", dddd goes with ", " and then d goes with " ", leaving "MMMM
        // yyyy". In "…月d日dddd", the final dddd keeps "月" because that is not punctuation or space.
        size_t last = i + 1 < items.size() && !items[i + 1].field ? i + 2 : i + 1;
        if (last == items.size() && separatorBefore(i))
            --first;
        items.erase(items.begin() + qsizetype(first), items.begin() + qsizetype(last));
        // Stays at first, since the item that shifted into that position has not been examined
        // yet.
        i = first;
    }
    QString result;
    for (const Item& item : items)
        result += item.text;
    // Drops blanks left at either end by removed fields.
    return result.trimmed();
}

} // namespace

int64_t LocalToUnixTime(const QDateTime& local)
{
    const int64_t wallMs = (local.date().toJulianDay() - kUnixEpochJulianDay) * 86400000LL +
                           local.time().msecsSinceStartOfDay();
    // For example, -1500 ms floors to -2 s rather than -1 s.
    const int64_t wall = wallMs >= 0 ? wallMs / 1000 : -((-wallMs + 999) / 1000); // whole seconds, floored
    // The UTC instant lies within a day of the wall clock read as UTC; try each offset in force near it.
    std::vector<long> offsets;
    // Nine probes, 12 hours apart over ±2 days, gather each distinct offset in force around the
    // date.
    for (int64_t probe = wall - 2 * 86400; probe <= wall + 2 * 86400; probe += 86400 / 2) {
        const auto fields = localFieldsAt(probe);
        if (fields && std::find(offsets.begin(), offsets.end(), fields->offset) == offsets.end())
            offsets.push_back(fields->offset);
    }
    std::optional<int64_t> best;
    bool bestDst = true;
    for (long offset : offsets) {
        const int64_t candidate = wall - offset;
        const auto fields = localFieldsAt(candidate);
        // The candidate is valid only if the zone really uses that offset at it. In the spring gap
        // no offset passes this check, so the error below is thrown.
        if (!fields || fields->offset != offset)
            continue;
        // In the repeated autumn hour the standard-time reading wins, else the later instant.
        if (!best || (bestDst && !fields->dst) || (bestDst == fields->dst && candidate > *best)) {
            best = candidate;
            bestDst = fields->dst;
        }
    }
    if (!best) {
        throw InvalidLocalTimeError(
            QStringLiteral("%1 %2 is not a valid local time")
                .arg(local.date().toString(Qt::ISODate), local.time().toString(QStringLiteral("HH:mm:ss")))
                .toStdString());
    }
    // Offsets are whole seconds, so the dropped fraction is that of the wall clock, taken toward zero.
    const int64_t utcMs = wallMs - (wall - *best) * 1000;
    return utcMs / 1000;
}

QDateTime UnixToLocalTime(int64_t unixTime)
{
    return QDateTime::fromSecsSinceEpoch(unixTime, Qt::LocalTime);
}

QString QuantityName(int32_t measureType)
{
    switch (measureType) {
    case 0:
        return QStringLiteral("Ea+");
    case 1:
        return QStringLiteral("Gas");
    case 2:
        return QStringLiteral("Water");
    default:
        return {};
    }
}

QString QuantityUnit(int32_t measureType, int which)
{
    switch (measureType) {
    case 0:
        return which == 0 ? QStringLiteral("kWh") : QString();
    case 1:
        return which == 0 ? QStringLiteral("m³") : QStringLiteral("kWh");
    case 2:
        return which == 0 ? QStringLiteral("m³") : QString();
    default:
        return {};
    }
}

QString FormatFixed(double value, int decimals)
{
    // A negative decimals value falls back to 6, as printf does for "%f".
    QString text = QString::number(value, 'f', decimals < 0 ? 6 : decimals);
    const QString point = QLocale().decimalPoint();
    // QString::number always writes '.', and with no grouping it writes at most one, so only that
    // character is replaced.
    if (point != u"." && !point.isEmpty())
        text.replace(u'.', point);
    return text;
}

QString FormatQuantity(double value, int32_t measureType, bool suppressEquivalent, double gasKWhPerM3)
{
    // Negative amounts are shown as 0, including in the gas equivalent computed from x.
    const double x = value < 0 ? 0 : value;
    switch (measureType) {
    case 0:
        return energyText(x);
    case 1: {
        QString text = volumeText(x);
        if (!suppressEquivalent && gasKWhPerM3 != 0)
            text += QStringLiteral(" • ") + energyText(x * gasKWhPerM3);
        return text;
    }
    case 2:
        return volumeText(x);
    default:
        return FormatFixed(x, 0);
    }
}

QString FormatValueUnit(double value, const QString& unit, int decimals)
{
    return FormatFixed(value, decimals) + u' ' + unit;
}

QString FormatZeroValue(double scaleValue, const QString& unit)
{
    return (scaleValue < 1000 ? QStringLiteral("0.00 ") : QStringLiteral("0 ")) + unit;
}

QString FormatPeriodDate(const QDate& date, int kind, uint16_t languageId)
{
    // The language is looked up before the switch, so any kind returns empty for an unknown
    // language.
    const std::optional<QLocale> found = platform::localeForLanguageId(languageId);
    if (!date.isValid() || !found)
        return {};
    const QLocale& locale = *found;
    switch (kind) {
    case 0:
        return locale.toString(date, QLocale::LongFormat);
    case 1: {
        // A month named alone takes its standalone form (nominative where the language declines it).
        QString month = locale.standaloneMonthName(date.month(), QLocale::LongFormat);
        // The name is inserted as a quoted literal, so its own apostrophes must be doubled to stay
        // literal.
        month.replace(u'\'', QStringLiteral("''"));
        // Patterns without MMMM (such as a numeric M) are left unchanged and format the month by
        // their own field.
        return locale.toString(date, yearMonthPattern(locale).replace(QStringLiteral("MMMM"), u'\'' + month + u'\''));
    }
    default:
        return locale.toString(date, QStringLiteral("yyyy"));
    }
}

QString CsvQuote(const QString& field, QChar listSeparator)
{
    const bool enclose = field.contains(listSeparator) || field.contains(u'"') || field.contains(u'\r') ||
                         field.contains(u'\n');
    if (!enclose)
        return field;
    QString quoted = field;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString ReplaceDecimalSeparator(const QString& text, QChar newSeparator, QChar oldSeparator)
{
    // The null default takes the first character of the user's decimal point, or '.' if the locale
    // gives none.
    if (oldSeparator.isNull()) {
        const QString point = QLocale().decimalPoint();
        oldSeparator = point.isEmpty() ? QChar(u'.') : point.front();
    }
    QString result = text;
    result.replace(oldSeparator, newSeparator);
    return result;
}

} // namespace tolvane
