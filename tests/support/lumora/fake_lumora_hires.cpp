// The hi-res routes of the fake marketplace: the resend listing, the resend link and the
// confirmation. The storage behind the resend links is the upload side's presigned storage.
#include "lumora/fake_lumora_hires.h"
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"

#include "core/hires/hi_res_original_matching.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace trovara::test {

namespace {

// Plays the marketplace's side of a resend: it asks for an original, hands out an upload address
// and takes the confirmation. The routes keep their state in one FakeLumoraHiRes, whose lock
// guards the request list. A listing call first turns newly registered photos into requests and
// then returns a page. The link route signs a storage key for an open request, the program PUTs
// the file to the upload side's storage, and the confirmation checks that stored object and closes
// the request. A confirmed request stays listed until its countdown runs out.
const QString kStoragePrefix = QStringLiteral("/storage/");
const QString kMediaBase = QStringLiteral("https://cdn.lumora.example");

FakeReply problem(int status, const QString &message)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

} // namespace

void FakeLumoraHiRes::raise(Request request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(std::move(request));
}

QList<FakeLumoraHiRes::Request> FakeLumoraHiRes::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Gives a copy of the first request with this ID, so the caller can keep it while handlers change
// the list. Empty when the ID is unknown.
std::optional<FakeLumoraHiRes::Request> FakeLumoraHiRes::request(const QString &contentID) const
{
    QMutexLocker lock(&m_mutex);
    for (const Request &r : m_requests) {
        if (r.contentID == contentID)
            return r;
    }
    return std::nullopt;
}

// Drops the requests but keeps the count of seen creations and the link number. Photos already
// turned into requests are therefore not raised again, and link numbers are not reused.
void FakeLumoraHiRes::clear()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// False both for an unknown ID and for a confirmed request, so the link route answers 404 in
// either case.
bool FakeLumoraHiRes::isOpen(const QString &contentID) const
{
    QMutexLocker lock(&m_mutex);
    for (const Request &r : m_requests) {
        if (r.contentID == contentID)
            return !r.confirmed;
    }
    return false;
}

int FakeLumoraHiRes::nextLinkNumber()
{
    QMutexLocker lock(&m_mutex);
    return ++m_links;
}

// Search and update happen under one lock, so of two confirmations arriving together for one
// request, the second finds it closed and gets false.
bool FakeLumoraHiRes::confirm(const QString &contentID, const QString &object, qint64 size, qint64 width, qint64 height)
{
    QMutexLocker lock(&m_mutex);
    for (Request &r : m_requests) {
        if (r.contentID != contentID || r.confirmed)
            continue;
        r.confirmed = true;
        r.deliveredObject = object;
        r.deliveredSize = size;
        r.deliveredWidth = width;
        r.deliveredHeight = height;
        // Starts the countdown that listingPage runs. With the default of 1 the request shows in
        // one more listing; with 0 it is gone from the next one.
        r.listingsLeft = listingsBeforeProcessed;
        return true;
    }
    return false;
}

// Takes no lock itself; listingPage calls it with the lock held.
QJsonObject FakeLumoraHiRes::listItem(const Request &r)
{
    QJsonObject exif;
    // Unset EXIF values are left out of the object instead of being sent as empty strings.
    if (r.dateTimeOriginal)
        exif.insert(QStringLiteral("DateTimeOriginal"), *r.dateTimeOriginal);
    if (r.make)
        exif.insert(QStringLiteral("Make"), *r.make);
    if (r.model)
        exif.insert(QStringLiteral("Model"), *r.model);
    QJsonObject tree{{QStringLiteral("tree_id"), r.canopyID}};
    if (!r.canopyName.isEmpty())
        tree.insert(QStringLiteral("tree_name"), r.canopyName);
    // The size goes out as a string while width and height are numbers. The extension is
    // lower-cased from the file name, so IMG_7.JPG gives jpg.
    return QJsonObject{
        {QStringLiteral("content_id"), r.contentID},
        {QStringLiteral("purchase_status"), QStringLiteral("resend")},
        {QStringLiteral("file_name"), r.fileName},
        {QStringLiteral("width"), r.width},
        {QStringLiteral("height"), r.height},
        {QStringLiteral("size"), QString::number(r.size)},
        {QStringLiteral("extension"), QFileInfo(r.fileName).suffix().toLower()},
        {QStringLiteral("url"), QString(kMediaBase + QStringLiteral("/originals/") + r.contentID + QStringLiteral(".jpg"))},
        {QStringLiteral("thumbnail_url"), QString(kMediaBase + QStringLiteral("/thumbs/") + r.contentID + QStringLiteral(".jpg"))},
        {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("exif"), exif}}},
        {QStringLiteral("tree"), tree},
    };
}

