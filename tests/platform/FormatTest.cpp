/*
 * Tests two formatting functions. platform::formatPrintf fills a printf-style format from a
 * QVariantList and returns nullopt when the format and its arguments do not fit together.
 * formatChecked tries a translated format and falls back to a default. Each Case pairs a format
 * and its arguments with the expected text, or with nullptr when the format must be refused, and
 * check runs one Case. The tables cover integer length modifiers, '*' widths, floating formats,
 * texts and characters, refusals, the numeric locale and the variadic overloads.
 */
#include "platform/Format.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using platform::formatChecked;
using platform::formatPrintf;

namespace {

// Wraps the value so the QVariant carries a 64-bit integer rather than an int, which the L, ll and
// I64 rows need.
QVariant i64(qint64 v) { return QVariant::fromValue(v); }
// Builds a text argument from UTF-8, so the non-ASCII rows get the intended characters.
QVariant str(const char* s) { return QString::fromUtf8(s); }

struct Case {
    const char* format;
    QVariantList args;
    const char* expected; // nullptr: the format must be refused
};

void check(const Case& c)
{
    const std::optional<QString> out = formatPrintf(QString::fromUtf8(c.format), c.args);
    if (c.expected) {
        ASSERT_TRUE(out.has_value()) << c.format;
        EXPECT_EQ(*out, QString::fromUtf8(c.expected)) << c.format;
    } else {
        // The message streamed after EXPECT_FALSE is built only when the check fails, that is when
        // out holds a value, so the dereference is reached only with a result.
        EXPECT_FALSE(out.has_value()) << c.format << " gave " << out->toStdString();
    }
}

} // namespace

