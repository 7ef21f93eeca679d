#pragma once

#include "core/bib/bib_records.h"
#include "core/common/storage_notices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// The bib index file: a compact JSON array of records with sorted keys and ISO 8601 dates. Stateless
// and blocking; any thread.
namespace BIBIndexDiskStore {

// <application support>/Trovara/BIBAnalyzer/index.json
QString url();
// The folder it is in.
QString folder();

// Drops repeated ids (the first wins), puts interrupted analyses back to pending, and orders the
// list newest upload first (stable).
QList<BIBAnalysisRecord> normalized(QList<BIBAnalysisRecord> records);

QByteArray encode(const QList<BIBAnalysisRecord> &records);

struct Decoded
{
    QList<BIBAnalysisRecord> records;
    // Why the file, or some of its records, could not be read; empty when all was read.
    QString problem;
};
// Records that do not read are left out and named in `problem`; a file that is no JSON array gives
// no record at all.
Decoded decode(const QByteArray &bytes);

// Creates the folder and replaces the file atomically (DurableFile): a full disk leaves the old
// file whole. Failures are logged, and reported with `retry`; false then.
bool write(const QList<BIBAnalysisRecord> &records, const QString &path, StorageNotices::Retry retry = {});

struct Loaded
{
    QList<BIBAnalysisRecord> records; // normalised
    // Where a file that did not read in full was moved, so that the next save cannot replace it.
    std::optional<QString> setAsidePath;
    // False when such a file could not be moved away: saving must not replace it then.
    bool writable = true;
};
// Reads the file at `path`. A missing file is an empty index. `now` names the set-aside copy.
Loaded load(const QString &path, const QDateTime &now);

} // namespace BIBIndexDiskStore
} // namespace trovara
