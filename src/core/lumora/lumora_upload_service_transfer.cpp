// Upload link and storage transfer of LumoraUploadService.
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/lumora_upload_service_internal.h"

#include "core/common/clock.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"

#include <QJsonArray>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>

namespace trovara {

namespace {

using namespace std::chrono_literals;

// Gets a file into storage in two steps: Lumora is asked for a presigned address and an upload
// key, then the bytes are PUT to that address. The public methods only assemble the request and
// hand it to a flow coroutine, which takes its arguments by value and so owns them across
// suspensions. Both flows return failures as an Outcome. The address from the first step must
// reach the second unchanged, because its query decides which headers are signed. Only the storage
// step reports progress, and it runs its own retry loop.
const QStringList kUploadURLKeys{
    QStringLiteral("uploadUrl"),     QStringLiteral("upload_url"),    QStringLiteral("originalLink"),
    QStringLiteral("original_link"), QStringLiteral("presignedUrl"),  QStringLiteral("presigned_url"),
    QStringLiteral("originalUrl"),   QStringLiteral("original_url"),  QStringLiteral("url"),
    QStringLiteral("link"),
};
const QStringList kUploadKeyKeys{QStringLiteral("uploadKey"), QStringLiteral("upload_key"), QStringLiteral("key")};

// The first try counts: a storage PUT is repeated at most twice, after pauses of 700 ms and 1400
// ms.
constexpr int kAttempts = 3;

// The sent fraction of one storage attempt, written as bytes leave and read by the poller.
struct TransferProgress
{
    // Atomic, so the HTTP callback may write on another thread than the timer that reads, without
    // a lock.
    std::atomic<double> fraction{0};
};

} // namespace

QCoro::Task<LumoraUploadService::Outcome<UploadLink>> LumoraUploadService::requestUploadLink(
    int width, int height, qint64 size, QString signature, QString, QString, QString accessToken,
    CancellationToken cancel) const
{
    // The extension is fixed, since what goes up is the JPEG made from the photo, whatever the
    // source file was called. Width, height, size and signature must describe those same bytes.
    const QJsonObject content{
        {QStringLiteral("width"), width},         {QStringLiteral("height"), height},
        {QStringLiteral("size"), size},           {QStringLiteral("extension"), QStringLiteral("jpg")},
        {QStringLiteral("file"), QJsonObject{}},  {QStringLiteral("signature"), signature},
    };
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("contents"), QJsonArray{content}}});
    return linkFlow(*this, body, std::move(accessToken), std::move(cancel));
}

// Turns the reply into an UploadLink, checking status, JSON, address and key in that order, so the
// first thing wrong is the one reported. The service is passed by value, so the flow does not
// depend on the caller's object staying alive.
QCoro::Task<LumoraUploadService::Outcome<UploadLink>> LumoraUploadService::linkFlow(LumoraUploadService self,
                                                                                   QByteArray body,
                                                                                   QString accessToken,
                                                                                   CancellationToken cancel)
{
    const QUrl url = appendPath(self.m_baseURL, APIConfig::creationsLinkPath);
    const auto reply = co_await self.requestWithTransientRetry(url, "POST", body, accessToken, {}, kAttempts, cancel,
                                                               LumoraReplyCaps::reply);
    if (!reply.ok())
        co_return Err{reply.error()};
    if (reply->status < 200 || reply->status > 299) {
        co_return Err{LumoraUploadError::http(reply->status,
                                              QStringLiteral("POST /gs/v3/creations/link: ") +
                                                  upload_service_detail::refusalReason(reply->status, reply->body))};
    }
    const auto parsed = json::parse(reply->body, true);
    if (!parsed)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};

    const auto address = findStringValue(kUploadURLKeys, *parsed);
    // Strict mode makes a malformed address invalid instead of repairing it. A missing address
    // becomes an empty QUrl, which is invalid too, so the check below covers both.
    const QUrl uploadURL = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    const QString scheme = uploadURL.scheme().toLower();
    if (!uploadURL.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return Err{LumoraUploadError::missingUploadURL()};
    const auto key = findStringValue(kUploadKeyKeys, *parsed);
    if (!key || key->isEmpty())
        co_return Err{LumoraUploadError::missingUploadKey()};
    // The signature is optional here: it stays empty when the reply has none, while a missing or
    // empty key has already ended the flow.
    co_return UploadLink{uploadURL, *key, findStringValue({QStringLiteral("signature")}, *parsed), reply->clockReading()};
}

