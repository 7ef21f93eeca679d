/*
 * Obtains the web address a video archive is uploaded to, by posting the video's size, dimensions
 * and duration with a signature, one candidate at a time, until Lumora answers with a 2xx status.
 * A refusal moves on to the next candidate, while a transport error or an unusable success reply
 * ends the request. When the candidates run out and the last refusal speaks of a limit, a fixed
 * series of capped heights and durations is posted and the answers are only logged. The caller
 * then gets that last refusal, unless a cancellation is noticed between two probes.
 */
#include "core/lumora/video_link_request.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_upload_service_internal.h"
#include "core/lumora/video_member_identity.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {

using upload_service_detail::report;

// Numbers become text here because the multi-argument form of QString::arg() takes only strings.
// That form fills its markers in one pass, so a "%1" inside a logged value stays as it is.
template<typename N>
QString n(N value)
{
    return QString::number(value);
}

// Compares by value, so when both signatures are equal the label is "zip-md5".
QString sourceLabel(const QString &candidate, const QString &zipMD5)
{
    return candidate == zipMD5 ? QStringLiteral("zip-md5") : QStringLiteral("prepared-md5");
}

QByteArray linkBody(const QJsonObject &video, const QString &signature)
{
    return json::compact(QJsonObject{{QStringLiteral("video"), video}, {QStringLiteral("signature"), signature}});
}

// An empty or malformed QUrl is invalid and fails here, as does a well-formed address with another
// scheme, such as "ftp".
bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

const QList<VideoLinkRequest::BoundaryProbe> &VideoLinkRequest::boundaryProbes()
{
    // Built on the first call and shared by later ones; C++ guarantees that a local static is
    // initialised once even when threads race to it.
    static const QList<BoundaryProbe> probes = [] {
        QList<BoundaryProbe> list;
        const auto add = [&](int height, int duration) {
            list.append({QStringLiteral("height-%1-duration-%2").arg(height).arg(duration), height, duration});
        };
        // The first two probes differ only in height, the following ones keep 1080 and vary the
        // duration, so a changed answer points at one bound. The steps get finer towards 12500 ms.
        add(1080, 4000);
        add(1440, 4000);
        for (int duration : {8000, 9000, 10000, 11000, 12000, 12250, 12400, 12490, 12500})
            add(1080, duration);
        return list;
    }();
    return probes;
}

// The real request and the probes both build their object here, so they differ in values and not
// in shape.
QJsonObject VideoLinkRequest::videoObject(int width, int height, qint64 size, int durationMilliseconds)
{
    return QJsonObject{{QStringLiteral("extension"), QStringLiteral("zip")},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("duration"), durationMilliseconds}};
}

QJsonObject VideoLinkRequest::probeVideoObject(const VideoLinkInput &input, const BoundaryProbe &probe)
{
    // The caps only lower a value. An 810 × 1440 input under a height cap of 1080 has the ratio
    // 0.5625, which gives 607.5 and rounds to 608 × 1080; a 4000 ms clip stays at 4000 under a cap
    // of 12500. Taking the height as at least 1 keeps the division defined.
    const int height = std::min(input.height, probe.heightCap);
    const int duration = std::min(input.durationMilliseconds, probe.durationCap);
    const double ratio = double(input.width) / double(std::max(input.height, 1));
    const int width = std::max(int(std::lround(ratio * height)), 2);
    return videoObject(width, height, input.zipBytes, duration);
}

bool VideoLinkRequest::mentionsLimit(const std::optional<QString> &message, const QByteArray &reply)
{
    // A reply that is not UTF-8 comes back as a marker, which is replaced by nothing below so that
    // only the message is searched. Lower-casing the joined text lets "Height" and "LTE" match
    // too.
    const QString replyText = VideoUploadLog::utf8OrMarker(reply);
    const QString text = (message.value_or(QString()) + QLatin1Char(' ')
                          + (replyText == QLatin1String("<non-utf8>") ? QString() : replyText))
                             .toLower();
    return text.contains(QLatin1String("height")) || text.contains(QLatin1String("duration"))
           || text.contains(QLatin1String("lte"));
}

