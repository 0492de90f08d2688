#pragma once

// Devices and unreachable addresses shared by the gateway tests.

#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/VariableDef.h"

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace tolvane {

namespace gatewaytest {

// Holding register 100, writable, read every second; coil 10, writable, read only while states are focused.
inline const TVariableDef kDeviceTable[] = {
    {u"P", vtUInt, 0, 1.0, 3, 6, 100, rfUInt16, 1, 1, fgInstant, 1, 0, 0, u"", 1.0, 0},
    {u"Out", vtBool, 0, 1.0, 1, 5, 10, rfBit, 1, 0, fgStates, 1, 0, 0, u"", 1.0, 0},
};
constexpr uint16_t kRegister = 100;
constexpr uint16_t kCoil = 10;

// A device with a small table of its own; counts how often devices are freed. onDestroy runs at the start of
// the destructor, while the device is still whole.
class TestDevice : public TSensor {
public:
    TestDevice(const QString& name, uint8_t unitId, int32_t id = -1, int32_t model = 0, int32_t channel = 0,
               int32_t counterId = -1)
        : TSensor(name, unitId, model, channel, counterId, id)
    {
        AddVariables(kDeviceTable, std::size(kDeviceTable));
    }
    ~TestDevice() override
    {
        if (onDestroy)
            onDestroy();
        freed.fetch_add(1);
    }

    std::function<void()> onDestroy;
    static inline std::atomic<int> freed{0};
};

inline QString LoopbackAddress(uint16_t port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A loopback port that refuses connections: bound for the life of the object, never listening.
class ClosedPort {
public:
    ClosedPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(fd); }

    int fd;
    uint16_t port;
};

// A loopback listener whose accept queue is full: further connects get no answer until their time-out.
class FullListener {
public:
    FullListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // With no backlog one waiting connection fills the queue; the listener turns readable once it waits there,
        // however slowly the machine runs.
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{listener, POLLIN, 0};
        ::poll(&p, 1, 10000);
        full = QueueFull();
    }
    ~FullListener()
    {
        ::close(client);
        ::close(listener);
    }

    // On a listening socket the kernel reports the accept queue's length and its limit in these two fields; it
    // drops new connection requests once the length is over the limit.
    bool QueueFull() const
    {
        tcp_info info{};
        socklen_t len = sizeof info;
        return ::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_unacked > info.tcpi_sacked;
    }

    int listener;
    uint16_t port;
    bool full = false;
    int client;
};

} // namespace gatewaytest

} // namespace tolvane
