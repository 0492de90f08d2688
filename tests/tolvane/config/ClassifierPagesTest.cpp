/*
 * Parameterised tests that run one set of cases against two list-and-detail configuration pages,
 * for panel boards and for measure groups. Each kPages entry gives a page's factory, its SQLite
 * table, its expected texts, its object limit, its menu button and how to read a name from an
 * entry's tagged object. A test plants objects through Add, then builds and shows the page with
 * Open, acts through the UI helpers (Click, Type, Answered) and checks the list box, the fields
 * and the stored rows from RowNames. The helpers read the current case through GetParam, so they
 * work only inside a running test.
 */
#include "tests/tolvane/config/PopupAnswer.h"

#include "shared/ui/ListBox.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tolvane/config/Groups.h"
#include "tolvane/config/Racks.h"

#include <sqlite3.h>

using namespace tolvane;

namespace {

// One page of the family: how to make it, its section's texts, its table and its limit.
struct TPageCase {
    // Compared with "Racks" in Add to choose what to plant, and used as the suffix of each
    // instantiated test's name.
    const char* name;
    std::function<TListPage*(TMainForm&)> create;
    // Pasted as is into RowNames' SELECT, which is why the groups table is given quoted: GROUP is
    // an SQL keyword.
    const char* table;
    // The page's hint after a successful save.
    const char* saved;
    // Searched for as a substring of the refusal pop-up, so the pop-up may carry more text around
    // it.
    const char* duplicated;
    // The object count at which Add turns off; the limit test plants one fewer and saves the last
    // one through the page.
    int limit;
    // Object name of the menu's button that opens this page.
    const char* menuButton;
    QString (*nameOf)(const ui::ListBoxItem* entry);  // the name of the entry's object
};

// Each factory returns its concrete form as the shared TListPage, so the fixture can reach ListBox
// and the buttons the same way for both pages.
const TPageCase kPages[] = {
    {"Racks", [](TMainForm& m) -> TListPage* { return CreateForm<TRacksForm>(m); }, "rack", "Panel board saved",
     "A panel board with the same name is already present.", 32, "RacksButton",
     [](const ui::ListBoxItem* e) { return ui::TagObject<TRack>(e)->name; }},
    {"Groups", [](TMainForm& m) -> TListPage* { return CreateForm<TGroupsForm>(m); }, "\"group\"",
     "Measure group saved", "A group with the same name is already present.", 255, "GroupsButton",
     [](const ui::ListBoxItem* e) { return ui::TagObject<TMeasureGroup>(e)->name; }},
};

class ClassifierPageTest : public ShellFixture, public ::testing::WithParamInterface<TPageCase> {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        OpenDatabase();
    }

    // The page after it was shown from the menu, over what the collection holds now.
    void Open()
    {
        // Each call makes a new page from the current case's factory, so objects must be planted
        // before it, as every test here does.
        page = GetParam().create(*mainForm);
        mainForm->ShowPage(page->vgScene);
    }

    // Adds objects by hand, as a test's plant.
    void Add(const QString& name, const QString& description = QString())
    {
        // Any case not named "Racks" plants a group.
        if (QString::fromLatin1(GetParam().name) == QStringLiteral("Racks"))
            Plant().Rack(name, description);
        else
            Plant().Group(name, description);
    }
    // The entry of the object named name.
    ui::ListBoxItem* EntryOf(const QString& name) const
    {
        // The match compares the tagged object's own name with QString's case-sensitive equality,
        // not the text shown in the list.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (GetParam().nameOf(page->ListBox->ItemAt(i)) == name)
                return page->ListBox->ItemAt(i);
        // A non-fatal failure, so the caller must check the result, as the tests do with
        // ASSERT_NE.
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }

