/*
 * Asks an update server over HTTPS whether a newer installer exists, then downloads it into the
 * product's local repository. The download is verified against the announced size and MD5 hash,
 * its hash is recorded in the index, and any release notes are saved. CheckRemote drives every
 * step. It builds a JSON check body and an hourly token, posts them up to three times, and parses
 * the reply with ParseOffer. It then fetches the file through the same HttpsClient, so cookies and
 * the reply's token header carry over. The client turns libcurl callbacks into Sink and Progress
 * calls. During the download, DownloadProgress publishes a percentage in m_state and breaks off
 * the transfer once the thread is terminated.
 */
#include "shared/SwUpdatr.h"
#include "shared/SwUpdatrIndex.h"

#include "platform/Clock.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace {

// This user agent is sent only on the download request; the check request uses the program's own
// name and version.
const QByteArray kDownloadUserAgent("Mozilla/3.0 (compatible; Indy Library)");
// A check reply is a small JSON object; anything far larger is not one.
constexpr qint64 kMaxCheckReply = 8 * 1024 * 1024;

// Turns a multi-line message into one log line: carriage returns are dropped and each line feed
// becomes " | ", so "a\r\nb" logs as "a | b".
QString Flatten(QString message)
{
    message.remove(QLatin1Char('\r'));
    message.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    return message;
}

// A JSON string with its quotes, escaped as the JSON writer does.
QByteArray JsonString(const QString& text)
{
    // For the text ab, the writer produces ["ab"], and cutting the first and last byte leaves "ab"
    // with its quotes and any escapes intact.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A member's value as its text: a string unchanged, a number as written. Empty for a missing member.
QString MemberText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Integral values below 9e15 lie inside the range where a double holds integers exactly,
        // so 1234.0 prints as "1234". Any other value, such as 1.5, uses up to 17 significant
        // digits.
        if (std::abs(d) < 9.0e15 && d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays, objects and missing members all give an empty string.
    return {};
}

// True when the index writes the name as a section and reads the same name back. A name it would trim or cut
// would leave the verified download unindexed, and every scan would purge it again.
bool IndexKeepsSectionName(const QString& name)
{
    platform::IniFile probe;
    if (!probe.writeString(name, QStringLiteral("Hash"), QStringLiteral("0")))
        return false;
    // The name is round-tripped through the text form. Any change the writer or parser makes to it
    // leaves a section list other than exactly {name}, and the name is refused.
    probe.parseText(probe.toText());
    return probe.sections() == QStringList {name};
}

// A name the local repository can hold: no folder, drive or parent part, nothing that could break the index
// line, and an installer's extension, so a reply can never replace the index, the log or a file outside.
bool IsPlainInstallerName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || !IndexKeepsSectionName(name))
        return false;
    for (const QChar c : name) {
        // Separators, the colon and the name checks above keep the file inside the repository
        // folder. Brackets would open or close a section header, and control characters or DEL
        // could split the index line.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char(']')
            || c == QLatin1Char('[') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // The length test refuses a bare ".exe". The extension is compared without case, so SETUP.EXE
    // passes.
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) && name.size() > 4;
}

