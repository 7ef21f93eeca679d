/*
 * Turns JSON from Google replies and from the stored session into typed records, and writes the
 * session back to JSON. Reply bodies pass through readJsonObject, which insists on a top-level
 * object, and then through a FieldReader that checks each field's type. The reader remembers the
 * first problem and hands out placeholder values after it, so a record must not be used until ok()
 * has been checked. Most readers pass the problem on as a decoding failure, while the stored
 * session simply reads as absent. The queue item at the end is built in memory and not from JSON.
 */
#include "core/drive/google_drive_records.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace trovara {

namespace {

// Strict field reads that say, in the photographer's language, what was wrong.
class FieldReader
{
public:
    // Keeps its own QJsonObject, which Qt shares implicitly, so the reader does not depend on the
    // caller's object staying alive.
    explicit FieldReader(const QJsonObject &object) : m_object(object) {}

    // The empty problem text is the success flag, so fail must be given a text that is not empty.
    bool ok() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }

    // A missing key and an explicit null are treated alike. The empty string returned on failure
    // looks the same as a real "" value, and only ok() tells them apart.
    QString string(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            fail(QStringLiteral("kolom \"%1\" tidak ada").arg(key));
            return QString();
        }
        if (!v.isString()) {
            fail(QStringLiteral("kolom \"%1\" bukan teks").arg(key));
            return QString();
        }
        return v.toString();
    }
    // Absent or null is fine and gives no value, but a value of another type is still a failure:
    // string() records it, and the caller gets an empty string it must not use.
    std::optional<QString> optString(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return string(key);
    }
    qint64 integer(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            fail(QStringLiteral("kolom \"%1\" tidak ada").arg(key));
            return 0;
        }
        // JSON numbers are doubles, so wholeness is tested by hand: 3600 and 3600.0 pass, 3599.5
        // and the text "3600" do not. The bound of 9.0e15 lies below 2^53 (about 9.007e15), where
        // doubles still hold each whole number exactly, and keeps the cast to qint64 in range.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) {
            fail(QStringLiteral("kolom \"%1\" bukan bilangan bulat").arg(key));
            return 0;
        }
        return qint64(d);
    }
    // Fractions are accepted here. A missing key gets the same "not a number" problem as a wrong
    // type.
    double number(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(QStringLiteral("kolom \"%1\" bukan angka").arg(key));
            return 0.0;
        }
        return v.toDouble();
    }
    // An empty array gives an empty list, which differs from no value for a missing key. One
    // element that is not text rejects the whole list, so no shortened list is returned.
    std::optional<QStringList> optStringList(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isArray()) {
            fail(QStringLiteral("kolom \"%1\" bukan daftar").arg(key));
            return std::nullopt;
        }
        QStringList out;
        for (const QJsonValue &element : v.toArray()) {
            if (!element.isString()) {
                fail(QStringLiteral("kolom \"%1\" berisi nilai yang bukan teks").arg(key));
                return std::nullopt;
            }
            out.append(element.toString());
        }
        return out;
    }
    QJsonArray array(const QString &key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            fail(QStringLiteral("kolom \"%1\" tidak ada").arg(key));
            return QJsonArray();
        }
        if (!v.isArray()) {
            fail(QStringLiteral("kolom \"%1\" bukan daftar").arg(key));
            return QJsonArray();
        }
        return v.toArray();
    }

    // Only the first problem is kept, so the message names the field that failed first in reading
    // order.
    void fail(const QString &problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

private:
    QJsonObject m_object;
    QString m_problem;
};

} // namespace

// An empty body fails as "not JSON", while valid JSON with an array at the top fails as "not an
// object".
DriveResult<QJsonObject> readJsonObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return Err{DriveFailure::decoding(QStringLiteral("bukan JSON"))};
    if (!document.isObject())
        return Err{DriveFailure::decoding(QStringLiteral("bukan objek JSON"))};
    return document.object();
}

// The key names must match those in decode, which requires all five. Empty strings are written
// too, so a session without a refresh token can still be read back.
QByteArray GoogleDriveTokens::encode() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("refreshToken"), refreshToken},
                       {QStringLiteral("tokenType"), tokenType},
                       {QStringLiteral("scope"), scope},
                       {QStringLiteral("expiresAt"), json::toReferenceSeconds(expiresAt)}};
    return json::compact(object);
}

// The reason for a failure is dropped: damaged JSON, a missing key and a wrong type all give no
// value.
std::optional<GoogleDriveTokens> GoogleDriveTokens::decode(const QByteArray &bytes)
{
    const auto object = readJsonObject(bytes);
    if (!object)
        return std::nullopt;
    FieldReader reader(*object);
    GoogleDriveTokens tokens;
    tokens.accessToken = reader.string(QStringLiteral("accessToken"));
    tokens.refreshToken = reader.string(QStringLiteral("refreshToken"));
    tokens.tokenType = reader.string(QStringLiteral("tokenType"));
    tokens.scope = reader.string(QStringLiteral("scope"));
    // On a failed read this converts the placeholder 0.0; the check below discards the result.
    tokens.expiresAt = json::fromReferenceSeconds(reader.number(QStringLiteral("expiresAt")));
    if (!reader.ok())
        return std::nullopt;
    return tokens;
}

