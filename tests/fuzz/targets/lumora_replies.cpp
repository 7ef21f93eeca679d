// The marketplace's replies: Canopy searches, fees, upload links and registrations (read by key
// search), creation lists and details (the search of a list for a registration's creation, a walk
// of its pages, and what a list and its Date say before a video's registration), sign-in sessions and errors; and
// ffprobe's report.
#include "fuzz_target.h"

#include "core/common/json_util.h"
#include "core/lumora/canopy_reply_reader.h"
#include "core/lumora/fee_reply_reader.h"
#include "core/lumora/lumora_records.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/registered_creation_search.h"
#include "core/lumora/video_creation_waits.h"
#include "core/lumora/video_tools.h"

#include <QJsonObject>
#include <QTimeZone>

using namespace trovara;

TROVARA_FUZZ_TARGET(lumora_replies)
{
    QByteArray body = input;
    const int reader = fuzz::pick(body, 6);
    const std::optional<QJsonValue> parsed = json::parse(body, true);
    switch (reader) {
    case 0:
        if (parsed) {
            CanopyReplyReader::canopies(*parsed);
            CanopyReplyReader::total(*parsed);
            if (parsed->isObject())
                CanopyReplyReader::makeTree(parsed->toObject(), QTimeZone::utc());
        }
        CanopyReplyReader::formatEventDate(QString::fromUtf8(body), QTimeZone::utc());
        break;
    case 1:
        if (parsed && parsed->isObject())
            FeeReplyReader::parseLumoraFeeResponse(parsed->toObject(), 25000);
        break;
    case 2: {
        const QStringList keys{QStringLiteral("url"), QStringLiteral("id"), QStringLiteral("contentId")};
        if (parsed) {
            LumoraUploadService::findStringValue(keys, *parsed);
            LumoraUploadService::findCurrencyID(*parsed);
            LumoraUploadService::findCurrencyStringValue(keys, *parsed);
        }
        LumoraUploadService::safeHTTPMessage(body);
        LumoraUploadService::safeMessage(body);
        LumoraUploadService::parseEventDate(QString::fromUtf8(body));
        LumoraUploadService::isStableLumoraMediaURL(QString::fromUtf8(body));
        break;
    }
    case 3: {
        VideoCreationWaits::findLatestVideo(body, QStringLiteral("Lari Pagi"), std::nullopt);
        VideoCreationWaits::findLatestVideo(body, QStringLiteral("Lari Pagi"), QStringLiteral("c-1"));
        VideoCreationWaits::parseVideoDetails(body);
        const QDateTime sentAt = QDateTime::fromSecsSinceEpoch(1714546800, QTimeZone::utc());
        const SentRegistration sent{QJMediaKind::photo, QStringLiteral("Lari Pagi 001"), 5000,
                                    QStringLiteral("k/1.jpg"), sentAt, std::nullopt, sentAt.addSecs(-3600), 1500};
        const auto known = [](const QString &id) { return id == QLatin1String("c-0"); };
        const RecoveryGuard guard = RecoveryGuard::forRegistration(sent, known);
        // A video, with the list as the reply itself would have stood before its registration.
        const auto before = VideoCreationWaits::listedBefore({body, 200, LumoraUploadService::parseHTTPDate(body)},
                                                             QStringLiteral("Lari Pagi.mp4"));
        const SentRegistration video{
            QJMediaKind::video, QStringLiteral("Lari Pagi.mp4"), 9000, QString(), sentAt, before};
        const RecoveryGuard videoGuard = RecoveryGuard::forRegistration(video, known);
        RegisteredCreationSearch::listedTotal(body);
        if (const auto items = RegisteredCreationSearch::listedItems(body)) {
            for (const QJsonObject &item : *items) {
                RegisteredCreationSearch::adopt(item, sent, guard);
                RegisteredCreationSearch::adopt(item, video, videoGuard);
            }
        }
        // A walk over the reply as every page of the list, with another registration of the
        // photo's title out.
        RecoveryGuard shared = guard;
        shared.otherRegistrations = [video](const QString &) { return QList<SentRegistration>{video}; };
        RegisteredCreationSearch::Reading reading({{sent, shared}, {video, videoGuard}});
        for (int page = 0; page < 3 && reading.wantsMore(); ++page)
            reading.read(body);
        reading.walk();
        break;
    }
    case 4:
        LumoraSession::decode(body);
        if (parsed && parsed->isObject()) {
            LumoraAccount::fromJson(parsed->toObject());
            APIErrorResponse::fromJson(parsed->toObject());
        }
        break;
    default:
        VideoTools::parseProbe(body);
        break;
    }
}
