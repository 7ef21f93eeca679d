/*
 * Checks the develop engine from settings to pixels. The first tests compare the list of
 * DevelopStep values that plan() derives from slider settings, and the cube built for the colour
 * channels. The kernel tests then run steps through DevelopFilters::apply, or whole settings
 * through the engine's render(), on small synthetic images and check neutrality, direction and
 * monotonic response. The rest demand that the route taken does not matter: shared or handed-over
 * images, large images or strips, vectors of four or single pixels, and developing during decoding
 * or afterwards. Most of these comparisons are exact, and the tolerances that exist are stated in
 * levels of 0 to 255.
 */
#include "core/imaging/cube_lut.h"
#include "core/imaging/develop_filters.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "test_images.h"

#include <QFile>
#include <QTemporaryDir>

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

using namespace trovara;
using namespace trovara::develop;

namespace {

// Default settings include a sharpening step, as the "defaults" case of the plan shows. Turning it
// off leaves only steps that work on one pixel at a time and keeps step indices predictable.
TrovaraCustomLUTSettings neutral()
{
    TrovaraCustomLUTSettings s;
    s.sharpening = 0;
    return s;
}

// 256 × 64 image: x is the level, rows alternate grey, red-ish, green-ish and blue-ish ramps.
QImage ramps()
{
    QImage image(256, 64, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < 256; ++x) {
            // Each kind fills 4 rows and the pattern repeats every 16. Row 0 is therefore grey,
            // which the monotonic test relies on, and row 9 is the green-ish ramp, since 9 / 4 =
            // 2.
            const int kind = (y / 4) % 4;
            line[3 * x] = uchar(kind == 1 ? std::min(255, x + 60) : x);
            line[3 * x + 1] = uchar(kind == 2 ? std::min(255, x + 60) : x);
            line[3 * x + 2] = uchar(kind == 3 ? std::min(255, x + 60) : x);
        }
    }
    return image;
}

QImage flat(int r, int g, int b, int w = 48, int h = 32)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(r, g, b));
    return image;
}

QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Returns the largest difference of a single channel. Conversion to RGB888 drops alpha and the
// channel order of the source. The loops follow the size of the first image, so both must have the
// same dimensions.
int maxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

// A failed run is recorded without stopping the test, and the null image returned avoids
// dereferencing an empty result.
QImage run(const QImage &image, std::vector<DevelopStep> steps)
{
    auto out = DevelopFilters::apply(image, steps);
    EXPECT_TRUE(out);
    return out ? *out : QImage();
}

// A busy pattern without flat areas, so that every step of a chain changes something.
QImage textured(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() * 3; ++x)
            image.scanLine(y)[x] = uchar((x * 7 + y * 13 + (x * y) % 31) & 0xff);
    return image;
}

// The innermost loop is red, which gives the red-fastest order that ColorCube expects. Dividing by
// n - 1 places the last lattice point exactly at 1.
std::shared_ptr<const std::vector<float>> identityCube(int n)
{
    auto values = std::make_shared<std::vector<float>>();
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (int v : {r, g, b})
                    values->push_back(float(v) / (n - 1));
    return values;
}

} // namespace

