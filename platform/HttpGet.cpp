#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace platform {

namespace {

struct Transfer {
    QByteArray body;
    qint64 limit = 0;
    bool overLimit = false;
    int readTimeoutMs = 0;
    curl_off_t lastNow = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;
};

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + qint64(n) > t->limit) {
        t->overLimit = true;
        return 0;
    }
    t->body.append(data, qsizetype(n));
    return n;
}

// libcurl has no per-read time-out: abort once no byte has arrived for readTimeoutMs after the connect.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != t->lastNow) {
        t->lastNow = dlnow;
        t->lastProgress = now;
        return 0;
    }
    if (now - t->lastProgress > std::chrono::milliseconds(t->readTimeoutMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

HttpGetResult HttpGet(const QByteArray& url, const HttpGetOptions& options)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    HttpGetResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(initialised ? curl_easy_init() : nullptr,
                                                              &curl_easy_cleanup);
    if (!curl) {
        result.error = QStringLiteral("HTTP client could not be created");
        return result;
    }
    Transfer t;
    t.limit = options.maxBodyBytes;
    t.readTimeoutMs = options.readTimeoutMs;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (t.overLimit) {
        result.error = QStringLiteral("Reply larger than %1 bytes").arg(options.maxBodyBytes);
    } else if (t.stalled) {
        result.error = QStringLiteral("Read timed out");
    } else if (rc != CURLE_OK) {
        result.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("HTTP error %1").arg(result.status);
    } else {
        result.ok = true;
        result.body = std::move(t.body);
    }
    return result;
}

} // namespace platform
