#pragma once

#include "pelorn/app/FamilyView.h"
#include "pelorn/app/ViewCells.h"
#include "shared/ui/HarmonicsChart.h"
#include "shared/ui/ValueTable.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

class QScrollArea;
class QWidget;

namespace ui {
class Panel;
class TabItem;
}

namespace pelorn {

class TDevice;

// The table frames of the live views: two to a row (x 0 and kRightColumn), 27 high rows under the title; a row of
// two leaves room for a scroll box's bar.
inline constexpr int kTableWidth = 244;
inline constexpr int kRightColumn = 250;

// A row of a table: its caption, named when it marks a tariff ("EaT1TagLabel", style "LabelTableCellOnStyle"),
// and one value label, or two in the Positive and Negative columns; a label with fixed text never changes.
struct TRowSpec {
    const char16_t* caption;
    const char16_t* tag = nullptr;
    const char16_t* value = nullptr;
    const char16_t* negative = nullptr;
    const char16_t* fixedNegative = nullptr; // the negative label's text when the meter has no such value
};

// A "PanelTableStyle" frame at (x, y) in layout with its title label and rows. With positive (and negative) names
// the rows have Positive (and Negative) column captions.
ui::Panel* AddTable(QWidget* layout, const char16_t* panel, const char16_t* title, int x, int y,
                    const std::vector<TRowSpec>& rows, const char16_t* positive = nullptr,
                    const char16_t* negative = nullptr);
// The y of the frame that follows frame, 10 below.
int Below(const QWidget* frame);
// A power-factor sign panel beside the value of row in a table frame, hidden.
ui::Panel* AddPfSignPanel(ui::Panel* table, const QString& name, int row);
// A scroll box filling item's layout; the tab's tables go into the returned content widget.
QWidget* AddScrollBox(ui::TabItem* item, const QString& name, int contentHeight);
// The tables both families lay out alike, from the top of layout's left column: voltage, current, frequency.
std::tuple<ui::Panel*, ui::Panel*, ui::Panel*> AddVifTables(QWidget* layout);
// The rows of the phase-shift table; the line-to-line shifts only where the meter has them.
std::vector<TRowSpec> PhaseShiftRows(bool lineToLine);
// The active, reactive (beside it) and apparent (below it) power tables of the three phases and their sum.
std::tuple<ui::Panel*, ui::Panel*, ui::Panel*> AddPhasePowerTables(QWidget* layout);
// The title of a frame made by AddTable ("ActivePowerTablePanel" has "ActivePowerTableTitleLabel") with the
// language format of key.
TPrefixTitle TableTitle(const ui::Panel* table, const char16_t* key, const char16_t* englishDefault);

// What a refresh of one tab does, in this order: its value rows as plain cells, its tariff marks, its own step.
// The value labels are looked up again while the form lacks them.
struct TTabRefresh {
    TTabRefresh(ui::TabItem* item, const ui::TValueRow* rows, size_t count,
                std::initializer_list<const char16_t*> markPatterns, int tariffs, std::function<void()> step)
        : Item(item), Values(rows, count, true), Marks(markPatterns, tariffs), Step(std::move(step))
    {
    }

    ui::TabItem* Item;
    ui::TValueTable Values;
    TTariffMarks Marks;
    std::function<void()> Step;

    void Run(const QWidget* form, const TDevice* device, int activeTariff, const QString& notAvailable);
};

// A harmonic's variable as the charts read it, from one copy of its state.
ui::THarmonicValue HarmonicValue(const TDevice* device, const QString& series, int order);

// What the live views of both families share: only the selected tab refreshes, at each tick and at once when the
// tab changes; the language gives the captions, the not-available text and the prefixed titles.
class TMeterViewForm : public TFamilyViewForm {
public:
    ~TMeterViewForm() override;

    void LoadTexts() override;
    // The tab changed: refreshes at once, as a tick does.
    void TabControlChange();
    void UpdateTimerTimer() override;
    // The selected tab's refresh; nothing without a device.
    void Refresh();

protected:
    // captions: the form's fixed texts of section "View", kept for each LoadTexts.
    TMeterViewForm(TMainForm& mainForm, const QString& formName, std::span<const ui::TCaptionRow> captions);
    // The index of the device's active tariff by its family's rule, -1 for none.
    virtual int ActiveTariff() const = 0;

    QString m_notAvailable;
    std::vector<TTabRefresh> m_tabs;
    // The titles of the energy tables and of the power tables, each group with its own prefix.
    std::vector<TPrefixTitle> m_energyTitles;
    std::vector<TPrefixTitle> m_powerTitles;

private:
    std::span<const ui::TCaptionRow> m_captions;
};

} // namespace pelorn