// Pins which steps a setting produces, with which parameters and in which order. Order matters
// because every step works on the output of the one before.
TEST(DevelopEnginePlan, ParameterExamples)
{
    struct Case
    {
        const char *what;
        std::function<void(TrovaraCustomLUTSettings &)> set;
        std::vector<DevelopStep> expected;
    };
    // These two steps are in the plan even when they change nothing, so every expected list begins
    // with an exposure and a contrast step. Other steps appear only when their setting is in
    // effect.
    const ExposureAdjust ev0{0};
    const ColorControls contrast1{1, 0, 1};
    // Sliders run in hundredths: contrast -40 gives 1 - 0.4 = 0.6 and highlights -50 gives 0.5.
    // Temperature 100 moves the target x by 0.035, from 0.3127 to 0.3477, and tint -100 moves y by
    // 0.02, from 0.329 to 0.309. A curve that differs from the identity by no more than 0.0005, or
    // whose point and value counts disagree, adds no step.
    const std::vector<Case> cases = {
        {"defaults", [](auto &) {}, {ev0, contrast1, SharpenLuminance{1.4375f, 0.2625f}}},
        {"neutral without sharpening", [](auto &s) { s.sharpening = 0; }, {ev0, contrast1}},
        {"exposure and contrast", [](auto &s) { s.sharpening = 0, s.exposure = 1.5, s.contrast = -40; },
         {ExposureAdjust{1.5f}, ColorControls{1, 0, 0.6f}}},
        {"positive highlights are neutral", [](auto &s) { s.sharpening = 0, s.highlights = 50; },
         {ev0, contrast1, HighlightShadowAdjust{0, 1}}},
        {"negative highlights", [](auto &s) { s.sharpening = 0, s.highlights = -50; },
         {ev0, contrast1, HighlightShadowAdjust{0, 0.5f}}},
        {"shadows", [](auto &s) { s.sharpening = 0, s.shadows = 40; }, {ev0, contrast1, HighlightShadowAdjust{0.4f, 1}}},
        {"0.001 counts as zero", [](auto &s) { s.sharpening = 0, s.highlights = 0.001, s.vibrance = -0.001; },
         {ev0, contrast1}},
        {"temperature and tint", [](auto &s) { s.sharpening = 0, s.temperature = 100, s.tint = -100; },
         {ev0, contrast1, TemperatureAndTint{{0.3127, 0.329}, {0.3477, 0.309}}}},
        {"two-point curve repeats its last point",
         [](auto &s) { s.sharpening = 0, s.curve = TrovaraCurve{{0, 1}, {0.1, 0.9}}; },
         {ev0, contrast1, ToneCurve{{Point{0, 0.1}, {1, 0.9}, {1, 0.9}, {1, 0.9}, {1, 0.9}}}}},
        {"long curve keeps its first four points and its last",
         [](auto &s) {
             // The step has room for five points. Of these six, (0.4, 0.5) is dropped so that the
             // curve still ends at its own last point.
             s.sharpening = 0, s.curve = TrovaraCurve{{0, .1, .2, .3, .4, 1}, {0, .2, .3, .4, .5, 1}};
         },
         {ev0, contrast1, ToneCurve{{Point{0, 0}, {.1, .2}, {.2, .3}, {.3, .4}, {1, 1}}}}},
        {"curve within 0.0005 of identity",
         [](auto &s) { s.sharpening = 0, s.curve.values = {0.0005, 0.25, 0.5, 0.7495, 1}; }, {ev0, contrast1}},
        {"curve with five points and four values",
         [](auto &s) { s.sharpening = 0, s.curve.values = {0.1, 0.3, 0.6, 1}; }, {ev0, contrast1}},
        {"vibrance then saturation", [](auto &s) { s.sharpening = 0, s.vibrance = 50, s.saturation = -100; },
         {ev0, contrast1, Vibrance{0.5f}, ColorControls{0, 0, 1}}},
        {"strong sharpening is limited", [](auto &s) { s.sharpening = 300; },
         {ev0, contrast1, SharpenLuminance{3.5f, 0.75f}}},
        {"negative sharpening does nothing", [](auto &s) { s.sharpening = -20; }, {ev0, contrast1}},
    };
    for (const Case &c : cases) {
        // Fresh settings for each case keep one adjustment from leaking into the next.
        TrovaraCustomLUTSettings s;
        c.set(s);
        EXPECT_EQ(TrovaraDevelopEngine::plan(s), c.expected) << c.what;
    }
}

