// Every caption of the three views comes from the language file: a file that marks each key with its section and
// name, and the controls that must show the mark.
#include "tests/tolvane/views/ViewsFixture.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tolvane/views/Compare.h"
#include "tolvane/views/Partial.h"
#include "tolvane/views/Summary.h"

#include <QAbstractButton>
#include <QLabel>

using namespace tolvane;

namespace {

// One language key with the names of the controls that must show exactly its mark; keys with no
// controls are checked by hand at the end of the test, or not at all.
struct TCaption {
    const char* section;
    const char* key;
    std::vector<const char*> controls;
};

// The table drives both the generated language file and the checks, so a new entry adds its line
// to the file and its expectations together.
const TCaption kCaptions[] = {
    {"Summary", "HeaderTitle", {}},
    {"Summary", "Electricity", {"ElectricityButton"}},
    {"Summary", "Overall", {"OverallButton"}},
    {"Summary", "ChartPeriodDay", {"ChartDayButton"}},
    {"Summary", "ChartPeriodMonth", {"ChartMonthButton"}},
    {"Summary", "ChartPeriodYear", {"ChartYearButton"}},
    {"Summary", "Quantity", {"ThisPeriodQuantityTitleLabel", "LastPeriodQuantityTitleLabel"}},
    {"Summary", "Value", {"ThisPeriodValueTitleLabel", "LastPeriodValueTitleLabel"}},
    {"Summary", "Cost", {"ThisPeriodCostTitleLabel", "LastPeriodCostTitleLabel"}},
    {"Summary", "QuantityElectricity",
     {"ThisPeriodElectricityTagLabel", "LastPeriodElectricityTagLabel", "ElectricityLegendTagLabel"}},
    {"Summary", "QuantityGas", {"ThisPeriodGasTagLabel", "LastPeriodGasTagLabel", "GasLegendTagLabel"}},
    {"Summary", "QuantityWater", {"ThisPeriodWaterTagLabel", "LastPeriodWaterTagLabel", "WaterLegendTagLabel"}},
    {"Partial", "HeaderTitle", {}},
    {"Partial", "LeftTitle", {"LeftTitleLabel"}},
    {"Compare", "HeaderTitle", {}},
    {"Compare", "ChartTypeTotal", {"TotalButton"}},
    {"Compare", "ChartTypeDetails", {"DetailsButton"}},
    {"Compare", "ChartPeriodDay", {"DayButton"}},
    {"Compare", "ChartPeriodMonth", {"MonthButton"}},
    {"Compare", "ChartPeriodYear", {"YearButton"}},
    {"Common", "DataNotAvailable", {"ChartNaLabel", "DChartNaLabel", "MChartNaLabel", "YChartNaLabel"}},
    {"Common", "Today", {"TodayTitleLabel", "ChartLegend1Label", "ThisPeriodTitleLabel", "DChartLegend1Label"}},
    {"Common", "Yesterday", {"YesterdayTitleLabel", "ChartLegend2Label", "LastPeriodTitleLabel", "DChartLegend2Label"}},
    {"Common", "ThisMonth", {"ThisMonthTitleLabel", "MChartLegend1Label"}},
    {"Common", "LastMonth", {"LastMonthTitleLabel", "MChartLegend2Label"}},
    {"Common", "ThisYear", {"ThisYearTitleLabel", "YChartLegend1Label"}},
    {"Common", "LastYear", {"LastYearTitleLabel", "YChartLegend2Label"}},
    {"Common", "MarchShort", {}},
    {"Partial", "AllGroups", {}},
    {"Partial", "AllElectricityLoadsL", {}},
    {"Partial", "AllElectricityLoadsR", {}},
    {"Partial", "AllGroupsSelected", {}},
    {"Compare", "Groups", {}},
    {"Compare", "Loads", {}},
    {"Loads", "StandardLoadOthers", {}},
};

// Mark("Summary", "Cost") gives "<Summary.Cost>", unique per key, so any caption shows which key
// it came from.
QString Mark(const char* section, const char* key)
{
    return QStringLiteral("<%1.%2>").arg(QLatin1String(section), QLatin1String(key));
}

class ViewTextsTest : public ViewsFixture {
protected:
    // Builds an INI-style file whose language id 1033 matches the later SelectLanguage call; each
    // table key is written under its own section.
    QByteArray LanguageFile() const override
    {
        QByteArray file = "[Identification]\nLanguageName=Marked\nLanguageId=1033\n";
        for (const char* section : {"Summary", "Partial", "Compare", "Common", "Loads"}) {
            file += QByteArray("[") + section + "]\n";
            for (const TCaption& caption : kCaptions)
                if (qstrcmp(caption.section, section) == 0)
                    file += QByteArray(caption.key) + "=" + Mark(section, caption.key).toUtf8() + "\n";
            // SelectedGroupLoad gets a template instead of a mark, so the right title shows both
            // strings filled into it.
            if (qstrcmp(section, "Partial") == 0)
                file += "SelectedGroupLoad=[%s|%s]\n";
        }
        return file;
    }

