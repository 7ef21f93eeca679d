#pragma once

#include "core/common/result.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/trovara_watermark_settings.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

namespace trovara {

// Draws a text or image watermark onto a photo. Stateless; callers may run it on any thread.
namespace TrovaraWatermarkRenderer {

// An image of the same pixel size with the watermark drawn. The caller's image is left alone; one
// handed over with std::move is drawn on directly. The settings' switches are not consulted.
Result<QImage, WatermarkError> apply(const TrovaraWatermarkSettings &settings, QImage image);

// The geometry behind apply(), in pixels with the origin at the bottom-left corner and y upward.
double opacity(double opacity);
double margin(double marginPercent, double width, double height);
QRectF contentArea(double width, double height, double marginPercent);
double textPixelSize(double textSize);
double pngWidthShare(double pngWidthPercent);
// The box of `size` placed in `content`: clamped to the content area, then positioned.
QRectF place(const QRectF &content, const QSizeF &size, const TrovaraWatermarkSettings &settings);

// The family of the watermark typeface (Liberation Sans Bold, loaded from its file).
QString fontFamily();

} // namespace TrovaraWatermarkRenderer

} // namespace trovara
