/*
 * Tests the platform layer used around software updates: the private runtime folder, the named
 * lock that lets one holder at a time run an update, the socket channel through which one window
 * sends a fixed-size record to another and gets a number back, and the start of an installer. Each
 * fixture test points XDG_RUNTIME_DIR at a fresh temporary folder, so the lock file it makes lies
 * under that folder's "tevra" subfolder. The channel tests play both ends in one process: a worker
 * thread sends while the test thread serves the receiver.
 */
#include "platform/NamedLock.h"
#include "platform/ProcessStart.h"
#include "platform/RuntimeDir.h"
#include "platform/WindowChannel.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::NamedLock;
using platform::WindowRecordReceiver;
using testsupport::ScopedEnv;
using testsupport::waitFor;

namespace {

// Every test gets its own runtime folder, so tests running side by side never share a lock or a window.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }
    // The folder privateRuntimeDir is expected to hand back, the "tevra" subfolder of
    // XDG_RUNTIME_DIR.
    QString privateDir() const { return m_tmp.path() + QStringLiteral("/tevra"); }

    QTemporaryDir m_tmp;
    // Declared after m_tmp, so the temporary path already exists when the variable is set from it.
    ScopedEnv m_env {"XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path())};
};

using PrivateRuntimeDirTest = RuntimeFolder;
using NamedLockTest = RuntimeFolder;
using WindowChannelTest = RuntimeFolder;

TEST_F(PrivateRuntimeDirTest, IsMadePrivateAndRefusedWhenOthersCanEnter)
{
    EXPECT_EQ(platform::privateRuntimeDir(), privateDir());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(privateDir()).constData(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Each mode grants the group or others some access, which must make the folder count as not
    // private and the lock report Unavailable rather than Busy or Acquired.
    for (const mode_t mode : {0750, 0705, 0770}) {
        ::chmod(QFile::encodeName(privateDir()).constData(), mode);
        EXPECT_TRUE(platform::privateRuntimeDir().isEmpty()) << std::oct << mode;
        EXPECT_EQ(NamedLock(QStringLiteral("Tevra software updating")).tryLock(), NamedLock::Result::Unavailable);
    }

    ::rmdir(QFile::encodeName(privateDir()).constData());
    // The emptied folder is removed and replaced by a symbolic link pointing back at the runtime
    // folder.
    ASSERT_TRUE(QFile::link(m_tmp.path(), privateDir()));
    EXPECT_TRUE(platform::privateRuntimeDir().isEmpty()) << "a symbolic link is not a private folder";
}

TEST_F(NamedLockTest, OneHolderAtATime)
{
    NamedLock first(QStringLiteral("Tevra software updating"));
    NamedLock second(QStringLiteral("Tevra software updating"));
    EXPECT_EQ(first.tryLock(), NamedLock::Result::Acquired);
    // Two NamedLock objects with the same name exclude each other even inside one process.
    EXPECT_EQ(second.tryLock(), NamedLock::Result::Busy);
    EXPECT_FALSE(second.isLocked());
    first.unlock();
    EXPECT_EQ(second.tryLock(), NamedLock::Result::Acquired);
    EXPECT_EQ(first.tryLock(), NamedLock::Result::Busy);
    // Unlocking leaves the lock file in place; only the hold on it is released.
    EXPECT_TRUE(QFileInfo::exists(privateDir() + QStringLiteral("/Tevra software updating")));
}

TEST_F(NamedLockTest, LockOfAKilledProcessDoesNotBlock)
{
    NamedLock lock(QStringLiteral("Tevra software updating"));
    // Taking and dropping the lock once makes the lock file exist, so the child can open it
    // without creating it.
    ASSERT_EQ(lock.tryLock(), NamedLock::Result::Acquired);
    lock.unlock();
    const QByteArray path = QFile::encodeName(privateDir() + QStringLiteral("/Tevra software updating"));

    // The child writes one byte on this pipe once it holds the lock or has failed to, and reading
    // it keeps the parent from checking before the child is ready.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls between fork and exit: the parent has threads.
        const int fd = ::open(path.constData(), O_RDWR);
        // The parent expects Busy while this flock is held, so NamedLock must take part in flock
        // locking on the same file.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
        (void)::write(ready[1], &ok, 1);
        // The child never exits by itself; it keeps the lock until it is killed.
        for (;;)
            ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(lock.tryLock(), NamedLock::Result::Busy);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The kernel drops a flock when the last descriptor on the file closes, which SIGKILL does, so
    // no stale lock is left behind.
    EXPECT_EQ(lock.tryLock(), NamedLock::Result::Acquired);
}

struct Received {
    std::vector<QByteArray> records;
};

// Builds a receiver for class "TMainForm" that takes records of kind 1 and exactly 540 bytes; each
// accepted record is appended to received and the sender gets answer back, and the callback holds
// received by reference.
WindowRecordReceiver* makeReceiver(Received& received, QObject* parent, qint32 answer = 7)
{
    return new WindowRecordReceiver(QStringLiteral("TMainForm"), 1, 540,
                                    [&received, answer](const QByteArray& record) {
                                        received.records.push_back(record);
                                        return answer;
                                    },
                                    parent);
}

// Sends from another thread while this one runs the receiver's event loop, as between two programs.
std::optional<qint32> sendAndServe(const QString& path, quint32 kind, const QByteArray& data, int timeoutMs = 3000)
{
    auto sent = std::async(std::launch::async, [=] { return platform::sendWindowRecord(path, kind, data, timeoutMs); });
    // Blocking in get() at once would keep this thread from serving the receiver, so the future is
    // polled until it is ready first.
    waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return sent.get();
}

// A peer of the window's socket that speaks for itself; -1 when it cannot connect.
int connectRaw(const QString& endpoint)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(endpoint);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Fills size bytes with i*7+3 cut to a char, a sequence repeating every 256 bytes; 7 is odd, so
// each period holds all 256 byte values and a dropped or swapped byte shows up in the comparison.
QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i * 7 + 3);
    return data;
}

