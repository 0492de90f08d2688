// M-Bus replies: a meter line on a pseudo-terminal answers the client's telegram with the fuzzer's bytes.
// Byte 0 picks the telegram; byte 1: bit 0 makes a reply that starts with 0x68 a well-formed long frame (both
// length bytes, the second start byte, the checksum and the stop byte set to fit its size), so the fuzzer gets past
// the framing to what the telegrams make of the user data. The rest is the reply.

#include "pelorn/field/ModbusMBusClient.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/peers/Pty.h"

#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pelorn;

// Answers one telegram of a known length with the reply it was given, in one write.
class MeterLinePeer {
public:
    MeterLinePeer() { std::thread([this] { run(); }).detach(); }

    QString devicePath() const { return m_pty.slavePath(); }

    void expect(int requestLength, const QByteArray& reply)
    {
        std::lock_guard guard(m_mutex);
        m_requestLength = requestLength;
        m_reply = reply;
        m_received.clear();
        m_pending = true;
    }

    // Until the reply is written (the client may stop reading early); the rest is for the next telegram's purge.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, std::chrono::seconds(2), [this] { return !m_pending; });
        m_pending = false;
    }

private:
    void run()
    {
        const int fd = m_pty.masterFd();
        char buffer[512];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            QByteArray reply;
            {
                std::lock_guard guard(m_mutex);
                if (!m_pending)
                    continue;
                m_received.append(buffer, qsizetype(n));
                if (m_received.size() < m_requestLength)
                    continue;
                reply = m_reply;
            }
            peers::writeAll(fd, reply.constData(), reply.size());
            {
                std::lock_guard guard(m_mutex);
                m_pending = false;
            }
            m_done.notify_all();
        }
    }

    peers::PtyPair m_pty;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_requestLength = 0;
    QByteArray m_reply;
    QByteArray m_received;
    bool m_pending = false;
};

// Fits a reply starting with 0x68 to the long frame its size makes.
void MakeWellFormed(QByteArray& reply)
{
    if (reply.size() < 6 || reply.size() > 255 + 6 || uint8_t(reply[0]) != 0x68)
        return;
    const int l = int(reply.size()) - 6;
    reply[1] = char(l);
    reply[2] = char(l);
    reply[3] = char(0x68);
    reply[reply.size() - 2] = char(MBusChecksum(reinterpret_cast<const uint8_t*>(reply.constData()) + 4, l));
    reply[reply.size() - 1] = char(0x16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // More than the client's receive buffer, and still less than a pseudo-terminal holds unread.
    if (size < 2 || size > 2 + 1200)
        return 0;
    EnsureFuzzApplication();
    static MeterLinePeer* peer = new MeterLinePeer;
    static TModbusMBusClient* client = [] {
        auto* c = new TModbusMBusClient(peer->devicePath(), 115200, 0, false, std::chrono::milliseconds(0));
        c->Open();
        return c;
    }();
    if (!client->IsOpen())
        return 0;
    QByteArray reply(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    if (data[1] & 1)
        MakeWellFormed(reply);

    uint8_t out[255];
    int length = 0;
    uint32_t identification = 0;
    char manufacturer[4] = {};
    switch (data[0] % 6) {
    case 0:
        peer->expect(5, reply);
        client->InitializeSlave(5);
        break;
    case 1:
        peer->expect(17, reply);
        client->SelectSlave(0x12345678);
        break;
    case 2:
        peer->expect(9, reply);
        client->SetSlaveBaudRate(5, 9600);
        break;
    case 3:
        peer->expect(5, reply);
        client->ReadIdentification(5, identification, manufacturer);
        break;
    case 4: {
        // The switch to Modbus without its pause for the meter.
        const uint8_t code[4] = {0xFF, 0x55, uint8_t(MBusProtocolSwitchCode), uint8_t(MBusProtocolSwitchCode >> 8)};
        peer->expect(13, reply);
        client->SendLongFrame(0x53, 5, 0x51, code, 4, out, 1, length, false);
        break;
    }
    default:
        // A data request whose reply may fill the whole output.
        peer->expect(5, reply);
        client->SendShortFrame(0x7B, 5, out, int(sizeof out), length, false);
        break;
    }
    peer->finish();
    return 0;
}
