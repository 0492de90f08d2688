/*
 * Drives TUiTextHandler over a temporary folder of language files. The fixture writes files named
 * program.CODE.lng, each with an [Identification] section, builds a handler on that folder and
 * counts the handler's texts-changed notifications. Tests call SelectLanguage, then check the
 * chosen id, the culture name, the language code and what GetText gives for section "Main menu".
 * With the default options, escapes are decoded at each GetText call while a file is selected;
 * with decodeLinesAtLoad, they are decoded once, when the file loads. list() must run before
 * text(), which dereferences handler.
 */
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace {

// A folder of Pelorn's language files and a handler that lists it.
class PelornTexts : public ::testing::Test {
protected:
    // Every helper writes into m_dir, so a temporary folder that could not be made stops the test
    // here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString folder() const { return m_dir.path(); }
    QString write(const QString& fileName, const QByteArray& content)
    {
        const QString path = m_dir.filePath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A null name leaves out the LanguageName line, while an empty non-null one writes
    // "LanguageName=" with nothing after it. For example, language("ITA", 1040, "Italiano") writes
    // Pelorn.ITA.lng with LanguageId=1040 and LanguageName=Italiano, followed by texts.
    QString language(const char* code, int id, const QByteArray& name, const QByteArray& texts = {})
    {
        QByteArray identification = "[Identification]\nLanguageId=" + QByteArray::number(id) + "\n";
        if (!name.isNull())
            identification += "LanguageName=" + name + "\n";
        return write(QStringLiteral("%1.%2.lng").arg(program, QLatin1String(code)), identification + texts);
    }
    TUiTextHandler& list(TUiTextOptions options = {})
    {
        // The old handler is destroyed before the new one is made, so two handlers never exist at
        // once. The notifier counts into notified, which list() itself does not reset.
        handler.reset();
        handler = std::make_unique<TUiTextHandler>(m_dir.path(), program, options);
        handler->SetTextsChangedNotifier([this] { ++notified; });
        return *handler;
    }
    // Reads from section "Main menu" only, so handler must already have been set by list().
    QString text(const char* key, const QString& def = QStringLiteral("default"))
    {
        return handler->GetText(QStringLiteral("Main menu"), QString::fromLatin1(key), def);
    }

    QString program = QStringLiteral("Pelorn");
    std::unique_ptr<TUiTextHandler> handler;
    int notified = 0;

private:
    QTemporaryDir m_dir;
};

TEST_F(PelornTexts, ChoosesByIdThenPrimaryLanguageThenEnglishUnitedKingdom)
{
    struct Case {
        bool withEnglish;
        uint16_t wanted;
        int result;
        uint16_t id;          // of the chosen file
        const char* culture;
        const char* title;    // "Main menu"/"Title"
    };
    // 2064 has no file of its own and is served by the Italian file. Without an English file, an
    // id that finds nothing gives result 1, id 0, an empty culture name and the caller's default.
    const Case cases[] = {
        {true, 1040, 0, 1040, "it-IT", "Menu principale"},
        {true, 2064, 0, 1040, "it-IT", "Menu principale"}, // Italian (Switzerland) by its primary language
        {true, 1031, 0, 2057, "en-GB", "Main menu (UK)"},  // German: English (United Kingdom)
        {true, 2057, 0, 2057, "en-GB", "Main menu (UK)"},
        {false, 1031, 1, 0, "", "default"},
        {false, 0, 1, 0, "", "default"},
    };
    for (const Case& c : cases) {
        // The folder is emptied and made again for each case, so an English file written by an
        // earlier case cannot be found by a case without one.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        language("ITA", 1040, "Italiano", "[Main menu]\nTitle=Menu principale\n");
        if (c.withEnglish)
            language("ENG", 2057, "English", "[Main menu]\nTitle=Main menu (UK)\n");
        TUiTextHandler& texts = list();
        // Only the notifications caused by this case's SelectLanguage are counted.
        notified = 0;
        EXPECT_EQ(texts.SelectLanguage(c.wanted, true), c.result) << c.wanted;
        EXPECT_EQ(texts.LanguageId(), c.id) << c.wanted;
        EXPECT_EQ(texts.GetCultureName(), QString::fromLatin1(c.culture)) << c.wanted;
        EXPECT_EQ(text("Title"), QString::fromUtf8(c.title)) << c.wanted;
        // A successful selection notifies once; a failed one, with result 1, does not notify at
        // all.
        EXPECT_EQ(notified, c.result == 0 ? 1 : 0) << c.wanted;
    }
}

TEST_F(PelornTexts, OffersEveryFileWithAnIdUnderItsOwnNameOrItsLanguagesName)
{
    language("ENG", 2057, "English");
    language("ITA", 1040, QByteArray());        // no LanguageName
    language("DEU", 1031, "");                  // an empty one
    // An id of 0 keeps this file out of the list.
    language("ZER", 0, "Zero");                 // id 0
    // A LanguageId that is not a number keeps this file out.
    write(QStringLiteral("Pelorn.NAN.lng"), "[Identification]\nLanguageId=Italian\nLanguageName=X\n");
    language("XXX", 0x3C09, QByteArray());      // a name that stays empty
    // This file, the other program's file and the folder made below are not listed either.
    write(QStringLiteral("Pelorn.LONG.lng"), "[Identification]\nLanguageId=1036\nLanguageName=F\n");
    write(QStringLiteral("Skarvo.FRA.lng"), "[Identification]\nLanguageId=1036\nLanguageName=F\n");
    QDir().mkpath(QDir(folder()).filePath(QStringLiteral("Pelorn.DIR.lng")));

    // Files with a missing or empty LanguageName are listed under the name of their id, for
    // example German (Germany) for 1031. Languages() gives the ids in the same order as
    // LanguageList.
    const QStringList expected = {QStringLiteral("DEU=German (Germany)"), QStringLiteral("ENG=English"),
                                  QStringLiteral("ITA=Italian (Italy)")};
    EXPECT_EQ(list().LanguageList(), expected);
    std::vector<uint16_t> ids;
    for (const TUiTextHandler::TLanguage& entry : handler->Languages())
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{1031, 2057, 1040}));

    // Tolvane's rule leaves out the files without a name.
    EXPECT_EQ(list({.requireLanguageName = true}).LanguageList(), QStringList{QStringLiteral("ENG=English")});
}

