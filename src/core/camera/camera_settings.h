#pragma once

#include "core/camera/camera_connection_mode.h"
#include "core/common/setting.h"

namespace trovara::CameraSettings {

inline const Setting<CameraConnectionMode> connectionMode{QStringLiteral("Trovara.tether.connectionMode.v2"),
                                                          CameraConnectionMode::automatic};
inline const Setting<bool> autoDownloadNewPhotos{QStringLiteral("Trovara.tether.autoDownloadNewPhotos.v1"), true};
// Keys of the camera objects already downloaded, so a reconnect takes only what is new.
inline const Setting<QStringList> knownCameraObjects{QStringLiteral("Trovara.tether.knownCameraObjects.v2")};
// Keys of the camera objects taken for download and not written yet: the next launch downloads
// them, however old, so a quit or a crash in the middle of a download queue loses none.
inline const Setting<QStringList> owedCameraObjects{QStringLiteral("Trovara.tether.owedCameraObjects.v1")};
// A library file the user pointed at, tried before the usual install locations.
inline const Setting<QString> edsdkLibraryPath{QStringLiteral("Trovara.tether.edsdkLibraryPath.v1")};

} // namespace trovara::CameraSettings