    template <typename T = QLineEdit>
    T* Control(const char* name) const
    {
        // findChild gives null when no child of that type has the name.
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    // Selects the entry anew, as a click on another entry and back does.
    void Select(int index) const
    {
        // Going through -1 means the list box sees the index change even when index is already
        // selected.
        page->ListBox->SetItemIndex(-1);
        page->ListBox->SetItemIndex(index);
    }
    QLineEdit* NameBox() const { return Control("NameTextBox"); }
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            names << page->ListBox->ItemAt(i)->Binding(QStringLiteral("name"));
        return names;
    }
    QStringList RowNames() const
    {
        QStringList names;
        sqlite3_stmt* stmt = nullptr;
        // ORDER BY uses SQLite's default BINARY collation, so capitals sort first:
        // "Delta,beta,charlie" here against the list's "beta,charlie,Delta".
        const QByteArray sql = QByteArray("SELECT name FROM ") + GetParam().table + " ORDER BY name";
        EXPECT_EQ(sqlite3_prepare_v2(app->SystemDb, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        // If prepare failed, stmt stays null, the loop does not run and the result is empty;
        // finalising a null statement does nothing.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return names;
    }

    // Types a name into the field and saves; returns the pop-up's text ("" when none came).
    QString Save(const QString& name)
    {
        // Selecting all first makes the typed text replace the old name rather than add to it.
        NameBox()->selectAll();
        // An empty name is typed as one space, so the field still gets an edit and the save still
        // runs with a blank name.
        Type(NameBox(), name.isEmpty() ? QStringLiteral(" ") : name);
        // Answered runs the click, closes any pop-up it opened and returns that pop-up's text.
        return Answered([this] { Click(page->SaveButton); });
    }

    TListPage* page = nullptr;
};

TEST_P(ClassifierPageTest, EmptyCollectionShowsNoSelectionAndDisabledFields)
{
    Open();
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    EXPECT_FALSE(NameBox()->isEnabled());
    EXPECT_TRUE(NameBox()->text().isEmpty());
    EXPECT_FALSE(page->DeleteButton->isEnabled());
    EXPECT_TRUE(page->AddButton->isEnabled());
}

// Planted "beta" and "Delta" frame the new name, so one save checks trimming, the list's
// case-blind order, the selection and the stored rows together.
TEST_P(ClassifierPageTest, SavedNamesAreTrimmedCheckedAndPlacedInNameOrder)
{
    Add(QStringLiteral("beta"));
    Add(QStringLiteral("Delta"));
    Open();
    Click(page->AddButton);
    // "  charlie \t" is stored trimmed to "charlie", and an empty return means no pop-up appeared.
    EXPECT_EQ(Save(QStringLiteral("  charlie \t")), QString());
    EXPECT_EQ(HintText(page), QString::fromLatin1(GetParam().saved));
    EXPECT_EQ(Names().join(u','), QStringLiteral("beta,charlie,Delta"));
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), QStringLiteral("charlie"));
    EXPECT_EQ(RowNames().join(u','), QStringLiteral("Delta,beta,charlie"));
    EXPECT_FALSE(page->SaveButton->isEnabled());

    struct Refusal {
        const char* typed;
        const char* message;
        const char* leftInField;
    };
    // Index 1 is "charlie" throughout. A blank name is refused and leaves the field empty; "DELTA"
    // clashes with "Delta" regardless of case, and even "Charlie", the selected object's own name
    // with changed case, is refused.
    const Refusal refusals[] = {
        {" \t ", "Specified name is invalid.", ""},
        {"DELTA", GetParam().duplicated, "DELTA"},
        {"Charlie", GetParam().duplicated, "Charlie"},  // only the case of its own name changed
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.typed);
        Select(1);
        const QString shown = Save(QString::fromLatin1(r.typed));
        EXPECT_TRUE(shown.contains(QString::fromLatin1(r.message))) << qPrintable(shown);
        EXPECT_EQ(NameBox()->text(), QString::fromLatin1(r.leftInField));
        // After a refusal Save stays on, so the user can correct the name and try again.
        EXPECT_TRUE(page->SaveButton->isEnabled());
    }
    // None of the refusals reached the table.
    EXPECT_EQ(RowNames().join(u','), QStringLiteral("Delta,beta,charlie"));

    // Unchanged name with a new description saves.
    Select(1);
    // With the name unchanged, this edit alone must turn Save on and be stored.
    Type(Control("DescriptionTextBox"), QStringLiteral("room 2"));
    EXPECT_TRUE(page->SaveButton->isEnabled());
    Click(page->SaveButton);
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("description")), QStringLiteral("room 2"));
}

