/*
 * Turns develop settings into an ordered list of filter steps and runs them over an image with
 * DevelopFilters. plan() makes the list, planFor() keeps the last one made, and the render methods
 * join it with a grading cube where one is given, before a single apply() call. Colour-channel
 * shifts are baked into a lattice by forEachHSLCubePoint(), which plan() embeds as numbers and
 * makeHSLCube() writes as text. The engine object holds no data; the cached plan is shared between
 * threads behind a mutex.
 */
#include "core/imaging/trovara_develop_engine.h"

#include "core/imaging/cube_lut.h"
#include "core/imaging/hsl_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace trovara {

namespace {

// Settings no further than this from zero count as unset, so their filter is left out of the plan.
constexpr double kThreshold = 0.001;
constexpr int kHSLCubeDimension = 32;

bool active(double v)
{
    return std::fabs(v) > kThreshold;
}

double clampTo(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

bool hasChannelAdjustments(const TrovaraCustomLUTSettings &settings)
{
    return std::any_of(settings.hsl.cbegin(), settings.hsl.cend(), [](const TrovaraHSLChannel &c) {
        return active(c.hue) || active(c.saturation) || active(c.luminance);
    });
}

// The channel whose hue range holds H; the boundaries are the four-decimal ones of this cube.
const QString *channelForHue(double h)
{
    struct Range
    {
        double from, to;
        int channel;
    };
    // Each range includes its start and excludes its end, so 0.125 (45 degrees) is Yellow, not
    // Orange. The last number indexes trovaraHSLChannelNames, whose order must therefore stay as
    // it is.
    static constexpr Range ranges[] = {{0, 0.0556, 0},      {0.0556, 0.125, 1},   {0.125, 0.2083, 2},
                                       {0.2083, 0.4583, 3}, {0.4583, 0.5556, 4},  {0.5556, 0.7083, 5},
                                       {0.7083, 0.8333, 6}, {0.8333, 1, 7}};
    for (const Range &r : ranges) {
        if (h >= r.from && h < r.to)
            return &trovaraHSLChannelNames.at(r.channel);
    }
    // A hue of exactly 1 ends up here too; the caller then leaves the colour unadjusted.
    return nullptr;
}

// Calls `sink` once per lattice point, n³ times, with red changing fastest as the .cube format
// requires. At least two points per axis are needed because the spacing divides by n - 1.
template<typename Sink>
void forEachHSLCubePoint(const TrovaraCustomLUTSettings &settings, int dimension, Sink &&sink)
{
    const int n = std::max(dimension, 2);
    for (int bi = 0; bi < n; ++bi) {
        for (int gi = 0; gi < n; ++gi) {
            for (int ri = 0; ri < n; ++ri) {
                const double r = double(ri) / (n - 1), g = double(gi) / (n - 1), b = double(bi) / (n - 1);
                const hsl::HSL c = hsl::fromRGB(r, g, b);
                TrovaraHSLChannel adjust;
                // Colours with almost no delta are looked up as Red instead of by hue, so a Red
                // luminance of 10 raises their lightness by 0.1 as well.
                if (const QString *name = c.delta < 0.000001 ? &trovaraHSLChannelNames.at(0) : channelForHue(c.h))
                    adjust = settings.channel(*name);
                const double l = hsl::clamp01(c.l + adjust.luminance / 100);
                double s = c.s + adjust.saturation / 100;
                // Saturation pushed below zero means plain grey: 0.4 with a shift of -100 gives
                // -0.6. The point must still be sent, or all later ones would move up a place.
                if (s < 0) {
                    sink(l, l, l);
                    continue;
                }
                s = std::min(s, 1.0);
                // Degrees become a fraction of a turn: a shift of 36 adds 0.1.
                const double h = hsl::reduceUnit(c.h + adjust.hue / 360);
                if (s < 0.000001) {
                    sink(l, l, l);
                    continue;
                }
                const auto rgb = hsl::toRGB(h, s, l);
                sink(rgb[0], rgb[1], rgb[2]);
            }
        }
    }
}

} // namespace

namespace {

// The steps of the settings rendered last. An upload run renders the same settings onto every
// photo, and building their colour-channel cube takes milliseconds each time; the steps are
// immutable, so threads share them.
std::vector<DevelopStep> planFor(const TrovaraCustomLUTSettings &settings)
{
    static std::mutex mutex;
    static std::optional<std::pair<TrovaraCustomLUTSettings, std::vector<DevelopStep>>> last;
    // Held while the plan is built, so threads that arrive with the same settings wait for that
    // one build instead of repeating it. The returned copy is made before the lock is released.
    const std::lock_guard lock(mutex);
    if (!last || !(last->first == settings))
        last.emplace(settings, TrovaraDevelopEngine::plan(settings));
    return last->second;
}

} // namespace

TrovaraDevelopEngine &TrovaraDevelopEngine::shared()
{
    static TrovaraDevelopEngine engine;
    return engine;
}

std::vector<DevelopStep> TrovaraDevelopEngine::plan(const TrovaraCustomLUTSettings &s)
{
    using namespace develop;
    std::vector<DevelopStep> steps;

    // These first two steps are added even at zero settings; the ones below appear only when their
    // settings call for them. The order is part of the look, since each step reads the previous
    // one's result.
    steps.push_back(ExposureAdjust{float(s.exposure)});
    steps.push_back(ColorControls{1.0f, 0.0f, float(1 + s.contrast / 100)});

    if (active(s.highlights) || active(s.shadows)) {
        // Shadows 30 gives 0.3 and highlights -40 gives 0.6; negative shadows clamp to 0 and
        // positive highlights to 1.
        steps.push_back(HighlightShadowAdjust{float(clampTo(s.shadows / 100, 0, 1)),
                                              float(clampTo(1 + s.highlights / 100, 0, 1))});
    }

    if (active(s.whites) || active(s.blacks)) {
        // A setting of 100 moves the end of the curve by 0.16; the 0.25 limit takes effect beyond
        // about 156.
        const double w = clampTo(s.whites / 100 * 0.16, -0.25, 0.25);
        const double b = clampTo(s.blacks / 100 * 0.16, -0.25, 0.25);
        // With whites 100 and blacks 0, the outputs are 0, 0.25, 0.5192, 0.838 and 1 (clamped from
        // 1.16). The middle needs no clamp, as it stays within 0.44...0.56.
        steps.push_back(ToneCurve{{Point{0, clampTo(b, 0, 1)}, Point{0.25, clampTo(0.25 + 0.55 * b, 0, 1)},
                                   Point{0.5, 0.5 + 0.12 * (w + b)}, Point{0.75, clampTo(0.75 + 0.55 * w, 0, 1)},
                                   Point{1, clampTo(1 + w, 0, 1)}}});
    }

    if (active(s.temperature) || active(s.tint)) {
        // The neutral point is the D65 white; temperature 100 moves the target x to 0.3477, tint
        // 100 its y to 0.349.
        steps.push_back(TemperatureAndTint{
            Point{0.3127, 0.329}, Point{0.3127 + s.temperature / 100 * 0.035, 0.329 + s.tint / 100 * 0.02}});
    }

    const auto n = s.curve.points.size();
    if (n >= 2 && s.curve.values.size() == n) {
        // A curve that stays within 0.0005 of the identity adds no step.
        bool differs = false;
        for (qsizetype i = 0; i < n && !differs; ++i)
            differs = std::fabs(s.curve.values[i] - s.curve.points[i]) > 0.0005;
        if (differs) {
            // Takes the first four points and the last, repeating the last for short curves: two
            // points give 0, 1, 1, 1, 1 and eight give 0, 1, 2, 3, 7.
            const qsizetype index[5] = {0, 1, std::min<qsizetype>(2, n - 1), std::min<qsizetype>(3, n - 1), n - 1};
            ToneCurve curve;
            for (int k = 0; k < 5; ++k)
                curve.points[k] = Point{s.curve.points[index[k]], s.curve.values[index[k]]};
            steps.push_back(curve);
        }
    }

    if (hasChannelAdjustments(s)) {
        auto values = std::make_shared<const std::vector<float>>(
            TrovaraDevelopLUTBuilder::hslCubeValues(s, kHSLCubeDimension));
        steps.push_back(ColorCube{kHSLCubeDimension, std::move(values)});
    }

    if (active(s.vibrance))
        steps.push_back(Vibrance{float(s.vibrance / 100)});

    if (active(s.saturation))
        steps.push_back(ColorControls{float(1 + s.saturation / 100), 0.0f, 1.0f});

    // Not active(), since a negative value must not sharpen. The default 35 gives radius 1.4375
    // and sharpness 0.2625; they stop growing at 200 and 100.
    if (s.sharpening > kThreshold) {
        const double amount = s.sharpening / 100;
        steps.push_back(SharpenLuminance{float(1 + 1.25 * std::min(amount, 2.0)), float(0.75 * std::min(amount, 1.0))});
    }
    return steps;
}

std::optional<QImage> TrovaraDevelopEngine::render(QImage image, const TrovaraCustomLUTSettings &settings) const
{
    if (image.isNull())
        return std::nullopt;
    return DevelopFilters::apply(std::move(image), planFor(settings));
}

namespace {

develop::ColorCube cubeStep(const CubeLUT &cube)
{
    // Copies the values, so the steps may outlive the caller's cube.
    return develop::ColorCube{cube.dimension, std::make_shared<const std::vector<float>>(cube.values)};
}

} // namespace

std::vector<DevelopStep> TrovaraDevelopEngine::renderThenGradeSteps(const TrovaraCustomLUTSettings &settings,
                                                                   const CubeLUT *cube) const
{
    std::vector<DevelopStep> steps = planFor(settings);
    if (cube) {
        // The cube reads the render as it would read the stored 8-bit result.
        steps.push_back(develop::EightBitRounding{});
        steps.push_back(cubeStep(*cube));
    }
    return steps;
}

std::vector<DevelopStep> TrovaraDevelopEngine::gradeThenRenderSteps(const CubeLUT &cube,
                                                                   const TrovaraCustomLUTSettings &settings) const
{
    // The rounding comes between the two so that the settings read the graded pixels as 8-bit
    // values.
    std::vector<DevelopStep> steps{cubeStep(cube), develop::EightBitRounding{}};
    const std::vector<DevelopStep> rest = planFor(settings);
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

std::optional<QImage> TrovaraDevelopEngine::renderThenGrade(QImage image, const TrovaraCustomLUTSettings &settings,
                                                            const CubeLUT &cube) const
{
    if (image.isNull())
        return std::nullopt;
    return DevelopFilters::apply(std::move(image), renderThenGradeSteps(settings, &cube));
}

std::optional<QImage> TrovaraDevelopEngine::gradeThenRender(QImage image, const CubeLUT &cube,
                                                            const TrovaraCustomLUTSettings &settings) const
{
    if (image.isNull())
        return std::nullopt;
    return DevelopFilters::apply(std::move(image), gradeThenRenderSteps(cube, settings));
}

namespace TrovaraDevelopLUTBuilder {

QByteArray makeHSLCube(const TrovaraCustomLUTSettings &settings, int dimension)
{
    const int n = std::max(dimension, 2);
    QByteArray out;
    // Three six-decimal numbers from 0...1 with separators take 27 bytes; the extra 32 cover the
    // header.
    out.reserve(n * n * n * 28 + 32);
    out.append("LUT_3D_SIZE ").append(QByteArray::number(n)).append('\n');
    forEachHSLCubePoint(settings, n, [&](double r, double g, double b) { CubeText::appendLine(out, r, g, b); });
    return out;
}

std::vector<float> hslCubeValues(const TrovaraCustomLUTSettings &settings, int dimension)
{
    const int n = std::max(dimension, 2);
    std::vector<float> values;
    values.reserve(size_t(n) * n * n * 3);
    // The number the six-decimal text reads back as. v × 10⁶ is exact to about 10⁻¹⁰, so only near
    // a tie can its rounding differ from the decimal formatting's; there the text itself decides.
    // (The nearest float to n / 10⁶ is never a double-rounding case, so the cast below is exact.)
    auto six = [](double v) {
        // One third scales to 333333.33, far from a tie, and gives 0.333333 directly; 0.1234565
        // lands on the tie and goes through the text.
        const double scaled = v * 1e6;
        if (std::fabs(scaled - std::floor(scaled) - 0.5) > 1e-6)
            return float(std::nearbyint(scaled) / 1e6);
        // Large enough for any finite double: up to 309 digits, a sign, the point and six
        // decimals.
        char text[400];
        const auto written = std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, 6);
        if (written.ec != std::errc())
            return float(v);
        float value = 0;
        std::from_chars(text, written.ptr, value, std::chars_format::general);
        return value;
    };
    forEachHSLCubePoint(settings, n, [&](double r, double g, double b) {
        values.push_back(six(r));
        values.push_back(six(g));
        values.push_back(six(b));
    });
    return values;
}

} // namespace TrovaraDevelopLUTBuilder

} // namespace trovara
