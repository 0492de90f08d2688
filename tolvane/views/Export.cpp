/*
 * Runs the export page: a filtered list of devices, groups or loads beside two tabs, data download
 * and reports. The constructor builds the controls and both report documents and wires the
 * signals. FormCreate sets default dates and periods, LoadTexts translates the captions, and
 * FormShow resets the filter so the list is rebuilt. Check changes in the list are counted into
 * CheckedCount, which, together with the dates or the chosen period, decides whether Download or
 * Create is enabled. On the reports tab the list always shows devices, whatever the filter says.
 * RunWithOutcome wraps an action with a hint on success or an error dialog.
 */
#include "tolvane/views/Export.h"

#include "platform/Clock.h"
#include "platform/LanguageIds.h"
#include "platform/report/ReportDocument.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/views/ReportTemplate.h"

#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace tolvane {

// English keys for the three quantities. QuantityTexts starts as a copy and is replaced by
// translated texts in each LoadTexts.
const std::array<QString, 3> QuantityKeys = {QStringLiteral("Electricity"), QStringLiteral("Gas"),
                                             QStringLiteral("Water")};
std::array<QString, 3> QuantityTexts = QuantityKeys;

namespace {

const QString kDownload = QStringLiteral("Data download");
const QString kReports = QStringLiteral("Reports");

// The year box lists years from 2010 up to the current year, but never beyond 2030.
constexpr int kFirstYear = 2010;
constexpr int kLastYear = 2030;
// Where the year box stands beside the month box, and alone in the month box's place.
constexpr int kYearBoxBesideMonth = 365;
constexpr int kYearBoxAlone = 205;

// The local date from the platform clock. It sets the default dates and the upper bound for both
// the download range and the report month.
QDate Today() { return platform::currentClock().localNow().date(); }

// A strict "less" order as the list's three-way comparison.
template <typename T, typename Less>
int ThreeWay(const T* a, const T* b, Less less)
{
    // Turns a strict "less" into -1, 1 or 0. For example, when less(a, b) is true the result is
    // -1, and when neither less(a, b) nor less(b, a) holds the items count as equal.
    return less(a, b) ? -1 : less(b, a) ? 1 : 0;
}

// A LabelStyle caption in Arial 16. Its English text is replaced when LoadTexts runs.
QLabel* Caption(QWidget* parent, const char16_t* name, const QRect& place, const char16_t* text)
{
    QLabel* label = MakeLabel(parent, QString::fromUtf16(name), QStringLiteral("LabelStyle"), place);
    ui::SetFont(label, QStringLiteral("Arial"), 16);
    label->setText(QString::fromUtf16(text));
    return label;
}

// Creates a control of type T with no style name and sets its font to Arial 16.
template <typename T>
T* Field(QWidget* parent, const char16_t* name, const QRect& place)
{
    T* control = MakeControl<T>(parent, QString::fromUtf16(name), QString(), place);
    ui::SetFont(control, QStringLiteral("Arial"), 16);
    return control;
}

} // namespace

