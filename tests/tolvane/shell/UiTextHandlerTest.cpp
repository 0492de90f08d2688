/*
 * Tests for TUiTextHandler. Each test writes language files into the fixture's "lang" directory,
 * builds a fresh handler over them and checks four things: which files it lists, which one
 * SelectLanguage picks for a wanted id, what UiText and UiFormat return afterwards, and what the
 * fixture's forms show. Reload must run after the files are written, because the handler only
 * lists files that exist when it is built. SelectLanguage returns 0 when a file was taken and 1
 * when none was; in the second case LanguageId is 0 and the built-in defaults are used.
 */
#include "ShellFixture.h"

#include "shared/ui/Controls.h"

#include "shared/UiText.h"

#include <QFile>

using namespace tolvane;

namespace {

// Opening with WriteOnly truncates, so a file of the same name is replaced, not appended to.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class UiTextTest : public ShellFixture {
protected:
    // Writes tolvane.<code>.lng with an Identification section holding name and id, then appends
    // the given sections as they are.
    void AddLanguage(const char* code, uint16_t id, const QByteArray& name = "Language", const QByteArray& body = {})
    {
        WriteFile(QDir(path("lang")).filePath(QStringLiteral("tolvane.%1.lng").arg(QString::fromLatin1(code))),
                  "[Identification]\nLanguageName=" + name + "\nLanguageId=" + QByteArray::number(id) + "\n" + body);
    }
    // A handler that lists the files written so far.
    TUiTextHandler& Reload()
    {
        // The reset must come before the new handler is made, so that the old one's teardown
        // cannot empty the source the new one has just filled.
        uiTexts.reset(); // the old handler leaves the text source empty when it goes
        // With requireLanguageName set, a file whose LanguageName is empty is not listed (see the
        // next test).
        uiTexts = std::make_unique<TUiTextHandler>(path("lang"), QStringLiteral("tolvane"),
                                                   TUiTextHandler::TOptions{.requireLanguageName = true});
        return *uiTexts;
    }
};

TEST_F(UiTextTest, ChoosesByIdThenPrimaryLanguageThenEnglishUnitedKingdom)
{
    struct Case {
        std::vector<uint16_t> files;
        uint16_t wanted;
        uint16_t chosen; // 0: none
    };
    // Files sharing the low byte of the wanted id count as the same primary language: 0x0410 takes
    // the 0x0810 file. 0x0407 matches neither file, so the 0x0809 file is taken as the last
    // fallback. If that file is missing, nothing is chosen.
    const Case cases[] = {
        {{0x0409, 0x0810}, 0x0810, 0x0810},
        {{0x0409, 0x0810}, 0x0410, 0x0810},
        {{0x0409, 0x0809}, 0x0407, 0x0809},
        {{0x0409}, 0x0407, 0},
        {{}, 0x0409, 0},
    };
    for (const Case& c : cases) {
        // Wiping the directory before each case means a case sees only its own files.
        QDir(path("lang")).removeRecursively();
        QDir().mkpath(path("lang"));
        int n = 0;
        // Codes "lax", "lbx" and so on keep each file name distinct and three letters long. Each
        // Title is "T" plus the decimal id, so 0x0810 gives "T2064", matching T%1 of the chosen id
        // below.
        for (uint16_t id : c.files)
            AddLanguage(QByteArray("l").append(char('a' + n++)).append('x').constData(), id,
                        "Name" + QByteArray::number(id), "[Login]\nTitle=T" + QByteArray::number(id) + "\n");
        TUiTextHandler& handler = Reload();
        // 0 means a file was taken, 1 means none matched.
        EXPECT_EQ(handler.SelectLanguage(c.wanted, false), c.chosen ? 0 : 1) << c.wanted;
        EXPECT_EQ(handler.LanguageId(), c.chosen);
        // With nothing chosen, UiText returns the given default unchanged.
        EXPECT_EQ(UiText(QStringLiteral("Login"), QStringLiteral("Title"), QStringLiteral("Login")),
                  c.chosen ? QStringLiteral("T%1").arg(c.chosen) : QStringLiteral("Login"));
    }
}

