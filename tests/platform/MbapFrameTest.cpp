#include "platform/MbapFrame.h"

#include "platform/TcpClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::MbapReadStatus;
using namespace std::chrono_literals;

// A frame of transaction id 1 whose length field announces pduSize PDU bytes after the unit id.
QByteArray frame(int pduSize, char fill = '\x11')
{
    QByteArray f = QByteArray::fromHex("000100000000") + char(0x05) + QByteArray(pduSize, fill);
    f[4] = char((pduSize + 1) >> 8);
    f[5] = char(pduSize + 1);
    return f;
}

// The same frame under transaction id `id`.
QByteArray frameOf(uint16_t id, int pduSize, char fill)
{
    QByteArray f = frame(pduSize, fill);
    f[0] = char(id >> 8);
    f[1] = char(id);
    return f;
}

// One loopback connection: the client side reads, the test writes on the accepted side.
class MbapFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), ntohs(a.sin_port), 3000));
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        ASSERT_GE(peer, 0);
    }

    void TearDown() override
    {
        if (writer.joinable())
            writer.join();
        if (peer >= 0)
            ::close(peer);
    }

    void send(const QByteArray& bytes) const
    {
        ASSERT_EQ(::send(peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    }

    // Sends the pieces from another thread, gap apart, while the test reads.
    void sendApart(const QList<QByteArray>& pieces, std::chrono::milliseconds gap)
    {
        writer = std::thread([this, pieces, gap] {
            for (const QByteArray& p : pieces) {
                ::send(peer, p.constData(), size_t(p.size()), MSG_NOSIGNAL);
                std::this_thread::sleep_for(gap);
            }
        });
    }

    // Waits until the client has count bytes to take, so a read with a past deadline finds them.
    void arrived(int count)
    {
        ASSERT_TRUE(testsupport::waitFor([&] { return client.bytesAvailable() >= count; }));
    }

    platform::MbapReadResult read(std::chrono::steady_clock::duration within = 10s)
    {
        buffer.fill('\0', 64);
        return platform::readMbapFrame(client, reinterpret_cast<uint8_t*>(buffer.data()), int(buffer.size()),
                                       std::chrono::steady_clock::now() + within);
    }

    // The reply to the request of transaction id 7, requests 5 and 6 before it having gone unanswered.
    platform::MbapReadResult readReply(platform::MbapLateReplies& late,
                                       std::chrono::steady_clock::duration within = 10s)
    {
        buffer.fill('\0', 64);
        return platform::readMbapReply(client, reinterpret_cast<uint8_t*>(buffer.data()), int(buffer.size()),
                                       std::chrono::steady_clock::now() + within, 7, late);
    }

    platform::TcpClient client;
    int peer = -1;
    std::thread writer;
    QByteArray buffer;
};

// A frame arrives in pieces of any size and any gap: the reader takes it whole, and no byte of what follows.
TEST_F(MbapFrameTest, FrameInPiecesIsTakenWholeAndNothingMore)
{
    const QByteArray f = frame(6);
    const QByteArray next = frame(2, '\x22');
    QList<QByteArray> byteByByte;
    for (char c : f)
        byteByByte.append(QByteArray(1, c));
    const struct {
        const char* name;
        QList<QByteArray> pieces;
        int after;
    } cases[] = {
        {"one piece", {f}, 0},
        {"header, then the body", {f.left(7), f.mid(7)}, 0},
        {"split inside the header", {f.left(3), f.mid(3)}, 0},
        {"split inside the body", {f.left(9), f.mid(9)}, 0},
        {"byte by byte", byteByByte, 0},
        {"the next frame right behind", {f + next.left(4)}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sendApart(c.pieces, 5ms);
        const auto got = read();
        writer.join();
        EXPECT_EQ(got.status, MbapReadStatus::Complete);
        EXPECT_EQ(got.received, f.size());
        EXPECT_EQ(buffer.left(f.size()).toHex(' '), f.toHex(' '));
        EXPECT_EQ(buffer.at(f.size()), '\0');
        // Whatever came after the frame is still there, in step for the next read.
        arrived(c.after);
        EXPECT_EQ(client.bytesAvailable(), c.after);
        ASSERT_TRUE(client.discardInput());
    }
}

TEST_F(MbapFrameTest, DeadlineEndsWhatIsIncomplete)
{
    const QByteArray f = frame(6);
    const struct {
        const char* name;
        QByteArray sent;
        int received;
    } cases[] = {
        {"nothing", {}, 0},
        {"part of the header", f.left(3), 3},
        {"header only", f.left(7), 7},
        {"one byte missing", f.chopped(1), int(f.size()) - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.sent);
        const auto got = read(100ms);
        EXPECT_EQ(got.status, MbapReadStatus::TimedOut);
        EXPECT_EQ(got.received, c.received);
        EXPECT_TRUE(client.isConnected());
    }
}

// A past deadline takes what has arrived without waiting: a whole frame is still complete.
TEST_F(MbapFrameTest, PastDeadlineTakesWhatHasArrived)
{
    const QByteArray f = frame(4);
    send(f);
    arrived(f.size());
    const auto whole = read(0s);
    EXPECT_EQ(whole.status, MbapReadStatus::Complete);
    EXPECT_EQ(whole.received, f.size());

    send(f.left(9));
    arrived(9);
    const auto part = read(0s);
    EXPECT_EQ(part.status, MbapReadStatus::TimedOut);
    EXPECT_EQ(part.received, 9);
}

// A frame longer than the buffer is read to its end, so the frame after it is read in step.
TEST_F(MbapFrameTest, FrameLongerThanTheBufferIsConsumed)
{
    const QByteArray longFrame = frame(1000, '\x33');
    const QByteArray next = frame(3, '\x44');
    sendApart({longFrame.left(500), longFrame.mid(500) + next}, 5ms);
    const auto got = read();
    EXPECT_EQ(got.status, MbapReadStatus::Complete);
    EXPECT_EQ(got.received, longFrame.size());
    EXPECT_EQ(buffer, longFrame.left(64));

    const auto after = read();
    EXPECT_EQ(after.status, MbapReadStatus::Complete);
    EXPECT_EQ(buffer.left(after.received), next);
}

// A length field below 1 still makes a frame of the header's size.
TEST_F(MbapFrameTest, LengthFieldZeroIsAHeaderOnlyFrame)
{
    QByteArray f = frame(0);
    f[5] = '\0';
    send(f + frame(1));
    const auto got = read();
    EXPECT_EQ(got.status, MbapReadStatus::Complete);
    EXPECT_EQ(got.received, 7);
}

TEST_F(MbapFrameTest, PeerClosingMidFrameIsATransportFailure)
{
    send(frame(6).left(9));
    ::close(peer);
    peer = -1;
    const auto got = read();
    EXPECT_EQ(got.status, MbapReadStatus::TransportFailure);
    EXPECT_FALSE(client.isConnected());
}

// Late replies to earlier requests are read whole and skipped however they arrive; the awaited reply, and a frame
// of an id never sent, are taken as they come.
TEST_F(MbapFrameTest, ReplySkipsLateRepliesToEarlierRequests)
{
    const QByteArray own = frameOf(7, 4, '\x77');
    const QByteArray late5 = frameOf(5, 6, '\x55');
    const QByteArray late6 = frameOf(6, 2, '\x66');
    const QByteArray stranger = frameOf(9, 3, '\x99');
    const struct {
        const char* name;
        QList<QByteArray> pieces;
        QByteArray taken;
        QList<int> stillLate;
    } cases[] = {
        {"one late reply ahead", {late5 + own}, own, {6}},
        {"two, in pieces across frames", {late5.left(3), late5.mid(3) + late6.left(8), late6.mid(8) + own}, own, {}},
        {"an id never sent", {stranger + own}, stranger, {5, 6}},
        {"own reply first", {own + late5}, own, {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MbapLateReplies late;
        late.add(5);
        late.add(6);
        sendApart(c.pieces, 5ms);
        const auto got = readReply(late);
        writer.join();
        EXPECT_EQ(got.status, MbapReadStatus::Complete);
        EXPECT_EQ(buffer.left(got.received).toHex(' '), c.taken.toHex(' '));
        for (int id : {5, 6})
            EXPECT_EQ(late.contains(uint16_t(id)), c.stillLate.contains(id)) << id;
        ASSERT_TRUE(client.discardInput());
    }
}

// The deadline inside a late reply: nothing of the awaited one came, and the late one is not taken for gone.
TEST_F(MbapFrameTest, DeadlineInsideALateReply)
{
    platform::MbapLateReplies late;
    late.add(5);
    send(frameOf(5, 6, '\x55').left(9));
    const auto cut = readReply(late, 100ms);
    EXPECT_EQ(cut.status, MbapReadStatus::TimedOutInLateReply);
    EXPECT_EQ(cut.received, 0);
    EXPECT_TRUE(late.contains(5));

    ASSERT_TRUE(client.discardInput());
    send(frameOf(5, 6, '\x55'));
    const auto skipped = readReply(late, 100ms);
    EXPECT_EQ(skipped.status, MbapReadStatus::TimedOut);
    EXPECT_EQ(skipped.received, 0);
    EXPECT_FALSE(late.contains(5));
}

// The most recent ids are kept, and an id added again counts as the newest.
TEST(MbapLateReplies, KeepsTheMostRecent)
{
    platform::MbapLateReplies late;
    for (int id = 1; id <= platform::MbapLateReplies::Capacity + 4; ++id)
        late.add(uint16_t(id));
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(late.contains(uint16_t(id))) << id;
    EXPECT_TRUE(late.contains(5));
    late.add(5);
    late.add(100);
    EXPECT_TRUE(late.contains(5));
    EXPECT_FALSE(late.contains(6));
    EXPECT_TRUE(late.take(5));
    EXPECT_FALSE(late.take(5));
    late.clear();
    EXPECT_FALSE(late.contains(100));
}

} // namespace
