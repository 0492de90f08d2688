/*
 * Tests a regular-expression wrapper over UTF-16 text. The cases cover matching with and without
 * case folding (accented letters included), unanchored search, and a surrogate pair counting as
 * one character. They also require an invalid pattern to report an error text with an offset, a
 * subject with a lone surrogate to be rejected, and moves to keep the compiled pattern. Whether
 * the pattern is invalid or the subject is malformed, IsMatch returns false instead of failing.
 */
#include "platform/Regex.h"

#include <gtest/gtest.h>

using platform::Regex;

TEST(Regex, MatchesByPatternAndOption)
{
    struct Case {
        const char16_t* pattern;
        int options;
        const char16_t* subject;
        bool match;
    };
    const Case cases[] = {
        {u"^E[ar][\\+-] T[12]$", Regex::NoOption, u"Ea+ T1", true},
        {u"^E[ar][\\+-] T[12]$", Regex::NoOption, u"Er- T2", true},
        {u"^E[ar][\\+-] T[12]$", Regex::NoOption, u"Ea+ T1 (sec)", false},
        {u"^E[ar][\\+-] T[12]$", Regex::NoOption, u"ea+ T1", false},
        {u"^E[ar][\\+-] T[12]$", Regex::CaseInsensitive, u"ea+ t1", true},
        {u"^U(?:12|23|31)$", Regex::NoOption, u"U23", true},
        {u"^U(?:12|23|31)$", Regex::NoOption, u"U13", false},
        {u"[PQS][123]", Regex::NoOption, u"xx Q3 yy", true},  // unanchored: anywhere in the text
        {u"^$", Regex::NoOption, u"", true},
        {u"^.$", Regex::NoOption, u"\U0001F600", true},  // a surrogate pair is one character
        {u"^\u00e9t\u00e9$", Regex::CaseInsensitive, u"\u00c9T\u00c9", true},
    };
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const QString subject = QString::fromUtf16(c.subject);
        SCOPED_TRACE(pattern.toStdString() + " / " + subject.toStdString());
        const Regex re(pattern, c.options);
        // A compile failure stops the row here, since matching an invalid expression would only
        // return false and hide the cause.
        ASSERT_TRUE(re.IsValid()) << re.ErrorText().toStdString();
        EXPECT_TRUE(re.ErrorText().isEmpty());
        EXPECT_EQ(re.IsMatch(subject), c.match);
    }
}

TEST(Regex, BadPatternIsInvalidWithAReasonAndMatchesNothing)
{
    for (const char16_t* pattern : {u"^(ab$", u"[z-a]", u"a{2,1}"}) {
        const Regex re(QString::fromUtf16(pattern));
        EXPECT_FALSE(re.IsValid()) << QString::fromUtf16(pattern).toStdString();
        EXPECT_TRUE(re.ErrorText().contains(QStringLiteral("offset"))) << re.ErrorText().toStdString();
        EXPECT_FALSE(re.IsMatch(QStringLiteral("ab")));
        // Even the empty subject does not match, so an invalid pattern yields no match whatever
        // the text.
        EXPECT_FALSE(re.IsMatch(QString()));
    }
}

TEST(Regex, MalformedSubjectMatchesNothing)
{
    const Regex any(QStringLiteral("."));
    ASSERT_TRUE(any.IsValid());
    // 0xD800 is a high surrogate, with no low surrogate after it.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    EXPECT_FALSE(any.IsMatch(QStringView(lone, 3)));
    // The first element alone is well-formed and does match.
    EXPECT_TRUE(any.IsMatch(QStringView(lone, 1)));
    // An empty view has no character for "." to match.
    EXPECT_FALSE(any.IsMatch(QStringView()));
}

TEST(Regex, MovedExpressionKeepsMatching)
{
    Regex a(QStringLiteral("^V[123]$"));
    Regex b(std::move(a));
    EXPECT_TRUE(b.IsMatch(QStringLiteral("V2")));
    Regex c(QStringLiteral("x"));
    // Assignment replaces c's earlier pattern "x" with the one moved from b.
    c = std::move(b);
    EXPECT_TRUE(c.IsMatch(QStringLiteral("V3")));
    EXPECT_FALSE(c.IsMatch(QStringLiteral("V4")));
}
