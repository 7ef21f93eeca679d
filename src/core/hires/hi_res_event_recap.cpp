/*
 * Groups hi-res requests by event and counts the completed photos in each group. On the way into
 * the ledger, requestsForLedger() drops old finished requests and fills in missing event details
 * through lookup callbacks. On the way out, eventRecaps() turns ledger records back into requests,
 * gathers the names known for each event ID, and only then assigns each request to a row. Both
 * directions rely on normalizedLumoraEventName() to decide whether a name really identifies an
 * event.
 */
#include "core/hires/hi_res_event_recap.h"

#include "core/common/json_util.h"

#include <QCollator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace trovara::HiResEventRecapAggregation {

namespace {

using Status = HiResRequest::Status;

// These placeholders are also recognized elsewhere: normalizedLumoraEventName() rejects their
// folded forms and eventRecaps() replaces them when a better label turns up. A change of wording
// has to be made in the folded literals too.
const QString kUnknownLabel = QStringLiteral("Canopy/Event belum dikenali");
const QString kCanopyIDPrefix = QStringLiteral("Canopy ID ");

// A completed request without a completion time falls back to the time it was requested, as do
// requests in other states.
QDateTime activityTime(const HiResRequest &request)
{
    if (request.status == Status::completed && request.completedAt)
        return *request.completedAt;
    return request.requestedAt;
}

HiResRequest requestOf(const HiResEventRecapLedgerRecord &record)
{
    HiResRequest r;
    r.id = record.contentID;
    r.contentID = record.contentID;
    r.remotePhotoID = record.contentID;
    r.fileName = record.fileName;
    r.treeEventName = record.treeEventName;
    r.treeEventID = record.treeEventID;
    r.treeEventCoverURL = record.treeEventCoverURL;
    r.requestedAt = record.requestedAt;
    r.completedAt = record.completedAt;
    r.status = record.status;
    r.message.clear();
    return r;
}

// Ignores case to agree with the grouping keys, which are built from lower-cased IDs.
bool sameID(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QDateTime cutoffDate(HiResRecapPeriod period, const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    switch (period) {
    case HiResRecapPeriod::today:
        return local.date().startOfDay();
    case HiResRecapPeriod::sevenDays: {
        // Today is the seventh day, hence minus six: at any time on the 10th the period starts at
        // local midnight on the 4th. The fallback subtracts the same six days as 518,400 seconds.
        const QDateTime start = local.date().addDays(-6).startOfDay();
        return start.isValid() ? start : moment.addSecs(-518'400);
    }
    case HiResRecapPeriod::oneMonth: {
        // Keeps the time of day, unlike the other periods, and moves to the last day of a shorter
        // month: 31 March becomes 28 or 29 February. The fallback is 30 days in seconds.
        const QDateTime start = local.addMonths(-1);
        return start.isValid() ? start : moment.addSecs(-2'592'000);
    }
    }
    return local;
}

// The remote ID takes precedence over the email, and a value of only spaces counts as absent.
// Lower-casing makes " User@Mail " and "user@mail" the same owner.
QString ownerKey(const std::optional<LumoraAccount> &account)
{
    if (!account)
        return QStringLiteral("default");
    QString key = json::trimmed(account->remoteID.value_or(QString()));
    if (key.isEmpty())
        key = json::trimmed(account->email);
    return key.isEmpty() ? QStringLiteral("default") : key.toLower();
}

// Builds a form for comparison, not for display: "Café  Été" becomes "cafe ete". Compatibility
// decomposition splits accents into separate marks, which the loop drops, and joining the words
// again collapses runs of whitespace.
QString foldedName(const QString &name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        stripped.append(c == QChar(0x00A0) ? QChar(u' ') : c);
    }
    const QStringList words = stripped.toCaseFolded().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.join(QLatin1Char(' ')).toLower();
}

// An empty result means that the text does not identify an event, so callers look for an ID or a
// lookup instead. Otherwise the folded form is returned, and differently typed spellings of one
// name compare equal.
std::optional<QString> normalizedLumoraEventName(const HiResRequest &request)
{
    if (!request.treeEventName)
        return std::nullopt;
    const QString trimmed = json::trimmed(*request.treeEventName);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString normalized = foldedName(trimmed);
    // The recap's own label for an unknown event must not come back as an event of that name.
    if (normalized.startsWith(QLatin1String("canopy id ")) || normalized.startsWith(QLatin1String("canopy belum dikenali"))
        || normalized.startsWith(QLatin1String("canopy/event belum dikenali")))
        return std::nullopt;
    // Compared with the folded name, so entries must be written in folded form: lower case,
    // without accents and with single spaces.
    static const QStringList unknown = {QStringLiteral("canopy/event tidak diketahui"), QStringLiteral("tidak diketahui"),
                                        QStringLiteral("tanpa event"), QStringLiteral("tanpa canopy/event")};
    if (unknown.contains(normalized))
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // A name made only of digits, such as "20431", or one that is a media file name is not
    // accepted as an event name.
    if (digits.match(trimmed).hasMatch() || HiResEventRecapLedgerStore::isMediaFileName(trimmed))
        return std::nullopt;
    return normalized;
}

// An ID decides the key whenever there is one, and the name then only supplies the label. The
// "id:" and "name:" prefixes keep the two kinds from colliding, so a request with an ID and one
// with only the same name land in separate rows.
HiResEventIdentity lumoraEventIdentity(const HiResRequest &request, const QHash<QString, QSet<QString>> &namesByEventID,
                                       const QHash<QString, QString> &displayNameByNormalizedName,
                                       const std::optional<Canopy> &lastSelectedCanopy)
{
    const QString name = json::trimmed(request.treeEventName.value_or(QString()));
    const std::optional<QString> normalized = normalizedLumoraEventName(request);
    const QString id = json::trimmed(request.treeEventID.value_or(QString()));
    if (!id.isEmpty()) {
        const QString key = QStringLiteral("id:") + id.toLower();
        if (normalized)
            return {key, name};
        if (lastSelectedCanopy && sameID(json::trimmed(lastSelectedCanopy->id), id))
            return {key, lastSelectedCanopy->name};
        const QSet<QString> names = namesByEventID.value(id.toLower());
        // A name borrowed from other records is used only if they agree. If ID 42 was seen with
        // two different folded names, the label stays "Canopy ID 42".
        if (names.size() == 1) {
            const QString only = *names.cbegin();
            // The set holds folded names, so the readable spelling is looked up, with the folded
            // one as fallback.
            return {key, displayNameByNormalizedName.value(only, only)};
        }
        return {key, kCanopyIDPrefix + id};
    }
    if (normalized)
        return {QStringLiteral("name:") + *normalized, name};
    return {QStringLiteral("unknown"), kUnknownLabel};
}

HiResRequest requestWithResolvedUploadEvent(const HiResRequest &request, const HiResUploadEventLookup &lookup,
                                            const std::optional<QString> &remoteAccountID)
{
    HiResRequest r = request;
    // Must stay ahead of the lookups, which take no account argument of their own.
    if (lookup.setActiveRemoteAccountID)
        lookup.setActiveRemoteAccountID(remoteAccountID);
    // An unset callback counts as finding nothing, so callers may supply only some of them.
    const auto ask = [](const auto &function, const QString &argument) -> std::optional<UploadedCanopyMetadata> {
        return function ? function(argument) : std::nullopt;
    };
    const QString treeID = json::trimmed(request.treeEventID.value_or(QString()));
    const bool hasName = normalizedLumoraEventName(request).has_value();

    // The lookups run from the photo itself to the event: content ID, original path, file name,
    // tree ID, then event name. The first hit wins and the later ones are skipped.
    std::optional<UploadedCanopyMetadata> found = ask(lookup.forRemoteID, request.contentID);
    if (!found && lookup.findOriginalFile) {
        if (const auto path = lookup.findOriginalFile(request.contentID))
            found = ask(lookup.forOriginalPath, *path);
    }
    if (!found && request.fileName)
        found = ask(lookup.forOriginalFilename, *request.fileName);
    if (!found && !treeID.isEmpty())
        found = ask(lookup.forTreeID, treeID);
    if (!found && request.treeEventName && hasName)
        found = ask(lookup.forEventName, *request.treeEventName);

    // Asks by the request's own ID even when another lookup has already succeeded. Running first
    // lets the record for that ID fill the name and cover before the possibly different match in
    // "found".
    if (!treeID.isEmpty()) {
        if (const auto byID = ask(lookup.forTreeID, treeID)) {
            if (!hasName && !json::isBlank(byID->name))
                r.treeEventName = byID->name;
            if (json::isBlank(request.treeEventCoverURL) && !json::isBlank(byID->coverURL))
                r.treeEventCoverURL = byID->coverURL;
        }
    }
    if (found) {
        // Tests the copy and not the original request, so a usable name set by the step above is
        // kept.
        if (!normalizedLumoraEventName(r) && !json::isBlank(found->name))
            r.treeEventName = json::trimmed(found->name);
        // An ID already on the request is not replaced; the match only supplies one where it was
        // blank.
        if (treeID.isEmpty() && !json::isBlank(found->id))
            r.treeEventID = json::trimmed(found->id);
        if (json::isBlank(r.treeEventCoverURL) && !json::isBlank(found->coverURL))
            r.treeEventCoverURL = json::trimmedOrNone(found->coverURL);
    }
    return r;
}

QList<HiResRequest> requestsForLedger(const QList<HiResRequest> &requests, const QDateTime &moment,
                                      const HiResUploadEventLookup &lookup,
                                      const std::optional<QString> &remoteAccountID)
{
    const QDateTime cutoff = cutoffDate(HiResRecapPeriod::oneMonth, moment);
    QList<HiResRequest> out;
    for (const HiResRequest &request : requests) {
        // Pending requests are kept whatever their age; the month limit applies to the others.
        if (!HiResRequest::isPending(request.status) && activityTime(request) < cutoff)
            continue;
        // A request with both a usable name and an ID skips the lookups, even if its cover is
        // missing.
        if (normalizedLumoraEventName(request) && !json::isBlank(request.treeEventID))
            out.append(request);
        else
            out.append(requestWithResolvedUploadEvent(request, lookup, remoteAccountID));
    }
    return out;
}

// Works in two passes, because a label may depend on a record that comes later in the list.
QList<HiResEventRecap> eventRecaps(const QList<HiResEventRecapLedgerRecord> &records, HiResRecapPeriod period,
                                   const QDateTime &moment, const QSet<QString> &hiddenKeys,
                                   const std::optional<Canopy> &lastSelectedCanopy)
{
    const QDateTime cutoff = cutoffDate(period, moment);
    QList<HiResRequest> entries;
    entries.reserve(records.size());
    QHash<QString, QSet<QString>> namesByEventID;
    QHash<QString, QString> displayNameByNormalizedName;
    for (const HiResEventRecapLedgerRecord &record : records) {
        entries.append(requestOf(record));
        const HiResRequest &r = entries.constLast();
        const auto normalized = normalizedLumoraEventName(r);
        const QString id = json::trimmed(r.treeEventID.value_or(QString()));
        // This pass runs before any cutoff test, so a record older than the period can still name
        // a newer one that has the ID alone.
        if (!normalized || id.isEmpty())
            continue;
        namesByEventID[id.toLower()].insert(*normalized);
        const QString name = json::trimmed(r.treeEventName.value_or(QString()));
        // The first spelling met is the one displayed for all that fold to the same name.
        if (!name.isEmpty() && !displayNameByNormalizedName.contains(*normalized))
            displayNameByNormalizedName.insert(*normalized, name);
    }

    QList<HiResEventRecap> rows;
    // Holds positions and not pointers, since appending to the rows may move them. Rows are
    // removed and sorted only after the loop, when the positions are no longer used.
    QHash<QString, qsizetype> rowIndex;
    QHash<QString, QSet<QString>> counted;
    for (const HiResRequest &r : std::as_const(entries)) {
        const QDateTime activity = activityTime(r);
        // Pending requests in the period also create rows, so a row can show a completed count of
        // 0.
        if (activity < cutoff)
            continue;
        const HiResEventIdentity identity =
            lumoraEventIdentity(r, namesByEventID, displayNameByNormalizedName, lastSelectedCanopy);
        std::optional<QString> cover = r.treeEventCoverURL;
        if (!cover && r.treeEventID && lastSelectedCanopy
            && sameID(json::trimmed(*r.treeEventID), json::trimmed(lastSelectedCanopy->id)))
            cover = lastSelectedCanopy->coverURL;
        auto it = rowIndex.constFind(identity.key);
        if (it == rowIndex.constEnd()) {
            it = rowIndex.insert(identity.key, rows.size());
            rows.append(HiResEventRecap{identity.key, identity.label, r.treeEventID, cover, 0, activity});
        }
        HiResEventRecap &row = rows[*it];
        // A placeholder label gives way to a later one, while a real name stays once it is set.
        if ((row.eventName.startsWith(kCanopyIDPrefix) || row.eventName == kUnknownLabel) && identity.label != kUnknownLabel)
            row.eventName = identity.label;
        if (!row.treeEventID)
            row.treeEventID = r.treeEventID;
        if (!row.coverURL)
            row.coverURL = cover;
        if (r.status == Status::completed && r.completionTime() >= cutoff) {
            QSet<QString> &ids = counted[identity.key];
            // Each content ID counts once per event: completed records for A, A and B give 2.
            if (!ids.contains(r.contentID)) {
                ids.insert(r.contentID);
                ++row.completedCount;
            }
        }
        if (activity > row.newestActivity)
            row.newestActivity = activity;
    }

    // Hidden keys have to use the identity form, for example "id:42" or "name:cafe ete", to match
    // a row.
    rows.removeIf([&hiddenKeys](const HiResEventRecap &row) { return hiddenKeys.contains(row.id); });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Most completed first, then most recent activity, then name without regard to case. The
    // stable sort leaves rows equal in all three in the order they first appeared.
    std::stable_sort(rows.begin(), rows.end(), [&collator](const HiResEventRecap &a, const HiResEventRecap &b) {
        if (a.completedCount != b.completedCount)
            return a.completedCount > b.completedCount;
        if (a.newestActivity != b.newestActivity)
            return a.newestActivity > b.newestActivity;
        return collator.compare(a.eventName, b.eventName) < 0;
    });
    return rows;
}

} // namespace trovara::HiResEventRecapAggregation
