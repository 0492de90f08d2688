#pragma once

#include "tolvane/shell/FolderChooser.h"
#include "tolvane/shell/Page.h"

#include <QDate>
#include <QString>

#include <array>
#include <memory>

class QFile;
class QLabel;
class QPushButton;
class TConsumption;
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

// Indexed by measure type (0 electricity, 1 gas, 2 water): the fixed words of file names and report fields, and
// the words of the current language.
extern const std::array<QString, 3> QuantityKeys;
extern std::array<QString, 3> QuantityTexts;

// A measure group's series of one download, one per measure type.
struct TQConsumption {
    std::array<std::unique_ptr<TConsumption>, 3> series;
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

    // What tells the three families' downloads apart.
    struct TCsvFamily;

private:
    bool ExportCsv(const TCsvFamily& family, const QDate& downloadStart, const QDate& downloadEnd,
                   const QDate& queryStart, const QDate& queryEnd, int rateKind);
    // Checks or unchecks every item without running the check handler; the scroll position stays, no item stays
    // selected.
    void SetAllChecks(bool checked);

    std::unique_ptr<TFolderChooser> m_folderChooser;
    bool m_checkHandlerDetached = false;
};
