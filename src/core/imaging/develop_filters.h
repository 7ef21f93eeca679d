#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace trovara {

// The image filters of the develop chain, each with exactly the parameters the engine sets. The
// pixel maths works on float RGB in the sRGB (gamma-encoded) working space.
namespace develop {

struct Point
{
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

// Multiplies every channel by 2^ev.
struct ExposureAdjust
{
    float ev = 0;
    bool operator==(const ExposureAdjust &) const = default;
};

// Saturation mixes with the luma grey, brightness adds, contrast scales around 0.5.
struct ColorControls
{
    float saturation = 1;
    float brightness = 0;
    float contrast = 1;
    bool operator==(const ColorControls &) const = default;
};

// Shadow amount 0...1 lifts dark tones, highlight amount 1...0 pulls bright tones down; (0, 1) is neutral.
struct HighlightShadowAdjust
{
    float shadowAmount = 0;
    float highlightAmount = 1;
    bool operator==(const HighlightShadowAdjust &) const = default;
};

// A smooth monotone-preserving curve through five (input, output) points, applied to each channel.
struct ToneCurve
{
    std::array<Point, 5> points{};
    bool operator==(const ToneCurve &) const = default;
};

// Chromatic adaptation (Bradford, in linear light) that moves the white at xy `neutral` to xy
// `targetNeutral`.
struct TemperatureAndTint
{
    Point neutral;
    Point targetNeutral;
    bool operator==(const TemperatureAndTint &) const = default;
};

// A 3D table of `dimension`³ RGB triples, red index fastest, applied with trilinear interpolation.
struct ColorCube
{
    int dimension = 0;
    std::shared_ptr<const std::vector<float>> data;
    bool operator==(const ColorCube &other) const
    {
        return dimension == other.dimension && (data == other.data || (data && other.data && *data == *other.data));
    }
};

// Raises the saturation of muted colours more than that of saturated ones.
struct Vibrance
{
    float amount = 0;
    bool operator==(const Vibrance &) const = default;
};

// Unsharp masking of the luma with a Gaussian of the given radius; the detail is added to all
// three channels, so hue is left alone.
struct SharpenLuminance
{
    float radius = 0;
    float sharpness = 0;
    bool operator==(const SharpenLuminance &) const = default;
};

// Rounds to 8 bits per channel, exactly as storing the image and reading it back would: two
// renders chained in one pass give the same pixels as one after the other.
struct EightBitRounding
{
    bool operator==(const EightBitRounding &) const = default;
};

} // namespace develop

using DevelopStep = std::variant<develop::ExposureAdjust, develop::ColorControls, develop::HighlightShadowAdjust,
                                 develop::ToneCurve, develop::TemperatureAndTint, develop::ColorCube,
                                 develop::Vibrance, develop::SharpenLuminance, develop::EightBitRounding>;

namespace DevelopFilters {

// Runs the steps in order over the image, rows in parallel, and returns an image of the same size
// and format family (8-bit RGB, or RGBA with the alpha passed through). Point operations before and
// after one sharpening share its pass over the image. The caller's image is never changed; one
// handed over with std::move is reused where the steps allow. None for an empty image or when the
// result cannot be allocated.
std::optional<QImage> apply(QImage image, const std::vector<DevelopStep> &steps);

// TrovaraImageIO::thumbnail() of the file with apply() run on it, the same pixels; the work starts
// on the top rows while the decoder is still producing the ones below. None when the file cannot be
// read or the result cannot be allocated.
std::optional<QImage> developedThumbnail(const QString &path, int maxPixelSize, const std::vector<DevelopStep> &steps);

} // namespace DevelopFilters

} // namespace trovara
