// The export page's reports: the Create button, the sums of the general report and the formats the report texts
// share.
#include "tolvane/views/Export.h"

#include "platform/LanguageIds.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/shell/MainForm.h"
#include "shared/ui/Controls.h"
#include "tolvane/views/ViewCommon.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// UI-text section for the export page's report messages.
const QString kReports = QStringLiteral("Reports");

// The item's object pointer holds its number; no selection gives 0, which CreateButtonClick treats
// as not chosen.
int ItemNumber(const ui::StringComboBox* box)
{
    return box->ItemIndex() < 0 ? 0 : int(reinterpret_cast<intptr_t>(box->ItemObject(box->ItemIndex())));
}

// A number printed by the C format with the user's decimal point, as FormatFixed prints.
QString WithUserDecimalPoint(const QString& text) { return ReplaceDecimalSeparator(text, QLocale().decimalPoint().at(0), u'.'); }

// Builds the comparison: a percent line, only when b is nonzero, then a sign and the absolute cost
// of the change. For example a=110 and b=100 give "+10.0 %" and then "+" with the cost.
QString ComparisonText(double a, double b, double costOfChange, const QString& currencySymbol)
{
    QString text;
    if (b != 0.0) {
        // nearbyint rounds halves to the even neighbour in the default rounding mode.
        const double percent = std::nearbyint((a - b) * 100.0 / b);
        // The percent is already a whole number, so the single decimal always prints as zero; 5.4
        // % prints as "+5.0 %".
        text += WithUserDecimalPoint(QString::asprintf("%+.1f %%\n", percent));
    }
    // The sign comes from comparing a and b, because costOfChange is passed as an absolute value;
    // equal values print '+'.
    text += a >= b ? u'+' : u'-';
    text += FormatValueUnit(costOfChange, currencySymbol, 2);
    return text;
}

} // namespace

// The quantity difference is truncated toward zero before it is priced. a=12.7 and b=10 price 2
// units, and a=9.5 and b=10 price 0 units, printed after '-'.
QString ReportComparisonText(double a, double b, double unitCost, const QString& currencySymbol)
{
    return ComparisonText(a, b, std::fabs(std::trunc(a - b)) * unitCost, currencySymbol);
}

// Costs are compared directly, with no truncation.
QString ReportCostComparisonText(double a, double b, const QString& currencySymbol)
{
    return ComparisonText(a, b, std::fabs(a - b), currencySymbol);
}

// The weighted difference is printed with a sign, rounded to whole kilograms, with a subscript
// markup tag for the reader.
QString ReportCO2Text(double a, double b, double factor)
{
    return WithUserDecimalPoint(
        QString::asprintf("%+.0f kg eq CO<sub>2</sub>", (a - b) * factor * 0.5310110450297366));
}

// Picks the axis label pattern so that values carry about three significant digits. For example 5
// gives "0.00", 250 gives "0" and 0.05 gives "0.000". Measure type 0 gets kWh and any other type
// gets m³.
QString TExportForm::AxisValuesFormat(double maximum, int32_t measureType)
{
    const double m = std::max(maximum, 0.0);
    // A zero or negative maximum gives exponent 0, so two decimals.
    const int e = m > 0.0 ? int(std::trunc(std::log10(m))) : 0;
    const int decimals = std::max(0, 2 - e);
    QString pattern = QStringLiteral("0");
    if (decimals > 0)
        pattern += u'.' + QString(decimals, u'0');
    return pattern + (measureType == 0 ? QStringLiteral(" kWh") : QStringLiteral(" m³"));
}

