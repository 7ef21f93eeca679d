#include "core/bib/bib_index_disk_store.h"

#include "core/bib/bib_index_json.h"
#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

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
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-") +
                                             now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString candidate = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    return candidate;
}

} // namespace

QString folder()
{
    return AppPaths::trovaraDirectory() + QStringLiteral("/BIBAnalyzer");
}

QString url()
{
    return folder() + QStringLiteral("/index.json");
}

QList<BIBAnalysisRecord> normalized(QList<BIBAnalysisRecord> records)
{
    QSet<QString> seen;
    seen.reserve(records.size());
    // Sorting (time, position) pairs moves 16 bytes per step instead of whole records; the
    // position breaks ties, which keeps the sort stable.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        BIBAnalysisRecord &record = records[i];
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        if (record.status == BIBAnalysisStatus::analyzing)
            record.status = BIBAnalysisStatus::pending;
        order.emplace_back(-record.uploadedAt.toMSecsSinceEpoch(), i);
    }
    std::sort(order.begin(), order.end());
    QList<BIBAnalysisRecord> out;
    out.reserve(qsizetype(order.size()));
    for (const auto &entry : order)
        out.append(std::move(records[entry.second]));
    return out;
}

QByteArray encode(const QList<BIBAnalysisRecord> &records)
{
    return BIBIndexJson::encode(records);
}

Decoded decode(const QByteArray &bytes)
{
    BIBIndexJson::Decoded read = BIBIndexJson::decode(bytes);
    Decoded decoded;
    if (!read.structuralError.isEmpty()) {
        decoded.problem = bytes.trimmed().startsWith('{')
            ? QStringLiteral("bukan daftar catatan (format versi lain)")
            : QStringLiteral("bukan JSON yang utuh (%1)").arg(read.structuralError);
        return decoded;
    }
    decoded.records = std::move(read.records);
    if (read.unreadableRecords > 0)
        decoded.problem =
            QStringLiteral("%1 dari %2 catatan tidak terbaca").arg(read.unreadableRecords).arg(read.totalRecords);
    return decoded;
}

bool write(const QList<BIBAnalysisRecord> &records, const QString &path, StorageNotices::Retry retry)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        logSaveFailure(QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        return false;
    }
    const auto written = DurableFile::write(path, encode(records));
    StorageNotices::shared().report(path, written, std::move(retry));
    if (!written)
        logSaveFailure(written.error().description());
    return written.ok();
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
    // Mapped rather than copied: an index of 50,000 photos is some 45 MB. Saves replace the file
    // by renaming a new one over it, so the mapped bytes never change under the reader.
    QByteArray bytes;
    if (uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr)
        bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    else
        bytes = file.readAll();
    Decoded decoded = decode(bytes);
    loaded.records = normalized(std::move(decoded.records));
    if (decoded.problem.isEmpty())
        return loaded;

    // Keep what did not read where the next save cannot reach it.
    const QString aside = setAsideName(path, now);
    // A copy will do where moving is refused; the next save then replaces only the original.
    if (QFile::rename(path, aside) || QFile::copy(path, aside)) {
        loaded.setAsidePath = aside;
        TrovaraLogger::shared().log(QStringLiteral("[BIB] Indeks BIB ") + decoded.problem +
                                        QStringLiteral("; file lama disimpan sebagai"),
                                    aside);
    } else {
        loaded.writable = false;
        TrovaraLogger::shared().log(QStringLiteral("[BIB] Indeks BIB ") + decoded.problem +
                                        QStringLiteral(" dan tidak dapat dipindahkan; indeks tidak disimpan ulang:"),
                                    path);
    }
    return loaded;
}

} // namespace trovara::BIBIndexDiskStore
