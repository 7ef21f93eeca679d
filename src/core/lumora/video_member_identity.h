#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace trovara {

// Who Lumora says owns the access token, before a video is registered to it.
struct VideoAuthIdentity
{
    std::optional<QString> memberID;
    std::optional<QString> creatorID;
    // What the token's payload claims; its signature is not checked.
    std::optional<QString> tokenSubject;

    bool operator==(const VideoAuthIdentity &) const = default;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The member check and the browser headers of the video calls.
class VideoMemberIdentity
{
public:
    // Fails only when the profile request itself fails.
    static QCoro::Task<LumoraUploadService::Outcome<VideoAuthIdentity>> fetchVideoAuthIdentity(
        LumoraUploadService service, QString accessToken, CancellationToken cancel = CancellationToken::none());
    // The identity from a profile reply of that status and body.
    static VideoAuthIdentity identityFromProfile(int status, const QByteArray &body, const QString &accessToken);

    static std::optional<QString> jwtSubject(const QString &token);

    // "x-unique-id" (created once per installation) and the Canopy's coordinates when it has them.
    static HeaderList videoBrowserHeaders(const QString &locationJSON);

    // The archive checksum and the prepared signature, without blanks and repeats.
    static QStringList signatureCandidates(const QString &zipMD5, const QString &preparedSignature);
};

} // namespace trovara