TEST(DevelopEnginePlan, WhitesAndBlacksCurvePoints)
{
    struct Case
    {
        double whites, blacks;
        std::array<double, 5> outputs;
    };
    // At 100, whites and blacks each add 0.0192 at the middle, giving 0.5384. Whites add 0.088 at
    // 0.75 and blacks the same at 0.25, and the ends shift by 0.16 before being held within 0 and
    // 1. The limit of 156.25 gives 0.75 + 1.5625 × 0.088 = 0.8875.
    const Case cases[] = {
        {100, 100, {0.16, 0.338, 0.5384, 0.838, 1}},
        {300, 0, {0, 0.25, 0.53, 0.8875, 1}}, // limited like 156.25
        {-100, -100, {0, 0.162, 0.4616, 0.662, 0.84}},
    };
    for (const Case &c : cases) {
        TrovaraCustomLUTSettings s = neutral();
        s.whites = c.whites;
        s.blacks = c.blacks;
        const auto steps = TrovaraDevelopEngine::plan(s);
        // Neutral settings yield two steps, so the curve is the third. The assertion has to come
        // before steps[2] is read.
        ASSERT_EQ(steps.size(), 3u);
        const auto *curve = std::get_if<ToneCurve>(&steps[2]);
        ASSERT_TRUE(curve);
        for (int k = 0; k < 5; ++k) {
            EXPECT_DOUBLE_EQ(curve->points[k].x, k * 0.25);
            EXPECT_NEAR(curve->points[k].y, c.outputs[k], 1e-12) << c.whites << " point " << k;
        }
    }
}

// The plan looks at whether an adjustment is present and not at whether its name is a known
// channel. "Teal" therefore adds a cube step, which must then behave as an identity.
TEST(DevelopEnginePlan, ChannelCubeRunsForAnyNamedAdjustment)
{
    TrovaraCustomLUTSettings s = neutral();
    s.hsl.insert("Teal", TrovaraHSLChannel{30, 0, 0});
    const auto steps = TrovaraDevelopEngine::plan(s);
    ASSERT_EQ(steps.size(), 3u);
    const auto *cube = std::get_if<ColorCube>(&steps[2]);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->dimension, 32);
    // An adjustment under a name that is not a channel leaves every colour as it was.
    const std::vector<float> &values = *cube->data;
    const auto identity = identityCube(32);
    // Equal sizes are asserted first because the loop indexes both vectors with one counter.
    ASSERT_EQ(values.size(), identity->size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(values[i], (*identity)[i], 1e-6) << i;
}

// The engine's numbers are the ones the text reads back as, to the bit, also at rounding ties.
TEST(HSLCube, TextMatchesTheValuesTheEngineUses)
{
    TrovaraCustomLUTSettings s = neutral();
    s.hsl["Red"] = {20, 50, -10};
    s.hsl["Blue"] = {-45, -100, 5};
    s.hsl["Green"] = {0, 30, 25};
    // One of its values lies on a tie of the sixth decimal.
    TrovaraCustomLUTSettings tie = neutral();
    const TrovaraHSLChannel channels[] = {{50, 5, 55},   {50, 85, -70}, {90, 40, -100}, {-15, -55, 45},
                                          {25, 55, 90},  {-20, 90, 85}, {10, -60, 85},  {-100, 30, 85}};
    // Settings are assigned by position in trovaraHSLChannelNames, so the tie mentioned above
    // depends on the order of that list.
    for (int i = 0; i < 8; ++i)
        tie.hsl[trovaraHSLChannelNames.at(i)] = channels[i];
    for (const TrovaraCustomLUTSettings &settings : {s, tie}) {
        const QByteArray text = TrovaraDevelopLUTBuilder::makeHSLCube(settings, 32);
        EXPECT_TRUE(text.startsWith("LUT_3D_SIZE 32\n0.")) << text.left(40).constData();
        // One header line and one line for each of the 32768 lattice points, each ended by a
        // newline.
        EXPECT_EQ(text.count('\n'), 32 * 32 * 32 + 1);
        const auto lut = CubeLUT::fromData(text);
        ASSERT_TRUE(lut);
        // The engine takes this direct route and skips the text. If the two rounded differently,
        // an exported cube would not reproduce the picture, hence the exact float comparison
        // below.
        const auto values = TrovaraDevelopLUTBuilder::hslCubeValues(settings, 32);
        ASSERT_EQ(values.size(), lut->values.size());
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], lut->values[i]) << i;
    }
}

