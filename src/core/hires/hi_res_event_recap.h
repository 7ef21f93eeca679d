#pragma once

#include "core/hires/hi_res_event_recap_ledger_store.h"
#include "core/hires/hi_res_request.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_records.h"
#include "core/upload/upload_records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace trovara {

// The periods the event recap counts over.
enum class HiResRecapPeriod { today, sevenDays, oneMonth };

template<>
struct RawEnum<HiResRecapPeriod>
{
    using P = HiResRecapPeriod;
    static constexpr std::array<std::pair<P, const char *>, 3> cases{{
        {P::today, "today"},
        {P::sevenDays, "sevenDays"},
        {P::oneMonth, "oneMonth"},
    }};
};

// One row of the recap: an event and how many of its originals Lumora confirmed in the period.
struct HiResEventRecap
{
    // The event identity key ("id:…", "name:…" or "unknown"); hiding stores it.
    QString id;
    QString eventName;
    std::optional<QString> treeEventID;
    std::optional<QString> coverURL;
    int completedCount = 0;
    QDateTime newestActivity;

    bool operator==(const HiResEventRecap &) const = default;
};

// Which row a request belongs to, and the name a new row starts with.
struct HiResEventIdentity
{
    QString key;
    QString label;
};

// The upload records' memory of which Canopy each photo went to; every lookup may give nothing.
struct HiResUploadEventLookup
{
    std::function<void(const std::optional<QString> &remoteID)> setActiveRemoteAccountID;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &remoteID)> forRemoteID;
    std::function<std::optional<QString>(const QString &remoteID)> findOriginalFile;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &path)> forOriginalPath;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &fileName)> forOriginalFilename;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &treeID)> forTreeID;
    std::function<std::optional<UploadedCanopyMetadata>(const QString &eventName)> forEventName;
};

// Grouping the recap ledger into per-event rows, and what the screen feeds the ledger with.
namespace HiResEventRecapAggregation {

// The start of `period` seen from `moment`, in the local calendar.
QDateTime cutoffDate(HiResRecapPeriod period, const QDateTime &moment);

// The signed-in account's remote identifier, else its e-mail address, trimmed and lower-cased;
// "default" without an account or when both are blank.
QString ownerKey(const std::optional<LumoraAccount> &account);

// The event name folded for comparison (case, accents and spacing), or none when the name says
// nothing about the event.
std::optional<QString> normalizedLumoraEventName(const HiResRequest &request);

HiResEventIdentity lumoraEventIdentity(const HiResRequest &request, const QHash<QString, QSet<QString>> &namesByEventID,
                                       const QHash<QString, QString> &displayNameByNormalizedName,
                                       const std::optional<Canopy> &lastSelectedCanopy);

// A copy whose missing or placeholder event name, identifier and cover come from the upload records.
HiResRequest requestWithResolvedUploadEvent(const HiResRequest &request, const HiResUploadEventLookup &lookup,
                                            const std::optional<QString> &remoteAccountID);

// The monitor's requests the ledger is fed with: pending ones and those active in the last month,
// each with its event resolved where its own data does not name it.
QList<HiResRequest> requestsForLedger(const QList<HiResRequest> &requests, const QDateTime &moment,
                                      const HiResUploadEventLookup &lookup,
                                      const std::optional<QString> &remoteAccountID);

// The rows of the period: every event with ledger activity in it, hidden rows left out, the most
// deliveries first, then the latest activity, then by name.
QList<HiResEventRecap> eventRecaps(const QList<HiResEventRecapLedgerRecord> &records, HiResRecapPeriod period,
                                   const QDateTime &moment, const QSet<QString> &hiddenKeys,
                                   const std::optional<Canopy> &lastSelectedCanopy);

// The fold shared by event names and Canopy names: case- and accent-insensitive, no-break spaces as
// spaces, runs of blanks as one space.
QString foldedName(const QString &name);

} // namespace HiResEventRecapAggregation

} // namespace trovara
