#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace platform {

// A compiled regular expression (PCRE2, UTF-16 subjects). The compiled pattern is read-only after construction,
// so one object may be matched from several threads at once.
class Regex {
public:
    enum Option {
        NoOption = 0,
        CaseInsensitive = 1,
    };

    // Compiles pattern; a pattern that does not compile leaves the object invalid with ErrorText() set.
    explicit Regex(const QString& pattern, int options = NoOption);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool IsValid() const { return m_code != nullptr; }
    // Why the pattern did not compile, with the offset in it; empty when it compiled.
    const QString& ErrorText() const { return m_error; }

    // True when the pattern matches somewhere in subject (anchor it with ^ and $ for the whole text). An invalid
    // expression, or a match that fails on a resource limit, matches nothing.
    bool IsMatch(QStringView subject) const;

private:
    struct Code;
    std::unique_ptr<Code> m_code;
    QString m_error;
};

} // namespace platform