    // A named control is read as a label if it is one, otherwise as a button.
    static QString Caption(const QWidget* widget)
    {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            return label->text();
        return qobject_cast<const QAbstractButton*>(widget)->text();
    }
    // The whole text of a place that cuts a text too wide for it (a marked one often is): in its hint when cut.
    static QString Whole(const QString& shown, const QString& hint) { return hint.isEmpty() ? shown : hint; }
    static QString Whole(const QLabel* label) { return Whole(label->text(), label->toolTip()); }
};

TEST_F(ViewTextsTest, EveryCaptionComesFromTheLanguageFile)
{
    // The forms exist before the language is selected, so their captions must change to the marks
    // after selection.
    auto* summary = CreateForm<TViewSummaryForm>(*mainForm);
    auto* partial = CreateForm<TViewPartialForm>(*mainForm);
    auto* compare = CreateForm<TViewCompareForm>(*mainForm);
    uiTexts->SelectLanguage(1033, true);
    RecordPlant();  // groups and loads for the lists
    AddDevices(QStringLiteral("Main"), {kGasModel});
    // Each page is shown in turn, so all three views build their captions before the checks.
    mainForm->ShowPage(summary->vgScene);
    // The partial view's list lives while it is shown.
    mainForm->ShowPage(partial->vgScene);
    EXPECT_EQ(partial->FilterComboBox->itemText(0), Mark("Partial", "AllGroups"));
    const ui::ListBoxItem* all = partial->ListBox->ItemAt(0);
    // The list's first item may be cut; Whole takes its tooltip when one is set.
    EXPECT_EQ(Whole(all->Binding(QStringLiteral("name")), all->toolTip()), Mark("Partial", "AllElectricityLoadsL"));
    // The two %s of SelectedGroupLoad are filled with the right-hand loads text and the all-groups
    // text.
    EXPECT_EQ(Whole(partial->RightTitleLabel), QStringLiteral("[%1|%2]").arg(Mark("Partial", "AllElectricityLoadsR"),
                                                                              Mark("Partial", "AllGroupsSelected")));
    mainForm->ShowPage(compare->vgScene);

    for (const TCaption& c : kCaptions) {
        SCOPED_TRACE(std::string(c.section) + "." + c.key);
        for (const char* name : c.controls) {
            // findChildren searches the whole tree under the main form, so a name used in several
            // views matches each of them, and every match must show the mark; the assertion makes
            // sure each name exists at all.
            const QList<QWidget*> shown = mainForm->findChildren<QWidget*>(QString::fromLatin1(name));
            ASSERT_FALSE(shown.isEmpty()) << name;
            for (const QWidget* widget : shown)
                EXPECT_EQ(Caption(widget), Mark(c.section, c.key)) << name;
        }
    }
    // The header labels share one name across the forms, so each form's label is checked through
    // its own member.
    EXPECT_EQ(summary->HeaderTitleLabel->text(), Mark("Summary", "HeaderTitle"));
    EXPECT_EQ(partial->HeaderTitleLabel->text(), Mark("Partial", "HeaderTitle"));
    EXPECT_EQ(compare->HeaderTitleLabel->text(), Mark("Compare", "HeaderTitle"));
    EXPECT_EQ(Whole(summary->chartXLabels[13]), Mark("Loads", "StandardLoadOthers"));
    EXPECT_EQ(Whole(partial->monthLabels[2]), Mark("Common", "MarchShort"));
    const ui::StringComboBox* list = compare->SelectionComboBoxes[0];
    // Selection combo items carry a down-pointing triangle and a space before the text.
    EXPECT_NE(list->findText(QStringLiteral("\u25BC ") + Mark("Compare", "Groups")), -1);
    EXPECT_NE(list->findText(QStringLiteral("\u25BC ") + Mark("Compare", "Loads")), -1);
}

} // namespace
