// Pelorn's device search over Modbus TCP: a server on loopback answers the search's probes and the identification
// of each meter found (sessions, object code, product name, id code, versions) with the fuzzer's replies, in turn.
// The rows must count as the search says, and the project made of them must save and load to the same project.
//
// Byte 0: the first address probed (1 + bits 2-7) and how many consecutive ones (1 + bits 0-1). Then replies to
// the end, each a mode byte, a length byte and that many bytes. Mode bit 0 wraps the bytes as the reply PDU in a
// header that fits the request; without it they are the whole frame, the request's transaction id put in front.
// Bit 1 closes the connection after the reply. When the replies run out the server closes the connection.

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Search.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PelornProject.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pelorn;

struct Reply {
    uint8_t mode;
    QByteArray bytes;
};

// Serves one connection at a time with the replies of the current input, one per request.
class ScriptPeer {
public:
    ScriptPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(m_listen, 4);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        std::thread([this] { run(); }).detach();
    }

    void set(std::vector<Reply> replies)
    {
        std::lock_guard guard(m_mutex);
        m_replies = std::move(replies);
        m_next = 0;
    }

    uint16_t port = 0;

private:
    static bool readAll(int fd, uint8_t* p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    void run()
    {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            uint8_t request[7 + 262];
            while (readAll(fd, request, 7)) {
                const int length = (request[4] << 8 | request[5]) - 1;
                if (length < 0 || length > 262 || !readAll(fd, request + 7, size_t(length)))
                    break;
                Reply reply;
                {
                    std::lock_guard guard(m_mutex);
                    if (m_next >= m_replies.size())
                        break;
                    reply = m_replies[m_next++];
                }
                QByteArray frame;
                if (reply.mode & 1) {
                    const int pduLength = int(reply.bytes.size()) + 1;
                    frame.append(char(request[0])).append(char(request[1])).append(2, '\0');
                    frame.append(char(pduLength >> 8)).append(char(pduLength)).append(char(request[6]));
                    frame += reply.bytes;
                } else {
                    frame = reply.bytes;
                    if (frame.size() >= 2) {
                        frame[0] = char(request[0]);
                        frame[1] = char(request[1]);
                    }
                }
                ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
                if (reply.mode & 2)
                    break;
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    std::mutex m_mutex;
    std::vector<Reply> m_replies;
    size_t m_next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool catalogue = (LoadPelornFuzzCatalogue(), true);
    (void)catalogue;
    static ScriptPeer* peer = new ScriptPeer;
    if (size < 1)
        return 0;
    std::vector<uint8_t> addresses;
    for (int i = 0; i <= (data[0] & 3); ++i)
        addresses.push_back(uint8_t(1 + (data[0] >> 2) + i));
    std::vector<Reply> replies;
    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        replies.push_back({data[at], QByteArray(reinterpret_cast<const char*>(data + at + 2), qsizetype(length))});
        at += 2 + length;
    }
    peer->set(std::move(replies));

    TModbusClientParams channel;
    channel.Protocol = TModbusClientParams::ModbusTcp;
    channel.IpAddress = QStringLiteral("127.0.0.1");
    channel.TcpPort = peer->port;
    channel.TcpTimeout = 5;   // replies come at once; only one shorter than it announces waits
    TFieldStructure result;
    TGetFieldStructureData search;
    search.Addresses = addresses;
    search.Result = &result;
    // Without an application the reports run on the search's own thread.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    search.Progress = [&] {
        if (search.ProgressCode < spDone)
            return;
        std::lock_guard guard(mutex);
        done = true;
        ended.notify_all();
    };
    TDevices devices;
    devices.SearchDevices(channel, &search);
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
    }

    if (result.Count < 0 || size_t(result.Count) > addresses.size())
        std::abort();
    int good = 0, upgrades = 0;
    for (int i = 0; i < result.Count; ++i) {
        good += result.Rows[size_t(i)].Status < fdsNoResponse ? 1 : 0;
        upgrades += (result.Rows[size_t(i)].Flags & ffUpgradeOffered) ? 1 : 0;
    }
    if (good != result.GoodCount || upgrades != result.UpgradeCount)
        std::abort();

    // The devices the search page takes into the project, without the write to the meters that follows.
    devices.Channel = channel;
    for (int i = 0; i < result.Count; ++i) {
        TDevice* made[2] = {};
        TDevice::CreateFromFieldDevice(result.Rows[size_t(i)], channel, made);
        for (TDevice* device : made)
            if (device)
                devices.AddDevice(device, true);
    }
    CheckPelornRoundTrip(devices);
    return 0;
}
