#pragma once

#include "dravik/app/FwUpgrad.h"
#include "dravik/app/Page.h"
#include "dravik/field/FieldStruct.h"

#include <array>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTextBrowser;
namespace ui {
class CalloutPanel;
class CheckBox;
class CommandCheckBox;
class Layout;
class Panel;
class SpinBox;
class TabControl;
class TabItem;
class TabLayout;
}

namespace dravik {

class TModule;

// The main menu ("MenuForm"): a tab control without headers holding the main tab (Software configuration,
// System configuration, View, Errors), the system configuration tab (the USB procedures and the project's
// manual edit, import and export) and the two tabs of the USB import wizard. Buttons lead to pages found by form
// name; a button whose page is not built in does nothing.
class TMenuForm : public TPage {
    Q_OBJECT
public:
    explicit TMenuForm(TMainForm& mainForm);
    ~TMenuForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* MainTabItem = nullptr;
    ui::TabItem* SystemCfgTabItem = nullptr;
    ui::TabItem* UsbImportTabItem = nullptr;
    ui::TabItem* UsbAddressingTabItem = nullptr;
    ui::TabLayout* MainLayout = nullptr;
    ui::TabLayout* SystemCfgLayout = nullptr;
    ui::TabLayout* UsbImportLayout = nullptr;
    ui::TabLayout* UsbAddressingLayout = nullptr;
    // The publisher's logo of the root style, shown on the main and system configuration tabs.
    QLabel* PublisherLogo = nullptr;

    QPushButton* SoftwareCfgButton = nullptr;
    QPushButton* SystemCfgButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* AlarmsButton = nullptr;
    QLabel* OnlineTitleLabel = nullptr;
    QPushButton* UsbImportButton = nullptr;
    QPushButton* EditOnlineButton = nullptr;
    QPushButton* LinksConfigButton = nullptr;
    QLabel* OfflineTitleLabel = nullptr;
    QPushButton* EditOfflineButton = nullptr;
    QPushButton* FileImportButton = nullptr;
    QPushButton* FileExportButton = nullptr;

    // The USB wizard's state: 0 import, 1 online edit writing the project to the field, 2 online edit keeping the
    // field's configuration; the field structure it read, the firmware records its last version read offered for
    // upgrade, and the links read at the end of an import.
    int WizardMode = 0;
    TModuleFieldStructure FieldStructure;
    int FirmwareOfferCount = 0;
    TFieldLinks FieldLinks;

    // The controls of one wizard tab; the two tabs share names after their prefix ("UsbImport", "UsbAddressing").
    struct TWizardTab {
        QString Prefix;
        QLabel* ResultLabel1 = nullptr;   // summary
        QLabel* ResultLabel2 = nullptr;   // message
        QScrollArea* ScrollBox = nullptr;
        ui::Panel* TablePanel = nullptr;
        QLabel* TableTitleLabel = nullptr;
        QLabel* TitleLightLabel = nullptr;
        QLabel* TitleModelLabel = nullptr;
        QLabel* TitleIdLabel = nullptr;
        QLabel* TitleAddressLabel = nullptr;
        QLabel* TitleResultLabel = nullptr;
        QLabel* TitleFirmwareLabel = nullptr;
        ui::CheckBox* AllFirmwareCheckBox = nullptr;
        // The invisible column templates "<prefix>TableLabel1" .. 7: light, model code, model name, identifier,
        // address, result, firmware.
        std::array<QLabel*, 7> TableLabels{};
        ui::CommandCheckBox* LightTemplateCheckBox = nullptr;
        QPushButton* UnivConfigTemplateButton = nullptr;
        ui::CheckBox* FirmwareTemplateCheckBox = nullptr;
        ui::SpinBox* TemplateSpinBox = nullptr;      // addressing tab only
        ui::Layout* TableLayout = nullptr;           // addressing tab only: the empty row template
        QPushButton* BasicButton = nullptr;
        QPushButton* AdvancedButton = nullptr;       // found-modules tab only
        QPushButton* RefreshButton = nullptr;
        QPushButton* FirmwareButton = nullptr;
        QPushButton* ContinueButton = nullptr;
        QPushButton* HelpPanel = nullptr;
        QLabel* LightLabel = nullptr;
        // The table's cells in the order the last build made them: the next build takes them again in that order
        // (a cell made anew costs two style-sheet passes) and frees those it did not take.
        std::vector<QLabel*> Cells;
        size_t CellsTaken = 0;
    };
    TWizardTab UsbImport;
    TWizardTab UsbAddressing;
    ui::CalloutPanel* HelpCalloutPanel = nullptr;
    ui::Layout* HelpNonVGLayout = nullptr;
    QTextBrowser* HelpWebBrowser = nullptr;

