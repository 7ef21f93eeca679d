/*
 * Turns an analysed photo into a publish request for the Runner ingest address and turns the reply
 * into a result or a typed error. publish drives the whole path: ingestBody builds the JSON from
 * the links found by sourceURLs, ingestURL gives the target, and validate and fromReply judge the
 * answer. No state is kept between calls; errors travel back as values. The photo itself is never
 * put in the request, only links to it, its BIB codes and optional face descriptors.
 */
#include "core/runner/runner_portal_sync_transport.h"

#include "core/common/endpoints.h"
#include "core/common/json_util.h"
#include "core/runner/runner_portal_address.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace trovara {

// Reads the reply strictly: a body that isn't a JSON object, or that lacks the stored count, gives
// no result, which publish reports as a decoding error.
std::optional<RunnerPublishResult> RunnerPublishResult::fromReply(const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    const QJsonValue stored = object.value(QStringLiteral("faceEmbeddingsStoredEncrypted"));
    // Accepts whole numbers only. For 3.5, toInteger falls back to 0, the two sides differ and the
    // reply is refused; 3.0 passes as 3.
    if (!stored.isDouble() || stored.toDouble() != double(stored.toInteger()))
        return std::nullopt;
    RunnerPublishResult result;
    result.faceEmbeddingsStoredEncrypted = stored.toInteger();
    // An absent or null flag leaves the member at its default and isn't an error here; a value of
    // another type is. The service later demands an explicit true before it counts the photo as
    // published.
    const QJsonValue published = object.value(QStringLiteral("galleryPublished"));
    if (published.isBool())
        result.galleryPublished = published.toBool();
    else if (!published.isUndefined() && !published.isNull())
        return std::nullopt;
    return result;
}

namespace RunnerPortalSyncTransport {

namespace {

const QString kDriveFilePath = QStringLiteral("/file/d/");

QString driveHost()
{
    return Endpoints::googleDriveWebUrl().host().toLower();
}

// The id comes from the "gdrive:" reference if there is one, otherwise from the link. The result
// may be empty or malformed; sourceURLs checks it against its pattern.
QString driveFileID(const QString &remoteRef, const std::optional<QString> &remoteURL)
{
    if (remoteRef.startsWith(QLatin1String("gdrive:")))
        return remoteRef.mid(7);
    const QUrl url(remoteURL.value_or(QString()));
    if (!url.isValid())
        return {};
    const QString path = url.path();
    // For the path "/file/d/AbC12345/view" the text after the marker is "AbC12345/view", and its
    // first piece is the id. With nothing after the marker, value(0) gives an empty string.
    const qsizetype at = path.indexOf(kDriveFilePath);
    if (at < 0)
        return {};
    const QStringList pieces = path.mid(at + kDriveFilePath.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.value(0);
}

// Renders whatever JSON type the server put in an error member, so a message that isn't a plain
// string still reaches the user.
QString replyMemberText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return json::numberText(value);
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isObject())
        return QString::fromUtf8(json::compact(value.toObject()));
    return QString::fromUtf8(json::compact(value.toArray()));
}

} // namespace

// Finds the preview and original links to publish. A Drive reference or Drive file link leads to
// links built afresh from the file id; other records must already carry two links that
// stableProviderURL accepts. One missing link fails the whole record.
Result<RunnerSourceLinks, RunnerSyncError> sourceURLs(const BIBAnalysisRecord &record)
{
    const QString remoteRef = record.remoteID.value_or(QString()).trimmed();
    const bool driveLink = record.remoteURL && record.remoteURL->contains(driveHost() + kDriveFilePath);
    if (!remoteRef.startsWith(QLatin1String("gdrive:")) && !driveLink) {
        const std::optional<QUrl> preview = stableProviderURL(record.previewURL);
        const std::optional<QUrl> original = stableProviderURL(record.remoteURL);
        if (!preview || !original)
            return Err{RunnerSyncError::of(RunnerSyncError::Kind::providerURLUnavailable, RunnerSyncError::lumoraLinksMessage)};
        return RunnerSourceLinks{lumoraProvider, *preview, *original};
    }
    // Besides catching broken ids, the pattern admits only letters, digits, "_" and "-", so an id
    // can't bring extra parameters into the query built from it.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{8,200}$"));
    const QString fileID = driveFileID(remoteRef, record.remoteURL);
    const std::optional<QUrl> preview = idPattern.match(fileID).hasMatch() ? googleDriveURL(fileID, true) : std::nullopt;
    // Depends on the preview, so an id that failed the pattern isn't used for this link either.
    const std::optional<QUrl> original = preview ? googleDriveURL(fileID, false) : std::nullopt;
    if (!preview || !original)
        return Err{RunnerSyncError::of(RunnerSyncError::Kind::providerURLUnavailable, RunnerSyncError::driveIdMessage)};
    return RunnerSourceLinks{googleDriveProvider, *preview, *original};
}

