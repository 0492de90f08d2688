/*
 * Drives the updater engine against a local HTTPS update-server peer. It checks the exact requests
 * the engine sends, which replies it accepts or refuses, and what it leaves in the repository and
 * the log. The fixture writes a CA file and a machine-scope INI pointing at the peer, reads the
 * server settings back, and shortens the retry delay and read timeout so failure cases run fast.
 * Each test scripts the peer per path with setReplies, then runs either a whole Tick or the
 * GatherProductInfo, ScanLocalRepository, CheckRemote and CompleteCheck steps. It then inspects
 * m_peer.requests(), the engine state and LogText(). Offer builds the check reply body and
 * ServeOffer pairs it with a download reply.
 */
#include "tests/shared/SwUpdatrFixture.h"

#include "tests/peers/UpdateServerPeer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSettings>

namespace {

using peers::HttpReply;
using peers::HttpRequest;

// The engine against the HTTPS update server peer; the base address and the CA file come from machine settings.
class UpdateServerTest : public UpdaterFixture {
protected:
    // The INI is written under the folder that SystemScope was just redirected to, so
    // ReadUpdateServerSettings finds the peer address and CA file there.
    UpdateServerTest()
    {
        m_ca.writeCaFile(tmpPath(QStringLiteral("ca.pem")));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, tmpPath(QStringLiteral("machine")));
        QSettings machine(tmpPath(QStringLiteral("machine/Software/Tevra/Tolvane.ini")), QSettings::IniFormat);
        machine.setValue(QStringLiteral("UpdateServer"), m_peer.baseAddress());
        machine.setValue(QStringLiteral("UpdateCaFile"), tmpPath(QStringLiteral("ca.pem")));
        // Flushes the values to disk before the engine reads them through its own QSettings.
        machine.sync();

        server = ReadUpdateServerSettings(QStringLiteral("Tevra"), QStringLiteral("Tolvane"));
        // A 50 ms retry delay and a 300 ms read timeout keep the three-attempt and time-out cases
        // short; tests that need real timing raise them again and call SetServer.
        server.retryDelayMs = 50;
        server.readTimeoutMs = 300;
        updater.SetServer(server);
        // The installer bytes carry a version block with internal name, version and revision;
        // their MD5 and size feed Offer and the index checks.
        installer = Versioned(QStringLiteral("Tevra;tolvane"), QStringLiteral("1.18.0.0"), QStringLiteral("20220517"));
    }

    QString InstallerHash() const
    {
        // Lower-case hex MD5 of the installer bytes, the form the index is expected to hold.
        return QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex());
    }

    // A check reply offering 1.18.0.0 as "setup.exe"; members can be replaced or removed.
    QByteArray Offer(const QList<QPair<QByteArray, QByteArray>>& changes = {}) const
    {
        // Values are raw JSON text, so strings carry their own quotes and filesize is a bare
        // number.
        QList<QPair<QByteArray, QByteArray>> members {
            {"availableVersion", "\"1.18.00.00\""},
            {"revision", "\"20220517\""},
            {"filename", "\"setup.exe\""},
            {"hash", '"' + InstallerHash().toLatin1() + '"'},
            {"filesize", QByteArray::number(installer.size())},
            {"releaseNotes", "\"<p>What is new</p>\""},
        };
        // A change only replaces the value of a member with the same name; a name not listed here
        // is ignored, so a change can never add a member.
        for (const auto& [name, value] : changes) {
            for (auto& member : members) {
                if (member.first == name)
                    member.second = value;
            }
        }
        QByteArray body = "{";
        for (const auto& [name, value] : members) {
            // A null QByteArray drops the member entirely; this is how tests build replies without
            // hash, version or notes.
            if (value.isNull())
                continue;
            // A comma goes in only once the body holds more than the opening brace, so the first
            // member follows '{' directly and every later one is preceded by ','.
            body += (body.size() > 1 ? "," : "") + ('"' + name + "\":" + value);
        }
        return body + "}";
    }

    // Each call replaces the scripted replies for both paths. The check reply hands out a token
    // header and a session cookie, which the download request is expected to echo back.
    void ServeOffer(const QByteArray& offer, const HttpReply& download)
    {
        HttpReply check = HttpReply::json(offer);
        check.headers.push_back({"token", "server-token"});
        check.headers.push_back({"Set-Cookie", "session=abc; Path=/; Secure"});
        m_peer.setReplies("update/check", {check});
        m_peer.setReplies("update/download", {download});
    }

    // The current installer bytes as an octet stream; tests copy and alter this reply for broken
    // or overlong downloads.
    HttpReply InstallerReply() const
    {
        HttpReply reply;
        reply.headers = {{"Content-Type", "application/octet-stream"}};
        reply.body = installer;
        return reply;
    }

    // The sanitising scan, the server check and the checking scan, as a full cycle runs them.
    bool Check()
    {
        // EXPECT rather than ASSERT, so a failed step is reported while the cycle still completes;
        // only CheckRemote's result is returned and the notifications are discarded.
        EXPECT_TRUE(updater.GatherProductInfo());
        EXPECT_TRUE(updater.ScanLocalRepository(false));
        const bool ok = updater.CheckRemote();
        std::vector<TSoftwareUpdaterThread::TUpdateNotification> records;
        updater.CompleteCheck(uaFullCheck, records);
        return ok;
    }

    // The check token is the lower-case hex MD5 of the hour stamp followed by the exact request
    // body.
    static QString ExpectedToken(const QByteArray& stamp, const QByteArray& body)
    {
        return QString::fromLatin1(QCryptographicHash::hash(stamp + body, QCryptographicHash::Md5).toHex());
    }

    // m_ca is declared before m_peer, so the CA exists when m_peer's initializer asks it for a
    // server certificate.
    peers::TestCa m_ca;
    peers::UpdateServerPeer m_peer {m_ca.issueServerCertificate()};
    // Kept so a test can change one field and hand it back with SetServer.
    TUpdateServerSettings server;
    QByteArray installer;
};

