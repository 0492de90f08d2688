#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// Windows language identifiers (16 bits: primary language in the low 10 bits, sub-language above) and the
// QLocale each stands for, through one table of the common European and world languages. Thread-safe.

// lcid & 0x3FF
constexpr std::uint16_t primaryLanguageId(std::uint16_t lcid) { return lcid & 0x3FF; }
// lcid >> 10
constexpr std::uint16_t subLanguageId(std::uint16_t lcid) { return lcid >> 10; }

// The locale of an id: the table's entry; for an id not in the table the first entry of the same primary
// language; 0 (neutral) and 0x0400 give the user's default locale (QLocale()), 0x0800 the system's;
// nullopt for any other id.
std::optional<QLocale> localeForLanguageId(std::uint16_t lcid);

// The id of a locale: the entry with the same language, script and territory; else the first entry of the same
// language; 0 when the table has none.
std::uint16_t languageIdForLocale(const QLocale& locale);

// The table's culture name of an id, such as "en-GB"; empty when the id is not in the table.
QString cultureNameForLanguageId(std::uint16_t lcid);

// The English name of an id's language and country from the table, such as "Italian (Italy)"; empty when the id
// is not in the table.
QString languageNameForLanguageId(std::uint16_t lcid);

// The id of the user's default locale (QLocale()); 0x0409 (English, United States) when the table lacks it.
std::uint16_t userDefaultLanguageId();

} // namespace platform
