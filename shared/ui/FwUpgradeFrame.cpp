/*
 * Builds the firmware upgrade window's labels, bars and buttons, loads their texts, and keeps the
 * byte and millisecond counters behind the completion estimate, plus a private temporary folder
 * that firmware entries are written into. A list runs StartCounting once, then for each firmware
 * CountProgress per step and CountEnd once when it ends, while UpdateTimeEstimate reads the sum of
 * all counters. ExtractFirmware needs CreateWorkingFolder first, or it returns 6; the destructor
 * removes the folder.
 */
#include "shared/ui/FwUpgradeFrame.h"

#include "platform/Clock.h"
#include "shared/FwPackage.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PageHost.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

#include <sys/stat.h>

namespace ui {

FwUpgradeFrame::FwUpgradeFrame(PageHost& host, const QString& formName)
    : ModalForm(host, formName, {492, 239}, QStringLiteral("RootHudWindowStyle"))
{
    // Bold labels also get 12 points; the others keep the default size.
    const auto label = [this](const char16_t* name, const QRect& geometry, bool bold) {
        QLabel* l = MakeLabel(Background, QString::fromUtf16(name), QString(), geometry,
                              Qt::AlignLeft | Qt::AlignVCenter);
        QFont font = l->font();
        font.setBold(bold);
        if (bold)
            font.setPointSize(12);
        l->setFont(font);
        return l;
    };
    const auto bar = [this](const char16_t* name, const QRect& geometry) {
        return MakeControl<ProgressBar>(Background, QString::fromUtf16(name), QStringLiteral("ProgressBarWaitStyle"),
                                        geometry);
    };
    DeviceLabel1 = label(u"DeviceLabel1", {20, 40, 452, 44}, true);
    DeviceLabel1->setWordWrap(true);
    DeviceLabel2 = label(u"DeviceLabel2", {20, 84, 452, 20}, false);
    DeviceProgressBar = bar(u"DeviceProgressBar", {20, 106, 452, 10});
    DeviceProgressBar->SetMax(1);
    OverallLabel1 = label(u"OverallLabel1", {20, 124, 452, 22}, true);
    OverallLabel2 = label(u"OverallLabel2", {20, 146, 452, 20}, false);
    OverallProgressBar = bar(u"OverallProgressBar", {20, 168, 452, 10});
    EtcLabel = label(u"EtcLabel", {20, 192, 340, 30}, false);
    // OK and Abort share one rectangle and only one is meant to show at a time; OK starts hidden,
    // and CloseButtonClick picks its action by Abort's visibility.
    OkButton = MakeButton(Background, QStringLiteral("OkButton"), QString(), {372, 192, 100, 30});
    AbortButton = MakeButton(Background, QStringLiteral("AbortButton"), QString(), {372, 192, 100, 30});
    OkButton->hide();
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(AbortButton, &QPushButton::clicked, this, [this] { AbortButtonClick(); });
}

FwUpgradeFrame::~FwUpgradeFrame() { RemoveWorkingFolder(); }

void FwUpgradeFrame::LoadTexts()
{
    const auto text = [](const char16_t* key, const char16_t* english) {
        return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
    };
    Caption->setText(text(u"Title", u"Firmware upgrade"));
    OverallLabel1->setText(text(u"OverallProgress1", u"Overall progress"));
    OkButton->setText(text(u"OkButton", u"OK"));
    AbortButton->setText(text(u"AbortButton", u"Abort"));
}

int FwUpgradeFrame::MessageDialog(int kind, uint32_t buttons, const QString& text)
{
    // Enable's destructor enables the scene again on every way out of this method, an exception
    // from the pop-up included.
    vgScene->setEnabled(false);
    struct Enable {
        QWidget* scene;
        ~Enable() { scene->setEnabled(true); }
    } enable{vgScene};
    return Host().MessageDialog(kind, buttons, text);
}

void FwUpgradeFrame::CloseButtonClick()
{
    // isHidden tells whether Abort itself was hidden, so the choice holds even while the window is
    // not shown.
    if (!AbortButton->isHidden())
        AbortButtonClick();
    else
        OkButtonClick();
}

void FwUpgradeFrame::OkButtonClick() { SetModalResult(OkModalResult); }

void FwUpgradeFrame::showEvent(QShowEvent* event)
{
    ModalForm::showEvent(event);
    FormShow();
}

void FwUpgradeFrame::hideEvent(QHideEvent* event)
{
    ModalForm::hideEvent(event);
    FormHide();
}

// ---- counters

void FwUpgradeFrame::StartCounting(uint64_t totalBytes)
{
    TotalBytes = totalBytes;
    BytesDone = CurrentBytesDone = 0;
    ElapsedFinished = ElapsedCurrent = 0;
    UpdateTimeEstimate(true);
}

void FwUpgradeFrame::CountProgress(uint32_t entrySize, int done, int total)
{
    // 64 bits: an entry of megabytes times thousands of blocks overflows 32.
    CurrentBytesDone = uint64_t(entrySize) * uint64_t(done) / uint64_t(total);
    // Ticks are 32-bit milliseconds; the unsigned subtraction below stays right across a wrap of
    // the tick count.
    const uint32_t now = platform::currentClock().tickCount();
    // The clock starts at the first step, so time before the first progress report is not counted.
    // Example: entry 1,000,000 bytes, done 250 of 1000 gives CurrentBytesDone 250,000.
    if (done == 1) {
        CurrentStartTick = now;
        ElapsedCurrent = 0;
    } else {
        ElapsedCurrent = now - CurrentStartTick;
    }
}

void FwUpgradeFrame::CountEnd(uint32_t entrySize, bool broken)
{
    if (broken) {
        // Example: entry 1000 bytes, 400 sent: TotalBytes drops by 600, BytesDone rises by 400;
        // both minimums keep the subtraction from going below zero.
        TotalBytes -= std::min<uint64_t>(TotalBytes, entrySize - std::min<uint64_t>(entrySize, CurrentBytesDone));
        BytesDone += CurrentBytesDone;
    } else {
        BytesDone += entrySize;
    }
    CurrentBytesDone = 0;
    // The next firmware's time starts from nothing, also when it ends before its first progress.
    ElapsedFinished += ElapsedCurrent;
    ElapsedCurrent = 0;
}

void FwUpgradeFrame::UpdateTimeEstimate(bool final)
{
    if (final) {
        m_previousEstimate.reset();
        m_lastSecond = 0;
        EtcLabel->clear();
        return;
    }
    // While nothing is done or nothing remains the label keeps its last text.
    const uint64_t done = BytesDone + CurrentBytesDone;
    const uint64_t remaining = TotalBytes > done ? TotalBytes - done : 0;
    if (remaining == 0 || done == 0)
        return;
    const uint64_t seconds = (ElapsedFinished + ElapsedCurrent) / 1000;
    // seconds is 0 for the first second after StartCounting, equal to m_lastSecond, so no estimate
    // shows before a whole second has passed.
    if (seconds == m_lastSecond)
        return;
    m_lastSecond = seconds;
    // Linear extrapolation: 3 MB done in 30 s with 9 MB left gives 90 s.
    const double estimate = double(remaining) * double(seconds) / double(done);
    QString text;
    // A value shows only when it differs by less than 5 s (truncated) from the previous estimate;
    // the first estimate or a jump shows "calculating...". Example: 90 then 94.9 shows " 1 min, 34
    // s"; 90 then 96 does not.
    if (m_previousEstimate && std::abs(std::trunc(estimate - *m_previousEstimate)) < 5) {
        const auto s = uint32_t(estimate);
        if (s >= 60)
            text = QString::asprintf(" %u min, %u s", s / 60, s % 60);
        else if (s < 10)
            text = QStringLiteral(" < 10 s");
        else
            text = QString::asprintf(" %u s", s);
    } else {
        text = u' ' + UiText(kSection, QStringLiteral("EtcCalculating"), QStringLiteral("calculating..."));
    }
    // Stored in every case, so a single jump costs one "calculating..." second.
    m_previousEstimate = estimate;
    EtcLabel->setText(UiText(kSection, QStringLiteral("Etc"), QStringLiteral("Estimated time of completion:")) +
                      u' ' + text);
}

// ---- working folder

bool FwUpgradeFrame::CreateWorkingFolder()
{
    // The previous folder goes first, so at most one exists per window.
    RemoveWorkingFolder();
    const QString temp = QDir::tempPath();
    // Id128 gives 32 hexadecimal digits with no braces or hyphens.
    const QString folder = QDir(temp).filePath(QUuid::createUuid().toString(QUuid::Id128).toUpper());
    // mkpath makes the temporary folder when missing; mkdir fails when the name already exists, so
    // an existing folder is never taken over, and the umask can narrow 0700 further.
    if (!QDir().mkpath(temp) || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return false;
    m_workingFolder = folder;
    return true;
}

void FwUpgradeFrame::RemoveWorkingFolder()
{
    // removeRecursively deletes a link to a folder, never what it points to.
    if (!m_workingFolder.isEmpty())
        QDir(m_workingFolder).removeRecursively();
    // The name is forgotten whether or not the removal succeeded.
    m_workingFolder.clear();
}

int FwUpgradeFrame::ExtractFirmware(const QString& package, const QString& entryName, const QString& password,
                                    QString& path)
{
    QByteArray bytes;
    switch (ExtractFirmwarePackageEntry(package, entryName, password, bytes)) {
    case ferOk: break;
    case ferOpenPackage: return 4;
    case ferLocateEntry: return 5;
    case ferOpenEntry: return 6;
    case ferReadEntry: return 7;
    }
    // Only the base name: an entry named "../x" or "/etc/x" stays inside the working folder.
    const QString name = entryName.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    // A name ending in a separator leaves an empty base name; "." and ".." would name the folder
    // itself or its parent.
    if (name.isEmpty() || name == u"." || name == u".." || m_workingFolder.isEmpty())
        return 6;
    QFile file(QDir(m_workingFolder).filePath(name));
    // Truncate: an entry of the same base name replaces the file written before.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 6;
    // A short write or failed flush leaves the partial file in the folder until it is removed.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return 7;
    // path is set only on success.
    path = file.fileName();
    return 0;
}

} // namespace ui
