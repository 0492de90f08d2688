/*
 * Runs the firmware upgrade window over a list of firmware, one entry per tick. Initialize sets
 * the component up on the serial port and the working folder. FormShow clears the display and the
 * counters and starts the 1 ms timer. Each tick stops the timer and hands one firmware to the
 * component, which holds the thread until it returns. TraceActivity then counts the outcome, moves
 * m_firmwareNumber on, and either restarts the timer for the next entry or shows the end. Abort
 * and termination signal only set flags, which the next tick or trace event acts on. FormHide
 * stops the timer and releases the folder and the component.
 */
#include "dravik/app/FwUpgrad.h"

#include "dravik/app/Main.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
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

#include <cmath>

namespace dravik {

namespace {

const QString& kSection = ui::FwUpgradeFrame::kSection;

QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

} // namespace

TFirmwareUpgradeForm::TFirmwareUpgradeForm(TMainForm& mainForm)
    : ui::FwUpgradeFrame(mainForm, kFirmwareUpgradeFormName), m_mainForm(mainForm)
{
    UpgradeTimer = new QTimer(this);
    UpgradeTimer->setObjectName(QStringLiteral("UpgradeTimer"));
    // The 1 ms tick only returns control to the event loop between firmware, so the window
    // repaints before the next transfer begins.
    UpgradeTimer->setInterval(1);
    connect(UpgradeTimer, &QTimer::timeout, this, [this] { UpgradeTimerTimer(); });
}

TFirmwareUpgradeForm::~TFirmwareUpgradeForm() = default;

void TFirmwareUpgradeForm::Initialize(std::vector<TFirmwareToUpgrade>& list)
{
    if (!m_component)
        m_component = CreateUPDFRW();
    TUPDFRW& component = *m_component;
    const QString preference = global::Preferences.comPort;
    // "auto", in any letter case, uses the port the interface is found on; any other value names
    // the port directly.
    const QString port =
        preference.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ? FindInterfaceComPort() : preference;
    component.MediaType = mtSerial;
    component.CommPort = CommPortNumber(port);
    component.CommPortName = port;
    component.BaudRate = 38400;
    component.Parity = 0;
    SetProgramProperties(component, global::Config.appDataDir, m_mainForm.UiTexts().GetCultureName());
    component.OnProgressPackUpgrade = [this](TUPDFRW* sender, int done, int total) {
        ProgressPackUpgrade(sender, done, total);
    };
    component.OnTraceActivity = [this](TUPDFRW* sender, const QString& text, int type) {
        TraceActivity(sender, text, type);
    };

    QString error;
    // Init results sit one above their message index, so the text is chosen with result - 1. Index
    // 6 is used for the working folder's failure.
    if (const int result = component.Init(); result != inOk)
        error = InitErrorText(result - 1);
    else if (!CreateWorkingFolder())
        error = InitErrorText(6);
    if (!error.isEmpty()) {
        // A failed Initialize leaves no component and keeps m_list as it was.
        m_component.reset();
        throw TInitError(error.toStdString());
    }
    m_list = &list;
}

void TFirmwareUpgradeForm::FormShow()
{
    ui::ShowFittedText(DeviceLabel1, QString());
    DeviceLabel2->clear();
    OverallLabel2->clear();
    m_activity.clear();
    DeviceProgressBar->SetValue(0);
    OverallProgressBar->SetValue(0);
    AbortButton->show();
    OkButton->hide();
    // Zero makes the first tick set up the totals, so a window shown again starts from the list's
    // first entry.
    m_firmwareNumber = m_upgraded = m_failed = 0;
    m_aborting = m_endingOnSignal = false;
    UpgradeTimer->start();
}

void TFirmwareUpgradeForm::FormHide()
{
    UpgradeTimer->stop();
    RemoveWorkingFolder();
    if (m_component) {
        try {
            m_component->CleanUp();
        } catch (...) {
            // Its work is over either way; the window closes.
        }
    }
    m_component.reset();
    m_firmwareNumber = 0;
}

void TFirmwareUpgradeForm::ShowOverall()
{
    OverallLabel2->setText(UiFormat(kSection, QStringLiteral("OverallProgress2"),
                                    QStringLiteral("Upgraded firmware: %d, failed: %d, remaining: %d"), m_upgraded,
                                    m_failed, ListSize() - std::min(m_firmwareNumber, ListSize())));
}

void TFirmwareUpgradeForm::ShowEnd()
{
    AbortButton->hide();
    OkButton->show();
    // Example: 4 of 5 upgraded with no abort gives mrCancel. An abort gives mrAbort whatever was
    // counted.
    OkModalResult = m_aborting ? mrAbort : m_upgraded == ListSize() ? mrOk : mrCancel;
}

void TFirmwareUpgradeForm::UpgradeTimerTimer()
{
    UpgradeTimer->stop();
    // A termination signal came between two firmware: none further starts.
    if (m_endingOnSignal) {
        CloseOnSignal();
        return;
    }
    if (m_firmwareNumber == 0) {
        m_upgraded = m_failed = 0;
        m_firmwareNumber = 1;
        OverallLabel2->setText(UiFormat(kSection, QStringLiteral("OverallProgress2"),
                                        QStringLiteral("Upgraded firmware: %d, failed: %d, remaining: %d"), 0, 0,
                                        ListSize()));
        OverallProgressBar->SetMax(ListSize());
        OverallProgressBar->SetValue(0);
        uint64_t total = 0;
        // The summed sizes feed the time estimate only, and entries that gave no size count as
        // 200000 bytes.
        for (int i = 0; i < ListSize(); ++i)
            total += (*m_list)[size_t(i)].EntrySize;
        StartCounting(total);
    }
    // Nothing (more) to do: an empty list, or an abort confirmed while no firmware ran.
    if (m_aborting || m_firmwareNumber > ListSize()) {
        ShowEnd();
        UpdateTimeEstimate(true);
        return;
    }

    const TFirmwareToUpgrade& entry = Entry();
    ui::ShowFittedText(DeviceLabel1, entry.Count > 1
                                         ? UiFormat(kSection, QStringLiteral("DeviceProgress"),
                                                    QStringLiteral("Upgrading %s at address %d (firmware %d/%d)"),
                                                    entry.ModelName, entry.ModuleAddress, entry.Index + 1, entry.Count)
                                         : UiFormat(kSection, QStringLiteral("DeviceProgress1Fw"),
                                                    QStringLiteral("Upgrading %s at address %d"), entry.ModelName,
                                                    entry.ModuleAddress));
    DeviceLabel2->setText(Text(u"Preparing", u"Preparing..."));
    DeviceProgressBar->SetValue(0);
    CurrentBytesDone = 0;
    // The new texts are painted before the transfer holds the thread; a click waits for the component's loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    QString failure;
    try {
        failure = UpgradeOne();
    } catch (...) {
        // Any exception from extracting the file or from the component becomes the unknown-error
        // text and is handled like other failures.
        failure = UpgradeErrorText(raUnknown - 1);
    }
    // On success this method neither counts nor advances; that is left to the component's trace
    // event.
    if (!failure.isEmpty())
        TraceActivity(nullptr, failure, ttError);
}

QString TFirmwareUpgradeForm::UpgradeOne()
{
    const TFirmwareToUpgrade entry = Entry();
    QString path;
    // A nonzero position from the extraction is used as the message index directly, without the -
    // 1 applied to the component's results.
    if (const int position =
            ExtractFirmware(entry.PackagePath, entry.EntryName, global::Secrets.packagePassword, path))
        return UpgradeErrorText(position);
    const int result = m_component->RunActionWithBooloaderVersion(
        entry.FirmwareId, FirmwareVersionText(uint32_t(entry.ApplicationVersion)),
        FirmwareVersionText(uint32_t(entry.BootVersion)), path, entry.ObjectCode, InterfaceSlave,
        entry.ModuleAddress);
    return result == raOk ? QString() : UpgradeErrorText(result - 1);
}

void TFirmwareUpgradeForm::ProgressPackUpgrade(TUPDFRW* sender, int done, int total)
{
    Q_UNUSED(sender);
    // Events outside a running firmware, or with done outside 1..total, are ignored. This also
    // keeps total at 1 or more for the division.
    if (done <= 0 || done > total || m_firmwareNumber < 1 || m_firmwareNumber > ListSize())
        return;
    const double share = double(done) / double(total);
    DeviceProgressBar->SetValue(share);
    DeviceLabel2->setText(m_activity + QString::asprintf(" (%.0f %%)", share * 100));
    // The bar's integer part counts finished firmware. Example: a value of 2 and a share of 0.4
    // give 2.4.
    OverallProgressBar->SetValue(std::floor(OverallProgressBar->Value()) + share);
    CountProgress(Entry().EntrySize, done, total);
    UpdateTimeEstimate(false);
}

void TFirmwareUpgradeForm::TraceActivity(TUPDFRW* sender, const QString& text, int type)
{
    Q_UNUSED(sender);
    m_activity = text;
    DeviceLabel2->setText(text);
    // Information messages only update the label. Every other type counts as a failure unless it
    // is ttUpgraded, but only ttError asks whether to go on.
    if (type == ttInformation || m_firmwareNumber == 0 || m_firmwareNumber > ListSize())
        return;
    // While aborting, nothing is counted and the number stays, so the branch below ends the list
    // with ShowEnd.
    if (!m_aborting) {
        const TFirmwareToUpgrade entry = Entry();
        if (type == ttUpgraded)
            ++m_upgraded;
        else
            ++m_failed;
        ShowOverall();
        OverallProgressBar->SetValue(m_firmwareNumber);
        if (type == ttError) {
            const QString question =
                entry.Count > 1
                    ? UiFormat(kSection, QStringLiteral("UpgradeError"),
                               QStringLiteral("An error occurred upgrading firmware %d/%d of %s at address %d.\n"
                                              "Error: %s\n\nWould you like to continue to upgrade other firmware?"),
                               entry.Index + 1, entry.Count, entry.ModelName, entry.ModuleAddress, text)
                    : UiFormat(kSection, QStringLiteral("UpgradeError1Fw"),
                               QStringLiteral("An error occurred upgrading firmware of %s at address %d.\n"
                                              "Error: %s\n\nWould you like to continue to upgrade other firmware?"),
                               entry.ModelName, entry.ModuleAddress, text);
            const int answer = MessageDialog(mtError, mbYes | mbNo, question);
            CountEnd(entry.EntrySize, true);
            // Any answer but Yes lets the increment below pass the end. Example: 5 entries with a
            // failure at the 2nd: 5, then 6, which is above 5.
            if (answer != mrYes)
                m_firmwareNumber = ListSize();
        } else {
            CountEnd(entry.EntrySize, false);
        }
        ++m_firmwareNumber;
    }
    if (m_endingOnSignal) {
        CloseOnSignal();
        return;
    }
    if (!m_aborting && m_firmwareNumber <= ListSize())
        UpgradeTimer->start();
    else
        ShowEnd();
    // The estimate is final once no further tick is pending.
    UpdateTimeEstimate(!UpgradeTimer->isActive());
}

void TFirmwareUpgradeForm::EndOnSignal()
{
    m_endingOnSignal = true;
    // A list under way ends at its next step: the next tick, or the end of the firmware being written.
    if (!OkButton->isHidden())
        OkButtonClick();
}

void TFirmwareUpgradeForm::CloseOnSignal()
{
    UpgradeTimer->stop();
    // Each firmware that has ended was counted upgraded or failed.
    if (m_component)
        LogCutShortBySignal(*m_component, ListSize() - m_upgraded - m_failed, ListSize());
    ShowEnd();
    UpdateTimeEstimate(true);
    OkButtonClick();
}

void TFirmwareUpgradeForm::AbortButtonClick()
{
    if (m_aborting)
        return;
    // No firmware starts while the question is open; after Yes the pending tick ends the list.
    const bool tickPending = UpgradeTimer->isActive();
    UpgradeTimer->stop();
    const int answer = MessageDialog(
        mtWarning, mbYes | mbNo,
        Text(u"ConfirmAbort", u"Aborting firmware upgrading procedure may cause module failure.\n"
                              u"Are you sure you want to abort upgrading procedure?"));
    if (answer == mrYes) {
        m_aborting = true;
        // m_aborting makes the next trace event or tick end the list without counting.
        if (m_component)
            m_component->StopUpgrade();
    }
    if (tickPending)
        UpgradeTimer->start();
}

} // namespace dravik
