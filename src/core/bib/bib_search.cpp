/*
 * Builds what a search over one event's photos shows: counts by status and a capped list of
 * results. Records are first narrowed to the event and counted, then ranked against the query or,
 * when it is blank, filtered by upload time, and finally sorted and cut. The counts therefore
 * cover the whole event, whatever the query or the cap.
 */
#include "core/bib/bib_search.h"

#include "core/bib/bib_code.h"

#include <algorithm>
#include <vector>

namespace trovara {

namespace {

bool isDriveRecord(const BIBAnalysisRecord &record)
{
    return record.remoteID && record.remoteID->trimmed().toLower().startsWith(QStringLiteral("gdrive:"));
}

// Lower ranks are better: 0 is an equal number, 1 a prefix, 2 a match inside, 3 the file name, 4
// the tree name, -1 no match. For "12", candidates "312" and "125" give 2, then 1, so the record
// ranks 1. The query must not be empty, as an empty one is a prefix of any key.
int rankOf(const BIBAnalysisRecord &record, const QString &query)
{
    int best = -1;
    for (const BIBNumberCandidate &candidate : record.candidates) {
        const QString key = BIBCode::searchKey(candidate.bibNumber);
        if (key == query)
            return 0;
        if (key.startsWith(query))
            best = 1;
        else if (best != 1 && key.contains(query))
            best = 2;
    }
    if (best >= 0)
        return best;
    if (BIBCode::searchKey(record.fileName).contains(query))
        return 3;
    if (BIBCode::searchKey(record.treeName.value_or(QString())).contains(query))
        return 4;
    return -1;
}

} // namespace

QSet<QString> bibEventKeys(const QString &eventSlug, const QString &eventName)
{
    QSet<QString> keys;
    for (const QString &text : {eventSlug, eventName}) {
        const QString key = BIBCode::searchKey(text);
        // Empty keys stay out, so a record whose tree name yields an empty key cannot match an
        // event through it.
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

bool isBIBEventRecord(const BIBAnalysisRecord &record, const QString &eventSlug, const QSet<QString> &eventKeys)
{
    if (!isDriveRecord(record))
        return false;
    // A slug on the record settles the matter alone; the tree name is not tried when the slug
    // names another event.
    if (record.runnerEventSlug && !record.runnerEventSlug->isEmpty())
        return *record.runnerEventSlug == eventSlug;
    return !eventKeys.isEmpty() && eventKeys.contains(BIBCode::searchKey(record.treeName.value_or(QString())));
}

BIBSearchSnapshot buildBIBSearchSnapshot(const QList<BIBAnalysisRecord> &records, const QString &eventSlug,
                                         const QString &eventName, const QString &queryText,
                                         const QDateTime &recentCutoff, const QDateTime &recentClearedAt)
{
    BIBSearchSnapshot snapshot;
    if (eventSlug.isEmpty())
        return snapshot;
    const QSet<QString> eventKeys = bibEventKeys(eventSlug, eventName);

    // Pointers into the caller's list avoid copying records that are not shown; they hold only
    // during this call, and results receives copies.
    std::vector<const BIBAnalysisRecord *> eventRecords;
    // The 10000 limits only the memory reserved up front; the vector still grows past it.
    eventRecords.reserve(size_t(std::min<qsizetype>(records.size(), 10000)));
    for (const BIBAnalysisRecord &record : records) {
        if (!isBIBEventRecord(record, eventSlug, eventKeys))
            continue;
        eventRecords.push_back(&record);
        switch (record.status) {
        case BIBAnalysisStatus::recognized:
            ++snapshot.recognizedCount;
            break;
        case BIBAnalysisStatus::review:
        // Unavailable photos count as review, and so as analyzed: 3 recognized, 1 review, 1
        // unavailable and 2 pending give 5 analyzed of 7.
        case BIBAnalysisStatus::unavailable:
            ++snapshot.reviewCount;
            break;
        case BIBAnalysisStatus::pending:
        case BIBAnalysisStatus::analyzing:
            ++snapshot.pendingCount;
            break;
        }
    }
    snapshot.totalCount = int(eventRecords.size());
    snapshot.analyzedCount = snapshot.recognizedCount + snapshot.reviewCount;

    const bool blank = queryText.trimmed().isEmpty();
    std::vector<std::pair<const BIBAnalysisRecord *, int>> listed;
    if (!blank) {
        const QString query = BIBCode::searchKey(queryText);
        // Text that is not blank but yields an empty key returns the counts alone, not the recent
        // list.
        if (query.isEmpty())
            return snapshot;
        for (const BIBAnalysisRecord *record : eventRecords) {
            const int rank = rankOf(*record, query);
            if (rank >= 0)
                listed.emplace_back(record, rank);
        }
    } else {
        for (const BIBAnalysisRecord *record : eventRecords) {
            // The cutoff is inclusive, the clearing time exclusive: a photo uploaded exactly when
            // the list was cleared stays hidden.
            if (record->uploadedAt >= recentCutoff && record->uploadedAt > recentClearedAt)
                listed.emplace_back(record, 0);
        }
    }
    // Best rank first, then newest; full ties keep the order of the records.
    std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second < b.second;
        return a.first->uploadedAt > b.first->uploadedAt;
    });
    const size_t count = std::min(listed.size(), size_t(BIBSearchSnapshot::resultCap));
    snapshot.results.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        snapshot.results.append(*listed[i].first);
    return snapshot;
}

} // namespace trovara
