// Replies of a device's boot side: the fuzzer's bytes come back as the reply PDU to each request of a transfer,
// directly or inside the interface's tunnel. Byte 0: bit 0 the tunnel, bits 1-7 the request that gets the bytes
// (the others are answered as a good device would). The rest is the reply.

#include "shared/OstrelCore/BootProtocol.h"
#include "shared/OstrelCore/BootTransfer.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A medium whose device answers every request well, but for one whose reply is the fuzzer's.
class ScriptedMedium final : public ostrel::TBootMedium {
public:
    QByteArray Fuzz;
    int Victim = 0;
    bool Tunnel = false;

    bool Open(QString&) override { return true; }
    void Close() override {}
    QString Describe() const override { return QStringLiteral("fuzz"); }

    ostrel::TLinkReply Exchange(uint8_t, const QByteArray& request, int, std::chrono::milliseconds) override
    {
        ostrel::TLinkReply reply;
        if (m_count++ == Victim) {
            reply.Pdu = Fuzz;
            return reply;
        }
        const QByteArray inner = Tunnel ? request.mid(8) : request;
        QByteArray answer = inner.left(ostrel::AcknowledgementLength(inner));
        if (uint8_t(inner[1]) == ostrel::bcIdentify)
            answer = inner + QByteArray::fromHex("22016101010200010000") + QByteArray::fromHex("0080");
        reply.Pdu = Tunnel ? request.left(8) + answer : answer;
        if (Tunnel) {
            reply.Pdu[1] = char((answer.size() + 5) >> 8);
            reply.Pdu[2] = char(answer.size() + 5);
        }
        return reply;
    }

private:
    int m_count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ScriptedMedium medium;
    medium.Tunnel = data[0] & 1;
    medium.Victim = data[0] >> 1;
    medium.Fuzz = FuzzBytes(data + 1, size - 1);
    const ostrel::TBootTarget target =
        medium.Tunnel ? ostrel::TBootTarget::Tunnel(248, 5, 0x2201) : ostrel::TBootTarget::Direct(248);
    ostrel::TTransferJob job;
    job.FirmwareId = 1;
    job.ObjectCode = 0x2201;
    job.ApplicationVersion = 0x010200;
    job.Device = {0x2201, 0x6101, 128, 4096, 0x010000};
    job.Image = QByteArray(1000, '\x42');
    ostrel::TBootTransfer transfer;
    std::atomic<bool> stop{false};
    const ostrel::TTransferOutcome outcome = transfer.Run(medium, target, job, stop);
    if (outcome.Refused == ostrel::TTransferOutcome::None && outcome.EndType != ostrel::EndUpgraded &&
        outcome.EndType != ostrel::EndFailed)
        __builtin_trap();
    return 0;
}