// Builds "/thumbnail?id=…&sz=w1280" for the preview or "/uc?export=download&id=…" for the
// original, on the host taken from the configured Drive address.
std::optional<QUrl> googleDriveURL(const QString &fileID, bool preview)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(driveHost());
    url.setPath(preview ? QStringLiteral("/thumbnail") : QStringLiteral("/uc"));
    QUrlQuery query;
    if (preview) {
        query.addQueryItem(QStringLiteral("id"), fileID);
        query.addQueryItem(QStringLiteral("sz"), QStringLiteral("w1280"));
    } else {
        query.addQueryItem(QStringLiteral("export"), QStringLiteral("download"));
        query.addQueryItem(QStringLiteral("id"), fileID);
    }
    url.setQuery(query);
    // An empty host is tested separately, because a URL without one can still pass isValid.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Returns the link only if it can be published for lasting use: https, a known host, no login data
// or port, and no sign of a signed or temporary address. A refusal is nullopt without a reason,
// and sourceURLs supplies the message.
std::optional<QUrl> stableProviderURL(const std::optional<QString> &link)
{
    if (!link)
        return std::nullopt;
    // Strict mode rejects malformed links instead of repairing them.
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host().toLower();
    // The two provider domains are matched by domain membership, while the Drive host has to match
    // exactly.
    const bool allowedHost = !host.isEmpty()
                          && (Endpoints::isHostWithinDomain(host, Endpoints::lumoraSiteDomain())
                              || Endpoints::isHostWithinDomain(host, Endpoints::googleContentDomain()) || host == driveHost());
    // port() is -1 only when the link names none, so even an explicit ":443" is refused.
    if (!allowedHost || !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    // Entries must stay lower case, because the query names are lowered before the lookup;
    // "X-Amz-Expires" is then found as well. These parameters mark links that carry a signature or
    // expire, which would stop working once published.
    static const QStringList signedParameters = {
        QStringLiteral("signature"),        QStringLiteral("expires"),           QStringLiteral("awsaccesskeyid"),
        QStringLiteral("x-amz-signature"),  QStringLiteral("x-amz-credential"),  QStringLiteral("x-amz-expires"),
        QStringLiteral("x-goog-signature"), QStringLiteral("x-goog-credential"), QStringLiteral("x-goog-expires"),
        QStringLiteral("upload_key"),       QStringLiteral("uploadkey"),
    };
    // Names are decoded first, so one written with percent escapes is still recognised.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (signedParameters.contains(item.first.toLower()))
            return std::nullopt;
    }
    const QString path = url.path();
    if (path.contains(QLatin1String("/gs/v3/creations/link")) || path.contains(QLatin1String("/upload-url")))
        return std::nullopt;
    return url;
}

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The id depends only on provider and source reference, so publishing the same photo again yields
// the same id. It is "p_" plus the first 48 hex digits of the hash, 50 characters in all. Changing
// the recipe would give already published photos new ids.
QString photoId(const QString &provider, const QString &sourceRef)
{
    return QStringLiteral("p_") + sha256Hex(provider + QLatin1Char('|') + sourceRef).left(48);
}

// Builds the request body, or returns the link error from sourceURLs. The BIB codes are taken as
// given; the service has already filtered, deduplicated and sorted them.
Result<QJsonObject, RunnerSyncError> ingestBody(const BIBAnalysisRecord &record, const QString &eventSlug,
                                                const QStringList &bibCodes,
                                                const std::optional<RunnerFaceDescriptors> &faceEmbeddings)
{
    const Result<RunnerSourceLinks, RunnerSyncError> links = sourceURLs(record);
    if (!links)
        return Err{links.error()};
    // An absent or empty remote id falls back to the local record id, so photoId never hashes an
    // empty reference for a record that has an id.
    const QString sourceRef = record.remoteID && !record.remoteID->isEmpty() ? *record.remoteID : record.id;

    // Only high-confidence candidates count, matching the filter the service uses for the BIB
    // codes. Two of them at 0.91 and 0.97 give 0.97; with none the value stays 0 and the photo is
    // still sent.
    float confidence = 0;
    bool manualConfirmed = false;
    for (const BIBNumberCandidate &candidate : record.candidates) {
        if (!candidate.isHighConfidence())
            continue;
        confidence = std::max(confidence, candidate.confidence);
        // A manual correction is recognised by this exact text, so the marker must match what is
        // stored in the candidate.
        manualConfirmed = manualConfirmed || candidate.recognizedText == QLatin1String("Koreksi manual");
    }

    QJsonObject body{
        {QStringLiteral("eventSlug"), eventSlug},
        {QStringLiteral("photoId"), photoId(links->provider, sourceRef)},
        {QStringLiteral("fileName"), record.fileName},
        {QStringLiteral("treeName"), record.treeName.value_or(QString())},
        {QStringLiteral("takenAt"), record.uploadedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("bibCodes"), QJsonArray::fromStringList(bibCodes)},
        {QStringLiteral("confidence"), double(confidence)},
        {QStringLiteral("manualConfirmed"), manualConfirmed},
        {QStringLiteral("provider"), links->provider},
        {QStringLiteral("previewUrl"), links->preview.toString(QUrl::FullyEncoded)},
        {QStringLiteral("originalUrl"), links->original.toString(QUrl::FullyEncoded)},
        {QStringLiteral("sourceRef"), sourceRef},
        {QStringLiteral("includeInGallery"), true},
        {QStringLiteral("publishToGallery"), true},
        {QStringLiteral("allowEmptyBib"), true},
        {QStringLiteral("visibility"), QStringLiteral("public")},
    };
    // The three face fields go in together or not at all. Consent can be stated as true because
    // the service extracts descriptors only after automaticFaceIndexingAllowed has checked it.
    if (faceEmbeddings && !faceEmbeddings->isEmpty()) {
        body.insert(QStringLiteral("faceEmbeddings"), faceEmbeddingsJson(*faceEmbeddings));
        body.insert(QStringLiteral("modelVersion"), faceModelVersion);
        body.insert(QStringLiteral("faceIndexConsentConfirmed"), true);
    }
    return body;
}

