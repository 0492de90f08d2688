// The test update server itself: clients that go away early leave it serving the next one.
#include "tests/peers/TestCertificates.h"
#include "tests/peers/UpdateServerPeer.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// A TLS client on a loopback connection to the peer that trusts anything: these tests are about the server's end
// of the connection, not about certificates.
class RawTlsClient {
public:
    explicit RawTlsClient(quint16 port) : m_ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return;
        const timeval tv {10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_ssl = SSL_new(m_ctx.get());
        SSL_set_fd(m_ssl, m_fd);
        m_connected = SSL_connect(m_ssl) == 1;
    }
    ~RawTlsClient() { close(); }

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes) { return SSL_write(m_ssl, bytes.constData(), int(bytes.size())) == bytes.size(); }
    // Everything the server sends until it closes.
    QByteArray readAll()
    {
        QByteArray in;
        char buffer[4096];
        for (int n; (n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0;)
            in.append(buffer, n);
        return in;
    }
    // Goes away without a word: no close notify, the socket closed as a crashing or impatient client would.
    void close()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        m_ssl = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> m_ctx;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    bool m_connected = false;
};

// Clients that close right after the handshake, or right after their request, before the server wrote anything:
// the server's writes then fail on a closed connection, which must not end the process, and it serves the next
// client as before.
TEST(UpdateServerPeerTest, ClientsClosingAtOnceLeaveTheServerServing)
{
    peers::TestCa ca;
    peers::UpdateServerPeer peer(ca.issueServerCertificate());
    peer.setReplies("update/check", {peers::HttpReply::json(QByteArray(256 * 1024, 'x'))});
    const QByteArray request = "GET /update/check HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int round = 0; round < 10; ++round) {
        RawTlsClient atOnce(peer.port());
        ASSERT_TRUE(atOnce.connected());
        atOnce.close();
        RawTlsClient afterRequest(peer.port());
        ASSERT_TRUE(afterRequest.connected());
        ASSERT_TRUE(afterRequest.send(request));
        afterRequest.close();
    }
    RawTlsClient last(peer.port());
    ASSERT_TRUE(last.connected());
    ASSERT_TRUE(last.send(request));
    EXPECT_TRUE(last.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}

} // namespace