// The tester's names in the list: a name or description too wide for its line is cut at its end with "…" and
// whole in the entry's hint; one that fits is drawn as it is.
TEST_P(ClassifierPageTest, ANameOrDescriptionTooWideIsCutAtItsEndAndWholeInTheEntrysHint)
{
    const ScopedPageStyle style;
    struct Case {
        QString name;
        QString description;
        bool nameCut;
        bool descriptionCut;
    };
    const Case cases[] = {
        {QStringLiteral("Kitchen"), QStringLiteral("Ground floor"), false, false},
        {TesterName(true), QStringLiteral("Roof"), true, false},
        {TesterName(false), QString(), true, false},
        {QStringLiteral("Pantry"), TesterName(true), false, true},
    };
    for (const Case& c : cases)
        Add(c.name, c.description);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        // Entries are found by the object's full name, since the shown text of a cut name differs
        // from it.
        ui::ListBoxItem* entry = EntryOf(c.name);
        ASSERT_NE(entry, nullptr);
        ExpectFittedBinding(*entry, "name", c.name, c.nameCut);
        ExpectFittedBinding(*entry, "description", c.description, c.descriptionCut);
    }
}

TEST_P(ClassifierPageTest, DisabledObjectIsStillATakenName)
{
    Add(QStringLiteral("alpha"));
    Open();
    // Delete only moves to the delete tab; Disable there keeps the object and marks it.
    Click(page->DeleteButton);
    Click(page->DisableButton);
    EXPECT_TRUE(HintText(page).endsWith(QStringLiteral(" disabled")));
    EXPECT_FALSE(page->EnableButton->isHidden());
    EXPECT_TRUE(page->DeleteButton->isHidden());
    EXPECT_TRUE(page->ListBox->Selected()->BindingVisible(QStringLiteral("disabled")));
    Click(page->AddButton);
    // The disabled "alpha" still blocks "ALPHA", so disabling frees no name.
    EXPECT_TRUE(Save(QStringLiteral("ALPHA")).contains(QString::fromLatin1(GetParam().duplicated)));
    // Add left the selection elsewhere, so "alpha" at index 0 is selected again before Enable.
    page->ListBox->SetItemIndex(0);
    Click(page->EnableButton);
    EXPECT_TRUE(HintText(page).endsWith(QStringLiteral(" enabled")));
    EXPECT_FALSE(page->DeleteButton->isHidden());
    EXPECT_FALSE(page->ListBox->Selected()->BindingVisible(QStringLiteral("disabled")));
}

TEST_P(ClassifierPageTest, DeleteTabBackKeepsSelectionAndEraseSelectsTheNewLast)
{
    Add(QStringLiteral("a"));
    Add(QStringLiteral("b"));
    Open();
    page->ListBox->SetItemIndex(1);
    // Delete moves to tab 1 and locks the list until Back or an erase.
    Click(page->DeleteButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 1);
    EXPECT_FALSE(page->ListBox->isEnabled());
    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    // Back keeps the entry that was selected before Delete.
    EXPECT_EQ(page->ListBox->ItemIndex(), 1);
    EXPECT_TRUE(page->ListBox->isEnabled());

    Click(page->DeleteButton);
    Click(page->PurgeButton);
    // Erasing the last entry "b" selects the new last, "a" at index 0, and loads its name into the
    // field.
    EXPECT_EQ(Names().join(u','), QStringLiteral("a"));
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);
    EXPECT_EQ(NameBox()->text(), QStringLiteral("a"));
    Click(page->DeleteButton);
    Click(page->PurgeButton);
    // Erasing the only entry leaves no selection, an empty field that is turned off, and an empty
    // table.
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    EXPECT_FALSE(NameBox()->isEnabled());
    EXPECT_TRUE(NameBox()->text().isEmpty());
    EXPECT_TRUE(RowNames().isEmpty());
}

