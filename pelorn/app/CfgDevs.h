#pragma once

#include "pelorn/app/Page.h"

#include <QSet>

#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class Layout;
class ListBox;
class ListBoxItem;
class RealSpinBox;
class StayDownButton;
class StringComboBox;
class TabControl;
class TabItem;
class TextBox;
}

namespace pelorn {

class TDevice;

// The online configuration of the project's meters ("ConfigurationForm"): the devices on the left, the settings
// of the selected one on two tabs (Settings, Advanced), which Save writes to the meter through the running
// variables loop. Open it with LoadFromDevices, then TMainForm::ShowPage of its scene. Save's enabled state is
// the page's unsaved-changes mark.
class TConfigurationForm : public TPage {
    Q_OBJECT
public:
    explicit TConfigurationForm(TMainForm& mainForm);
    ~TConfigurationForm() override;

    // Left.
    QLabel* LeftTitleLabel = nullptr;
    ui::ListBox* ListBox = nullptr;  // items 78 high
    // Right.
    QLabel* RightTitleLabel = nullptr;
    ui::StayDownButton* SettingsButton = nullptr;
    ui::StayDownButton* AdvancedButton = nullptr;
    ui::TabControl* TabControl = nullptr;  // headers hidden; the two buttons choose the tab
    ui::TabItem* SettingsTabItem = nullptr;
    ui::TabItem* AdvancedTabItem = nullptr;
    QPushButton* SaveButton = nullptr;
    // Settings tab, stacked from the top.
    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    QLabel* ConnectionLabel = nullptr;
    ui::StringComboBox* ConnectionComboBox = nullptr;
    ui::Layout* ExternalInputLayout = nullptr;
    QLabel* ExternalInputLabel = nullptr;
    ui::StringComboBox* ExternalInputComboBox = nullptr;
    ui::Layout* PulseLayout = nullptr;
    QLabel* PulseUnitLabel = nullptr;
    ui::StringComboBox* PulseUnitComboBox = nullptr;
    QLabel* PulseWeightLabel = nullptr;
    ui::RealSpinBox* PulseWeightSpinBox = nullptr;
    ui::Layout* MaxCurrentLayout = nullptr;
    QLabel* MaxCurrentLabel = nullptr;
    ui::StringComboBox* MaxCurrentComboBox = nullptr;
    // Advanced tab.
    QLabel* PowerIntTimeLabel = nullptr;
    ui::StringComboBox* PowerIntTimeComboBox = nullptr;
    QLabel* RunHoursThresholdLabel = nullptr;
    ui::RealSpinBox* RunHoursThresholdSpinBox = nullptr;
    ui::Layout* KtaLayout = nullptr;
    QLabel* KtaLabel = nullptr;
    ui::RealSpinBox* KtaSpinBox = nullptr;
    ui::Layout* KtvLayout = nullptr;
    QLabel* KtvLabel = nullptr;
    ui::RealSpinBox* KtvSpinBox = nullptr;
    QTimer* UpdateTimer = nullptr;  // 1000 ms, while the page is shown

    // Reads every device's configuration once: starts the variables loop with the configuration group set and
    // returns when it has polled every device (the loop goes on running until the page is hidden).
    void LoadFromDevices();

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;
    // The list's selection changed; sender null when the page calls it itself.
    void ListBoxChange(QObject* sender);
    void TabButtonsClick(QObject* sender);
    void ExternalInputComboBoxChange();
    void PulseUnitComboBoxChange();
    void EditControlsChange(QObject* sender);
    void SaveButtonClick();
    void UpdateTimerTimer();

    // Creates the item of device when item is null; sets its name and icon and moves it to its place.
    ui::ListBoxItem* AddDeviceItem(TDevice* device, ui::ListBoxItem* item);
    void UpdateDeviceItem(ui::ListBoxItem* item);
    void ShowDevice(TDevice* device);
    // Hand a write to the running variables loop and wait for it; false when the device has no such variable or
    // the write failed.
    static bool WriteDeviceBits(TDevice* device, const QString& name, uint32_t mask, uint32_t value);
    static bool WriteDeviceFloat(TDevice* device, const QString& name, double value);
    // The parameter named by a label: "Connection :" gives "Connection".
    static QString ParameterName(const QString& label);
    // True when Save is disabled or the user agrees to drop the edits.
    bool ConfirmLeavePage();
    void SetHintText(const QString& text, bool startTimer);

protected:
    void BackButtonClick() override;
    void HomeButtonClick() override;

private:
    // The writes of Save in their order; throws ui::PageError naming the first parameter that failed.
    void WriteSettings(TDevice* device);
    // Whether Save may write a parameter: its value was read from the meter, or the user changed its control
    // since the device was shown.
    bool Known(const QObject* control) const;

    bool m_textsFetched = false;
    QString m_connectionTexts[6];
    QString m_externalInputTexts[2];
    // What the lists were last built for: connection bits and external-input options ("none": all bits set) and
    // the family's power-integration list.
    uint32_t m_connectionBits = ~0u;
    uint32_t m_externalInputs = ~0u;
    const int32_t* m_powerTimes = nullptr;
    // Controls whose value came from a valid reading, and controls the user changed, since the device was shown.
    QSet<const QObject*> m_read;
    QSet<const QObject*> m_touched;
    bool m_showing = false;
};

} // namespace pelorn
