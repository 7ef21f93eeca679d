#pragma once

#include "core/lumora/canopy.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// One finished upload run, as the history and the home dashboard show it.
struct UploadHistoryEntry
{
    QUuid id;
    QDateTime startedAt;
    QDateTime finishedAt;
    QString treeName;
    qint64 totalUploaded = 0;
    double uploadDuration = 0;
    double averagePerPhoto = 0;
    qint64 pricePerPhoto = 0;

    // The average per photo is derived: duration / uploaded, 0 when nothing was uploaded.
    static UploadHistoryEntry make(const QUuid &id, const QDateTime &startedAt, const QDateTime &finishedAt,
                                   const QString &treeName, qint64 totalUploaded, double uploadDuration,
                                   qint64 pricePerPhoto);

    bool operator==(const UploadHistoryEntry &) const = default;

    QJsonObject toJson() const;
    // Every key is required.
    static std::optional<UploadHistoryEntry> fromJson(const QJsonObject &object);
};

// What is remembered of a Canopy under one lookup key ("tree:", "remote:", "path:", "filename:").
struct UploadedCanopyMetadata
{
    QString id;
    QString name;
    std::optional<QString> coverURL;
    std::optional<QString> alias;
    std::optional<QString> eventStartDate;
    std::optional<QDateTime> updatedAt;

    // What is remembered of `canopy`: its trimmed identifier and name, the name also as alias.
    static UploadedCanopyMetadata forCanopy(const Canopy &canopy, const QDateTime &updatedAt);

    bool operator==(const UploadedCanopyMetadata &) const = default;

    QJsonObject toJson() const;
    // `id` and `name` are required; absent optionals are left out when written.
    static std::optional<UploadedCanopyMetadata> fromJson(const QJsonObject &object);
};

// Per-account maps: account key to (inner key to value).
using AccountStringMaps = QHash<QString, QHash<QString, QString>>;
using AccountCanopyMetadata = QHash<QString, QHash<QString, UploadedCanopyMetadata>>;

class UploadRecordMap;
class CanopyMetadataRecord;
using AccountRecordMaps = QHash<QString, UploadRecordMap>;

// The stored forms of the four upload records. Each record is decoded whole: one bad element
// discards it. Encoding is hand-written because the maps reach 100,000 entries and are written
// from a worker.
namespace UploadRecords {

inline const QString fingerprintDefaultsKey = QStringLiteral("Trovara.uploadedFingerprints.v29.verified");
inline const QString uploadHistoryDefaultsKey = QStringLiteral("Trovara.uploadHistory.v1");
inline const QString legacyDashboardItemsDefaultsKey = QStringLiteral("Trovara.dashboardItems.v1");
inline const QString remoteOriginalMapKey = QStringLiteral("Trovara.remoteOriginalMap.v1");
inline const QString uploadedCanopyMetadataKey = QStringLiteral("Trovara.uploadedCanopyMetadata.v1");

QByteArray encodeStringMaps(const AccountStringMaps &maps);
std::optional<AccountStringMaps> decodeStringMaps(const QByteArray &bytes);

QByteArray encodeCanopyMetadata(const AccountCanopyMetadata &maps);
std::optional<AccountCanopyMetadata> decodeCanopyMetadata(const QByteArray &bytes);

QByteArray encodeHistory(const QList<UploadHistoryEntry> &history);
std::optional<QList<UploadHistoryEntry>> decodeHistory(const QByteArray &bytes);

// A record file that could not be read and that the photographer let the uploads go on without,
// with the file's state then: the yes stands at later starts only while the file stands so.
// Entries without a path are dropped.
struct LetGo
{
    QString path;
    QString reason;
    QByteArray state;
};
QByteArray encodeLetGo(const QList<LetGo> &letGo);
QList<LetGo> decodeLetGo(const QByteArray &bytes);

// The same forms read straight into the compact maps the store keeps, without a JSON document of
// the whole record in between. False, and `into` untouched, when the bytes are no such record.
bool readStringMaps(QByteArrayView bytes, AccountRecordMaps &into);
bool readCanopyMetadata(QByteArrayView bytes, CanopyMetadataRecord &into);
QByteArray encodeStringMaps(const AccountRecordMaps &maps);
QByteArray encodeCanopyMetadata(const CanopyMetadataRecord &record);

// One change as a journal line: a JSON array of the record's letter ("f" fingerprints, "o"
// remote originals, "c" Canopy metadata), the account, the key and the value; without a value
// the key is removed. Ends with a line feed.
QByteArray fingerprintLine(const QString &account, const QString &key, const QString &fileName);
QByteArray originalLine(const QString &account, const QString &key, const QString &path);
QByteArray metadataLine(const QString &account, const QString &key, const std::optional<UploadedCanopyMetadata> &record);
// Applies one line (without its line feed) to the record it names; false when it is no such line.
bool applyLine(QByteArrayView line, AccountRecordMaps &fingerprints, AccountRecordMaps &originals,
               CanopyMetadataRecord &metadata);

} // namespace UploadRecords

} // namespace trovara