// A grey has no hue of its own and counts as hue 0, which is red. Raising red saturation therefore
// tints neutral greys, and this behaviour is pinned here.
TEST(HSLCube, RedAdjustmentsActOnGreys)
{
    TrovaraCustomLUTSettings s = neutral();
    s.hsl["Red"].saturation = 50;
    const auto values = TrovaraDevelopLUTBuilder::hslCubeValues(s, 32);
    // Lattice point (15, 15, 15): a grey of level 15/31.
    const size_t grey = 3 * (15 + 32 * 15 + 32 * 32 * 15);
    const double l = 15.0 / 31;
    EXPECT_NEAR(values[grey], l * 1.5, 1e-6);     // q = L(1 + S) with S = 0.5
    EXPECT_NEAR(values[grey + 1], l * 0.5, 1e-6); // p = 2L − q
    EXPECT_NEAR(values[grey + 2], l * 0.5, 1e-6);

    // The same effect through the whole engine. Level 128 lies between lattice points, so the
    // check uses a margin instead of exact numbers.
    const QImage out = *TrovaraDevelopEngine::shared().render(flat(128, 128, 128), s);
    const QColor c = at(out, 10, 10);
    EXPECT_GT(c.red(), c.green() + 30);
    EXPECT_LE(std::abs(c.green() - c.blue()), 1);
}

