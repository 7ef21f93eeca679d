#pragma once

#include "core/common/http_client.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace trovara::detail {

// One request without redirects, as HttpClient hands it to the network thread. The caller fills the
// request part and the two callbacks before the hand-over and leaves them alone afterwards; the
// network thread writes `response` until it posts the completion, and the caller reads it after.
struct HttpExchange
{
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<HttpBodyFile> bodyFile;
    qint64 maxBodyBytes = -1;
    std::chrono::milliseconds idleTimeout{0};
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Requests with side effects are never sent twice: on a connection of their own that is closed
    // afterwards, or, where the caller allows a kept connection, refused a second attempt.
    bool sendOnce = false;
    bool freshConnection = false;
    bool reportsProgress = false;

    HttpResponse response;

    // Run on the caller's thread, through `receiver`.
    std::function<void()> completed;
    std::function<void()> progressed;

    std::atomic<bool> cancelRequested{false};
    std::atomic<qint64> sent{0};
    std::atomic<bool> progressPending{false};

    // Guards `receiver`, which is null once the caller has gone.
    QMutex mutex;
    QObject *receiver = nullptr;

    // The caller's thread only.
    bool callerGone = false;
    qint64 deliveredProgress = 0;
};

// The network thread: one libcurl multi handle, fed through a guarded queue and woken for new work
// and cancellations. Made on first use; stopped when the application object goes, after which
// every exchange ends as cancelled.
class HttpEngine
{
public:
    static HttpEngine &shared();

    void submit(std::shared_ptr<HttpExchange> exchange);
    // Ends the exchange soon as cancelled (it may already be over).
    void cancel(const std::shared_ptr<HttpExchange> &exchange);

    HttpEngine(const HttpEngine &) = delete;
    HttpEngine &operator=(const HttpEngine &) = delete;

    struct Impl;

private:
    HttpEngine();
    ~HttpEngine() = delete; // lives to the end of the process; its thread is joined at shutdown

    Impl *m_impl;
};

} // namespace trovara::detail
