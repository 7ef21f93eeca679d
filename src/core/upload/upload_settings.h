#pragma once

#include "core/common/setting.h"
#include "core/upload/upload_options.h"

namespace trovara::UploadSettings {

// The upload method chosen last; a tethered one is restored with the camera left to its own shutter.
inline const Setting<QJUploadMethod> uploadMethod{QStringLiteral("Trovara.uploadMethod.v1"), QJUploadMethod::folderPhotos};
// The watched folder and whether watching resumes at the next start.
inline const Setting<bool> autoDetectFolderEnabled{QStringLiteral("Trovara.autoDetectFolder.enabled.v1")};
inline const Setting<QString> autoDetectFolderPath{QStringLiteral("Trovara.autoDetectFolder.path.v1")};
// The photographer's "Lanjutkan" to upload records that could not be read at all: each file with
// its state on disk then (JSON); it holds while the file stands as it was.
inline const Setting<QString> unreadableRecordsLetGo{QStringLiteral("Trovara.unreadableRecordsLetGo.v1")};

} // namespace trovara::UploadSettings
