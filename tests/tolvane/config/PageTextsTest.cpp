/*
 * Checks that each of the racks, loads and groups pages takes every caption, the back button, the
 * error pop-up and the saved hint from the language file. Each case writes a language file whose
 * values are marked with section and key, then builds the context and forms from it. It selects
 * that language and compares each named control's text with its mark. The save path is then run
 * twice: a blank name must bring the error pop-up with the marked prefix and message, and a valid
 * name the marked Saved hint.
 */
#include "tests/tolvane/config/PopupAnswer.h"

#include "tolvane/config/Groups.h"
#include "tolvane/config/Loads.h"
#include "tolvane/config/Racks.h"

#include <QFile>

using namespace tolvane;

namespace {

// Every caption key with its control, of one page.
struct TTextsCase {
    // Section of the language file that holds the page's keys; it also names the parameterised
    // test.
    const char* section;
    // Builds the page on the given main form, after the context and forms exist.
    std::function<TListPage*(TMainForm&)> create;
    std::vector<std::pair<const char*, const char*>> captions;  // key, control
};

// Key and control pairs shared by all three pages. Each case adds one page-specific pair through
// With.
const std::vector<std::pair<const char*, const char*>> kCommon = {
    {"HeaderTitle", "HeaderTitleLabel"}, {"LeftTitle", "LeftTitleLabel"},   {"AddButton", "AddButton"},
    {"RightTitle", "RightTitleLabel"},   {"Name", "NameLabel"},             {"SaveButton", "SaveButton"},
    {"DeleteButton", "DeleteButton"},    {"EnableButton", "EnableButton"},  {"DisableWarning", "DisableLabel"},
    {"DisableButton", "DisableButton"},  {"PurgeWarning", "PurgeLabel"},    {"PurgeButton", "PurgeButton"},
};

// Works on a copy, so kCommon stays the same for every case.
std::vector<std::pair<const char*, const char*>> With(std::pair<const char*, const char*> extra)
{
    auto captions = kCommon;
    captions.push_back(extra);
    return captions;
}

const TTextsCase kCases[] = {
    {"Racks", [](TMainForm& m) -> TListPage* { return CreateForm<TRacksForm>(m); },
     With({"Description", "DescriptionLabel"})},
    {"Loads", [](TMainForm& m) -> TListPage* { return CreateForm<TLoadsForm>(m); },
     With({"LockedWarning", "LockedWarningLabel"})},
    {"Groups", [](TMainForm& m) -> TListPage* { return CreateForm<TGroupsForm>(m); },
     With({"Description", "DescriptionLabel"})},
};

// The language file must exist before the text handler reads the folder, so the test sets up itself.
class PageTextsTest : public ShellFixture, public ::testing::WithParamInterface<TTextsCase> {
protected:
    void SetUp() override {}
};

TEST_P(PageTextsTest, EveryCaptionAndMessageComesFromTheLanguageFile)
{
    const QString section = QString::fromLatin1(GetParam().section);
    // BackButton lives in the Common section and the page keys in the case's own section. The
    // language id written here is the one selected once the page exists.
    QByteArray file = "[Identification]\nLanguageName=Marked\nLanguageId=1033\n[Common]\nBackButton=<back>\n[" +
                      section.toLatin1() + "]\n";
    // A mark such as <Loads.Saved> matches no built-in text, so equal text shows that it was read
    // from the file.
    const auto mark = [&](const char* key) { return QStringLiteral("<%1.%2>").arg(section, QLatin1String(key)); };
    for (const auto& [key, control] : GetParam().captions)
        file += QByteArray(key) + "=" + mark(key).toLatin1() + "\n";
    for (const char* key : {"InvalidName", "Saved"})
        file += QByteArray(key) + "=" + mark(key).toLatin1() + "\n";
    // The page puts the specific message where %s stands. That is why the pop-up starts with
    // <error> and contains the InvalidName mark.
    file += "ErrorSaving=<error> %s\n";
    // The profile provides the lang folder. The file is written and closed before CreateContext,
    // which reads the folder.
    SetUpProfile();
    QFile out(path("lang") + QStringLiteral("/tolvane.ENU.lng"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    CreateContext();
    CreateForms();
    OpenDatabase();
    TListPage* page = GetParam().create(*mainForm);
    uiTexts->SelectLanguage(1033, true);

    EXPECT_EQ(page->BackButton->text(), QStringLiteral("<back>"));
    for (const auto& [key, control] : GetParam().captions) {
        SCOPED_TRACE(key);
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(control));
        ASSERT_NE(widget, nullptr);
        // Labels and buttons keep their text in different classes, so the widget's kind decides
        // which text() is read.
        const QString text = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                           : qobject_cast<QAbstractButton*>(widget)->text();
        EXPECT_EQ(text, mark(key));
    }

    mainForm->ShowPage(page->vgScene);
    Click(page->AddButton);
    auto* name = page->findChild<QLineEdit*>(QStringLiteral("NameTextBox"));
    // A name of one blank is refused as invalid, so Save answers with the error pop-up, not the
    // hint.
    Type(name, QStringLiteral(" "));
    const QString shown = Answered([page] { Click(page->SaveButton); });
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<error>"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(mark("InvalidName"))) << qPrintable(shown);
    Type(name, QStringLiteral("x"));
    // This save is expected to succeed and show the marked Saved hint.
    Click(page->SaveButton);
    EXPECT_EQ(HintText(page), mark("Saved"));
}

// Each instance is named after its section, for example
// Pages/PageTextsTest.EveryCaptionAndMessageComesFromTheLanguageFile/Loads.
INSTANTIATE_TEST_SUITE_P(Pages, PageTextsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TTextsCase>& info) { return std::string(info.param.section); });

} // namespace