// A full render with neutral settings must return the input bit for bit. Filters run one by one
// may be off by a single level, which leaves room for rounding on the way through floating point.
TEST(DevelopKernels, NeutralSettingsLeavePixelsUnchanged)
{
    const QImage input = ramps();
    EXPECT_EQ(maxDifference(*TrovaraDevelopEngine::shared().render(input, neutral()), input), 0);

    // Each filter at its neutral parameters, alone.
    const std::vector<std::pair<const char *, std::vector<DevelopStep>>> cases = {
        {"exposure 0, contrast 1, saturation 1", {ExposureAdjust{0}, ColorControls{1, 0, 1}}},
        {"highlight and shadow at (0, 1)", {HighlightShadowAdjust{0, 1}}},
        {"identity tone curve", {ToneCurve{{Point{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}}}},
        {"same neutral and target", {TemperatureAndTint{{0.3127, 0.329}, {0.3127, 0.329}}}},
        {"identity cube", {ColorCube{17, identityCube(17)}}},
        {"vibrance 0", {Vibrance{0}}},
        {"sharpness 0", {SharpenLuminance{2, 0}}},
    };
    for (const auto &[what, steps] : cases)
        EXPECT_LE(maxDifference(run(input, steps), input), 1) << what;

    // Sharpening a flat image changes nothing either.
    const QImage grey = flat(90, 120, 150, 300, 200);
    EXPECT_EQ(maxDifference(run(grey, {SharpenLuminance{3.5f, 0.75f}}), grey), 0);
}

// A drop along the ramp would show as banding or as inverted tones in smooth areas such as skies.
// Equal neighbours are allowed, because clipping and 8-bit rounding merge levels.
TEST(DevelopKernels, ResponsesAreMonotonic)
{
    const QImage input = ramps();
    // Along the grey ramp the output never goes down, for every filter and strength.
    const std::vector<std::pair<const char *, std::vector<DevelopStep>>> cases = {
        {"exposure +1", {ExposureAdjust{1}}},
        {"exposure -2", {ExposureAdjust{-2}}},
        {"contrast 1.8", {ColorControls{1, 0, 1.8f}}},
        {"contrast 0.3", {ColorControls{1, 0, 0.3f}}},
        {"shadows and highlights at full", {HighlightShadowAdjust{1, 0}}},
        {"whites and blacks curve", {ToneCurve{{Point{0, 0.16}, {0.25, 0.338}, {0.5, 0.5384}, {0.75, 0.838}, {1, 1}}}}},
        {"S curve", {ToneCurve{{Point{0, 0}, {0.25, 0.15}, {0.5, 0.5}, {0.75, 0.85}, {1, 1}}}}},
        {"warm", {TemperatureAndTint{{0.3127, 0.329}, {0.3477, 0.309}}}},
        {"vibrance +1", {Vibrance{1}}},
    };
    for (const auto &[what, steps] : cases) {
        const QImage out = run(input, steps);
        for (int x = 1; x < 256; ++x) {
            // Row 0 is the grey ramp, so x is the input level and each channel is compared with
            // the level just below it.
            const QColor a = at(out, x - 1, 0), b = at(out, x, 0);
            ASSERT_LE(a.red(), b.red()) << what << " at " << x;
            ASSERT_LE(a.green(), b.green()) << what << " at " << x;
            ASSERT_LE(a.blue(), b.blue()) << what << " at " << x;
        }
    }

    // Stronger settings move a mid grey further.
    int previous = -1;
    for (float ev : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
        const int level = at(run(flat(100, 100, 100), {ExposureAdjust{ev}}), 0, 0).red();
        EXPECT_GT(level, previous) << ev;
        previous = level;
    }
    previous = -1;
    for (float amount : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const int level = at(run(flat(40, 40, 40), {HighlightShadowAdjust{amount, 1}}), 0, 0).red();
        EXPECT_GT(level, previous) << amount;
        previous = level;
    }
    // Black and white stay where they are under shadow and highlight recovery.
    const QImage extremes = run(input, {HighlightShadowAdjust{1, 0}});
    EXPECT_EQ(at(extremes, 0, 0), QColor(0, 0, 0));
    EXPECT_EQ(at(extremes, 255, 0), QColor(255, 255, 255));
}

// Each target differs from the neutral point in one chromaticity coordinate only. A larger x warms
// the grey, a smaller x cools it and a larger y turns it green.
TEST(DevelopKernels, ColourFiltersMoveColoursTheRightWay)
{
    const QImage grey = flat(128, 128, 128);
    const QColor warm = at(run(grey, {TemperatureAndTint{{0.3127, 0.329}, {0.3477, 0.329}}}), 0, 0);
    EXPECT_GT(warm.red(), warm.blue() + 20);
    const QColor cool = at(run(grey, {TemperatureAndTint{{0.3127, 0.329}, {0.2777, 0.329}}}), 0, 0);
    EXPECT_GT(cool.blue(), cool.red() + 20);
    const QColor green = at(run(grey, {TemperatureAndTint{{0.3127, 0.329}, {0.3127, 0.349}}}), 0, 0);
    EXPECT_GT(green.green(), green.red());

    // Vibrance lifts a muted colour more than a saturated one; saturation 0 gives grey.
    const QImage muted = flat(140, 120, 110), vivid = flat(230, 40, 30);
    // Spread, the largest minus the smallest channel, serves as a simple measure of colourfulness.
    // The muted colour starts at 140 - 110 = 30, so a gain above 1.5 means that it has to end
    // above 45.
    auto spread = [](const QColor &c) { return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}); };
    const double mutedGain = double(spread(at(run(muted, {Vibrance{1}}), 0, 0))) / spread(at(muted, 0, 0));
    const double vividGain = double(spread(at(run(vivid, {Vibrance{1}}), 0, 0))) / spread(at(vivid, 0, 0));
    EXPECT_GT(mutedGain, 1.5);
    EXPECT_LT(vividGain, 1.3);
    EXPECT_EQ(spread(at(run(vivid, {ColorControls{0, 0, 1}}), 0, 0)), 0);
}

// The edge lies between columns 59 and 60. Default settings sharpen, so the dark side must dip
// below 80 and the bright side must rise above 170.
TEST(DevelopKernels, SharpeningRaisesEdgeContrastWithoutColourShift)
{
    QImage edge(120, 40, QImage::Format_RGB888);
    for (int y = 0; y < edge.height(); ++y)
        for (int x = 0; x < edge.width(); ++x)
            edge.setPixelColor(x, y, x < 60 ? QColor(80, 80, 80) : QColor(170, 170, 170));
    const QImage out = *TrovaraDevelopEngine::shared().render(edge, TrovaraCustomLUTSettings{});
    EXPECT_LT(at(out, 59, 20).red(), 80);
    EXPECT_GT(at(out, 60, 20).red(), 170);
    // Only luminance is sharpened, so a grey pixel keeps equal channels and no coloured fringe
    // appears along the edge.
    EXPECT_EQ(at(out, 59, 20).red(), at(out, 59, 20).blue());
    // Far from the edge nothing changes, also at the image border.
    EXPECT_EQ(at(out, 5, 0), QColor(80, 80, 80));
    EXPECT_EQ(at(out, 115, 39), QColor(170, 170, 170));
}