TEST_F(PelornTexts, ReselectingLoadsTheFileAgainAndNotifiesAgain)
{
    language("ITA", 1040, "Italiano", "[Main menu]\nTitle=Prima\n");
    TUiTextHandler& texts = list();
    ASSERT_EQ(texts.SelectLanguage(1040, true), 0);
    EXPECT_EQ(text("Title"), QStringLiteral("Prima"));
    // The file is rewritten under the same name. Selecting the same id with true reads it again,
    // so the new title shows and a second notification comes.
    language("ITA", 1040, "Italiano", "[Main menu]\nTitle=Dopo\n");
    ASSERT_EQ(texts.SelectLanguage(1040, true), 0);
    EXPECT_EQ(text("Title"), QStringLiteral("Dopo"));
    EXPECT_EQ(notified, 2);
    // With false, the id already selected gives result 0 and the count does not change.
    ASSERT_EQ(texts.SelectLanguage(1040, false), 0);
    EXPECT_EQ(notified, 2);
}

TEST_F(PelornTexts, AFailedLoadKeepsTheIdAndGivesTheDefaults)
{
    const QString file = language("ITA", 1040, "Italiano", "[Main menu]\nTitle=Menu\n");
    TUiTextHandler& texts = list();
    ASSERT_EQ(texts.SelectLanguage(1040, true), 0);
    ASSERT_TRUE(QFile::remove(file));
    // With the file gone, the reselection fails with result 1, yet LanguageId and the culture name
    // stay those of Italian.
    EXPECT_EQ(texts.SelectLanguage(1040, true), 1);
    EXPECT_EQ(texts.LanguageId(), 1040);
    EXPECT_EQ(texts.GetCultureName(), QStringLiteral("it-IT"));
    EXPECT_EQ(text("Title", QStringLiteral("a\\nb")), QStringLiteral("a\\nb")); // no file: not even decoded
    // Only the first, successful selection notified.
    EXPECT_EQ(notified, 1);
}

