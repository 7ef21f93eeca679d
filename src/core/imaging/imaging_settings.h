#pragma once

#include "core/common/setting.h"

namespace trovara::ImagingSettings {

// The imported looks as a JSON array of their records.
inline const Setting<QByteArray> lutMetadata{QStringLiteral("Trovara.LUT.Metadata.v66")};
// The active look's id as UUID text; absent while none is chosen.
inline const Setting<QString> activeLUT{QStringLiteral("Trovara.LUT.Active.v66")};
inline const Setting<bool> lutEnabled{QStringLiteral("Trovara.LUT.Enabled.v66")};
inline const Setting<bool> lutEnabledForGoogleDrive{QStringLiteral("Trovara.LUT.GoogleDrive.Enabled.v1")};

// The watermark settings as JSON; the previous version's record is read once when the current one is missing.
inline const Setting<QByteArray> watermark{QStringLiteral("Trovara.Watermark.Settings.v3")};
inline const Setting<QByteArray> legacyWatermark{QStringLiteral("Trovara.Watermark.Settings.v2")};
// The name of the file the watermark PNG was copied from, as {"path": the copy, "name": the original}.
inline const Setting<QByteArray> watermarkPNGSource{QStringLiteral("Trovara.Watermark.PNGSource.v1")};

} // namespace trovara::ImagingSettings