// Uses the reply's snake_case keys, unlike the camelCase keys of the stored session, so the two
// formats cannot be read by each other's reader.
DriveResult<GoogleTokenResponse> GoogleTokenResponse::read(const QByteArray &body)
{
    const auto object = readJsonObject(body);
    if (!object)
        return Err{object.error()};
    FieldReader reader(*object);
    GoogleTokenResponse response;
    response.accessToken = reader.string(QStringLiteral("access_token"));
    response.expiresIn = reader.integer(QStringLiteral("expires_in"));
    response.refreshToken = reader.optString(QStringLiteral("refresh_token"));
    response.tokenType = reader.optString(QStringLiteral("token_type"));
    response.scope = reader.optString(QStringLiteral("scope"));
    if (!reader.ok())
        return Err{DriveFailure::decoding(reader.problem())};
    return response;
}

DriveResult<QString> readGoogleUserEmail(const QByteArray &body)
{
    const auto object = readJsonObject(body);
    if (!object)
        return Err{object.error()};
    FieldReader reader(*object);
    QString email = reader.string(QStringLiteral("email"));
    if (!reader.ok())
        return Err{DriveFailure::decoding(reader.problem())};
    return email;
}

DriveResult<GoogleDriveFolder> GoogleDriveFolder::fromJson(const QJsonObject &object)
{
    FieldReader reader(object);
    GoogleDriveFolder folder;
    folder.id = reader.string(QStringLiteral("id"));
    folder.name = reader.string(QStringLiteral("name"));
    folder.parents = reader.optStringList(QStringLiteral("parents"));
    if (!reader.ok())
        return Err{DriveFailure::decoding(reader.problem())};
    return folder;
}

DriveResult<GoogleDriveIndexFile> GoogleDriveIndexFile::fromJson(const QJsonObject &object)
{
    FieldReader reader(object);
    GoogleDriveIndexFile file;
    file.id = reader.string(QStringLiteral("id"));
    file.name = reader.string(QStringLiteral("name"));
    file.mimeType = reader.string(QStringLiteral("mimeType"));
    file.modifiedTime = reader.optString(QStringLiteral("modifiedTime"));
    // Read as text: "2048" in quotes passes, while a bare 2048 fails the whole record.
    file.size = reader.optString(QStringLiteral("size"));
    file.parents = reader.optStringList(QStringLiteral("parents"));
    if (!reader.ok())
        return Err{DriveFailure::decoding(reader.problem())};
    return file;
}

// One unreadable entry fails the whole page, so a caller does not mistake a partial listing for a
// complete one. An empty "files" array is a valid page without files.
template<typename File>
DriveResult<GoogleDriveFilePage<File>> GoogleDriveFilePage<File>::read(const QByteArray &body)
{
    const auto object = readJsonObject(body);
    if (!object)
        return Err{object.error()};
    FieldReader reader(*object);
    GoogleDriveFilePage page;
    page.nextPageToken = reader.optString(QStringLiteral("nextPageToken"));
    const QJsonArray files = reader.array(QStringLiteral("files"));
    // Checked before the loop, because a missing "files" comes back as an empty array and would
    // otherwise look like an empty folder.
    if (!reader.ok())
        return Err{DriveFailure::decoding(reader.problem())};
    for (const QJsonValue &value : files) {
        if (!value.isObject())
            return Err{DriveFailure::decoding(QStringLiteral("kolom \"files\" berisi nilai yang bukan objek"))};
        auto file = File::fromJson(value.toObject());
        if (!file)
            return Err{file.error()};
        page.files.append(std::move(*file));
    }
    return page;
}

// The body of read is in this source file, so other sources can link only against the types
// instantiated here. A new file type needs its own line.
template struct GoogleDriveFilePage<GoogleDriveFolder>;
template struct GoogleDriveFilePage<GoogleDriveIndexFile>;

// Each item gets a fresh id, so queueing the same file twice gives two distinct items. Seven of
// the parameters are plain strings and `signature` comes last, unlike in the member order, so
// swapped arguments would compile without complaint.
GoogleDriveQueueItem::GoogleDriveQueueItem(QString fileName, QString filePath, QString fingerprint,
                                           QString destinationFolderID, QString status, QString detail,
                                           std::optional<QByteArray> securityScopedBookmark, QString signature)
    : id(QUuid::createUuid())
    , fileName(std::move(fileName))
    , filePath(std::move(filePath))
    , fingerprint(std::move(fingerprint))
    , destinationFolderID(std::move(destinationFolderID))
    , signature(std::move(signature))
    , status(std::move(status))
    , detail(std::move(detail))
    , securityScopedBookmark(std::move(securityScopedBookmark))
    , createdAt(now())
{
}

} // namespace trovara
