#include "core/common/http_client.h"

#include "core/common/http_engine.h"

#include <QFileInfo>

#include <algorithm>
#include <coroutine>

namespace trovara {

namespace {

using detail::HttpEngine;
using detail::HttpExchange;

constexpr int kMaxRedirects = 20;

QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Sending these once more changes nothing on the server, so they may go on a kept connection.
bool isIdempotent(const QByteArray &method)
{
    for (const char *safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
        if (method == safe)
            return true;
    }
    return false;
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(isHttps(a) ? 443 : 80) == b.port(isHttps(b) ? 443 : 80);
}

// A failure before this request's first exchange: nothing of it was sent.
HttpResponse failed(const QUrl &url, HttpFailure failure, QString description = {})
{
    HttpResponse response;
    response.url = url;
    response.failure = failure;
    response.failureDescription = description.isEmpty() ? HttpClient::describe(failure) : std::move(description);
    response.nothingSent = true;
    return response;
}

// A reason to refuse the request before anything is sent, or nothing.
std::optional<HttpResponse> refusal(const HttpRequest &request)
{
    const QString scheme = request.url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || request.url.host().isEmpty())
        return failed(request.url, HttpFailure::Other, QStringLiteral("Alamat tidak didukung: hanya http dan https."));
    // A line break in the head would end it early and smuggle in more of it.
    const auto unsafe = [](const QByteArray &text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    bool bad = request.method.isEmpty() || unsafe(request.method) || request.method.contains(' ');
    for (const auto &[name, value] : request.headers)
        bad = bad || name.isEmpty() || unsafe(name) || name.contains(':') || name.contains(' ') || unsafe(value);
    if (bad)
        return failed(request.url, HttpFailure::Other, QStringLiteral("Permintaan berisi karakter yang tidak valid."));
    return std::nullopt;
}

// Where a reply sends us next, when it is a redirect we would follow at all.
std::optional<QUrl> redirectTarget(const HttpResponse &reply, const QUrl &current)
{
    switch (reply.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        break;
    default:
        return std::nullopt;
    }
    const QByteArray location = reply.headerValue("Location");
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = current.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return target;
}

// The caller's end of one exchange. Completions land on `receiver` on the caller's thread; once this
// end is gone (the reply arrived, or the awaiting coroutine was destroyed), nothing more is delivered
// and an unfinished exchange is cancelled.
class CallerEnd
{
public:
    explicit CallerEnd(std::shared_ptr<HttpExchange> exchange)
        : m_exchange(std::move(exchange))
    {
        QMutexLocker lock(&m_exchange->mutex);
        m_exchange->receiver = new QObject;
    }

    ~CallerEnd()
    {
        m_exchange->callerGone = true;
        QObject *receiver = nullptr;
        {
            QMutexLocker lock(&m_exchange->mutex);
            receiver = std::exchange(m_exchange->receiver, nullptr);
        }
        receiver->deleteLater();
        if (!m_finished)
            HttpEngine::shared().cancel(m_exchange);
    }

    CallerEnd(const CallerEnd &) = delete;
    CallerEnd &operator=(const CallerEnd &) = delete;

