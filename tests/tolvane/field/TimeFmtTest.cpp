/*
 * Tests conversions between Unix seconds and wall-clock time in named time zones, the naming and
 * formatting of quantities, period dates by language, CSV quoting, and decimal separator
 * replacement. Each test sets the time zone or locale it relies on through ScopedTimeZone or
 * ScopedLocale before it calls anything. The time tests cover daylight-saving gaps and repeated
 * hours: a gap must raise InvalidLocalTimeError, and a repeated wall time converts to its
 * standard-time instant. The formatting tests check exact strings, so a change of precision or
 * unit steps shows up directly.
 */
#include "tolvane/field/TimeFmt.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace tolvane;

using testsupport::ScopedLocale;
using testsupport::ScopedTimeZone;

namespace {

QDateTime wall(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    // No time spec is given, so the value is read as local time in the zone that the test has set.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Transitions of Europe/Rome in 2025: 01:00 UTC on 30 March and on 26 October.
constexpr int64_t kRomeSpring = 1743296400;
// At this instant the clock falls back from 03:00 to 02:00, so every wall time from 02:00 to
// 02:59:59 occurs twice.
constexpr int64_t kRomeAutumn = 1761440400;

} // namespace

TEST(LocalTime, RomeSpringGapIsReported)
{
    ScopedTimeZone tz("Europe/Rome");
    // 01:59:59 at +01:00 is 00:59:59 UTC, one second before the transition; 03:00 at +02:00 is
    // exactly 01:00 UTC.
    EXPECT_EQ(LocalToUnixTime(wall(2025, 3, 30, 1, 59, 59)), kRomeSpring - 1);
    EXPECT_EQ(LocalToUnixTime(wall(2025, 3, 30, 3, 0)), kRomeSpring);
    for (const QDateTime& gap : {wall(2025, 3, 30, 2, 0), wall(2025, 3, 30, 2, 30), wall(2025, 3, 30, 2, 59, 59)}) {
        try {
            LocalToUnixTime(gap);
            // Reached only if the conversion returned instead of throwing.
            ADD_FAILURE() << "no error for " << gap.time().toString().toStdString();
        } catch (const InvalidLocalTimeError& e) {
            // The error text must name the date and the time that does not exist.
            EXPECT_NE(std::string(e.what()).find("2025-03-30 " + gap.time().toString().toStdString()),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(LocalTime, RomeRepeatedAutumnHourReadsAsStandardTime)
{
    ScopedTimeZone tz("Europe/Rome");
    // 01:59:59 is still summer time (+02:00), which gives 23:59:59 UTC, that is kRomeAutumn -
    // 3601.
    EXPECT_EQ(LocalToUnixTime(wall(2025, 10, 26, 1, 59, 59)), kRomeAutumn - 3600 - 1);
    // 02:00 is read at +01:00, which gives 01:00 UTC, that is kRomeAutumn itself and not the
    // summer-time reading an hour earlier.
    EXPECT_EQ(LocalToUnixTime(wall(2025, 10, 26, 2, 0)), kRomeAutumn);
    EXPECT_EQ(LocalToUnixTime(wall(2025, 10, 26, 2, 30)), kRomeAutumn + 1800);
    EXPECT_EQ(LocalToUnixTime(wall(2025, 10, 26, 3, 0)), kRomeAutumn + 3600);
    // Both readings of 02:30 show the same wall clock; converting back gives the standard one.
    const QDateTime summer = UnixToLocalTime(kRomeAutumn - 1800);
    const QDateTime winter = UnixToLocalTime(kRomeAutumn + 1800);
    EXPECT_EQ(summer.time(), QTime(2, 30));
    EXPECT_EQ(winter.time(), QTime(2, 30));
    EXPECT_EQ(summer.offsetFromUtc(), 7200);
    EXPECT_EQ(winter.offsetFromUtc(), 3600);
    // The summer-time 02:30 comes back as the standard-time instant, 3600 seconds later than it
    // started.
    EXPECT_EQ(LocalToUnixTime(summer), kRomeAutumn + 1800);
}

// Every instant of a year converts to local time and back, except the summer-time reading of the repeated hour.
TEST(LocalTime, RoundTripsAcrossZones)
{
    struct Zone {
        const char* name;
        // The step must divide the zones' offsets and transitions, so that the loop lands on the
        // instants around each change.
        int stepMinutes;
    } zones[] = {{"Europe/Rome", 5},       {"America/New_York", 30}, {"Australia/Sydney", 30},
                 {"Australia/Lord_Howe", 30}, {"Asia/Kolkata", 30},  {"UTC", 60},
                 {"America/Sao_Paulo", 30}};
    for (const Zone& zone : zones) {
        ScopedTimeZone tz(zone.name);
        // 2018 still had Sao Paulo's summer time, which started at midnight.
        const int64_t from = 1514764800 - 86400; // 2017-12-31
        // 366 days starting from the eve of the year cover all of 2018's transitions.
        const int64_t to = from + 366 * 86400;
        int repeated = 0;
        for (int64_t t = from; t < to; t += zone.stepMinutes * 60) {
            const QDateTime local = UnixToLocalTime(t);
            const int64_t back = LocalToUnixTime(local);
            if (back != t) {
                // Only a later reading of the same wall clock, in standard time, may win.
                EXPECT_GT(back, t) << zone.name << " " << t;
                // The later instant must show the same wall clock, which proves the difference
                // comes from a repeated hour.
                EXPECT_EQ(UnixToLocalTime(back).time(), local.time()) << zone.name << " " << t;
                ++repeated;
            }
        }
        const bool hasDst = QByteArray(zone.name) != "Asia/Kolkata" && QByteArray(zone.name) != "UTC";
        // Zones without daylight saving must round-trip every instant; zones with it must show at
        // least one repeated hour.
        EXPECT_EQ(repeated > 0, hasDst) << zone.name;
    }
}

TEST(LocalTime, WallClockRoundTripAndGapsAtMidnight)
{
    ScopedTimeZone tz("America/Sao_Paulo");
    // Summer time began on 2018-11-04 at 00:00: that midnight does not exist.
    EXPECT_THROW(LocalToUnixTime(wall(2018, 11, 4, 0, 0)), InvalidLocalTimeError);
    // Quarter hours across the whole day; the first hour is the gap and is skipped.
    for (int minute = 0; minute < 24 * 60; minute += 15) {
        const QDateTime w = wall(2018, 11, 4, minute / 60, minute % 60);
        if (minute < 60)
            continue;
        // Each existing wall time, converted to seconds and back, must give the same clock time.
        EXPECT_EQ(UnixToLocalTime(LocalToUnixTime(w)).time(), w.time());
    }
}

TEST(LocalTime, FractionIsDroppedTowardZero)
{
    ScopedTimeZone tz("UTC");
    EXPECT_EQ(LocalToUnixTime(wall(1970, 1, 1, 0, 0, 0, 999)), 0);
    // Truncation goes toward zero: -0.5 seconds becomes 0 and -1.5 seconds becomes -1, not -1 and
    // -2.
    EXPECT_EQ(LocalToUnixTime(wall(1969, 12, 31, 23, 59, 59, 500)), 0);
    EXPECT_EQ(LocalToUnixTime(wall(1969, 12, 31, 23, 59, 58, 500)), -1);
    // 2^31 seconds must not wrap, so the result is held in 64 bits.
    EXPECT_EQ(LocalToUnixTime(wall(2038, 1, 19, 3, 14, 8)), 2147483648LL);
}

TEST(Quantity, NamesAndUnits)
{
    struct Case {
        int type;
        const char* name;
        const char* primary;
        const char* secondary;
    } cases[] = {{0, "Ea+", "kWh", ""}, {1, "Gas", "m³", "kWh"}, {2, "Water", "m³", ""}, {3, "", "", ""},
                 {-1, "", "", ""},      {-2, "", "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(QuantityName(c.type), QString::fromUtf8(c.name)) << c.type;
        EXPECT_EQ(QuantityUnit(c.type, 0), QString::fromUtf8(c.primary)) << c.type;
        EXPECT_EQ(QuantityUnit(c.type, 1), QString::fromUtf8(c.secondary)) << c.type;
    }
}

TEST(Quantity, FormatTable)
{
    ScopedLocale locale("en_US.UTF-8");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int type;
        bool suppress;
        double gas;
        const char* text;
    } cases[] = {
        {0, 0, false, 0, "0.00 kWh"},
        {5, 0, false, 0, "5.00 kWh"},
        {12.34, 0, false, 0, "12.3 kWh"},
        {999, 0, false, 0, "999 kWh"},
        {1234, 0, false, 0, "1.23 MWh"},
        {56789, 0, false, 0, "56.8 MWh"},
        {2.5e6, 0, false, 0, "2.50 GWh"},
        {0.05, 0, false, 0, "0.050 kWh"},
        {-3, 0, false, 0, "0.00 kWh"},
        {4.2e9, 0, false, 0, "4200 GWh"},     // beyond G: stays in GWh
        {7.5e12, 0, false, 0, "7500000 GWh"},
        {0.0005, 0, false, 0, "0.00050 kWh"}, // below 0.001 kWh: still kWh
        {nan, 0, false, 0, "nan kWh"},
        {12, 1, false, 10.5, "12.0 m³ • 126 kWh"},
        {12, 1, false, 0, "12.0 m³"},
        {12, 1, true, 10.5, "12.0 m³"},
        {200000, 1, false, 10.5, "200000 m³ • 2.10 GWh"},
        {0.5, 2, false, 0, "0.50 m³"},
        {1500, 2, false, 0, "1500 m³"},
        {-1, 2, false, 0, "0.00 m³"},
        {12.6, -2, false, 0, "13"},
        {12.6, -1, false, 0, "13"},
        {12.6, 7, false, 0, "13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatQuantity(c.value, c.type, c.suppress, c.gas), QString::fromUtf8(c.text)) << c.text;
}

TEST(Quantity, UserDecimalSeparator)
{
    ScopedLocale locale("it_IT.UTF-8");
    EXPECT_EQ(FormatQuantity(12.34, 0, false, 0), QStringLiteral("12,3 kWh"));
    // The locale's decimal comma is used and digit grouping is not.
    EXPECT_EQ(FormatQuantity(1234567, 0, false, 0), QStringLiteral("1,23 GWh")); // no grouping
    EXPECT_EQ(FormatQuantity(12, 1, false, 10.5), QStringLiteral("12,0 m³ • 126 kWh"));
    EXPECT_EQ(FormatValueUnit(1234.5678, QStringLiteral("€"), 2), QStringLiteral("1234,57 €"));
    EXPECT_EQ(FormatValueUnit(3, QStringLiteral("€"), 0), QStringLiteral("3 €"));
}

TEST(Quantity, ValueUnitAndZeroPatterns)
{
    ScopedLocale locale("en_US.UTF-8");
    EXPECT_EQ(FormatValueUnit(1234.5678, QStringLiteral("€"), 2), QStringLiteral("1234.57 €"));
    // Unlike FormatQuantity, a negative value is kept and rounded to the given decimals.
    EXPECT_EQ(FormatValueUnit(-0.26, QStringLiteral("kWh"), 1), QStringLiteral("-0.3 kWh"));
    // Zero takes the number of decimals that the reference value would get: 999.9 gives two, while
    // 1000 and NaN give none.
    EXPECT_EQ(FormatZeroValue(999.9, QStringLiteral("kWh")), QStringLiteral("0.00 kWh"));
    EXPECT_EQ(FormatZeroValue(1000, QStringLiteral("kWh")), QStringLiteral("0 kWh"));
    EXPECT_EQ(FormatZeroValue(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("€")), QStringLiteral("0 €"));
}

TEST(PeriodDate, ByLanguage)
{
    const QDate date(2026, 12, 14);
    struct Case {
        uint16_t language;
        int kind;
        const char* text;
    } cases[] = {
        {0x0809, 0, "Monday, 14 December 2026"}, {0x0809, 1, "December 2026"}, {0x0809, 2, "2026"},
        {0x0409, 1, "December 2026"},           {0x0410, 0, "lunedì 14 dicembre 2026"},
        {0x0410, 1, "dicembre 2026"},           {0x0407, 1, "Dezember 2026"},
        {0x0415, 1, "grudzień 2026"},           {0x0411, 1, "2026年12月"},
        {0x040E, 1, "2026. december"},          {0x0C0A, 1, "diciembre de 2026"},
        {0x0410, 7, "2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPeriodDate(date, c.kind, c.language), QString::fromUtf8(c.text)) << c.language << " " << c.kind;
    // An invalid date or an unknown language gives an empty string.
    EXPECT_TRUE(FormatPeriodDate(QDate(), 0, 0x0809).isEmpty());
    EXPECT_TRUE(FormatPeriodDate(date, 0, 0x0FFF).isEmpty());
}

TEST(Csv, QuoteTable)
{
    struct Case {
        const char* field;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"", ""},
        {"a,b", "a,b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvQuote(QString::fromUtf8(c.field), u';'), QString::fromUtf8(c.quoted)) << c.field;
    EXPECT_EQ(CsvQuote(QStringLiteral("a,b"), u','), QStringLiteral("\"a,b\""));
}

// What CsvQuote writes, a standard CSV reader reads back field for field.
TEST(Csv, ReadBackByPython)
{
    const QStringList fields = {QStringLiteral("plain"),          QStringLiteral("a;b"),
                                QStringLiteral("say \"hi\""),     QStringLiteral("two\r\nlines"),
                                QStringLiteral("lf\nonly"),       QString(),
                                QStringLiteral("\""),             QStringLiteral("città € 12,5"),
                                QStringLiteral(" padded ;\" ")};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString text;
    for (int row = 0; row < 2; ++row) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << CsvQuote(f, u';');
        text += quoted.join(u';') + QStringLiteral("\r\n");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();

    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n");
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram(testsupport::systemPython(), {QStringLiteral("-c"), script, path}, &out), 0);
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(rows.size(), 2) << out.toStdString();
    for (const auto& row : rows) {
        const QJsonArray values = row.toArray();
        ASSERT_EQ(values.size(), fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i)
            EXPECT_EQ(values[i].toString(), fields[i]);
    }
}

TEST(DecimalSeparator, Replace)
{
    {
        ScopedLocale locale("en_US.UTF-8");
        // The locale's decimal point is replaced; under en_US a comma is not a decimal separator,
        // so "12,5" stays as it is.
        EXPECT_EQ(ReplaceDecimalSeparator(QStringLiteral("12.5"), u','), QStringLiteral("12,5"));
        EXPECT_EQ(ReplaceDecimalSeparator(QStringLiteral("12,5"), u'.'), QStringLiteral("12,5"));
    }
    {
        ScopedLocale locale("it_IT.UTF-8");
        // A page turns a typed number into the stored form, a CSV writer the user's form into the CSV's.
        EXPECT_EQ(ReplaceDecimalSeparator(QStringLiteral("12,5"), u'.'), QStringLiteral("12.5"));
        // FormatFixed writes the locale's comma, and the replacement turns -1234,50 into -1234.50.
        EXPECT_EQ(ReplaceDecimalSeparator(FormatFixed(-1234.5, 2), u'.'), QStringLiteral("-1234.50"));
        EXPECT_EQ(ReplaceDecimalSeparator(FormatFixed(0.25, 2), u';'), QStringLiteral("0;25"));
        // The third argument names the separator to replace, in place of the locale's own.
        EXPECT_EQ(ReplaceDecimalSeparator(QStringLiteral("1.5;2.5"), u',', u'.'), QStringLiteral("1,5;2,5"));
        EXPECT_EQ(ReplaceDecimalSeparator(QString(), u'.'), QString());
    }
}
