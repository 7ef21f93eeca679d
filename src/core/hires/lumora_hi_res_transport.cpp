/*
 * Carries out a resend as three separate requests: ask Lumora for an upload link, PUT the
 * original's bytes to it, then confirm to Lumora which object was stored. The caller runs them in
 * that order and hands the link from the first step to the other two; nothing here remembers a
 * step or checks that the one before it succeeded. Each step ends in a Result, with a transport
 * failure tested before the HTTP status. Small structs build and read the JSON, and both Lumora
 * calls share one request builder.
 */
#include "core/hires/lumora_hi_res_transport.h"

#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/lumora/api_config.h"

#include <QJsonDocument>
#include <QStringConverter>
#include <QTextBoundaryFinder>

namespace trovara {

QJsonObject HiResContentDescriptor::toJson() const
{
    return QJsonObject{{QStringLiteral("size"), size},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("extension"), extension}};
}

QByteArray HiResResendLinkBody::toJson() const
{
    return json::compact(QJsonObject{{QStringLiteral("content"), content.toJson()}, {QStringLiteral("content_id"), contentID}});
}

// Gives none unless the body is a JSON object whose "result" is an object with a text
// "resend_link". An empty link text still passes here; requestResendLink turns it down when it
// checks the URL.
std::optional<HiResResendLinkResponse> HiResResendLinkResponse::fromJson(const QByteArray &body)
{
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue link = result.toObject().value(QStringLiteral("resend_link"));
    if (!link.isString())
        return std::nullopt;
    HiResResendLinkResponse out;
    out.resendLink = link.toString();
    const QJsonValue message = object.value(QStringLiteral("message"));
    // A missing or null message is accepted, but one of another type, such as the number 5,
    // rejects the whole reply even though the link was readable.
    if (message.isString())
        out.message = message.toString();
    else if (!message.isUndefined() && !message.isNull())
        return std::nullopt;
    return out;
}

QByteArray HiResFinalizeResendBody::toJson() const
{
    return json::compact(QJsonObject{{QStringLiteral("content"), content},
                                     {QStringLiteral("content_id"), contentID},
                                     {QStringLiteral("height"), height},
                                     {QStringLiteral("size"), size},
                                     {QStringLiteral("width"), width}});
}

HttpRequest LumoraHiResTransport::lumoraPost(const QUrl &url, QByteArray body, const QString &accessToken,
                                              CancellationToken cancel) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = timeout;
    request.redirects = RedirectMode::Manual;
    request.cancel = std::move(cancel);
    request.header("Content-Type", "application/json");
    request.header("Accept", "application/json, text/plain, */*");
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    request.body = std::move(body);
    return request;
}

QString LumoraHiResTransport::objectURLString(const QUrl &url)
{
    // An invalid URL is written out unadjusted. For a valid one, a path and query such as /a
    // b.jpg?sig=1#x end as /a%20b.jpg, still percent-encoded.
    if (!url.isValid())
        return url.toString(QUrl::FullyEncoded);
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString LumoraHiResTransport::safeMessage(const QByteArray &body)
{
    if (body.isEmpty())
        return QStringLiteral("Tidak ada detail dari server.");
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held for a next call. The decoding runs when its result is assigned to the QString, so
    // hasError() has to be asked after that.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text = QStringLiteral("Respons server tidak dapat dibaca.");
    // 500 user-perceived characters, not code units.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    // Each pass moves to the end of one more grapheme. An emoji of two UTF-16 units counts once,
    // so a text of 600 of them is cut at position 1000 and no surrogate pair is split. A text of
    // exactly 500 leaves position at its end and comes back whole.
    while (count < 500 && boundaries.toNextBoundary() != -1) {
        position = boundaries.position();
        ++count;
    }
    return count < 500 ? text : text.left(position);
}

QCoro::Task<Result<QUrl, HiResUploadError>> LumoraHiResTransport::requestResendLink(QString contentID,
                                                                                    HiResContentDescriptor metadata,
                                                                                    QString accessToken,
                                                                                    CancellationToken cancel) const
{
    // The trimmed ID is what gets checked, sent and logged. finalizeResend trims the same way, so
    // both requests name the same content.
    const QString trimmed = json::trimmed(contentID);
    if (trimmed.isEmpty())
        co_return Err{HiResUploadError::of(HiResUploadError::Kind::invalidContentID)};
    HttpRequest request = lumoraPost(APIConfig::creationsResendLinkURL(), HiResResendLinkBody{metadata, trimmed}.toJson(),
                                     accessToken, cancel);
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] POST /gs/v2/creations/resend/link content_id=") + trimmed);
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return Err{HiResUploadError::transport(response)};
    // Only the size of the reply is logged, because its body holds the pre-signed link, which is
    // enough to upload with.
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] resend/link HTTP ") + QString::number(response.status)
                                + QStringLiteral(", bytes=") + QString::number(response.body.size()));
    if (!response.isSuccess())
        co_return Err{HiResUploadError::http(response.status, safeMessage(response.body))};
    const auto reply = HiResResendLinkResponse::fromJson(response.body);
    if (!reply)
        co_return Err{HiResUploadError::of(HiResUploadError::Kind::invalidResendResponse)};
    // StrictMode refuses malformed text instead of repairing it. QUrl lower-cases the scheme, so a
    // link starting with "HTTPS:" would pass the scheme test; the test on the raw text rejects it,
    // since it demands a lower-case "https:" at the very first character.
    const QUrl link(reply->resendLink, QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QLatin1String("https") || link.host().isEmpty()
        || !reply->resendLink.startsWith(QLatin1String("https:")))
        co_return Err{HiResUploadError::of(HiResUploadError::Kind::invalidResendResponse)};
    co_return link;
}

