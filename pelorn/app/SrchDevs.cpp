/*
 * Runs the device search as a walk over line settings, one step per tick of a 1 ms timer. Each
 * tick advances a (baud bit, parity bit) pair, skips pairs outside the masks SetSearch built, and
 * starts a pass through Devices.SearchDevices with the shared record m_data. The search reports
 * each step to SearchProgress, which updates the labels and bar; its final report sets m_advance
 * or m_ended and restarts the timer for the next step. EndWalk swaps Abort for OK, shows how the
 * walk ended and copies the last pass's channel into the result. An abort is only requested:
 * m_abort reaches the task through m_data.Abort at each report.
 */
#include "pelorn/app/SrchDevs.h"

#include "pelorn/app/Main.h"
#include "pelorn/field/Devices.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace pelorn {

namespace {

const QString kSection = QStringLiteral("Device search");

// The search's highest baud bit: 300 x 2^7 = 38400.
constexpr uint32_t kLastBaudBit = 128;
// Bit b stands for b x 300 bps, so 0xF0 holds bits 16, 32, 64 and 128.
constexpr uint32_t kEveryBaudRate = 0xF0;   // 4800 to 38400
// Bits 1, 2 and 4 stand for parity 0, 1 and 2, since a bit shifted right once gives the parity.
constexpr uint32_t kEveryParity = 7;
// The bar of a walk by secondary address runs over the wildcard digits read as a decimal number.
constexpr double kWildcardMaximum = 99999999;

// The parity words stay English in every language: they name the line setting as the meters' labels do.
QString ParityName(int32_t parity)
{
    // An out-of-range parity shows as "none".
    static const char* const names[] = {"none", "odd", "even"};
    return QString::fromLatin1(parity >= 0 && parity < 3 ? names[parity] : "none");
}

// The wildcard's eight hexadecimal digits read as a decimal number, every digit F as 0.
double WildcardProgress(uint32_t mask)
{
    // Worked example: 0x12FFFFFF reads as 1, 2 and six zeros, giving 12000000; 0xFFFFFFFF gives 0.
    double value = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = (mask >> shift) & 0xF;
        // Hexadecimal digits A to F all count as 0, not only the F wildcard.
        value = value * 10 + (digit > 9 ? 0 : digit);
    }
    return value;
}

} // namespace