TEST_P(ClassifierPageTest, LimitDisablesAddAndEraseEnablesIt)
{
    const int limit = GetParam().limit;
    // Names are zero-padded to three digits, so n000 to n254 stay distinct and ordered for a limit
    // of 255.
    for (int i = 0; i < limit - 1; ++i)
        Add(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')));
    Open();
    EXPECT_TRUE(page->AddButton->isEnabled());
    Click(page->AddButton);
    // This save reaches the limit (32 or 255), which turns Add off.
    EXPECT_EQ(Save(QStringLiteral("zz")), QString());
    EXPECT_FALSE(page->AddButton->isEnabled());
    Click(page->DeleteButton);
    Click(page->PurgeButton);
    EXPECT_TRUE(page->AddButton->isEnabled());
}

TEST_P(ClassifierPageTest, LockedDatabaseShowsItsErrorAndChangesNothing)
{
    Add(QStringLiteral("kept"));
    Open();
    sqlite3* other = nullptr;
    // A second connection opens the same file, found by the name of the app connection's main
    // database.
    ASSERT_EQ(sqlite3_open(sqlite3_db_filename(app->SystemDb, "main"), &other), SQLITE_OK);
    // The exclusive transaction holds the file's lock, so every write through the page fails until
    // ROLLBACK.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto expectError = [&](QPushButton* button) {
        // SQLite reports a busy database with a message saying it is locked; the page must show
        // that message in its pop-up.
        const QString shown = Answered([button] { Click(button); });
        EXPECT_TRUE(shown.contains(QStringLiteral("locked"))) << shown.toStdString();
    };
    NameBox()->selectAll();
    Type(NameBox(), QStringLiteral("renamed"));
    expectError(page->SaveButton);
    // A failed save keeps the typed name for another attempt.
    EXPECT_EQ(NameBox()->text(), QStringLiteral("renamed"));
    Click(page->DeleteButton);
    expectError(page->DisableButton);
    expectError(page->PurgeButton);
    // The failed erase leaves the page on the delete tab, with the object still listed and not
    // disabled.
    EXPECT_EQ(page->TabControl->ItemIndex(), 1);
    EXPECT_EQ(Names().join(u','), QStringLiteral("kept"));
    EXPECT_FALSE(page->ListBox->Selected()->BindingVisible(QStringLiteral("disabled")));

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // With the lock released, the same Disable now succeeds.
    Click(page->DisableButton);
    EXPECT_TRUE(page->ListBox->Selected()->BindingVisible(QStringLiteral("disabled")));
}

TEST_P(ClassifierPageTest, OpensFromTheMenuAndBackOnTheSettingsTabReturnsToIt)
{
    Add(QStringLiteral("only"));
    // The page is made before the menu is shown, so it is the menu button that fills and shows it.
    page = GetParam().create(*mainForm);
    mainForm->ShowMainMenu();
    Click(menu->findChild<QPushButton*>(QString::fromLatin1(GetParam().menuButton)));
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(Names().join(u','), QStringLiteral("only"));
    EXPECT_EQ(NameBox()->text(), QStringLiteral("only"));
    Click(page->BackButton);
    EXPECT_TRUE(page->isHidden());
    EXPECT_FALSE(menu->isHidden());
    // Back empties the list box while hiding the page.
    EXPECT_EQ(page->ListBox->Count(), 0);
}

// Each instantiated test is named with its case's name, for example
// ClassifierPageTest.LimitDisablesAddAndEraseEnablesIt/Racks.
INSTANTIATE_TEST_SUITE_P(Pages, ClassifierPageTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<TPageCase>& info) { return std::string(info.param.name); });

} // namespace
