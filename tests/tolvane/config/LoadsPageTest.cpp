/*
 * Drives the loads configuration page through its widgets, as a user would. It checks the list
 * contents, how standard loads are locked, disabling and enabling, name fitting and the limit on
 * listed loads. Before each test the fixture builds the shell's forms, opens the database and
 * creates the page. Open shows the page on the main form, and the helpers find list entries by
 * their "name" binding. AddLoad clicks Add, types the name and saves inside Answered, so an error
 * pop-up is read, closed and returned as text instead of blocking the test.
 */
#include "tests/tolvane/config/PopupAnswer.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tolvane/config/Loads.h"

using namespace tolvane;

namespace {

class LoadsPageTest : public ShellFixture {
protected:
    // The base setup runs first, and the loads page is created last, once the forms and the open
    // database it is shown with exist.
    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        OpenDatabase();
        page = CreateForm<TLoadsForm>(*mainForm);
    }

    void Open() { mainForm->ShowPage(page->vgScene); }
    // Hides and shows the page again without leaving the main form, so the page's show handling
    // runs as it does on a new visit.
    void Reopen()
    {
        page->FormHide();
        page->FormShow();
    }

    // Linear search on each entry's "name" binding, exact and case-sensitive. It returns -1 when
    // nothing matches, and Select passes that on, which leaves nothing selected.
    int IndexOf(const QString& name) const
    {
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")) == name)
                return i;
        return -1;
    }
    void Select(const QString& name) const
    {
        // Clearing first means the next index is always reached from no selection, whatever entry
        // was selected before.
        page->ListBox->SetItemIndex(-1);
        page->ListBox->SetItemIndex(IndexOf(name));
    }

    // Adds a custom load through the page; returns the pop-up's text ("" when none came).
    QString AddLoad(const QString& name)
    {
        Click(page->AddButton);
        Type(page->NameTextBox, name);
        return Answered([this] { Click(page->SaveButton); });
    }

    TLoadsForm* page = nullptr;
};

// At first the list shows six entries, and neither Others nor Gas is among them. New loads are
// appended in the order added, and the last one added stays selected.
TEST_F(LoadsPageTest, ListsElectricAndCustomLoadsAndAppendsNewOnes)
{
    Open();
    ASSERT_EQ(page->ListBox->Count(), 6);
    EXPECT_EQ(IndexOf(QStringLiteral("Others")), -1);
    EXPECT_EQ(IndexOf(QStringLiteral("Gas")), -1);
    // The padded name is later found as "Pumps", so it is stored trimmed; the empty result means
    // no error pop-up came.
    EXPECT_EQ(AddLoad(QStringLiteral(" Pumps ")), QString());
    EXPECT_EQ(AddLoad(QStringLiteral("Compressors")), QString());
    EXPECT_EQ(IndexOf(QStringLiteral("Pumps")), 6);
    EXPECT_EQ(IndexOf(QStringLiteral("Compressors")), 7);
    EXPECT_EQ(page->ListBox->ItemIndex(), 7);
    EXPECT_EQ(HintText(page), QStringLiteral("Load saved"));
    // Custom entries hide the "path" binding, which the first, standard entry has.
    EXPECT_FALSE(page->ListBox->ItemAt(7)->BindingVisible(QStringLiteral("path")));
    EXPECT_FALSE(page->ListBox->ItemAt(0)->FindBinding(QStringLiteral("path")) == nullptr);

    // The duplicate check ignores letter case and also covers loads that are not listed. "others"
    // and "GAS" are refused although no entry shows them.
    for (const char* taken : {"Heating", "others", "GAS", "pumps"}) {
        SCOPED_TRACE(taken);
        EXPECT_TRUE(AddLoad(QString::fromLatin1(taken)).contains(QStringLiteral("A load with the same name")));
    }
}

