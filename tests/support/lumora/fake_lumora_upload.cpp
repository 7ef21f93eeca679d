// The upload routes of the fake marketplace: fee, upload link, presigned storage and creations.
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <memory>

namespace trovara::test {

namespace {

// Takes a photo from price to registered creation the way the marketplace does. The fee route
// prices it, the link route issues a storage key with a signed address, the storage route keeps a
// record of the uploaded bytes, and the registration accepts a key whose object is stored with the
// stated size. FakeLumoraUploads holds the objects, creations and listed photos behind one lock,
// as handlers may run on another thread. Tests can make registrations fail before or after the
// photo is recorded. The resend links of the hi-res side lead to the same storage.
const QByteArray kStorageSecret = "fake-storage-secret";
const QString kStoragePrefix = QStringLiteral("/storage/");
const QString kMediaBase = QStringLiteral("https://cdn.lumora.example");

FakeReply problem(int status, const QString &message)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

} // namespace

QHash<QString, FakeLumoraUploads::StoredObject> FakeLumoraUploads::objects() const
{
    QMutexLocker lock(&m_mutex);
    return m_objects;
}

QList<QJsonObject> FakeLumoraUploads::creations() const
{
    QMutexLocker lock(&m_mutex);
    return m_creations;
}

// The counter moves under the lock, so two link calls at once get different keys. The .jpg ending
// is fixed because the link route accepts no other extension.
QString FakeLumoraUploads::newKey(const QString &accountID)
{
    QMutexLocker lock(&m_mutex);
    return QStringLiteral("creations/%1/%2.jpg").arg(accountID).arg(m_nextKey++);
}

// An HMAC-SHA256 over the key alone, as 64 hex digits. The same key gives the same signature each
// time, so the storage route can recompute it and nothing has to be remembered per link.
static QString signatureFor(const QString &key)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(key.toUtf8(), kStorageSecret, QCryptographicHash::Sha256).toHex());
}

// The address has the shape of an S3 presigned one, but the storage route reads just
// X-Amz-Signature from the query. `key` goes in unescaped and must match what that route cuts from
// the path.
QString FakeLumoraUploads::presignedURL(const QString &base, const QString &key) const
{
    return base + kStoragePrefix + key
           + QStringLiteral("?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=FAKEKEY%2F20260101%2Flocal%2Fs3%2Faws4_request"
                            "&X-Amz-Expires=900&X-Amz-SignedHeaders=content-type%3Bhost&X-Amz-Signature=")
           + signatureFor(key);
}

bool FakeLumoraUploads::signatureMatches(const QString &key, const QString &signature) const
{
    return !signature.isEmpty() && signature == signatureFor(key);
}

// A second upload to the same key replaces the first, so later size checks see the latest one.
void FakeLumoraUploads::store(const QString &key, StoredObject object)
{
    QMutexLocker lock(&m_mutex);
    m_objects.insert(key, std::move(object));
}

// Returns a copy, which stays valid after the lock is released. Empty means nothing was uploaded
// under the key, and the routes answer 422.
std::optional<FakeLumoraUploads::StoredObject> FakeLumoraUploads::object(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_objects.constFind(key);
    if (it == m_objects.constEnd())
        return std::nullopt;
    return *it;
}

