#pragma once

#include "core/bib/bib_records.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace trovara {

// What the bib screen shows for one event: the listed photos and the event's counts.
struct BIBSearchSnapshot
{
    QList<BIBAnalysisRecord> results; // at most `resultCap`
    int totalCount = 0;
    int analyzedCount = 0;
    int recognizedCount = 0;
    int reviewCount = 0;
    int pendingCount = 0;

    static constexpr int resultCap = 300;
    static constexpr qint64 recentWindowSeconds = 86400;
};

// The non-empty keys of an event's slug and name; a photo tied to no event belongs to the event
// whose keys hold its folder name's key.
QSet<QString> bibEventKeys(const QString &eventSlug, const QString &eventName);

// Whether a record is a Drive photo of the event.
bool isBIBEventRecord(const BIBAnalysisRecord &record, const QString &eventSlug, const QSet<QString> &eventKeys);

// The event's photos ranked against the query (exact bib, bib prefix, within a bib, file name, folder
// name), or, for a blank query, its uploads since `recentCutoff` and after `recentClearedAt`,
// newest first. Counts cover the whole event. Pure; any thread.
BIBSearchSnapshot buildBIBSearchSnapshot(const QList<BIBAnalysisRecord> &records, const QString &eventSlug,
                                         const QString &eventName, const QString &queryText,
                                         const QDateTime &recentCutoff, const QDateTime &recentClearedAt);

} // namespace trovara
