// The video routes of the fake marketplace: video link, video registration, creation list and
// creation details.
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "lumora/fake_lumora_video.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace trovara::test {

namespace {

// Both ends of an upload rely on this prefix: registration strips it from a content address to get
// the storage key back, so "/storage/videos/a1/1.zip" gives "videos/a1/1.zip".
const QString kStoragePrefix = QStringLiteral("/storage/");
const QString kMediaBase = QStringLiteral("https://cdn.lumora.example");

FakeReply problem(int status, const QString &message)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

// Builds the fields that the creation list and the details reply share, so both describe a video
// alike. The two preview links are left out until `processed`; a client has to treat their absence
// as "not ready yet".
QJsonObject listItem(const FakeLumoraVideos::Video &video, bool processed)
{
    QJsonObject item{{QStringLiteral("content_id"), video.contentID},
                     {QStringLiteral("creation_id"), video.creationID},
                     {QStringLiteral("file_id"), video.fileID},
                     {QStringLiteral("title"), video.title},
                     {QStringLiteral("content_type"), QStringLiteral("video")}};
    // An unknown time leaves the key out instead of writing an empty one. The text is UTC with
    // milliseconds, the same form the list route parses for photos.
    if (video.createdAt)
        item.insert(QStringLiteral("created_at"), video.createdAt->toUTC().toString(Qt::ISODateWithMs));
    if (processed) {
        item.insert(QStringLiteral("url"), QString(kMediaBase + QStringLiteral("/thumbs/") + video.contentID + QStringLiteral(".jpg")));
        item.insert(QStringLiteral("video_url"),
                    QString(kMediaBase + QStringLiteral("/hls/") + video.contentID + QStringLiteral("/index.m3u8")));
    }
    return item;
}

} // namespace

// Replaces what is left of an earlier script instead of adding to it. Entries are then used up
// from the front, one for each registration that passes its checks.
void FakeLumoraVideos::scriptRegistrations(QList<Registration> script)
{
    QMutexLocker lock(&m_mutex);
    m_script = std::move(script);
}

QList<FakeLumoraVideos::Video> FakeLumoraVideos::videos() const
{
    QMutexLocker lock(&m_mutex);
    return m_videos;
}

// The video goes to the front whatever its `createdAt` says, so the caller adds videos oldest
// first to keep the list's order true.
void FakeLumoraVideos::addListed(const Video &video)
{
    QMutexLocker lock(&m_mutex);
    m_videos.prepend(video);
}

// Keys and video identifiers draw on one counter, so their numbers skip: on a fresh fake the first
// link gets "videos/<account>/1.zip" and the video registered next becomes "vc-2".
QString FakeLumoraVideos::newKey(const QString &accountID)
{
    QMutexLocker lock(&m_mutex);
    return QStringLiteral("videos/%1/%2.zip").arg(accountID).arg(m_next++);
}

void FakeLumoraVideos::rememberLink(const QString &key, const QString &signature, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    m_links.insert(key, {signature, size});
}

// Hands out a copy, because the lock ends with this call and another thread may change the hash
// right after.
std::optional<QPair<QString, qint64>> FakeLumoraVideos::link(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_links.constFind(key);
    if (it == m_links.constEnd())
        return std::nullopt;
    return *it;
}

// Taking an entry also removes it, so a script of two outcomes shapes two registrations and the
// third falls back to `created`.
FakeLumoraVideos::Registration FakeLumoraVideos::nextRegistration()
{
    QMutexLocker lock(&m_mutex);
    return m_script.isEmpty() ? Registration::created : m_script.takeFirst();
}

// The clock is called while the lock is held, and the mutex is not recursive: a `now` that calls a
// locking method of this object would hang. The caller gets a copy, while the stored video starts
// with no details polls.
FakeLumoraVideos::Video FakeLumoraVideos::addVideo(const QString &title, const QString &memberID,
                                                   const QJsonObject &registration)
{
    QMutexLocker lock(&m_mutex);
    const int n = m_next++;
    Video video{QStringLiteral("vc-%1").arg(n), QStringLiteral("cr-v%1").arg(n), QStringLiteral("fi-v%1").arg(n), title,
                memberID, 0, registration, now()};
    m_videos.prepend(video);
    return video;
}

// Counts first and copies afterwards, so the returned video already includes this poll. With
// `pollsUntilProcessed` at 2, the first call returns a count of 1 (still processing) and the
// second a count of 2 (processed).
std::optional<FakeLumoraVideos::Video> FakeLumoraVideos::poll(const QString &contentID)
{
    QMutexLocker lock(&m_mutex);
    for (Video &video : m_videos) {
        if (video.contentID == contentID) {
            ++video.detailPolls;
            return video;
        }
    }
    return std::nullopt;
}

