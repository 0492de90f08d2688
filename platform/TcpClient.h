#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Called after each complete write of a TcpClient with the peer's port and the bytes (none unless set). Tests let
// a simulated peer in the same process answer first, so that a loaded machine cannot push its answer past a
// response time-out of a few hundred milliseconds. Process-wide.
using TcpWriteGate = std::function<void(quint16 peerPort, const QByteArray& bytes)>;
void setTcpWriteGate(TcpWriteGate gate);

// A small TCP client over a POSIX socket for request/reply field protocols.
// Calls block for at most the time they are given. It never throws and never raises SIGPIPE: every transport
// failure (refused, reset, peer closed) returns false or -1 and closes the socket, so isConnected() tells the truth
// and the owner reconnects. One thread uses an instance at a time.
class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves host and connects within timeoutMs in total (TCP_NODELAY set). Closes any previous connection first.
    bool connectTo(const QString& host, int port, int timeoutMs);
    void disconnect();
    bool isConnected() const { return m_fd >= 0; }

    // False when no connection is open or the peer has closed it; a closed one is released here.
    // Bytes that have arrived are left in place.
    bool checkForGracefulDisconnect();

    // Drops every byte that has arrived and not been read. False on a transport error.
    bool discardInput();

    // Number of bytes that have arrived and not been read; -1 on a transport error.
    int64_t bytesAvailable();

    // Waits up to timeoutMs until bytes arrive. True when bytes are there or the time ran out;
    // false on a transport error, including the peer closing the connection.
    bool waitForData(int timeoutMs);

    // Writes all size bytes within timeoutMs. False on a transport error or when the time runs out.
    bool write(const void* data, int64_t size, int timeoutMs);

    // Reads up to maxSize bytes of what has arrived, without waiting; -1 on a transport error.
    int64_t read(void* data, int64_t maxSize);

private:
    bool fail();
    bool writeAll(const void* data, int64_t size, int timeoutMs);

    int m_fd = -1;
};

} // namespace platform