TEST_F(WindowChannelTest, RecordArrivesIntactAndAnswerComesBack)
{
    QObject owner;
    Received received;
    WindowRecordReceiver* receiver = makeReceiver(received, &owner, 42);
    ASSERT_TRUE(receiver->listen(QStringLiteral("Tevra - Tolvane")));

    const QByteArray record = pattern(540);
    // The answer 42 from the callback must reach the sender unchanged.
    EXPECT_EQ(sendAndServe(receiver->endpointPath(), 1, record), std::optional<qint32>(42));
    ASSERT_EQ(received.records.size(), 1u);
    EXPECT_EQ(received.records.front(), record);
}

TEST_F(WindowChannelTest, WrongKindSizeOrUserIsIgnored)
{
    QObject owner;
    Received received;
    WindowRecordReceiver* receiver = makeReceiver(received, &owner);
    ASSERT_TRUE(receiver->listen(QStringLiteral("Tevra - Tolvane")));

    struct Case {
        const char* what;
        quint32 kind;
        qsizetype size;
    };
    for (const Case& c : {Case {"one byte short", 1, 539}, Case {"one byte over", 1, 541}, Case {"empty", 1, 0},
                          Case {"other kind", 2, 540}}) {
        // 539, 541 and 0 bytes miss the fixed size, and kind 2 is not the receiver's kind; none
        // reaches the callback and the sender gets no answer.
        EXPECT_EQ(sendAndServe(receiver->endpointPath(), c.kind, pattern(c.size)), std::nullopt) << c.what;
    }
    EXPECT_TRUE(received.records.empty());

    // A receiver accepting some other user id refuses a sender running as this user.
    receiver->setAcceptedUserId(::geteuid() + 1);
    EXPECT_EQ(sendAndServe(receiver->endpointPath(), 1, pattern(540)), std::nullopt);
    EXPECT_TRUE(received.records.empty());

    receiver->setAcceptedUserId(::geteuid());
    EXPECT_TRUE(sendAndServe(receiver->endpointPath(), 1, pattern(540)).has_value());
    EXPECT_EQ(received.records.size(), 1u);
}

