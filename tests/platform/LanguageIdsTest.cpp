/*
 * Checks the mapping between 16-bit language ids, Qt locales and hyphenated culture names, in both
 * directions. The tests fix how an id splits into primary and sub-language, require a list of
 * common pairs to round-trip, sweep every non-zero id to check the table against itself, and pin
 * the fallbacks for unlisted ids and locales, the user default and the English display names. The
 * default test changes the process locale and Qt's default locale, and restores both before it
 * ends.
 */
#include "platform/LanguageIds.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(LanguageIds, PrimaryAndSubLanguage)
{
    // The asserted values fit a split into the low ten bits as primary language and the bits above
    // as sub-language: 0x0C0A & 0x3FF is 0x0A, and 0x0C0A >> 10 is 3.
    static_assert(primaryLanguageId(0x0C0A) == 0x0A && subLanguageId(0x0C0A) == 3);
    // Ids that differ only above the low ten bits share their primary language.
    static_assert(primaryLanguageId(0x0810) == primaryLanguageId(0x0410));
    static_assert(primaryLanguageId(0x0809) == 0x09 && subLanguageId(0x0809) == 2);
}

TEST(LanguageIds, CommonLanguagesBothWays)
{
    struct Case {
        std::uint16_t id;
        const char* name; // QLocale::name()
        const char* culture;
    };
    const Case cases[] = {
        {0x0409, "en_US", "en-US"}, {0x0809, "en_GB", "en-GB"}, {0x0410, "it_IT", "it-IT"},
        {0x0810, "it_CH", "it-CH"}, {0x0407, "de_DE", "de-DE"}, {0x0C07, "de_AT", "de-AT"},
        {0x040C, "fr_FR", "fr-FR"}, {0x0C0A, "es_ES", "es-ES"}, {0x0816, "pt_PT", "pt-PT"},
        {0x0416, "pt_BR", "pt-BR"}, {0x0413, "nl_NL", "nl-NL"}, {0x0415, "pl_PL", "pl-PL"},
        {0x0405, "cs_CZ", "cs-CZ"}, {0x0419, "ru_RU", "ru-RU"}, {0x0804, "zh_CN", "zh-CN"},
        {0x0404, "zh_TW", "zh-TW"}, {0x0411, "ja_JP", "ja-JP"}, {0x241A, "sr_RS", "sr-Latn-RS"},
    };
    for (const Case& c : cases) {
        const std::optional<QLocale> locale = localeForLanguageId(c.id);
        ASSERT_TRUE(locale.has_value()) << std::hex << c.id;
        EXPECT_EQ(locale->name(), QString::fromLatin1(c.name)) << std::hex << c.id;
        // Going back from the locale must give the row's own id, so none of these locales may lead
        // to a different id.
        EXPECT_EQ(languageIdForLocale(*locale), c.id) << c.name;
        // The culture name can carry a script that QLocale::name() drops: 0x241A gives sr-Latn-RS
        // but sr_RS.
        EXPECT_EQ(cultureNameForLanguageId(c.id), QString::fromLatin1(c.culture));
    }
    // Cyrillic Serbian is told apart from Latin by its script.
    EXPECT_EQ(languageIdForLocale(QLocale(QLocale::Serbian, QLocale::CyrillicScript, QLocale::Serbia)), 0x281A);
}

