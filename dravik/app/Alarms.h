#pragma once

#include "dravik/app/Page.h"

#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
namespace ui {
class Panel;
}

namespace dravik {

inline const QString kAlarmsFormName = QStringLiteral("AlarmsForm");

// The field's alarm table ("AlarmsForm"): the up to 20 alarms the interface keeps, with date and time, module
// set, address and a description, read when the page shows, on Refresh and every 3 s while it stays visible.
// Main thread; the reading blocks the page until it ends.
class TAlarmsForm : public TPage {
    Q_OBJECT
public:
    explicit TAlarmsForm(TMainForm& mainForm);
    ~TAlarmsForm() override;

    QScrollArea* UsbErrorsScrollBox = nullptr;
    ui::Panel* TablePanel = nullptr;
    QLabel* TableTitleLabel = nullptr;
    QLabel* TitleDateTimeLabel = nullptr;
    QLabel* TitleSetNameLabel = nullptr;
    QLabel* TitleSetAddressLabel = nullptr;
    QLabel* TitleDescriptionLabel = nullptr;
    QPushButton* RefreshButton = nullptr;
    QTimer* UpdateTimer = nullptr;

    void FormShow() override;
    void LoadTexts() override;
    // Reads the table from the interface and rebuilds the rows; a failed reading keeps the rows and says why.
    void RefreshButtonClick();
    void UpdateTimerTimer();

    // The rows from the 100 registers of a reading (20 records of 5), replacing the previous ones.
    void ShowAlarms(const uint16_t* values);
};

} // namespace dravik