QJsonObject FakeLumoraHiRes::listingPage(int page, int limit)
{
    QMutexLocker lock(&m_mutex);
    // Pointers, because the countdown below must change the stored requests. They hold only while
    // the lock keeps m_requests unchanged.
    QList<Request *> listed;
    for (Request &r : m_requests) {
        if (!r.confirmed || r.listingsLeft > 0)
            listed.append(&r);
    }
    QJsonArray items;
    // Page 3 with limit 20 starts at index 40. Values below 1 count as 1, and a page past the end
    // gives an empty list.
    const int first = (std::max(page, 1) - 1) * std::max(limit, 1);
    for (int i = first; i < listed.size() && i < first + std::max(limit, 1); ++i)
        items.append(listItem(*listed[i]));
    // A confirmed content is processed after a few more listings.
    for (Request *r : std::as_const(listed)) {
        // Runs after the items are built, so a request with one listing left still appears in this
        // reply. It covers the whole list, not just this page: fetching two pages takes two off
        // the countdown.
        if (r->confirmed)
            --r->listingsLeft;
    }
    return QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("data"), items},
                                                             {QStringLiteral("page"), page},
                                                             {QStringLiteral("limit"), limit},
                                                             {QStringLiteral("total"), int(listed.size())}}}};
}

// `number` is the creation's place counted from 1, which gives the same ph- ID that addCreation
// assigned. The caller holds the lock while this reads the originals from disk.
FakeLumoraHiRes::Request FakeLumoraHiRes::fromCreation(const QJsonObject &creation, int number,
                                                      const QJsonArray &canopies) const
{
    // A body without contents yields an empty object here, so the fields below become empty or
    // zero.
    const QJsonObject content = creation.value(QStringLiteral("contents")).toArray().at(0).toObject();
    Request r;
    r.contentID = QStringLiteral("ph-%1").arg(number);
    r.fileName = content.value(QStringLiteral("title")).toString();
    r.canopyID = creation.value(QStringLiteral("tag_ids")).toArray().at(0).toString();
    for (const QJsonValue &canopy : canopies) {
        if (canopy[QStringLiteral("tag_id")].toString() == r.canopyID)
            r.canopyName = canopy[QStringLiteral("name")].toString();
    }
    r.width = content.value(QStringLiteral("width")).toInteger();
    r.height = content.value(QStringLiteral("height")).toInteger();
    r.size = content.value(QStringLiteral("size")).toInteger();
    // The marketplace knows the camera's own metadata; the fake reads it from the original.
    const QString base = QFileInfo(r.fileName).completeBaseName();
    for (const QString &folder : originalFolders) {
        // Matches the base name with any extension, so a registered IMG_7.jpg also finds
        // IMG_7.CR2.
        const QFileInfoList candidates = QDir(folder).entryInfoList({base + QStringLiteral(".*")}, QDir::Files);
        for (const QFileInfo &candidate : candidates) {
            const HiResOriginalExif exif = readHiResOriginalExif(candidate.absoluteFilePath());
            // A file without a capture time is passed over. The first one that has it supplies all
            // three values, so they describe one file; with no such file they stay unset.
            if (exif.dateTimeOriginal) {
                r.dateTimeOriginal = exif.dateTimeOriginal;
                r.make = exif.make;
                r.model = exif.model;
                return r;
            }
        }
    }
    return r;
}

void FakeLumoraHiRes::raiseForCreations(const QList<QJsonObject> &creations, const QJsonArray &canopies)
{
    QMutexLocker lock(&m_mutex);
    // While the switch is off, creations are still marked as seen, so turning it on later raises
    // requests just for photos registered since the last resend listing.
    if (!raiseForUploads) {
        m_seenCreations = int(creations.size());
        return;
    }
    // With 3 seen and 5 in the list, indexes 3 and 4 become ph-4 and ph-5.
    for (int i = m_seenCreations; i < creations.size(); ++i)
        m_requests.append(fromCreation(creations[i], i + 1, canopies));
    m_seenCreations = int(creations.size());
}

