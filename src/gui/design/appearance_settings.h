#pragma once

#include "core/common/setting.h"

namespace trovara::AppearanceSettings {

// Night mode of the main window and the sign-in card; off until the user turns it on.
inline const Setting<bool> nightMode{QStringLiteral("TrovaraNightMode"), false};

} // namespace trovara::AppearanceSettings
