/*
 * Tests the export page's lists, tabs and button rules through ExportFixture. Each test builds a
 * plant, reaches the page from the menu with Open, then reads its widgets and its own fields such
 * as CheckedCount. Open reuses one page, so a second Open checks what coming back to the page
 * resets. The clock set by SetToday decides the default dates and which periods count as past or
 * begun.
 */
#include "ExportFixture.h"

#include "shared/ui/Tabs.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QCursor>
#include <QEnterEvent>

using namespace tolvane;

namespace {

// Adds a plant whose names and visibility flags make sorting, filtering and hiding visible in the
// lists.
class ExportPageTest : public ExportFixture {
protected:
    // Two gateways whose devices sort into one list; groups and loads, some of them hidden.
    void BuildPlant()
    {
        TGateway* first = Plant().Gateway(QStringLiteral("First"));
        // Alpha sits on the second gateway, yet the first test expects it first: the device list
        // is one list sorted across gateways, not grouped by gateway.
        TGateway* second = Plant().Gateway(QStringLiteral("Second"));
        Plant().Device(first, QStringLiteral("beta"), TPlant::kMeterModel, 1);
        Plant().Device(second, QStringLiteral("Alpha"), TPlant::kMeterModel, 1);
        Plant().Device(first, QStringLiteral("gamma"), kGasModel, 2);
        Plant().Group(QStringLiteral("Plant"));
        // "offices" is expected before "Plant", so the order ignores case; a plain code-point sort
        // would put "Plant" first.
        Plant().Group(QStringLiteral("offices"));
        TMeasureGroup* spare = Plant().Group(QStringLiteral("Spare"));
        // Update takes the stored group and an edited copy; an empty returned text means it
        // succeeded, and the hidden "Spare" must then be missing from the Groups filter.
        TMeasureGroup hidden(*spare);
        hidden.visible = false;
        ASSERT_EQ(app->MeasureGroups.Update(spare, hidden, app->SystemDb), QString());
        auto pumps = std::make_unique<TLoad>(QStringLiteral("Pumps"), -1);
        ASSERT_EQ(app->Loads.Insert(pumps, app->SystemDb), QString());
        // The first test expects id 4 to display as "Ventilation"; hiding it must drop it from the
        // Loads filter, while the new visible "Pumps" must appear.
        TLoad* ventilation = app->Loads.FindById(4);
        TLoad off(*ventilation);
        off.visible = false;
        ASSERT_EQ(app->Loads.Update(ventilation, off, app->SystemDb), QString());
    }

