#pragma once

#include "core/hires/hi_res_request.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace trovara {

// One content in an account's recap ledger: what the per-event recap counts after the monitor has
// forgotten the request.
struct HiResEventRecapLedgerRecord
{
    QString contentID;
    std::optional<QString> fileName;
    std::optional<QString> treeEventName;
    std::optional<QString> treeEventID;
    std::optional<QString> treeEventCoverURL;
    QDateTime requestedAt;
    std::optional<QDateTime> completedAt;
    HiResRequest::Status status = HiResRequest::Status::waiting;
    QDateTime updatedAt;

    // `completedAt` of a completed record, else `requestedAt`.
    QDateTime activityTime() const;

    bool operator==(const HiResEventRecapLedgerRecord &) const = default;

    QJsonObject toJson() const;
    // `contentID`, `requestedAt`, `status` and `updatedAt` are required; other keys are ignored.
    static std::optional<HiResEventRecapLedgerRecord> fromJson(const QJsonObject &object);
};

// The per-account recap ledger and the set of recap rows the account hid, in the large-data store.
// Nothing is cached: every call reads or writes the files. An owner key that is empty or exactly
// "default" has neither: reads give nothing and nothing is written. Main thread.
namespace HiResEventRecapLedgerStore {

inline constexpr int maximumRecords = 10'000;

QString storageKey(const QString &owner);
QString hiddenStorageKey(const QString &owner);
bool hasLedger(const QString &owner);

QSet<QString> loadHiddenRecapKeys(const QString &owner);
// Writes the hidden set sorted; false when nothing was written.
bool saveHiddenRecapKeys(const QString &owner, const QSet<QString> &keys);

// The owner's records of the last month (pending ones of any age), in stored order. Read record by
// record: an unreadable record is skipped, and an unreadable file is copied aside before it is
// ever written again. Writes the kept list back when it dropped any.
QList<HiResEventRecapLedgerRecord> load(const QString &owner);

// Whether an event name says nothing about the event (absent, a Canopy ID stand-in, digits, a
// photo's file name, ...).
bool isPlaceholder(const std::optional<QString> &name);
// Whether a (trimmed) name is a photo's or video's file name, standing where an event name belongs.
bool isMediaFileName(const QString &name);

// Merges the requests into the owner's ledger (first sight adds, later sights update field by
// field), keeps the newest 10,000, writes the list and returns it.
QList<HiResEventRecapLedgerRecord> merge(const QString &owner, const QList<HiResRequest> &requests);

} // namespace HiResEventRecapLedgerStore

} // namespace trovara