TEST_F(UpdateServerTest, CheckRequestIsExactAndNoUpdateIsReported)
{
    // A 204 means no update, yet it still counts as a successful check: result 1, no installer, no
    // pending action.
    m_peer.setReplies("update/check", {HttpReply::withStatus(204, "No Content")});

    ASSERT_TRUE(updater.Tick());
    EXPECT_EQ(updater.CheckResult(), 1);
    EXPECT_EQ(updater.State(), usNoInstaller);
    EXPECT_EQ(updater.PendingAction(), uaNone);

    const std::vector<HttpRequest> requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& check = requests[0];
    EXPECT_EQ(check.method, "POST");
    EXPECT_EQ(check.target, "/update/check");
    // The body must match byte for byte because the token is a hash over it; the latest version is
    // the running program's, with two-digit parts.
    const QByteArray body =
        R"({"publisherName":"Tevra","productName":"tolvane","latestVersion":"1.17.00.00","revision":"20220101"})";
    EXPECT_EQ(check.body, body);
    EXPECT_EQ(check.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(check.header("User-Agent"), "Tolvane/1.17.00");
    EXPECT_EQ(check.header("token"), ExpectedToken("2022-05-17T14:00:00.000Z", body).toLatin1());
    // The POST must go out without an Expect header, so the body is sent without waiting for a
    // 100-continue.
    EXPECT_FALSE(check.hasHeader("Expect"));

    const QString log = LogText();
    // chopped(1) drops the base address's trailing slash, which the log line omits.
    EXPECT_TRUE(log.contains(QStringLiteral("Start checking remote storage ") + server.baseAddress.chopped(1) + QLatin1Char('\n')));
    EXPECT_TRUE(log.contains(QStringLiteral("  Create HTTP Client: OK\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("  . attempt 1: OK (Response code: 204)\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("  -> No update available\n")));
}

TEST_F(UpdateServerTest, ChannelFlagsAddTheirMembersInOrder)
{
    m_peer.setReplies("update/check", {HttpReply::withStatus(204, "No Content")});
    // Flag value 1 adds preRelease and 2 adds internal, both after revision and in that order; 3
    // sets both.
    const std::pair<std::uint32_t, QByteArray> cases[] = {
        {1, R"(,"preRelease":true})"},
        {2, R"(,"internal":true})"},
        {3, R"(,"preRelease":true,"internal":true})"},
    };
    for (const auto& [flags, tail] : cases) {
        program.channelFlags = flags;
        updater.SetProgram(program);
        // Each pass runs a full check, so the newest request's body reflects the program set just
        // above.
        Check();
        const QByteArray body = m_peer.requests().back().body;
        EXPECT_EQ(body, R"({"publisherName":"Tevra","productName":"tolvane","latestVersion":"1.17.00.00",)"
                        R"("revision":"20220101")" + tail)
            << flags;
    }
}

TEST_F(UpdateServerTest, TokenChangesWithTheUtcHourOnly)
{
    m_peer.setReplies("update/check", {HttpReply::withStatus(204, "No Content")});
    // Moves the fixture clock, runs a check and returns the token that request carried.
    const auto tokenAt = [&](const QDateTime& utc) {
        m_clock.setUtcNow(utc);
        Check();
        return m_peer.requests().back().header("token");
    };
    const QDateTime beforeMidnight(QDate(2022, 5, 17), QTime(23, 59, 59), Qt::UTC);
    const QByteArray late = tokenAt(beforeMidnight);
    // One second across midnight changes the hour, so the token differs; two times within the same
    // hour give equal tokens.
    EXPECT_NE(late, tokenAt(beforeMidnight.addSecs(1)));
    EXPECT_EQ(tokenAt(QDateTime(QDate(2022, 5, 18), QTime(0, 0, 0), Qt::UTC)),
              tokenAt(QDateTime(QDate(2022, 5, 18), QTime(0, 59, 59), Qt::UTC)));
    const QByteArray body = m_peer.requests().back().body;
    // The stamp is the UTC time cut to the hour, so 23:59:59 is hashed as 23:00:00.000Z.
    EXPECT_EQ(late, ExpectedToken("2022-05-17T23:00:00.000Z", body).toLatin1());
}

TEST_F(UpdateServerTest, DownloadIsVerifiedIndexedAndReady)
{
    // An upper-case digest in the reply is accepted and indexed in lower case.
    ServeOffer(Offer({{"hash", '"' + InstallerHash().toUpper().toLatin1() + '"'}}), InstallerReply());

    // One Tick runs the whole cycle: check, download, verification, indexing and release notes.
    ASSERT_TRUE(updater.Tick());
    EXPECT_EQ(updater.CheckResult(), 1);
    EXPECT_EQ(updater.State(), usInstallerReady);
    EXPECT_EQ(ReadFile(QDir(repo()).filePath(QStringLiteral("setup.exe"))), installer);
    platform::IniFile index;
    ASSERT_TRUE(index.load(QDir(repo()).filePath(QStringLiteral("contents.ini"))));
    // The index keeps the digest in lower case, although the offer sent it in upper case.
    EXPECT_EQ(index.readString(QStringLiteral("setup.exe"), QStringLiteral("Hash")), InstallerHash());
    // Notes are named relnotes_ plus FullText, the offered version padded to two digits per part
    // and joined to the revision by a dash.
    const QString notes = QDir(repo()).filePath(QStringLiteral("relnotes_1.18.00.00-20220517.html"));
    EXPECT_EQ(ReadFile(notes), "<p>What is new</p>");
    EXPECT_EQ(updater.GetReleaseNotesFile(QString()), notes);
    EXPECT_EQ(updater.GetInstallerVersionText(QStringLiteral("TOLVANE"), 2), QStringLiteral("1.18.00.00-20220517"));

    const std::vector<HttpRequest> requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    const HttpRequest& download = requests[1];
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.target, "/update/download");
    // The download echoes the token and cookie from the check reply; the cookie carries only
    // name=value, without Path or Secure.
    EXPECT_EQ(download.header("token"), "server-token");
    EXPECT_EQ(download.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(download.header("Cookie"), "session=abc");
    EXPECT_FALSE(download.hasHeader("Content-Type"));

    const QString log = LogText();
    for (const QString& line : {
             // The offer details form one logged block, each line passed through Indented, so all
             // four lines must appear together and in this order.
             QStringLiteral("  -> Updated version available\n") + Indented(QStringLiteral("   . version: 1.18.00.00-20220517\n"))
                 + Indented(QStringLiteral("   . file name: setup.exe\n"))
                 + Indented(QStringLiteral("   . file size: %1\n").arg(installer.size()))
                 + Indented(QStringLiteral("   . hash: %1\n").arg(InstallerHash())),
             QStringLiteral("  Download setup.exe\n"),
             QStringLiteral("  -> Downloaded %1 bytes, expected %1\n").arg(installer.size()),
             QStringLiteral("  -> Installer downloaded successfully, index file updated\n"),
             QStringLiteral("  Saving release notes\n"),
             QStringLiteral("  -> Release notes in relnotes_1.18.00.00-20220517.html\n"),
         }) {
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    }

    // The next check offers the installer it holds, and no notes are no notes.
    ServeOffer(Offer({{"availableVersion", "\"1.19.00.00\""}, {"releaseNotes", QByteArray()}}), InstallerReply());
    Check();
    // The third request is the new check; its latestVersion now comes from the downloaded
    // installer, not from the program.
    EXPECT_TRUE(m_peer.requests()[2].body.contains(R"("latestVersion":"1.18.00.00","revision":"20220517")"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  -> No release notes\n")));
    EXPECT_FALSE(QFile::exists(QDir(repo()).filePath(QStringLiteral("relnotes_1.19.00.00-20220517.html"))));
}

TEST_F(UpdateServerTest, RetriesFollowTheKindOfFailure)
{
    // requests is how many requests one CheckRemote sends to the peer; ok is its expected result.
    struct Case {
        const char* what;
        std::vector<HttpReply> replies;
        std::size_t requests;
        bool ok;
        QStringList logLines;
    };
    // A reply that never comes trips the 300 ms read timeout.
    HttpReply hang;
    hang.fault = HttpReply::Fault::NoReply;
    // A 404 ends the check at once, a 503 is tried three times, and a time-out is retried, so the
    // second scripted reply is what answers.
    const Case cases[] = {
        {"404 ends at once", {HttpReply::withStatus(404, "Not Found")}, 1, false,
         {QStringLiteral(". attempt 1: KO (HTTP error: HTTP/1.1 404 Not Found)\n")}},
        {"503 is tried three times", {HttpReply::withStatus(503, "Service Unavailable")}, 3, false,
         {QStringLiteral(". attempt 1: KO (HTTP error: HTTP/1.1 503 Service Unavailable)\n"),
          QStringLiteral(". attempt 3: KO (HTTP error: HTTP/1.1 503 Service Unavailable)\n")}},
        {"a time-out, then a reply", {hang, HttpReply::withStatus(204, "No Content")}, 2, true,
         {QStringLiteral(". attempt 1: KO (Exception: Read timed out.)\n"),
          QStringLiteral(". attempt 2: OK (Response code: 204)\n")}},
    };
    for (const Case& c : cases) {
        // Requests accumulate across cases, so each case counts only those made after this point.
        const std::size_t before = m_peer.requests().size();
        m_peer.setReplies("update/check", c.replies);
        EXPECT_TRUE(updater.GatherProductInfo());
        EXPECT_EQ(updater.CheckRemote(), c.ok) << c.what;
        EXPECT_EQ(m_peer.requests().size() - before, c.requests) << c.what;
        for (const QString& line : c.logLines)
            EXPECT_TRUE(LogText().contains(line)) << c.what << ": " << line.toStdString();
    }
}

TEST_F(UpdateServerTest, RetriesWaitOneSecond)
{
    // Restores a full one-second delay so the receive times of the three attempts can be compared.
    server.retryDelayMs = 1000;
    updater.SetServer(server);
    m_peer.setReplies("update/check", {HttpReply::withStatus(503, "Service Unavailable")});
    ASSERT_TRUE(updater.GatherProductInfo());
    EXPECT_FALSE(updater.CheckRemote());
    const auto requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Measured at the peer's receive times, each gap between attempts must be at least the
    // configured delay.
    EXPECT_GE(requests[1].received - requests[0].received, std::chrono::milliseconds(1000));
    EXPECT_GE(requests[2].received - requests[1].received, std::chrono::milliseconds(1000));
}

TEST_F(UpdateServerTest, UnusableRepliesAreRejectedAndLeaveNothingBehind)
{
    // broken fails partway through the body; longer sends four bytes more than the offered
    // filesize.
    HttpReply broken = InstallerReply();
    broken.fault = HttpReply::Fault::BrokenBody;
    HttpReply longer = InstallerReply();
    longer.body += "tail";
    struct Case {
        const char* what;
        QByteArray offer;
        HttpReply download;
        QString logLine;
    };
    // Every parsing rejection shares this one log line.
    const QString invalid = QStringLiteral("  -> Invalid response format\n");
    // A filename must be a bare name in the repository: blanks at either end, path separators of
    // either kind, a drive prefix, a line break or the index file's own name are rejected. A
    // filesize must be an integer within 32 bits, so 4294967296 (2^32) and 1e300 both fail.
    const Case cases[] = {
        {"wrong size", Offer({{"filesize", QByteArray::number(installer.size() + 1)}}), InstallerReply(),
         QStringLiteral("  -> File size is wrong\n")},
        {"wrong digest", Offer({{"hash", "\"0123456789abcdef0123456789abcdef\""}}), InstallerReply(),
         QStringLiteral("  -> File is corrupted\n")},
        {"broken download", Offer(), broken, QStringLiteral("  -> Download error (Exception: ")},
        {"more than announced", Offer(), longer,
         QStringLiteral("  -> Download error (Exception: More data than the announced file size)\n")},
        {"not JSON", "{\"availableVersion\":", InstallerReply(), invalid},
        {"not an object", "[1,2]", InstallerReply(), invalid},
        {"no hash", Offer({{"hash", QByteArray()}}), InstallerReply(), invalid},
        {"no version", Offer({{"availableVersion", QByteArray()}}), InstallerReply(), invalid},
        {"short hash", Offer({{"hash", "\"0123\""}}), InstallerReply(), invalid},
        {"size not an integer", Offer({{"filesize", "\"12.5\""}}), InstallerReply(), invalid},
        {"size beyond 32 bits", Offer({{"filesize", "4294967296"}}), InstallerReply(), invalid},
        {"size beyond any integer", Offer({{"filesize", "1e300"}}), InstallerReply(), invalid},
        {"leading blank", Offer({{"filename", "\" setup.exe\""}}), InstallerReply(), invalid},
        {"trailing blank", Offer({{"filename", "\"setup.exe \""}}), InstallerReply(), invalid},
        {"leading no-break space", Offer({{"filename", "\"\\u00a0setup.exe\""}}), InstallerReply(), invalid},
        {"parent folder", Offer({{"filename", "\"../setup.exe\""}}), InstallerReply(), invalid},
        {"sub folder", Offer({{"filename", "\"sub/setup.exe\""}}), InstallerReply(), invalid},
        {"backslash folder", Offer({{"filename", "\"sub\\\\setup.exe\""}}), InstallerReply(), invalid},
        {"drive", Offer({{"filename", "\"C:setup.exe\""}}), InstallerReply(), invalid},
        {"the index itself", Offer({{"filename", "\"contents.ini\""}}), InstallerReply(), invalid},
        {"a line break", Offer({{"filename", "\"a\\nb.exe\""}}), InstallerReply(), invalid},
    };
    for (const Case& c : cases) {
        ServeOffer(c.offer, c.download);
        // Deleting the repository log before each case keeps lines from earlier cases from
        // satisfying the check.
        QFile::remove(QDir(repo()).filePath(QStringLiteral("swupdlog.txt")));
        EXPECT_FALSE(Check()) << c.what;
        EXPECT_TRUE(LogText().contains(c.logLine)) << c.what << "\n" << LogText().toStdString();
        EXPECT_EQ(updater.State(), usNoInstaller) << c.what;
        // Only the index and the log may remain, because the checking scan inside Check removes
        // whatever a failed download left.
        EXPECT_EQ(RepoFiles(), QStringList({QStringLiteral("contents.ini"), QStringLiteral("swupdlog.txt")}))
            << c.what << ": the checking scan removes what the download left";
        // No file under the offered name may remain in the temp folder either.
        EXPECT_FALSE(QFile::exists(tmpPath(QStringLiteral("setup.exe")))) << c.what;
    }
}

TEST_F(UpdateServerTest, UntrustedCertificateIsRefused)
{
    // A peer whose certificate chains to a CA other than the one in the configured CA file.
    peers::TestCa stranger(QStringLiteral("Stranger CA"));
    peers::UpdateServerPeer impostor(stranger.issueServerCertificate());
    impostor.setReplies("update/check", {HttpReply::withStatus(204, "No Content")});
    server.baseAddress = impostor.baseAddress();
    updater.SetServer(server);

    ASSERT_TRUE(updater.GatherProductInfo());
    EXPECT_FALSE(updater.CheckRemote());
    // The TLS handshake fails, so no HTTP request reaches the impostor, yet the attempt is still
    // repeated up to the third.
    EXPECT_TRUE(impostor.requests().empty());
    EXPECT_GE(impostor.failedHandshakes(), 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral(". attempt 3: KO (Exception: ")));
}

TEST_F(UpdateServerTest, PlainHttpIsRefused)
{
    // The same peer and port, but an http address; the check must fail with no request recorded at
    // the peer.
    server.baseAddress = QStringLiteral("http://127.0.0.1:%1/").arg(m_peer.port());
    updater.SetServer(server);
    ASSERT_TRUE(updater.GatherProductInfo());
    EXPECT_FALSE(updater.CheckRemote());
    EXPECT_TRUE(m_peer.requests().empty());
}

TEST_F(UpdateServerTest, RefusedConnectionIsASocketErrorWithoutRetry)
{
    const quint16 port = m_peer.port();
    server.baseAddress = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    {
        // A port that was just free: nothing listens there now.
        peers::UpdateServerPeer gone(m_ca.issueServerCertificate());
        // gone is destroyed at the closing brace and stops listening, so its address now refuses
        // connections.
        server.baseAddress = gone.baseAddress();
    }
    updater.SetServer(server);
    ASSERT_TRUE(updater.GatherProductInfo());
    EXPECT_FALSE(updater.CheckRemote());
    const QString log = LogText();
    // A refused connection is logged as a socket error and, unlike a 503 or a time-out, is not
    // retried.
    EXPECT_TRUE(log.contains(QStringLiteral(". attempt 1: KO (Socket error: ")));
    EXPECT_FALSE(log.contains(QStringLiteral(". attempt 2:")));
}

} // namespace

namespace {

TEST_F(UpdateServerTest, RedirectsAreFollowedOnlyToHttps)
{
    // Builds a 307 reply whose Location points at the given address.
    const auto redirectTo = [](const QString& location) {
        HttpReply reply = HttpReply::withStatus(307, "Temporary Redirect");
        reply.headers.push_back({"Location", location.toLatin1()});
        return reply;
    };
    m_peer.setReplies("update/check", {redirectTo(m_peer.baseAddress() + QStringLiteral("moved/check"))});
    m_peer.setReplies("moved/check", {HttpReply::withStatus(204, "No Content")});
    ASSERT_TRUE(updater.GatherProductInfo());
    EXPECT_TRUE(updater.CheckRemote());
    ASSERT_EQ(m_peer.requests().size(), 2u);
    EXPECT_EQ(m_peer.requests()[1].target, "/moved/check");
    // A 307 keeps the method and body, so the redirected request carries the same JSON.
    EXPECT_EQ(m_peer.requests()[1].body, m_peer.requests()[0].body);

    m_peer.setReplies("update/check",
                      {redirectTo(QStringLiteral("http://127.0.0.1:%1/moved/check").arg(m_peer.port()))});
    EXPECT_FALSE(updater.CheckRemote());
    // Two requests from the first half plus three attempts at the original path. The plain-HTTP
    // target is never contacted, which is why the TLS-only peer records no failed handshake.
    EXPECT_EQ(m_peer.requests().size(), 5u) << "three attempts, none followed to plain HTTP";
    EXPECT_EQ(m_peer.failedHandshakes(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral(". attempt 3: KO (Exception: ")));
}

TEST_F(UpdateServerTest, ClosingTheProgramBreaksOffTheDownload)
{
    // A 60-second read timeout ensures the download ends through terminate, not through the
    // time-out.
    server.readTimeoutMs = 60000;
    updater.SetServer(server);
    HttpReply hang;
    hang.fault = HttpReply::Fault::NoReply;
    ServeOffer(Offer(), hang);

    updater.SetCheckPeriod(0);
    updater.start();
    // Two requests mean the check was answered and the download request is now left hanging.
    ASSERT_TRUE(m_peer.waitForRequests(2));
    // During a download the state is usDownloading plus a percentage, and with no length known yet
    // that offset is 0.
    EXPECT_EQ(updater.State(), usDownloading) << "no length known yet: the download shows 0 percent";
    updater.terminate();
    ASSERT_TRUE(updater.waitFor(std::chrono::seconds(10)));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  -> Download error (Exception: Operation aborted.)\n")));
    // An aborted cycle gives check result 2, where completed checks above give 1.
    EXPECT_EQ(updater.CheckResult(), 2);
    EXPECT_EQ(updater.State(), usNoInstaller);
    EXPECT_FALSE(QFile::exists(QDir(repo()).filePath(QStringLiteral("setup.exe"))))
        << "the checking scan that ends the cycle removes the partial file";
}

} // namespace

namespace {

TEST_F(UpdateServerTest, ProgressFollowsTheAnnouncedLength)
{
    installer = Versioned(QStringLiteral("Tevra;tolvane"), QStringLiteral("1.18.0.0"), QStringLiteral("20220517"),
                          QByteArray(300 * 1024, 'x'));
    ServeOffer(Offer(), InstallerReply());
    ASSERT_TRUE(updater.GatherProductInfo());
    ASSERT_TRUE(updater.CheckRemote());
    // After a full download the percentage offset reaches 100, computed against the filesize the
    // offer announced.
    EXPECT_EQ(updater.State(), usDownloading + 100);
}

} // namespace
