#include "core/bib/bib_index_disk_store.h"

#include "core/common/app_paths.h"
#include "core/common/trovara_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace trovara::BIBIndexDiskStore {

namespace {

void logSaveFailure(const QString &description)
{
    TrovaraLogger::shared().log(QStringLiteral("Trovara BIB index save failed: ") + description);
}

// index.json -> index.unreadable-20260101-090000.json, numbered when that name is taken.
QString setAsideName(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-")
                                             + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString candidate = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    return candidate;
}

} // namespace

QString url()
{
    return AppPaths::applicationSupport() + QStringLiteral("/Trovara/BIBAnalyzer/index.json");
}

QList<BIBAnalysisRecord> normalized(QList<BIBAnalysisRecord> records)
{
    QSet<QString> seen;
    seen.reserve(records.size());
    QList<BIBAnalysisRecord> out;
    out.reserve(records.size());
    for (BIBAnalysisRecord &record : records) {
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        if (record.status == BIBAnalysisStatus::analyzing)
            record.status = BIBAnalysisStatus::pending;
        out.append(std::move(record));
    }
    std::stable_sort(out.begin(), out.end(), [](const BIBAnalysisRecord &a, const BIBAnalysisRecord &b) {
        return a.uploadedAt > b.uploadedAt;
    });
    return out;
}

QByteArray encode(const QList<BIBAnalysisRecord> &records)
{
    QJsonArray array;
    for (const BIBAnalysisRecord &record : records)
        array.append(record.toJson());
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // Slashes escaped, as the index has always been written; a slash occurs only inside strings.
    bytes.replace("/", "\\/");
    return bytes;
}

Decoded decode(const QByteArray &bytes)
{
    Decoded decoded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        decoded.problem = QStringLiteral("bukan JSON yang utuh (%1 pada posisi %2)")
                              .arg(error.errorString())
                              .arg(error.offset);
        return decoded;
    }
    if (!document.isArray()) {
        decoded.problem = QStringLiteral("bukan daftar catatan (format versi lain)");
        return decoded;
    }
    const QJsonArray array = document.array();
    decoded.records.reserve(array.size());
    int unreadable = 0;
    for (const QJsonValue &value : array) {
        std::optional<BIBAnalysisRecord> record;
        if (value.isObject())
            record = BIBAnalysisRecord::fromJson(value.toObject());
        if (record)
            decoded.records.append(std::move(*record));
        else
            ++unreadable;
    }
    if (unreadable > 0)
        decoded.problem = QStringLiteral("%1 dari %2 catatan tidak terbaca").arg(unreadable).arg(array.size());
    return decoded;
}

bool write(const QList<BIBAnalysisRecord> &records, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        logSaveFailure(QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logSaveFailure(file.errorString());
        return false;
    }
    const QByteArray bytes = encode(records);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        logSaveFailure(file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

Loaded load(const QString &path, const QDateTime &now)
{
    Loaded loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        // Present but closed to us: start empty, and leave it alone rather than overwrite it.
        TrovaraLogger::shared().log(QStringLiteral("[BIB] Indeks BIB tidak dapat dibuka:"), path, file.errorString());
        loaded.writable = false;
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    Decoded decoded = decode(bytes);
    loaded.records = normalized(std::move(decoded.records));
    if (decoded.problem.isEmpty())
        return loaded;

    // Keep what did not read where the next save cannot reach it.
    const QString aside = setAsideName(path, now);
    // A copy will do where moving is refused; the next save then replaces only the original.
    if (QFile::rename(path, aside) || QFile::copy(path, aside)) {
        loaded.setAsidePath = aside;
        TrovaraLogger::shared().log(QStringLiteral("[BIB] Indeks BIB ") + decoded.problem
                                    + QStringLiteral("; file lama disimpan sebagai"),
                                    aside);
    } else {
        loaded.writable = false;
        TrovaraLogger::shared().log(QStringLiteral("[BIB] Indeks BIB ") + decoded.problem
                                    + QStringLiteral(" dan tidak dapat dipindahkan; indeks tidak disimpan ulang:"),
                                    path);
    }
    return loaded;
}

} // namespace trovara::BIBIndexDiskStore
