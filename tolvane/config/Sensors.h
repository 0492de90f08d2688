#pragma once

#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/PanelForm.h"

#include <array>
#include <memory>

class QTimer;
namespace ui {
class CheckBox;
class Layout;
class SpinBox;
class StayDownButton;
class StringComboBox;
class TextBox;
} // namespace ui

namespace tolvane {

class TGateway;
class TSensor;
struct TSensorModel;

// The devices of one gateway: listed with their live icons, edited, tested, sampled and erased. A model with a
// configuration panel has that panel embedded on the advanced tab.
class TSensorsForm : public TListPage {
    Q_OBJECT
public:
    explicit TSensorsForm(TMainForm& mainForm);
    ~TSensorsForm() override;

    QPushButton* GatewaysButton = nullptr;
    ui::StayDownButton* SettingsButton = nullptr;
    ui::StayDownButton* GroupsButton = nullptr;
    ui::StayDownButton* AdvancedButton = nullptr;
    ui::CheckBox* SampleCheckBox = nullptr;
    ui::TabItem* SettingsTabItem = nullptr;
    ui::TabItem* GroupsTabItem = nullptr;
    ui::TabItem* AdvancedTabItem = nullptr;
    ui::TabLayout* GroupsLayout = nullptr;
    ui::TabLayout* AdvancedLayout = nullptr;
    QLabel* ModelLabel = nullptr;
    ui::StringComboBox* ModelComboBox = nullptr;
    QLabel* UnitIdLabel = nullptr;
    QLabel* UnitIdChannelLabel = nullptr;
    ui::SpinBox* UnitIdSpinBox = nullptr;
    ui::SpinBox* ChannelSpinBox = nullptr;
    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    QLabel* LoadLabel = nullptr;
    ui::StringComboBox* LoadComboBox = nullptr;
    QLabel* UnaggregableLabel = nullptr;
    ui::CheckBox* UnaggregableCheckBox = nullptr;
    ui::TabControl* AuxTabControl = nullptr;
    ui::TabItem* ConcentratorTabItem = nullptr;
    ui::TabItem* SupplyTabItem = nullptr;
    ui::TabItem* InterfaceTabItem = nullptr;
    ui::TabItem* RegisterTabItem = nullptr;
    QLabel* ConcentratorLabel = nullptr;
    ui::StringComboBox* ConcentratorComboBox = nullptr;
    QLabel* SupplyLabel = nullptr;
    ui::StringComboBox* SupplyComboBox = nullptr;
    QLabel* InterfaceUnitIdLabel = nullptr;
    ui::SpinBox* InterfaceUnitIdSpinBox = nullptr;
    QLabel* RegisterLabel = nullptr;
    ui::StringComboBox* RegisterFunctionComboBox = nullptr;
    ui::TextBox* RegisterAddressTextBox = nullptr;
    ui::StringComboBox* RegisterQuantityComboBox = nullptr;
    QLabel* RegisterSepLabel = nullptr;
    ui::TextBox* RegisterMultFactorTextBox = nullptr;
    QLabel* DbIdTagLabel = nullptr;
    QLabel* DbIdLabel = nullptr;
    QLabel* GroupsHintLabel = nullptr;
    std::array<ui::StringComboBox*, 5> GroupComboBoxes{};  // Group1ComboBox ... Group5ComboBox
    ui::Layout* ButtonsLayout = nullptr;
    ui::PathButton* CommTestButton = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* CommTestTimer = nullptr;
    int commTestCounter = 0;  // the test timer's tag: ticks left before the test fails

    // The gateway shown; the kind of model (1 device model, 2 counter model) whose address the user last edited;
    // whether the interface address follows the unit id; the device under test and its entry; the embedded panel.
    TGateway* Gateway = nullptr;
    int AddressKind = 0;
    bool InterfaceFollowsUnitId = false;
    TSensor* TestedSensor = nullptr;
    ui::ListBoxItem* TestedItem = nullptr;
    std::unique_ptr<TPanelHost> EmbeddedPanel;

    void SetGateway(TGateway* gateway);
    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void ListBoxChange(ui::ListBoxItem* item) override;
    ui::ListBoxItem* UpdateListItem(TSensor* device, ui::ListBoxItem* item);
    void UpdateSensorItem(ui::ListBoxItem* item);
    void ModelComboBoxChange();
    void UnitIdChannelSpinBoxChange();
    void ConcentratorComboBoxChange();
    void InterfaceUnitIdSpinBoxChange();
    void EditControlsChange();
    void TabsButtonClick(QObject* sender);
    void TabControlChange();
    void AddButtonClick();
    void SaveButtonClick();
    void SampleCheckBoxChange(bool byUser);
    void RegisterAddressTextBoxKillFocus();
    void RegisterMultFactorTextBoxKillFocus();
    void DeleteButtonClick();
    void PurgeButtonClick();
    void CommTestButtonClick();
    void CommTestTimerTimer();
    void UpdateTimerTimer();
    void BackButtonClick() override;
    void GatewaysButtonClick();

    // The configuration panel of a model, when it has one of its own.
    static TPanelForm* ConfigurationPanel(const TSensorModel* model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSensor* SelectedSensor() const;
    const TSensorModel* SelectedModel() const;
    // The settings fields from a device, or emptied without one (the list's change with a selection cleared).
    void FillFields(TSensor* device);
    void UpdateAddButtonForGateway();
    void SelectGroups(const std::array<int32_t, 5>& ids);
    void ShowRegister(const TSensor& device);
    void StoreRegister(TSensor& device) const;
    void SetOptionsFromFields(TSensor& device, const TSensorModel* deviceModel) const;
    void SetGroupsFromFields(TSensor& device) const;
    QString FormatMultiplier(double value) const;
    QString Text(const char* key, const char* englishDefault) const;
    QString ErrorSavingFormat() const;

    QChar m_decimalSeparator = QLatin1Char('.');
    int m_groupsButtonX = 0;
    int m_advancedButtonX = 0;
};

} // namespace tolvane