// The handlers capture shared pointers and plain values by copy, so they do not depend on the
// locals here. The account identifier and the storage address are read once at this point; a later
// change to either does not reach the routes.
void FakeLumora::installVideoRoutes()
{
    FakePeer &api = *m_api;
    std::shared_ptr<FakeLumoraUploads> uploads = m_uploads;
    std::shared_ptr<FakeLumoraVideos> videos = m_videos;
    const std::shared_ptr<FakeLumoraToken> token = m_token;
    const QString accountID = account.value(QStringLiteral("id")).toString();
    const QString storageBase = api.url().toString();
    const auto unauthorised = problem(401, QStringLiteral("Unauthorized"));
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));

    // Checks the request, then issues a key and records the promised signature and size under it.
    // Registration later holds the upload to those two values.
    api.onHandler("POST", QStringLiteral("/gs/v3/creations/videos/link"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject body = r.json();
        const QJsonObject video = body.value(QStringLiteral("video")).toObject();
        const QString signature = body.value(QStringLiteral("signature")).toString();
        // A missing or non-numeric field reads as 0 or as empty text, so these tests catch absent
        // values along with wrong ones. The signature has to be 32 lower-case hex digits.
        if (video.value(QStringLiteral("extension")).toString() != QLatin1String("zip")
            || video.value(QStringLiteral("width")).toInt() <= 0 || video.value(QStringLiteral("size")).toInteger() <= 0
            || !md5.match(signature).hasMatch())
            return problem(400, QStringLiteral("video tidak valid"));
        // The limit itself is allowed: with the default, 1440 passes and 1441 is refused with "lte
        // 1440". It is read on each request, so a test can change it between calls.
        if (video.value(QStringLiteral("height")).toInt() > videos->maxHeight)
            return problem(400, QStringLiteral("video.height must be lte %1").arg(videos->maxHeight));
        if (video.value(QStringLiteral("duration")).toInt() > videos->maxDurationMs)
            return problem(400, QStringLiteral("video.duration must be lte %1").arg(videos->maxDurationMs));
        const QString key = videos->newKey(accountID);
        videos->rememberLink(key, signature, video.value(QStringLiteral("size")).toInteger());
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"),
                                                 QJsonObject{{QStringLiteral("video_link"), uploads->presignedURL(storageBase, key)},
                                                             {QStringLiteral("key"), key}}}})
            .withHeader("Date", FakeLumoraUploads::httpDate(videos->now()));
    });

    // Accepts a video only if a link was issued for its key, the object has reached storage, and
    // the sizes and signature agree. Only after that does the scripted outcome decide what is made
    // and what is answered.
    api.onHandler("POST", QStringLiteral("/gs/v2/creations/videos"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject body = r.json();
        const QString path = QUrl(body.value(QStringLiteral("content")).toString()).path();
        // The query with its signature is already gone, since only the path is used. An address
        // outside the storage gives an empty key, which `newKey` never issues, so it ends in the
        // 422 below.
        const QString key = path.startsWith(kStoragePrefix) ? path.mid(kStoragePrefix.size()) : QString();
        const auto issued = videos->link(key);
        const auto stored = uploads->object(key);
        if (!issued || !stored)
            return problem(422, QStringLiteral("content tidak ditemukan di storage"));
        // Three sizes have to agree: the one declared for the link, the one stored and the one
        // registered. If the link was asked for 1000 bytes and 900 arrived, registering either
        // number fails.
        if (stored->size != body.value(QStringLiteral("size")).toInteger() || issued->second != stored->size)
            return problem(422, QStringLiteral("size tidak cocok dengan file di storage"));
        if (issued->first != body.value(QStringLiteral("signature")).toString())
            return problem(422, QStringLiteral("signature tidak cocok dengan video link"));
        // The exif field is text that itself holds JSON. Empty or malformed text parses to a null
        // document and is refused, while "{}" is enough to pass.
        if (body.value(QStringLiteral("currency_id")).toString().isEmpty()
            || body.value(QStringLiteral("tag_ids")).toArray().isEmpty()
            || QJsonDocument::fromJson(body.value(QStringLiteral("exif")).toString().toUtf8()).isNull())
            return problem(422, QStringLiteral("currency_id, tag_ids dan exif wajib diisi"));
        // The script advances only here, after every check, so a refused registration does not use
        // up an outcome meant for a valid one.
        const auto outcome = videos->nextRegistration();
        const auto gatewayTimeout = FakeReply::raw(504, "<html><body>504 Gateway Time-out</body></html>", "text/html");
        // This return has to stay ahead of `addVideo`: here nothing is made, while the other 504
        // comes after the video is listed. A client sees the same reply in both cases and can tell
        // them apart only by looking at the creations.
        if (outcome == FakeLumoraVideos::Registration::gatewayTimeout)
            return gatewayTimeout;
        const auto video = videos->addVideo(body.value(QStringLiteral("title")).toString(), accountID, body);
        if (outcome == FakeLumoraVideos::Registration::createdBehindGatewayTimeout)
            return gatewayTimeout;
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"),
                                                 QJsonObject{{QStringLiteral("content_id"), video.contentID},
                                                             {QStringLiteral("creation_id"), video.creationID},
                                                             {QStringLiteral("file_id"), video.fileID}}}});
    });

    api.onHandler("GET", QStringLiteral("/gs/v5/creations"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const int pageSize = uploads->listingPageSize;
        // A set page size overrides the request's limit. Otherwise a missing, unreadable or
        // negative limit becomes 1, so a page can hold at least one item.
        const int limit = pageSize > 0 ? pageSize : std::max(r.query.queryItemValue(QStringLiteral("limit")).toInt(), 1);
        const int page = uploads->listingIgnoresPage ? 1 : std::max(r.query.queryItemValue(QStringLiteral("page")).toInt(), 1);
        // Videos and photos together, newest first (an item without a time keeps its place before
        // the other side's); pages of `limit`. Without videos only the page asked for is built, so a
        // long list costs the fake no more per page than a short one.
        const auto allVideos = videos->videos();
        const QList<QJsonObject> photos = uploads->listedPhotos();
        const qsizetype listed = allVideos.size() + photos.size();
        // Widened before multiplying so that a large page number does not overflow an int. Page 3
        // with a limit of 20 starts at position 40.
        const qsizetype first = qsizetype(page - 1) * limit;
        const auto photoTime = [](const QJsonObject &photo) {
            return QDateTime::fromString(photo.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        };
        QJsonArray items;
        // `i` is the position in the merged list, and `v` and `p` are the next video and photo; `v
        // + p` equals `i` throughout. With videos present the merge has to run from 0, because
        // what stands at `first` depends on all choices before it. A page past the end comes out
        // empty.
        for (qsizetype i = allVideos.isEmpty() ? first : 0, v = 0, p = allVideos.isEmpty() ? first : 0;
             i < listed && items.size() < limit; ++i) {
            // On equal times the video goes first, and a missing time on either side also picks
            // the video. Once the videos run out this is false, and the invariant on `i`
            // guarantees that a photo is left.
            const bool video = v < allVideos.size()
                               && (p >= photos.size() || !allVideos.at(v).createdAt || !photoTime(photos.at(p)).isValid()
                                   || *allVideos.at(v).createdAt >= photoTime(photos.at(p)));
            QJsonObject item = video ? listItem(allVideos.at(v), videos->isProcessed(allVideos.at(v))) : photos.at(p);
            video ? ++v : ++p;
            if (i < first)
                continue;
            // Times are removed only after the merge has used them, so the order stays newest
            // first even when the reply no longer shows why.
            if (videos->listsNoCreationTimes || uploads->listsNoCreationTimes)
                item.remove(QStringLiteral("created_at"));
            if (uploads->listsNoSizes)
                item.remove(QStringLiteral("size"));
            // The random number is written as 16 hex digits padded with zeros, so the link keeps
            // its length while its text changes between requests.
            if (uploads->listingSignsLinks) {
                const QString id = item.value(QStringLiteral("content_id")).toString();
                item.insert(QStringLiteral("thumbnail_url"),
                            QStringLiteral("https://cdn.lumora.example/thumbs/%1.jpg?X-Amz-Signature=%2")
                                .arg(id)
                                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
            }
            items.append(item);
        }
        // The total counts the whole merged list, not this page, and the page number is the one
        // served: 1 when paging is ignored, whatever was asked.
        QJsonObject data{{QStringLiteral("items"), items}, {QStringLiteral("page"), page}};
        if (!uploads->listingHidesTotal)
            data.insert(QStringLiteral("total"), listed);
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), data}})
            .withHeader("Date", FakeLumoraUploads::httpDate(videos->now()));
    });

    // Asking for details is what moves a video towards processed; listing it does not. With the
    // default of 2 polls, the first reply says "processing" without preview links and the second
    // says "processed" with them.
    api.onHandler("GET", QStringLiteral("/gs/v4/creations/details"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const auto video = videos->poll(r.query.queryItemValue(QStringLiteral("content_id")));
        if (!video)
            return problem(404, QStringLiteral("creation tidak ditemukan"));
        const bool processed = videos->isProcessed(*video);
        QJsonObject result = listItem(*video, processed);
        result.insert(QStringLiteral("member_id"), video->memberID);
        result.insert(QStringLiteral("robofind_status"), processed ? QStringLiteral("processed") : QStringLiteral("processing"));
        result.insert(QStringLiteral("is_robofind_done"), processed);
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("result"), result}}}});
    });
}

} // namespace trovara::test
