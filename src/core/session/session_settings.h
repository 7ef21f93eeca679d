#pragma once

#include "core/common/setting.h"

namespace trovara::SessionSettings {

// The saved accounts as a JSON array, newest first.
inline const Setting<QByteArray> savedAccounts{QStringLiteral("Trovara.savedLumoraAccounts.v2")};
// Records of earlier versions, removed at start.
inline const Setting<QByteArray> retiredSession{QStringLiteral("Trovara.session")};
inline const Setting<QByteArray> retiredSavedAccounts{QStringLiteral("Trovara.savedLumoraAccounts.v1")};

} // namespace trovara::SessionSettings
