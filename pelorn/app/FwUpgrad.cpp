/*
 * Upgrades the firmware of a list of meters as a state machine that advances one step per tick of
 * UpgradeTimer. For each meter it extracts the firmware, then on M-Bus selects the meter,
 * optionally raises its baud rate and switches it to Modbus. It then runs the upgrade component
 * and sets protocol and baud rate back before counting the meter as upgraded or failed. Step
 * returns whether another tick is wanted, and Resume restarts the timer unless the abort question
 * is open. The component reports progress and the end of its run through callbacks that lead back
 * into the steps via EndOfRun.
 */
#include "pelorn/app/FwUpgrad.h"

#include "pelorn/app/Main.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/Secrets.h"
#include "shared/FwPackage.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cmath>
#include <thread>
#include <utility>

namespace pelorn {

namespace {

const QString& kSection = ui::FwUpgradeFrame::kSection;

QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

// The fixed texts of the steps' failures, by result from 1.
template <size_t N>
QString FixedText(const std::array<const char*, N>& texts, int result)
{
    // Results outside 1..N give an empty string; for example result 2 with kSelectTexts gives its
    // second text.
    return result >= 1 && result <= int(N) ? QLatin1String(texts[size_t(result - 1)]) : QString();
}

const std::array<const char*, 4> kExtractTexts = {"Unable to open archive file", "Unable to locate firmware file",
                                                  "Error opening firmware file", "Error reading firmware file"};
const std::array<const char*, 2> kSelectTexts = {"Unable to open COM port", "Unable to select device"};
const std::array<const char*, 3> kBaudRateTexts = {"Unable to open COM port", "Unable to set device baud rate",
                                                   "Unable to change COM baud rate"};
const std::array<const char*, 1> kSwitchTexts = {"Unable to switch device protocol"};
const std::array<const char*, 2> kRestoreTexts = {"Unable to open COM port", "Unable to restoring device protocol"};
const std::array<const char*, 4> kRunTexts = {"Device Part Id not found", "Unable to open COM port",
                                              "Mismatched firmware version", "Wrong device Part Id"};

QString RunText(int result)
{
    // Run results without a fixed text, including 0, fall back to a generic message.
    const QString text = FixedText(kRunTexts, result);
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

void Pause(std::chrono::milliseconds pause)
{
    // Zero pauses skip the sleep entirely, so the retries and steps run back to back.
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
}

// The unit's own state: the firmware file of the current meter and what was changed on the meter for its upgrade.
struct TUnitState {
    // Set by ExtractFirmware; emptied when the last extraction failed.
    QString ExtractedPath;
    // Each flag is set once its change succeeded on the meter and cleared once it was set back;
    // the restore steps act only when the flag is set.
    bool ProtocolSwitched = false;
    bool BaudRaised = false;
};

// One state shared by all steps and the callbacks, reset for each meter at stPrepare.
TUnitState& Unit()
{
    static TUnitState state;
    return state;
}

// The steps of one meter in order: stStart runs once per list, and stEndOfMeter loops back to
// stPrepare for the next meter. AbortButtonClick compares states against stRun, so the order
// carries meaning.
enum TState : int {
    stStart = 0,
    stPrepare = 1,
    stSelect = 2,
    stRaiseBaudRate = 3,
    stSwitchProtocol = 4,
    stRun = 5,
    stRestoreProtocol = 6,
    stRestoreBaudRate = 7,
    stEndOfMeter = 8,
};

// With a temporary rate, Initialize sets the component to this rate and stRaiseBaudRate moves the
// meter to it.
constexpr uint32_t kTemporaryBaudRate = 9600;

} // namespace

TFirmwareUpgradePauses& FirmwareUpgradePauses()
{
    static TFirmwareUpgradePauses pauses;
    return pauses;
}

TFirmwareUpgradeForm::TFirmwareUpgradeForm(TMainForm& mainForm)
    : ui::FwUpgradeFrame(mainForm, kFirmwareUpgradeFormName), m_mainForm(mainForm)
{
    UpgradeTimer = new QTimer(this);
    UpgradeTimer->setObjectName(QStringLiteral("UpgradeTimer"));
    // One tick per step: each tick stops the timer and runs a single step.
    UpgradeTimer->setInterval(1);
    connect(UpgradeTimer, &QTimer::timeout, this, [this] { UpgradeTimerTimer(); });
}

TFirmwareUpgradeForm::~TFirmwareUpgradeForm() = default;

void TFirmwareUpgradeForm::Initialize(const TModbusClientParams& channel, bool temporaryBaudRate,
                                      std::vector<TFirmwareToUpgrade>& list)
{
    // The channel is kept so that MBus, Client and the baud rate restore can read it later.
    m_channel = channel;
    m_temporaryBaudRate = temporaryBaudRate;
    // The component is made on the first call and reused; a failed Init drops it, so the next call
    // makes a new one.
    if (!m_component)
        m_component = CreateUPDFRW();
    TUPDFRW& component = *m_component;
    if (channel.Protocol == TModbusClientParams::ModbusTcp) {
        component.MediaType = mtModbusTcp;
        component.IPAddress = channel.IpAddress;
        component.IPPortModBus = channel.TcpPort;
    } else {
        component.MediaType = mtSerial;
        component.CommPort = CommPortNumber(channel.ComPort);
        component.CommPortName = channel.ComPort;
        // With a temporary rate the component talks at that rate from the start, since the meter
        // is moved to it before the run.
        component.BaudRate = temporaryBaudRate ? int(kTemporaryBaudRate) : int(channel.BaudRate);
        component.Parity = channel.Parity;
    }
    SetProgramProperties(component, global::Config.appDataDir, m_mainForm.UiTexts().GetCultureName());
    component.OnProgressPackUpgrade = [this](TUPDFRW* sender, int current, int total) {
        ProgressPackUpgrade(sender, current, total);
    };
    component.OnTraceActivity = [this](TUPDFRW* sender, const QString& text, int type) {
        TraceActivity(sender, text, type);
    };

    QString error;
    // Init results are shifted down by one for InitErrorText, and position 6 stands for a working
    // folder that could not be created; either failure discards the component and throws.
    if (const int result = component.Init(); result != inOk)
        error = InitErrorText(result - 1);
    else if (!CreateWorkingFolder())
        error = InitErrorText(6);
    if (!error.isEmpty()) {
        m_component.reset();
        throw TInitError(error.toStdString());
    }
    // The list is kept by pointer, so the caller's vector must stay alive while the page runs.
    m_list = &list;
}

// False until Initialize has stored a channel.
bool TFirmwareUpgradeForm::MBus() const { return m_channel && m_channel->Protocol == TModbusClientParams::MBus; }

void TFirmwareUpgradeForm::FormShow()
{
    // Everything the previous run left on screen is reset, and the first tick starts the machine
    // again at stStart.
    ui::ShowFittedText(DeviceLabel1, QString());
    DeviceLabel2->clear();
    m_activity.clear();
    DeviceProgressBar->SetValue(0);
    OverallLabel2->clear();
    OverallProgressBar->SetValue(0);
    AbortButton->show();
    OkButton->hide();
    m_state = stStart;
    m_endingOnSignal = false;
    m_confirming = m_resumePending = false;
    m_heldEnd.reset();
    UpgradeTimer->start();
}

void TFirmwareUpgradeForm::FormHide()
{
    // The timer stops first so that no step runs while the folder, component and client are torn
    // down.
    UpgradeTimer->stop();
    RemoveWorkingFolder();
    if (m_component) {
        try {
            // A failing CleanUp is swallowed so the component and client are still released and
            // the page can close.
            m_component->CleanUp();
        } catch (...) {
            // Its work is over either way; the page closes.
        }
    }
    m_component.reset();
    m_client.reset();
}

void TFirmwareUpgradeForm::Resume()
{
    // While the abort question is open, a resume request is only recorded, and AbortButtonClick
    // restarts the timer after the answer.
    if (m_confirming)
        m_resumePending = true;
    else
        UpgradeTimer->start();
}

void TFirmwareUpgradeForm::UpgradeTimerTimer()
{
    // Stopped at every tick and started again only when Step asks for more, so steps never
    // overlap.
    UpgradeTimer->stop();
    // No step runs under the abort question: its answer decides the next one.
    if (m_confirming) {
        m_resumePending = true;
        return;
    }
    if (Step())
        Resume();
}

void TFirmwareUpgradeForm::ShowOverall()
{
    OverallLabel2->setText(UiFormat(kSection, QStringLiteral("OverallProgress2"),
                                    QStringLiteral("Upgraded firmware: %d, failed: %d, remaining: %d"), m_upgraded,
                                    m_failed, ListSize() - m_index - 1));
}

void TFirmwareUpgradeForm::ShowEnd()
{
    UpdateTimeEstimate(true);
    AbortButton->hide();
    OkButton->show();
    // Abort wins; otherwise the result is Ok only when every meter was upgraded, so 3 of 4 gives
    // Cancel.
    OkModalResult = m_aborting ? mrAbort : m_upgraded == ListSize() ? mrOk : mrCancel;
}

void TFirmwareUpgradeForm::ErrorAndQuestion(const QString& text)
{
    DeviceLabel2->setText(text);
    // A No answer sets m_stop, which ends the list at stEndOfMeter once the current meter is set
    // back.
    if (!AskContinueAfterError(text))
        m_stop = true;
}

bool TFirmwareUpgradeForm::AskContinueAfterError(const QString& text)
{
    const TFirmwareToUpgrade& entry = Entry();
    const QString question =
        UiFormat(kSection, QStringLiteral("UpgradeError1Fw"),
                 QStringLiteral("An error occured upgrading firmware of %s at address %d.\nError: %s\n\n"
                                "Would you like to continue to upgrade other devices?"),
                 entry.Name, int(entry.Address), text);
    return MessageDialog(mtError, mbYes | mbNo, question) == mrYes;
}

bool TFirmwareUpgradeForm::Step()
{
    const int count = ListSize();
    switch (m_state) {
    // Counters and progress are reset, and the summed sizes of all entries seed the time estimate;
    // an empty list ends at once and asks for no more ticks.
    case stStart: {
        m_stop = m_aborting = false;
        m_upgraded = m_failed = m_runs = 0;
        m_index = 0;
        OverallLabel2->setText(UiFormat(kSection, QStringLiteral("OverallProgress2"),
                                        QStringLiteral("Upgraded firmware: %d, failed: %d, remaining: %d"), 0, 0,
                                        count));
        OverallProgressBar->SetMax(count);
        OverallProgressBar->SetValue(0);
        uint64_t total = 0;
        for (const TFirmwareToUpgrade& entry : *m_list)
            total += entry.Size;
        StartCounting(total);
        if (count == 0) {
            ShowEnd();
            return false;
        }
        m_state = stPrepare;
        return true;
    }
    case stPrepare: {
        // A termination signal: no further meter is touched.
        if (m_endingOnSignal) {
            CloseOnSignal();
            return false;
        }
        const TFirmwareToUpgrade& entry = Entry();
        // A nonzero secondary address is shown as 8 hex digits; otherwise the primary address is
        // shown in decimal.
        const QString address = entry.SecondaryAddress != 0
                                    ? QString::asprintf("%08X", unsigned(entry.SecondaryAddress))
                                    : QString::number(entry.Address);
        // The product name is the meter's own, as long as it says.
        ui::ShowFittedText(DeviceLabel1, UiFormat(kSection, QStringLiteral("DeviceProgress1Fw"),
                                                  QStringLiteral("Upgrading %s at address %s"), entry.Name, address));
        DeviceLabel2->setText(Text(u"Preparing", u"Preparing..."));
        DeviceProgressBar->SetValue(0);
        CurrentBytesDone = 0;
        m_deviceUpgraded = false;
        // Nothing has been changed on this meter yet, so the restore steps have nothing to undo
        // until a later step sets these flags.
        Unit().ProtocolSwitched = Unit().BaudRaised = false;
        // A failed extraction goes straight to the restore steps, which find nothing to undo, and
        // the meter ends as failed.
        if (const int error = ExtractFirmware(entry.PackagePath, entry.EntryName)) {
            ErrorAndQuestion(FixedText(kExtractTexts, error));
            m_state = stRestoreProtocol;
        } else {
            m_state = stSelect;
        }
        return true;
    }
    case stSelect: {
        if (m_endingOnSignal) {
            CloseOnSignal();
            return false;
        }
        // The next state is set before the work, so on channels other than M-Bus this step just
        // passes through.
        m_state = stRaiseBaudRate;
        if (!MBus())
            return true;
        const TFirmwareToUpgrade& entry = Entry();
        DeviceLabel2->setText(Text(u"SelectingDevice", u"Selecting device..."));
        CommLog("FIRMWARE UPGRADE (channel=%s)", qUtf8Printable(m_channel->GetDescription()));
        const int error = SelectDevice(entry.Address, entry.SecondaryAddress, FirmwareUpgradePauses().Select);
        // An abort during the retries moves on without a question, while a plain error asks
        // whether to continue; either way the meter goes to the restore steps.
        if (m_aborting)
            m_state = stRestoreProtocol;
        else if (error) {
            ErrorAndQuestion(FixedText(kSelectTexts, error));
            m_state = stRestoreProtocol;
        }
        return true;
    }
    case stRaiseBaudRate: {
        // A termination signal: what was changed on the meter is set back, and its firmware not started.
        if (m_endingOnSignal) {
            m_state = stRestoreProtocol;
            return true;
        }
        m_state = stSwitchProtocol;
        // Only an M-Bus channel with a temporary rate changes the meter's rate.
        if (!MBus() || !m_temporaryBaudRate)
            return true;
        DeviceLabel2->setText(Text(u"IncreasingBaudRate", u"Increasing baud rate..."));
        const int error = SetDeviceBaudRate(Entry().Address, kTemporaryBaudRate, true);
        // Only full success, with both the meter and the COM port at the new rate, marks the rate
        // for restoring.
        if (error == 0)
            Unit().BaudRaised = true;
        if (m_aborting)
            m_state = stRestoreProtocol;
        else if (error) {
            ErrorAndQuestion(FixedText(kBaudRateTexts, error));
            m_state = stRestoreProtocol;
        }
        return true;
    }
    case stSwitchProtocol: {
        if (m_endingOnSignal) {
            m_state = stRestoreProtocol;
            return true;
        }
        m_state = stRun;
        if (!MBus())
            return true;
        DeviceLabel2->setText(Text(u"SwitchingProtocol", u"Switching protocol..."));
        const int error = SwitchDeviceToModbus(Entry().Address);
        if (error == 0) {
            // Marked only after a successful switch, so stRestoreProtocol switches back only
            // meters that actually changed.
            Unit().ProtocolSwitched = true;
            // The component opens the port itself.
            m_client->Close();
        }
        if (m_aborting)
            m_state = stRestoreProtocol;
        else if (error) {
            ErrorAndQuestion(FixedText(kSwitchTexts, error));
            m_state = stRestoreProtocol;
        }
        return true;
    }
    case stRun: {
        if (m_endingOnSignal) {
            m_state = stRestoreProtocol;
            return true;
        }
        ++m_runs;
        const TFirmwareToUpgrade& entry = Entry();
        // A component that throws is treated as a wrong part id.
        int result = raUnknown;
        try {
            result = m_component->RunAction(entry.FirmwareId, FirmwareVersionText(entry.CurrentVersion),
                                            Unit().ExtractedPath, entry.ObjectCode, entry.Address, 0);
        } catch (...) {
            result = raWrongPartId;
        }
        // No tick is requested here; when the run ends, EndOfRun chooses the next state and calls
        // Resume.
        if (result == raOk)
            return false;   // the component's end event goes on
        ErrorAndQuestion(RunText(result));
        m_state = stRestoreProtocol;
        return true;
    }
    case stRestoreProtocol: {
        // The baud rate restore follows unless the protocol restore fails.
        m_state = stRestoreBaudRate;
        if (!Unit().ProtocolSwitched)
            return true;
        DeviceLabel2->setText(Text(u"RestoringProtocol", u"Restoring original protocol..."));
        const int error = SwitchDeviceToMBus(Entry().Address);
        // During an abort no message is shown, and the meter moves on to the baud rate restore.
        if (m_aborting)
            return true;
        if (error) {
            const QString text = FixedText(kRestoreTexts, error);
            DeviceLabel2->setText(text);
            // Once the user has chosen to stop, the error is only shown, not asked about again.
            if (!m_stop)
                ErrorAndQuestion(text);
            // The baud rate cannot be set back over a protocol the meter does not speak.
            m_state = stEndOfMeter;
        } else {
            Unit().ProtocolSwitched = false;
        }
        return true;
    }
    case stRestoreBaudRate: {
        m_state = stEndOfMeter;
        if (!Unit().BaudRaised)
            return true;
        const TFirmwareToUpgrade& entry = Entry();
        DeviceLabel2->setText(Text(u"RestoringBaudRate", u"Restoring original baud rate..."));
        QString text;
        // The meter is selected again before its rate is set back; a select failure reports the
        // select texts, and a rate failure reports the baud rate texts.
        const int selected = SelectDevice(entry.Address, entry.SecondaryAddress, FirmwareUpgradePauses().RestoreSelect);
        if (selected != 0)
            text = FixedText(kSelectTexts, selected);
        else if (const int error = SetDeviceBaudRate(entry.Address, m_channel->BaudRate, false))
            text = FixedText(kBaudRateTexts, error);
        // On abort the outcome is not reported and BaudRaised keeps its value.
        if (m_aborting)
            return true;
        if (!text.isEmpty()) {
            DeviceLabel2->setText(text);
            if (!m_stop)
                ErrorAndQuestion(text);
        } else {
            Unit().BaudRaised = false;
        }
        return true;
    }
    case stEndOfMeter: {
        const TFirmwareToUpgrade& entry = Entry();
        // For M-Bus the client closes and the communication log ends once per meter.
        if (MBus()) {
            if (m_client)
                m_client->Close();
            CommLog("END OF FIRMWARE UPGRADE\n");
            CloseCommLog();
        }
        if (m_deviceUpgraded) {
            ++m_upgraded;
            // A meter whose firmware was upgraded still counts as upgraded when its rate stayed
            // raised; only the message differs.
            DeviceLabel2->setText(Unit().BaudRaised
                                      ? Text(u"DevicePartUpgraded",
                                             u"Device firmware has been upgraded, but it remained set to temporary "
                                             u"baud rate")
                                      : Text(u"DeviceUpgraded", u"Device firmware has been successfully upgraded"));
        } else {
            ++m_failed;
            DeviceLabel2->setText(Text(u"DeviceNotUpgraded", u"An error occured during firmware upgrade"));
        }
        ShowOverall();
        OverallProgressBar->SetValue(m_index + 1);
        if (m_endingOnSignal) {
            CloseOnSignal();
            return false;
        }
        // The next meter starts only without abort or stop and while meters remain; for example
        // with 3 meters, index 2 is the last.
        if (!m_aborting && !m_stop && m_index < count - 1) {
            // This meter's size is counted as done or failed before the estimate is updated and
            // the index moves on.
            CountEnd(entry.Size, !m_deviceUpgraded);
            UpdateTimeEstimate(false);
            ++m_index;
            m_state = stPrepare;
            return true;
        }
        ShowEnd();
        return false;
    }
    default:
        return false;
    }
}

int TFirmwareUpgradeForm::ExtractFirmware(const QString& package, const QString& entryName)
{
    QString path;
    const int position =
        ui::FwUpgradeFrame::ExtractFirmware(package, entryName, global::Secrets.PackagePassword, path);
    // The path is kept only on success. A nonzero frame position is shifted down by 3, so position
    // 4 gives 1, the first of kExtractTexts.
    Unit().ExtractedPath = position == 0 ? path : QString();
    // The frame counts from the upgrade error texts' position 4.
    return position == 0 ? 0 : position - 3;
}

TModbusMBusClient* TFirmwareUpgradeForm::Client()
{
    // Made once and kept. When the channel's client is not an M-Bus client, m_client stays null
    // and the M-Bus steps get code 1.
    if (!m_client && m_channel) {
        std::unique_ptr<TModbusClient> made = TModbusClient::Create(*m_channel);
        // Ownership passes to m_client only when the cast succeeds; otherwise made deletes the
        // client on return.
        if (auto* mbus = dynamic_cast<TModbusMBusClient*>(made.get())) {
            made.release();
            m_client.reset(mbus);
        }
    }
    return m_client.get();
}

bool TFirmwareUpgradeForm::OpenClient()
{
    TModbusMBusClient* client = Client();
    // Opens the port only when it is not already open.
    return client && (client->IsOpen() || client->Open());
}

int TFirmwareUpgradeForm::SelectDevice(uint8_t address, uint32_t secondaryAddress, std::chrono::milliseconds pause)
{
    if (!OpenClient())
        return 1;
    int result = mbOk;
    // Up to three tries with a pause between them; success, a port failure or an abort stops
    // retrying. The method returns 1 when there is no port and 2 when selection fails.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            Pause(pause);
        // Lets the page repaint, and Abort be pressed, between the tries.
        QCoreApplication::processEvents();
        // The secondary address is used when set; otherwise the primary address is initialized.
        result = secondaryAddress != 0 ? m_client->SelectSlave(secondaryAddress) : m_client->InitializeSlave(address);
        if (result == mbOk || IsPortFailure(result) || m_aborting)
            break;
    }
    return result == mbOk ? 0 : 2;
}

int TFirmwareUpgradeForm::SetDeviceBaudRate(uint8_t address, uint32_t baudRate, bool abortable)
{
    if (!OpenClient())
        return 1;
    int result = mbOk;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QCoreApplication::processEvents();
        result = m_client->SetSlaveBaudRate(address, uint16_t(baudRate));
        // The meter answers at its old rate, then needs the time to change it.
        Pause(FirmwareUpgradePauses().BaudRate);
        // Only the raise passes abortable, so the restore keeps trying through an abort.
        if (result == mbOk || IsPortFailure(result) || (abortable && m_aborting))
            break;
    }
    if (result != mbOk)
        return 2;
    // Once the meter has taken the new rate, the port follows; the method returns 3 when it
    // cannot.
    return m_client->SetComBaudRate(baudRate) ? 0 : 3;
}