TEST(DevelopKernels, CubeInterpolatesAndAlphaPassesThrough)
{
    // An inverting cube of 2 points: trilinear interpolation makes it exact everywhere.
    CubeLUT invert{2, {1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}};
    // RGBA8888 gives the image an alpha channel to carry through, which ramps() itself does not
    // have.
    QImage input = ramps().convertToFormat(QImage::Format_RGBA8888);
    // Row 5 gets an alpha equal to x and is used only for the alpha check. Colours are compared on
    // row 9, which stays opaque.
    for (int x = 0; x < input.width(); ++x)
        input.setPixelColor(x, 5, QColor(x, 255 - x, 60, x));
    const QImage out = *invert.apply(input);
    EXPECT_EQ(out.format(), QImage::Format_RGBA8888);
    // A stride of 17 visits both ends of the range, because 15 × 17 = 255.
    for (int x = 0; x < 256; x += 17) {
        const QColor in = input.pixelColor(x, 9), o = out.pixelColor(x, 9);
        EXPECT_LE(std::abs(o.red() - (255 - in.red())), 1) << x;
        EXPECT_LE(std::abs(o.blue() - (255 - in.blue())), 1) << x;
        EXPECT_EQ(out.pixelColor(x, 5).alpha(), x);
    }

    // Unusable input gives an empty result instead of a picture: a null image for the cube and for
    // the engine, and a cube of dimension 2 with 3 numbers where 24 are needed.
    EXPECT_FALSE(invert.apply(QImage()));
    EXPECT_FALSE((CubeLUT{2, {0, 0, 0}}).apply(input));
    EXPECT_FALSE(TrovaraDevelopEngine::shared().render(QImage(), TrovaraCustomLUTSettings{}));
}

TEST(DevelopKernels, ResultsDoNotDependOnThreadsFormatsOrReuse)
{
    // The busy pattern makes any seam between separately processed parts visible as a difference.
    const QImage big = textured(1000, 700);
    TrovaraCustomLUTSettings s;
    s.exposure = 0.3;
    s.shadows = 20;
    s.hsl["Blue"].hue = 15;
    s.vibrance = 20;
    const QImage a = *TrovaraDevelopEngine::shared().render(big, s);
    const QImage b = *TrovaraDevelopEngine::shared().render(big, s);
    EXPECT_EQ(a, b);
    // The caller's image is never changed; one handed over is reused and gives the same result.
    const QImage kept = big;
    const CubeLUT invert{2, {1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}};
    const QImage shared = *invert.apply(big);
    EXPECT_EQ(big, kept);
    // copy() makes a deep copy, so this image is the sole owner of its pixels. A plain assignment
    // would share them with big, and a write would then detach into a new buffer.
    QImage handed = big.copy();
    const uchar *pixels = handed.constBits();
    // Moving the image in hands over that sole ownership. The pointer comparison below proves that
    // the buffer was reused, and the comparison with the shared run proves that the colours agree.
    const QImage inPlace = *invert.apply(std::move(handed));
    EXPECT_EQ(inPlace, shared);
    EXPECT_EQ(inPlace.constBits(), pixels);
    // Sharpening in place, band by band, gives the same picture as into a new image.
    QImage handedPhoto = big.copy();
    const uchar *photoPixels = handedPhoto.constBits();
    // These settings keep the default sharpening, which reads neighbouring rows. Working in place
    // must not let a band read rows that were already overwritten by sharpened ones.
    const QImage developedInPlace = *TrovaraDevelopEngine::shared().render(std::move(handedPhoto), s);
    EXPECT_EQ(developedInPlace, a);
    EXPECT_EQ(developedInPlace.constBits(), photoPixels);
    // Other pixel formats give the same colours.
    const QImage c = *TrovaraDevelopEngine::shared().render(big.convertToFormat(QImage::Format_ARGB32_Premultiplied), s);
    EXPECT_EQ(maxDifference(a, c), 0);
}

