/*
 * Turns upload parameters into the bytes Drive receives, and turns Drive's replies into typed
 * results; nothing here opens a connection. The JSON readers share one path: the body is parsed by
 * object(), the fields are checked for type and content, and a mismatch becomes an Err carrying a
 * message for the user. Listing pages accumulate in an inventory owned by the caller, so one
 * inventory is meant to be passed through successive pages. The numeric helpers decide where a
 * session resumes, how long a retry waits and how large a chunk is.
 */
#include "core/drive/google_drive_upload_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace trovara::GoogleDriveUploadWire {

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A parse error and a valid document whose top level is an array give the same empty result, so
// callers need a single check.
std::optional<QJsonObject> object(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing or non-array value becomes an empty array, so a reply without "parents" yields an
// empty list and fails every folder check made on it.
QStringList textList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isString())
            out.append(entry.toString());
    }
    return out;
}

} // namespace

QByteArray uploadMetadata(const QString &name, const QString &parentID, const QString &fingerprint)
{
    const QJsonObject metadata{{QStringLiteral("name"), name},
                               {QStringLiteral("parents"), QJsonArray{parentID}},
                               {QStringLiteral("appProperties"),
                                QJsonObject{{QStringLiteral("trovaraFingerprint"), fingerprint}}}};
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

QByteArray newBoundary()
{
    // The result is 52 characters, 16 of prefix and 36 of UUID, within the 70 that MIME allows for
    // a boundary.
    return "TrovaraBoundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

MultipartFraming multipartFraming(const QByteArray &boundary, const QByteArray &metadata, const QString &mimeType)
{
    MultipartFraming framing;
    // The empty line after each Content-Type ends that part's headers. The CRLF before a delimiter
    // belongs to the delimiter, so neither the metadata nor the file gains extra bytes, and the
    // request length is head plus file plus tail.
    framing.head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n--"
                   + boundary + "\r\nContent-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    framing.tail = "\r\n--" + boundary + "--\r\n";
    return framing;
}

DriveResult<QString> fileID(const QByteArray &body, const QString &failure)
{
    const auto reply = object(body);
    // An unparsable body gives a null value here, so it leaves through the same error as a missing
    // or non-text id.
    const QJsonValue id = reply ? reply->value(QStringLiteral("id")) : QJsonValue();
    if (!id.isString() || id.toString().isEmpty())
        return Err{GoogleDriveError::message(failure)};
    return id.toString();
}

qint64 acknowledgedOffset(const QByteArray &rangeHeader, qint64 fileSize)
{
    // Only "bytes=<first>-<last>" in plain digits is a confirmation; anything else, or a last byte past
    // the file, confirms nothing, so the caller probes instead of trusting a number it cannot read.
    QByteArrayView range(rangeHeader);
    if (range.startsWith("bytes="))
        range = range.sliced(6);
    const qsizetype dash = range.indexOf('-');
    // Covers both a missing dash (-1) and an empty first number, as in "-500".
    if (dash <= 0)
        return 0;
    const auto plainNumber = [](QByteArrayView digits) -> std::optional<qint64> {
        qint64 value = 0;
        if (digits.isEmpty())
            return std::nullopt;
        for (const char c : digits) {
            // The limit is tested before multiplying, because signed overflow is undefined: value
            // * 10 + digit fits exactly when value is at most (max - digit) / 10.
            if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto first = plainNumber(range.first(dash));
    // Everything after the first dash must be digits, so "0-5,7-9" is rejected at the comma.
    const auto last = plainNumber(range.sliced(dash + 1));
    // The last byte is inclusive and must lie below the size: for a 100-byte file "0-99" gives
    // 100, while "0-100" gives 0.
    if (!first || !last || *first > *last || *last >= fileSize)
        return 0;
    return *last + 1;
}

std::chrono::milliseconds retryDelay(int attempt)
{
    // Attempts 1 to 5 wait 250, 500, 1000, 2000 and 4000 ms, and later ones stay at 4000. The
    // lower bound also prevents a negative shift.
    const int k = std::min(std::max(attempt - 1, 0), 4);
    return std::chrono::milliseconds(250LL << k);
}

qint64 chunkSize(double smoothedThroughput, qint64 physicalMemory, int concurrencyLimit)
{
    const int limit = std::max(concurrencyLimit, 1);
    // With 4 GiB of memory and a limit of 4 the budget is about 20.48 MiB, which rounds down to
    // 20.25 MiB. A throughput of 10 MiB then uses all of it under the 32 MiB cap, while a
    // throughput of 0 gives 16 MiB.
    const qint64 budget = qint64(double(physicalMemory) * 0.02 / limit);
    const qint64 aligned = budget / (256 * 1024) * (256 * 1024);
    // Stays in force when there is no positive throughput figure, so an unmeasured upload gets the
    // middle cap and not the slow one.
    qint64 cap = 16 * MiB;
    if (smoothedThroughput >= 8.0 * MiB)
        cap = 32 * MiB;
    else if (smoothedThroughput >= 2.0 * MiB)
        cap = 16 * MiB;
    else if (smoothedThroughput > 0)
        cap = 8 * MiB;
    // The floor overrides the memory share, also when physicalMemory() reports 0. Past this point
    // the aligned value is at least 8 MiB, because 8 MiB is itself a multiple of 256 KiB.
    if (budget < 8 * MiB)
        return 8 * MiB;
    return std::min(aligned, cap);
}

qint64 physicalMemory()
{
    // sysconf returns -1 when it cannot answer; the result is then 0, which chunkSize() turns into
    // its minimum.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
}

// Both error exits come before the first insert, so a rejected page leaves the inventory as it
// was. If two files share a checksum, the one read later replaces the earlier identifier.
DriveResult<std::optional<QString>> readInventoryPage(const QByteArray &body, const QString &folderID,
                                                      GoogleDriveDuplicateInventory &inventory)
{
    const auto reply = object(body);
    if (!reply)
        return Err{GoogleDriveError::message(
            QStringLiteral("Respons daftar file Google Drive tidak valid saat memeriksa duplikat."))};
    const QJsonValue incomplete = reply->value(QStringLiteral("incompleteSearch"));
    if (incomplete.isBool() && incomplete.toBool())
        return Err{GoogleDriveError::message(
            QStringLiteral("Google Drive belum menyelesaikan pemeriksaan semua file dalam folder tujuan. Upload dihentikan "
                           "sementara agar duplikat tidak terunggah."))};
    for (const QJsonValue &entry : reply->value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = entry.toObject();
        // Files whose parents do not include the folder itself are skipped, so a copy elsewhere is
        // not taken for a duplicate.
        if (!textList(file.value(QStringLiteral("parents"))).contains(folderID))
            continue;
        const QJsonValue id = file.value(QStringLiteral("id"));
        if (!id.isString() || id.toString().isEmpty())
            continue;
        // One file can add two entries, one per checksum kind. The prefix keeps the kinds apart,
        // and lookups must use the same prefix with lower-case text to match.
        for (const auto &[key, prefix] : {std::pair{"md5Checksum", "md5:"}, std::pair{"sha256Checksum", "sha256:"}}) {
            const QJsonValue sum = file.value(QLatin1String(key));
            if (sum.isString() && !sum.toString().isEmpty())
                inventory.insert(QLatin1String(prefix) + sum.toString().toLower(), id.toString());
        }
    }
    const QJsonValue next = reply->value(QStringLiteral("nextPageToken"));
    if (next.isString())
        return std::optional<QString>(next.toString());
    return std::optional<QString>();
}

DriveResult<std::optional<QString>> readDestinationFolder(const QByteArray &body, const QString &folderID)
{
    const auto reply = object(body);
    const QJsonValue id = reply ? reply->value(QStringLiteral("id")) : QJsonValue();
    if (!id.isString() || id.toString() != folderID)
        return Err{GoogleDriveError::message(
            QStringLiteral("Google Drive tidak dapat memastikan folder tujuan. Periksa kembali akses dan pilihan folder."))};
    // The reply surely holds an object from here on, since an empty one has no id and has already
    // returned.
    const QJsonValue mimeType = reply->value(QStringLiteral("mimeType"));
    const QJsonValue trashed = reply->value(QStringLiteral("trashed"));
    // A missing "trashed" field counts as not trashed, whereas a missing type is an error.
    if (!mimeType.isString() || mimeType.toString() != QLatin1String("application/vnd.google-apps.folder")
        || (trashed.isBool() && trashed.toBool()))
        return Err{GoogleDriveError::message(
            QStringLiteral("Folder tujuan tidak valid atau sudah berada di Sampah Google Drive."))};
    const QJsonValue driveID = reply->value(QStringLiteral("driveId"));
    if (driveID.isString())
        return std::optional<QString>(driveID.toString());
    return std::optional<QString>();
}

DriveResult<void> readVerification(const QByteArray &body, const QString &fileID, const QString &folderID)
{
    const auto reply = object(body);
    const QJsonValue id = reply ? reply->value(QStringLiteral("id")) : QJsonValue();
    if (!id.isString() || id.toString() != fileID)
        return Err{GoogleDriveError::message(QStringLiteral("Google Drive belum mengonfirmasi file yang baru diunggah."))};
    // Checked after the id, so the user can tell an unconfirmed file from one that arrived in a
    // different folder.
    if (!textList(reply->value(QStringLiteral("parents"))).contains(folderID))
        return Err{GoogleDriveError::message(
            QStringLiteral("Google Drive menerima file, tetapi folder tujuan yang dikonfirmasi tidak cocok. Periksa folder "
                           "tujuan lalu coba kembali."))};
    return {};
}

} // namespace trovara::GoogleDriveUploadWire
