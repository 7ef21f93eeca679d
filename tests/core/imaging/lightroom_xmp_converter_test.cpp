/*
 * Checks how Lightroom presets are read and which cube text comes out of develop settings. The
 * preset helper wraps attributes and a body in a small XMP packet, convert turns that into
 * settings plus a cube, and makeCube builds a cube from settings alone. The reading tests look at
 * the settings; the grading tests look at cube rows, in which red runs fastest, then green, then
 * blue. Failures come back as a LUTError that tells a bad size from a bad text.
 */
#include "core/imaging/cube_lut.h"
#include "core/imaging/lightroom_xmp_converter.h"

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::LightroomXMPConverter;

namespace {

// The attributes land inside the start tag of rdf:Description and the body after it, so a case can
// use either form.
QByteArray preset(const QByteArray &attributes, const QByteArray &body = {})
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
           + attributes + ">\n" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

TrovaraCustomLUTSettings settingsOf(const QByteArray &xmp)
{
    const auto converted = convert(xmp, 2);
    EXPECT_TRUE(converted);
    // EXPECT_TRUE does not stop the helper, so a failed conversion returns defaults instead of
    // being dereferenced.
    return converted ? converted->settings : TrovaraCustomLUTSettings{};
}

QList<QByteArray> dataLines(const QByteArray &cube)
{
    QList<QByteArray> lines = cube.split('\n');
    lines.removeLast(); // the text ends with a newline
    // Skips the title comment, the size and the two domain lines, so index 0 is the row for black.
    return lines.mid(4);
}

} // namespace

TEST(XMPConverter, DefaultCubeIsTheIdentityLattice)
{
    const auto cube = makeCube(2, TrovaraCustomLUTSettings{});
    ASSERT_TRUE(cube);
    EXPECT_EQ(*cube, "# Trovara 3D LUT\nLUT_3D_SIZE 2\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n"
                     "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                     "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n"
                     "0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
                     "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
    // Sizes of 1 and below are refused, and so is 65; convert refuses 65 as well, although its
    // preset is good.
    for (int n : {1, 65, 0, -3}) {
        const auto bad = makeCube(n, TrovaraCustomLUTSettings{});
        ASSERT_FALSE(bad) << n;
        EXPECT_EQ(bad.error(), LUTError::invalidCube);
    }
    EXPECT_FALSE(convert(preset("crs:Exposure2012=\"1\""), 65));
}

TEST(XMPConverter, MarkerIsRequired)
{
    struct Case
    {
        const char *what;
        QByteArray text;
        bool ok;
    };
    // In the last case the 40 dropped bytes leave only the first character of the closing
    // rdf:Description tag. Marker and attribute are still present, yet the torn markup refuses the
    // text.
    const Case cases[] = {
        {"full preset", preset("crs:Exposure2012=\"0.5\""), true},
        {"prefix in capitals", "<CRS:Exposure2012>0</CRS:Exposure2012>", true},
        {"namespace only", "<x xmlns:a=\"HTTP://NS.ADOBE.COM/CAMERA-RAW-SETTINGS/1.0/\" a:Exposure2012=\"1\"/>", true},
        {"no marker", "<x:xmpmeta><Exposure2012>1</Exposure2012></x:xmpmeta>", false},
        {"not UTF-8", "crs:Exposure2012=\"1\" \xc3\x28", false},
        {"cut short", preset("crs:Exposure2012=\"0.5\"").chopped(40), false},
    };
    for (const Case &c : cases) {
        const auto converted = convert(c.text, 2);
        EXPECT_EQ(converted.ok(), c.ok) << c.what;
        if (!c.ok)
            EXPECT_EQ(converted.error(), LUTError::unsupportedXMP) << c.what;
    }
    // A marker without known attributes gives the default settings and an identity cube.
    const auto bare = convert("crs:", 2);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->settings, TrovaraCustomLUTSettings{});
    EXPECT_EQ(bare->cube, *makeCube(2, TrovaraCustomLUTSettings{}));
}