// Floors each share to tenths of a percent. The remainder up to 100 goes to the share that lost
// the most in flooring, so the shares sum to 100. For example costs 1, 1, 1 give 33.4, 33.3, 33.3,
// because ties keep the earliest index.
std::array<float, 3> TExportForm::ComputeCostShares(const std::array<double, 3>& costs, double total)
{
    // Single precision, as the shares are kept.
    std::array<float, 3> shares{};
    float rest = 100.0f;
    float largest = 0.0f;
    int taker = 0;
    if (total != 0.0) {
        for (int i = 0; i < 3; ++i) {
            const float p = float(costs[i] * 100.0 / total);
            shares[i] = float(std::floor(p * 10.0f) * 0.1f);
            // The strict comparison from 0 keeps the first of equal losses.
            if (p - shares[i] > largest) {
                largest = p - shares[i];
                taker = i;
            }
            rest -= shares[i];
        }
    }
    // With total 0 the loop is skipped, so share 0 gets the whole 100.
    shares[taker] += rest;
    return shares;
}

// Rebuilds every sum the general report prints. It produces per-type series and totals,
// electricity load slots, group values and costs, cost shares and the period text. Any failed read
// throws TPageError, leaving the members partly filled.
void TExportForm::CollectGeneralReport()
{
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    const int32_t kind = ReportMonthly ? 1 : 2;
    // Each type's series starts empty, ready for the loads' series to be added.
    for (int32_t q = 0; q < 3; ++q)
        QuantityConsumption[q] = TConsumption(kind, q);
    QuantityTotals = {};
    CostShares = {};
    LoadTotals = {};
    LoadNames = {};
    LoadMaximum = 0.0;
    std::array<double, 3> costs{};
    double totalCost = 0.0;
    int slot = 0;
    bool othersNamed = false;

    for (int i = 0; i < app.Loads.Count(); ++i) {
        const TLoad* load = app.Loads.Get(i);
        const int32_t q = LoadMeasureType(load->id);
        // A load of no measure type has no place in the sums.
        if (!load->visible || q < 0)
            continue;
        TConsumption series(kind, q);
        if (!load->ReadConsumption(ReportDate, series, nullptr))
            throw TPageError(QStringLiteral("Error reading loads consumption"));
        const double chosen = series.GetSum(0);
        const double previous = series.GetSum(1);
        QuantityConsumption[q].Add(series);
        QuantityTotals[q][0] += chosen;
        QuantityTotals[q][1] += previous;
        // Recomputed from the running type total on each load, so it ends as that type's whole
        // cost.
        costs[q] = QuantityTotals[q][0] * views::UnitCost(settings, q);
        // Adds the same load costs as costs[], so totalCost equals the sum of the three entries.
        totalCost += chosen * views::UnitCost(settings, q);
        // Only measure type 0, electricity, goes into the load slots.
        if (q != 0)
            continue;
        LoadTotals[slot][0] += chosen;
        LoadTotals[slot][1] += previous;
        // Covers both periods of every slot, for the loads chart axis.
        LoadMaximum = std::max({LoadMaximum, LoadTotals[slot][0], LoadTotals[slot][1]});
        // Each load before the last slot gets a slot of its own. Every later load adds into the
        // last slot, which is named Others. With three slots, loads A and B take slots 0 and 1,
        // while C, D and E share slot 2.
        if (slot + 1 < kLoadSlots) {
            LoadNames[slot] = load->DisplayName();
            ++slot;
        } else {
            LoadNames[slot] = UiText(QStringLiteral("Loads"), QStringLiteral("StandardLoadOthers"), QStringLiteral("Others"));
            othersNamed = true;
        }
    }
    // Becomes the loads data set's record count; slot alone already counts the named slots.
    LoadSlotCount = slot + (othersNamed ? 1 : 0);

    GroupValues.clear();
    GroupCosts.clear();
    GroupNames.clear();
    GroupMaximum = 0.0;
    // For each visible group, reads that group's share of each visible, typed load.
    for (int g = 0; g < app.MeasureGroups.Count(); ++g) {
        const TMeasureGroup* group = app.MeasureGroups.Get(g);
        if (!group->visible)
            continue;
        std::array<double, 3> values{};
        std::array<double, 2> groupCosts{};
        for (int i = 0; i < app.Loads.Count(); ++i) {
            const TLoad* load = app.Loads.Get(i);
            const int32_t q = LoadMeasureType(load->id);
            if (!load->visible || q < 0)
                continue;
            TConsumption series(kind, q);
            if (!group->ReadConsumption(ReportDate, load->id, series, nullptr))
                throw TPageError(QStringLiteral("Error reading groups consumption"));
            // Values hold only the chosen period, per type; costs hold both periods, summed across
            // types.
            values[q] += series.GetSum(0);
            groupCosts[0] += series.GetSum(0) * views::UnitCost(settings, q);
            groupCosts[1] += series.GetSum(1) * views::UnitCost(settings, q);
        }
        // Taken from costs, because the groups chart plots costs.
        GroupMaximum = std::max({GroupMaximum, groupCosts[0], groupCosts[1]});
        // The three vectors grow together, one entry per visible group, and are indexed by the
        // same record number.
        GroupValues.push_back(values);
        GroupCosts.push_back(groupCosts);
        GroupNames.push_back(group->name);
    }

    // Shares are worked out from the chosen period's costs only.
    CostShares = ComputeCostShares(costs, totalCost);
    ReportPeriodText =
        FormatPeriodDate(ReportDate.date(), ReportMonthly ? 1 : 2, MainForm().UiTexts().LanguageId());
}

