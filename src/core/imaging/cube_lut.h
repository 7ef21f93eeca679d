#pragma once

#include "core/common/result.h"
#include "core/imaging/imaging_errors.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace trovara {

// A parsed 3D LUT: `dimension` points per axis (2...64) and dimension³ × 3 output values in file
// order, red index fastest. Values are kept as read: no clamping, domain lines are not applied.
struct CubeLUT
{
    int dimension = 0;
    std::vector<float> values;

    bool operator==(const CubeLUT &) const = default;

    // Reads .cube text as other tools write it; anything it cannot accept is LUTError::invalidCube.
    static Result<CubeLUT, LUTError> fromData(const QByteArray &data);

    // The image graded through the table with trilinear interpolation; inputs are clamped to 0...1.
    // An image handed over with std::move is graded in place. None for an empty image or a table
    // whose size does not match its dimension.
    std::optional<QImage> apply(QImage image) const;
};

// Writing .cube text: one data line "%.6f %.6f %.6f\n", locale-independent.
namespace CubeText {
void appendLine(QByteArray &out, double red, double green, double blue);
}

} // namespace trovara
