/*
 * Collects the active look from the LUT manager, reading its URL and data only when there are no
 * develop settings.
 */
#include "gui/upload/active_look.h"

#include "core/imaging/lut_manager.h"

namespace trovara {

ActiveLook ActiveLook::of(const LUTManager *lutManager)
{
    ActiveLook look;
    // Without a manager all three fields stay unset.
    if (!lutManager)
        return look;
    look.developSettings = lutManager->activeDevelopSettings();
    if (!look.developSettings) {
        look.lutURL = lutManager->activeURL();
        look.lutData = lutManager->activeData();
    }
    return look;
}

} // namespace trovara