TEST(DevelopKernels, LargeImagesMatchPixelByPixelEvaluation)
{
    // Large images run a long chain through one table; strips small enough to be evaluated pixel
    // by pixel must give the same picture.
    QImage big(1024, 768, QImage::Format_RGB888);
    for (int y = 0; y < big.height(); ++y) {
        uchar *line = big.scanLine(y);
        for (int x = 0; x < big.width(); ++x) {
            line[3 * x] = uchar(x / 4);
            line[3 * x + 1] = uchar((y / 3 + x * 7) & 0xff);
            line[3 * x + 2] = uchar((x * y / 64) & 0xff);
        }
    }
    // Sharpening has to stay off here: it would read across the cut between strips and make their
    // borders differ for a reason that has nothing to do with the table.
    TrovaraCustomLUTSettings s = neutral();
    // Nearly every kind of step is switched on, so that the chain is long enough to go through the
    // table.
    s.exposure = 0.4;
    s.contrast = 25;
    s.highlights = -60;
    s.shadows = 40;
    s.whites = 20;
    s.blacks = -10;
    s.temperature = 30;
    s.tint = 10;
    s.curve.values = {0, 0.2, 0.5, 0.85, 1};
    s.hsl["Orange"] = {10, -30, 15};
    s.hsl["Blue"] = {-20, 40, -10};
    s.vibrance = 35;
    s.saturation = 15;

    const QImage whole = *TrovaraDevelopEngine::shared().render(big, s);
    long long total = 0, large = 0;
    // Three strips of 256 rows cover the 768 rows exactly. Each has 262144 pixels against 786432
    // for the whole image.
    for (int top = 0; top < big.height(); top += 256) {
        const QImage strip = *TrovaraDevelopEngine::shared().render(big.copy(0, top, 1024, 256), s);
        for (int y = 0; y < 256; ++y)
            for (int i = 0; i < 1024 * 3; ++i) {
                const int d = std::abs(int(strip.constScanLine(y)[i]) - int(whole.constScanLine(top + y)[i]));
                // Two measures are kept: the sum of differences for the average, and the count of
                // values that are off by more than 3 levels.
                large += d > 3;
                total += d;
            }
    }
    const double values = 1024.0 * 768 * 3;
    // Near greys the colour-channel cube turns steeply, so a rare value moves further.
    EXPECT_LT(double(total) / values, 0.15);
    // Of the 2359296 channel values, fewer than about 2359 may be off by more than 3 levels, and
    // the average stays under 0.15 of a level.
    EXPECT_LT(double(large) / values, 0.001);
}

// Pixels are worked on four at a time and the rest of a row one by one: both give the same colour.
TEST(DevelopEngine, EveryPixelOfAFlatRowComesOutAlike)
{
    TrovaraCustomLUTSettings s;
    s.exposure = 0.4;
    s.saturation = 30;
    s.vibrance = -40;
    s.hsl["Orange"] = {10, 20, -5};
    // A width of 11 gives two groups of four and three single pixels, so both ways of working
    // occur in one row. Each pixel is compared with the first, which belongs to a group.
    for (const QColor &colour : {QColor(200, 120, 40), QColor(30, 90, 210), QColor(128, 128, 128)}) {
        const QImage out = *TrovaraDevelopEngine::shared().render(flat(colour.red(), colour.green(), colour.blue(), 11, 3), s);
        for (int x = 1; x < out.width(); ++x)
            ASSERT_EQ(at(out, x, 1), at(out, 0, 1)) << colour.name().toStdString() << " x=" << x;
    }
}