// Gives a value only when the address lists the asked header as signed and that header is
// content-type. A signed list of "content-type%3Bhost" decodes to "content-type;host" and yields
// the preferred type, or image/jpeg without one; asking for "host" yields nothing.
std::optional<QString> LumoraUploadService::signedHeaderValue(const QString &name, const QUrl &url,
                                                              const std::optional<QString> &preferredContentType)
{
    if (!url.isValid())
        return std::nullopt;
    const QString wanted = name.toLower();
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (item.first.toLower() != QLatin1String("x-amz-signedheaders"))
            continue;
        for (const QString &piece : item.second.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (piece.toLower() == wanted && wanted == QLatin1String("content-type"))
                return preferredContentType.value_or(QStringLiteral("image/jpeg"));
        }
    }
    return std::nullopt;
}

QCoro::Task<LumoraUploadService::Outcome<void>> LumoraUploadService::putBinary(QByteArray data, QUrl url, int width,
                                                                              int height, QString contentType,
                                                                              std::function<void(double)> onProgress,
                                                                              CancellationToken cancel) const
{
    // The presigned address carries the authority: no Authorization, Origin or Referer here.
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    request.body = std::move(data);
    request.timeout = 300s;
    request.totalTimeout = 900s;
    request.redirects = RedirectMode::Manual;
    // The type sent has to match the one the address was signed for, or storage refuses the
    // signature. A ZIP goes out as application/zip whether or not the address signs the header,
    // because contentType is both the preferred value and the fallback.
    request.header("Content-Type",
                   signedHeaderValue(QStringLiteral("content-type"), url, contentType).value_or(contentType).toUtf8())
        .header("x-amz-meta-imagewidth", QByteArray::number(width))
        .header("x-amz-meta-imageheight", QByteArray::number(height));
    return putFlow(std::move(request), std::move(onProgress), std::move(cancel));
}

// Sends the request until it succeeds, fails for good or is cancelled. Each attempt has its own
// progress object and timer.
QCoro::Task<LumoraUploadService::Outcome<void>> LumoraUploadService::putFlow(HttpRequest request,
                                                                            std::function<void(double)> onProgress,
                                                                            CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return Err{LumoraUploadError::cancelled()};
    const auto notify = [&onProgress](double fraction) {
        if (onProgress)
            onProgress(fraction);
    };

    for (int attempt = 1;; ++attempt) {
        // Shared by the HTTP callback and the timer, and new for each attempt, so a late callback
        // of a failed attempt cannot disturb the progress of the next.
        auto progress = std::make_shared<TransferProgress>();
        // The send consumes its request, so the original is kept whole for a retry.
        HttpRequest attemptRequest = request;
        attemptRequest.uploadProgress = [progress](qint64 sent, qint64 total) {
            progress->fraction.store(std::clamp(double(sent) / double(total), 0.0, 1.0));
        };
        // Progress is sampled, so a fast link never floods the receiver: the latest value wins.
        QTimer poller;
        poller.setInterval(100ms);
        // Capturing notify by reference holds because the timer is local to the attempt and is
        // destroyed before notify.
        QObject::connect(&poller, &QTimer::timeout, [progress, &notify] { notify(progress->fraction.load()); });
        poller.start();
        // A retry starts from 0 again, so the receiver must accept progress that moves back.
        notify(0);
        // A running attempt is not aborted by cancellation; it is only not retried.
        const HttpResponse response = co_await HttpClient::send(std::move(attemptRequest));
        // Stopped before the outcome is handled, so no older sample can follow the final 1.0.
        poller.stop();

        LumoraUploadError error;
        if (response.isTransportFailure()) {
            error = LumoraUploadError::transport(response.failure, response.failureDescription);
        } else if (response.status == 0) {
            error = LumoraUploadError::invalidResponse(QStringLiteral("Respons storage bukan HTTP."));
        } else if (response.status >= 200 && response.status <= 299) {
            notify(1.0);
            co_return {};
        } else {
            error = LumoraUploadError::http(response.status, QStringLiteral("Upload ke storage ditolak."));
        }

        // Tested after the failure is known: a cancelled upload whose attempt failed returns that
        // failure, not a cancellation. An error that is not transient ends the loop on the first
        // attempt.
        if (attempt >= kAttempts || cancel.isCancelled() || !isTransientNetworkFailure(error))
            co_return Err{error};
        // The sleep ends early with false when cancelled.
        if (!co_await Clock::current().sleep(std::chrono::milliseconds(attempt * 700), cancel))
            co_return Err{LumoraUploadError::cancelled()};
        if (cancel.isCancelled())
            co_return Err{LumoraUploadError::cancelled()};
    }
}

} // namespace trovara
