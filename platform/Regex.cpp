/*
 * Wraps PCRE2 built for 16-bit code units, so QString's UTF-16 data passes through without
 * conversion. The constructor compiles the pattern once and stores it in a Code holder that frees
 * it. IsMatch builds new match data on each call, so the compiled code is only ever read.
 */
#include "platform/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace platform {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(const QString& pattern, int options)
{
    uint32_t flags = PCRE2_UTF;
    if (options & CaseInsensitive)
        flags |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is given in code units, so the pattern need not be NUL-terminated.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                     flags, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        // The buffer size is counted in code units, not bytes, hence the division; if no message
        // comes back (n not above 0), the numeric error code is used instead.
        const int n = pcre2_get_error_message(error, buffer, sizeof buffer / sizeof buffer[0]);
        const QString message = n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n)
                                      : QStringLiteral("error %1").arg(error);
        // The text takes the form "<message> at offset <n>", where n is the code unit position
        // PCRE2 reports.
        m_error = QStringLiteral("%1 at offset %2").arg(message).arg(qulonglong(offset));
        return;
    }
    m_code = std::make_unique<Code>();
    m_code->code = code;
}

// These are defaulted here, where Code is a complete type, because unique_ptr must see the full
// type to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::IsMatch(QStringView subject) const
{
    if (!m_code)
        return false;
    // Match data per call: the compiled code is shared, the match state is not.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(m_code->code, nullptr), &pcre2_match_data_free);
    if (!data)
        return false;
    // An empty view may carry a null pointer, which PCRE2 refuses even for length 0.
    static const char16_t empty = 0;
    const char16_t* text = subject.isEmpty() ? &empty : reinterpret_cast<const char16_t*>(subject.utf16());
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(text), PCRE2_SIZE(subject.size()), 0, 0,
                               data.get(), nullptr);
    // Negative codes cover both no match and errors such as hitting a match limit; both are
    // reported as no match.
    return rc >= 0;
}

} // namespace platform
