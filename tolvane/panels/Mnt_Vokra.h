#pragma once

#include "tolvane/panels/DevicePanels.h"
#include "tolvane/shell/PanelForm.h"

#include <QPointer>

#include <array>
#include <cstdint>

class QLabel;
class QListWidget;
class QScrollArea;
class QTimer;
namespace ui {
class CommandCheckBox;
class Panel;
class PathButton;
class RadioButton;
class SpinBox;
class TabControl;
class TabItem;
} // namespace ui

namespace tolvane {

class TSensor;

// The maintenance panel of the I/O devices and of the transfer switch: input and output states, the outputs'
// switches, each channel's configuration word; the transfer switch's lines, times, ranges and operative mode.
class TMaintenanceVokraForm : public TPanelForm {
    Q_OBJECT
public:
    explicit TMaintenanceVokraForm(TMainForm& mainForm);
    ~TMaintenanceVokraForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* IoTabItem = nullptr;
    ui::TabItem* RilmTabItem = nullptr;
    ui::TabControl* IoTabControl = nullptr;
    ui::TabItem* IoMainTabItem = nullptr;
    ui::TabControl* IoMainTabControl = nullptr;
    ui::TabItem* IoDiTabItem = nullptr;
    ui::TabItem* IoAiTabItem = nullptr;
    ui::TabItem* IoDoTabItem = nullptr;
    ui::TabItem* IoConfigTabItem = nullptr;
    ui::TabControl* IoConfigTabControl = nullptr;
    ui::TabItem* IoConfigDiTabItem = nullptr;
    ui::TabItem* IoConfigDoTabItem = nullptr;
    ui::TabControl* RilmTabControl = nullptr;
    ui::TabItem* RilmMainTabItem = nullptr;
    ui::TabControl* RilmMainTabControl = nullptr;
    ui::TabItem* RilmMeasureTabItem = nullptr;
    ui::TabItem* RilmConfigTabItem = nullptr;

    QScrollArea* IoDiScrollBox = nullptr;
    ui::Panel* IoDiPanel = nullptr;
    ui::Panel* IoAiPanel = nullptr;
    ui::Panel* IoDoPanel = nullptr;
    std::array<ui::CommandCheckBox*, 6> IoDoCheckBoxes{};
    ui::Panel* IoConfigPanel = nullptr;
    QListWidget* IoConfigListBox = nullptr;
    QLabel* IoConfigRightPanel = nullptr;
    ui::PathButton* WriteButton = nullptr;
    ui::RadioButton* IoConfigDiActiveLowRadioButton = nullptr;
    ui::RadioButton* IoConfigDiActiveHighRadioButton = nullptr;
    ui::RadioButton* IoConfigDoNoRadioButton = nullptr;
    ui::RadioButton* IoConfigDoNcRadioButton = nullptr;
    ui::RadioButton* IoConfigDoImpulsiveRadioButton = nullptr;
    ui::RadioButton* IoConfigDoBlinkingRadioButton = nullptr;
    ui::SpinBox* IoConfigDoOnTimeSpinBox = nullptr;
    QLabel* RilmModeLabel = nullptr;
    ui::PathButton* RilmModeManButton = nullptr;
    ui::PathButton* RilmModeAutoButton = nullptr;
    ui::PathButton* RilmModeResetButton = nullptr;
    QTimer* UpdateTimer = nullptr;

    void FormCreate() override;
    // Keeps the design texts in every language.
    void LoadTexts() override {}
    void HandleMessage(TAppMessage& message) override;

    // Takes device (null: lets go of the shown one); 1 when a device was given.
    intptr_t ShowDevice(TSensor* device);
    void TabControlsChange();
    // sender: the timer, null for a refresh at once (the outputs' boxes then follow the device whatever was
    // switched last).
    void UpdateTimerTimer(QObject* sender);
    void IoDoCheckBoxesClick(QObject* box);
    void IoConfigListBoxChange();
    void IoConfigControlsChange();
    void IoConfigWriteButtonClick();
    void RilmModeButtonsClick(QObject* button);

    // The time text of a span of seconds: "hh:mm:ss" after "1 day " or "N days ".
    static QString TimeText(double seconds);

    TSensor* Device() const { return m_device; }

    bool Updating = false;
    // UTC time of the last successful switching of output n (index n, 1 to 6) from this panel.
    std::array<double, 7> WriteTimes{};

private:
    void BuildIo();
    void BuildRilm();
    void RefreshIo(bool fromTimer);
    void RefreshRilm();
    // The configuration word of input (k < 100) or output k - 100 of the selected row; null when none.
    class TVariable* ConfigVariable(int k) const;
    int SelectedChannel() const;

    TSensor* m_device = nullptr;
    int m_lastRow = -1;
    TValueTable m_analogRows;
    TValueTable m_rilmRows;
};

} // namespace tolvane
