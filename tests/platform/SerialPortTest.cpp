/*
 * Tests a serial port wrapper on pseudo-terminals. A plain pty pair lets the test play the far
 * side through the master descriptor, a simulated Modbus RTU line answers requests and injects
 * faults, and a null modem joins two ports. The file also checks the Modbus CRC-16, device path
 * normalisation, and the port list built from a replaceable enumerator plus a list of extra
 * development ports. The enumerator and the extra ports are set through free functions and outlive
 * any one test, so tests that set them reset them with empty values before they end.
 */
#include "platform/Crc16.h"
#include "platform/SerialPort.h"
#include "tests/peers/ModbusRtuLine.h"
#include "tests/peers/Pty.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using platform::SerialPort;

namespace {

// Each int is cut to a char, so values such as 0x84 or 0xFF fit.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// What the pty's master side has received within the time-out, until n bytes came.
QByteArray readMaster(int fd, int n, std::chrono::milliseconds timeout = 2s)
{
    QByteArray got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The loop ends once n bytes have come or the time is up; a read may return more than n bytes,
    // and the caller then gets all of them.
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // poll waits at most the remaining milliseconds, so the deadline is never overrun; a
        // time-out or an interrupt loops back and recomputes the time left.
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[512];
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0)
            got.append(buf, r);
    }
    return got;
}

// The whole buffer must go out in one write; the ASSERT only leaves this helper, so callers go on
// after a failure.
void writeMaster(int fd, const QByteArray& b) { ASSERT_EQ(::write(fd, b.constData(), size_t(b.size())), b.size()); }

platform::SerialLineSettings line38400()
{
    platform::SerialLineSettings s;
    // Data bits, parity and stop bits are left at the settings' defaults, which the pty shows as
    // 8N1.
    s.baudRate = 38400;
    s.dtr = s.rts = true;
    return s;
}

} // namespace

TEST(Crc16, CheckValueAndFrames)
{
    const QByteArray check("123456789");
    // 0x4B37 is the well-known check value of CRC-16/MODBUS over "123456789".
    EXPECT_EQ(platform::crc16Modbus(reinterpret_cast<const uint8_t*>(check.constData()), 9), 0x4B37);
    // With no bytes the result is the initial value 0xFFFF.
    EXPECT_EQ(platform::crc16Modbus(nullptr, 0), 0xFFFF);
    // A frame with its CRC appended (low byte first) checks to 0; one flipped bit does not.
    for (const QByteArray& pdu : {bytes({3, 0, 0x10, 0, 2}), bytes({0x64, 0}), QByteArray(253, '\x5A')}) {
        // The 253-byte PDU is the largest a Modbus frame carries, so the longest frame is checked
        // too.
        QByteArray frame = peers::ModbusRtuLine::frame(0xF8, pdu);
        EXPECT_EQ(platform::crc16Modbus(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size())), 0);
        // Byte 1 is the first PDU byte; flipping one of its bits must change the CRC.
        frame[1] = char(frame[1] ^ 0x04);
        EXPECT_NE(platform::crc16Modbus(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size())), 0);
    }
}