// Every id of the table names a locale Qt knows, and that locale leads back to an id of the same culture.
TEST(LanguageIds, WholeTableIsConsistent)
{
    int entries = 0;
    // An empty culture name marks an id absent from the table, so entries ends as the table's
    // size; id 0 is skipped because it stands for the user default.
    for (int id = 1; id <= 0xFFFF; ++id) {
        const QString culture = cultureNameForLanguageId(std::uint16_t(id));
        if (culture.isEmpty())
            continue;
        ++entries;
        const std::optional<QLocale> locale = localeForLanguageId(std::uint16_t(id));
        ASSERT_TRUE(locale.has_value());
        EXPECT_NE(locale->language(), QLocale::C) << culture.toStdString();
        // The locale must be the one Qt parses from the culture name, so an entry cannot point at
        // a locale other than the one its name describes.
        EXPECT_EQ(locale->name(), QLocale(culture).name()) << culture.toStdString();
        // The test fails if Qt silently falls back to another language: the locale name must start
        // with the part before the first hyphen, such as "sr" of "sr-Latn-RS".
        EXPECT_TRUE(locale->name().startsWith(culture.section(QLatin1Char('-'), 0, 0))) << culture.toStdString();
        // Culture names are compared rather than ids, so the reverse lookup may land on another id
        // as long as that id has the same culture.
        EXPECT_EQ(cultureNameForLanguageId(languageIdForLocale(*locale)), culture) << culture.toStdString();
    }
    // A lower bound keeps the sweep from passing on an empty table.
    EXPECT_GE(entries, 40);
}

TEST(LanguageIds, UnlistedIdsAndLocales)
{
    // an unlisted sub-language falls back to its primary language's first entry
    EXPECT_EQ(localeForLanguageId(0x3C09)->name(), QStringLiteral("en_US"));
    // 0x7C10 has primary 0x10 and sub-language 0x7C10 >> 10 = 31, which is not listed.
    EXPECT_EQ(localeForLanguageId(0x7C10)->name(), QStringLiteral("it_IT"));
    EXPECT_EQ(localeForLanguageId(0x007F), std::nullopt); // invariant: no language of the table
    EXPECT_EQ(localeForLanguageId(0x03FE), std::nullopt);
    // Culture names have no such fallback: 0x3C09 finds a locale but no culture name.
    EXPECT_EQ(cultureNameForLanguageId(0x3C09), QString());

    // A listed language in an unlisted country falls back to that language's de-DE id.
    EXPECT_EQ(languageIdForLocale(QLocale(QLocale::German, QLocale::Belgium)), 0x0407);
    EXPECT_EQ(languageIdForLocale(QLocale(QLocale::Spanish, QLocale::Spain)), 0x0C0A); // not the old sort 0x040A
    // A language absent from the table, and the C locale, both give 0.
    EXPECT_EQ(languageIdForLocale(QLocale(QLocale::Zulu, QLocale::SouthAfrica)), 0);
    EXPECT_EQ(languageIdForLocale(QLocale::c()), 0);
}

TEST(LanguageIds, DefaultsFollowTheUserLocale)
{
    {
        // Within this scope, id 0 and 0x0400 (primary 0, sub-language 1) both resolve to the
        // user's locale.
        testsupport::ScopedLocale italian("it_IT.UTF-8");
        EXPECT_EQ(userDefaultLanguageId(), 0x0410);
        EXPECT_EQ(localeForLanguageId(0)->name(), QStringLiteral("it_IT"));
        EXPECT_EQ(localeForLanguageId(0x0400)->name(), QStringLiteral("it_IT"));
    }
    // Qt's default locale is saved so it can be put back; with C as the default, which maps to no
    // id, the user default becomes 0x0409.
    QLocale previous;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(userDefaultLanguageId(), 0x0409);
    QLocale::setDefault(previous);
}

// The name a language file without its own name is offered under.
TEST(LanguageIds, EnglishNamesOfLanguageAndCountry)
{
    struct Case {
        std::uint16_t id;
        const char* name;
    };
    const Case cases[] = {
        {0x0410, "Italian (Italy)"},
        {0x0810, "Italian (Switzerland)"},
        {0x0809, "English (United Kingdom)"},
        {0x0C07, "German (Austria)"},
        {0x3C09, ""}, // not in the table
        {0, ""},
    };
    // Unlisted ids and 0 give an empty name and not the name of a fallback locale.
    for (const Case& c : cases)
        EXPECT_EQ(languageNameForLanguageId(c.id), QString::fromLatin1(c.name)) << std::hex << c.id;
}