// Validates the period and asks for a folder. It confirms replacing existing files once, then
// creates the general report and then the detailed one, inside RunWithOutcome.
void TExportForm::CreateButtonClick()
{
    const int month = ItemNumber(MonthComboBox);
    const int year = ItemNumber(YearComboBox);
    // No year, or a monthly report without a month, does nothing.
    if (year <= 0 || (MonthlyRadioButton->isChecked() && month <= 0))
        return;
    ReportMonthly = MonthlyRadioButton->isChecked();
    // A yearly report is dated 1 January of the year.
    ReportDate = QDateTime(QDate(year, ReportMonthly ? month : 1, 1), QTime(0, 0));

    QString folder;
    // Cancelling the folder choice ends the click; ReportFolder stays as it was.
    if (!m_folderChooser->ChooseFolder(this, UiText(kReports, QStringLiteral("SelectDirectory"),
                                                    QStringLiteral("Select the folder in which report will be saved")),
                                       ReportFolder, folder))
        return;
    ReportFolder = folder;

    // The general report's file first, then the detailed one's.
    const bool general = GeneralCheckBox->isChecked();
    // A detailed report is made only when at least one device is checked.
    const bool detailed = DetailedCheckBox->isChecked() && CheckedCount > 0;
    QStringList paths;
    const auto add = [&](const char* monthlyName, const char* yearlyName) {
        // Month and year are zero-padded to two and four digits; yearly names use the year only.
        const QString name = ReportMonthly ? QString::asprintf(monthlyName, month, year) : QString::asprintf(yearlyName, year);
        paths << QDir::toNativeSeparators(QDir(ReportFolder).filePath(name));
    };
    if (general)
        add("Monthly report %02d-%04d.pdf", "Yearly report %04d.pdf");
    if (detailed)
        add("Detailed monthly report %02d-%04d.pdf", "Detailed yearly report %04d.pdf");
    // One question covers every path; after Yes the loop stops.
    for (const QString& path : paths)
        if (QFileInfo::exists(path)) {
            // Only an explicit Yes replaces: a pop-up closed any other way creates nothing.
            const QString question = UiText(kReports, QStringLiteral("ConfirmOverwrite"),
                                            QStringLiteral("One or more file already exist.\nDo you want to replace them?"));
            if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo, question) != mrYes)
                return;
            break;
        }

    // Shows the success or error text; an exception from either report fills the error format's
    // %s.
    RunWithOutcome(kReports, QStringLiteral("Report successfully created"), QStringLiteral("An error occured creating report.\n%s"),
                   [&] {
                       const ui::WaitCursor hourglass;
                       if (general)
                           CreateGeneralReport(paths.takeFirst());
                       if (detailed)
                           CreateDetailedReport(paths.first());
                       return true;
                   });
}

} // namespace tolvane