int FakeLumoraUploads::addCreation(QJsonObject creation)
{
    QMutexLocker lock(&m_mutex);
    // Numbers start at 1 and follow the order in m_creations. The hi-res side derives its ph- IDs
    // from the same positions, so creations must not be removed or reordered.
    const int n = int(m_creations.size()) + 1;
    // Content and title are read before the body is moved into m_creations below.
    const QJsonObject content = creation.value(QStringLiteral("contents")).toArray().at(0).toObject();
    const QString title = content.value(QStringLiteral("title")).toString();
    m_creations.append(std::move(creation));
    // Uses the system clock because listedPhotos measures its lag against that clock. The
    // created_at shown to the program comes from now(), as does the Date header of the replies.
    m_registeredAt.insert(QStringLiteral("ph-%1").arg(n), QDateTime::currentDateTimeUtc());
    // New photos go to the front, so the list runs newest first. The counts follow from the
    // number: photo 2 gets 14 % 5 = 4 found, 6 % 4 = 2 low and 0 confirmed.
    const QDateTime createdAt = now();
    // Buyers find some photos: small counts that differ from photo to photo.
    m_listed.prepend(QJsonObject{{QStringLiteral("content_id"), QStringLiteral("ph-%1").arg(n)},
                                 {QStringLiteral("content_type"), QStringLiteral("photo")},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("size"), content.value(QStringLiteral("size"))},
                                 {QStringLiteral("created_at"), createdAt.toUTC().toString(Qt::ISODateWithMs)},
                                 {QStringLiteral("found_count"), (n * 7) % 5},
                                 {QStringLiteral("found_count_low"), (n * 3) % 4},
                                 {QStringLiteral("confirmed_count"), n % 2}});
    return n;
}

// Converts to UTC first because "GMT" is appended as plain text: 07:00 at +07:00 becomes 00:00:00
// GMT. The C locale keeps day and month names English on any machine.
QByteArray FakeLumoraUploads::httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
}

// Reads a fault written as mode:number, such as "drop:3", and gives a hook that replaces the reply
// of calls 3, 6, 9 and so on. The result fits both beforeRegistration and afterRegistration.
FakeLumoraUploads::RegistrationFault FakeLumoraUploads::everyNth(const QString &fault)
{
    const QString mode = fault.section(QLatin1Char(':'), 0, 0);
    const int every = fault.section(QLatin1Char(':'), 1, 1).toInt();
    std::optional<FakeReply> reply;
    if (mode == QLatin1String("drop"))
        reply = FakeReply::drop();
    else if (mode == QLatin1String("garbage"))
        reply = FakeReply::garbage();
    else if (mode == QLatin1String("cut"))
        reply = FakeReply::truncated(R"({"data":{"photo":{"id":"ph-cut"},"creation_id":"cr-cut"}})");
    else if (mode == QLatin1String("stall"))
        reply = FakeReply::stall();
    else if (mode == QLatin1String("oversized"))
        reply = FakeReply::json(201, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("photo"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ph-big")}}}}},
                                                 {QStringLiteral("note"), QString(17 * 1024 * 1024, QLatin1Char('x'))}});
    else if (mode == QLatin1String("unreadable"))
        reply = FakeReply::raw(201, "<html>Created</html>", "text/html");
    else if (mode == QLatin1String("gateway-timeout"))
        reply = FakeReply::raw(504, "<html><body>504 Gateway Time-out</body></html>", "text/html");
    // An unknown mode, a missing number or one below 1 gives an empty hook, which the registration
    // route skips. This also keeps the modulo below from dividing by zero.
    if (!reply || every < 1)
        return {};
    // Held by shared pointer so that copies of the hook count together, and atomic because
    // handlers may run on several threads.
    auto count = std::make_shared<std::atomic<int>>(0);
    return [reply = *reply, every, count](const QJsonObject &, const FakeReply &) -> std::optional<FakeReply> {
        // An empty result lets the registration go on as normal.
        return ++*count % every == 0 ? std::optional<FakeReply>(reply) : std::nullopt;
    };
}

QList<QJsonObject> FakeLumoraUploads::listedPhotos() const
{
    QMutexLocker lock(&m_mutex);
    const qint64 lag = listingLagMs.load();
    if (lag <= 0)
        return m_listed;
    // With a lag of 5000, a photo registered 3 seconds ago is still hidden and one registered 6
    // seconds ago is shown.
    const QDateTime listedFrom = QDateTime::currentDateTimeUtc().addMSecs(-lag);
    QList<QJsonObject> shown;
    for (const QJsonObject &item : m_listed) {
        const auto made = m_registeredAt.constFind(item.value(QStringLiteral("content_id")).toString());
        // Items without a registration time, such as those put in by addListedPhoto, are shown at
        // once.
        if (made == m_registeredAt.cend() || *made <= listedFrom)
            shown.append(item);
    }
    return shown;
}