// The hint line is created first and GeneralReport is built before the controls. DetailedReport is
// built after them. Both documents exist before FormCreate sets their footer logos.
TExportForm::TExportForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ExportForm"), QStringLiteral("RootViewStyle"), THeader::Standard),
      m_folderChooser(std::make_unique<TDialogFolderChooser>())
{
    CreateHintLine();
    GeneralReport = BuildGeneralReport();
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelTitleStyle"),
                               {11, 126, 240, 44});
    ui::SetFont(LeftTitleLabel, QStringLiteral("Arial"), 24);
    LeftTitleLabel->setText(QStringLiteral("Devices"));
    FilterComboBox = Field<ui::StringComboBox>(vgScene, u"FilterComboBox", {15, 134, 200, 30});
    for (const char* text : {"Devices", "Groups", "Loads"})
        FilterComboBox->AddItem(QString::fromLatin1(text));
    AllCheckBox = MakeControl<ui::CheckBox>(vgScene, QStringLiteral("AllCheckBox"), QString(), {255, 134, 24, 30});
    AllLabel = Caption(vgScene, u"AllLabel", {281, 134, 55, 30}, u"all");
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 180, 321, 414});
    ListBox->SetItemHeight(40);
    ListBox->SetShowCheckboxes(true);

    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {390, 126, 478, 470});
    DataDownloadTabItem = TabControl->AddTab(QStringLiteral("DataDownloadTabItem"), QStringLiteral("Data download"),
                                             QStringLiteral("DataDownloadLayout"),
                                             QStringLiteral("TabItemHiddenStyle"));
    ReportsTabItem = TabControl->AddTab(QStringLiteral("ReportsTabItem"), QStringLiteral("Reports"),
                                        QStringLiteral("ReportsLayout"), QStringLiteral("TabItemHiddenStyle"));
    for (ui::TabItem* item : {DataDownloadTabItem, ReportsTabItem})
        item->setEnabled(false);
    DataDownloadLayout = DataDownloadTabItem->ItemLayout();
    ReportsLayout = ReportsTabItem->ItemLayout();

    QWidget* download = DataDownloadLayout;
    StartDateLabel = Caption(download, u"StartDateLabel", {10, 54, 190, 30}, u"From :");
    StartDateCalendarBox = Field<ui::CalendarBox>(download, u"StartDateCalendarBox", {205, 54, 160, 30});
    EndDateLabel = Caption(download, u"EndDateLabel", {10, 98, 190, 30}, u"To :");
    EndDateCalendarBox = Field<ui::CalendarBox>(download, u"EndDateCalendarBox", {205, 98, 160, 30});
    RecordFrequencyLabel = Caption(download, u"RecordFrequencyLabel", {10, 142, 190, 30}, u"Sample rate :");
    RecordFrequencyComboBox = Field<ui::StringComboBox>(download, u"RecordFrequencyComboBox", {205, 142, 160, 30});
    for (const char* text : {"15 minutes", "1 hour", "1 day", "1 month"})
        RecordFrequencyComboBox->AddItem(QString::fromLatin1(text));
    CreateCostFileLabel = Caption(download, u"CreateCostFileLabel", {10, 186, 190, 30}, u"Create cost file :");
    CreateCostFileCheckBox = Field<ui::CheckBox>(download, u"CreateCostFileCheckBox", {205, 186, 24, 30});
    DownloadButton = MakeControl<ui::PathButton>(download, QStringLiteral("DownloadButton"),
                                                 QStringLiteral("ButtonStyle"), {345, 418, 125, 28});
    DownloadButton->setText(QStringLiteral("Download"));

    QWidget* reports = ReportsLayout;
    TypeLabel = Caption(reports, u"TypeLabel", {10, 54, 190, 30}, u"Type :");
    GeneralCheckBox = Field<ui::CheckBox>(reports, u"GeneralCheckBox", {205, 54, 24, 30});
    GeneralLabel = Caption(reports, u"GeneralLabel", {232, 54, 230, 30}, u"General");
    DetailedCheckBox = Field<ui::CheckBox>(reports, u"DetailedCheckBox", {205, 90, 24, 30});
    DetailedLabel = Caption(reports, u"DetailedLabel", {232, 90, 230, 30}, u"Detailed");
    PeriodLabel = Caption(reports, u"PeriodLabel", {10, 142, 190, 30}, u"Period :");
    MonthlyRadioButton = new ui::RadioButton(QStringLiteral("Period"), reports);
    PlaceControl(MonthlyRadioButton, QStringLiteral("MonthlyRadioButton"), QString(), {205, 142, 24, 30});
    MonthlyLabel = Caption(reports, u"MonthlyLabel", {232, 142, 230, 30}, u"Monthly");
    YearlyRadioButton = new ui::RadioButton(QStringLiteral("Period"), reports);
    PlaceControl(YearlyRadioButton, QStringLiteral("YearlyRadioButton"), QString(), {205, 178, 24, 30});
    YearlyLabel = Caption(reports, u"YearlyLabel", {232, 178, 230, 30}, u"Yearly");
    // The two captions share one place; PeriodRadioButtonChange shows only the one that fits the
    // chosen period.
    MonthYearLabel = Caption(reports, u"MonthYearLabel", {10, 230, 190, 30}, u"Month/Year :");
    YearLabel = Caption(reports, u"YearLabel", {10, 230, 190, 30}, u"Year : ");
    // The month box takes the place that the year box moves into when the yearly period is chosen
    // and the month box is hidden.
    MonthComboBox = Field<ui::StringComboBox>(reports, u"MonthComboBox", {kYearBoxAlone, 230, 150, 30});
    YearComboBox = Field<ui::StringComboBox>(reports, u"YearComboBox", {kYearBoxBesideMonth, 230, 100, 30});
    CreateButton = MakeButton(reports, QStringLiteral("CreateButton"), QStringLiteral("ButtonStyle"),
                              {345, 418, 125, 28}, QStringLiteral("Create"));

    DetailedReport = BuildDetailedReport();

    connect(TabControl, &ui::TabControl::Changed, this, [this] { TabControlChange(); });
    connect(FilterComboBox, &ui::StringComboBox::Changed, this, [this] { FilterComboBoxChange(); });
    // While SetAllChecks flips every item, the check handler is skipped. The count is then redone
    // once by the caller instead of once per item.
    connect(ListBox, &ui::ListBox::CheckChanged, this, [this] {
        if (!m_checkHandlerDetached)
            ListBoxChangeCheck();
    });
    connect(AllCheckBox, &ui::CheckBox::Changed, this, [this](bool byUser) { AllCheckBoxChange(byUser); });
    connect(StartDateCalendarBox, &ui::CalendarBox::Changed, this, [this] { DownloadEditControlsChange(); });
    connect(EndDateCalendarBox, &ui::CalendarBox::Changed, this, [this] { DownloadEditControlsChange(); });
    connect(RecordFrequencyComboBox, &ui::StringComboBox::Changed, this, [this] { DownloadEditControlsChange(); });
    connect(DownloadButton, &QPushButton::clicked, this, [this] { DownloadButtonClick(); });
    // Each box is passed as the sender, because ReportEditControlsChange clears the list only when
    // the sender is DetailedCheckBox.
    for (ui::StringComboBox* box : {MonthComboBox, YearComboBox})
        connect(box, &ui::StringComboBox::Changed, this, [this, box] { ReportEditControlsChange(box); });
    for (ui::CheckBox* box : {GeneralCheckBox, DetailedCheckBox})
        connect(box, &ui::CheckBox::Changed, this, [this, box] { ReportEditControlsChange(box); });
    for (ui::RadioButton* button : {MonthlyRadioButton, YearlyRadioButton})
        connect(button, &ui::RadioButton::Changed, this, [this] { PeriodRadioButtonChange(); });
    connect(CreateButton, &QPushButton::clicked, this, [this] { CreateButtonClick(); });
    connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
    connect(HomeButton, &QPushButton::clicked, this, [this] { HomeButtonClick(); });
    connect(LogoutButton, &QPushButton::clicked, this, [this] { LogoutButtonClick(); });
}

