/*
 * Runs one firmware upgrade over the boot-loader protocol: identify, start (erase), numbered
 * blocks, end (verify), restart. Every request goes through Send, which allows up to three tries.
 * Run compares the reported identity and versions with the job before anything is erased. It
 * checks the stop flag before each stage and each block, and reports progress in blocks + 1 steps.
 * Log lines, activity texts and progress leave only through the optional callbacks; each failure
 * ends with EndFailed and a text naming its stage.
 */
#include "shared/OstrelCore/BootTransfer.h"

#include "shared/FwPackage.h"
#include "shared/OstrelCore/BootProtocol.h"

#include <algorithm>

namespace ostrel {

namespace {

QString FailureText(const TLinkReply& reply, const QString& stage)
{
    QString what;
    switch (reply.Result) {
    case TLinkReply::PortLost: what = QStringLiteral("Communication port lost"); break;
    case TLinkReply::NoReply: what = QStringLiteral("Device not responding"); break;
    case TLinkReply::BadFrame: what = QStringLiteral("Invalid reply from device"); break;
    case TLinkReply::Exception:
        what = QStringLiteral("Device refused the request (exception %1)").arg(reply.ExceptionCode);
        break;
    // Ok gets the same text as BadFrame.
    case TLinkReply::Ok: what = QStringLiteral("Invalid reply from device"); break;
    }
    return QStringLiteral("%1 (%2)").arg(what, stage);
}

QString Hex4(uint16_t value) { return QString::number(value, 16).toUpper().rightJustified(4, u'0'); }

// An outcome that is neither a wrong device nor a version mismatch, carrying only the end type and
// its text.
TTransferOutcome Ended(int type, const QString& text) { return {TTransferOutcome::None, type, text}; }

// The device's refusal of a firmware id it does not have.
constexpr uint8_t UnknownFirmware = 2;

} // namespace

void TBootTransfer::Log(const QString& line) const
{
    if (OnLog)
        OnLog(line);
}

// A reply that is Ok but not the acknowledgement of this request counts as BadFrame and is tried
// again, as are silence and refusals. PortLost returns at once. After three failed tries the last
// failure is returned.
TLinkReply TBootTransfer::Send(TBootMedium& medium, const TBootTarget& target, const QByteArray& request,
                               std::chrono::milliseconds timeout)
{
    const int length = AcknowledgementLength(request);
    TLinkReply reply;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        reply = target.Request(medium, request, length, timeout);
        if (reply.ok() && !IsAcknowledgement(request, reply.Pdu))
            reply.Result = TLinkReply::BadFrame;
        if (reply.ok() || reply.Result == TLinkReply::PortLost)
            return reply;
        Log(QStringLiteral("  command %1, try %2: %3")
                .arg(uint8_t(request[1]))
                .arg(attempt)
                .arg(FailureText(reply, QStringLiteral("no result"))));
    }
    return reply;
}

