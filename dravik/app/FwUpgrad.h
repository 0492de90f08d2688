#pragma once

#include "shared/ui/FwUpgradeFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class QTimer;
class TUPDFRW;

namespace dravik {

class TMainForm;

inline const QString kFirmwareUpgradeFormName = QStringLiteral("FirmwareUpgradeForm");

// The firmware upgrade window ("FirmwareUpgradeForm"): installs a list of module and interface firmware one after
// the other through the firmware component, one per tick of UpgradeTimer, and counts what was upgraded and what
// failed. The USB wizard fills the list, calls Initialize and shows the window modally; its modal result is 1 when
// every firmware was upgraded, 2 when one failed or was skipped, 3 when the user aborted. Main thread.
class TFirmwareUpgradeForm : public ui::FwUpgradeFrame {
    Q_OBJECT
public:
    // One firmware to install.
    struct TFirmwareToUpgrade {
        uint16_t ObjectCode = 0;
        QString ModelName;            // the model's display name
        uint8_t ModuleAddress = 0;    // the group address of the module's set
        uint8_t FirmwareId = 0;
        int32_t BootVersion = 0;      // packed major << 16 | minor << 8 | patch, the module's boot loader
        int32_t ApplicationVersion = 0;   // packed likewise, what the module runs of this firmware now
        int32_t PackageVersion = 0;   // the package's version (carried)
        int32_t Index = 0;            // of this firmware among the module's, from 0
        int32_t Count = 0;            // firmware to install on the module
        QString PackagePath;          // the ".fwz" package
        QString EntryName;            // the firmware file in it
        uint32_t EntrySize = 0;       // bytes (200000 when the package does not say); for the estimate only
    };

    // An Init error of the component, or no working folder: the message is the fixed English text.
    class TInitError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit TFirmwareUpgradeForm(TMainForm& mainForm);
    ~TFirmwareUpgradeForm() override;

    // Prepares the component and the working folder for list, which the caller keeps alive until the window has
    // closed. Throws TInitError; what the component's creation throws passes unchanged.
    void Initialize(std::vector<TFirmwareToUpgrade>& list);

    void FormShow() override;
    void FormHide() override;
    void UpgradeTimerTimer();
    // The component's events; TraceActivity also takes the window's own failures (type 2).
    void ProgressPackUpgrade(TUPDFRW* sender, int done, int total);
    void TraceActivity(TUPDFRW* sender, const QString& text, int type);
    void AbortButtonClick() override;
    void EndOnSignal() override;

    QTimer* UpgradeTimer = nullptr;
    // The component while the window is prepared or shown; null otherwise.
    TUPDFRW* Component() const { return m_component.get(); }

private:
    const TFirmwareToUpgrade& Entry() const { return (*m_list)[size_t(m_firmwareNumber - 1)]; }
    int ListSize() const { return m_list ? int(m_list->size()) : 0; }
    void ShowOverall();
    // Abort hidden, OK shown with the list's result.
    void ShowEnd();
    // The list's end after a termination signal: the log's note of the firmware not started, then the window closed.
    void CloseOnSignal();
    // One firmware: its file taken out and handed to the component; its failure as text, empty when none.
    QString UpgradeOne();

    TMainForm& m_mainForm;
    std::unique_ptr<TUPDFRW> m_component;
    std::vector<TFirmwareToUpgrade>* m_list = nullptr;
    int m_firmwareNumber = 0;   // 1-based; 0 before the first
    int m_upgraded = 0;
    int m_failed = 0;
    bool m_aborting = false;
    bool m_endingOnSignal = false;
    QString m_activity;
};

} // namespace dravik