TSearchDevicesForm::TSearchDevicesForm(TMainForm& mainForm)
    : ui::ModalForm(mainForm, QStringLiteral("SearchDevicesForm"), {560, 250}, QStringLiteral("RootHudWindowStyle"))
{
    ParamsLabel = ui::MakeLabel(Background, QStringLiteral("ParamsLabel"), QStringLiteral("LabelDialogStyle"),
                                {24, 48, 512, 44});
    ParamsLabel->setWordWrap(true);
    AddressLabel = ui::MakeLabel(Background, QStringLiteral("AddressLabel"), QStringLiteral("LabelDialogStyle"),
                                 {24, 98, 512, 24});
    AddressProgressBar = ui::MakeControl<ui::ProgressBar>(Background, QStringLiteral("AddressProgressBar"),
                                                          QStringLiteral("ProgressBarSearchStyle"),
                                                          {24, 128, 512, 14});
    ResultLabel = ui::MakeLabel(Background, QStringLiteral("ResultLabel"), QStringLiteral("LabelDialogStyle"),
                                {24, 150, 512, 24});
    AbortButton = ui::MakeButton(Background, QStringLiteral("AbortButton"), QStringLiteral("ButtonDialogStyle"),
                                 {220, 192, 120, 36});
    OkButton = ui::MakeButton(Background, QStringLiteral("OkButton"), QStringLiteral("ButtonDialogStyle"),
                              {220, 192, 120, 36});
    OkButton->hide();
    connect(AbortButton, &QPushButton::clicked, this, [this] { AbortButtonClick(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(1);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

TSearchDevicesForm::~TSearchDevicesForm() = default;

void TSearchDevicesForm::FormCreate()
{
    // The style's close element is the kit's close button; it runs CloseButtonClick already.
}

void TSearchDevicesForm::LoadTexts()
{
    Caption->setText(UiText(kSection, QStringLiteral("Title"), QStringLiteral("Device search")));
    OkButton->setText(UiText(kSection, QStringLiteral("OkButton"), QStringLiteral("OK")));
    AbortButton->setText(UiText(kSection, QStringLiteral("AbortButton"), QStringLiteral("Abort")));
}

void TSearchDevicesForm::SetSearch(const TSearchParams& params, TFieldStructure& result)
{
    m_params = &params;
    m_result = &result;
    // 0xFFFF asks for every rate; otherwise one bit, e.g. 9600 / 300 = 32, or 300 / 300 = 1 for a
    // TCP search.
    m_baudMask = params.Channel.BaudRate == 0xFFFF ? kEveryBaudRate : params.Channel.BaudRate / 300u;
    // -1 asks for every parity; otherwise one bit, e.g. parity 2 (even) gives 1 << 2 = 4.
    m_parityMask = params.Channel.Parity == -1 ? kEveryParity : 1u << (params.Channel.Parity & 3);
}

void TSearchDevicesForm::showEvent(QShowEvent* event)
{
    // Each showing resets the dialog and starts a new walk through FormShow.
    ui::ModalForm::showEvent(event);
    FormShow();
}

void TSearchDevicesForm::FormShow()
{
    ParamsLabel->clear();
    AddressLabel->clear();
    ResultLabel->clear();
    AddressProgressBar->SetMin(0);
    // A secondary-address M-Bus walk has no address list, so its bar runs over the wildcard scale
    // instead of the address count.
    const bool walk = m_params && m_params->Channel.Protocol == TModbusClientParams::MBus &&
                      m_params->Channel.SecondaryAddressing;
    AddressProgressBar->SetMax(walk ? kWildcardMaximum : double(m_params ? m_params->Addresses.size() : 0));
    AddressProgressBar->SetValue(AddressProgressBar->Min());
    AbortButton->show();
    OkButton->hide();
    // The walk restarts from bit 1 for both settings, that is 300 bps with no parity.
    m_baudBit = 1;
    m_parityBit = 1;
    m_abort = m_advance = m_ended = false;
    m_passes = 0;
    m_closeAtEnd = false;
    // The first step runs from the event loop after the show, not inside it.
    UpdateTimer->start();
}

void TSearchDevicesForm::UpdateTimerTimer()
{
    // Each tick does one step; the timer restarts only where a step ends without starting a pass.
    UpdateTimer->stop();
    // Also ends at once when no search was handed over.
    if (m_ended || m_abort || !m_params) {
        EndWalk();
        return;
    }
    if (m_advance) {
        // Parity runs through bits 1, 2 and 4 before the baud bit doubles, e.g. (32, 4) is
        // followed by (64, 1).
        m_parityBit <<= 1;
        if (m_parityBit > 4) {
            m_parityBit = 1;
            m_baudBit <<= 1;
        }
        m_advance = false;
    }
    // Past bit 128 every combination has been tried without a row; the last pass's final code then
    // selects the ending text.
    if (m_baudBit > kLastBaudBit) {
        EndWalk();
        return;
    }
    // A pair outside either mask is skipped; the next tick, 1 ms later, advances past it.
    if ((m_baudBit & m_baudMask) && (m_parityBit & m_parityMask)) {
        StartPass();
        return;
    }
    m_advance = true;
    UpdateTimer->start();
}

void TSearchDevicesForm::StartPass()
{
    // A copy of the channel carrying this pass's pair: bit 64 with bit 4 becomes 19200 bps, parity
    // 2.
    m_passChannel = m_params->Channel;
    m_passChannel.BaudRate = uint16_t(m_baudBit * 300);
    m_passChannel.Parity = int32_t(m_parityBit >> 1);

    const TModbusClientParams& c = m_passChannel;
    // TCP names the gateway; every other protocol falls into the serial texts with rate and
    // parity, the default branch serving Modbus RTU.
    switch (c.Protocol) {
    case TModbusClientParams::ModbusTcp:
        ParamsLabel->setText(UiFormat(kSection, QStringLiteral("ChannelTcp"),
                                      QStringLiteral("Searching Modbus TCP devices on gateway %s:%d"), c.IpAddress,
                                      int(c.TcpPort)));
        break;
    case TModbusClientParams::MBus:
        ParamsLabel->setText(UiFormat(kSection, QStringLiteral("ChannelMBus"),
                                      QStringLiteral("Searching M-Bus devices on %s (baud rate: %u bps, parity: %s)"),
                                      c.ComPort, unsigned(c.BaudRate), ParityName(c.Parity)));
        break;
    default:
        ParamsLabel->setText(UiFormat(
            kSection, QStringLiteral("ChannelRtu"),
            QStringLiteral("Searching Modbus RTU devices on %s (baud rate: %u bps, parity: %s)"), c.ComPort,
            unsigned(c.BaudRate), ParityName(c.Parity)));
        break;
    }
    // Bar and done count restart for each pass, since each pass walks the whole address list
    // again.
    AddressProgressBar->SetValue(AddressProgressBar->Min());
    m_addressesDone = 0;

    // The record is refilled for each pass, including a cleared abort flag; m_passRunning stays
    // true until the pass's final report.
    m_data.Addresses = m_params->Addresses;
    m_data.Result = m_result;
    m_data.Progress = [this] { SearchProgress(); };
    m_data.Abort = false;
    m_passRunning = true;
    ++m_passes;
    Devices.SearchDevices(m_passChannel, &m_data);
}

void TSearchDevicesForm::SearchProgress()
{
    // Read while the task waits, so the counts cannot change during this report.
    const TFieldStructure& result = *m_data.Result;
    switch (m_data.ProgressCode) {
    case spProbe:
        // Once an abort is asked for, probe reports leave the "Aborting" text in place.
        if (m_abort)
            break;
        // A nonzero current address is a primary-address probe; zero means the probe uses the
        // secondary address.
        if (m_data.CurrentAddress != 0) {
            // Remaining counts the listed addresses not yet finished by a row or nobody report.
            const unsigned remaining = unsigned(m_data.Addresses.size()) - m_addressesDone;
            AddressLabel->setText(UiFormat(kSection, QStringLiteral("DeviceProgress"),
                                           QStringLiteral("Searching device at address %u, remaining %u"),
                                           unsigned(m_data.CurrentAddress), remaining));
        } else {
            AddressLabel->setText(UiFormat(kSection, QStringLiteral("DeviceProgressSec"),
                                           QStringLiteral("Indentifying device at address %08x"),
                                           unsigned(m_data.CurrentSecondaryAddress)));
        }
        break;
    case spNobody:
    case spGoodRow:
    case spBadRow: {
        // Each nobody, good-row or bad-row report finishes one address; the bar follows this count
        // only for primary addresses.
        ++m_addressesDone;
        if (m_data.CurrentAddress != 0)
            AddressProgressBar->SetValue(m_addressesDone);
        QString text = UiFormat(kSection, QStringLiteral("DevicesFound"), QStringLiteral("Devices found: %u"),
                                unsigned(result.GoodCount));
        // The failed part appears only when some rows are not good.
        if (result.Count > result.GoodCount)
            text += QStringLiteral(", ") + UiFormat(kSection, QStringLiteral("DevicesFailed"),
                                                    QStringLiteral("failed: %u"),
                                                    unsigned(result.Count - result.GoodCount));
        ResultLabel->setText(text);
        break;
    }
    case spProbeMask:
        if (m_abort)
            break;
        AddressLabel->setText(UiFormat(kSection, QStringLiteral("BusProgressSec"),
                                       QStringLiteral("Slave searching using wildcard %08X"),
                                       unsigned(m_data.CurrentSecondaryAddress)));
        // The bar only moves forward: after 0x12FFFFFF (12000000), a later 0x1FFFFFFF (10000000)
        // leaves it where it is.
        if (const double reached = WildcardProgress(m_data.CurrentSecondaryAddress);
            AddressProgressBar->Value() < reached)
            AddressProgressBar->SetValue(reached);
        break;
    case spDone:
        // A pass without rows lets the walk try the next combination; a pass with any row ends the
        // walk.
        if (result.Count == 0)
            m_advance = true;
        else
            m_ended = true;
        m_passRunning = false;
        // The timer carries the walk on from the event loop rather than from inside the task's
        // report.
        UpdateTimer->start();
        break;
    case spAborted:
    case spPortFailure:
        // An abort or a port failure ends the walk at once, whatever combinations remain.
        m_ended = true;
        m_passRunning = false;
        UpdateTimer->start();
        break;
    default:
        break;
    }
    // The task learns of an abort request through this field, refreshed on every report.
    m_data.Abort = m_abort;
}

void TSearchDevicesForm::EndWalk()
{
    AbortButton->hide();
    OkButton->show();
    // A walk that never started a pass ends as its request says.
    const int32_t code = m_passes > 0 ? m_data.ProgressCode : (m_abort ? spAborted : spDone);
    switch (code) {
    case spDone:
        AddressLabel->setText(UiText(kSection, QStringLiteral("Completed"), QStringLiteral("Procedure completed")));
        // A completed walk shows the bar full even when the last pass stopped short of it.
        AddressProgressBar->SetValue(AddressProgressBar->Max());
        break;
    case spAborted:
        AddressLabel->setText(
            UiText(kSection, QStringLiteral("Aborted"), QStringLiteral("Procedure aborted by user")));
        break;
    case spPortFailure:
        // The wording depends on the protocol: a TCP gateway cannot be reached, or a COM port
        // cannot be opened.
        if (m_params && m_params->Channel.Protocol == TModbusClientParams::ModbusTcp)
            AddressLabel->setText(UiText(kSection, QStringLiteral("ErrorConnectingTcp"),
                                         QStringLiteral("An error occurred connecting to the Modbus TCP gateway")));
        else
            AddressLabel->setText(UiText(kSection, QStringLiteral("ErrorOpeningComPort"),
                                         QStringLiteral("An error occurred accessing to COM port")));
        break;
    default:
        break;
    }
    // The result records the pair of the last pass, e.g. the combination that found the rows; it
    // is untouched when no pass ran.
    if (m_result && m_passes > 0)
        m_result->Channel = m_passChannel;
    // Set by EndOnSignal, so a termination signal closes the dialog as soon as the walk has ended.
    if (m_closeAtEnd)
        OkButtonClick();
}

void TSearchDevicesForm::AbortButtonClick()
{
    // Repeated clicks change nothing; the flag acts at the next report or tick.
    if (m_abort)
        return;
    m_abort = true;
    AddressLabel->setText(
        UiText(kSection, QStringLiteral("Aborting"), QStringLiteral("Aborting procedure, please wait...")));
}

void TSearchDevicesForm::OkButtonClick() { SetModalResult(ui::mrOk); }

void TSearchDevicesForm::CloseButtonClick()
{
    // While Abort is shown the walk is still running, so closing only asks for the abort.
    if (!AbortButton->isHidden())
        AbortButtonClick();
    else
        OkButtonClick();
}

void TSearchDevicesForm::EndOnSignal()
{
    // No pass running and no step pending means the walk has already ended, so the dialog closes
    // now.
    if (!m_passRunning && !UpdateTimer->isActive()) {
        OkButtonClick();
        return;
    }
    m_closeAtEnd = true;
    AbortButtonClick();
}

} // namespace pelorn
