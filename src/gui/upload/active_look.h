#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace trovara {

class LUTManager;

// The grading an upload run is given: the active look's develop settings when it has them (a
// converted preset or a custom look), otherwise its .cube. Never both: the cube of such a look is
// baked from the same settings, and applying the two would grade every photo twice.
struct ActiveLook
{
    std::optional<QUrl> lutURL;
    std::optional<QByteArray> lutData;
    std::optional<TrovaraCustomLUTSettings> developSettings;

    static ActiveLook of(const LUTManager *lutManager);
};

} // namespace trovara