void FakeLumora::installHiResRoutes()
{
    FakePeer &api = *m_api;
    std::shared_ptr<FakeLumoraHiRes> hiRes = m_hiRes;
    std::shared_ptr<FakeLumoraUploads> uploads = m_uploads;
    const std::shared_ptr<FakeLumoraToken> token = m_token;
    // Read once at installation. The link route builds addresses from this base and the
    // confirmation compares against it, so both must use the same value.
    const QString storageBase = api.url().toString();
    const auto unauthorised = problem(401, QStringLiteral("Unauthorized"));

    // The creations listing is shared with the video side; "resend" is the hi-res filter.
    const FakePeer::Handler others = api.routeHandler("GET", QStringLiteral("/gs/v5/creations"));
    // `others` had to be fetched before this call takes over the same route, and it answers any
    // other filter. The handler reads `canopies` through `this` at call time, so the FakeLumora
    // must outlive it.
    api.onHandler("GET", QStringLiteral("/gs/v5/creations"), [=, this](const RecordedRequest &r) {
        if (r.query.queryItemValue(QStringLiteral("filter")) != QLatin1String("resend"))
            return others ? others(r) : problem(404, QStringLiteral("not found"));
        if (!token->authorises(r))
            return unauthorised;
        // Raised before the page is built, so a photo registered a moment ago already shows in
        // this listing.
        hiRes->raiseForCreations(uploads->creations(), canopies);
        const int page = r.query.queryItemValue(QStringLiteral("page")).toInt();
        const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt();
        // A missing or non-numeric value parses as 0 and is refused here; a limit of 100 still
        // passes.
        if (page < 1 || limit < 1 || limit > 100)
            return problem(422, QStringLiteral("page dan limit tidak valid"));
        return FakeReply::json(200, hiRes->listingPage(page, limit));
    });

    api.onHandler("POST", QStringLiteral("/gs/v2/creations/resend/link"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject body = r.json();
        const QString contentID = body.value(QStringLiteral("content_id")).toString();
        const QJsonObject content = body.value(QStringLiteral("content")).toObject();
        const QString ext = content.value(QStringLiteral("extension")).toString();
        if (!hiRes->isOpen(contentID))
            return problem(404, QStringLiteral("permintaan resend tidak ditemukan"));
        // The extension is compared as sent, so "JPG" in capitals is refused.
        if (content.value(QStringLiteral("size")).toInteger() <= 0 || content.value(QStringLiteral("width")).toInteger() <= 0
            || content.value(QStringLiteral("height")).toInteger() <= 0
            || !QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}.contains(ext))
            return problem(400, QStringLiteral("content tidak valid"));
        // A first link for ph-4 gives resend/ph-4/1.jpg. The fresh number keeps a repeated link
        // from overwriting an earlier upload.
        const QString key = QStringLiteral("resend/%1/%2.%3").arg(contentID).arg(hiRes->nextLinkNumber()).arg(ext);
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"),
                                                 QJsonObject{{QStringLiteral("resend_link"), uploads->presignedURL(storageBase, key)}}},
                                                {QStringLiteral("message"), QStringLiteral("ok")}});
    });

    api.onHandler("POST", QStringLiteral("/gs/v2/creations/resend"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject body = r.json();
        const QString contentID = body.value(QStringLiteral("content_id")).toString();
        const QUrl object(body.value(QStringLiteral("content")).toString());
        const QString prefix = storageBase + kStoragePrefix;
        // The confirmation names the bare object address: the signed query of the resend link must
        // be cut off first.
        if (object.hasQuery() || !object.toString().startsWith(prefix))
            return problem(400, QStringLiteral("content harus alamat objek storage"));
        const QString key = object.toString().mid(prefix.size());
        // The closing slash matters: without it, an object of ph-12 would pass as one of ph-1.
        if (!key.startsWith(QStringLiteral("resend/") + contentID + QLatin1Char('/')))
            return problem(400, QStringLiteral("content bukan milik content_id ini"));
        const auto stored = uploads->object(key);
        if (!stored)
            return problem(422, QStringLiteral("objek belum ada di storage"));
        const qint64 size = body.value(QStringLiteral("size")).toInteger();
        const qint64 width = body.value(QStringLiteral("width")).toInteger();
        const qint64 height = body.value(QStringLiteral("height")).toInteger();
        // The size must equal the bytes received by the storage route; width and height just have
        // to be positive.
        if (stored->size != size || width <= 0 || height <= 0)
            return problem(422, QStringLiteral("size tidak cocok dengan file di storage"));
        // Comes last because it changes state: a confirmation refused above leaves the request
        // open for another try.
        if (!hiRes->confirm(contentID, object.toString(), size, width, height))
            return problem(409, QStringLiteral("permintaan resend sudah selesai"));
        return FakeReply::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("resend diterima")}});
    });
}

} // namespace trovara::test