TEST(SerialPort, DevicePaths)
{
    // A bare name gets a /dev/ prefix, an absolute path is kept, and an empty name or a path with
    // a .. component gives an empty path.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/7", "/dev/pts/7"}, {"/tmp/link", "/tmp/link"},
        {"", ""},                    {"../etc/passwd", ""},       {"/dev/../etc/passwd", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialPort::devicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;
}

TEST(SerialPort, OpensExclusivelyAndAppliesTheLine)
{
    peers::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.slavePath()), SerialPort::OpenResult::Opened) << port.errorString().toStdString();
    EXPECT_TRUE(port.isPseudoTerminal());
    // DTR and RTS are refused by a pseudo-terminal and tolerated there.
    ASSERT_TRUE(port.configure(line38400())) << port.errorString().toStdString();
    // The line settings are read back from the pty, so they show what configure applied, not what
    // was asked.
    const peers::SerialLine l = pty.line();
    EXPECT_EQ(l.baudRate, 38400);
    EXPECT_EQ(l.dataBits, 8);
    EXPECT_EQ(l.parity, 'N');
    EXPECT_EQ(l.stopBits, 1);

    // A second opening fails, by the same path and by another name of the same device.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    // The second opening fails by the link too, so exclusivity holds for the device and not for
    // the path string.
    for (const QString& name : {pty.slavePath(), link}) {
        SerialPort second;
        EXPECT_EQ(second.open(name), SerialPort::OpenResult::OpenFailed) << name.toStdString();
        EXPECT_FALSE(second.isOpen());
        EXPECT_FALSE(second.errorString().isEmpty());
    }

    // setBaudRate changes the speed of the open port without a full configure.
    ASSERT_TRUE(port.setBaudRate(9600));
    EXPECT_EQ(pty.line().baudRate, 9600);
    port.close();
    SerialPort again;
    // After close the device is free again, here opened through the link.
    EXPECT_EQ(again.open(link), SerialPort::OpenResult::Opened);

    SerialPort missing;
    // A missing device fails with an error text, not an empty one.
    EXPECT_EQ(missing.open(dir.filePath(QStringLiteral("none"))), SerialPort::OpenResult::OpenFailed);
    EXPECT_FALSE(missing.errorString().isEmpty());
}

TEST(SerialPort, ReadsUntilTheBytesOrTheDeadline)
{
    peers::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.slavePath()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(port.configure(line38400()));

    const uint8_t frame[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    // write returns the number of bytes that went out within the 58 ms.
    EXPECT_EQ(port.write(frame, sizeof frame, 58ms), 8);
    EXPECT_EQ(readMaster(pty.masterFd(), 8), QByteArray(reinterpret_cast<const char*>(frame), 8));

    uint8_t in[16] = {};
    // All asked bytes there: no wait for the deadline (a 10 s deadline would show as a test time-out).
    writeMaster(pty.masterFd(), bytes({1, 2, 3, 4, 5, 6}));
    // read returns as soon as the 5 asked bytes are there.
    EXPECT_EQ(port.read(in, 5, 10s), 5);
    EXPECT_EQ(in[4], 5);
    // Fewer than asked: what came, after the deadline.
    EXPECT_EQ(port.read(in, 4, 50ms), 1);
    EXPECT_EQ(in[0], 6);
    // With nothing to read the result is 0, not -1; -1 is kept for a vanished device.
    EXPECT_EQ(port.read(in, 4, 20ms), 0);

    // Bytes that come in two pieces make one read.
    std::thread late([&] {
        writeMaster(pty.masterFd(), bytes({7, 8}));
        std::this_thread::sleep_for(20ms);
        writeMaster(pty.masterFd(), bytes({9}));
    });
    // One read collects the bytes of both writes, 20 ms apart, until it has the 3 asked.
    EXPECT_EQ(port.read(in, 3, 10s), 3);
    late.join();
    EXPECT_EQ(in[2], 9);

    // Purge drops what waits, in the kernel and in the port object.
    writeMaster(pty.masterFd(), bytes({10, 11, 12}));
    // Only 1 of the 3 bytes is taken; the other two may sit in the kernel or in the port object.
    EXPECT_EQ(port.read(in, 1, 2s), 1);
    port.purge();
    // readAvailable does not wait, so 0 shows nothing was left after purge.
    EXPECT_EQ(port.readAvailable(in, sizeof in), 0);

    writeMaster(pty.masterFd(), bytes({13, 14}));
    EXPECT_EQ(port.read(in, 1, 2s), 1);
    int64_t rest = 0;
    // readAvailable does not wait, so it is retried up to 100 times, 1 ms apart, for byte 14 to
    // reach the port.
    for (int i = 0; i < 100 && rest == 0; ++i) {
        rest = port.readAvailable(in, sizeof in);
        if (rest == 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(rest, 1);
    EXPECT_EQ(in[0], 14);
}

// A write the device cannot take whole (nobody reads its far side) ends at its deadline with the bytes that went
// out; the rest is dropped, and the next write goes out after them.
TEST(SerialPort, WriteThatTheDeviceCannotTakeEndsAtItsDeadline)
{
    peers::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.slavePath()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(port.configure(line38400()));
    // 1 MiB is more than the pty buffers while nobody reads the master, so the write cannot
    // finish.
    const std::vector<uint8_t> big(1 << 20, 0x55);
    const int64_t taken = port.write(big.data(), int64_t(big.size()), 50ms);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, int64_t(big.size()));

    const uint8_t tail[] = {1, 2, 3};
    // Draining exactly the reported count, and no more within 10 s, shows that taken matches what
    // reached the far side.
    QByteArray drained = readMaster(pty.masterFd(), int(taken), 10s);
    EXPECT_EQ(drained.size(), taken);
    EXPECT_EQ(port.write(tail, 3, 2s), 3);
    // The tail arrives right after the drained bytes, with nothing of the dropped rest in between.
    EXPECT_EQ(readMaster(pty.masterFd(), 3), bytes({1, 2, 3}));
}

TEST(SerialPort, VanishedDeviceClosesThePort)
{
    peers::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.slavePath()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(port.configure(line38400()));
    pty.hangUp();
    uint8_t in[8];
    // A read on the hung-up device returns -1, and the port then closes itself.
    EXPECT_EQ(port.read(in, 5, 2s), -1);
    EXPECT_TRUE(port.vanished());
    EXPECT_FALSE(port.isOpen());
    const uint8_t out[] = {1};
    // A write to a vanished port also gives -1.
    EXPECT_EQ(port.write(out, 1, 50ms), -1);
}

// A program that goes on reopening a vanished device's path must not get the device of a test started later: the
// system would hand the freed number to the next pseudo-terminal of any process.
TEST(SerialPort, AVanishedPseudoTerminalsPathLeadsNowhereWhileItsPeerLives)
{
    peers::PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.slavePath()), SerialPort::OpenResult::Opened);
    pty.hangUp();
    uint8_t in[1];
    EXPECT_EQ(port.read(in, 1, 2s), -1);
    EXPECT_TRUE(port.vanished());

    peers::PtyPair next;
    // While the first pair lives its number stays taken, so the new pair gets another path.
    EXPECT_NE(next.slavePath().toStdString(), pty.slavePath().toStdString());
    SerialPort again;
    // The old path stays closed to a new SerialPort even though a new pty now exists.
    EXPECT_EQ(again.open(pty.slavePath()), SerialPort::OpenResult::OpenFailed);
}

