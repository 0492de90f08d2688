#pragma once

#include "pelorn/app/Page.h"
#include "pelorn/field/Search.h"

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace ui {
class CheckBox;
class Panel;
class PathButton;
class SpinBox;
class StringComboBox;
class TabControl;
class TabLayout;
class TextBox;
}

namespace pelorn {

// The search page ("SearchListForm"): how Pelorn reaches the meters (Modbus RTU, Modbus TCP or M-Bus), the line
// settings and addresses to try, the search itself (run by the progress dialog), and below them the table of what
// the last search found, from which the user upgrades firmware or takes the devices into the project. The page
// owns the result set for the whole program run; every search writes into it.
class TSearchListForm : public TPage {
    Q_OBJECT
public:
    explicit TSearchListForm(TMainForm& mainForm);
    ~TSearchListForm() override;

    // ---- channel settings
    QLabel* ChannelGroupTitleLabel = nullptr;
    QLabel* ProtocolLabel = nullptr;
    ui::StringComboBox* ProtocolComboBox = nullptr;  // "Modbus RTU", "Modbus TCP", "M-Bus" = protocol number
    ui::TabControl* ProtocolTabControl = nullptr;    // hidden tabs, one per protocol
    ui::TabLayout* ModbusRtuLayout = nullptr;
    ui::TabLayout* ModbusTcpLayout = nullptr;
    ui::TabLayout* MBusLayout = nullptr;
    QLabel* RtuComPortLabel = nullptr;
    ui::StringComboBox* RtuComPortComboBox = nullptr;
    ui::PathButton* RtuRefreshComPortsButton = nullptr;
    QLabel* RtuTimeoutLabel = nullptr;
    ui::SpinBox* RtuTimeoutSpinBox = nullptr;  // 10 to 5000 ms, step 100
    QLabel* RtuTimeoutUnitLabel = nullptr;
    QLabel* IpAddressLabel = nullptr;
    ui::TextBox* IpAddressTextBox = nullptr;   // "host[:port]"
    QLabel* TcpTimeoutLabel = nullptr;
    ui::SpinBox* TcpTimeoutSpinBox = nullptr;  // 10 to 20000 ms, step 100
    QLabel* TcpTimeoutUnitLabel = nullptr;
    QLabel* MBusComPortLabel = nullptr;
    ui::StringComboBox* MBusComPortComboBox = nullptr;
    ui::PathButton* MBusRefreshComPortsButton = nullptr;
    QLabel* SecondaryAddressingLabel = nullptr;
    ui::CheckBox* SecondaryAddressingCheckBox = nullptr;

    // ---- devices settings (the RTU and M-Bus lists, and the two address pairs, lie on top of each other)
    QLabel* DevicesGroupTitleLabel = nullptr;
    QLabel* BaudRateLabel = nullptr;
    ui::StringComboBox* RtuBaudRateComboBox = nullptr;   // 4800 .. 38400
    ui::StringComboBox* MBusBaudRateComboBox = nullptr;  // 300 .. 9600
    QLabel* ParityLabel = nullptr;
    ui::StringComboBox* RtuParityComboBox = nullptr;     // none, odd, even = parity number
    ui::StringComboBox* MBusParityComboBox = nullptr;    // even only
    QLabel* StopBitsLabel = nullptr;
    ui::StringComboBox* StopBitsComboBox = nullptr;      // 1 only
    ui::CheckBox* AllCombinationsCheckBox = nullptr;
    QLabel* AddressIntervalLabel = nullptr;
    QLabel* AddressFromLabel = nullptr;
    QLabel* AddressToLabel = nullptr;
    ui::SpinBox* ModbusAddressFromSpinBox = nullptr;  // 1 to 255
    ui::SpinBox* ModbusAddressToSpinBox = nullptr;
    ui::SpinBox* MBusAddressFromSpinBox = nullptr;    // 1 to 250
    ui::SpinBox* MBusAddressToSpinBox = nullptr;
    ui::CheckBox* ModbusAllAddressesCheckBox = nullptr;
    ui::CheckBox* MBusAllAddressesCheckBox = nullptr;
    QPushButton* SearchButton = nullptr;
    QLabel* ResultLabel = nullptr;  // "Devices found: %u"; hidden until the first search

    // ---- results
    QScrollArea* ScrollBox = nullptr;
    ui::Panel* TablePanel = nullptr;  // hidden until a search finds a row
    QLabel* TableTitleLabel = nullptr;
    QLabel* TableTitleAddressLabel = nullptr;
    QLabel* TableTitleModelLabel = nullptr;
    QLabel* TableTitleIdCodeLabel = nullptr;
    QLabel* TableTitleResultLabel = nullptr;
    QLabel* TableTitleFirmwareLabel = nullptr;
    ui::CheckBox* AllFirmwareCheckBox = nullptr;  // its "checkmark" part is half transparent for a partial choice
    // Invisible templates of the cells; ShowResults copies them.
    QLabel* TableAddressLabel = nullptr;
    QLabel* TableModelIdLabel = nullptr;
    QLabel* TableModelNameLabel = nullptr;
    QLabel* TableIdCodeLabel = nullptr;
    QLabel* TableResultLabel = nullptr;
    QLabel* TableFirmwareLabel = nullptr;
    ui::CheckBox* TableFirmwareCheckBox = nullptr;
    QPushButton* FirmwareButton = nullptr;
    QPushButton* ContinueButton = nullptr;

    // The result set of the last search (its channel is the one of the pass that found the rows).
    TFieldStructure& Result() { return *m_result; }
    const TFieldStructure& Result() const { return *m_result; }

    // Fills the controls from the preferences; the menu calls it each time it opens the page.
    void InitControls();
    void FormShow() override;
    void LoadTexts() override;

    void RefreshComPortsButtonClick();
    void ProtocolComboBoxChange();
    void SecondaryAddressingCheckBoxChange();
    void AllCombinationsCheckBoxChange();
    void AddressSpinBoxesChange(ui::SpinBox* sender);
    void AllAddressesCheckBoxesChange();
    // Stores the settings, builds the search and runs it in the progress dialog, then shows the results.
    void SearchButtonClick();

    // Rebuilds the result table from the result set: after a search and after a firmware upgrade.
    void ShowResults();
    void AllFirmwareCheckBoxChange();
    void TableFirmwareCheckBoxChange();
    // Upgrades the firmware of the checked rows and reads them again.
    void FirmwareButtonClick();
    // Replaces the project by the good rows and opens the configuration page on them.
    void ContinueButtonClick();

    // The cell of a result column for a row ("TableFirmwareLabel" + row), and a row's firmware check box; null
    // when the table has none.
    QLabel* Cell(const QLabel* column, int row) const;
    ui::CheckBox* RowCheckBox(int row) const;
    // The opacity of a check box's "checkmark" part (1 when it has none).
    static double CheckmarkOpacity(const QWidget* checkBox);

private:
    // A shown cell copied from a column's template; style: its look when not the template's.
    QLabel* NewCell(const QLabel* column, const QString& name, int y, int height, const QString& style = {});
    void FillPortLists(bool keepSelection);

    std::unique_ptr<TFieldStructure> m_result;
    // The page sets a firmware box: its handler stays out of it.
    bool m_quietBoxes = false;
};

} // namespace pelorn
