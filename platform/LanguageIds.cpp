/*
 * Maps Windows language ids to locales and back through kTable, whose entries are resolved into
 * QLocale objects once, on first use. Every lookup is a linear scan in table order, so where
 * several entries match, the order of kTable decides which one is returned. Id lookups try an
 * exact id first and then the primary language; locale lookups try language, script and territory
 * first and then language alone.
 */
#include "platform/LanguageIds.h"

#include <vector>

namespace platform {

namespace {

struct Entry {
    std::uint16_t id;
    const char* name;
};

// Where two ids share a locale the first one is the id of that locale (modern Spanish sort before the
// traditional one). The first entry of each primary language stands for ids of it that are not listed.
constexpr Entry kTable[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0C09, "en-AU"}, {0x1009, "en-CA"}, {0x1409, "en-NZ"},
    {0x1809, "en-IE"}, {0x1C09, "en-ZA"}, {0x4009, "en-IN"}, {0x4809, "en-SG"},
    {0x0410, "it-IT"}, {0x0810, "it-CH"},
    {0x0407, "de-DE"}, {0x0807, "de-CH"}, {0x0C07, "de-AT"}, {0x1007, "de-LU"}, {0x1407, "de-LI"},
    {0x040C, "fr-FR"}, {0x080C, "fr-BE"}, {0x0C0C, "fr-CA"}, {0x100C, "fr-CH"}, {0x140C, "fr-LU"},
    {0x180C, "fr-MC"},
    {0x0C0A, "es-ES"}, {0x040A, "es-ES"}, {0x080A, "es-MX"}, {0x2C0A, "es-AR"}, {0x240A, "es-CO"},
    {0x340A, "es-CL"}, {0x280A, "es-PE"}, {0x200A, "es-VE"}, {0x540A, "es-US"},
    {0x0816, "pt-PT"}, {0x0416, "pt-BR"},
    {0x0413, "nl-NL"}, {0x0813, "nl-BE"},
    {0x0415, "pl-PL"}, {0x0405, "cs-CZ"}, {0x041B, "sk-SK"}, {0x040E, "hu-HU"}, {0x0418, "ro-RO"},
    {0x0818, "ro-MD"}, {0x0402, "bg-BG"}, {0x041A, "hr-HR"}, {0x0424, "sl-SI"}, {0x241A, "sr-Latn-RS"},
    {0x281A, "sr-Cyrl-RS"}, {0x042F, "mk-MK"}, {0x041C, "sq-AL"}, {0x0408, "el-GR"}, {0x041F, "tr-TR"},
    {0x0419, "ru-RU"}, {0x0819, "ru-MD"}, {0x0422, "uk-UA"}, {0x0423, "be-BY"},
    {0x0425, "et-EE"}, {0x0426, "lv-LV"}, {0x0427, "lt-LT"},
    {0x0406, "da-DK"}, {0x041D, "sv-SE"}, {0x081D, "sv-FI"}, {0x0414, "nb-NO"}, {0x0814, "nn-NO"},
    {0x040B, "fi-FI"}, {0x040F, "is-IS"}, {0x0438, "fo-FO"},
    {0x0403, "ca-ES"}, {0x042D, "eu-ES"}, {0x0456, "gl-ES"}, {0x0452, "cy-GB"}, {0x083C, "ga-IE"},
    {0x043A, "mt-MT"}, {0x046E, "lb-LU"}, {0x0417, "rm-CH"}, {0x0462, "fy-NL"},
    {0x0804, "zh-CN"}, {0x0404, "zh-TW"}, {0x0C04, "zh-HK"}, {0x1004, "zh-SG"}, {0x1404, "zh-MO"},
    {0x0411, "ja-JP"}, {0x0412, "ko-KR"}, {0x041E, "th-TH"}, {0x042A, "vi-VN"}, {0x0421, "id-ID"},
    {0x043E, "ms-MY"}, {0x0439, "hi-IN"}, {0x0445, "bn-IN"}, {0x0420, "ur-PK"},
    {0x0401, "ar-SA"}, {0x0801, "ar-IQ"}, {0x0C01, "ar-EG"}, {0x3801, "ar-AE"},
    {0x040D, "he-IL"}, {0x0429, "fa-IR"}, {0x042B, "hy-AM"}, {0x0437, "ka-GE"}, {0x043F, "kk-KZ"},
    {0x0443, "uz-Latn-UZ"}, {0x0436, "af-ZA"}, {0x0441, "sw-KE"},
};

struct Resolved {
    std::uint16_t id;
    QString name;
    QLocale locale;
};

const std::vector<Resolved>& table()
{
    // A function-local static is initialised once, even when first reached from several threads at
    // once, and is only read afterwards.
    static const std::vector<Resolved> resolved = [] {
        std::vector<Resolved> out;
        for (const Entry& e : kTable)
            out.push_back({e.id, QString::fromLatin1(e.name), QLocale(QString::fromLatin1(e.name))});
        return out;
    }();
    return resolved;
}

} // namespace

std::optional<QLocale> localeForLanguageId(std::uint16_t lcid)
{
    // These special ids are handled before the scans, so they never reach the primary-language
    // search.
    if (lcid == 0 || lcid == 0x0400)
        return QLocale();
    if (lcid == 0x0800)
        return QLocale::system();
    for (const Resolved& r : table()) {
        if (r.id == lcid)
            return r.locale;
    }
    // Example: 0x2009 is not listed; its primary part 0x009 matches 0x0409 first, so it gives
    // en-US.
    for (const Resolved& r : table()) {
        if (primaryLanguageId(r.id) == primaryLanguageId(lcid))
            return r.locale;
    }
    return std::nullopt;
}

std::uint16_t languageIdForLocale(const QLocale& locale)
{
    // Exact match first; es-ES is listed under 0x0C0A before 0x040A, so a Spanish (Spain) locale
    // gives 0x0C0A.
    for (const Resolved& r : table()) {
        if (r.locale.language() == locale.language() && r.locale.script() == locale.script()
            && r.locale.territory() == locale.territory())
            return r.id;
    }
    // Fallback for a territory the table lacks: the first entry of that language, such as 0x0C0A
    // for any other Spanish locale.
    for (const Resolved& r : table()) {
        if (r.locale.language() == locale.language())
            return r.id;
    }
    return 0;
}

QString cultureNameForLanguageId(std::uint16_t lcid)
{
    for (const Resolved& r : table()) {
        // Both Spanish ids find their own entry here, so 0x040A also gives "es-ES".
        if (r.id == lcid)
            return r.name;
    }
    return QString();
}

QString languageNameForLanguageId(std::uint16_t lcid)
{
    for (const Resolved& r : table()) {
        // QLocale's static name functions give English names, built from the locale parsed out of
        // the table's culture name.
        if (r.id == lcid)
            return QLocale::languageToString(r.locale.language()) + QStringLiteral(" (")
                 + QLocale::territoryToString(r.locale.territory()) + u')';
    }
    return QString();
}

std::uint16_t userDefaultLanguageId()
{
    const std::uint16_t id = languageIdForLocale(QLocale());
    // 0 from languageIdForLocale means no entry matched the user's locale.
    return id ? id : 0x0409;
}

} // namespace platform
