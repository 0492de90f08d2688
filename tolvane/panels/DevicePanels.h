#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class QLabel;
class QRect;
class QWidget;
class TSensor;
namespace ui {
class Layout;
class Panel;
class StyledPanel;
class TabItem;
} // namespace ui

// One row of a value table: the variable, the label that shows it and the unit written after the number.
struct TValueRow {
    const char16_t* variable;
    const char16_t* label;
    const char16_t* unit;
};

// A static table of value rows shared by every form that shows it, with the labels looked up once per form:
// one form's refresh never writes into another's labels.
class TValueTable {
public:
    TValueTable(const TValueRow* rows, size_t count) : m_rows(rows), m_count(count) {}

    // Each row's label shows its variable formatted with the row's unit, "-" when the device lacks it. Labels are
    // found by name below form on first use.
    void Refresh(const QWidget* form, const TSensor& device);
    const TValueRow* Rows() const { return m_rows; }
    size_t Count() const { return m_count; }

private:
    const TValueRow* m_rows;
    size_t m_count;
    std::vector<QPointer<QLabel>> m_labels;
    bool m_looked = false;
};

// A caption of a page's text loading: section, key, English default and the controls (by name) that show it.
struct TCaptionRow {
    const char* section;
    const char* key;
    const char* englishDefault;
    const char16_t* controls[6];
};
// Sets each row's text on its controls (labels and buttons) found below root; a control that root does not hold
// is passed over.
void LoadCaptions(const QWidget* root, const TCaptionRow* rows, size_t count);

// A cell of a value table: centred text in the tables' font.
QLabel* TableLabel(QWidget* parent, const QString& name, const QString& style, const QRect& place,
                   const QString& text = QString(), bool bold = false);
// The text shown for a value that cannot be shown.
QString NotAvailableText();
// The state word of a module set (word 0 of its presence words); 0 for any other device.
uint32_t StateWord(const TSensor& device);
// Word kind (0 state, 1 command, 2 pulse metering, 3 measuring) of a module set's presence words; 0 for any other
// device.
uint32_t FunctionWord(const TSensor& device, int kind);
// The breaker state that "Opened", "Closed" and "Tripped" report: 0 open, 1 closed, 2 tripped, -1 none of them
// true. Of several true inputs the later one wins.
int BreakerState(const TSensor& device);

// Where the gauge's threshold text stands against the threshold mark.
enum class TIrTextPlacement { CentredOnMark, EndingAtMark };

// The state and protection panels of a device, shared by the pages that show them: the host hands over the tab
// items that decide what is refreshed, the layouts the panels are built into, its text section and the form
// whose labels the refresh finds by name.
class TDevicePanels {
public:
    struct THostTabs {
        ui::TabItem* state = nullptr;      // the item whose hiding stops the state refresh
        ui::TabItem* breaker = nullptr;
        ui::TabItem* position = nullptr;
        ui::TabItem* contactor = nullptr;
        ui::TabItem* generic = nullptr;
        ui::TabItem* protection = nullptr; // the item whose hiding stops the protection refresh
        ui::TabItem* protectionState = nullptr;
        ui::TabItem* protectionRegulation = nullptr;
        ui::TabItem* protectionTrips = nullptr;
    };

    TDevicePanels(QWidget* form, const QString& section, TIrTextPlacement irText);

    // Builds the controls of the four state sub-tabs into their layouts.
    void BuildStatePanels(QWidget* breakerLayout, QWidget* positionLayout, QWidget* contactorLayout,
                          QWidget* genericLayout);
    // Builds the controls of the four protection sub-tabs into their layouts.
    void BuildProtectionPanels(QWidget* stateLayout, QWidget* regulationLayout, QWidget* alarmLayout,
                               QWidget* tripsLayout);
    void SetHostTabs(const THostTabs& tabs) { m_tabs = tabs; }

    // Refreshes from the device's current values; each does nothing while its host item is hidden.
    void UpdateStateTab(const TSensor& device);
    void UpdateProtectionTab(const TSensor& device);
    void UpdateCurrentsGauge(const TSensor& device);

    // The table titles and trip-counter captions from the host's section.
    void LoadTexts();

    QString Section() const { return m_section; }

    // The panels that the pages place and move by name.
    ui::Layout* BreakerStateLayout = nullptr;
    ui::Panel* PositionBreakerTablePanel = nullptr;
    ui::Panel* PositionSpringStateTablePanel = nullptr;
    ui::Panel* ContactorStateTablePanel = nullptr;
    ui::Panel* GenericStateTablePanel = nullptr;
    ui::Panel* StatePanel = nullptr;
    ui::StyledPanel* CurrentsGaugePanel = nullptr;
    ui::Panel* TemperaturePanel = nullptr;
    ui::Panel* AlarmPanel = nullptr;
    ui::Panel* LastTripPanel = nullptr;
    ui::Panel* TripCountersPanel = nullptr;

private:
    QString Text(const char* key, const char* englishDefault) const;
    template <typename T>
    T* Find(const QString& name) const;
    void UpdateAlarm(const TSensor& device, const char16_t* prealarm, const char16_t* alarm, const char16_t* label,
                     const char* noKey, const char* prealarmKey, const char* prealarmDefault, const char* alarmKey,
                     const char* alarmDefault);

    QWidget* m_form;
    QString m_section;
    TIrTextPlacement m_irText;
    THostTabs m_tabs;
    TValueTable m_stateRows;
    TValueTable m_regulationRows;
    TValueTable m_tripRows;
    mutable QHash<QString, QPointer<QWidget>> m_found;
};