TEST(Format, Integers)
{
    // Length modifiers cut as in C: %hu of 70000 keeps the low 16 bits (70000 - 65536 = 4464), %hd
    // of 65535 gives -1 and %hhu of 257 gives 1. A negative '*' width left-aligns, so -3 with 7
    // gives "7  ".
    const Case cases[] = {
        {"%d", {42}, "42"},
        {"%i", {-7}, "-7"},
        {"[%5d][%-5d][%05d][%+d]", {42, 42, -42, 5}, "[   42][42   ][-0042][+5]"},
        {"%u", {-1}, "4294967295"},
        {"%lu", {-1}, "4294967295"}, // long is 32 bits where the texts come from
        {"%hu", {70000}, "4464"},
        {"%02hu-%04hu", {5, 2022}, "05-2022"},
        {"%hd", {65535}, "-1"},
        {"%hhu", {257}, "1"},
        {"%x %04X %#04x %08X %o", {255, 0xAB, 5, -1, 8}, "ff 00AB 0x05 FFFFFFFF 10"},
        {"%016Lx", {i64(0x0123456789ABCDEFLL)}, "0123456789abcdef"},
        {"%Li %lld %I64d", {i64(5000000000LL), i64(-5000000000LL), i64(1LL << 40)},
         "5000000000 -5000000000 1099511627776"},
        {"%d", {i64(5000000000LL)}, "705032704"}, // cut to 32 bits, as printf would
        {"%u", {QVariant::fromValue(quint64(0xFFFFFFFFFFFFFFFFULL))}, "4294967295"},
        {"%d", {true}, "1"},
        {"%*d|%-*d|%*d", {5, 42, 4, 1, -3, 7}, "   42|1   |7  "},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Format, FloatingNumbers)
{
    // Precision may come from '*', %.0lf rounds 2.6 up to 3, a float argument is accepted for %f,
    // and the L modifier still takes an ordinary double.
    const Case cases[] = {
        {"%.3lf", {1.5}, "1.500"},
        {"%.*lf %sWh", {2, 3.14159, str("k")}, "3.14 kWh"},
        {"%.*lf", {-1, 0.5}, "0.500000"}, // a negative '*' precision counts as none
        {"%.0lf", {2.6}, "3"},
        {"%+.1lf", {1.26}, "+1.3"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%g", {0.0001}, "0.0001"},
        {"%f", {QVariant::fromValue(0.5f)}, "0.500000"},
        {"%8.2Lf", {2.0}, "    2.00"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Format, TextsAndCharacters)
{
    // %.3hs cuts the text to three characters, and %.0s consumes its argument but prints nothing.
    // %ls and %S both take a QString. %c accepts a QChar or a code number such as 0x20AC, and %%
    // prints a single percent sign.
    const Case cases[] = {
        {"%s", {str("abc")}, "abc"},
        {"[%5s][%-5s]", {str("abc"), str("abc")}, "[  abc][abc  ]"},
        {"%.3hs-%08X", {str("ABCDE"), 0x1234}, "ABC-00001234"},
        {"Loads consumption%.0s%s.csv", {str("ignored"), str("-1")}, "Loads consumption-1.csv"},
        {"%ls %S", {str("wide"), str("swapped")}, "wide swapped"},
        {"%s", {QString::fromUtf8("Gr\u00fc\u00dfe \U0001F600")}, "Gr\u00fc\u00dfe \U0001F600"},
        {"%.1s|", {QString::fromUtf8("\U0001F600")}, "|"}, // never half a character
        {"%c%c[%3c]", {QChar(u'A'), 0x20AC, QChar(u'z')}, "A\u20ac[  z]"},
        {"100%% %%d", {}, "100% %d"},
        {"", {}, ""},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Format, RefusesWhatDoesNotFit)
{
    int n = 0;
    // Refused are %n in every form and %p. So are arguments of the wrong kind, too few or too many
    // arguments, incomplete or unknown specs, positional %1$d and the ' flag. Widths or precisions
    // above a bound (99999, 2000, a '*' of 5000), %hf, %wd, %lls and a null QVariant are refused
    // as well.
    const Case cases[] = {
        {"%n", {QVariant::fromValue(static_cast<void*>(&n))}, nullptr},
        {"%d%n", {1, 2}, nullptr},
        {"%hn", {1}, nullptr},
        {"%p", {1}, nullptr},
        {"%s", {5}, nullptr},
        {"%d", {str("5")}, nullptr},
        {"%f", {5}, nullptr},
        {"%d", {2.5}, nullptr},
        {"%c", {str("A")}, nullptr},
        {"%d", {}, nullptr},
        {"%d", {1, 2}, nullptr},
        {"plain", {1}, nullptr},
        {"%", {}, nullptr},
        {"%5", {1}, nullptr},
        {"%1$d", {1}, nullptr},
        {"%q", {1}, nullptr},
        {"%5%", {}, nullptr},
        {"%'d", {1000}, nullptr},
        {"%*d", {str("5"), 1}, nullptr},
        {"%99999d", {1}, nullptr},
        {"%.2000f", {1.0}, nullptr},
        {"%*d", {5000, 1}, nullptr},
        {"%hf", {1.0}, nullptr},
        {"%wd", {1}, nullptr},
        {"%lls", {str("x")}, nullptr},
        {"%d", {QVariant()}, nullptr},
    };
    for (const Case& c : cases)
        check(c);
    // The int whose address was passed for %n is still 0, so no case wrote through it.
    EXPECT_EQ(n, 0);
}

TEST(Format, NumbersFollowTheNumericLocale)
{
    // Under this locale %lf uses a decimal comma, while %s text is left as it is and %d gets no
    // grouping.
    testsupport::ScopedLocale italian("it_IT.UTF-8");
    check({"%.3lf %s %d", {1.5, str("1.5"), 1234567}, "1,500 1.5 1234567"});
}

TEST(Format, CheckedFallsBackToTheDefault)
{
    const QString def = QStringLiteral("%d devices on %s");
    struct FallbackCase {
        const char* translated;
        const char* expected;
    };
    // Every translation is tried with the arguments 3 and "gw1". On any mismatch the default "%d
    // devices on %s" is formatted instead.
    const FallbackCase cases[] = {
        {"%d dispositivi su %s", "3 dispositivi su gw1"}, // fits: the translation is used
        {"%s dispositivi su %d", "3 devices on gw1"},     // kinds swapped
        {"%d dispositivi", "3 devices on gw1"},           // a conversion missing
        {"%d dispositivi su %s %s", "3 devices on gw1"},  // one too many
        {"%d dispositivi su %s%n", "3 devices on gw1"},   // %n, always refused
        {"", "3 devices on gw1"},
    };
    for (const FallbackCase& c : cases)
        EXPECT_EQ(formatChecked(QString::fromUtf8(c.translated), def, {3, str("gw1")}), QString::fromUtf8(c.expected))
            << c.translated;
    // a default that does not fit either comes back as it is
    EXPECT_EQ(formatChecked(QStringLiteral("%s %s"), QStringLiteral("%d of %d"), {str("x")}), QStringLiteral("%d of %d"));
}

// The variadic overloads take plain C++ arguments: QString, int, quint16, float, char, QChar, an
// enum, a UTF-8 C string and a char16_t string. 2.25f with %.1f gives 2.2, as printf would.
TEST(Format, VariadicArguments)
{
    // An unscoped enum passes as its integer value, so %d prints 2.
    enum Level { Low = 2 };
    const char16_t* wide = u"w";
    EXPECT_EQ(formatChecked(QStringLiteral("%s|%d|%u|%.1f|%c|%c|%d|%s|%s"), QString(), QStringLiteral("a"), -1,
                            quint16(65535), 2.25f, 'A', QChar(u'B'), Low, "utf8 \u00e8", wide),
              QString::fromUtf8("a|-1|65535|2.2|A|B|2|utf8 \u00e8|w"));
    EXPECT_EQ(formatPrintf(QStringLiteral("%d"), true), QStringLiteral("1"));
    // The variadic form still refuses a mismatch: an int given for %s gives nullopt.
    EXPECT_EQ(formatPrintf(QStringLiteral("%s"), 5), std::nullopt);
}
