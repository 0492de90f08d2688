#pragma once

#include "shared/ui/MessagePopup.h"
#include "shared/ui/ModalForm.h"

#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace ui {

class ProgressBar;

// The firmware upgrade window of both configurators: 492 x 239 over the main window, in "RootHudWindowStyle", with
// the device's line (DeviceLabel1 bold, DeviceLabel2 the activity, DeviceProgressBar 0..1), the overall line
// (OverallLabel1 bold, OverallLabel2 the counts, OverallProgressBar), the time estimate (EtcLabel) and OK or Abort
// at one place. A program's page derives from it and runs its list of firmware through the firmware component;
// this frame keeps what both share: texts, the byte and time counters with the estimate, the question pop-up,
// Escape and the close button, and the working folder the firmware files are taken out into. Main thread.
class FwUpgradeFrame : public ModalForm {
    Q_OBJECT
public:
    static inline const QString kSection = QStringLiteral("FW upgrade");

    FwUpgradeFrame(PageHost& host, const QString& formName);
    ~FwUpgradeFrame() override;

    QLabel* DeviceLabel1 = nullptr;
    QLabel* DeviceLabel2 = nullptr;
    ProgressBar* DeviceProgressBar = nullptr;
    QLabel* OverallLabel1 = nullptr;
    QLabel* OverallLabel2 = nullptr;
    ProgressBar* OverallProgressBar = nullptr;
    QLabel* EtcLabel = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* AbortButton = nullptr;
    // The result OK closes the window with; the page prepares it when its list has ended.
    int OkModalResult = mrOk;

    // Texts of section "FW upgrade": the caption, OverallLabel1 and the buttons.
    void LoadTexts() override;
    // The estimate of the time left, refreshed at most once a second from the counters; final forgets the previous
    // estimate and empties the line.
    void UpdateTimeEstimate(bool final);
    // The main window's pop-up with this window's scene disabled meanwhile; the pressed button's result.
    int MessageDialog(int kind, uint32_t buttons, const QString& text);
    // Abort while it is shown, else OK: the close button, Escape and the window's close.
    void CloseButtonClick() override;
    void OkButtonClick();
    virtual void AbortButtonClick() = 0;
    // A termination signal: no question, and a device is never left in its boot loader. The firmware being
    // written is finished (and a device prepared for it set back), none further starts, the log says the list was
    // cut short, and the window closes as if the list had ended.
    void EndOnSignal() override = 0;

    // The window was shown or hidden.
    virtual void FormShow() {}
    virtual void FormHide() {}

    // The folder firmware files are taken out into; empty while there is none.
    QString WorkingFolder() const { return m_workingFolder; }

protected:
    // ---- counters: bytes of the list and milliseconds of its transfers

    uint64_t TotalBytes = 0;         // the entries' sizes, less the unsent part of failed firmware
    uint64_t BytesDone = 0;          // of the firmware finished
    uint64_t CurrentBytesDone = 0;   // of the firmware in progress
    uint64_t ElapsedFinished = 0;    // ms of the firmware finished
    uint64_t ElapsedCurrent = 0;     // ms of the firmware in progress
    uint32_t CurrentStartTick = 0;

    // A new list of totalBytes: every counter from 0, the estimate forgotten.
    void StartCounting(uint64_t totalBytes);
    // The component's progress (0 < done <= total) of the firmware in progress, whose entry has entrySize bytes;
    // done 1 starts its clock.
    void CountProgress(uint32_t entrySize, int done, int total);
    // The firmware in progress ended: broken (it failed with an error) gives back its unsent bytes, any other end
    // counts all its bytes done.
    void CountEnd(uint32_t entrySize, bool broken);

    // ---- the working folder

    // A new folder under the temporary folder named by 32 hexadecimal digits of a new GUID, for this user only
    // (0700), replacing the previous one; false when it could not be made.
    bool CreateWorkingFolder();
    // Deletes the folder with everything in it, never following a link out of it.
    void RemoveWorkingFolder();
    // Takes the entry (letter case ignored) out of the package into the working folder, as a file of the entry's
    // base name; 0 with its path, or the position of the upgrade error text: 4 the package cannot be opened, 5 no
    // such entry, 6 the entry or the file cannot be opened (an entry name without a base name too), 7 a read or
    // write failed.
    int ExtractFirmware(const QString& package, const QString& entryName, const QString& password, QString& path);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_workingFolder;
    std::optional<double> m_previousEstimate;
    uint64_t m_lastSecond = 0;
};

} // namespace ui
