// The settings file.
#include "fuzz_target.h"

#include "core/common/settings_ini.h"

using namespace trovara;

TROVARA_FUZZ_TARGET(settings)
{
    // What is read is written back and read again, as the next change of a setting does.
    SettingsIni::decode(SettingsIni::encode(SettingsIni::decode(input)));
}