int TFirmwareUpgradeForm::SwitchDeviceToModbus(uint8_t address)
{
    if (!Client())
        return 1;
    int result = mbOk;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            Pause(FirmwareUpgradePauses().Switch);
        QCoreApplication::processEvents();
        result = m_client->SwitchToModbus(address);
        if (result == mbOk || IsPortFailure(result) || m_aborting)
            break;
    }
    // The method returns 1 both without a client and when all tries fail.
    return result == mbOk ? 0 : 1;
}

int TFirmwareUpgradeForm::SwitchDeviceToMBus(uint8_t address)
{
    if (!OpenClient())
        return 1;
    int result = mbOk;
    // Aborting does not cut this short: a meter left in Modbus RTU is lost to the M-Bus line.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            Pause(FirmwareUpgradePauses().Switch);
        QCoreApplication::processEvents();
        result = m_client->SwitchToMBus(address);
        if (result == mbOk || IsPortFailure(result))
            break;
    }
    return result == mbOk ? 0 : 2;
}

void TFirmwareUpgradeForm::ProgressPackUpgrade(TUPDFRW* sender, int current, int total)
{
    Q_UNUSED(sender);
    // Reports outside the run or out of range are ignored; with a total of 0 any current of at
    // least 1 exceeds it, so the division never sees zero.
    if (current < 1 || current > total || m_state != stRun)
        return;
    const double share = double(current) / double(total);
    DeviceProgressBar->SetValue(share);
    DeviceLabel2->setText(m_activity + QString::asprintf(" (%.0f %%)", share * 100));
    // The overall bar keeps its whole meters and adds this meter's share; for example a value of
    // 2.4 with share 0.5 gives 2.5.
    OverallProgressBar->SetValue(std::floor(OverallProgressBar->Value()) + share);
    CountProgress(Entry().Size, current, total);
    UpdateTimeEstimate(false);
}

