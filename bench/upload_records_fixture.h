/*
 * Builds the same starting state for each benchmark: three stored record maps filled for one
 * account, plus small files to queue against them. Writing the records also deletes the journal,
 * so a caller that wants one must write it afterwards, and before it constructs the store that
 * loads both. The stored size is read back from the files on disk, so it means something only once
 * the records are written.
 */
#pragma once

// Stored upload records of a season, for the benchmarks of their writes, folds and start-up.

#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_records.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

// SHA-256 of the number's decimal text, as 64 hex digits. Stored records use 0 to count - 1, so
// new completions need numbers beyond that to count as new entries.
inline QString fingerprintOf(int i)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
}

// Carries the same id and name as the record stored in writeRecords().
inline trovara::Canopy marathon()
{
    trovara::Canopy tree;
    tree.id = QStringLiteral("tree-1");
    tree.name = QStringLiteral("Jakarta Marathon 2026");
    return tree;
}

// Stored records of `count` uploads of one account, and no journal.
inline void writeRecords(int count)
{
    using namespace trovara;
    AccountStringMaps fingerprints;
    AccountStringMaps originals;
    AccountCanopyMetadata metadata;
    auto &fp = fingerprints[QStringLiteral("acc-1")];
    auto &orig = originals[QStringLiteral("acc-1")];
    auto &meta = metadata[QStringLiteral("acc-1")];
    const UploadedCanopyMetadata record{QStringLiteral("tree-1"),
                                        QStringLiteral("Jakarta Marathon 2026"),
                                        QStringLiteral("https://cdn.lumora.example/covers/1.jpg"),
                                        QStringLiteral("Jakarta Marathon 2026"),
                                        QStringLiteral("2026-03-01T05:00:00+07:00"),
                                        QDateTime::currentDateTimeUtc()};
    // For i = 5 this stores DSC_5.jpg under its fingerprint, its path under photo-5 and the Canopy
    // under remote:photo-5, so a lookup of photo-5 needs a count of at least 6.
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("DSC_%1.jpg").arg(i);
        const QString path = QStringLiteral("/home/fotografer/Pictures/Event/") + name;
        fp.insert(fingerprintOf(i), name);
        orig.insert(QStringLiteral("photo-%1").arg(i), path);
        meta.insert(QStringLiteral("remote:photo-%1").arg(i), record);
    }
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(fingerprints), UploadRecords::fingerprintDefaultsKey);
    TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(originals), UploadRecords::remoteOriginalMapKey);
    TrovaraLargeDataStore::set(UploadRecords::encodeCanopyMetadata(metadata), UploadRecords::uploadedCanopyMetadataKey);
    // Lines left from an earlier round would otherwise add to these records and bring the next
    // fold forward.
    QFile::remove(UploadRecordWriter::defaultJournalPath());
}

// The stored size of the three records: the bytes their entries need.
inline qint64 storedRecordBytes()
{
    using namespace trovara;
    // A record with no file adds 0, and the journal is not counted.
    qint64 bytes = 0;
    for (const QString &key : {UploadRecords::fingerprintDefaultsKey, UploadRecords::remoteOriginalMapKey,
                               UploadRecords::uploadedCanopyMetadataKey})
        bytes += QFileInfo(TrovaraLargeDataStore::filePath(key)).size();
    return bytes;
}

// `count` small files of their own content, to be queued.
inline QList<QUrl> newFiles(QTemporaryDir &dir, int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        QFile file(dir.filePath(QStringLiteral("new_%1.jpg").arg(i)));
        file.open(QIODevice::WriteOnly);
        // The number makes each content differ, so no two files share a fingerprint.
        file.write("new " + QByteArray::number(i));
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    // The files last only as long as the caller's directory object, which removes them when
    // destroyed.
    return urls;
}
