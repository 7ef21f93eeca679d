// The update manifest.
#include "fuzz_target.h"

#include "core/update/trovara_update_info.h"

#include <QUrl>

using namespace trovara;

// The whole input is the manifest; no byte picks a reader.
TROVARA_FUZZ_TARGET(update_manifest)
{
    QString error;
    TrovaraUpdateInfo::fromJson(input, &error);
}
