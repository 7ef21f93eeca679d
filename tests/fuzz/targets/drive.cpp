// Google's replies and the stored Drive session: tokens, the user's address, folder and index
// listings, upload replies, the resumable upload's Range header, the inventory and checks.
#include "fuzz_target.h"

#include "core/drive/google_drive_records.h"
#include "core/drive/google_drive_upload_wire.h"

using namespace trovara;

// Runs one group of Drive readers per input. The first byte, modulo 5, picks the group and is then
// cut off, so byte 7 gives 7 % 5 = 2, the upload offset. An empty input picks group 0. The copy is
// needed because `pick` shortens what it is given.
TROVARA_FUZZ_TARGET(drive)
{
    QByteArray body = input;
    switch (fuzz::pick(body, 5)) {
    case 0:
        GoogleDriveTokens::decode(body);
        GoogleTokenResponse::read(body);
        readGoogleUserEmail(body);
        break;
    case 1:
        GoogleDriveFilePage<GoogleDriveFolder>::read(body);
        GoogleDriveFilePage<GoogleDriveIndexFile>::read(body);
        readJsonObject(body);
        break;
    case 2: {
        const qint64 size = 1 << 20;
        // An offset must lie in 0 to 1048576, both ends included; anything else traps, so the
        // fuzzer counts it as a crash.
        const qint64 offset = GoogleDriveUploadWire::acknowledgedOffset(body, size);
        if (offset < 0 || offset > size)
            __builtin_trap();
        // A size of zero is the edge case; only surviving it is tested.
        GoogleDriveUploadWire::acknowledgedOffset(body, 0);
        break;
    }
    case 3: {
        GoogleDriveDuplicateInventory inventory;
        GoogleDriveUploadWire::readInventoryPage(body, QStringLiteral("folder"), inventory);
        GoogleDriveUploadWire::readDestinationFolder(body, QStringLiteral("folder"));
        break;
    }
    default:
        GoogleDriveUploadWire::fileID(body, QStringLiteral("gagal"));
        GoogleDriveUploadWire::readVerification(body, QStringLiteral("file"), QStringLiteral("folder"));
        break;
    }
}
