#pragma once

#include "dravik/app/Page.h"

#include <cstdint>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace ui {
class CalloutPanel;
class CommandCheckBox;
class Layout;
class ListBox;
class ListBoxItem;
class Panel;
} // namespace ui

namespace dravik {

class TModuleSet;

// The sets of the live view as a grid of tiles; a tile opens a callout with its set's state and measure lines and
// commands. Reached only from the live view, it runs on the live view's variables loop: it moves the poll focus and
// stops the loop only when the user goes home from here.
class TViewGridForm : public TPage {
    Q_OBJECT
public:
    explicit TViewGridForm(TMainForm& mainForm);
    ~TViewGridForm() override;

    static constexpr int kColumns = 4;
    static constexpr int kTileWidth = 211;
    static constexpr int kTileHeight = 123;
    static constexpr int kCalloutWidth = 376;
    static constexpr int kCalloutHeight = 220;
    static constexpr int kLinesPerColumn = 8;

    QPushButton* ListViewButton = nullptr;
    ui::ListBox* GridBox = nullptr;
    ui::CalloutPanel* DetailsCalloutPanel = nullptr;
    QLabel* CalloutCaptionLabel = nullptr;  // the callout's "caption"
    QPushButton* CalloutCloseButton = nullptr;  // the callout's "closebutton"
    ui::Layout* CalloutLayout = nullptr;
    QScrollArea* StateMeasureScrollBox = nullptr;
    // StateMeasure11Label .. StateMeasure28Label: [column - 1][row - 1].
    QLabel* StateMeasureLabels[2][kLinesPerColumn] = {};
    ui::Layout* CommandLayout = nullptr;
    ui::Panel* CommandSeparatorPanel = nullptr;
    ui::Layout* CommandGridLayout = nullptr;
    ui::Layout* CommandBreakerLayout = nullptr;
    QLabel* CommandBreakerLabel = nullptr;
    QPushButton* CommandBreakerButton = nullptr;
    ui::Layout* CommandContactorLayout = nullptr;
    QLabel* CommandContactorLabel = nullptr;
    ui::CommandCheckBox* CommandContactorCheckBox = nullptr;
    ui::Layout* CommandGeneric1Layout = nullptr;
    QLabel* CommandGeneric1Label = nullptr;
    ui::CommandCheckBox* CommandGeneric1CheckBox = nullptr;
    ui::Layout* CommandGeneric2Layout = nullptr;
    QLabel* CommandGeneric2Label = nullptr;
    ui::CommandCheckBox* CommandGeneric2CheckBox = nullptr;
    QTimer* UpdateTimer = nullptr;

    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void BackButtonClick() override;
    void HomeButtonClick() override;
    void ListViewButtonClick();
    // sender: the grid when its selection changed; null when the page runs it itself.
    void GridBoxChange(QObject* sender);
    void UpdateTimerTimer();
    void CommandBreakerButtonClick();
    void CommandCheckBoxesClick(ui::CommandCheckBox* sender);
    void TileBackgroundClick(ui::ListBoxItem* tile);
    void CalloutCloseClick();

    void AddSetItem(TModuleSet* set);
    void UpdateSetItem(ui::ListBoxItem* item);
    // Lines of the state part (first column and column count of it), then of the measure part.
    void UpdateStateColumns(TModuleSet* set, int firstColumn, int columns);
    void UpdateMeasureColumns(TModuleSet* set, int firstColumn, int columns);

    struct TColumns {
        int state = 0;
        int measure = 0;
    };
    // How the callout's two columns are shared between the set's state and measure lines.
    static TColumns ColumnsOf(const TModuleSet* set);

    TModuleSet* SelectedSet() const;

private:
    // Writes the lines of one part of the callout, column by column from its first one.
    class TLineWriter;
    void PlaceCallout(const ui::ListBoxItem* tile);
    void ArrangeCommandCells(const TModuleSet* set);

    QString m_notAvailable;
};

} // namespace dravik
