#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace trovara {

// Grading with a .cube look, as the previews and the Drive and hi-res copies do it.
namespace LUTPreviewRenderer {

// The image graded by the cube, its values clamped to 0...1 first (in place when the image is handed
// over with std::move). None when the cube does not parse or the image is empty.
std::optional<QImage> applyCube(const QByteArray &cubeData, QImage image);

// The fixed luminance sharpening of preview images (radius 1.35, sharpness 0.30); the input itself
// when nothing can be rendered.
QImage applyDefaultDetail(const QImage &image);

} // namespace LUTPreviewRenderer

} // namespace trovara