void TFirmwareUpgradeForm::TraceActivity(TUPDFRW* sender, const QString& text, int type)
{
    Q_UNUSED(sender);
    DeviceLabel2->setText(text);
    m_activity = text;
    // Information texts only update the labels; any other type during the run marks the end of the
    // run.
    if (type == ttInformation || m_state != stRun)
        return;
    const bool upgraded = type == ttUpgraded && !m_aborting;
    // The abort question's answer comes first: a question asked over it would take the click meant for it.
    if (m_confirming) {
        m_heldEnd = TRunEnd{text, type, upgraded};
        return;
    }
    EndOfRun(text, type, upgraded);
}

void TFirmwareUpgradeForm::EndOfRun(const QString& text, int type, bool upgraded)
{
    m_deviceUpgraded = upgraded;
    // An error asks whether to continue, except during an abort, where the user has already
    // decided.
    if (type == ttError && !m_aborting && !AskContinueAfterError(text))
        m_stop = true;
    {
        // The thread sleeps: a question just answered must leave the screen first.
        const ui::WaitCursor busy(this);
        m_mainForm.repaint();
        Pause(FirmwareUpgradePauses().AfterEnd);
    }
    // An upgraded meter restarts in M-Bus by itself: only its baud rate is left to set back.
    m_state = m_deviceUpgraded ? stRestoreBaudRate : stRestoreProtocol;
    Resume();
}

