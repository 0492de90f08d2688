#pragma once

#include "shared/ui/ValueTable.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstdint>

class QLabel;
class QWidget;
namespace ui {
class Layout;
class Panel;
class StyledPanel;
class TabItem;
} // namespace ui

namespace tolvane {

class TSensor;

// Tolvane's panels name the value tables unqualified.
using ui::LoadCaptions;
using ui::TableLabel;
using ui::TCaptionRow;
using ui::TValueRow;
using ui::TValueTable;

// The text shown for a value that cannot be shown.
QString NotAvailableText();
// A row's variable of the device formatted with the row's unit; the not-available text when the device lacks it.
QString SensorValueText(const TSensor& device, const TValueRow& row);
// Refreshes table's labels below form from the device's variables.
void RefreshRows(TValueTable& table, const QWidget* form, const TSensor& device);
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

} // namespace tolvane
