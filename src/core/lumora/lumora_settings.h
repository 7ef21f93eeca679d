#pragma once

#include "core/common/setting.h"

namespace trovara::LumoraSettings {

// The install's own id, sent with the video calls as a browser would; made once when missing or empty.
inline const Setting<QString> videoUniqueID{QStringLiteral("Trovara.video.x-unique-id.v1")};

} // namespace trovara::LumoraSettings