    // The object code a universal module takes for a configuration code: [0] state modules (capability word 1 is
    // 0), [1] command modules; 0 leaves it as it is.
    static const uint16_t UniversalModuleObjectCodes[2][16];

    // SoftwareCfgButton becomes the active control, tab 0 is selected and applied.
    void Reset();
    // Presses the enabled menu button "<name>Button" of style "ButtonMenuStyle" (names without regard to case);
    // nothing for an empty name, an unknown one or a disabled button.
    void ClickMenuButton(const QString& name);
    // View, Errors, Edit configuration online and Export need a module set; Edit links configuration also the
    // field's link table.
    void UpdateButtons();
    // Every text of the page, the wizard tabs' included (their controls found by name, absent ones skipped).
    void LoadTexts() override;

    void FormShow() override;
    void TabControlChange();
    void MainMenuButtonClick(QPushButton* button);
    void SystemCfgMenuButtonClick(QPushButton* button);

    // ---- the USB wizard: reading the field, its modes and navigation

    // 0 read; 1 failed (shown), declined or abandoned recovery; 2 the interface's firmware was recovered: read again.
    int ReadFieldStructure();
    // Versions, firmware judgement, handle rows and dip switches into FieldStructure; always 0.
    int ReadFieldVersions();
    // The PC's clock to the interface; true when the write failed.
    bool SetInterfaceClock();
    // GET FIELD LINKS into FieldLinks; the error word.
    uint32_t ReadFieldLinks();
    void UsbImportRefreshButtonClick();
    void UsbImportAdvancedBasicButtonClick(QPushButton* sender);
    void UsbAddressingRefreshButtonClick();
    void UsbAddressingBasicButtonClick();
    // Shows or hides the help callout below the clicked help icon; its close button comes here too.
    void PanelGroupsHelpClick(QWidget* sender);

    // ---- found-modules tab and completion

    void ShowFoundModules(bool autoContinue);
    void UsbImportAddressingLightCheckBoxClick(ui::CommandCheckBox* sender);
    void UsbImportAddressingUnivConfigButtonClick(QPushButton* sender);
    // The wizard's end: import or online edit, then the module sets page online. fromAddressing: the completion
    // of the software-addressing path (every unit imported, AdvancedAddressing set).
    // False when the page stays (a failed export of an online edit).
    bool UsbImportContinueButtonClick(bool fromAddressing);

    // ---- software addressing

    void StartSoftwareAddressing(bool autoContinue);
    // 0 nothing to do or done; 1 ASSIGN ADDRESSES failed (shown).
    int AssignFreeAddresses();
    void ShowAddressingPage(bool autoContinue);
    // True when some unit or project module fails the checks.
    bool UpdateAddressingResults(bool autoContinue);
    void UsbAddressingSpinBoxesChangeTracking(ui::SpinBox* sender);
    void UsbAddressingContinueButtonClick();

    // ---- firmware choice

