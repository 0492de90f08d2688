/*
 * Performs one blocking HTTP GET with libcurl, driving a single easy handle through a multi handle
 * so that an HttpCancel on another thread can wake the wait. A Transfer record on HttpGet's stack
 * is shared by the two callbacks: onData gathers the body up to a byte limit, and onProgress
 * tracks when bytes last arrived. Either callback aborts the transfer through its return value and
 * leaves a flag, which HttpGet turns into an error text once the loop ends. HttpTransferGuard
 * gives the multi handle to the HttpCancel under its mutex for exactly the span of the loop.
 */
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
    // -1 makes the first progress call count as progress whatever dlnow it reports, so the silence
    // clock starts from that call.
    curl_off_t lastNow = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;
};

// Returning fewer bytes than offered makes libcurl abort with a write error; overLimit tells
// HttpGet that the limit was the cause. With the default limit of 1,048,576, a body of 1,048,000
// bytes plus a 1,000-byte chunk makes 1,049,000, so the whole chunk is refused and nothing is
// appended.
size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A body exactly at the limit is accepted, since only a sum above it fails.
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
    // Any change in the downloaded count resets the clock, so only an unchanged count across calls
    // can time out; returning 1 makes libcurl abort the transfer.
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

void HttpCancel::cancel()
{
    std::lock_guard lock(m_mutex);
    // The flag stays set, so every later HttpGet with this cancel stops before its first perform;
    // the wakeup cuts short a curl_multi_poll that could otherwise wait up to 1000 ms.
    m_cancelled = true;
    if (m_running)
        curl_multi_wakeup(static_cast<CURLM*>(m_running));
}

bool HttpCancel::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

// Shows the running transfer to its cancel for as long as it runs; a cancel that came first stops it at once.
class HttpTransferGuard {
public:
    HttpTransferGuard(HttpCancel* cancel, CURLM* multi) : m_cancel(cancel)
    {
        if (!m_cancel)
            return;
        // Registration and cancel() share the mutex, so a cancel either sees m_running and wakes
        // the poll, or comes first, leaves m_running null and is caught by the loop's first check.
        std::lock_guard lock(m_cancel->m_mutex);
        if (!m_cancel->m_cancelled)
            m_cancel->m_running = multi;
    }
    ~HttpTransferGuard()
    {
        if (!m_cancel)
            return;
        std::lock_guard lock(m_cancel->m_mutex);
        // Cleared before the multi handle is removed and freed, so cancel() never wakes a handle
        // that is gone.
        m_cancel->m_running = nullptr;
    }
    HttpTransferGuard(const HttpTransferGuard&) = delete;
    HttpTransferGuard& operator=(const HttpTransferGuard&) = delete;

    bool cancelled() const { return m_cancel && m_cancel->cancelled(); }

private:
    HttpCancel* const m_cancel;
};

HttpGetResult HttpGet(const QByteArray& url, const HttpGetOptions& options)
{
    // Function-local static: the global init runs once, on the first call; if it failed, every
    // call reports that the client could not be created.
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
    // Zero-filled so that the check before reporting rc can tell whether libcurl wrote a message.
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

    // Driven through a multi handle rather than curl_easy_perform, so that a cancel can wake its wait.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
        result.error = QStringLiteral("HTTP client could not be created");
        return result;
    }
    CURLcode rc = CURLE_OK;
    QString multiError;
    bool cancelled = false;
    {
        const HttpTransferGuard guard(options.cancel, multi.get());
        int running = 1;
        for (;;) {
            cancelled = guard.cancelled();
            if (cancelled)
                break;
            // Poll only while the transfer runs; it returns on socket activity, on a wakeup, or
            // after 1000 ms, so the cancel flag and the transfer are checked again at least about
            // once a second.
            CURLMcode mc = curl_multi_perform(multi.get(), &running);
            if (mc == CURLM_OK && running > 0)
                mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK) {
                multiError = QString::fromUtf8(curl_multi_strerror(mc));
                break;
            }
            if (running == 0) {
                int queued = 0;
                // All queued messages are drained; the DONE message carries the transfer's result
                // code.
                while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
                    if (message->msg == CURLMSG_DONE)
                        rc = message->data.result;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi.get(), c);
    // Read even after a failure; it stays 0 when no reply arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // The order picks the reason: an abort by either callback also leaves rc non-zero, so the
    // flags must be checked before the generic rc text.
    if (cancelled) {
        result.status = 0;
        result.error = QStringLiteral("Cancelled");
    } else if (t.overLimit) {
        result.error = QStringLiteral("Reply larger than %1 bytes").arg(options.maxBodyBytes);
    } else if (t.stalled) {
        result.error = QStringLiteral("Read timed out");
    } else if (!multiError.isEmpty()) {
        result.error = multiError;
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
