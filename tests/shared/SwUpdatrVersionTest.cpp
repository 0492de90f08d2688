#include "shared/SwUpdatrVersion.h"

#include "tests/shared/SwUpdatrFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(TVersionTest, ParsesDottedAndPackedForms)
{
    struct Case {
        const char* versionText;
        std::uint32_t packed;
    };
    // Dotted text needs three or four parts, and a part of 100 is rejected. Otherwise a run of six
    // or eight digits ending the text is read as two-digit parts, so 020104 gives 0x02010400.
    const Case cases[] = {
        {"2.1.4", 0x02010400},       {"2.01.04.07", 0x02010407}, {"02010407", 0x02010407},
        {"020104", 0x02010400},      {"v1.2:2010407", 0x02010407}, // packed: the leftmost match that ends the text
        {"", 0},                     {"2.100.1", 0},             {"2.1", 0},
        {"12.34.56.78", 0x0C22384E}, {"1.2.3.4.5", 0}, // five numbers are not dotted, and no six digits in a row
    };
    for (const Case& c : cases) {
        const TVersion v(QStringLiteral("shown"), QString::fromLatin1(c.versionText), QString());
        EXPECT_EQ(v.PackedVersion(), c.packed) << c.versionText;
        EXPECT_EQ(v.OriginalText(), QStringLiteral("shown"));
    }
}

TEST(TVersionTest, RevisionIsADecimalIntegerOrZero)
{
    for (const auto& [text, revision] : std::vector<std::pair<const char*, std::int32_t>> {
             {"20220517", 20220517}, {"", 0}, {"abc", 0}, {"-5", -5}, {"12x", 0}, {"99999999999", 0}}) {
        EXPECT_EQ(TVersion(QString(), QStringLiteral("1.0.0"), QString::fromLatin1(text)).Revision(), revision)
            << text;
    }
}

TEST(TVersionTest, ReleaseOrdersAbovePreReleasesAndRevisionDecidesTies)
{
    const auto v = [](const char* version, const char* revision) {
        return TVersion(QString(), QString::fromLatin1(version), QString::fromLatin1(revision));
    };
    struct Case {
        TVersion newer;
        TVersion older;
        const char* what;
    };
    // A nonzero fourth part marks a pre-release, which sorts below the release with the same first
    // three parts. The revision only breaks ties and is compared as unsigned, so -1 outranks
    // 2147483647.
    const Case cases[] = {
        {v("2.1.4", "1"), v("2.1.4.7", "99999999"), "a release above its pre-release, whatever the revisions"},
        {v("2.1.4.7", "1"), v("2.1.4.6", "2"), "a later pre-release"},
        {v("2.1.5.1", "0"), v("2.1.4", "0"), "a pre-release of a later patch above the release before"},
        {v("2.1.4", "20220518"), v("2.1.4", "20220517"), "the larger revision"},
        {v("2.1.4", "-1"), v("2.1.4", "2147483647"), "a negative revision counts as a large unsigned one"},
        {v("1.0.0", "0"), TVersion(), "any version above the zero value"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.newer.IsNewerThan(c.older)) << c.what;
        EXPECT_FALSE(c.newer.IsNotNewerThan(c.older)) << c.what;
        EXPECT_FALSE(c.older.IsNewerThan(c.newer)) << c.what;
        EXPECT_TRUE(c.older.IsNotNewerThan(c.newer)) << c.what;
    }

    // Dotted 2.1.4 and packed 020104 with the same revision are equal, so neither is newer than
    // the other.
    const TVersion a(QStringLiteral("a"), QStringLiteral("2.1.4"), QStringLiteral("7"));
    const TVersion b(QStringLiteral("b"), QStringLiteral("020104"), QStringLiteral("7"));
    EXPECT_FALSE(a.IsNewerThan(b));
    EXPECT_FALSE(b.IsNewerThan(a));
    EXPECT_TRUE(a.IsNotNewerThan(b));
    EXPECT_TRUE(b.IsNotNewerThan(a));
}

TEST(TVersionTest, TextForms)
{
    const TVersion pre(QString(), QStringLiteral("2.1.4.7"), QStringLiteral("20220517"));
    EXPECT_EQ(pre.FullText(), QStringLiteral("2.01.04.07-20220517"));
    EXPECT_EQ(pre.Text(true), QStringLiteral("2.01.04-PR7"));
    EXPECT_EQ(pre.Text(false), QStringLiteral("2.01.04 Pre-release 7"));

    // Revision -3 is printed after the dash as is, which gives a double dash in FullText.
    const TVersion release(QString(), QStringLiteral("2.1.4"), QStringLiteral("-3"));
    EXPECT_EQ(release.Text(true), QStringLiteral("2.01.04"));
    EXPECT_EQ(release.Text(false), QStringLiteral("2.01.04"));
    EXPECT_EQ(release.FullText(), QStringLiteral("2.01.04.00--3"));

    const TVersion zero;
    EXPECT_EQ(zero.FullText(), QStringLiteral("0.00.00.00-0"));
    EXPECT_EQ(zero.Text(false), QStringLiteral("0.00.00"));
    EXPECT_EQ(zero.OrderKey(), 0u);
}

using TVersionFileTest = UpdaterFixture;

TEST_F(TVersionFileTest, ReadsTheVersionBlockOfAFile)
{
    WriteVersioned(tmpPath(QStringLiteral("a.exe")), QStringLiteral("x"), QStringLiteral("1.18.0.3"),
                   QStringLiteral("20220517"));
    // Version and revision come from the file's block, and OriginalText is the padded form; an
    // unversioned or missing file gives zeros and empty text.
    const TVersion v(tmpPath(QStringLiteral("a.exe")));
    EXPECT_EQ(v.PackedVersion(), 0x01120003u);
    EXPECT_EQ(v.Revision(), 20220517);
    EXPECT_EQ(v.OriginalText(), QStringLiteral("1.18.00.03"));

    WriteFile(tmpPath(QStringLiteral("plain.exe")), "no version here");
    for (const QString& name : {QStringLiteral("plain.exe"), QStringLiteral("missing.exe")}) {
        const TVersion none(tmpPath(name));
        EXPECT_EQ(none.PackedVersion(), 0u) << name.toStdString();
        EXPECT_EQ(none.Revision(), 0);
        EXPECT_TRUE(none.OriginalText().isEmpty());
    }
}

} // namespace
