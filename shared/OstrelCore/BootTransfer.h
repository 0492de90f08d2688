#pragma once

#include "shared/OstrelCore/BootLink.h"
#include "shared/OstrelCore/DeviceDescription.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace ostrel {

// One firmware image for one device, with what the caller believes the device runs.
struct TTransferJob {
    uint8_t FirmwareId = 0;
    uint16_t ObjectCode = 0;
    std::optional<uint32_t> ApplicationVersion;   // the device must run this version of the firmware (packed)
    std::optional<uint32_t> BootLoaderVersion;    // and this boot loader, when given
    TDeviceEntry Device;                          // the description's entry of ObjectCode
    QByteArray Image;                             // at most Device.FlashSize bytes
};

struct TTransferTimeouts {
    std::chrono::milliseconds Reply{1000};
    std::chrono::milliseconds Erase{5000};        // start (the device erases) and end (it checks the image)
};

// How a transfer ended. Refused: the device is not the one the job names (nothing was changed on it). Otherwise
// the transfer ran and ended as EndType tells: 3 upgraded, 2 failed with EndText, 4 stopped on request.
struct TTransferOutcome {
    enum Refusal { None, WrongDevice, VersionMismatch };
    Refusal Refused = None;
    int EndType = 0;
    QString EndText;
};

// The transfer of one image to one device over an open medium: identify, checks, start, numbered blocks, end,
// restart; each request tried up to 3 times, a lost port ends at once. The same code serves a module behind the
// interface and a device addressed directly. Runs on the medium's thread; the callbacks run there too.
class TBootTransfer {
public:
    // Progress in requests: done = 1 once the device has erased, then one more per block, up to total.
    std::function<void(uint32_t done, uint32_t total)> OnProgress;
    std::function<void(const QString& text)> OnActivity;
    std::function<void(const QString& line)> OnLog;
    TTransferTimeouts Timeouts;

    // stop is looked at before each request; once set the transfer ends with EndType 4 (a device already in its
    // boot loader stays there).
    TTransferOutcome Run(TBootMedium& medium, const TBootTarget& target, const TTransferJob& job,
                         const std::atomic<bool>& stop);

private:
    // One request tried up to 3 times; the last reply.
    TLinkReply Send(TBootMedium& medium, const TBootTarget& target, const QByteArray& request,
                    std::chrono::milliseconds timeout);
    void Log(const QString& line) const;
};

// End types of a transfer, as the component's activity event carries them.
inline constexpr int EndFailed = 2;
inline constexpr int EndUpgraded = 3;
inline constexpr int EndStopped = 4;

} // namespace ostrel