TEST(SerialPortList, KeepsCommandPortsAndSystemNames)
{
    // Entries hold a name, a description and a device path; the expected list keeps COM names with
    // a number from 1 up and names with a system path, and drops COM0, bare COM, COMx, LPT1, pts
    // and ptmx.
    platform::setSerialPortEnumerator([] {
        return std::optional<QList<platform::SerialPortEntry>>(QList<platform::SerialPortEntry>{
            {QStringLiteral("COM3"), QStringLiteral("Tevra Interface"), {}},
            {QStringLiteral("COM0"), QStringLiteral("Zero"), {}},
            {QStringLiteral("LPT1"), QStringLiteral("Printer"), {}},
            {QStringLiteral("COM12"), QStringLiteral("Adapter"), {}},
            {QStringLiteral("COM"), QStringLiteral("Bare"), {}},
            {QStringLiteral("COMx"), QStringLiteral("Letters"), {}},
            {QStringLiteral("ttyUSB0"), QStringLiteral("Tevra Display"), QStringLiteral("/dev/ttyUSB0")},
            {QStringLiteral("ttyS0"), QString(), QStringLiteral("/dev/ttyS0")},
            {QStringLiteral("pts/4"), QString(), QStringLiteral("/dev/pts/4")},
            {QStringLiteral("ptmx"), QString(), QStringLiteral("/dev/ptmx")},
        });
    });
    QStringList list{QStringLiteral("kept=first")};
    EXPECT_TRUE(platform::listSerialPorts(list));
    // Entries are "name=description" and are appended after "kept=first", so the caller's list is
    // added to and not replaced.
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept=first"), QStringLiteral("COM3=Tevra Interface"),
                                 QStringLiteral("COM12=Adapter"), QStringLiteral("ttyUSB0=Tevra Display"),
                                 QStringLiteral("ttyS0=")}));

    // An enumerator that fails makes listSerialPorts return false and leaves the list untouched.
    platform::setSerialPortEnumerator([] { return std::optional<QList<platform::SerialPortEntry>>(); });
    QStringList unchanged{QStringLiteral("a=b")};
    EXPECT_FALSE(platform::listSerialPorts(unchanged));
    EXPECT_EQ(unchanged, QStringList{QStringLiteral("a=b")});

    // An empty function puts back the system's own enumeration, which must not list any pts
    // device.
    platform::setSerialPortEnumerator({});
    QStringList system;
    EXPECT_TRUE(platform::listSerialPorts(system));
    for (const QString& entry : system)
        EXPECT_FALSE(entry.startsWith(QStringLiteral("pts"))) << entry.toStdString();
}

