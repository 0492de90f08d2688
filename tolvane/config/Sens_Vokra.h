#pragma once

#include "tolvane/shell/PanelForm.h"

#include <array>

class QScrollArea;
namespace ui {
class TabControl;
class TabItem;
class TabLayout;
class TextBox;
} // namespace ui

namespace tolvane {

class TSensor;

// Names of the channels of an I/O device: 24 digital inputs, 4 analog inputs and 6 digital outputs, kept as the
// device's aux texts. Embedded by the devices page, whose Save stores them with the rest of the device.
class TSensorsVokraForm : public TPanelForm {
    Q_OBJECT
public:
    explicit TSensorsVokraForm(TMainForm& mainForm);

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* IoTabItem = nullptr;
    ui::TabLayout* IoLayout = nullptr;
    QScrollArea* IoScrollBox = nullptr;
    ui::Layout* IoDiLayout = nullptr;
    ui::Layout* IoAiLayout = nullptr;
    ui::Layout* IoDoLayout = nullptr;
    QLabel* IoDiTitleLabel = nullptr;
    QLabel* IoAiTitleLabel = nullptr;
    QLabel* IoDoLabel = nullptr;
    std::array<ui::TextBox*, 24> DiTextBoxes{};
    std::array<ui::TextBox*, 4> AiTextBoxes{};
    std::array<ui::TextBox*, 6> DoTextBoxes{};

    void FormCreate() override;
    // The panel keeps its design texts in every language.
    void LoadTexts() override {}
    intptr_t ShowDevice(const TSensor* device);
    void LoadDevice(const TSensor* device);
    void SaveDevice(TSensor* device);

protected:
    void HandleMessage(TAppMessage& message) override;
};

} // namespace tolvane