// A photo is developed while it is still being decoded, band by band in place; it must come out as
// decoding it first and developing the whole image after, for every kind of file and plan.
TEST(DevelopKernels, DevelopingWhileDecodingGivesThePixelsOfOneAfterTheOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage photo = textured(1200, 900);
    const QString jpeg = test::writeImage(photo, dir.filePath("photo.jpg"), "JPG", 90);
    // Orientation 6 asks for a quarter turn on display, so decoded rows become columns of the
    // result. Bands therefore cannot simply follow the decoder's row order for this file.
    const QString rotated = test::writeImage(photo, dir.filePath("rotated.jpg"), "JPG", 90);
    test::setExif(rotated, {{"Exif.Image.Orientation", "6"}});
    const QString png = test::writeImage(photo, dir.filePath("photo.png"), "PNG");
    // fill() replaces the photo with one translucent colour. This file is about carrying the alpha
    // channel and its pixel format through, not about detail.
    QImage withAlpha = photo.convertToFormat(QImage::Format_RGBA8888);
    withAlpha.fill(QColor(10, 200, 90, 120));
    const QString alpha = test::writeImage(withAlpha, dir.filePath("alpha.png"), "PNG");
    // A JPEG with a single channel, which has to be widened to colour before the steps can run.
    const QString grey = test::writeImage(photo.convertToFormat(QImage::Format_Grayscale8), dir.filePath("grey.jpg"), "JPG", 90);
    // This file needs its colours converted from Display P3 before the steps see them. An empty
    // path means it could not be written, which ends the test.
    const QString wideGamut = test::writeDisplayP3Jpeg(photo, dir.filePath("p3.jpg"));
    ASSERT_FALSE(wideGamut.isEmpty());
    QFile whole(jpeg);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray data = whole.readAll();
    QFile cut(dir.filePath("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half the bytes keep the header readable while the image data ends early. Decoding can start
    // and then fail, after some bands may already have been developed.
    cut.write(data.left(data.size() / 2));
    cut.close();

    TrovaraCustomLUTSettings s;
    s.exposure = 0.3;
    s.shadows = 20;
    s.hsl["Blue"].hue = 15;
    s.vibrance = 20;
    s.sharpening = 120; // the widest blur: bands read far into their neighbours
    const CubeLUT invert{2, {1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}};
    const TrovaraDevelopEngine &engine = TrovaraDevelopEngine::shared();
    // A second sharpening needs the finished rows of the first around each pixel, so it cannot
    // share one pass with it.
    std::vector<DevelopStep> twoSharpenings = engine.renderThenGradeSteps(s, &invert);
    twoSharpenings.push_back(SharpenLuminance{2.0f, 0.5f});
    // The plans place the sharpening differently among the point operations: before the cube,
    // after it, absent and twice. The empty plan must return the plain thumbnail.
    const struct
    {
        const char *name;
        std::vector<DevelopStep> steps;
    } plans[] = {
        {"settings, then a cube after the sharpening", engine.renderThenGradeSteps(s, &invert)},
        {"a cube, then the settings", engine.gradeThenRenderSteps(invert, s)},
        {"point operations only", engine.renderThenGradeSteps(neutral(), &invert)},
        {"two sharpenings, two passes", twoSharpenings},
        {"nothing", {}},
    };
    for (const QString &path : {jpeg, rotated, grey, wideGamut, png, alpha}) {
        for (const auto &plan : plans) {
            SCOPED_TRACE(path.toStdString() + ": " + plan.name);
            // The reference decodes the complete thumbnail and develops it afterwards; the call
            // below does both at once with the same size limit of 1000 and the same steps.
            const auto expected = DevelopFilters::apply(*TrovaraImageIO::thumbnail(path, 1000), plan.steps);
            const auto developed = DevelopFilters::developedThumbnail(path, 1000, plan.steps);
            ASSERT_TRUE(expected && developed);
            // The format is compared separately so that a mismatch is reported as such and not
            // only as different pixels.
            EXPECT_EQ(developed->format(), expected->format());
            EXPECT_TRUE(*developed == *expected) << "largest difference " << maxDifference(*developed, *expected);
        }
    }
    // Files the decoder cannot read in full give nothing, as thumbnail() does.
    for (const QString &path : {dir.filePath("cut.jpg"), dir.filePath("missing.jpg")})
        EXPECT_FALSE(DevelopFilters::developedThumbnail(path, 1000, plans[0].steps)) << path.toStdString();
}
