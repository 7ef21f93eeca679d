#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/http_client.h"
#include "core/common/result.h"
#include "core/hires/hi_res_upload_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// What Lumora is told about the file that will be uploaded for a resend.
struct HiResContentDescriptor
{
    qint64 size = 0;
    qint64 height = 0;
    qint64 width = 0;
    QString extension;

    QJsonObject toJson() const;
    bool operator==(const HiResContentDescriptor &) const = default;
};

// Body of the resend-link request.
struct HiResResendLinkBody
{
    HiResContentDescriptor content;
    QString contentID;

    QByteArray toJson() const;
};

// Reply of the resend-link request: "result"."resend_link" is required; "message" is read and unused.
struct HiResResendLinkResponse
{
    QString resendLink;
    std::optional<QString> message;

    static std::optional<HiResResendLinkResponse> fromJson(const QByteArray &body);
};

// Body of the resend confirmation: the stored object's address (no query, no fragment), the
// trimmed content ID and what was uploaded.
struct HiResFinalizeResendBody
{
    QString content;
    QString contentID;
    qint64 height = 0;
    qint64 size = 0;
    qint64 width = 0;

    QByteArray toJson() const;
};

// Lumora's resend protocol: the resend link, the storage upload to it and the confirmation.
// Stateless; every call builds its own request and none is retried here.
class LumoraHiResTransport
{
public:
    std::chrono::milliseconds timeout{60'000};

    // The https link to upload the original to.
    QCoro::Task<Result<QUrl, HiResUploadError>> requestResendLink(QString contentID, HiResContentDescriptor metadata,
                                                                  QString accessToken,
                                                                  CancellationToken cancel = CancellationToken::none()) const;
    // Puts the bytes to the pre-signed link; the link carries its own authorisation.
    QCoro::Task<Result<void, HiResUploadError>> uploadOriginal(QByteArray fileData, qint64 width, qint64 height,
                                                               QString contentType, QUrl resendURL,
                                                               CancellationToken cancel = CancellationToken::none()) const;
    // Tells Lumora the original is in place. Any 2xx answer counts, whatever its body.
    QCoro::Task<Result<void, HiResUploadError>> finalizeResend(QString contentID, QUrl resendURL, qint64 size,
                                                               qint64 width, qint64 height, QString accessToken,
                                                               CancellationToken cancel = CancellationToken::none()) const;

    // The link without its query and fragment: the storage signature never leaves the program.
    static QString objectURLString(const QUrl &url);
    // An error body fit for a message: at most 500 characters.
    static QString safeMessage(const QByteArray &body);

private:
    // A JSON POST to Lumora with the bearer token; never redirected, never resent.
    HttpRequest lumoraPost(const QUrl &url, QByteArray body, const QString &accessToken, CancellationToken cancel) const;
};

} // namespace trovara