TEST_F(PelornTexts, EscapesAreDecodedAtEveryCallWhileAFileIsSelected)
{
    // Each backslash pair in the C++ literal is one backslash in the file: Both holds two
    // backslashes before n, Line holds one, Path has a backslash before t, and Tail ends in a lone
    // backslash.
    language("ENG", 2057, "English", "[Main menu]\nBoth=a\\\\nb\nLine=a\\nb\nPath=C:\\temp\nTail=a\\\n");
    TUiTextHandler& texts = list();
    // Before any selection, a missing key gives its default undecoded.
    EXPECT_EQ(text("Missing", QStringLiteral("x\\ny")), QStringLiteral("x\\ny"));
    ASSERT_EQ(texts.SelectLanguage(2057, false), 0);
    struct Case {
        const char* key;
        const char* def;
        const char* shown;
    };
    const Case cases[] = {
        {"Both", "", "a\\nb"},      // a, two backslashes, n, b
        {"Line", "", "a\nb"},
        {"Path", "", "C:\\temp"},
        {"Tail", "", "a\\"},
        {"Missing", "x\\ny", "x\ny"}, // a missing key's default is decoded too
    };
    // Each key is read twice. The second read gives the same text, so the decoding works from the
    // stored text each time rather than on an already decoded one.
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.key, QString::fromLatin1(c.def)), QString::fromLatin1(c.shown)) << c.key;
        EXPECT_EQ(text(c.key, QString::fromLatin1(c.def)), QString::fromLatin1(c.shown)) << c.key << " again";
    }
    // the handler answers UiText while it exists
    EXPECT_EQ(UiText(QStringLiteral("Main menu"), QStringLiteral("Line"), {}), QStringLiteral("a\nb"));
    // Once the handler is destroyed, UiText gives the default it is passed, "d".
    handler.reset();
    EXPECT_EQ(UiText(QStringLiteral("Main menu"), QStringLiteral("Line"), QStringLiteral("d")), QStringLiteral("d"));
}

// Dravik's handler: its files decoded line by line when they load, nothing decoded later.
class DravikTexts : public PelornTexts {
protected:
    // Only the program name differs, so the inherited helpers write dravik.CODE.lng files.
    DravikTexts() { program = QStringLiteral("dravik"); }
    // Hides PelornTexts::list, so every handler made in these tests loads with decodeLinesAtLoad.
    TUiTextHandler& list() { return PelornTexts::list({.decodeLinesAtLoad = true}); }
};

TEST_F(DravikTexts, EscapesAreDecodedOnceAtLoadInNamesAndValues)
{
    language("ITA", 1040, "Italiano",
              "[Main menu]\nLine=a\\nb\nBoth=a\\\\nb\nKey\\\\Slash=found\n[Sec\\\\tion]\nTitle=decoded\n");
    TUiTextHandler& texts = list();
    // Before a selection there is no language code.
    EXPECT_EQ(texts.GetLanguageCode(), QString());
    EXPECT_EQ(text("Line", QStringLiteral("x\\ny")), QStringLiteral("x\\ny")) << "no file: the default as given";
    ASSERT_EQ(texts.SelectLanguage(1040, true), 0);
    EXPECT_EQ(texts.GetLanguageCode(), QStringLiteral("ITA"));

    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* shown;
    };
    const Case cases[] = {
        {"Main menu", "Line", "", "a\nb"},            // the produced line feed stays inside its value
        {"Main menu", "Both", "", "a\\nb"},          // a, backslash, n, b: decoded once only
        {"Main menu", "Key\\Slash", "", "found"},     // a key written with "\\\\"
        {"Sec\\tion", "Title", "", "decoded"},        // section names too
        {"Main menu", "Missing", "x\\ny", "x\\ny"},   // a caller's default is never decoded
    };
    // The file writes two backslashes in the Key and Sec names, and they are found by names
    // holding one, so names are stored decoded.
    for (const Case& c : cases)
        EXPECT_EQ(texts.GetText(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString::fromLatin1(c.def)),
                  QString::fromLatin1(c.shown))
            << c.section << "/" << c.key;
    // Only the one selection, made with true, notified.
    EXPECT_EQ(notified, 1);
}

TEST_F(DravikTexts, AFailedLoadLeavesNoLanguage)
{
    const QString file = language("ITA", 1040, "Italiano", "[Main menu]\nTitle=Menu\n");
    TUiTextHandler& texts = list();
    ASSERT_EQ(texts.SelectLanguage(1040, false), 0);
    ASSERT_TRUE(QFile::remove(file));
    // Unlike the default options, a failed load here also clears the id, the culture name and the
    // language code.
    EXPECT_EQ(texts.SelectLanguage(1040, true), 1);
    EXPECT_EQ(texts.LanguageId(), 0);
    EXPECT_EQ(texts.GetCultureName(), QString());
    EXPECT_EQ(texts.GetLanguageCode(), QString());
    EXPECT_EQ(text("Title"), QStringLiteral("default"));
    // Neither the first selection, made with false, nor the failed one notified.
    EXPECT_EQ(notified, 0);
}

} // namespace