TEST_F(UiTextTest, FilesWithoutNameOrIdAreNeverOffered)
{
    // An id of 0 keeps a file out of the list.
    AddLanguage("nid", 0);
    AddLanguage("nnm", 0x0409, "");
    AddLanguage("eng", 0x0809, "English");
    // A four-letter code is not listed either, even though this file has a name and id 1031, which
    // is 0x0407.
    WriteFile(QDir(path("lang")).filePath(QStringLiteral("tolvane.long.lng")),
              "[Identification]\nLanguageName=X\nLanguageId=1031\n");
    TUiTextHandler& handler = Reload();
    EXPECT_EQ(handler.LanguageList(), QStringList{QStringLiteral("eng=English")});
    // The 0x0407 file is not in the list, so the wanted 0x0407 falls back to the 0x0809 file
    // instead.
    EXPECT_EQ(handler.SelectLanguage(0x0407, false), 0);
    EXPECT_EQ(handler.LanguageId(), 0x0809);
}

// The English file the build puts beside the program: offered as English, taken by every English user with the
// built-in texts, and no other user's choice changes.
TEST_F(UiTextTest, TheShippedEnglishFileIsForEnglishUsersOnly)
{
    const QString shipped = qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/tolvane/Tolvane.ENG.lng");
    // SUITE_BINARY_DIR must point at the build output; the stream shows the path tried if the copy
    // fails.
    ASSERT_TRUE(QFile::copy(shipped, QDir(path("lang")).filePath(QStringLiteral("Tolvane.ENG.lng")))) << shipped.toStdString();
    TUiTextHandler& handler = Reload();
    EXPECT_EQ(handler.LanguageList(), QStringList{QStringLiteral("ENG=English")});

    struct Case {
        uint16_t wanted;
        uint16_t chosen; // 0: none, the built-in texts
    };
    // 0x0409, 0x0809 and 0x0C09 share a low byte and all take the shipped file's 0x0409. The other
    // two find no file and get the built-in texts.
    const Case cases[] = {{0x0409, 0x0409}, {0x0809, 0x0409}, {0x0C09, 0x0409}, {0x0407, 0}, {0x0410, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(handler.SelectLanguage(c.wanted, false), c.chosen ? 0 : 1) << c.wanted;
        EXPECT_EQ(handler.LanguageId(), c.chosen) << c.wanted;
        EXPECT_EQ(UiText(QStringLiteral("Logout"), QStringLiteral("LogoutHint"), QStringLiteral("built in")),
                  c.chosen ? QStringLiteral("Press Logout to exit") : QStringLiteral("built in"));
    }
}

TEST_F(UiTextTest, DecodesEscapesOfTheFileButNotOfDefaultsWithoutFile)
{
    // With no file selected, a default is returned as given, with its backslash-n left as two
    // characters.
    EXPECT_EQ(UiText(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\\nb")), QStringLiteral("a\\nb"));
    // In the file, Both holds a doubled backslash before n, Line holds one backslash before n, and
    // Other holds backslash-t.
    AddLanguage("eng", 0x0809, "English", "[S]\nBoth=a\\\\nb\nLine=a\\nb\nOther=a\\tb\n");
    Reload().SelectLanguage(0x0809, false);
    // A doubled backslash decodes to one literal backslash, so the n stays text.
    EXPECT_EQ(UiText(QStringLiteral("S"), QStringLiteral("Both"), {}), QStringLiteral("a\\nb"));
    // A single backslash-n decodes to a newline.
    EXPECT_EQ(UiText(QStringLiteral("S"), QStringLiteral("Line"), {}), QStringLiteral("a\nb"));
    // Backslash-t is left as written; only the two escapes above are decoded.
    EXPECT_EQ(UiText(QStringLiteral("S"), QStringLiteral("Other"), {}), QStringLiteral("a\\tb"));
    // a missing key gives the default, decoded like a value of the file
    EXPECT_EQ(UiText(QStringLiteral("S"), QStringLiteral("Missing"), QStringLiteral("x\\ny")), QStringLiteral("x\ny"));
}

// A translated format that does not fit its arguments falls back to the English default.
TEST_F(UiTextTest, TranslatedFormatsAreChecked)
{
    // Good has the same single %s as the default. Bad adds a %d. Evil starts with %n.
    AddLanguage("ita", 0x0410, "Italiano", "[Errors]\nGood=Errore %s\nBad=Errore %d %s\nEvil=%n%s\n");
    Reload().SelectLanguage(0x0410, false);
    const QString def = QStringLiteral("Error %s");
    const QString arg = QStringLiteral("x");
    EXPECT_EQ(UiFormat(QStringLiteral("Errors"), QStringLiteral("Good"), def, arg), QStringLiteral("Errore x"));
    // The extra %d does not fit the one argument, so the default "Error %s" is formatted instead.
    EXPECT_EQ(UiFormat(QStringLiteral("Errors"), QStringLiteral("Bad"), def, arg), QStringLiteral("Error x"));
    EXPECT_EQ(UiFormat(QStringLiteral("Errors"), QStringLiteral("Evil"), def, arg), QStringLiteral("Error x"));
}

// Choosing a language file makes every page re-read its texts (WM_APP + 1), in the order the forms were made.
TEST_F(UiTextTest, ChoosingALanguageMakesEveryFormReadItsTexts)
{
    AddLanguage("ita", 0x0410, "Italiano",
                "[Main menu]\nViewButton=Consumi\n[Login]\nTitle=Accesso\n[Common]\nBackButton=indietro\n"
                "[Logout]\nLogoutHint=Premere\\nper uscire\n");
    TUiTextHandler& handler = Reload();
    // The forms are made before the language is chosen, so they show the built-in English first.
    CreateForms();
    EXPECT_EQ(menu->ViewButton->text(), QStringLiteral("Consumption"));

    // Passing true sends the re-read message to the forms; passing false, as in the other tests,
    // only changes the handler.
    EXPECT_EQ(handler.SelectLanguage(0x0410, true), 0);
    EXPECT_EQ(menu->ViewButton->text(), QStringLiteral("Consumi"));
    // Tab 4 of the menu shows the same text as ViewButton.
    EXPECT_EQ(menu->TabControl->ItemText(4), QStringLiteral("Consumi"));
    EXPECT_EQ(menu->BackButton->text(), QStringLiteral("indietro"));
    EXPECT_EQ(login->TitleLabel->text(), QStringLiteral("Accesso"));
    // The file's escaped newline reaches the label as a real line break.
    EXPECT_EQ(logout->ConfirmLabel->text(), QStringLiteral("Premere\nper uscire"));
    // The title comes from the company name and is not translated.
    EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("TestCo - Tolvane"));

    // No match: nothing is sent, the pages keep what they show.
    EXPECT_EQ(handler.SelectLanguage(0x0407, true), 1);
    EXPECT_EQ(menu->ViewButton->text(), QStringLiteral("Consumi"));
}

TEST_F(UiTextTest, SaveLanguageStoresTheCurrentIdForTheNextStart)
{
    AddLanguage("ita", 0x0410, "Italiano");
    TUiTextHandler& handler = Reload();
    CreateForms();
    handler.SelectLanguage(0x0410, false);
    // Stores the current 0x0410.
    ASSERT_TRUE(mainForm->SaveLanguage());
    // No 0x0409 file exists here, so this leaves LanguageId at 0.
    handler.SelectLanguage(0x0409, false);
    // Reading back the stored id selects the 0x0410 file again.
    ASSERT_TRUE(mainForm->LoadLanguage());
    EXPECT_EQ(handler.LanguageId(), 0x0410);
}

} // namespace
