// The runner portal's replies (admin interface and public event lists) and the stored admin session.
#include "fuzz_target.h"

#include "core/runner/runner_admin_records.h"
#include "core/runner/runner_portal_address.h"
#include "core/runner/runner_portal_event.h"

using namespace trovara;

// The first byte modulo 4 picks the reader, so 255 gives 3, the address parser in the default
// branch.
TROVARA_FUZZ_TARGET(runner)
{
    QByteArray body = input;
    switch (fuzz::pick(body, 4)) {
    case 0:
        // One body goes through the same template for five record types, so a kept input exercises
        // them all.
        decodeRunnerAdminReply<RunnerAdminNativeEventsEnvelope>(body);
        decodeRunnerAdminReply<RunnerAdminNativeOrdersEnvelope>(body);
        decodeRunnerAdminReply<RunnerAdminNativeLoginResult>(body);
        decodeRunnerAdminReply<RunnerAdminNativeCreateResult>(body);
        decodeRunnerAdminReply<RunnerAdminNativeHealth>(body);
        break;
    case 1:
        RunnerAdminNativeSession::fromStoredJson(body);
        RunnerAdminNativeErrorEnvelope::message(body, 403);
        break;
    case 2:
        RunnerPortalAdminEventsEnvelope::fromReply(body);
        break;
    default:
        // `fromUtf8` replaces malformed bytes, so the parser gets a text whatever the input holds.
        RunnerPortalAddress::parseBase(QString::fromUtf8(body));
        break;
    }
}
