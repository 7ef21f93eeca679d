#pragma once

#include "core/common/http_client.h"

#include <QString>

namespace trovara {

// Failures of the hi-res engine. Their descriptions are request messages and are compared with
// stored messages character for character, so they stay exactly as written here.
struct HiResUploadError
{
    enum class Kind {
        http,
        uploadFailed,
        notLoggedIn,
        invalidContentID,
        originalNotFound,
        unsupportedFile,
        unreadableImage,
        missingDimensions,
        invalidResendResponse,
        expiredUploadLink,
        lutProcessingFailed,
        // A transport failure, passed on with its own text.
        transport,
        // Another component's failure (the watermark renderer), passed on with its own text.
        other,
    };

    Kind kind = Kind::other;
    int status = 0;
    QString message;
    HttpFailure failure = HttpFailure::None;

    static HiResUploadError http(int status, QString message) { return {Kind::http, status, std::move(message)}; }
    static HiResUploadError uploadFailed(int status, QString message)
    {
        return {Kind::uploadFailed, status, std::move(message)};
    }
    static HiResUploadError of(Kind kind) { return {kind, 0, {}}; }
    static HiResUploadError transport(const HttpResponse &response)
    {
        return {Kind::transport, 0, response.failureDescription, response.failure};
    }
    static HiResUploadError other(QString description) { return {Kind::other, 0, std::move(description)}; }

    bool isCancellation() const { return kind == Kind::transport && failure == HttpFailure::Cancelled; }

    QString errorDescription() const;
    static QString description(Kind kind) { return of(kind).errorDescription(); }

    bool operator==(const HiResUploadError &) const = default;
};

} // namespace trovara
