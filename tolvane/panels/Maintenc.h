#pragma once

#include "tolvane/shell/PanelForm.h"
#include "tolvane/shell/Page.h"

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
namespace ui {
class Layout;
class ListBox;
class ListBoxItem;
class StringComboBox;
} // namespace ui

namespace tolvane {

class TSensor;

// The device maintenance page: a filter (all devices, a gateway or a panel board's gateways) and every device of
// it, sampled or not, on the left; the maintenance panel of the selected device's model embedded on the right.
class TMaintenanceForm : public TPage {
    Q_OBJECT
public:
    explicit TMaintenanceForm(TMainForm& mainForm);
    ~TMaintenanceForm() override;

    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::ListBox* ListBox = nullptr;
    ui::Layout* RightLayout = nullptr;
    QTimer* UpdateTimer = nullptr;

    void FormCreate() override {}
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void FilterComboBoxChange();
    // sender: the list when its selection changed, null when the filter rebuilt the list.
    void ListBoxChange(QObject* sender);
    ui::ListBoxItem* AddSensorItem(TSensor* device);
    void UpdateSensorItem(ui::ListBoxItem* item);
    void UpdateTimerTimer();

    // The embedded panel form; null while nothing is embedded.
    TPanelForm* EmbeddedPanel() const { return m_host->Panel(); }
    TSensor* SelectedSensor() const;

    // Page state. The remembered filter is kept by id: a gateway freed while the page was hidden may share its
    // address with a new one.
    std::optional<int32_t> FilterGatewayId;
    std::optional<int32_t> FilterRackId;
    int FilterIndex = -1;
    int GatewaysCount = 0;

private:
    void ReleasePanel();

    std::unique_ptr<TPanelHost> m_host;
};

} // namespace tolvane