// A simulated field's pseudo-terminal is listed after the system's ports only while the development list names it,
// and only an absolute path of a character device that exists: a relative path, a file or a missing device is not.
TEST(SerialPortList, ExtraPortsFollowTheSystemsUntilCleared)
{
    platform::setSerialPortEnumerator([] {
        return std::optional<QList<platform::SerialPortEntry>>(QList<platform::SerialPortEntry>{
            {QStringLiteral("ttyS0"), QString(), QStringLiteral("/dev/ttyS0")},
            {QStringLiteral("pts/7"), QString(), QStringLiteral("/dev/pts/7")}});
    });
    peers::PtyPair first, second;
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("line")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const QString relative = QDir::current().relativeFilePath(first.slavePath());

    // The ';'-separated list keeps only the first pty, with its description; the empty entry, the
    // plain file, the relative path and the missing device are dropped, and so is pts/7 from the
    // enumerator.
    platform::setExtraSerialPorts(first.slavePath() + QStringLiteral("=Tevra Interface;;") + plain.fileName() + u';'
                                  + relative + QStringLiteral(";/dev/pts/999999"));
    QStringList list;
    EXPECT_TRUE(platform::listSerialPorts(list));
    EXPECT_EQ(list, (QStringList{QStringLiteral("ttyS0="), first.slavePath() + QStringLiteral("=Tevra Interface")}));

    // The list form keeps the given order after the system's ports; entries without a description
    // end in '='.
    platform::setExtraSerialPorts(QStringList{second.slavePath(), relative, first.slavePath()});
    list.clear();
    EXPECT_TRUE(platform::listSerialPorts(list));
    EXPECT_EQ(list, (QStringList{QStringLiteral("ttyS0="), second.slavePath() + u'=', first.slavePath() + u'='}));

    // An empty string clears the extra ports.
    platform::setExtraSerialPorts(QString());
    list.clear();
    EXPECT_TRUE(platform::listSerialPorts(list));
    EXPECT_EQ(list, QStringList{QStringLiteral("ttyS0=")});
    platform::setSerialPortEnumerator({});
}

