// Modbus TCP replies: a gateway on loopback answers every request with the fuzzer's bytes.
// Byte 0 picks the request; byte 1: bit 0 puts the request's transaction id on the reply, bit 1 closes the
// connection after it, bit 2 sends the reply in two pieces. The rest is the reply.

#include "tests/fuzz/FuzzSupport.h"
#include "tolvane/field/Communic.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;

namespace {

// Loopback Modbus TCP server that serves one connection at a time on its own thread and answers
// each complete request with the reply and flags last given to set.
class ReplyPeer {
public:
    ReplyPeer()
    {
        // The zeroed address has port 0, so the kernel picks a free port; getsockname then reads
        // it back into port.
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

    // Takes effect from the next request read, including on a connection that is already open.
    void set(const QByteArray& reply, uint8_t flags)
    {
        std::lock_guard guard(m_mutex);
        m_reply = reply;
        m_flags = flags;
    }

    uint16_t port = 0;

private:
    // Loops over partial reads and returns false when the peer closes or recv fails, which ends
    // the connection.
    static bool readAll(int fd, char* p, size_t n)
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
            // With Nagle off, the two halves of a split reply leave as separate segments at once.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Room for the 7-byte header plus the largest length the check below lets through.
            char request[7 + 262];
            while (readAll(fd, request, 7)) {
                // The header's length field counts the unit byte, already read as byte 6, plus the
                // PDU; a length field of 6 leaves 5 more bytes to read.
                const int length = (uint8_t(request[4]) << 8 | uint8_t(request[5])) - 1;
                // A length out of range, or a short read, drops the connection instead of
                // answering.
                if (length < 0 || length > 262 || !readAll(fd, request + 7, size_t(length)))
                    break;
                QByteArray reply;
                uint8_t flags;
                {
                    std::lock_guard guard(m_mutex);
                    reply = m_reply;
                    flags = m_flags;
                }
                // Input bit 0 copies the request's transaction id over the reply's first two
                // bytes; a reply shorter than that is sent unchanged.
                if ((flags & 1) && reply.size() >= 2) {
                    reply[0] = request[0];
                    reply[1] = request[1];
                }
                // Input bit 2 splits the reply at its middle, so 9 bytes go as 4 and then 5;
                // otherwise the second send is empty.
                const qsizetype first = (flags & 4) ? reply.size() / 2 : reply.size();
                ::send(fd, reply.constData(), size_t(first), MSG_NOSIGNAL);
                ::send(fd, reply.constData() + first, size_t(reply.size() - first), MSG_NOSIGNAL);
                // Input bit 1 closes the connection after the reply, so the next run has to
                // reconnect.
                if (flags & 2)
                    break;
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    std::mutex m_mutex;
    QByteArray m_reply;
    uint8_t m_flags = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReplyPeer* peer = new ReplyPeer;
    static TModbusClient* client = new TModbusClient(QStringLiteral("127.0.0.1"), peer->port, 1000, 20);
    // The input needs at least the request byte and the flags byte.
    if (size < 2)
        return 0;
    // The reply is set before connecting so that it is already in place for the first request.
    peer->set(QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2)), data[1]);
    // A connection closed by the peer in an earlier run is reopened here; if that fails, the run
    // ends.
    if (!client->IsConnected() && !client->Connect(QStringLiteral("127.0.0.1"), peer->port))
        return 0;
    uint8_t bits[32];
    uint16_t words[127];
    uint8_t status;
    static uint8_t configuration[8192];
    int total = 0;
    const uint8_t on[] = {1, 0};
    const uint16_t values[] = {1, 2, 3};
    // Byte 0 picks one of nine requests; the reply buffers are sized to the counts each request
    // asks for.
    switch (data[0] % 9) {
    case 0: client->ReadRegisters(17, 3, 0, 2, words); break;
    case 1: client->ReadRegisters(17, 4, 100, 127, words); break;
    case 2: client->ReadBits(17, 1, 0, 10, bits); break;
    case 3: client->ReadExceptionStatus(17, status); break;
    case 4: client->WriteCoils(17, 15, 0, 10, on); break;
    case 5: client->WriteRegisters(17, 16, 0, 3, values); break;
    case 6: client->ServiceSession(17, false); break;
    case 7: client->ReadConfiguration(17, configuration, sizeof configuration, total); break;
    // A raw transaction with a read-holding-registers PDU, one register from address 0, whose
    // reply may fill up to MaxPdu bytes.
    default: {
        uint8_t reply[TModbusClient::MaxPdu];
        int length = 0;
        const uint8_t request[] = {3, 0, 0, 0, 1};
        client->Transaction(17, request, 5, reply, sizeof reply, length);
        break;
    }
    }
    return 0;
}