void TFirmwareUpgradeForm::EndOnSignal()
{
    m_endingOnSignal = true;
    // A list under way ends at its next step: the meter being written is finished and set back first.
    if (!OkButton->isHidden())
        OkButtonClick();
}

void TFirmwareUpgradeForm::CloseOnSignal()
{
    // Logs the meters that were never run as cut short, out of the whole list.
    if (m_component)
        LogCutShortBySignal(*m_component, ListSize() - m_runs, ListSize());
    ShowEnd();
    OkButtonClick();
}

void TFirmwareUpgradeForm::AbortButtonClick()
{
    if (m_aborting)
        return;
    // Up to and during the run the user is asked first; in the restore steps the abort is set
    // directly and only suppresses further questions.
    if (m_state <= stRun) {
        // The steps wait for the answer: no tick runs while the question is open.
        const bool tickPending = UpgradeTimer->isActive();
        UpgradeTimer->stop();
        m_confirming = true;
        m_resumePending = false;
        const int answer = MessageDialog(
            mtWarning, mbYes | mbNo,
            Text(u"ConfirmAbort", u"Aborting firmware upgrading procedure may cause device failure.\n"
                                  u"Are you sure you want to abort upgrading procedure?"));
        m_confirming = false;
        // A tick stopped here, or a Resume requested while the question was open, restarts the
        // timer after the answer.
        const bool resume = tickPending || m_resumePending;
        m_resumePending = false;
        if (answer == mrYes)
            m_aborting = true;
        if (const std::optional<TRunEnd> end = std::exchange(m_heldEnd, std::nullopt)) {
            // The run ended under the question: nothing is left to stop.
            EndOfRun(end->Text, end->Type, end->Upgraded);
            return;
        }
        if (resume)
            UpgradeTimer->start();
        // On No the steps carry on as before.
        if (answer != mrYes)
            return;
    }
    m_aborting = true;
    // Only a run under way is stopped in the component; the other steps check m_aborting
    // themselves.
    if (m_state == stRun && m_component)
        m_component->StopUpgrade();
}

} // namespace pelorn