// The RTU line the serial peers build on, seen from a master on the port: the reply bytes of each fault.
TEST(ModbusRtuLine, FaultsOnTheWire)
{
    using Kind = peers::ModbusRtuLine::FaultKind;
    using Fault = peers::ModbusRtuLine::Fault;
    // Function 3 at address 0x10 for 1 register; the checks on each recorded request below expect
    // these fields.
    const QByteArray request = peers::ModbusRtuLine::frame(1, bytes({3, 0, 0x10, 0, 1}));
    const QByteArray good = peers::ModbusRtuLine::frame(1, bytes({3, 2, 0x12, 0x34}));
    QByteArray badCrc = good;
    // The last byte is the high byte of the CRC, so the reply fails its check.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x5A);
    const struct {
        const char* name;
        std::optional<Fault> fault;
        QByteArray reply;
    } cases[] = {
        {"none", std::nullopt, good},
        {"silence", Fault(Kind::Silence), {}},
        {"exception", Fault(Kind::Exception).code(4), peers::ModbusRtuLine::frame(1, bytes({0x83, 4}))},
        {"replace", Fault(Kind::ReplacePdu).reply(bytes({3, 0xFF})), peers::ModbusRtuLine::frame(1, bytes({3, 0xFF}))},
        {"bad crc", Fault(Kind::BadCrc), badCrc},
        {"other address", Fault(Kind::OtherAddress).to(9), peers::ModbusRtuLine::frame(9, bytes({3, 2, 0x12, 0x34}))},
        {"other function", Fault(Kind::OtherFunction).to(4), peers::ModbusRtuLine::frame(1, bytes({4, 2, 0x12, 0x34}))},
        {"truncate", Fault(Kind::Truncate).count(3), good.left(good.size() - 3)},
        {"extend", Fault(Kind::Extend).count(2), peers::ModbusRtuLine::frame(1, bytes({3, 2, 0x12, 0x34, 0, 0}))},
        {"noise", Fault(Kind::Noise).count(2), bytes({0xFF, 0xFF}) + good},
        {"late", Fault(Kind::Late).delay(30), good},
        {"split", Fault(Kind::Split).count(3).delay(30), good},
    };
    std::atomic<int> slaveRequests{0};
    // The slave answers only unit 1 and this PDU, and counts every call so that later requests
    // that get no answer can be told apart.
    peers::ModbusRtuLine line([&](const peers::ModbusRtuLine::Request& r, const QByteArray& pdu) {
        ++slaveRequests;
        return r.unitId == 1 && pdu == bytes({3, 0, 0x10, 0, 1}) ? std::optional(bytes({3, 2, 0x12, 0x34}))
                                                                 : std::nullopt;
    });
    SerialPort port;
    ASSERT_EQ(port.open(line.devicePath()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(port.configure(line38400()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier requests are cleared, so requests().value(0) is this row's.
        line.clearRequests();
        if (c.fault)
            line.addFault(*c.fault);
        ASSERT_EQ(port.write(reinterpret_cast<const uint8_t*>(request.constData()), request.size(), 58ms),
                  request.size());
        ASSERT_TRUE(line.waitForRequests(1));
        // The line's queue is emptied first, late and split replies included, so the port read
        // below finds the whole reply.
        ASSERT_TRUE(line.waitForPendingReplies());
        QByteArray got(64, '\0');
        // What the line wrote is on the port once the line's queue is empty; a short wait ends an empty reply.
        const int64_t n = port.read(reinterpret_cast<uint8_t*>(got.data()), c.reply.isEmpty() ? 1 : c.reply.size(),
                                    c.reply.isEmpty() ? 30ms : 5s);
        EXPECT_EQ(got.left(int(n)), c.reply);
        // value(0) gives a default Request instead of failing if nothing was recorded.
        const peers::ModbusRtuLine::Request r = line.requests().value(0);
        EXPECT_EQ(r.raw, request);
        EXPECT_TRUE(r.crcOk);
        EXPECT_EQ(r.function, 3);
        EXPECT_EQ(r.address, 0x10);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.line.baudRate, 38400);
    }

    // A held split part goes out on release; a damaged request and a broadcast get no answer.
    line.addFault(Fault(Kind::Split).count(2));
    port.write(reinterpret_cast<const uint8_t*>(request.constData()), request.size(), 58ms);
    // With a split after 2 bytes, only those 2 reach the device and the rest is held.
    ASSERT_TRUE(line.waitForDeviceInput(2));
    uint8_t in[16];
    // Asking for 7 within 50 ms gives the 2 bytes that went out.
    EXPECT_EQ(port.read(in, 7, 50ms), 2);
    EXPECT_EQ(line.pendingReplies(), 1);
    line.releaseHeld();
    // The released 5 bytes complete the 7-byte reply: address, 4 PDU bytes and 2 CRC bytes.
    EXPECT_EQ(port.read(in, 5, 5s), 5);

    const int answered = slaveRequests;
    line.clearRequests();
    QByteArray damaged = request;
    // Byte 3 is the low byte of the address 0x10, so the CRC no longer fits.
    damaged[3] = char(damaged[3] ^ 1);
    const QByteArray broadcast = peers::ModbusRtuLine::frame(0, bytes({6, 0, 1, 0, 2}));
    for (const QByteArray& f : {damaged, broadcast})
        port.write(reinterpret_cast<const uint8_t*>(f.constData()), f.size(), 58ms);
    ASSERT_TRUE(line.waitForRequests(2));
    EXPECT_FALSE(line.requests()[0].crcOk);
    EXPECT_TRUE(line.requests()[1].crcOk);
    // Neither the damaged request nor the broadcast to unit 0 reaches the slave, so its count is
    // unchanged, although the broadcast's CRC is good.
    EXPECT_EQ(slaveRequests, answered);

    // A function of unknown length ends at the silence.
    line.clearRequests();
    // For function 0x64 the line cannot know the length, so the request ends at the silence after
    // its last byte and is still recorded whole.
    const QByteArray vendor = peers::ModbusRtuLine::frame(1, bytes({0x64, 0, 1, 2, 3}));
    port.write(reinterpret_cast<const uint8_t*>(vendor.constData()), vendor.size(), 58ms);
    ASSERT_TRUE(line.waitForRequests(1));
    EXPECT_EQ(line.requests()[0].raw, vendor);
}

// What the line answered at once is in the device when waitForReplyTo returns, so a master that reads then needs
// no time at all; bytes a fault delays are not waited for, and a frame answered before counts only once.
TEST(ModbusRtuLine, AnswerIsInTheDeviceOnceWaitedFor)
{
    using Fault = peers::ModbusRtuLine::Fault;
    const QByteArray request = peers::ModbusRtuLine::frame(1, bytes({3, 0, 0x10, 0, 1}));
    const QByteArray good = peers::ModbusRtuLine::frame(1, bytes({3, 2, 0x12, 0x34}));
    peers::ModbusRtuLine line([](const peers::ModbusRtuLine::Request&, const QByteArray&) {
        return std::optional(bytes({3, 2, 0x12, 0x34}));
    });
    SerialPort port;
    ASSERT_EQ(port.open(line.devicePath()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(port.configure(line38400()));
    const auto send = [&] {
        return port.write(reinterpret_cast<const uint8_t*>(request.constData()), request.size(), 58ms);
    };
    QByteArray got(64, '\0');
    const auto readNow = [&] { return got.left(int(port.readAvailable(reinterpret_cast<uint8_t*>(got.data()), 64))); };

    ASSERT_EQ(send(), request.size());
    // Once this returns, the reply is already in the device, so readAvailable needs no wait.
    ASSERT_TRUE(line.waitForReplyTo(request));
    EXPECT_EQ(readNow(), good);
    // The reply was already waited for, so a second wait for it times out after 20 ms.
    EXPECT_FALSE(line.waitForReplyTo(request, 20ms)) << "already waited for";

    line.addFault(Fault(peers::ModbusRtuLine::FaultKind::Split).count(3));
    ASSERT_EQ(send(), request.size());
    // With a split after 3 bytes the wait returns with only those in the device; held bytes are
    // not waited for.
    ASSERT_TRUE(line.waitForReplyTo(request));
    EXPECT_EQ(readNow(), good.left(3));
    line.releaseHeld();
    // The rest is the 7-byte reply minus the 3 already read: 4 bytes.
    ASSERT_TRUE(line.waitForDeviceInput(int(good.size()) - 3));
    EXPECT_EQ(readNow(), good.mid(3));
}

TEST(NullModem, CarriesBytesBothWays)
{
    peers::NullModem cable;
    SerialPort a, b;
    ASSERT_EQ(a.open(cable.pathA()), SerialPort::OpenResult::Opened);
    ASSERT_EQ(b.open(cable.pathB()), SerialPort::OpenResult::Opened);
    ASSERT_TRUE(a.configure(line38400()));
    ASSERT_TRUE(b.configure(line38400()));
    const uint8_t ping[] = {1, 2, 3}, pong[] = {4, 5};
    uint8_t in[8] = {};
    // A 53 ms deadline for 3 bytes at 38400 baud.
    ASSERT_EQ(a.write(ping, 3, 53ms), 3);
    ASSERT_EQ(b.read(in, 3, 5s), 3);
    EXPECT_EQ(in[2], 3);
    ASSERT_EQ(b.write(pong, 2, 52ms), 2);
    ASSERT_EQ(a.read(in, 2, 5s), 2);
    EXPECT_EQ(in[1], 5);
    // Side A's line settings show the speed configured on its port.
    EXPECT_EQ(cable.lineA().baudRate, 38400);
}
