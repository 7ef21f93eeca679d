#include "core/common/http_client.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>

#include "core/common/signal_awaiter.h"

namespace trovara {

namespace {

QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

HttpFailure classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return HttpFailure::CannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpFailure::ConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailure::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailure::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpFailure::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::SecureConnectionFailed;
    default:
        return HttpFailure::Other;
    }
}

// Errors below 200 happen before or instead of a complete reply; above that the peer answered.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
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
        return QStringLiteral("The request timed out.");
    case HttpFailure::Cancelled:
        return QStringLiteral("cancelled");
    case HttpFailure::CannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case HttpFailure::ConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case HttpFailure::HostNotFound:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case HttpFailure::SecureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case HttpFailure::BodyTooLarge:
        return QStringLiteral("The response body exceeded the allowed size.");
    case HttpFailure::Other:
        return QStringLiteral("An unknown network error occurred.");
    }
    return {};
}

QNetworkAccessManager *HttpClient::networkManager()
{
    static QThreadStorage<QNetworkAccessManager *> storage;
    if (!storage.hasLocalData()) {
        auto *manager = new QNetworkAccessManager;
        manager->setAutoDeleteReplies(false);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        storage.setLocalData(manager);
    }
    return storage.localData();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    HttpResponse response;
    response.url = request.url;
    if (request.cancel.isCancelled()) {
        response.failure = HttpFailure::Cancelled;
        response.failureDescription = describe(response.failure);
        co_return response;
    }

    QNetworkRequest qreq(request.url);
    for (const auto &h : request.headers)
        qreq.setRawHeader(h.first, h.second);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      request.redirects == RedirectMode::Follow ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                : QNetworkRequest::ManualRedirectPolicy);
    qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qreq.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // No implicit cookie store: a caller that needs a cookie sends it itself, and the manager's
    // jar would otherwise replace that header with whatever another reply left behind.
    qreq.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qreq.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qreq.setTransferTimeout(0);

    QNetworkAccessManager *manager = networkManager();
    QNetworkReply *raw = nullptr;
    if (request.bodyDevice)
        raw = manager->sendCustomRequest(qreq, request.method, request.bodyDevice.get());
    else if (!request.body.isEmpty() || request.method != "GET")
        raw = manager->sendCustomRequest(qreq, request.method, request.body);
    else
        raw = manager->get(qreq);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });

    const bool carriesCredentials = !request.headerValue("Authorization").isEmpty();
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    bool cancelled = false;
    bool redirectRefused = false;
    QUrl currentUrl = request.url;

    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    // Aborts from the event loop, never inside the emitting object's own signal, because the
    // abort resumes this coroutine, which then destroys the timers.
    auto abortWith = [&](bool &flag) {
        if (flag)
            return;
        flag = true;
        QTimer::singleShot(0, reply.get(), [r = reply.get()] { r->abort(); });
    };
    auto touch = [&] {
        if (request.timeout.count() > 0)
            idleTimer.start(request.timeout);
    };

    QObject::connect(&idleTimer, &QTimer::timeout, reply.get(), [&] { abortWith(timedOut); });
    QObject::connect(&totalTimer, &QTimer::timeout, reply.get(), [&] { abortWith(timedOut); });
    const auto cancelConnection = QObject::connect(request.cancel.state(), &CancellationState::cancelRequested,
                                                   reply.get(), [&] { abortWith(cancelled); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        touch();
        if (tooLarge || cancelled || timedOut)
            return;
        body.append(reply->readAll());
        if (request.maxBodyBytes >= 0 && body.size() > request.maxBodyBytes)
            abortWith(tooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), [&](qint64 sent, qint64 total) {
        touch();
        if (request.uploadProgress && total > 0)
            request.uploadProgress(sent, total);
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64, qint64) { touch(); });
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &target) {
        // reply->url() already names the target here, so track the hop's origin ourselves.
        const QUrl current = currentUrl;
        const bool downgrade = current.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (downgrade || (carriesCredentials && !sameOrigin(current, target))) {
            // Keep the 3xx as the answer instead of sending credentials elsewhere.
            response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto &pair : reply->rawHeaderPairs())
                response.headers.append(pair);
            abortWith(redirectRefused);
            return;
        }
        currentUrl = target;
        Q_EMIT reply->redirectAllowed();
    });

    touch();
    if (request.totalTimeout.count() > 0)
        totalTimer.start(request.totalTimeout);

    if (!reply->isFinished())
        co_await nextSignal(reply.get(), &QNetworkReply::finished);
    QObject::disconnect(cancelConnection);
    idleTimer.stop();
    totalTimer.stop();

    if (redirectRefused) {
        response.url = currentUrl;
        co_return response;
    }
    // An aborted reply is closed and has nothing left to read.
    if (!tooLarge && reply->isOpen())
        body.append(reply->readAll());

    const auto error = reply->error();
    if (cancelled || timedOut || tooLarge || isTransportError(error)) {
        response.failure = cancelled  ? HttpFailure::Cancelled
                           : timedOut ? HttpFailure::TimedOut
                           : tooLarge ? HttpFailure::BodyTooLarge
                                      : classify(error);
        response.failureDescription = response.failure == HttpFailure::Other && !reply->errorString().isEmpty()
                                          ? reply->errorString()
                                          : describe(response.failure);
        response.status = 0;
        co_return response;
    }

    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.status == 0) {
        response.failure = classify(error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : error);
        response.failureDescription = reply->errorString();
        co_return response;
    }
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(body);
    response.url = reply->url();
    co_return response;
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
