#pragma once

#include "pelorn/field/Communic.h"
#include "shared/ui/FwUpgradeFrame.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QTimer;
class TUPDFRW;

namespace pelorn {

class TMainForm;
class TModbusMBusClient;

inline const QString kFirmwareUpgradeFormName = QStringLiteral("FirmwareUpgradeForm");

// The page's pauses: the Part's lengths unless a test shortens them. Process-wide, main thread.
struct TFirmwareUpgradePauses {
    std::chrono::milliseconds Select{250};          // between the tries of selecting a meter before its upgrade
    std::chrono::milliseconds RestoreSelect{2000};  // the same before its baud rate is set back
    std::chrono::milliseconds BaudRate{2000};       // after each baud-rate telegram
    std::chrono::milliseconds Switch{250};          // between the tries of a protocol switch
    std::chrono::milliseconds AfterEnd{2000};       // after the component's end of a meter
};
TFirmwareUpgradePauses& FirmwareUpgradePauses();

// The firmware upgrade page ("FirmwareUpgradeForm"): upgrades a list of meters one after the other through the
// firmware component, on the results page's channel. Meters on M-Bus are prepared by the page itself (selected,
// raised to 9600 baud when asked, switched to Modbus RTU) and restored afterwards; on Modbus RTU and TCP the
// component does all the talking. The results page fills the list, calls Initialize and shows the page modally;
// its modal result is 1 when every meter was upgraded, 2 when not, 3 after an abort. Main thread.
class TFirmwareUpgradeForm : public ui::FwUpgradeFrame {
    Q_OBJECT
public:
    // One meter to upgrade.
    struct TFirmwareToUpgrade {
        uint16_t ObjectCode = 0;
        QString Name;                  // its product name, else its model's name
        uint8_t Address = 0;           // Modbus or M-Bus primary address; 253 when reached by secondary address
        uint32_t SecondaryAddress = 0; // M-Bus identification number; 0 when none
        uint32_t CurrentVersion = 0;   // major << 16 | minor << 8 | patch
        uint8_t FirmwareId = 0;
        uint32_t PackageVersion = 0;   // carried
        int32_t Index = 0;             // always 0
        int32_t Count = 1;             // always 1
        QString PackagePath;           // the ".fwz" package
        QString EntryName;             // the firmware file in it
        uint32_t Size = 0;             // bytes; the entry's weight in progress and estimate
    };

    // Initialize's failure: the message is the fixed English text of the component's Init table.
    class TInitError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit TFirmwareUpgradeForm(TMainForm& mainForm);
    ~TFirmwareUpgradeForm() override;

    // Prepares the component and the working folder. The page keeps its own copy of channel; list stays the
    // caller's, alive until the page has closed; temporaryBaudRate (M-Bus only) raises the meters to 9600 baud
    // for their upgrade. Throws TInitError; what the component's creation throws passes unchanged.
    void Initialize(const TModbusClientParams& channel, bool temporaryBaudRate, std::vector<TFirmwareToUpgrade>& list);

    void FormShow() override;
    void FormHide() override;
    void UpgradeTimerTimer();
    // The component's events.
    void ProgressPackUpgrade(TUPDFRW* sender, int current, int total);
    void TraceActivity(TUPDFRW* sender, const QString& text, int type);
    void AbortButtonClick() override;
    void EndOnSignal() override;

    // ---- the steps of a meter, 0 on success, else the position of their error text

    // The entry's firmware file taken out into the working folder: 1 no package, 2 no entry, 3 the entry or the
    // file cannot be opened, 4 a read failed.
    int ExtractFirmware(const QString& package, const QString& entryName);
    // M-Bus: the meter selected by its secondary address (else initialized at address): 1 no port, 2 no answer.
    int SelectDevice(uint8_t address, uint32_t secondaryAddress, std::chrono::milliseconds pause);
    // M-Bus: the meter's baud rate, then the port's: 1 no port, 2 the meter refused, 3 the port refused.
    int SetDeviceBaudRate(uint8_t address, uint32_t baudRate, bool abortable);
    // M-Bus to Modbus RTU: 1 the meter did not switch.
    int SwitchDeviceToModbus(uint8_t address);
    // Modbus RTU back to M-Bus: 1 no port, 2 the meter did not switch.
    int SwitchDeviceToMBus(uint8_t address);
    // The error question about the current meter; false when the user does not want to go on.
    bool AskContinueAfterError(const QString& text);

    QTimer* UpgradeTimer = nullptr;
    // The component while the page is prepared or shown; null otherwise.
    TUPDFRW* Component() const { return m_component.get(); }
    int State() const { return m_state; }

private:
    const TFirmwareToUpgrade& Entry() const { return (*m_list)[size_t(m_index)]; }
    int ListSize() const { return m_list ? int(m_list->size()) : 0; }
    bool MBus() const;
    // The state's step; false when the timer stays off afterwards.
    bool Step();
    // The error in DeviceLabel2 and the question; No sets the stop flag.
    void ErrorAndQuestion(const QString& text);
    void ShowOverall();
    // The end of the list: OK in Abort's place with the list's result.
    void ShowEnd();
    // The list's end after a termination signal: the log's note of the meters not started, then the page closed.
    void CloseOnSignal();
    // The timer on again, unless the abort question is open: then once it has closed.
    void Resume();
    // The component's end of the current meter: the error question unless aborting, then on to its restore.
    void EndOfRun(const QString& text, int type, bool upgraded);
    // The M-Bus client, made from the channel when there is none; null for a channel without one.
    TModbusMBusClient* Client();
    bool OpenClient();

    TMainForm& m_mainForm;
    std::unique_ptr<TUPDFRW> m_component;
    std::optional<TModbusClientParams> m_channel;
    bool m_temporaryBaudRate = false;
    std::vector<TFirmwareToUpgrade>* m_list = nullptr;
    std::unique_ptr<TModbusMBusClient> m_client;
    int m_state = 0;
    int m_index = 0;
    int m_upgraded = 0;
    int m_failed = 0;
    bool m_aborting = false;
    bool m_deviceUpgraded = false;
    bool m_stop = false;
    bool m_endingOnSignal = false;
    int m_runs = 0;                 // meters whose run was started (or refused) by the component
    bool m_confirming = false;      // the abort question is open
    bool m_resumePending = false;   // a step asked for the timer while it was
    // The component's end that came while the abort question was open, handled once it is answered.
    struct TRunEnd {
        QString Text;
        int Type = 0;
        bool Upgraded = false;
    };
    std::optional<TRunEnd> m_heldEnd;
    QString m_activity;
};

} // namespace pelorn