TExportForm::~TExportForm() = default;

// Clears the hint before running body. A true result shows the section's OK text, and a false
// result leaves the hint empty. A TPageError or std::exception becomes an error dialog that
// carries the exception's text; any other exception propagates to the caller.
void TExportForm::RunWithOutcome(const QString& section, const QString& done, const QString& error,
                                 const std::function<bool()>& body)
{
    ShowHintLine(QString(), true);
    QString failure;
    try {
        if (body())
            ShowHintLine(UiText(section, QStringLiteral("OK"), done), true);
        return;
    } catch (const TPageError& e) {
        failure = e.Text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    MainForm().MessageDialog(mtError, mbOK, UiFormat(section, QStringLiteral("Error"), error, failure));
}

void TExportForm::SetFolderChooser(std::unique_ptr<TFolderChooser> chooser) { m_folderChooser = std::move(chooser); }

// The defaults are yesterday for both download dates, the first sample rate, only the General
// report, the monthly period and the previous month.
void TExportForm::FormCreate()
{
    const QDate today = Today();
    StartDateCalendarBox->setDate(today.addDays(-1));
    EndDateCalendarBox->setDate(today.addDays(-1));
    RecordFrequencyComboBox->SetItemIndex(0);

    GeneralCheckBox->setChecked(true);
    DetailedCheckBox->setChecked(false);
    MonthlyRadioButton->setChecked(true);
    MonthComboBox->Clear();
    for (int month = 1; month <= 12; ++month)
        MonthComboBox->AddItem(QString::number(month), reinterpret_cast<const void*>(intptr_t(month)));
    YearComboBox->Clear();
    const int lastYear = std::min(today.year(), kLastYear);
    for (int year = kFirstYear; year <= lastYear; ++year)
        YearComboBox->AddItem(QString::number(year), reinterpret_cast<const void*>(intptr_t(year)));
    // In January, for example, the previous month is December of the year before, which gives
    // month index 11 and year index that year minus 2010.
    const QDate previous = today.addMonths(-1);
    MonthComboBox->SetItemIndex(previous.month() - 1);
    // After the list's last year the last listed year stays chosen.
    YearComboBox->SetItemIndex(std::clamp(previous.year() - kFirstYear, 0, YearComboBox->count() - 1));
    // This places the year box and sets the Create button for the default period.
    PeriodRadioButtonChange();

    // Without a readable logo the reports are printed without one.
    const QImage logo = reports::ReadReportLogo();
    for (platform::report::Document* report : {GeneralReport.get(), DetailedReport.get()})
        if (report)
            reports::SetFooterLogo(*report, logo);
    // The pie's slices carry their percentage in bold.
    if (auto* pie = GeneralReport->find<platform::report::ChartObject>(QStringLiteral("OverallChart")))
        pie->chart.markFont = {QStringLiteral("Arial"), 19, true, Qt::black};
}

// The base texts load first. Each fallback English text matches the caption set in the
// constructor, so an untranslated key leaves the caption unchanged.
void TExportForm::LoadTexts()
{
    TPage::LoadTexts();
    const auto text = [](const QString& section, const char16_t* key, const char16_t* english) {
        return UiText(section, QString::fromUtf16(key), QString::fromUtf16(english));
    };
    FilterComboBox->SetItemText(0, text(kDownload, u"Sensors", u"Devices"));
    FilterComboBox->SetItemText(1, text(kDownload, u"Groups", u"Groups"));
    FilterComboBox->SetItemText(2, text(kDownload, u"Loads", u"Loads"));
    RecordFrequencyComboBox->SetItemText(0, text(kDownload, u"Frequency 15 min", u"15 minutes"));
    RecordFrequencyComboBox->SetItemText(1, text(kDownload, u"Frequency 1 hour", u"1 hour"));
    RecordFrequencyComboBox->SetItemText(2, text(kDownload, u"Frequency 1 day", u"1 day"));
    RecordFrequencyComboBox->SetItemText(3, text(kDownload, u"Frequency 1 month", u"1 month"));
    AllLabel->setText(text(kDownload, u"AllItems", u"all"));
    TabControl->SetItemText(tabDataDownload, text(kDownload, u"HeaderTitle", u"Data download"));
    StartDateLabel->setText(text(kDownload, u"StartDate", u"From :"));
    EndDateLabel->setText(text(kDownload, u"EndDate", u"To :"));
    CreateCostFileLabel->setText(text(kDownload, u"CreateCostFile", u"Create cost file :"));
    RecordFrequencyLabel->setText(text(kDownload, u"RecordFrequency", u"Sample rate :"));
    DownloadButton->setText(text(kDownload, u"DownloadButton", u"Download"));
    TabControl->SetItemText(tabReports, text(kReports, u"HeaderTitle", u"Reports"));
    LeftTitleLabel->setText(text(kReports, u"LeftTitle", u"Devices"));
    TypeLabel->setText(text(kReports, u"Type", u"Type :"));
    GeneralLabel->setText(text(kReports, u"TypeGeneral", u"General"));
    DetailedLabel->setText(text(kReports, u"TypeDetailed", u"Detailed"));
    PeriodLabel->setText(text(kReports, u"Period", u"Period :"));
    MonthlyLabel->setText(text(kReports, u"PeriodMonthly", u"Monthly"));
    YearlyLabel->setText(text(kReports, u"PeriodYearly", u"Yearly"));
    MonthYearLabel->setText(text(kReports, u"MonthYear", u"Month/Year :"));
    YearLabel->setText(text(kReports, u"Year", u"Year : "));
    CreateButton->setText(text(kReports, u"CreateButton", u"Create"));
    const QString summary = QStringLiteral("Summary");
    QuantityTexts = {text(summary, u"QuantityElectricity", u"Electricity"), text(summary, u"QuantityGas", u"Gas"),
                     text(summary, u"QuantityWater", u"Water")};

    // If the UI language maps to no locale, the default QLocale names the months. Item i shows
    // month i + 1.
    const QLocale locale =
        platform::localeForLanguageId(MainForm().UiTexts().LanguageId()).value_or(QLocale());
    for (int i = 0; i < MonthComboBox->count(); ++i)
        MonthComboBox->SetItemText(i, locale.standaloneMonthName(i + 1, QLocale::LongFormat));
    if (const ui::TabItem* active = TabControl->ActiveItem())
        HeaderTitleLabel->setText(active->text());
}

// Switches the tab, applies the tab-dependent header and filter visibility at once, and clears the
// hint.
void TExportForm::SelectTab(int index)
{
    TabControl->SetItemIndex(index);
    TabControlChange();
    ShowHintLine(QString(), true);
}

void TExportForm::TabControlChange()
{
    if (const ui::TabItem* active = TabControl->ActiveItem())
        HeaderTitleLabel->setText(active->text());
    // On the reports tab the filter is hidden and forced back to devices, matching the list, which
    // shows devices on that tab anyway.
    const bool download = TabControl->ItemIndex() == tabDataDownload;
    FilterComboBox->setVisible(download);
    if (!download) {
        // The list is rebuilt when the page is shown; switching the filter here must not rebuild it.
        const QSignalBlocker detached(FilterComboBox);
        FilterComboBox->SetItemIndex(fiDevices);
    }
    LeftTitleLabel->setVisible(!download);
}

// Setting -1 first makes the index always change, so the Changed handler rebuilds the list on
// every show, even when devices was already chosen.
void TExportForm::FormShow()
{
    FilterComboBox->SetItemIndex(-1);
    FilterComboBox->SetItemIndex(fiDevices);
}

// Rebuilds the list between BeginUpdate and EndUpdate, reading each collection under its read
// lock. It then enables the all box only if the list has entries and recounts the checks.
void TExportForm::FilterComboBoxChange()
{
    ListBox->BeginUpdate();
    ListBox->Clear();
    global::TAppContext& app = MainForm().App();
    const int filter = FilterComboBox->ItemIndex();
    if (filter == fiDevices || TabControl->ItemIndex() == tabReports) {
        // The gateway list's lock stays held while each gateway's own lock is taken in turn for
        // its sensors.
        platform::ReadLockGuard listGuard(app.Gateways.lock);
        for (int g = 0; g < app.Gateways.Count(); ++g) {
            TGateway* gateway = app.Gateways.Get(g);
            platform::ReadLockGuard gatewayGuard(gateway->lock);
            for (int s = 0; s < gateway->SensorCount(); ++s)
                AddListItem(gateway->GetSensor(s));
        }
    } else if (filter == fiGroups) {
        platform::ReadLockGuard guard(app.MeasureGroups.lock);
        for (int i = 0; i < app.MeasureGroups.Count(); ++i)
            if (app.MeasureGroups.Get(i)->visible)
                AddListItem(app.MeasureGroups.Get(i));
    } else if (filter == fiLoads) {
        platform::ReadLockGuard guard(app.Loads.lock);
        for (int i = 0; i < app.Loads.Count(); ++i) {
            TLoad* load = app.Loads.Get(i);
            // Hidden loads and the kLoadOthers load are left out of the list.
            if (load->visible && load->id != kLoadOthers)
                AddListItem(load);
        }
    }
    ListBox->EndUpdate();
    AllCheckBox->setEnabled(ListBox->Count() > 0);
    ListBoxChangeCheck();
}

// The Tag holds the raw object pointer. Its type is chosen by the same test that
// FilterComboBoxChange and ListBoxCompare use, so all three must stay in step.
void TExportForm::AddListItem(void* object)
{
    const bool devices = FilterComboBox->ItemIndex() == fiDevices || TabControl->ItemIndex() == tabReports;
    QString text;
    if (devices)
        text = static_cast<TSensor*>(object)->name;
    else if (FilterComboBox->ItemIndex() == fiGroups)
        text = static_cast<TMeasureGroup*>(object)->name;
    else
        text = static_cast<TLoad*>(object)->DisplayName();
    // The list stays in ListBoxCompare's order: each entry is placed once its Tag tells what it shows.
    auto* item = new ui::ListBoxItem(ListBox);
    item->SetText(text);
    ui::SetTag(item, reinterpret_cast<intptr_t>(object));
    item->SetStyleName(QStringLiteral("ListItemExportStyle"));
    item->SetFittedBinding(QStringLiteral("name"), text);
    ui::PlaceInOrder(item, [this](const ui::ListBoxItem* a, const ui::ListBoxItem* b) { return ListBoxCompare(a, b); });
}

// Sorts by name for sensors and groups and by CompareLoads for loads, reading each item back from
// its Tag.
int TExportForm::ListBoxCompare(const ui::ListBoxItem* item1, const ui::ListBoxItem* item2) const
{
    if (FilterComboBox->ItemIndex() == fiDevices || TabControl->ItemIndex() == tabReports)
        return ThreeWay(ui::TagObject<const TSensor>(item1), ui::TagObject<const TSensor>(item2),
                        CompareSensorsByName);
    if (FilterComboBox->ItemIndex() == fiGroups)
        return ThreeWay(ui::TagObject<const TMeasureGroup>(item1), ui::TagObject<const TMeasureGroup>(item2),
                        CompareMeasureGroupsByName);
    return ThreeWay(ui::TagObject<const TLoad>(item1), ui::TagObject<const TLoad>(item2), CompareLoads);
}

// Counts the checked items. The all box is checked when every item is checked, which is also the
// case for an empty list (0 equals 0). The count then drives the Download button, or the Detailed
// box and the Create button.
void TExportForm::ListBoxChangeCheck()
{
    CheckedCount = 0;
    for (int i = 0; i < ListBox->Count(); ++i)
        CheckedCount += ListBox->ItemAt(i)->IsChecked() ? 1 : 0;
    AllCheckBox->setChecked(CheckedCount == ListBox->Count());
    if (TabControl->ItemIndex() == tabDataDownload) {
        DownloadEditControlsChange();
    } else {
        // Detailed is unchecked only when nothing is checked. So even if this fires
        // ReportEditControlsChange with DetailedCheckBox as sender, its clearing branch does not
        // run.
        DetailedCheckBox->setChecked(CheckedCount > 0);
        ReportEditControlsChange(this);
    }
}

// Keeps the scroll position across the change and clears the current item.
void TExportForm::SetAllChecks(bool checked)
{
    const int scroll = ListBox->VScrollPos();
    m_checkHandlerDetached = true;
    for (int i = 0; i < ListBox->Count(); ++i)
        ListBox->ItemAt(i)->SetChecked(checked);
    m_checkHandlerDetached = false;
    ListBox->SetItemIndex(-1);
    ListBox->SetVScrollPos(scroll);
}

void TExportForm::AllCheckBoxChange(bool byUser)
{
    // The box's own updates from ListBoxChangeCheck are not the user's.
    if (!byUser)
        return;
    SetAllChecks(AllCheckBox->isChecked());
    ListBoxChangeCheck();
}

void TExportForm::DownloadEditControlsChange()
{
    const QDate from = StartDateCalendarBox->date();
    const QDate to = EndDateCalendarBox->date();
    // With the default dates of yesterday to yesterday, the button is enabled as soon as one item
    // is checked.
    DownloadButton->setEnabled(CheckedCount > 0 && from <= to && to <= Today());
}

// Unchecking Detailed clears every list check. The all box then follows the same empty-list rule
// as ListBoxChangeCheck.
void TExportForm::ReportEditControlsChange(QObject* sender)
{
    if (sender == DetailedCheckBox && !DetailedCheckBox->isChecked() && CheckedCount > 0) {
        SetAllChecks(false);
        CheckedCount = 0;
        AllCheckBox->setChecked(ListBox->Count() == 0);
    }
    const bool reportChosen = GeneralCheckBox->isChecked() || (CheckedCount > 0 && DetailedCheckBox->isChecked());
    bool periodChosen = YearlyRadioButton->isChecked();
    // A month counts as chosen once its first day is before today. The current month therefore
    // qualifies from its second day on, and a later month never does.
    if (!periodChosen && MonthComboBox->ItemIndex() >= 0 && YearComboBox->ItemIndex() >= 0) {
        const int month = int(reinterpret_cast<intptr_t>(MonthComboBox->ItemObject(MonthComboBox->ItemIndex())));
        const int year = int(reinterpret_cast<intptr_t>(YearComboBox->ItemObject(YearComboBox->ItemIndex())));
        periodChosen = QDate(year, month, 1) < Today();
    }
    CreateButton->setEnabled(reportChosen && periodChosen);
}

void TExportForm::PeriodRadioButtonChange()
{
    const bool monthly = MonthlyRadioButton->isChecked();
    MonthYearLabel->setVisible(monthly);
    MonthComboBox->setVisible(monthly);
    YearLabel->setVisible(!monthly);
    // The year box moves to x 365 beside the month box, or to 205 when it stands alone.
    YearComboBox->move(monthly ? kYearBoxBesideMonth : kYearBoxAlone, YearComboBox->y());
    // The sender is a radio button, never DetailedCheckBox, so this call never clears the list
    // checks.
    ReportEditControlsChange(monthly ? MonthlyRadioButton : YearlyRadioButton);
}

} // namespace tolvane
