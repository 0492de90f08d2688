// Connect attempts of a gateway that refuses. Runs on a manual clock, and counts the connects to the refusing port
// where every connect of the process passes: this binary's own connect() stands in front of the C library's.

#include "GatewayFixtures.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Gateway.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>

using namespace tolvane;

using namespace gatewaytest;
using testsupport::waitFor;

namespace {

std::atomic<int> watchedPort{-1};
std::atomic<int> connects{0};
std::atomic<int> lastSocket{-1};  // of the latest connect to the watched port

} // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (address && address->sa_family == AF_INET
        && ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port) == watchedPort.load()) {
        lastSocket.store(fd);
        connects.fetch_add(1);
    }
    return next(fd, address, length);
}

namespace {

// A loopback port bound for the whole test; it refuses connections until Listen() and again after Refuse().
class SwitchablePort {
public:
    SwitchablePort() : m_bound(Bound(0)), port(PortOf(m_bound)) {}
    ~SwitchablePort()
    {
        Refuse();
        ::close(m_bound);
    }
    void Listen()
    {
        m_listener = Bound(port);
        ::listen(m_listener, 8);
    }
    // Connections still waiting in the queue are reset.
    void Refuse()
    {
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

private:
    // Both sockets share the port, so it stays ours while nobody listens.
    static int Bound(uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    }
    static uint16_t PortOf(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    int m_bound;
    int m_listener = -1;

public:
    const uint16_t port;
};

class GatewayBackoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        connects = 0;
        watchedPort = closed.port;
        g = std::make_unique<TGateway>(QStringLiteral("g"), QString(), LoopbackAddress(closed.port), 1);
    }
    void TearDown() override
    {
        g.reset();
        watchedPort = -1;
    }

    // The attempt that makes `count` connects in all has been made and the thread sleeps until its next one.
    bool AttemptedAndAsleep(int count)
    {
        return waitFor([&] { return connects.load() == count && clock.sleeperCount() == 1; })
               && connects.load() == count;
    }
    // Moves the clock by ms and waits until the turn this wakes has decided on its attempt. Only while no wake is
    // pending: the turn of a pending wake may take in the move before it is marked, and nothing wakes it again.
    void AdvanceOneTurn(int ms)
    {
        g->commState = -1;
        clock.advance(ms);
        ASSERT_TRUE(waitFor([&] { return g->commState.load() != -1 && clock.sleeperCount() == 1; }));
    }
    // The next attempt comes exactly `pause` ms after the last one.
    void ExpectNextAttemptAfter(int pause)
    {
        SCOPED_TRACE(pause);
        const int before = connects.load();
        AdvanceOneTurn(pause - 1);
        EXPECT_EQ(connects.load(), before) << "too early";
        clock.advance(1);
        EXPECT_TRUE(AttemptedAndAsleep(before + 1));
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    SwitchablePort closed;
    std::unique_ptr<TGateway> g;
};

TEST_F(GatewayBackoff, RefusedConnectsComeEverFurtherApartUpToALimit)
{
    g->StartCommunication(false);
    ASSERT_TRUE(AttemptedAndAsleep(1));
    EXPECT_EQ(g->commState.load(), 2);
    for (int pause : {50, 100, 200, 400, 800, 1600, 3200, 4000, 4000})
        ExpectNextAttemptAfter(pause);
}

TEST_F(GatewayBackoff, AConnectionStartsThePacingAfresh)
{
    g->StartCommunication(false);
    ASSERT_TRUE(AttemptedAndAsleep(1));
    for (int pause : {50, 100, 200})
        ExpectNextAttemptAfter(pause);

    closed.Listen();
    clock.advance(400);
    ASSERT_TRUE(waitFor([&] { return g->commState.load() == 1; }));
    EXPECT_EQ(connects.load(), 5);

    // A lost connection is tried again at once, and the next refusal waits the first pause only. The idle thread is
    // woken once, after the reset has reached its socket, so that no wake stays pending (see AdvanceOneTurn).
    closed.Refuse();
    ASSERT_TRUE(waitFor([&] {
        pollfd reset{lastSocket.load(), POLLIN, 0};
        return ::poll(&reset, 1, 0) == 1 && (reset.revents & (POLLERR | POLLHUP));
    }));
    g->Wake();
    ASSERT_TRUE(AttemptedAndAsleep(6));
    EXPECT_EQ(g->commState.load(), 2);
    ExpectNextAttemptAfter(50);
}

TEST_F(GatewayBackoff, ATestOrANewAddressIsTriedAtOnce)
{
    g->StartCommunication(false);
    ASSERT_TRUE(AttemptedAndAsleep(1));
    for (int pause : {50, 100, 200, 400})
        ExpectNextAttemptAfter(pause);

    // The connection test of the gateways page; the store wakes the thread.
    g->testState = 3;
    EXPECT_TRUE(AttemptedAndAsleep(6));
    EXPECT_EQ(g->testState.load(), 2);
    ExpectNextAttemptAfter(1600);

    // Another address text (the same port again): the pacing starts afresh.
    g->SetHostname(QStringLiteral("127.1:%1").arg(closed.port));
    EXPECT_TRUE(AttemptedAndAsleep(8));
    ExpectNextAttemptAfter(50);
}

} // namespace
