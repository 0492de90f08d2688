#pragma once

#include "pelorn/field/Search.h"
#include "shared/ui/ModalForm.h"

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class ProgressBar;
}

namespace pelorn {

class TMainForm;

// The search progress dialog ("SearchDevicesForm"): walks the line settings to try (one combination, or every
// baud rate and parity of "All combinations"), runs one pass of the device set's search per selected
// combination, and stops at the first pass that finds a row, at an abort or at an error. It never closes while a
// pass runs: closing then asks for the abort.
class TSearchDevicesForm : public ui::ModalForm {
    Q_OBJECT
public:
    explicit TSearchDevicesForm(TMainForm& mainForm);
    ~TSearchDevicesForm() override;

    QLabel* ParamsLabel = nullptr;   // the line settings of the current pass
    QLabel* AddressLabel = nullptr;  // the current step, then how the walk ended
    ui::ProgressBar* AddressProgressBar = nullptr;
    QLabel* ResultLabel = nullptr;   // "Devices found: %u[, failed: %u]"
    QPushButton* AbortButton = nullptr;
    QPushButton* OkButton = nullptr;  // on AbortButton's spot once the walk has ended
    QTimer* UpdateTimer = nullptr;    // 1 ms: one step of the walk

    // The search to run and the result set to fill; both must live until the dialog has closed.
    void SetSearch(const TSearchParams& params, TFieldStructure& result);

    void FormCreate() override;
    void LoadTexts() override;
    void FormShow();
    void OkButtonClick();
    void AbortButtonClick();
    void CloseButtonClick() override;
    void UpdateTimerTimer();

    // True while a pass of the search runs (its final report has not come yet).
    bool PassRunning() const { return m_passRunning; }
    // A termination signal: a running pass is aborted and the dialog closes with OK once the walk has ended (its
    // thread reports to the dialog until its last report); an ended walk closes at once.
    void EndOnSignal() override;

    // The search handed over by SetSearch (null before the first).
    const TSearchParams* Params() const { return m_params; }
    // The search task's report of one step, on the main thread while the task waits.
    void SearchProgress();
    // The record shared with the search task, and the masks of the line settings to try.
    const TGetFieldStructureData& Data() const { return m_data; }
    TGetFieldStructureData& Data() { return m_data; }
    uint32_t BaudMask() const { return m_baudMask; }
    uint32_t ParityMask() const { return m_parityMask; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartPass();
    void EndWalk();

    const TSearchParams* m_params = nullptr;
    TFieldStructure* m_result = nullptr;
    TGetFieldStructureData m_data;
    uint32_t m_baudMask = 0;
    uint32_t m_parityMask = 0;
    uint32_t m_baudBit = 1;
    uint32_t m_parityBit = 1;
    bool m_abort = false;
    bool m_advance = false;
    bool m_ended = false;
    bool m_passRunning = false;
    int m_passes = 0;
    uint32_t m_addressesDone = 0;
    TModbusClientParams m_passChannel;
    bool m_closeAtEnd = false;
};

} // namespace pelorn