QCoro::Task<Result<void, HiResUploadError>> LumoraHiResTransport::uploadOriginal(QByteArray fileData, qint64 width,
                                                                                 qint64 height, QString contentType,
                                                                                 QUrl resendURL,
                                                                                 CancellationToken cancel) const
{
    // Taken before fileData is moved into the request body; read afterwards, the size in the log
    // line could no longer be relied on.
    const qint64 size = fileData.size();
    HttpRequest request;
    request.method = "PUT";
    request.url = resendURL;
    request.timeout = timeout;
    request.redirects = RedirectMode::Manual;
    request.cancel = cancel;
    request.header("Content-Type", contentType.toUtf8());
    request.header("x-amz-meta-imageheight", QByteArray::number(height));
    request.header("x-amz-meta-imagewidth", QByteArray::number(width));
    request.body = std::move(fileData);
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] PUT S3 size=") + QString::number(size) + QLatin1Char(' ')
                                + QString::number(width) + QLatin1Char('x') + QString::number(height));
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return Err{HiResUploadError::transport(response)};
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] S3 PUT HTTP ") + QString::number(response.status)
                                + QStringLiteral(", bytes=") + QString::number(response.body.size()));
    if (response.isSuccess())
        co_return Result<void, HiResUploadError>();
    // S3 answers 403 when a pre-signed link has run out, so this status gets its own kind and the
    // caller can tell that a new link from requestResendLink is needed. Other failures keep their
    // status and a shortened body.
    if (response.status == 403)
        co_return Err{HiResUploadError::of(HiResUploadError::Kind::expiredUploadLink)};
    co_return Err{HiResUploadError::uploadFailed(response.status, safeMessage(response.body))};
}

QCoro::Task<Result<void, HiResUploadError>> LumoraHiResTransport::finalizeResend(QString contentID, QUrl resendURL,
                                                                                 qint64 size, qint64 width, qint64 height,
                                                                                 QString accessToken,
                                                                                 CancellationToken cancel) const
{
    const QString trimmed = json::trimmed(contentID);
    if (trimmed.isEmpty())
        co_return Err{HiResUploadError::of(HiResUploadError::Kind::invalidContentID)};
    // The struct is filled by position in its own order, height, size, width, which differs from
    // this method's parameters, size, width, height. All three are qint64, so a swapped pair would
    // compile and report wrong figures.
    const QByteArray body = HiResFinalizeResendBody{objectURLString(resendURL), trimmed, height, size, width}.toJson();
    HttpRequest request = lumoraPost(APIConfig::creationsResendURL(), body, accessToken, cancel);
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] POST /gs/v2/creations/resend content_id=") + trimmed
                                + QStringLiteral(" size=") + QString::number(size) + QLatin1Char(' ')
                                + QString::number(width) + QLatin1Char('x') + QString::number(height));
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return Err{HiResUploadError::transport(response)};
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] resend finalize HTTP ") + QString::number(response.status)
                                + QStringLiteral(", bytes=") + QString::number(response.body.size()));
    if (!response.isSuccess())
        co_return Err{HiResUploadError::http(response.status, safeMessage(response.body))};
    co_return Result<void, HiResUploadError>();
}

} // namespace trovara
