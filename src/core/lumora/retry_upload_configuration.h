#pragma once

#include "core/imaging/trovara_watermark_settings.h"
#include "core/lumora/canopy.h"
#include "core/lumora/media_options.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace trovara {

// The options of the last upload run, kept so pending or failed items can be uploaded again with
// them. The grading LUT and develop settings are taken from the LUT library when the retry starts.
struct RetryUploadConfiguration
{
    Canopy tree;
    int price = 0;
    QString description;
    bool usePhotoDate = false;
    QDateTime originalDate;
    int maxDimension = 0;
    int jpegQuality = 0;
    QJMediaKind mediaKind = QJMediaKind::photo;
    bool autoRotateVideo = false;
    QJVideoResizeProfile videoResizeProfile = QJVideoResizeProfile::original;
    int videoMaxDimension = 0;
    std::optional<TrovaraWatermarkSettings> watermark;
};

} // namespace trovara
