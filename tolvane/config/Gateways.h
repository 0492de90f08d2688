#pragma once

#include "tolvane/shell/ListPage.h"

#include <memory>
#include <vector>

class QScrollArea;
class QTimer;
namespace ui {
class CheckBox;
class Layout;
class Panel;
class StringComboBox;
class TextBox;
} // namespace ui

namespace tolvane {

class TGateway;

// The gateways of the plant: declared, tested, sampled and erased here; a gateway that publishes its own device
// list has that list read and offered for acceptance on the import tab.
class TGatewaysForm : public TListPage {
    Q_OBJECT
public:
    explicit TGatewaysForm(TMainForm& mainForm);
    ~TGatewaysForm() override;

    QPushButton* SensorsButton = nullptr;
    ui::CheckBox* SampleCheckBox = nullptr;
    ui::TabItem* SettingsTabItem = nullptr;
    ui::TabItem* ImportTabItem = nullptr;
    ui::TabItem* PurgeTabItem = nullptr;
    QLabel* AddressLabel = nullptr;
    ui::TextBox* AddressTextBox = nullptr;
    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    QLabel* DescriptionLabel = nullptr;
    ui::TextBox* DescriptionTextBox = nullptr;
    QLabel* RackLabel = nullptr;
    ui::StringComboBox* RackComboBox = nullptr;
    QLabel* EqSensorLabel = nullptr;
    ui::StringComboBox* EqSensorComboBox = nullptr;
    ui::PathButton* CommTestButton = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* CommTestTimer = nullptr;
    int commTestCounter = 0;  // the test timer's tag: ticks left before the test fails
    // Import tab.
    ui::PathButton* ContinueButton = nullptr;
    QScrollArea* ImportScrollBox = nullptr;
    ui::Panel* ImportPanel = nullptr;
    QLabel* ImportTableTitle1Label = nullptr;
    ui::Layout* ImportTableTitle2Layout = nullptr;
    QLabel* ImportTableTitleIdLabel = nullptr;
    QLabel* ImportTableTitleNameModelLabel = nullptr;
    QLabel* ImportTableTitleMessageLabel = nullptr;

    // The gateway whose connection test is awaited, and its entry.
    TGateway* TestedGateway = nullptr;
    ui::ListBoxItem* TestedItem = nullptr;
    // A new gateway whose device list waits for acceptance; owned until inserted.
    std::unique_ptr<TGateway> PendingGateway;
    std::vector<TImportingSensor> ImportList;
    // The port the device list is requested on.
    quint16 deviceListPort = 80;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void PrepareFromMenu(int choice) override;
    void LoadTexts() override;

    void ReloadPage();
    void ListBoxChange(ui::ListBoxItem* item) override;
    ui::ListBoxItem* UpdateListItem(TGateway* gateway, ui::ListBoxItem* item);
    void UpdateCommIcon(ui::ListBoxItem* item);
    void UpdateTimerTimer();
    void TabControlChange();
    void AddButtonClick();
    void SaveButtonClick(QObject* sender);
    void EditControlsChange();
    void SampleCheckBoxChange(bool byUser);
    void DeleteButtonClick();
    void PurgeButtonClick();
    void CommTestButtonClick(QObject* sender);
    void CommTestTimerTimer();
    void ContinueButtonClick(QObject* sender);
    bool ReadDeviceList(TGateway* gateway);
    void ShowImportWarnings(TGateway* gateway);
    void ApplyImport(TGateway* gateway);
    void SensorsButtonClick();
    void BackButtonClick() override;

private:
    TGateway* SelectedGateway() const;
    // An edited copy of the live gateway's settings for TGateways::Update.
    std::unique_ptr<TGateway> CopyOf(const TGateway& live) const;
    QString Text(const char* key, const char* englishDefault) const;
    QString ErrorSavingFormat() const;
};

} // namespace tolvane
