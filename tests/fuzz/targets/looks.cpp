// Looks the photographer imports or the program stores: .cube and .xmp files, watermark and
// custom look settings, the look records.
#include "fuzz_target.h"

#include "core/common/json_util.h"
#include "core/imaging/cube_lut.h"
#include "core/imaging/lightroom_xmp_converter.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_lut.h"
#include "core/imaging/trovara_watermark_settings.h"

using namespace trovara;

TROVARA_FUZZ_TARGET(looks)
{
    QByteArray body = input;
    switch (fuzz::pick(body, 3)) {
    case 0:
        CubeLUT::fromData(body);
        break;
    case 1:
        LightroomXMPConverter::convert(body, 4);
        break;
    default:
        TrovaraWatermarkSettings::fromJsonData(body);
        if (const auto parsed = json::parse(body, true)) {
            TrovaraCustomLUTSettings::fromJson(*parsed);
            TrovaraLUT::fromJson(*parsed);
        }
        break;
    }
}