bool IsHexDigest(const QString& hash)
{
    // A lower-case hex MD5 digest is exactly 32 characters. Upper-case digits fail here, which is
    // why ParseOffer lower-cases the hash before checking it.
    if (hash.size() != 32)
        return false;
    for (const QChar c : hash) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// What a check reply offers.
struct Offer {
    TVersion version;
    QString fileName;
    QString hash; // lower case
    // The download may not grow beyond this size and must end exactly at it.
    qint64 fileSize = 0;
    QString releaseNotes;
};

// Nothing unless the reply is a JSON object with every required member in a usable form.
std::optional<Offer> ParseOffer(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    Offer offer;
    offer.fileName = MemberText(reply, QStringLiteral("filename"));
    offer.hash = MemberText(reply, QStringLiteral("hash")).toLower();
    bool sizeOk = false;
    // The size is parsed as an int in base 10, so a value above 2147483647 or a fraction such as
    // "12.5" leaves sizeOk false and the reply is refused.
    offer.fileSize = MemberText(reply, QStringLiteral("filesize")).toInt(&sizeOk, 10);
    // Only availableVersion, filename, hash and filesize are checked. A missing revision or
    // releaseNotes simply comes back as an empty string.
    if (!reply.contains(QStringLiteral("availableVersion")) || !IsPlainInstallerName(offer.fileName)
        || !IsHexDigest(offer.hash) || !sizeOk)
        return std::nullopt;
    const QString versionText = MemberText(reply, QStringLiteral("availableVersion"));
    offer.version.Parse(versionText, versionText, MemberText(reply, QStringLiteral("revision")));
    offer.releaseNotes = MemberText(reply, QStringLiteral("releaseNotes"));
    return offer;
}

// This deleter and SlistFree let unique_ptr release the libcurl handle and the header list with
// their libcurl functions.
struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The HTTPS client of one check: one libcurl handle for both requests, so cookies of the check reach the download.
class HttpsClient {
public:
    // CheckRemote stops at SocketError and at HTTP 4xx replies, but retries other HTTP errors and
    // OtherError.
    enum class Outcome { Ok, SocketError, HttpError, OtherError };
    struct Reply {
        Outcome outcome = Outcome::OtherError;
        long status = 0;
        QString message;
    };
    // Gets each piece of the body; returns false to break off the transfer with that message.
    using Sink = std::function<bool(const char* data, size_t size, QString* error)>;
    // Gets the bytes received so far; returns false to break off the transfer.
    using Progress = std::function<bool(std::int64_t received)>;

    // If the one-time curl_global_init fails, no handle is created and IsValid reports false.
    // Callers must test IsValid before Post or Get, since both use the handle unchecked.
    explicit HttpsClient(const TUpdateServerSettings& settings)
        : m_settings(settings)
        , m_curl(GlobalInit() ? curl_easy_init() : nullptr)
    {
    }

    bool IsValid() const { return m_curl != nullptr; }

    Reply Post(const QString& url, const QByteArray& userAgent, const QList<QByteArray>& headers,
               const QByteArray& body, const Sink& sink)
    {
        Prepare(url, userAgent, headers);
        curl_easy_setopt(m_curl.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // CURLOPT_POSTFIELDS keeps only the pointer, so body must stay alive until Perform
        // returns, which happens inside this call.
        curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDS, body.constData());
        return Perform(sink, {});
    }

    Reply Get(const QString& url, const QByteArray& userAgent, const QList<QByteArray>& headers, const Sink& sink,
              const Progress& progress)
    {
        Prepare(url, userAgent, headers);
        // Switching back to GET is needed because the same handle may still carry POST settings
        // from an earlier Post.
        curl_easy_setopt(m_curl.get(), CURLOPT_HTTPGET, 1L);
        return Perform(sink, progress);
    }

    // A header of the last reply (the final one after redirects).
    std::optional<QByteArray> Header(const QByteArray& name) const
    {
        // Returns the first case-insensitive match. OnHeader clears the list at each status line,
        // so only the final reply's headers are searched.
        for (const auto& [key, value] : m_headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }

private:
    static bool GlobalInit()
    {
        // The function-local static runs curl_global_init once per process and caches its result,
        // so a failure is never retried.
        static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        return ok;
    }

    void Prepare(const QString& url, const QByteArray& userAgent, const QList<QByteArray>& headers)
    {
        CURL* c = m_curl.get();
        m_url = url.toUtf8();
        m_userAgent = userAgent;
        m_caFile = QFile::encodeName(m_settings.caFile);
        // libcurl keeps a pointer to the header list, so the list built here is owned by
        // m_headerList until the next Prepare replaces it.
        m_headerList.reset();
        curl_slist* list = nullptr;
        for (const QByteArray& header : headers)
            list = curl_slist_append(list, header.constData());
        m_headerList.reset(list);

        curl_easy_setopt(c, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // The request and every redirect are limited to HTTPS. There are at most 15 redirects, the
        // peer certificate and host name are verified, and TLS 1.2 is the minimum version.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        // With no CA file configured, libcurl's default certificate store is used.
        if (!m_caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.constData());
        // Only the connect phase gets a libcurl timeout; stalls after connecting are detected in
        // OnProgress.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.connectTimeoutMs));
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // An empty cookie file name turns on the cookie engine without reading any file. Cookies
        // set by the check reply are then sent with the download on this handle.
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(c, CURLOPT_USERAGENT, m_userAgent.constData());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, m_headerList.get());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpsClient::OnHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpsClient::OnData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        // Progress reporting must be enabled for OnProgress to run, and both the read timeout and
        // the termination check depend on it.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpsClient::OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    }

    Reply Perform(const Sink& sink, const Progress& progress)
    {
        // Each transfer starts with fresh per-request state, so headers, messages or timing from
        // the previous request cannot leak into this reply.
        m_sink = sink;
        m_progress = progress;
        m_headers.clear();
        m_statusLine.clear();
        m_abortMessage.clear();
        m_errorBuffer[0] = '\0';
        // With -1, the first progress call always counts as activity, since byte counts are never
        // negative.
        m_lastReceived = -1;
        m_lastActivity = std::chrono::steady_clock::now();

        const CURLcode code = curl_easy_perform(m_curl.get());
        Reply reply;
        // The status stays 0 when no reply arrived at all.
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
        if (code == CURLE_OK) {
            // Without failing on HTTP errors, libcurl completes non-2xx replies with CURLE_OK. The
            // status line, for example "HTTP/1.1 503 Service Unavailable", then becomes the
            // message.
            if (reply.status >= 200 && reply.status <= 299) {
                reply.outcome = Outcome::Ok;
            } else {
                reply.outcome = Outcome::HttpError;
                reply.message = QString::fromLatin1(m_statusLine);
            }
            return reply;
        }
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            reply.outcome = Outcome::SocketError;
            break;
        default:
            reply.outcome = Outcome::OtherError;
            break;
        }
        // The message is chosen in order of specificity: first the reason set by a sink or
        // progress callback, then libcurl's detailed error buffer, and last the generic text for
        // the code.
        if (!m_abortMessage.isEmpty())
            reply.message = m_abortMessage;
        else if (m_errorBuffer[0] != '\0')
            reply.message = QString::fromUtf8(m_errorBuffer);
        else
            reply.message = QString::fromUtf8(curl_easy_strerror(code));
        return reply;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* client = static_cast<HttpsClient*>(self);
        // Trimming removes the CRLF that ends each header line.
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // Each reply of a redirect chain starts afresh.
            client->m_statusLine = line;
            client->m_headers.clear();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            client->m_headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        // Returning fewer bytes than received would make libcurl abort the transfer.
        return size * count;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* self)
    {
        auto* client = static_cast<HttpsClient*>(self);
        client->m_lastActivity = std::chrono::steady_clock::now();
        long status = 0;
        // The status is that of the reply being received now. Bodies of redirects and error
        // replies are consumed but never reach the sink, so the sink sees only 2xx content.
        curl_easy_getinfo(client->m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // The body of an error reply is not the requested content.
        if (status < 200 || status > 299)
            return size * count;
        if (client->m_sink && !client->m_sink(data, size * count, &client->m_abortMessage))
            return CURL_WRITEFUNC_ERROR;
        return size * count;
    }

    // libcurl calls this periodically even while no bytes move. If the combined download and
    // upload count stays unchanged for longer than readTimeoutMs, a nonzero return aborts the
    // transfer. For example, with 30000 ms and the count stuck at 1000 bytes, the first call after
    // 30 s ends it. Only the download count is passed to m_progress.
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
    {
        auto* client = static_cast<HttpsClient*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (received + sent != client->m_lastReceived) {
            client->m_lastReceived = received + sent;
            client->m_lastActivity = now;
        } else if (now - client->m_lastActivity > std::chrono::milliseconds(client->m_settings.readTimeoutMs)) {
            client->m_abortMessage = QStringLiteral("Read timed out.");
            return 1;
        }
        if (client->m_progress && !client->m_progress(received)) {
            client->m_abortMessage = QStringLiteral("Operation aborted.");
            return 1;
        }
        return 0;
    }

    TUpdateServerSettings m_settings;
    std::unique_ptr<CURL, CurlFree> m_curl;
    std::unique_ptr<curl_slist, SlistFree> m_headerList;
    QByteArray m_url;
    QByteArray m_userAgent;
    QByteArray m_caFile;
    // libcurl writes failure details here, and the buffer must live as long as the handle that
    // points to it.
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray m_statusLine;
    std::vector<std::pair<QByteArray, QByteArray>> m_headers;
    Sink m_sink;
    Progress m_progress;
    QString m_abortMessage;
    curl_off_t m_lastReceived = -1;
    std::chrono::steady_clock::time_point m_lastActivity;
};

} // namespace

// Returns true when the server reports no update, or when the installer was downloaded, verified
// and indexed. Every other failure returns false. An unreadable or unwritable index throws
// std::runtime_error out of this method.
bool TSoftwareUpdaterThread::CheckRemote()
{
    const QString& base = m_server.baseAddress;
    // URLs below append "update/check" and "update/download" directly to base; only this log line
    // drops a trailing slash.
    Log(QStringLiteral("Start checking remote storage ") + (base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base));

    // When the best local version packs to 0, the installed version is reported instead.
    const TVersion& latest = m_bestLocalVersion.PackedVersion() != 0 ? m_bestLocalVersion : m_product.installedVersion;
    // Every value goes through JsonString, which yields a body such as
    // {"publisherName":"P","productName":"K","latestVersion":"1.2","revision":"7"}. The revision
    // is printed as unsigned.
    QByteArray body = "{\"publisherName\":" + JsonString(m_program.publisherName)
        + ",\"productName\":" + JsonString(m_product.productUpdateKey)
        + ",\"latestVersion\":" + JsonString(latest.OriginalText())
        + ",\"revision\":" + JsonString(QString::number(quint32(latest.Revision())));
    // Bit 0 of channelFlags adds preRelease and bit 1 adds internal. Both can be set together.
    if (m_product.channelFlags & 1)
        body += ",\"preRelease\":true";
    if (m_product.channelFlags & 2)
        body += ",\"internal\":true";
    body += '}';

    // The token changes every UTC hour; it proves nothing beyond the body and the hour, and carries no secret.
    const QString stamp = platform::utcNow().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'hh':00:00.000Z'"));
    const QByteArray token = Md5OfString(stamp.toUtf8() + body).toLatin1();

    HttpsClient client(m_server);
    if (!client.IsValid()) {
        Log(QStringLiteral("Create HTTP Client: KO (%1)").arg(QStringLiteral("libcurl could not be initialised")));
        return false;
    }
    Log(QStringLiteral("Create HTTP Client: OK"));
    Log(QStringLiteral("Check for an updated version"));

    const QByteArray userAgent = (m_program.productName + QLatin1Char('/') + m_program.productVersion).toUtf8();
    // The empty "Expect:" header stops libcurl from sending Expect: 100-continue with the POST.
    const QList<QByteArray> checkHeaders {"Content-Type: application/json; charset=utf-8", "token: " + token,
                                          "Expect:"};
    QByteArray replyBody;
    // The check reply is capped at kMaxCheckReply; a larger body aborts the transfer with "Reply
    // too large".
    const auto collect = [&replyBody](const char* data, size_t size, QString* error) {
        if (replyBody.size() + qint64(size) > kMaxCheckReply) {
            *error = QStringLiteral("Reply too large");
            return false;
        }
        replyBody.append(data, qsizetype(size));
        return true;
    };

    bool replied = false;
    long status = 0;
    // There are at most three attempts, with retryDelayMs between them. A true result from
    // sleepUnlessTerminated ends the attempts early.
    for (int attempt = 1; attempt <= 3 && !replied; ++attempt) {
        if (attempt > 1 && sleepUnlessTerminated(std::chrono::milliseconds(m_server.retryDelayMs)))
            break;
        // Clearing the buffer keeps a partial body from a failed attempt from being parsed later.
        replyBody.clear();
        const HttpsClient::Reply reply =
            client.Post(base + QStringLiteral("update/check"), userAgent, checkHeaders, body, collect);
        const QString prefix = QStringLiteral(". attempt %1: ").arg(attempt);
        if (reply.outcome == HttpsClient::Outcome::Ok) {
            Log(prefix + QStringLiteral("OK (Response code: %1)").arg(reply.status));
            replied = true;
            status = reply.status;
        } else if (reply.outcome == HttpsClient::Outcome::SocketError) {
            Log(prefix + QStringLiteral("KO (Socket error: %1)").arg(Flatten(reply.message)));
            break;
        } else if (reply.outcome == HttpsClient::Outcome::HttpError) {
            Log(prefix + QStringLiteral("KO (HTTP error: %1)").arg(Flatten(reply.message)));
            // A 4xx reply will not change on retry, so it ends the attempts. Other statuses fall
            // through to the next attempt.
            if (reply.status >= 400 && reply.status <= 499)
                break;
        } else if (reply.message.isEmpty()) {
            Log(prefix + QStringLiteral("KO (Unknown exception)"));
        } else {
            Log(prefix + QStringLiteral("KO (Exception: %1)").arg(Flatten(reply.message)));
        }
    }
    if (!replied)
        return false;

    // A 204 reply means there is no update and is a success; its body is never parsed.
    if (status == 204) {
        Log(QStringLiteral("-> No update available"));
        return true;
    }

    const std::optional<Offer> offer = ParseOffer(replyBody);
    if (!offer) {
        Log(QStringLiteral("-> Invalid response format"));
        return false;
    }
    const TVersion& offered = offer->version;
    const QString& fileName = offer->fileName;
    const QString& hash = offer->hash;
    const qint64 fileSize = offer->fileSize;
    Log(QStringLiteral("-> Updated version available\n   . version: %1\n   . file name: %2\n   . file size: %3\n"
                       "   . hash: %4")
            .arg(offered.FullText(), fileName, QString::number(fileSize), hash));

    Log(QStringLiteral("Download %1").arg(fileName));
    // IsPlainInstallerName has already ruled out separators and parent parts, so the path stays
    // inside the repository folder.
    const QString filePath = QDir(m_product.repositoryDir).filePath(fileName);
    QFile file(filePath);
    // Truncation overwrites any existing file of the same name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Log(QStringLiteral("-> Download error (Exception: %1)").arg(Flatten(file.errorString())));
        return false;
    }
    QList<QByteArray> downloadHeaders;
    // A token header from the check reply, if present, is forwarded with the download.
    if (const auto checkToken = client.Header("token"))
        downloadHeaders << "token: " + *checkToken;
    // These values are reset so DownloadProgress never reuses a length from an earlier download.
    // The state starts at usDownloading, which means 0 percent.
    m_contentLength = 0;
    m_chunked = false;
    m_state.store(usDownloading);
    qint64 written = 0;
    const auto save = [&](const char* data, size_t size, QString* error) {
        // More than announced cannot be the installer; stop before it fills the disk.
        if (written + qint64(size) > fileSize) {
            *error = QStringLiteral("More data than the announced file size");
            return false;
        }
        if (file.write(data, qint64(size)) != qint64(size)) {
            *error = file.errorString();
            return false;
        }
        written += qint64(size);
        return true;
    };
    const auto progress = [&](std::int64_t received) {
        // The headers are read again on every call, because the final reply's headers only arrive
        // during the transfer. A chunked reply or a missing length leaves the percentage
        // unchanged.
        m_chunked = client.Header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked");
        m_contentLength = client.Header("Content-Length").value_or(QByteArray()).toLongLong();
        return DownloadProgress(received);
    };
    const HttpsClient::Reply download =
        client.Get(base + QStringLiteral("update/download"), kDownloadUserAgent, downloadHeaders, save, progress);
    // The file is closed before its size is read, so all written data is on disk.
    file.close();
    if (download.outcome != HttpsClient::Outcome::Ok) {
        Log(QStringLiteral("-> Download error (Exception: %1)").arg(Flatten(download.message)));
        return false;
    }

    // The size check catches a transfer that the server ended early, which the sink alone cannot
    // detect.
    const qint64 actualSize = QFileInfo(filePath).size();
    Log(QStringLiteral("-> Downloaded %1 bytes, expected %2").arg(actualSize).arg(fileSize));
    if (actualSize != fileSize) {
        Log(QStringLiteral("-> File size is wrong"));
        return false;
    }
    QFile downloaded(filePath);
    // On a mismatch the file stays on disk but is not added to the index.
    if (!downloaded.open(QIODevice::ReadOnly) || Md5OfStream(downloaded) != hash) {
        Log(QStringLiteral("-> File is corrupted"));
        return false;
    }
    downloaded.close();

    // A failed load or save throws here, after the verified file has already been written.
    platform::IniFile index = LoadRepositoryIndex(m_product.repositoryDir);
    index.writeString(fileName, QStringLiteral("Hash"), hash);
    SaveRepositoryIndex(m_product.repositoryDir, index);
    Log(QStringLiteral("-> Installer downloaded successfully, index file updated"));

    // The name comes from the version's full text; for example, a FullText of 2.1 gives
    // relnotes_2.1.html.
    const QString notesName = QStringLiteral("relnotes_%1.html").arg(offered.FullText());
    const QString notesPath = QDir(m_product.repositoryDir).filePath(notesName);
    Log(QStringLiteral("Saving release notes"));
    bool notesSaved = false;
    if (!offer->releaseNotes.isEmpty()) {
        QFile notes(notesPath);
        const QByteArray bytes = offer->releaseNotes.toUtf8();
        notesSaved = notes.open(QIODevice::WriteOnly | QIODevice::Truncate) && notes.write(bytes) == bytes.size();
    }
    if (notesSaved) {
        Log(QStringLiteral("-> Release notes in %1").arg(notesName));
    } else {
        // Removing the file also clears any notes left under this name earlier, or a partial
        // write.
        QFile::remove(notesPath);
        Log(QStringLiteral("-> No release notes"));
    }
    // Missing release notes do not make the check fail.
    return true;
}

bool TSoftwareUpdaterThread::DownloadProgress(std::int64_t received)
{
    // Returning false makes OnProgress abort the download with "Operation aborted."
    if (terminated())
        return false;
    if (!m_chunked && m_contentLength > 0)
        m_state.store(std::int32_t(usDownloading + (100 * received) / m_contentLength));
    return true;
}
