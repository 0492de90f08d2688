#pragma once

#include "platform/report/PreparedReport.h"
#include "tolvane/recording/Consumption.h"
#include "shared/ui/FileChooser.h"
#include "tolvane/shell/Page.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QFile;
namespace platform::report {
class Document;
class FieldValue;
class ReportObject;
} // namespace platform::report
class QLabel;
class QPushButton;
namespace ui {
class CalendarBox;
class CheckBox;
class ListBox;
class ListBoxItem;
class PathButton;
class RadioButton;
class StringComboBox;
class TabControl;
class TabItem;
class TabLayout;
} // namespace ui

namespace tolvane {

class TSensor;

// Indexed by measure type (0 electricity, 1 gas, 2 water): the fixed words of file names and report fields, and
// the words of the current language.
extern const std::array<QString, 3> QuantityKeys;
extern std::array<QString, 3> QuantityTexts;

// The reports' comparison of a chosen-period amount a with the previous one b: the change in percent (rounded half
// to even, one decimal, a line of its own, only when b is not 0), then the sign and the cost of the whole change
// times unitCost.
QString ReportComparisonText(double a, double b, double unitCost, const QString& currencySymbol);
// The same for two amounts of money: the change keeps its cents.
QString ReportCostComparisonText(double a, double b, const QString& currencySymbol);
// The change of CO2 emission of that change: factor is the gas energy per m³ for gas, 1 otherwise. Holds markup.
QString ReportCO2Text(double a, double b, double factor);

// A measure group's series of one download, one per measure type.
struct TQConsumption {
    std::array<std::unique_ptr<TConsumption>, 3> series;
};

// A checked device of the detailed report and its series of both periods.
struct TReportDevice {
    TSensor* sensor = nullptr;  // not owned
    std::unique_ptr<TConsumption> consumption;
    std::array<double, 2> totals{};  // chosen, previous period
};

// The export page: a list of devices, measure groups or loads to check, and two tabs the menu chooses between,
// "Data download" (CSV files of the recorded consumption) and "Reports".
class TExportForm : public TPage {
    Q_OBJECT
public:
    explicit TExportForm(TMainForm& mainForm);
    ~TExportForm() override;

    enum TFilter { fiDevices = 0, fiGroups = 1, fiLoads = 2 };
    enum TTab { tabDataDownload = 0, tabReports = 1 };

    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::ListBox* ListBox = nullptr;
    ui::CheckBox* AllCheckBox = nullptr;
    QLabel* AllLabel = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* DataDownloadTabItem = nullptr;
    ui::TabItem* ReportsTabItem = nullptr;
    ui::TabLayout* DataDownloadLayout = nullptr;
    ui::TabLayout* ReportsLayout = nullptr;

    ui::CalendarBox* StartDateCalendarBox = nullptr;
    ui::CalendarBox* EndDateCalendarBox = nullptr;
    ui::StringComboBox* RecordFrequencyComboBox = nullptr;
    ui::CheckBox* CreateCostFileCheckBox = nullptr;
    ui::PathButton* DownloadButton = nullptr;
    QLabel* StartDateLabel = nullptr;
    QLabel* EndDateLabel = nullptr;
    QLabel* RecordFrequencyLabel = nullptr;
    QLabel* CreateCostFileLabel = nullptr;

    ui::CheckBox* GeneralCheckBox = nullptr;
    ui::CheckBox* DetailedCheckBox = nullptr;
    ui::RadioButton* MonthlyRadioButton = nullptr;
    ui::RadioButton* YearlyRadioButton = nullptr;
    ui::StringComboBox* MonthComboBox = nullptr;
    ui::StringComboBox* YearComboBox = nullptr;
    QLabel* TypeLabel = nullptr;
    QLabel* GeneralLabel = nullptr;
    QLabel* DetailedLabel = nullptr;
    QLabel* PeriodLabel = nullptr;
    QLabel* MonthlyLabel = nullptr;
    QLabel* YearlyLabel = nullptr;
    QLabel* MonthYearLabel = nullptr;
    QLabel* YearLabel = nullptr;
    QPushButton* CreateButton = nullptr;

    int CheckedCount = 0;
    QString DownloadFolder;

    // The report state: filled by each report run, kept after it.
    static constexpr int kLoadSlots = 14;
    QString ReportFolder;
    bool ReportMonthly = true;
    QDateTime ReportDate;  // the first day of the chosen month or year, at midnight
    QString ReportPeriodText;
    std::array<TConsumption, 3> QuantityConsumption;
    std::array<std::array<double, 2>, 3> QuantityTotals{};  // by measure type: chosen, previous period
    std::array<float, 3> CostShares{};
    std::array<std::array<double, 2>, kLoadSlots> LoadTotals{};
    std::array<QString, kLoadSlots> LoadNames;
    int LoadSlotCount = 0;
    double LoadMaximum = 0.0;
    // One slot per visible measure group.
    std::vector<std::array<double, 3>> GroupValues;
    std::vector<std::array<double, 2>> GroupCosts;
    std::vector<QString> GroupNames;
    double GroupMaximum = 0.0;

    // The two report templates, built with the page, and the one PDF export of both.
    std::unique_ptr<platform::report::Document> GeneralReport;
    std::unique_ptr<platform::report::Document> DetailedReport;
    platform::report::PdfExportFilter PdfExport;