TEST_F(WindowChannelTest, StalledPeerIsDroppedWithoutBlockingOthers)
{
    QObject owner;
    Received received;
    WindowRecordReceiver* receiver = makeReceiver(received, &owner);
    // 200 ms, so the stalled peer is dropped well within the test's wait.
    receiver->setTimeout(200);
    ASSERT_TRUE(receiver->listen(QStringLiteral("Tevra - Tolvane")));

    // A peer that sends half a header and then nothing.
    const int stalled = connectRaw(receiver->endpointPath());
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(::write(stalled, "\x01\x00\x00", 3), 3);

    // Served while the stalled peer is still connected, so one unfinished peer does not hold up
    // the next.
    EXPECT_TRUE(sendAndServe(receiver->endpointPath(), 1, pattern(540)).has_value());
    char byte;
    // recv returning 0 means the receiver closed its end, and MSG_DONTWAIT keeps each poll from
    // blocking.
    EXPECT_TRUE(waitFor([&] { return ::recv(stalled, &byte, 1, MSG_DONTWAIT) == 0; }))
        << "the stalled peer is dropped after the receiver's time-out";
    ::close(stalled);
}

// A window about to block its thread closes its channel: the peer it had taken in but not read whole and the
// record still queued for it are let go at once rather than after their time-outs, and nobody finds it any more.
TEST_F(WindowChannelTest, ClosingLetsEveryWaitingPeerGoAtOnce)
{
    QObject owner;
    Received received;
    WindowRecordReceiver* receiver = makeReceiver(received, &owner);
    ASSERT_TRUE(receiver->listen(QStringLiteral("Tevra - Tolvane")));
    const QString path = receiver->endpointPath();

    const int halfRead = connectRaw(path);
    ASSERT_GE(halfRead, 0);
    ASSERT_EQ(::write(halfRead, "\x01\x00\x00", 3), 3);
    // Served here, after the half-read peer, which the window takes in with it.
    EXPECT_TRUE(sendAndServe(path, 1, pattern(540)).has_value());
    // This thread serves nothing from now on: the record stays queued.
    const int queued = connectRaw(path);
    ASSERT_GE(queued, 0);
    // A complete message written by hand, an eight-byte header followed by the 540-byte record, so
    // the receiver has a whole record queued that it never gets to read.
    QByteArray message("\x01\x00\x00\x00\x1c\x02\x00\x00", 8);
    message += pattern(540);
    ASSERT_EQ(::write(queued, message.constData(), size_t(message.size())), message.size());

    receiver->close();
    for (const int peer : {halfRead, queued}) {
        char byte;
        const ssize_t r = ::recv(peer, &byte, 1, MSG_DONTWAIT);
        // End-of-file or an error such as a reset shows the peer was let go; EAGAIN would mean the
        // connection is still open and waiting.
        EXPECT_TRUE(r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            << (peer == halfRead ? "half read" : "queued") << ": " << r;
        ::close(peer);
    }
    // After close the window has no endpoint, no listing and no socket to send to, and the queued
    // record never reached the callback.
    EXPECT_TRUE(receiver->endpointPath().isEmpty());
    EXPECT_TRUE(platform::listWindows(QStringLiteral("TMainForm")).empty());
    EXPECT_EQ(platform::sendWindowRecord(path, 1, pattern(540)), std::nullopt);
    EXPECT_EQ(received.records.size(), 1u);
}

TEST_F(WindowChannelTest, HungWindowIsGivenUpAfterTheTimeOut)
{
    // A socket that takes connections in its backlog but never reads: a window that hangs.
    ASSERT_FALSE(platform::privateRuntimeDir().isEmpty());
    // A plain socket bound in the private folder under a window-like name.
    const QByteArray path = QFile::encodeName(privateDir() + QStringLiteral("/TMainForm.1.Tevra - Hung"));
    const int hung = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog the connect succeeds at once, yet nothing is ever read or answered.
    ASSERT_EQ(::listen(hung, 4), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::sendWindowRecord(QFile::decodeName(path), 1, pattern(540), 300), std::nullopt);
    // At least the 300 ms time-out, less 10 ms of slack for clock rounding, must pass before the
    // send gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    ::close(hung);
}

TEST_F(WindowChannelTest, WindowsAreListedByClassWithTheirCaptions)
{
    QObject owner;
    Received received;
    // A caption with a slash, an escape-like sequence, a bare percent sign and a non-ASCII letter,
    // all of which must come back unchanged from the listing.
    const QString odd = QStringLiteral("Tevra - a/b %2F 100% \u00e8");
    WindowRecordReceiver* first = makeReceiver(received, &owner);
    ASSERT_TRUE(first->listen(QStringLiteral("Tevra - Tolvane")));
    ASSERT_TRUE(first->listen(odd)) << "a new caption replaces the endpoint";
    auto* other = new WindowRecordReceiver(QStringLiteral("TOtherForm"), 1, 540, [](const QByteArray&) { return 0; },
                                           &owner);
    ASSERT_TRUE(other->listen(QStringLiteral("Tevra - Other")));

    // Only windows of the asked class are listed, so the TOtherForm receiver is left out, and the
    // first receiver shows once with its latest caption.
    const auto windows = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, odd);
    EXPECT_EQ(windows[0].processId, qint64(::getpid()));
    EXPECT_EQ(windows[0].path, first->endpointPath());

    // A caption of 308 characters.
    const QString longCaption = QStringLiteral("Tevra - ") + QString(300, QLatin1Char('x'));
    ASSERT_TRUE(first->listen(longCaption));
    const auto cut = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(cut.size(), 1u);
    // The listed caption is a cut-down prefix of the real one, yet its path still reaches the
    // window.
    EXPECT_TRUE(longCaption.startsWith(cut[0].caption));
    EXPECT_TRUE(cut[0].caption.startsWith(QStringLiteral("Tevra - xx")));
    EXPECT_TRUE(sendAndServe(cut[0].path, 1, pattern(540)).has_value());
}

