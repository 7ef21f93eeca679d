// Hi-res: the stored requests, ledger and bookmarks, the marketplace's discovery pages and the
// resend-link reply.
#include "fuzz_target.h"

#include "core/common/json_util.h"
#include "core/hires/hi_res_event_recap_ledger_store.h"
#include "core/hires/hi_res_persistence.h"
#include "core/hires/hi_res_request.h"
#include "core/hires/lumora_hi_res_discovery_service.h"
#include "core/hires/lumora_hi_res_transport.h"

#include <QJsonObject>

using namespace trovara;

// The first byte modulo 4 picks the reader, so 6 gives reader 2. JSON is parsed only after that
// byte is cut off, otherwise it would spoil the document.
TROVARA_FUZZ_TARGET(hires)
{
    QByteArray body = input;
    const int reader = fuzz::pick(body, 4);
    const std::optional<QJsonValue> parsed = json::parse(body, true);
    switch (reader) {
    case 0:
        HiResStoredValues::decodeRequests(body);
        HiResStoredValues::decodeLedger(body);
        HiResBookmark::resolve(body);
        break;
    case 1:
        // Only an object may go on: `toObject` on another value would give an empty object and
        // test nothing of the input.
        if (parsed && parsed->isObject()) {
            HiResRequest::fromJson(parsed->toObject());
            HiResEventRecapLedgerRecord::fromJson(parsed->toObject());
        }
        break;
    case 2:
        if (parsed)
            LumoraHiResDiscoveryService::itemsInReply(*parsed);
        // Takes the raw bytes, so it runs even when they are no JSON.
        LumoraHiResDiscoveryService::jsonShape(body);
        break;
    default:
        HiResResendLinkResponse::fromJson(body);
        break;
    }
}