    // The menu's choice: 0 data download, 1 reports.
    void SelectTab(int index);
    void PrepareFromMenu(int choice) override { SelectTab(choice); }

    void FormCreate() override;
    void FormShow() override;
    void LoadTexts() override;

    void TabControlChange();
    void FilterComboBoxChange();
    void AddListItem(void* object);
    int ListBoxCompare(const ui::ListBoxItem* item1, const ui::ListBoxItem* item2) const;
    void ListBoxChangeCheck();
    void AllCheckBoxChange(bool byUser);
    void DownloadEditControlsChange();
    void ReportEditControlsChange(QObject* sender);
    void PeriodRadioButtonChange();

    void DownloadButtonClick();
    // One family's download over [downloadStart, downloadEnd) written from the rows of [queryStart, queryEnd),
    // all whole local days. False when the user declined to replace existing files; failures throw
    // std::runtime_error with the message to show.
    bool ExportDevicesCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                          const QDate& queryEnd, int rateKind);
    bool ExportGroupsCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                         const QDate& queryEnd, int rateKind);
    bool ExportLoadsCsv(const QDate& downloadStart, const QDate& downloadEnd, const QDate& queryStart,
                        const QDate& queryEnd, int rateKind);

    // Per file k below count: [k][0] the value file, [k][1] the cost file.
    using TFileTable = std::array<std::array<std::unique_ptr<QFile>, 2>, 3>;
    using TTextTable = std::array<std::array<QString, 2>, 3>;
    // Creates the files of the measure types with columns (cost files when the box is checked), each with its
    // byte-order mark and header line. False when the user declined to replace existing files.
    bool CreateCsvFiles(const char* fileNameFormat, int count, TFileTable& files, TTextTable& paths,
                        const TTextTable& headers, const std::array<int, 3>& columnCounts);

    void SetFolderChooser(std::unique_ptr<TFolderChooser> chooser);

    // The detailed report: the checked devices' costs, then a section per device.
    std::array<double, 2> SelectedCosts{};  // chosen, previous period
    std::vector<TReportDevice> ReportDevices;  // filled only while the detailed report is prepared
    QString DetailedPeriodText;
    // The before-print handler of DetailedReport and its data sets.
    void DetailedReportBeforePrint(platform::report::ReportObject& object);
    platform::report::FieldValue DetailedDataSetGetValue(const QString& field) const;
    platform::report::FieldValue SelectedDataSetGetValue(const QString& field) const;
    platform::report::FieldValue SensorDataSetGetValue(const QString& field) const;
    platform::report::FieldValue SensorDataSet1GetValue(const QString& field) const;
    platform::report::FieldValue SensorDataSet2GetValue(const QString& field) const;

    // The label pattern of a chart's value axis up to maximum: "0" with 2 - (its decimal exponent) decimals, and
    // the unit of the measure type.
    static QString AxisValuesFormat(double maximum, int32_t measureType);
    // Shares in percent of the three chosen-period costs in total: one decimal each, truncated, the rest up to 100
    // going to the share that lost most (the first of equal ones); 100, 0, 0 when total is 0.
    static std::array<float, 3> ComputeCostShares(const std::array<double, 3>& costs, double total);
    // The general report's sums for ReportMonthly and ReportDate: every visible load into its measure type and its
    // load slot (13 named, the 14th "Others" gathering the rest), every visible group per measure type with its
    // costs, the cost shares and the period text. A failed read throws TPageError.
    void CollectGeneralReport();

    // Writes the chosen reports into a folder the user picks.
    void CreateButtonClick();
    // Prepare a report for the chosen period and write it as a PDF file; failures throw with the text to show.
    void CreateGeneralReport(const QString& path);
    void CreateDetailedReport(const QString& path);
    // Called for every object of the general report before it prints.
    void GeneralReportBeforePrint(platform::report::ReportObject& object);
    // The general report's data sets: the value of a field in the current record.
    platform::report::FieldValue GeneralDataSetGetValue(const QString& field) const;
    platform::report::FieldValue OverallDataSetGetValue(const QString& field) const;
    platform::report::FieldValue QuantityDataSet1GetValue(const QString& field) const;
    platform::report::FieldValue QuantityDataSet2GetValue(const QString& field) const;
    platform::report::FieldValue LoadsDataSetGetValue(const QString& field) const;
    platform::report::FieldValue GroupsDataSetGetValue(const QString& field) const;

    // What tells the three families' downloads apart.
    struct TCsvFamily;

private:
    std::unique_ptr<platform::report::Document> BuildGeneralReport();
    // The hint line cleared, then body: the section's "OK" text in the hint line once it reports done, or the
    // section's "Error" text with the failure's message in a pop-up (English defaults done and error).
    void RunWithOutcome(const QString& section, const QString& done, const QString& error,
                        const std::function<bool()>& body);
    bool ExportCsv(const TCsvFamily& family, const QDate& downloadStart, const QDate& downloadEnd,
                   const QDate& queryStart, const QDate& queryEnd, int rateKind);
    // Checks or unchecks every item without running the check handler; the scroll position stays, no item stays
    // selected.
    void SetAllChecks(bool checked);

    // The detailed report's bands, data sets and handlers.
    std::unique_ptr<platform::report::Document> BuildDetailedReport();
    const TReportDevice* CurrentReportDevice() const;

    std::unique_ptr<TFolderChooser> m_folderChooser;
    bool m_checkHandlerDetached = false;
};

} // namespace tolvane