// Adds to the listing alone. No creation is recorded, so the numbering of later photos does not
// shift.
void FakeLumoraUploads::addListedPhoto(const QJsonObject &item)
{
    QMutexLocker lock(&m_mutex);
    m_listed.prepend(item);
}

void FakeLumora::installUploadRoutes()
{
    FakePeer &api = *m_api;
    std::shared_ptr<FakeLumoraUploads> uploads = m_uploads;
    const std::shared_ptr<FakeLumoraToken> token = m_token;
    // The account ID and the peer's address are copied here, so a change to either takes effect
    // when the routes are installed again.
    const QString accountID = account.value(QStringLiteral("id")).toString();
    const QString storageBase = api.url().toString();
    const auto unauthorised = problem(401, QStringLiteral("Unauthorized"));

    api.onHandler("GET", QStringLiteral("/payment/v2/transactions/fee"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        bool ok = false;
        // A missing or non-numeric price leaves ok false and is refused below.
        const qint64 price = r.query.queryItemValue(QStringLiteral("price")).toLongLong(&ok);
        if (!ok || price <= 0 || r.query.queryItemValue(QStringLiteral("tag_id")).isEmpty())
            return problem(422, QStringLiteral("price dan tag_id wajib diisi"));
        // Takes one refusal off the counter without letting it go below zero: a failed exchange
        // reloads `left` and the loop checks again. Set to 2, it refuses the next two valid calls;
        // invalid ones were turned away above and use none up.
        for (int left = uploads->feeRefusals; left > 0;) {
            if (uploads->feeRefusals.compare_exchange_weak(left, left - 1))
                return problem(422, QStringLiteral("Harga tidak dapat dihitung saat ini"));
        }
        // The fraction is dropped: a price of 99 at 10 percent gives a fee of 9. The fee goes on
        // top, so the buyer pays 108 and the creator's nominal stays 99.
        const qint64 fee = price * uploads->feePercent / 100;
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"),
                                                 QJsonObject{{QStringLiteral("selling_price"), price + fee},
                                                             {QStringLiteral("lumora_fee"), fee},
                                                             {QStringLiteral("creator"),
                                                              QJsonObject{{QStringLiteral("final"),
                                                                           QJsonObject{{QStringLiteral("nominal"), price}}}}},
                                                             {QStringLiteral("fee_percent"), uploads->feePercent}}}});
    });

    api.onHandler("POST", QStringLiteral("/gs/v3/creations/link"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject content = r.json().value(QStringLiteral("contents")).toArray().at(0).toObject();
        // The signature is the MD5 in lower-case hex; capitals are refused.
        static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
        if (content.value(QStringLiteral("width")).toInt() <= 0 || content.value(QStringLiteral("height")).toInt() <= 0
            || content.value(QStringLiteral("size")).toInteger() <= 0
            || content.value(QStringLiteral("extension")).toString() != QLatin1String("jpg")
            || !md5.match(content.value(QStringLiteral("signature")).toString()).hasMatch())
            return problem(400, QStringLiteral("contents tidak valid"));
        // Taken after the checks, so a refused call uses up no key number.
        const QString key = uploads->newKey(accountID);
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"),
                                                 QJsonObject{{QStringLiteral("upload_url"), uploads->presignedURL(storageBase, key)},
                                                             {QStringLiteral("upload_key"), key},
                                                             {QStringLiteral("signature"),
                                                              content.value(QStringLiteral("signature"))}}}})
            .withHeader("Date", FakeLumoraUploads::httpDate(uploads->now()));
    });

    // Presigned storage: the address is the only authority; a request that also carries an
    // Authorization header is refused, as object stores do.
    api.onPrefix("PUT", kStoragePrefix, [=](const RecordedRequest &r) {
        // Turns /storage/creations/a/1.jpg into creations/a/1.jpg, the form that was signed and
        // that the registration sends as upload_key.
        const QString key = r.path.mid(kStoragePrefix.size());
        if (r.hasHeader("Authorization"))
            return problem(400, QStringLiteral("Only one auth mechanism allowed"));
        if (!uploads->signatureMatches(key, r.query.queryItemValue(QStringLiteral("X-Amz-Signature"))))
            return problem(403, QStringLiteral("SignatureDoesNotMatch"));
        FakeLumoraUploads::StoredObject object;
        // Counted from the bytes received, which is what the registration and the resend
        // confirmation compare their stated size with. The width and height below come from the
        // request's headers and are 0 when those are missing.
        object.size = r.body.size();
        object.md5 = QString::fromLatin1(QCryptographicHash::hash(r.body, QCryptographicHash::Md5).toHex());
        object.contentType = r.header("Content-Type");
        object.width = r.header("x-amz-meta-imagewidth").toInt();
        object.height = r.header("x-amz-meta-imageheight").toInt();
        uploads->store(key, object);
        return FakeReply::raw(200, QByteArray(), QByteArray());
    });

    api.onHandler("POST", QStringLiteral("/gs/v4/creations"), [=](const RecordedRequest &r) {
        if (!token->authorises(r))
            return unauthorised;
        const QJsonObject body = r.json();
        const QJsonObject content = body.value(QStringLiteral("contents")).toArray().at(0).toObject();
        // The upload must be finished before the registration: a key that was issued but not yet
        // stored is refused.
        const auto stored = uploads->object(content.value(QStringLiteral("upload_key")).toString());
        if (!stored)
            return problem(422, QStringLiteral("upload_key tidak ditemukan di storage"));
        if (stored->size != content.value(QStringLiteral("size")).toInteger())
            return problem(422, QStringLiteral("size tidak cocok dengan file di storage"));
        // The location must be a string that itself holds JSON. A nested object reads as an empty
        // string here and is refused.
        if (body.value(QStringLiteral("currency_id")).toString().isEmpty()
            || body.value(QStringLiteral("tag_ids")).toArray().isEmpty()
            || QJsonDocument::fromJson(body.value(QStringLiteral("location")).toString().toUtf8()).isNull())
            return problem(422, QStringLiteral("currency_id, tag_ids dan location wajib diisi"));
        // A fault here answers before anything is recorded, so the photo does not exist and no
        // number is used. The hook gets an empty reply because none has been built yet.
        if (uploads->beforeRegistration) {
            if (auto fault = uploads->beforeRegistration(body, FakeReply{}))
                return *fault;
        }
        // From here on the photo counts as registered, whatever reply the program gets. The photo,
        // creation and file IDs share this number.
        const int n = uploads->addCreation(body);
        const QString photo = QStringLiteral("ph-%1").arg(n);
        const QString thumbnail = kMediaBase + QStringLiteral("/thumbs/") + photo + QStringLiteral(".jpg");
        const QString original = kMediaBase + QStringLiteral("/originals/") + photo + QStringLiteral(".jpg");
        const FakeReply normal =
            FakeReply::json(201, QJsonObject{{QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("photo"), QJsonObject{{QStringLiteral("id"), photo}}},
                                                          {QStringLiteral("creation_id"), QStringLiteral("cr-%1").arg(n)},
                                                          {QStringLiteral("file_id"), QStringLiteral("fi-%1").arg(n)},
                                                          {QStringLiteral("thumbnail_url"), thumbnail},
                                                          {QStringLiteral("original_url"), original}}}})
                .withHeader("Date", FakeLumoraUploads::httpDate(uploads->now()));
        // A fault here replaces the reply although the photo is recorded, as when a connection
        // breaks after the server has done its work. Registering again would then add a second
        // creation.
        if (uploads->afterRegistration) {
            if (auto fault = uploads->afterRegistration(body, normal))
                return *fault;
        }
        return normal;
    });
}

} // namespace trovara::test