// Gives one inner array per face, keeping the order of faces and of the values in each.
QJsonArray faceEmbeddingsJson(const RunnerFaceDescriptors &faces)
{
    QJsonArray out;
    for (const QList<double> &descriptor : faces) {
        QJsonArray values;
        for (double v : descriptor)
            values.append(v);
        out.append(values);
    }
    return out;
}

std::optional<QUrl> ingestURL(const QString &endpoint)
{
    const std::optional<QUrl> base = RunnerPortalAddress::parseBase(endpoint);
    if (!base)
        return std::nullopt;
    return appendPath(*base, ingestPath);
}

// Returns nothing on success and an error otherwise. Transport failures are tested first, as their
// status says nothing useful.
std::optional<RunnerSyncError> validate(const HttpResponse &response)
{
    if (response.isTransportFailure())
        return RunnerSyncError::of(RunnerSyncError::Kind::transport, response.failureDescription);
    if (response.status <= 0)
        return RunnerSyncError::of(RunnerSyncError::Kind::invalidResponse);
    if (response.status >= 200 && response.status < 300)
        return std::nullopt;
    // The fallback text, such as "HTTP 503", stays unless the body is a JSON object with
    // "description" or, failing that, "error".
    QString message = QStringLiteral("HTTP ") + QString::number(response.status);
    const std::optional<QJsonValue> parsed = json::parse(response.body);
    if (parsed && parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        if (object.contains(QStringLiteral("description")))
            message = replyMemberText(object.value(QStringLiteral("description")));
        else if (object.contains(QStringLiteral("error")))
            message = replyMemberText(object.value(QStringLiteral("error")));
    }
    return RunnerSyncError::of(RunnerSyncError::Kind::server, message);
}

// The parameters are taken by value because the coroutine may still be suspended on the request
// when the caller's originals have changed or gone.
QCoro::Task<Result<RunnerPublishResult, RunnerSyncError>> publish(BIBAnalysisRecord record,
                                                                  RunnerPortalConfiguration configuration,
                                                                  QStringList bibCodes,
                                                                  std::optional<RunnerFaceDescriptors> faceEmbeddings)
{
    // Body and address are settled before any network use, so a record without links or a bad
    // endpoint fails without a request.
    const Result<QJsonObject, RunnerSyncError> body = ingestBody(record, configuration.eventSlug, bibCodes, faceEmbeddings);
    if (!body)
        co_return Err{body.error()};
    const std::optional<QUrl> url = ingestURL(configuration.endpoint);
    if (!url)
        co_return Err{RunnerSyncError::of(RunnerSyncError::Kind::invalidEndpoint)};

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = ingestTimeout;
    request.maxBodyBytes = 1024 * 1024;
    // A redirect would carry the token elsewhere; it is answered as a refusal instead.
    request.redirects = RedirectMode::Manual;
    request.header("Authorization", "Bearer " + configuration.publishToken.toUtf8())
        .header("Content-Type", "application/json; charset=utf-8")
        .header("Cache-Control", "no-store");
    request.body = json::compact(*body);

    const HttpResponse response = co_await HttpClient::send(std::move(request));
    // Comes before decoding, so an error page is reported with its status or message rather than
    // as an unreadable reply.
    if (const std::optional<RunnerSyncError> failure = validate(response))
        co_return Err{*failure};
    std::optional<RunnerPublishResult> result = RunnerPublishResult::fromReply(response.body);
    if (!result)
        co_return Err{RunnerSyncError::of(RunnerSyncError::Kind::decoding, RunnerSyncError::unreadableReplyMessage)};
    co_return *result;
}

} // namespace RunnerPortalSyncTransport
} // namespace trovara