TEST(XMPConverter, AttributeReading)
{
    struct Case
    {
        const char *what;
        QByteArray attributes;
        double TrovaraCustomLUTSettings::*field;
        double expected;
    };
    // A temperature in kelvin becomes (K - 6500) / 35, held at 100: 5500 gives -28.57, and 12000
    // would give 157.1. Small numbers such as 150 or -20 count as relative already and pass
    // without a limit.
    const Case cases[] = {
        {"kelvin below neutral", "crs:Temperature=\"5500\"", &TrovaraCustomLUTSettings::temperature, -1000.0 / 35},
        {"kelvin far above", "crs:Temperature=\"12000\"", &TrovaraCustomLUTSettings::temperature, 100},
        {"relative temperature", "crs:Temperature=\"150\"", &TrovaraCustomLUTSettings::temperature, 150},
        {"negative relative temperature", "crs:Temperature=\"-20\"", &TrovaraCustomLUTSettings::temperature, -20},
        {"decimal comma and plus sign", "crs:Exposure2012=\"+1,5\"", &TrovaraCustomLUTSettings::exposure, 1.5},
        {"single quotes, spaces, no prefix", "Contrast2012 = '-12'", &TrovaraCustomLUTSettings::contrast, -12},
        {"unreadable value", "crs:Shadows2012=\"lots\"", &TrovaraCustomLUTSettings::shadows, 0},
        {"name matched without regard to case", "CRS:VIBRANCE=\"25\"", &TrovaraCustomLUTSettings::vibrance, 25},
        {"sharpening is not read", "crs:Sharpness=\"80\"", &TrovaraCustomLUTSettings::sharpening, 35},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(settingsOf(preset(c.attributes)).*(c.field), c.expected, 1e-9) << c.what;

    // Written as an element instead of an attribute, the value is not read and the default 0
    // stays.
    EXPECT_EQ(settingsOf(preset("", "<crs:Exposure2012>1.2</crs:Exposure2012>\n")).exposure, 0);

    const auto channels = settingsOf(preset("crs:HueAdjustmentRed=\"-10\" crs:SaturationAdjustmentAqua=\"20\" "
                                            "crs:LuminanceAdjustmentMagenta=\"-30\""));
    EXPECT_EQ(channels.hsl.size(), 8);
    EXPECT_EQ(channels.hsl.value("Red"), (TrovaraHSLChannel{-10, 0, 0}));
    EXPECT_EQ(channels.hsl.value("Aqua"), (TrovaraHSLChannel{0, 20, 0}));
    EXPECT_EQ(channels.hsl.value("Magenta"), (TrovaraHSLChannel{0, 0, -30}));
}

TEST(XMPConverter, ToneCurveSequence)
{
    auto curveOf = [](const QByteArray &items) {
        return settingsOf(preset("crs:Exposure2012=\"0\"", "<crs:ToneCurvePV2012>\n <rdf:Seq>\n" + items
                                                                + " </rdf:Seq>\n</crs:ToneCurvePV2012>\n"))
            .curve;
    };
    // Coordinates run from 0 to 255 and are divided by 255, so the pair 128, 140 becomes 0.502 and
    // 0.549.
    const TrovaraCurve three = curveOf("  <rdf:li>0, 0</rdf:li>\n  <rdf:li>128, 140</rdf:li>\n  <rdf:li>255, 255</rdf:li>\n");
    EXPECT_EQ(three.points, (QList<double>{0, 128.0 / 255, 1}));
    EXPECT_EQ(three.values, (QList<double>{0, 140.0 / 255, 1}));

    // A single point does not make a curve, so the default one is kept.
    EXPECT_EQ(curveOf("<rdf:li>0, 30</rdf:li>\n"), TrovaraCurve{});
    // Parts that are not numbers, here the word and the empty piece after the last comma, are
    // passed over; 64 and 80 form the pair.
    const TrovaraCurve words = curveOf("<rdf:li>0, 0</rdf:li><rdf:li>mid,\t64 , 80,</rdf:li>");
    EXPECT_EQ(words.points, (QList<double>{0, 64.0 / 255}));
    EXPECT_EQ(words.values, (QList<double>{0, 80.0 / 255}));

    // The sequence reader accepts attributes on the li tag and trims blanks and line breaks round
    // its text.
    const auto items = firstRDFValueSequence(QString::fromUtf8(preset("", "<crs:ToneCurvePV2012><rdf:Seq>\n"
                                                                          "<rdf:li xml:lang=\"x\">\n 1, 2 \n</rdf:li>"
                                                                          "</rdf:Seq></crs:ToneCurvePV2012>")),
                                             "ToneCurvePV2012");
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, QStringList{"1, 2"});
    EXPECT_FALSE(firstRDFValueSequence("crs:ToneCurvePV2012=\"Linear\"", "ToneCurvePV2012"));
}

TEST(XMPConverter, CubeGradingExamples)
{
    // A Red hue shift moves pure red into the Orange range, whose desaturation then acts as well.
    TrovaraCustomLUTSettings s;
    s.hsl["Red"].hue = 30;
    s.hsl["Orange"].saturation = -100;
    // Row 1 of a size 2 cube is pure red. Without saturation it falls to its HSL lightness, (1 +
    // 0) / 2 = 0.5.
    EXPECT_EQ(dataLines(*makeCube(2, s)).at(1), "0.500000 0.500000 0.500000");

    // Exposure +1 reaches white at index 16 of 32: the identity curve returns its last output beyond 1.
    TrovaraCustomLUTSettings bright;
    bright.exposure = 1;
    const auto lut = CubeLUT::fromData(*makeCube(32, bright));
    ASSERT_TRUE(lut);
    for (int k = 0; k < 32; ++k) {
        // Three floats per entry: for k = 1 the offset is 3 * (1 + 32 + 1024) = 3171, the red
        // value of that grey.
        const size_t grey = 3 * size_t(k + 32 * k + 32 * 32 * k);
        // One stop doubles the input: k = 15 gives 30 / 31, still below 1, while k = 16 gives 32 /
        // 31 and is held at exactly 1.
        if (k >= 16)
            EXPECT_EQ(lut->values[grey], 1.0f) << k;
        else
            EXPECT_NEAR(lut->values[grey], 2.0 * k / 31, 1e-6) << k;
    }

    // Temperature moves red and blue apart; tint lifts green; sharpening does not matter.
    TrovaraCustomLUTSettings warm;
    warm.temperature = 50;
    warm.tint = 50;
    warm.sharpening = 90;
    const QList<QByteArray> lines = dataLines(*makeCube(3, warm));
    // Entry 13 is 1 + 3 + 9, where all three inputs are 0.5. The net shift is 0.04 up for red,
    // 0.04 down for blue and 0.02 up for green.
    EXPECT_EQ(lines.at(13), "0.540000 0.520000 0.460000"); // the middle grey
}
