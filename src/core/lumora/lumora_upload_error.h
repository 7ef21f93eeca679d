#pragma once

#include "core/common/http_client.h"

#include <QString>

namespace trovara {

// Failures of one marketplace upload, with the text the queue shows for the item.
struct LumoraUploadError
{
    enum class Kind {
        http,
        invalidResponse,
        videoIdentityMismatch,
        network,
        invalidFile,
        imageReadFailed,
        missingLocation,
        missingCurrency,
        missingUploadURL,
        missingUploadKey,
        // A storage transfer's own transport failure, passed on with its text unchanged.
        transport,
        // The caller cancelled the upload.
        cancelled,
        // A failure of another component (LUT reader, watermark renderer), passed on unchanged.
        other,
        // A registration went out and no reply told what became of it; `message` says why and
        // that the file may already be on the Canopy.
        unsettledRegistration,
        // Lumora refused the session's token, and a renewed one too (or none could be had).
        sessionRejected,
    };

    Kind kind = Kind::invalidResponse;
    int status = 0;
    QString message;
    QString expected;
    QString actual;
    HttpFailure failure = HttpFailure::None;
    // A `network` failure the transport knows left nothing at Lumora: the call was never sent.
    bool nothingSent = false;

    static LumoraUploadError http(int status, QString message) { return {Kind::http, status, std::move(message)}; }
    static LumoraUploadError invalidResponse(QString message) { return {Kind::invalidResponse, 0, std::move(message)}; }
    static LumoraUploadError videoIdentityMismatch(QString expected, QString actual)
    {
        return {Kind::videoIdentityMismatch, 0, {}, std::move(expected), std::move(actual)};
    }
    static LumoraUploadError network(QString message, bool nothingSent = false)
    {
        return {Kind::network, 0, std::move(message), {}, {}, HttpFailure::None, nothingSent};
    }
    static LumoraUploadError invalidFile() { return {Kind::invalidFile}; }
    static LumoraUploadError imageReadFailed() { return {Kind::imageReadFailed}; }
    static LumoraUploadError missingLocation() { return {Kind::missingLocation}; }
    static LumoraUploadError missingCurrency() { return {Kind::missingCurrency}; }
    static LumoraUploadError missingUploadURL() { return {Kind::missingUploadURL}; }
    static LumoraUploadError missingUploadKey() { return {Kind::missingUploadKey}; }
    static LumoraUploadError transport(HttpFailure failure, QString description)
    {
        return {Kind::transport, 0, std::move(description), {}, {}, failure};
    }
    static LumoraUploadError cancelled() { return {Kind::cancelled}; }
    static LumoraUploadError other(QString description) { return {Kind::other, 0, std::move(description)}; }
    static LumoraUploadError unsettledRegistration(QString description)
    {
        return {Kind::unsettledRegistration, 0, std::move(description)};
    }
    static LumoraUploadError sessionRejected() { return {Kind::sessionRejected}; }

    QString errorDescription() const;
    bool operator==(const LumoraUploadError &) const = default;
};

} // namespace trovara
