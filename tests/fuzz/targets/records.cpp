// The program's stored records: upload fingerprints and maps, Canopy metadata, history, the queue's
// items and batches, saved sign-ins, registrations whose outcome never came back, and the photos
// automatic intake found and did not upload, and the record files the photographer let go.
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