TEST(StartInstallerTest, RunsTheFileWithItsArgumentsAndNoShell)
{
    QTemporaryDir tmp;
    const QString marker = tmp.filePath(QStringLiteral("args.txt"));
    // A file name holding shell syntax, which a shell would misread.
    const QString installer = tmp.filePath(QStringLiteral("setup $(x).exe"));
    QFile script(installer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes each argument followed by '|' to a side file and renames it into place, so
    // the marker appears only once fully written.
    script.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + QFile::encodeName(marker) + ".tmp\"\nmv \""
                 + QFile::encodeName(marker) + ".tmp\" \"" + QFile::encodeName(marker) + "\"\n");
    script.close();
    // Owner read and write only, without execute permission.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ASSERT_TRUE(platform::startInstaller(installer, {QStringLiteral("/upgrade"), QStringLiteral("/run; echo x")}));
    // startInstaller must give the file execute permission for its owner to run it.
    EXPECT_TRUE(QFileInfo(installer).permissions() & QFileDevice::ExeOwner);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker); }));
    QFile result(marker);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // Both arguments arrive as single words with their semicolon and spaces untouched.
    EXPECT_EQ(result.readAll(), QByteArray("/upgrade|/run; echo x|"));

    // A missing file cannot be started and yields false.
    EXPECT_FALSE(platform::startInstaller(tmp.filePath(QStringLiteral("missing.exe")), {}));
}

} // namespace
