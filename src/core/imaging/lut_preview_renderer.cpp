/*
 * Parses a cube to grade an image with it, and separately sharpens previews, leaving the pixel
 * work to CubeLUT and DevelopFilters.
 */
#include "core/imaging/lut_preview_renderer.h"

#include "core/imaging/cube_lut.h"
#include "core/imaging/develop_filters.h"

#include <algorithm>

namespace trovara::LUTPreviewRenderer {

std::optional<QImage> applyCube(const QByteArray &cubeData, QImage image)
{
    auto lut = CubeLUT::fromData(cubeData);
    if (!lut)
        return std::nullopt;
    // Written as comparisons so that NaN, which fails v > 0, becomes 0; std::clamp would let it
    // through.
    for (float &v : lut->values)
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    auto graded = lut->apply(std::move(image));
    if (!graded || graded->isNull() || graded->width() < 1 || graded->height() < 1)
        return std::nullopt;
    return graded;
}

QImage applyDefaultDetail(const QImage &image)
{
    const std::vector<DevelopStep> steps{develop::SharpenLuminance{1.35f, 0.30f}};
    auto sharpened = DevelopFilters::apply(image, steps);
    return sharpened ? *sharpened : image;
}

} // namespace trovara::LUTPreviewRenderer