TTransferOutcome TBootTransfer::Run(TBootMedium& medium, const TBootTarget& target, const TTransferJob& job,
                                    const std::atomic<bool>& stop)
{
    auto activity = [this](const QString& text) {
        Log(text);
        if (OnActivity)
            OnActivity(text);
    };
    auto stopped = [&] { return Ended(EndStopped, QStringLiteral("Upgrade stopped")); };

    if (stop.load())
        return stopped();
    activity(QStringLiteral("Identifying device..."));
    const TLinkReply identified = Send(medium, target, IdentifyRequest(job.FirmwareId), Timeouts.Reply);
    // A device without this firmware is a wrong device, not a failed transfer.
    if (identified.Result == TLinkReply::Exception && identified.ExceptionCode == UnknownFirmware) {
        Log(QStringLiteral("  the device has no firmware %1").arg(job.FirmwareId));
        return {TTransferOutcome::WrongDevice, 0, {}};
    }
    if (!identified.ok())
        return Ended(EndFailed, FailureText(identified, QStringLiteral("identification")));
    // DecodeIdentify cannot give nullopt here: Send returns Ok only after IsAcknowledgement has
    // passed for this very request.
    const TBootIdentity identity = *DecodeIdentify(identified.Pdu, job.FirmwareId);
    Log(QStringLiteral("  object code %1, part id %2, application %3, boot loader %4, block size %5")
            .arg(Hex4(identity.ObjectCode), Hex4(identity.PartId),
                 FirmwareVersionText(identity.ApplicationVersion), FirmwareVersionText(identity.BootLoaderVersion))
            .arg(identity.BlockSize));
    // These checks come before start, so a device that does not match is never erased.
    if (identity.ObjectCode != job.ObjectCode || identity.PartId != job.Device.PartId) {
        Log(QStringLiteral("  expected object code %1, part id %2")
                .arg(Hex4(job.ObjectCode), Hex4(job.Device.PartId)));
        return {TTransferOutcome::WrongDevice, 0, {}};
    }
    // Application and boot loader versions are compared only when the job names them; the boot
    // loader's minimum always applies.
    if ((job.ApplicationVersion && identity.ApplicationVersion != *job.ApplicationVersion) ||
        (job.BootLoaderVersion && identity.BootLoaderVersion != *job.BootLoaderVersion) ||
        identity.BootLoaderVersion < job.Device.LeastBootLoader) {
        Log(QStringLiteral("  expected application %1, boot loader %2 (at least %3)")
                .arg(job.ApplicationVersion ? FirmwareVersionText(*job.ApplicationVersion) : QStringLiteral("any"),
                     job.BootLoaderVersion ? FirmwareVersionText(*job.BootLoaderVersion) : QStringLiteral("any"),
                     FirmwareVersionText(job.Device.LeastBootLoader)));
        return {TTransferOutcome::VersionMismatch, 0, {}};
    }
    // A block size of 0 would divide by zero in the block count.
    if (identity.BlockSize == 0)
        return Ended(EndFailed, QStringLiteral("Invalid reply from device (block size 0)"));

    const QByteArray& image = job.Image;
    const uint32_t length = uint32_t(image.size());
    const uint32_t crc = ImageCrc32(image);
    const uint16_t blockSize = std::min({identity.BlockSize, job.Device.BlockSize, MaxBlockSize});
    // Rounds up. Example: 1000 bytes in blocks of 256 are 4 blocks, the last of 232 bytes; total
    // is 5 progress steps, with the first counted after the erase.
    const uint32_t blocks = (length + blockSize - 1) / blockSize;
    const uint32_t total = blocks + 1;
    // Block numbers travel in 16 bits.
    if (blocks > 0xFFFF)
        return Ended(EndFailed, QStringLiteral("Image too large for blocks of %1 bytes").arg(blockSize));

    if (stop.load())
        return stopped();
    activity(QStringLiteral("Erasing memory..."));
    const TLinkReply started = Send(medium, target, StartRequest(job.FirmwareId, length, crc, blockSize), Timeouts.Erase);
    if (!started.ok())
        return Ended(EndFailed, FailureText(started, QStringLiteral("erasing")));
    if (OnProgress)
        OnProgress(1, total);

    activity(QStringLiteral("Sending firmware..."));
    for (uint32_t number = 1; number <= blocks; ++number) {
        if (stop.load())
            return stopped();
        const uint32_t from = (number - 1) * blockSize;
        // Only the last block may be shorter than blockSize.
        const int size = int(std::min<uint32_t>(blockSize, length - from));
        const TLinkReply sent =
            Send(medium, target, BlockRequest(uint16_t(number), image.constData() + from, size), Timeouts.Reply);
        if (!sent.ok())
            return Ended(EndFailed, FailureText(sent, QStringLiteral("block %1 of %2").arg(number).arg(blocks)));
        if (OnProgress)
            OnProgress(number + 1, total);
    }

    if (stop.load())
        return stopped();
    activity(QStringLiteral("Verifying firmware..."));
    // The end check uses the erase time-out, as start does.
    const TLinkReply checked = Send(medium, target, EndRequest(length, crc), Timeouts.Erase);
    if (!checked.ok())
        return Ended(EndFailed, FailureText(checked, QStringLiteral("verification")));

    // No stop check comes between verification and restart.
    activity(QStringLiteral("Restarting device..."));
    const TLinkReply restarted = Send(medium, target, RestartRequest(), Timeouts.Reply);
    if (!restarted.ok())
        return Ended(EndFailed, FailureText(restarted, QStringLiteral("restart")));
    return Ended(EndUpgraded, QStringLiteral("Firmware upgraded"));
}

} // namespace ostrel
