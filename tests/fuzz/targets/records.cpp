// The program's stored records: upload fingerprints and maps, Canopy metadata, history, the queue's
// items and batches, saved sign-ins, registrations whose outcome never came back, and the photos
// automatic intake found and did not upload (the list and its journal), and the record files the
// photographer let go.
#include "fuzz_target.h"

#include "core/common/json_util.h"
#include "core/lumora/canopy.h"
#include "core/lumora/upload_item.h"
#include "core/session/saved_lumora_login.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/unsettled_registrations.h"
#include "core/upload/upload_records.h"

#include <QJsonObject>

using namespace trovara;

namespace {

// The journal of the photos automatic intake found, played over an empty list. What it leaves,
// written whole as a fold writes it, and appended again line by line as the writer appends, reads
// back as the same list: a fold or an append never stores what the next start cannot read.
void replayFoundPhotos(const QByteArray &journal)
{
    AutoIntakeBacklog::Paths paths;
    AutoIntakeBacklog::replay(journal, paths);
    // Paths come from file names, which always decode to valid text.
    QStringList found = paths.ordered();
    found.removeIf([](const QString &path) { return !path.isValidUtf16(); });
    if (AutoIntakeBacklog::decode(AutoIntakeBacklog::encode(found)) != found)
        __builtin_trap();
    QByteArray lines;
    for (const QString &path : found)
        lines += AutoIntakeBacklog::line(true, path);
    AutoIntakeBacklog::Paths again;
    if (!AutoIntakeBacklog::replay(lines, again) || again.ordered() != found)
        __builtin_trap();
}

} // namespace

TROVARA_FUZZ_TARGET(records)
{
    QByteArray body = input;
    switch (fuzz::pick(body, 2)) {
    case 0:
        UploadRecords::decodeStringMaps(body);
        UploadRecords::decodeCanopyMetadata(body);
        UploadRecords::decodeHistory(body);
        AutoIntakeBacklog::decode(body);
        UploadRecords::decodeLetGo(body);
        replayFoundPhotos(body);
        break;
    default:
        if (const auto parsed = json::parse(body); parsed && parsed->isObject()) {
            const QJsonObject object = parsed->toObject();
            UploadItem::fromJson(object);
            UploadBatch::fromJson(object);
            SavedLumoraLogin::fromJson(object);
            Canopy::fromJson(object);
            UploadHistoryEntry::fromJson(object);
            UploadedCanopyMetadata::fromJson(object);
            UnsettledRegistrations::Entry::fromJson(object);
        }
        break;
    }
}