    void UsbImportAddressingAllFirmwareCheckBoxChange(ui::CheckBox* sender);
    void UsbImportAddressingFirmwareCheckBoxChange(ui::CheckBox* sender);
    void UsbImportAddressingFirmwareButtonClick(QPushButton* sender);
    // The entries of the structure item's records that a package upgrades, appended to list.
    void AppendFirmwareEntries(const TFieldModule& item, std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade>& list,
                               bool recovery) const;

    // The text a table cell shows: its own, or that of its look's "text" part.
    static QString CellText(const QLabel* cell);
    // A text cut to the cell's width, the whole text then its hint.
    static void ShowFittedText(QLabel* cell, const QString& text);

protected:
    // From the found-modules tab back to the system configuration tab, from any other to the main tab. Home is
    // the frame's: the main menu.
    void BackButtonClick() override;

private:
    // Shows the page of that form name after its Open(online); nothing when the program has no such page.
    void OpenPage(const QString& formName, bool online);

    // The wizard's tabs, its help callout and their wiring (MenuWizard.cpp).
    void CreateWizardTab(TWizardTab& tab, QWidget* layout, bool addressing);
    void CreateHelpCallout();
    // ReadFieldStructure again while it answers 2; its last answer.
    int ReadLoop();
    void StartUsbImport();
    void StartEditOnline();
    void ShowTablesFromTop();
    void ShowSummary(QLabel* label);
    TWizardTab& ActiveWizardTab();
    // Starts a build of the table: the project rows of the addressing tab go, the cells wait to be taken again.
    void RemoveRows(TWizardTab& tab);
    // A cell of the column (0-6) at row top, rows high, as its template shows it: the previous build's cell of that
    // place when there is one. judged: the caller gives the cell its look (ShowResultCell, MakeFirmwareCell), and a
    // look that stays keeps its parts.
    QLabel* MakeCell(TWizardTab& tab, int column, int top, int rows = 1, bool judged = false);
    // Ends a build: frees the cells and row controls it did not take again, keeps the controls' tab order in row
    // order and fits the panel.
    void EndRows(TWizardTab& tab);
    // The light, universal-module and firmware controls of a row's cells.
    void MakeLightCheckBox(TWizardTab& tab, QLabel* cell, intptr_t tag);
    void MakeUnivConfigButton(TWizardTab& tab, QLabel* cell, int row, bool enabled);
    void MakeFirmwareCell(TWizardTab& tab, QLabel* cell, const TFieldModule& firmwareItem, intptr_t tag);
    void ShowResultCell(QLabel* cell, int code, bool addressing, const QString& templateStyle);
    // A cell's look with the parts of an Ok or Ko judgement; a cell in that look already keeps its parts.
    static void ShowJudgedLook(QLabel* cell, const QString& style);
    // A cell's plain look, its parts freed.
    static void ShowPlainLook(QLabel* cell, const QString& style);
    // The row control of exactly that class the cell held in the previous build, for the row's maker to show
    // again; null when it held none.
    static QWidget* TakeRowControl(QLabel* cell, const QMetaObject& type);
    // Panel height below the lowest visible child, the result column widened to the firmware column.
    void FitTablePanel(TWizardTab& tab);
    void ShowWizardTab(int index);
    QString FirmwareHint(const TFieldModule& item) const;
    // The firmware-upgrade sentence of the messages.
    QString FirmwareSentence() const;
    // The all box's checkmark half-transparent (some rows ticked, not all) or whole.
    static void ShowPartialMark(ui::CheckBox* box, bool partial);
    // The firmware check boxes of the tab's rows, in row order.
    std::vector<ui::CheckBox*> FirmwareCheckBoxes(const TWizardTab& tab) const;
    // Waits for the variables loop's first pass (read once, everything again) and stops the loop.
    void ReadProjectFromField();

    bool m_errorList = false;          // the found-modules tab shows the software-addressing error list
    std::vector<TModule*> m_missing;   // project modules the field lacks, of the last check
};

} // namespace dravik