    QString Header() const { return page->HeaderTitleLabel->text(); }
};

TEST_F(ExportPageTest, EachFilterListsItsVisibleItemsInTheirOrder)
{
    BuildPlant();
    Open(0);
    EXPECT_EQ(ListNames(), QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(page->FilterComboBox->currentText(), QStringLiteral("Devices"));

    Choose(page->FilterComboBox, TExportForm::fiGroups);
    EXPECT_EQ(ListNames(), QStringList({QStringLiteral("offices"), QStringLiteral("Plant")}));

    // The expected load list comes from the application's own load table in its order, leaving out
    // hidden loads and kLoadOthers, so the test keeps holding when the standard loads change.
    Choose(page->FilterComboBox, TExportForm::fiLoads);
    QStringList loads;
    for (int i = 0; i < app->Loads.Count(); ++i) {
        const TLoad* load = app->Loads.Get(i);
        if (load->visible && load->id != kLoadOthers)
            loads << load->DisplayName();
    }
    EXPECT_EQ(ListNames(), loads);
    EXPECT_FALSE(ListNames().contains(QStringLiteral("Others")));
    EXPECT_FALSE(ListNames().contains(QStringLiteral("Ventilation")));
    EXPECT_TRUE(ListNames().contains(QStringLiteral("Pumps")));

    // Back on the page: the devices again, Devices chosen, nothing checked.
    Check(loads.first());
    // Coming back through the menu resets the filter to Devices and clears every check, including
    // the page's own count, even though a load was checked before.
    Open(0);
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), TExportForm::fiDevices);
    EXPECT_EQ(ListNames(), QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(CheckedItems(), 0);
    EXPECT_EQ(page->CheckedCount, 0);
}

TEST_F(ExportPageTest, TheMenuEntryChoosesTheTabAndTheHeader)
{
    BuildPlant();
    Open(0);
    Choose(page->FilterComboBox, TExportForm::fiGroups);
    // A hint left on the data tab must be gone once the reports tab is opened.
    page->ShowHintLine(QStringLiteral("Data successfully downloaded"), true);

    // The reports tab has no filter box; it lists the devices under a plain title even though
    // Groups was chosen on the other tab.
    Open(1);
    EXPECT_EQ(page->TabControl->ItemIndex(), TExportForm::tabReports);
    EXPECT_EQ(Header(), QStringLiteral("Reports"));
    EXPECT_FALSE(page->FilterComboBox->isVisibleTo(page));
    EXPECT_TRUE(page->LeftTitleLabel->isVisibleTo(page));
    EXPECT_EQ(page->LeftTitleLabel->text(), QStringLiteral("Devices"));
    EXPECT_EQ(ListNames(), QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(HintText(page), QString());

    Open(0);
    EXPECT_EQ(Header(), QStringLiteral("Data download"));
    EXPECT_TRUE(page->FilterComboBox->isVisibleTo(page));
    EXPECT_FALSE(page->LeftTitleLabel->isVisibleTo(page));
    EXPECT_TRUE(page->StartDateCalendarBox->isVisibleTo(page));
}

TEST_F(ExportPageTest, TheAllBoxFollowsTheChecksAndActsOnlyOnTheUsersClick)
{
    // With no devices at all, the All box shows checked but cannot be used, and there is nothing
    // to download.
    Open(0);
    EXPECT_TRUE(page->AllCheckBox->isChecked());
    EXPECT_FALSE(page->AllCheckBox->isEnabled());
    EXPECT_FALSE(page->DownloadButton->isEnabled());

    TGateway* gateway = Plant().Gateway(QStringLiteral("Main"));
    // The two-digit names from "Meter 00" to "Meter 19" sort in creation order, so list index i is
    // meter i.
    for (int i = 0; i < 20; ++i)
        Plant().Device(gateway, QStringLiteral("Meter %1").arg(i, 2, 10, QLatin1Char('0')), TPlant::kMeterModel, i + 1);
    // Shown on screen, so the list has real geometry and the scroll position below can be set and
    // read.
    ShowMainWindow();
    Open(0);
    EXPECT_TRUE(page->AllCheckBox->isEnabled());
    EXPECT_FALSE(page->AllCheckBox->isChecked());

    // Item by item: the last check checks the box, one uncheck unchecks it, and no other item changes.
    for (int i = 0; i < 20; ++i)
        page->ListBox->ItemAt(i)->SetChecked(true);
    // Checking items one at a time turns the All box on only once the twentieth is checked, with
    // no click on the box itself.
    EXPECT_TRUE(page->AllCheckBox->isChecked());
    EXPECT_EQ(page->CheckedCount, 20);
    page->ListBox->ItemAt(5)->SetChecked(false);
    EXPECT_FALSE(page->AllCheckBox->isChecked());
    EXPECT_EQ(CheckedItems(), 19);

    // The user's click checks all, then unchecks all, where the list was scrolled to.
    page->ListBox->SetVScrollPos(100);
    ASSERT_EQ(page->ListBox->VScrollPos(), 100);
    page->ListBox->SetItemIndex(3);
    Click(page->AllCheckBox);
    EXPECT_EQ(CheckedItems(), 20);
    EXPECT_EQ(page->CheckedCount, 20);
    EXPECT_EQ(page->ListBox->VScrollPos(), 100);
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    Click(page->AllCheckBox);
    EXPECT_EQ(CheckedItems(), 0);
    // With every item unchecked, Download goes off again.
    EXPECT_FALSE(page->DownloadButton->isEnabled());
    EXPECT_EQ(page->ListBox->VScrollPos(), 100);
}

TEST_F(ExportPageTest, DownloadNeedsACheckedItemAndAnOrderedRangeEndingByToday)
{
    BuildPlant();
    Open(0);
    const QDate today(2025, 2, 10);
    // Both dates start at yesterday, given the clock's today of 10 February 2025.
    EXPECT_EQ(page->StartDateCalendarBox->date(), today.addDays(-1));
    EXPECT_EQ(page->EndDateCalendarBox->date(), today.addDays(-1));
    EXPECT_EQ(page->RecordFrequencyComboBox->currentText(), QStringLiteral("15 minutes"));
    struct Case {
        const char* name;
        int from, to;  // days from today
        bool checked;
        bool enabled;
    };
    // Today itself counts as a valid end date; only a To date after today or before From disables
    // Download.
    const Case cases[] = {
        {"yesterday", -1, -1, true, true},     {"nothing checked", -1, -1, false, false},
        {"From after To", -1, -2, true, false}, {"To after today", -1, 1, true, false},
        {"From = To = today", 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Check(QStringLiteral("beta"), c.checked);
        page->StartDateCalendarBox->setDate(today.addDays(c.from));
        page->EndDateCalendarBox->setDate(today.addDays(c.to));
        EXPECT_EQ(page->DownloadButton->isEnabled(), c.enabled);
    }
}

// The first case shows the chosen period is the month before today, reaching back into the
// previous year in January; the second shows the last year in the list stops at 2030 even when
// today is later.
TEST_F(ExportPageTest, TheYearListStartsIn2010AndEndsIn2030)
{
    struct Case {
        QDate today;
        int month;  // chosen month item
        QString lastYear, chosenYear;
    };
    const Case cases[] = {
        {QDate(2025, 1, 10), 11, QStringLiteral("2025"), QStringLiteral("2024")},
        {QDate(2031, 3, 5), 1, QStringLiteral("2030"), QStringLiteral("2030")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        // The clock is set before the form is made, so its year and month lists are built for that
        // today.
        SetToday(c.today);
        // A separate form, deleted at the end, so the fixture's page is left as it was.
        auto* form = CreateForm<TExportForm>(*mainForm);
        SendToAllForms(kTextsChangedMessage);
        EXPECT_EQ(form->YearComboBox->itemText(0), QStringLiteral("2010"));
        EXPECT_EQ(form->YearComboBox->itemText(form->YearComboBox->count() - 1), c.lastYear);
        EXPECT_EQ(form->YearComboBox->currentText(), c.chosenYear);
        EXPECT_EQ(form->MonthComboBox->ItemIndex(), c.month);
        EXPECT_EQ(form->MonthComboBox->itemText(0), QStringLiteral("January"));
        // Each month item carries its month number as its object: item 11 holds 12.
        EXPECT_EQ(form->MonthComboBox->Object<void>(11), reinterpret_cast<void*>(intptr_t(12)));
        delete form;
    }
}

TEST_F(ExportPageTest, CreateNeedsAReportAndAPastOrBegunPeriod)
{
    BuildPlant();
    struct Case {
        const char* name;
        QDate today;
        bool general, detailed;
        int checkedDevices;
        bool yearly;
        int month, year;  // chosen period
        bool enabled;
    };
    // A month that has begun needs at least its first day past: on 1 March, March stays off, and
    // on 2 March it is allowed. Yearly mode accepts July of the current year because the year has
    // begun.
    const Case cases[] = {
        {"general, previous month", {2025, 3, 10}, true, false, 0, false, 2, 2025, true},
        {"current month on its 1st day", {2025, 3, 1}, true, false, 0, false, 3, 2025, false},
        {"current month on its 2nd day", {2025, 3, 2}, true, false, 0, false, 3, 2025, true},
        {"a month still to come", {2025, 3, 10}, true, false, 0, false, 7, 2025, false},
        {"the same month yearly", {2025, 3, 10}, true, false, 0, true, 7, 2025, true},
        {"detailed without devices", {2025, 3, 10}, false, false, 0, false, 2, 2025, false},
        {"detailed with a device", {2025, 3, 10}, false, true, 1, false, 2, 2025, true},
        {"neither report", {2025, 3, 10}, false, false, 0, true, 2, 2025, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetToday(c.today);
        // Open resets the checks, as the first test shows, so each case starts with no device
        // checked; the expected Detailed state relies on this.
        Open(1);
        page->GeneralCheckBox->setChecked(c.general);
        for (int i = 0; i < c.checkedDevices; ++i)
            page->ListBox->ItemAt(i)->SetChecked(true);
        EXPECT_EQ(page->DetailedCheckBox->isChecked(), c.detailed);
        Choose(page->MonthComboBox, c.month - 1);
        // Year items count from 2010, so index year - 2010 picks the year.
        Choose(page->YearComboBox, c.year - 2010);
        (c.yearly ? page->YearlyRadioButton : page->MonthlyRadioButton)->click();
        EXPECT_EQ(page->CreateButton->isEnabled(), c.enabled);
        // Yearly mode hides the month box and moves the year box left into its place, from x 365
        // to 205.
        EXPECT_EQ(page->YearComboBox->x(), c.yearly ? 205 : 365);
        EXPECT_EQ(page->MonthComboBox->isVisibleTo(page), !c.yearly);
        EXPECT_EQ(page->YearLabel->isVisibleTo(page), c.yearly);
        EXPECT_EQ(page->MonthYearLabel->isVisibleTo(page), !c.yearly);
    }
    // Back from yearly to the month still to come: Create goes off again.
    Choose(page->MonthComboBox, 6);
    page->GeneralCheckBox->setChecked(true);
    page->YearlyRadioButton->click();
    EXPECT_TRUE(page->CreateButton->isEnabled());
    page->MonthlyRadioButton->click();
    EXPECT_FALSE(page->CreateButton->isEnabled());
}

TEST_F(ExportPageTest, UncheckingDetailedUnchecksEveryDevice)
{
    BuildPlant();
    Open(1);
    // With General off, the checked devices alone must keep Create on; checking a device turns
    // Detailed on by itself.
    page->GeneralCheckBox->setChecked(false);
    Check(QStringLiteral("Alpha"));
    Check(QStringLiteral("gamma"));
    EXPECT_TRUE(page->DetailedCheckBox->isChecked());
    EXPECT_TRUE(page->CreateButton->isEnabled());
    page->ListBox->SetItemIndex(1);
    // A user's click that unchecks Detailed clears every device, the count and the selection,
    // which leaves no report and so turns Create off.
    Click(page->DetailedCheckBox);
    EXPECT_EQ(CheckedItems(), 0);
    EXPECT_EQ(page->CheckedCount, 0);
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    EXPECT_FALSE(page->CreateButton->isEnabled());
    EXPECT_FALSE(page->AllCheckBox->isChecked());
}

// Every list of the page, on both tabs, cuts a name too wide for its entry at its end with "…" and holds it whole in
// the entry's hint, which shows it whole within the screen; a name that fits is drawn whole, without a hint.
TEST_F(ExportPageTest, NamesTooWideForTheirEntryAreCutAtTheirEndAndWholeInTheirHints)
{
    const QString short_ = QStringLiteral("Pumps");
    // TesterName gives the two long names; only the short one is expected to fit, as the last
    // argument to ExpectFittedText says.
    const QString sixty = TesterName(true);
    const QString long300 = TesterName(false);
    TGateway* gateway = Plant().Gateway(QStringLiteral("Main"));
    uint8_t unit = 0;
    for (const QString& name : {short_, sixty, long300}) {
        Plant().Device(gateway, name, TPlant::kMeterModel, ++unit);
        Plant().Group(name);
        auto load = std::make_unique<TLoad>(name, -1);
        ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
    }
    // Away from the pointer, so the platform's own enter events stay out of the test.
    mainForm->move(QCursor::pos() + QPoint(400, 300));
    ShowMainWindow();
    struct Case {
        const char* what;
        int tab;
        int filter;
    };
    const Case cases[] = {
        {"devices to download", TExportForm::tabDataDownload, TExportForm::fiDevices},
        {"groups to download", TExportForm::tabDataDownload, TExportForm::fiGroups},
        {"loads to download", TExportForm::tabDataDownload, TExportForm::fiLoads},
        {"devices of the detailed report", TExportForm::tabReports, TExportForm::fiDevices},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.tab);
        if (c.filter != TExportForm::fiDevices)
            Choose(page->FilterComboBox, c.filter);
        for (const QString& name : {short_, sixty, long300}) {
            SCOPED_TRACE(name.size());
            ui::ListBoxItem* item = nullptr;
            for (int i = 0; i < page->ListBox->Count() && !item; ++i)
                if (page->ListBox->ItemAt(i)->Text() == name)
                    item = page->ListBox->ItemAt(i);
            ASSERT_NE(item, nullptr);
            // The drawn name binding and the tooltip are checked against the full name; a cut name
            // must end in "…" and keep the whole name in the hint.
            ExpectFittedText(item->Binding(QStringLiteral("name")), item->toolTip(), name, name != short_);
        }
    }

    // Resting the pointer on the entry of 300 characters.
    ui::ListBoxItem* item = nullptr;
    for (int i = 0; i < page->ListBox->Count() && !item; ++i)
        if (page->ListBox->ItemAt(i)->Text() == long300)
            item = page->ListBox->ItemAt(i);
    ASSERT_NE(item, nullptr);
    // Scrolls the entry into view first, so its centre maps to a point on screen for the enter
    // event.
    page->ListBox->ensureWidgetVisible(item);
    const QPointF at = item->rect().center();
    QEnterEvent enter(at, at, item->mapToGlobal(at));
    QApplication::sendEvent(item, &enter);
    // The hint window appears asynchronously after the enter event, so the test waits for it
    // rather than checking at once.
    ASSERT_TRUE(testsupport::waitFor(
        [] { return TFormattedHintWindow::Current() && TFormattedHintWindow::Current()->isVisible(); }));
    EXPECT_EQ(TFormattedHintWindow::Current()->Caption(), long300);
    ExpectHintWholeOnScreen(*TFormattedHintWindow::Current(), long300);
    // Hidden at the end so the shared hint window does not reach later tests.
    TFormattedHintWindow::Current()->hide();
}

} // namespace
