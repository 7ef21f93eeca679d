#pragma once

#include "core/drive/google_drive_error.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovara {

// A copy made for one upload: the file and the temporary folder that holds it and nothing else.
struct GoogleDriveCopy
{
    QString path;
    QString directory;
};

// The graded, compressed and watermarked copies a photo goes to Drive as. Each is made in a new
// folder under the temporary directory and never touches the photo it is made from; a failure
// removes the folder it made. Stateless; run off the main thread.
namespace GoogleDrivePreparedCopies {

// A graded copy of a photo: the develop settings when given, else the cube (never both, which
// would grade twice); none for a file that is not a photo. The copy is upright, keeps the
// photo's type where it can be written (RAW becomes JPEG at quality 96) and drops the orientation.
DriveResult<std::optional<GoogleDriveCopy>> makeLUTTemporaryCopy(const QString &path,
                                                                 const std::optional<QByteArray> &cubeData,
                                                                 const std::optional<TrovaraCustomLUTSettings> &developSettings);

// A JPEG re-encoding of a plain photo (not RAW) above 3 MiB, at the best of nine bisected qualities
// that fits the target; none when the photo is small enough or not of that kind. The pixels are
// not turned: the copy keeps the photo's metadata with its orientation, so it shows the same way.
DriveResult<std::optional<GoogleDriveCopy>> makeCompressedTemporaryCopy(const QString &path, double targetMB);

// The photo with the watermark drawn, upright, checked to decode after it was written, so a photo
// is never sent without the watermark the settings ask for.
DriveResult<GoogleDriveCopy> makeWatermarkedTemporaryCopy(const QString &path, const TrovaraWatermarkSettings &settings);

// The folder prefix of each kind of copy.
inline const QString lutFolderPrefix = QStringLiteral("Trovara-GoogleDrive-LUT-");
inline const QString compressionFolderPrefix = QStringLiteral("Trovara-GoogleDrive-Compression-");
inline const QString watermarkFolderPrefix = QStringLiteral("Trovara-GoogleDrive-Watermark-");

} // namespace GoogleDrivePreparedCopies

} // namespace trovara