// The parameters are taken by value because a coroutine keeps its own copies across each
// suspension, whereas a reference could outlive the caller's object.
QCoro::Task<LumoraUploadService::Outcome<VideoLink>> VideoLinkRequest::requestVideoLink(
    LumoraUploadService service, VideoLinkInput input, VideoUploadLog videoLog, UploadProgressHandler onProgress,
    CancellationToken cancel)
{
    using S = VideoUploadLog;
    const QJsonObject video = videoObject(input.width, input.height, input.zipBytes, input.durationMilliseconds);
    report(onProgress, 0.20, QStringLiteral("Meminta video link Lumora"));
    const QUrl url = appendPath(service.baseURL(), APIConfig::videoCreationsLinkPath);
    const HeaderList browserHeaders = VideoMemberIdentity::videoBrowserHeaders(input.locationJSON);
    const QStringList candidates = VideoMemberIdentity::signatureCandidates(input.zipMD5, input.preparedSignature);

    // These hold the latest refusal for the code after the loop. With no candidate at all nothing
    // is posted, no limit is found, and the request fails with status 0 and "Bad Request".
    int lastStatus = 0;
    QByteArray lastReply;
    std::optional<QString> lastMessage;
    int attempt = 0;
    // The archive checksum comes first and the prepared signature second; the video object stays
    // the same and only the signature changes between attempts.
    for (const QString &candidate : candidates) {
        ++attempt;
        const QString label = sourceLabel(candidate, input.zipMD5);
        const QByteArray body = linkBody(video, candidate);
        videoLog(QStringLiteral("VIDEO LINK request attempt=%1 source=%2 signature=%3 payloadBytes=%4 endpoint=POST %5")
                     .arg(n(attempt), label, candidate, n(body.size()), APIConfig::videoCreationsLinkPath));
        videoLog(QStringLiteral("VIDEO LINK payload=") + S::utf8OrMarker(body));

        const auto started = Clock::current().monotonic();
        const auto reply = co_await service.requestWithTransientRetry(url, "POST", body, input.accessToken,
                                                                      browserHeaders, 3, cancel, LumoraReplyCaps::reply);
        // No usable HTTP answer says nothing about the signature, so the remaining candidates are
        // not tried.
        if (!reply.ok()) {
            videoLog(QStringLiteral("VIDEO LINK network/error attempt=%1 elapsed=%2s error=%3")
                         .arg(n(attempt), S::seconds(S::secondsSince(started)), reply.error().errorDescription()));
            co_return Err{reply.error()};
        }
        videoLog(QStringLiteral("VIDEO LINK response attempt=%1 HTTP=%2 elapsed=%3s bytes=%4 body=")
                     .arg(n(attempt), n(reply->status), S::seconds(S::secondsSince(started)), n(reply->body.size()))
                 + S::utf8OrMarker(reply->body, 4000));

        // Any status outside 200 to 299 counts as a refusal of this candidate. The message falls
        // back to the status reason, so a refusal leaves a text for the final error.
        if (reply->status < 200 || reply->status > 299) {
            const QString message = LumoraUploadService::safeHTTPMessage(reply->body)
                                        .value_or(LumoraUploadService::statusReason(reply->status));
            videoLog(QStringLiteral("VIDEO LINK rejected attempt=%1 HTTP=%2 message=").arg(n(attempt), n(reply->status)) + message);
            lastStatus = reply->status;
            lastReply = reply->body;
            lastMessage = message;
            continue;
        }

        videoLog(QStringLiteral("VIDEO LINK SUCCESS HTTP=%1 source=%2 responseBytes=%3")
                     .arg(n(reply->status), label, n(reply->body.size())));
        videoLog(QStringLiteral("VIDEO LINK response=") + S::utf8OrMarker(reply->body));
        // From here on the candidate has been accepted, so a reply that cannot be used fails the
        // request instead of trying the next signature.
        const auto parsed = json::parse(reply->body, true);
        if (!parsed)
            co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};
        const auto text = LumoraUploadService::findStringValue({QStringLiteral("video_link"), QStringLiteral("videoLink")}, *parsed);
        // A missing string gives an empty QUrl, and strict parsing makes a malformed one invalid
        // instead of repairing it; the check below turns both into the same error.
        const QUrl link = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
        if (!isWebURL(link))
            co_return Err{LumoraUploadError::missingUploadURL()};
        videoLog(QStringLiteral("VIDEO LINK video_link received host=%1 path=%2 queryPresent=%3")
                     .arg(link.host().isEmpty() ? QStringLiteral("nil") : link.host(), link.path(),
                          link.hasQuery() ? QStringLiteral("true") : QStringLiteral("false")));
        report(onProgress, 0.25, QStringLiteral("Mengunggah video ke storage Lumora"));
        // The accepted candidate goes back with the address, since the caller cannot otherwise
        // tell which signature succeeded.
        co_return VideoLink{link, candidate, reply->clockReading()};
    }

    const QString lastError = lastMessage.value_or(QStringLiteral("Bad Request"));
    videoLog(QStringLiteral("VIDEO LINK FAILED allAttempts=%1 lastHTTP=%2 lastError=%3 zipBytes=%4 dimensions=%5x%6 durationMs=%7")
                 .arg(n(candidates.size()), n(lastStatus), lastError, n(input.zipBytes), n(input.width), n(input.height),
                      n(input.durationMilliseconds)));

    // The probes cannot rescue the upload: even a 2xx answer to one is only logged, and its reply
    // is not searched for a link.
    if (mentionsLimit(lastMessage, lastReply)) {
        videoLog(QStringLiteral("VIDEO LIMIT DIAGNOSTIC probes=%1 mode=BOUNDARY_PROBE no-S3-upload").arg(n(boundaryProbes().size())));
        for (const BoundaryProbe &probe : boundaryProbes()) {
            // Checked before each probe, so a cancelled upload starts no further one and reports
            // the cancellation instead of the refusal.
            if (cancel.isCancelled())
                co_return Err{LumoraUploadError::cancelled()};
            const QJsonObject probeVideo = probeVideoObject(input, probe);
            // Each probe carries the prepared signature, whichever candidate was refused last, so
            // the probes differ from one another only in the video object.
            const QByteArray body = linkBody(probeVideo, input.preparedSignature);
            const auto started = Clock::current().monotonic();
            const auto reply = co_await service.request(url, "POST", body, input.accessToken, {}, 60, cancel,
                                                        LumoraReplyCaps::reply);
            const QString elapsed = S::seconds(S::secondsSince(started));
            if (!reply.ok()) {
                videoLog(QStringLiteral("VIDEO LIMIT DIAGNOSTIC name=%1 network/error elapsed=%2s error=%3")
                             .arg(probe.name, elapsed, reply.error().errorDescription()));
                // A probe that gets no answer costs one log entry; the next bound is still tried.
                continue;
            }
            // The dimensions are read back from the probe's object, so the log shows the capped
            // values that were sent, not those of the input.
            videoLog(QStringLiteral("VIDEO LIMIT DIAGNOSTIC name=%1 HTTP=%2 elapsed=%3s dimensions=%4x%5 durationMs=%6 payloadBytes=%7 body=")
                         .arg(probe.name, n(reply->status), elapsed, n(probeVideo.value(QStringLiteral("width")).toInt()),
                              n(probeVideo.value(QStringLiteral("height")).toInt()),
                              n(probeVideo.value(QStringLiteral("duration")).toInt()), n(body.size()))
                     + S::utf8OrMarker(reply->body, 4000));
            videoLog(QStringLiteral("VIDEO LIMIT DIAGNOSTIC payload=") + S::utf8OrMarker(body));
        }
    }

    videoLog(QStringLiteral("========== FAILED total=") + S::seconds(videoLog.elapsed()) + QStringLiteral("s stage=VIDEO LINK =========="));
    co_return Err{LumoraUploadError::http(lastStatus, QStringLiteral("POST /gs/v3/creations/videos/link: ") + lastError)};
}

} // namespace trovara