    QObject *receiver() const { return m_exchange->receiver; }
    void finished() { m_finished = true; }

private:
    std::shared_ptr<HttpExchange> m_exchange;
    bool m_finished = false;
};

// Hands the exchange over only once the caller is suspended, so the completion always finds it waiting.
struct Handover
{
    std::shared_ptr<HttpExchange> exchange;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        exchange->completed = [handle] { handle.resume(); };
        HttpEngine::shared().submit(exchange);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<HttpResponse> exchangeOnce(std::shared_ptr<HttpExchange> exchange, CancellationToken cancel,
                                       std::function<void(qint64, qint64)> onProgress, qint64 total)
{
    CallerEnd end(exchange);
    QObject::connect(cancel.state(), &CancellationState::cancelRequested, end.receiver(),
                     [exchange] { HttpEngine::shared().cancel(exchange); });
    // Kept by the exchange itself, so it must not own it.
    const auto report = [x = exchange.get(), onProgress, total] {
        const qint64 sent = x->sent.load();
        if (sent <= x->deliveredProgress)
            return;
        x->deliveredProgress = sent;
        onProgress(sent, total);
    };
    if (onProgress && total > 0)
        exchange->progressed = report;
    Handover handover{exchange};
    co_await handover;
    end.finished();
    // What moved since the last sample, so the caller sees where the body ended.
    if (exchange->progressed)
        report();
    HttpResponse response = std::move(exchange->response);
    co_return response;
}

// The body's length as the caller sees it; 0 when the file cannot be read (the engine then fails).
qint64 bodyLength(const HttpRequest &request)
{
    if (!request.bodyFile)
        return request.body.size();
    const HttpBodyFile &file = *request.bodyFile;
    const qint64 range = file.length >= 0 ? file.length : std::max<qint64>(0, QFileInfo(file.path).size() - file.offset);
    return file.head.size() + range + file.tail.size();
}

} // namespace

QByteArray HttpRequest::headerValue(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray HttpResponse::headerValue(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QString HttpClient::describe(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::None:
        return {};
    case HttpFailure::TimedOut:
        return QStringLiteral("Waktu permintaan habis.");
    case HttpFailure::Cancelled:
        return QStringLiteral("Permintaan dibatalkan.");
    case HttpFailure::CannotConnect:
        return QStringLiteral("Tidak dapat terhubung ke server.");
    case HttpFailure::ConnectionLost:
        return QStringLiteral("Koneksi jaringan terputus.");
    case HttpFailure::HostNotFound:
        return QStringLiteral("Server dengan nama host tersebut tidak ditemukan.");
    case HttpFailure::SecureConnectionFailed:
        return QStringLiteral("Koneksi aman ke server tidak dapat dibuat.");
    case HttpFailure::BodyTooLarge:
        return QStringLiteral("Respons server melebihi ukuran yang diizinkan.");
    case HttpFailure::Other:
        return QStringLiteral("Terjadi kesalahan jaringan yang tidak diketahui.");
    }
    return {};
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    if (request.cancel.isCancelled())
        co_return failed(request.url, HttpFailure::Cancelled);
    if (auto refused = refusal(request))
        co_return *refused;

    using Clock = std::chrono::steady_clock;
    const auto deadline = request.totalTimeout.count() > 0 ? Clock::now() + request.totalTimeout : Clock::time_point::max();
    const bool carriesCredentials = !request.headerValue("Authorization").isEmpty();
    QUrl current = request.url;
    QByteArray method = request.method;
    bool withBody = true;
    for (int hop = 0;; ++hop) {
        auto exchange = std::make_shared<HttpExchange>();
        exchange->method = method;
        exchange->url = current;
        exchange->headers = request.headers;
        if (withBody) {
            exchange->body = request.body;
            exchange->bodyFile = request.bodyFile;
        } else {
            exchange->headers.removeIf([](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        exchange->maxBodyBytes = request.maxBodyBytes;
        exchange->idleTimeout = request.timeout;
        exchange->deadline = deadline;
        exchange->sendOnce = !isIdempotent(method) || request.sendOnce;
        exchange->freshConnection = exchange->sendOnce && !request.reuseConnection;
        exchange->reportsProgress = bool(request.uploadProgress);
        const qint64 total = withBody ? bodyLength(request) : 0;

        // Made in a statement of its own: GCC 12 destroys the argument copies of a call inside a
        // co_await expression twice.
        QCoro::Task<HttpResponse> once = exchangeOnce(exchange, request.cancel, request.uploadProgress, total);
        HttpResponse reply = co_await once;
        reply.url = current;
        // An earlier hop went out: what it did is the peer's to say, not this hop's.
        if (hop > 0)
            reply.nothingSent = false;
        if (reply.isTransportFailure() || request.redirects == RedirectMode::Manual)
            co_return reply;
        const std::optional<QUrl> target = redirectTarget(reply, current);
        if (!target)
            co_return reply;
        // Never down to plain http, and never a bearer token to another origin: the 3xx is the answer.
        const bool downgrade = isHttps(current) && !isHttps(*target);
        if (downgrade || (carriesCredentials && !sameOrigin(current, *target))) {
            reply.body.clear();
            co_return reply;
        }
        if (hop + 1 >= kMaxRedirects) {
            HttpResponse tooMany = failed(current, HttpFailure::Other, QStringLiteral("Terlalu banyak pengalihan alamat."));
            tooMany.nothingSent = false;
            co_return tooMany;
        }
        // As browsers do: 303 always, and 301 or 302 after a POST, go on as GET without the body.
        if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            withBody = false;
        }
        current = *target;
    }
}

QUrl appendPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString joined = base.path();
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        joined.append(QLatin1Char('/'));
    joined.append(path);
    url.setPath(joined);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QByteArray percentEncodeQueryValue(const QString &value)
{
    // Only the unreserved characters stay as they are.
    return value.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~"));
}

QString encodeQuery(const QList<QPair<QString, QString>> &items)
{
    QByteArray out;
    for (const auto &item : items) {
        if (!out.isEmpty())
            out.append('&');
        out.append(percentEncodeQueryValue(item.first));
        out.append('=');
        out.append(percentEncodeQueryValue(item.second));
    }
    return QString::fromLatin1(out);
}

QUrl withQuery(const QUrl &base, const QList<QPair<QString, QString>> &items)
{
    QUrl url = base;
    url.setQuery(encodeQuery(items), QUrl::StrictMode);
    return url;
}

} // namespace trovara