// Each of the two visits, the second one after Reopen, selects a custom load and then the standard
// one. The standard load must show the locked state each time, whatever was selected before it.
TEST_F(LoadsPageTest, StandardLoadIsLockedOnEveryVisitWhateverWasSelectedBefore)
{
    Open();
    AddLoad(QStringLiteral("Pumps"));
    const QPainterPath disableGlyph = page->DisableButton->Glyph();
    const QPainterPath deleteGlyph = page->DeleteButton->Glyph();
    // The glyph checks below can only tell Delete from Disable if the two glyphs differ.
    ASSERT_FALSE(disableGlyph == deleteGlyph);
    const QString heating = page->ListBox->ItemAt(0)->Binding(QStringLiteral("name"));
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        Select(QStringLiteral("Pumps"));
        EXPECT_TRUE(page->NameTextBox->isEnabled());
        EXPECT_TRUE(page->LockedWarningLabel->isHidden());
        EXPECT_EQ(page->DeleteButton->text(), QStringLiteral("Delete"));
        EXPECT_TRUE(page->DeleteButton->Glyph() == deleteGlyph);
        Select(heating);
        EXPECT_FALSE(page->NameTextBox->isEnabled());
        EXPECT_EQ(page->NameTextBox->text(), heating);
        EXPECT_FALSE(page->LockedWarningLabel->isHidden());
        EXPECT_EQ(page->DeleteButton->text(), QStringLiteral("Disable"));
        EXPECT_TRUE(page->DeleteButton->Glyph() == disableGlyph);
        // On the erase tab of a standard load, only the disable action is offered; Purge stays
        // hidden.
        Click(page->DeleteButton);
        EXPECT_TRUE(page->PurgeButton->isHidden());
        EXPECT_FALSE(page->DisableButton->isHidden());
        Click(page->BackButton);
        Reopen();
    }
}

// A device on load 1 gets load 99 when that load is disabled. Enabling the load again does not
// move the device back.
TEST_F(LoadsPageTest, DisablingAStandardLoadMovesItsDevicesToOthers)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("gw"));
    TSensor* device = Plant().Device(gateway, QStringLiteral("heater"), TPlant::kMeterModel, 1);
    device->loadId = 1;
    Open();
    Click(page->DeleteButton);
    Click(page->DisableButton);
    EXPECT_EQ(HintText(page), QStringLiteral("Load disabled"));
    // After disabling, the page returns to the first tab, where Enable now shows in place of
    // Disable.
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_FALSE(page->EnableButton->isHidden());
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("disabled")));
    EXPECT_EQ(device->loadId, 99);
    Click(page->EnableButton);
    EXPECT_EQ(HintText(page), QStringLiteral("Load enabled"));
    EXPECT_EQ(device->loadId, 99);
    // Calling the timer handler by hand stands in for the hint timer expiring, which clears the
    // hint.
    page->HintTimerTimer();
    EXPECT_EQ(HintText(page), QString());
    EXPECT_FALSE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("disabled")));
}

// Loads named on the page with the tester's names: cut at their end with "…" on their line, whole in the entry's
// hint; a standard load's name is drawn as it is.
TEST_F(LoadsPageTest, ANameTooWideForItsLineIsCutAtItsEndAndWholeInTheEntrysHint)
{
    // The style holds for the whole scope, so the entries are laid out with it while they are
    // checked.
    const ScopedPageStyle style;
    Open();
    // One tester name with blanks and one without. They become entries 6 and 7, after the six
    // shown at start.
    for (const bool blanks : {true, false})
        ASSERT_EQ(AddLoad(TesterName(blanks)), QString());
    struct Case {
        int entry;
        QString name;
        bool cut;
    };
    for (const Case& c : {Case {0, QStringLiteral("Heating"), false}, Case {6, TesterName(true), true},
                          Case {7, TesterName(false), true}}) {
        SCOPED_TRACE(c.entry);
        // c.cut says whether the entry's line must end in "…" with the whole name in the hint.
        ExpectFittedBinding(*page->ListBox->ItemAt(c.entry), "name", c.name, c.cut);
    }
}

// The 26 loads added here, plus the six shown at start, make 32 listed entries. Add is still on at
// 31 and turns off at 32, so unlisted loads such as Others and Gas do not count toward the limit.
TEST_F(LoadsPageTest, CountsOnlyListedLoadsTowardsTheLimit)
{
    Open();
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(AddLoad(QStringLiteral("Custom %1").arg(i)), QString());
    EXPECT_TRUE(page->AddButton->isEnabled());
    ASSERT_EQ(AddLoad(QStringLiteral("Last")), QString());
    EXPECT_FALSE(page->AddButton->isEnabled());
    // Delete on a custom load opens the erase tab with Purge shown, unlike a standard load's
    // Disable.
    Click(page->DeleteButton);
    EXPECT_FALSE(page->PurgeButton->isHidden());
    Click(page->PurgeButton);
    EXPECT_EQ(HintText(page), QStringLiteral("Load erased"));
    EXPECT_TRUE(page->AddButton->isEnabled());
}

} // namespace
