/*
 * Checks how .cube text is read into a CubeLUT and how its lines are written, plus the messages
 * shown for imaging errors. The reader is tried on a table of texts that either yield the 2-point
 * identity lattice, or a stated variation of it, or fail with invalidCube. Reader and writer then
 * meet in a round trip, where cubes made from default settings are read back at several sizes. The
 * writer's rounding is pinned on its own, since the text carries only six decimals.
 */
#include "core/imaging/cube_lut.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/lightroom_xmp_converter.h"

#include <gtest/gtest.h>

using namespace trovara;

namespace {

// The 2-point identity lattice, red fastest.
const QByteArray kTriples = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
// The same lattice as kTriples, as the flat list the reader returns: three floats per point, in
// file order.
const std::vector<float> kIdentity2 = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};

} // namespace

TEST(CubeLUTReader, ToleranceTable)
{
    struct Case
    {
        const char *what;
        QByteArray text;
        std::optional<std::vector<float>> values; // none: invalidCube
    };
    std::vector<float> scaled = kIdentity2;
    // Indices 3 to 5 are the second triple. Its case below writes them as "1e-3 +0.5 2" and adds
    // kTriples from byte 12, which skips the first two 6-byte lines.
    scaled[3] = 0.001f, scaled[4] = 0.5f, scaled[5] = 2;
    // Lines without three readable finite numbers are skipped, not fatal; failure comes from the
    // final count. "1 1 x" thus leaves 7 triples where size 2 needs 8. "1e39" is skipped because
    // it exceeds the float range, while "1e-50" is kept as zero. DOMAIN_MAX 2 does not rescale the
    // values, and a fourth number on a line is ignored.
    const Case cases[] = {
        {"size then data", "LUT_3D_SIZE 2\n" + kTriples, kIdentity2},
        {"size after data", kTriples + "LUT_3D_SIZE 2\n", kIdentity2},
        {"lower-case keyword, CRLF, comments and titles",
         "# made elsewhere\r\nTITLE \"My look\"\r\nlut_3d_size 2\r\nDOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 2 2 2\r\n"
             + QByteArray(kTriples).replace("\n", "\r\n"),
         kIdentity2},
        {"tabs, a fourth number and a trailing comment",
         "LUT_3D_SIZE\t2\n0 0 0 0.4\n1\t0 0 # red\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n", kIdentity2},
        {"unicode line and space separators",
         "LUT_3D_SIZE\u00a02\u2028" + QByteArray(kTriples).replace("\n", "\u2029").replace(" ", "\u2003"),
         kIdentity2},
        {"two-number, NaN, infinite and decimal-comma lines are skipped",
         "LUT_3D_SIZE 2\n0.5 0.5\nnan 0 0\n0 inf 0\n0,5 0,5 0,5\n1e39 0 0\n" + kTriples, kIdentity2},
        {"exponents, plus signs and values above 1 kept", "LUT_3D_SIZE +2\n0 0 0\n1e-3 +0.5 2\n" + kTriples.mid(12),
         scaled},
        {"numbers too small for a float read as zero",
         "LUT_3D_SIZE 2\n1e-50 -0.000000000000000000000000000000000000000000000001e-2 0.1e-99999999999999999999\n"
             + kTriples.mid(6),
         kIdentity2},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", std::nullopt},
        {"size 65", "LUT_3D_SIZE 65\n" + kTriples, std::nullopt},
        {"later size line that is not a number", "LUT_3D_SIZE 2\n" + kTriples + "LUT_3D_SIZE two\n", std::nullopt},
        {"one triple missing", "LUT_3D_SIZE 2\n" + kTriples.left(kTriples.size() - 6), std::nullopt},
        {"a damaged line", "LUT_3D_SIZE 2\n" + QByteArray(kTriples).replace("1 1 1", "1 1 x"), std::nullopt},
        {"no size line", kTriples, std::nullopt},
        {"a 1D table", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", std::nullopt},
        {"size with a sign only", "LUT_3D_SIZE +-2\n" + kTriples, std::nullopt},
        {"not UTF-8", "LUT_3D_SIZE 2\n\xff\xfe\n" + kTriples, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto lut = CubeLUT::fromData(c.text);
        if (c.values) {
            ASSERT_TRUE(lut) << c.what;
            EXPECT_EQ(lut->dimension, 2) << c.what;
            EXPECT_EQ(lut->values, *c.values) << c.what;
        } else {
            ASSERT_FALSE(lut) << c.what;
            EXPECT_EQ(lut.error(), LUTError::invalidCube) << c.what;
        }
    }
}

TEST(CubeLUTReader, ReadsWrittenLooksOfEverySize)
{
    // 2 and 64 are the ends of the accepted range, as the table above refuses 1 and 65.
    for (int n : {2, 17, 32, 64}) {
        const auto cube = LightroomXMPConverter::makeCube(n, TrovaraCustomLUTSettings{});
        ASSERT_TRUE(cube);
        const auto lut = CubeLUT::fromData(*cube);
        ASSERT_TRUE(lut) << n;
        EXPECT_EQ(lut->dimension, n);
        // The cast comes first so that the whole product is computed as size_t.
        EXPECT_EQ(lut->values.size(), size_t(n) * n * n * 3);
        // The identity look: the last line is white.
        EXPECT_FLOAT_EQ(lut->values.back(), 1.0f);
    }
}

TEST(CubeLUTWriter, LinesHaveSixDecimals)
{
    // Rounding is to the nearest sixth decimal: 1e-9 becomes 0.000000 and 0.9999996 becomes
    // 1.000000.
    QByteArray out;
    CubeText::appendLine(out, 0, 0.5, 1.0 / 3);
    CubeText::appendLine(out, 1e-9, 0.9999996, 0.25);
    EXPECT_EQ(out, "0.000000 0.500000 0.333333\n0.000000 1.000000 0.250000\n");
}

TEST(ImagingErrors, DescriptionsAreTheUserTexts)
{
    EXPECT_EQ(errorDescription(LUTError::unsupportedFormat), "Format LUT tidak didukung. Gunakan .XMP atau .CUBE.");
    EXPECT_EQ(errorDescription(LUTError::invalidCube), "File CUBE tidak valid atau jumlah data LUT tidak sesuai.");
    EXPECT_EQ(errorDescription(LUTError::unsupportedXMP),
              "Preset XMP tidak berisi data Lightroom yang dapat diproses.");
    EXPECT_EQ(errorDescription(WatermarkError::invalidPNG), "File watermark tidak dapat dibaca sebagai gambar.");
    EXPECT_EQ(errorDescription(WatermarkError::invalidImage), "Gambar tidak dapat diproses untuk watermark.");
    // Only the file name reaches the user, not the directories before it.
    EXPECT_EQ(errorDescription(LUTLibraryError(FileError::cannotRead("/x/y/Look.cube"))),
              "File \"Look.cube\" tidak dapat dibaca.");
}
