/*
 * Tests the watermark feature from the stored record down to the marked pixels. The settings type
 * is checked as a JSON codec, the manager as keeper of the stored record and of a private image
 * copy, and the renderer first as plain geometry, then by drawing on flat grey images and
 * measuring what changed. Manager tests use a fixture with a fresh settings store, and building
 * another manager over that store shows what was really written. Layout boxes have y growing
 * upward, while the pixel checks read QImage rows, which grow downward.
 */
#include "file_size_limit.h"
#include "test_images.h"
#include "test_util.h"

#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/imaging/imaging_settings.h"
#include "core/imaging/trovara_watermark_renderer.h"
#include "core/imaging/watermark_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace trovara;
namespace R = trovara::TrovaraWatermarkRenderer;

namespace {

QString sourceDir()
{
    // Source images sit in a folder of their own, so a test can tell a user's file from the
    // manager's private copy. mkpath also succeeds when the folder exists, so repeated calls are
    // fine.
    const QString path = test::testHome() + QStringLiteral("/watermark-sources");
    QDir().mkpath(path);
    return path;
}

std::optional<TrovaraWatermarkSettings> decode(const char *json)
{
    return TrovaraWatermarkSettings::fromJsonData(QByteArray(json));
}

class WatermarkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test, and the random file name keeps a record stored by one test
        // from being read by the next.
        defaults = std::make_unique<UserDefaults>(test::testHome()
                                                  + QStringLiteral("/wm-%1.conf").arg(QUuid::createUuid().toString(QUuid::Id128)));
    }
    // Each call builds a new manager over the same store, so its settings come from what was
    // persisted and not from the memory of an earlier manager.
    std::unique_ptr<WatermarkManager> start() { return std::make_unique<WatermarkManager>(*defaults); }
    void store(const QString &key, const QByteArray &json) { defaults->set(key, json); }

    // Held by the fixture so that it outlives the managers, which are locals of the test bodies.
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST(WatermarkSettings, CasesTitlesAndJson)
{
    EXPECT_EQ(rawValue(TrovaraWatermarkKind::png), "png");
    EXPECT_EQ(title(TrovaraWatermarkKind::text), "Text");
    EXPECT_EQ(title(TrovaraWatermarkKind::png), "PNG");
    QStringList raws, titles;
    for (TrovaraWatermarkPosition p : allCases<TrovaraWatermarkPosition>()) {
        raws << rawValue(p);
        titles << title(p);
    }
    // The lists are compared in order, so reordering the enum cases fails here just as renaming
    // one does.
    EXPECT_EQ(raws, QStringList({"topLeft", "topCenter", "topRight", "centerLeft", "center", "centerRight",
                                 "bottomLeft", "bottomCenter", "bottomRight", "custom"}));
    EXPECT_EQ(titles, QStringList({"Kiri Atas", "Tengah Atas", "Kanan Atas", "Kiri Tengah", "Tengah", "Kanan Tengah",
                                   "Kiri Bawah", "Tengah Bawah", "Kanan Bawah", "Custom / Geser"}));
    EXPECT_FALSE(fromRawValue<TrovaraWatermarkPosition>("middle"));
    EXPECT_EQ(allCases<TrovaraWatermarkKind>().size(), 2u);

    const TrovaraWatermarkSettings defaults;
    const QJsonObject json = defaults.toJson();
    // An unset pngPath is left out of the object instead of being written as null, so the defaults
    // give 11 keys.
    EXPECT_EQ(json.size(), 11);
    EXPECT_FALSE(json.contains("pngPath"));
    EXPECT_EQ(json.value("position").toString(), "bottomCenter");
    EXPECT_EQ(TrovaraWatermarkSettings::fromJson(json), defaults);
    TrovaraWatermarkSettings withImage = defaults;
    // Setting the optional path as well shows that the round trip also holds for a record that has
    // the extra key.
    withImage.pngPath = "/x/watermark.png";
    withImage.kind = TrovaraWatermarkKind::png;
    EXPECT_EQ(TrovaraWatermarkSettings::fromJson(withImage.toJson()), withImage);

    TrovaraWatermarkSettings enabledOnly;
    enabledOnly.enabled = true;
    // A missing key takes its default. The next check shows the same for null, and that an unknown
    // key is ignored.
    EXPECT_EQ(decode(R"({"enabled": true})"), enabledOnly);
    EXPECT_EQ(decode(R"({"text": null, "opacity": null, "pngPath": null, "extra": [1]})"), defaults);
    // A value of the wrong type or an unknown case name rejects the whole record, not just that
    // field. The manager relies on this to fall back to the legacy key.
    for (const char *bad : {R"({"enabled": "yes"})", R"({"opacity": "0.5"})", R"({"position": "middle"})",
                            R"({"kind": "svg"})", R"({"kind": 1})", R"([1, 2])", "not json"})
        EXPECT_FALSE(decode(bad)) << bad;
}

TEST_F(WatermarkManagerTest, StartReadsTheCurrentKeyThenTheLegacyOne)
{
    // Nothing stored: the defaults, and nothing written.
    EXPECT_EQ(start()->settings(), TrovaraWatermarkSettings{});
    EXPECT_FALSE(defaults->contains(ImagingSettings::watermark.key()));

    // The legacy position topRight is read as bottomCenter, while text and opacity are taken as
    // stored. Other legacy positions can survive: topLeft is kept further down.
    store(ImagingSettings::legacyWatermark.key(), R"({"position": "topRight", "text": "Lama", "opacity": 0.4})");
    auto migrated = start();
    EXPECT_EQ(migrated->settings().position, TrovaraWatermarkPosition::bottomCenter);
    EXPECT_EQ(migrated->settings().text, "Lama");
    EXPECT_EQ(migrated->settings().opacity, 0.4);
    // Reading a legacy record writes nothing by itself; the current key appears with the first
    // change.
    EXPECT_FALSE(defaults->contains(ImagingSettings::watermark.key()));
    migrated->setEnabled(true); // the first write carries it over to the current key
    EXPECT_EQ(TrovaraWatermarkSettings::fromJsonData(*defaults->dataValue(ImagingSettings::watermark.key()))->text, "Lama");
    // The legacy record stays in the store after the move, so the current key has to win whenever
    // it can be read.
    EXPECT_TRUE(defaults->contains(ImagingSettings::legacyWatermark.key()));

    // "middle" is no known position, so the current record fails to decode and the legacy one is
    // used in its place.
    store(ImagingSettings::watermark.key(), R"({"position": "middle"})");
    store(ImagingSettings::legacyWatermark.key(), R"({"position": "topLeft"})");
    EXPECT_EQ(start()->settings().position, TrovaraWatermarkPosition::topLeft);

    // Both keys now hold readable records, and the current one decides.
    store(ImagingSettings::watermark.key(), R"({"position": "center"})");
    EXPECT_EQ(start()->settings().position, TrovaraWatermarkPosition::center);
}

TEST_F(WatermarkManagerTest, EveryChangeIsPublishedAndWritten)
{
    auto manager = start();
    // The spy must be connected before the first setter. The signal arrives later through the
    // event loop, which wait() runs, so three setters in a row end in one emission.
    QSignalSpy changed(manager.get(), &WatermarkManager::changed);
    manager->setKind(TrovaraWatermarkKind::png);
    manager->setGoogleDriveEnabled(true);
    TrovaraWatermarkSettings edited = manager->settings();
    edited.customXPercent = 12.5;
    edited.position = TrovaraWatermarkPosition::custom;
    manager->setSettings(edited);
    // Published once for the three changes of this turn.
    EXPECT_TRUE(changed.wait(2000));
    EXPECT_EQ(changed.count(), 1);
    // The emission is merged but nothing is lost: a new manager reads back the kind, the Drive
    // flag and the custom position together.
    EXPECT_EQ(start()->settings(), edited);

    // A record that cannot be encoded is not written.
    TrovaraWatermarkSettings broken = edited;
    // JSON has no form for NaN, which makes this record impossible to encode faithfully. The last
    // good record has to remain in the store.
    broken.opacity = std::nan("");
    manager->setSettings(broken);
    EXPECT_EQ(start()->settings(), edited);
}

TEST_F(WatermarkManagerTest, ChoosingAndResettingTheImage)
{
    auto manager = start();
    // The source suffix is in capitals on purpose: the private copy must end in lower-case ".jpg"
    // after an upper-case UUID.
    const QString jpeg = test::writeImage(test::splitImage(40, 20, Qt::red, Qt::blue), sourceDir() + "/Logo.JPG", "JPEG");
    ASSERT_TRUE(manager->choosePNG(QUrl::fromLocalFile(jpeg)));
    const QString first = *manager->settings().pngPath;
    EXPECT_TRUE(QRegularExpression("/Watermarks/watermark-[0-9A-F-]{36}\\.jpg$").match(first).hasMatch())
        << first.toStdString();
    EXPECT_TRUE(QFile::exists(first));
    // Choosing an image also switches the kind to png and turns the watermark on, but leaves the
    // separate Google Drive flag as it was.
    EXPECT_EQ(manager->settings().kind, TrovaraWatermarkKind::png);
    EXPECT_TRUE(manager->settings().enabled);
    EXPECT_FALSE(manager->settings().enabledForGoogleDrive);

    // This source holds PNG data under a name without a suffix, and its private copy is then given
    // ".png".
    const QString bare = sourceDir() + "/logo";
    QFile::copy(test::writeImage(test::splitImage(8, 8, Qt::white, Qt::black), sourceDir() + "/l.png"), bare);
    ASSERT_TRUE(manager->choosePNG(QUrl::fromLocalFile(bare)));
    const QString second = *manager->settings().pngPath;
    EXPECT_TRUE(second.endsWith(".png"));
    EXPECT_FALSE(QFile::exists(first)); // the earlier copy is removed

    // The name says PNG but the content is text, so the refusal must come from looking at the
    // data. The file is closed first so that its bytes are on disk when the manager reads it.
    QFile text(sourceDir() + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    const TrovaraWatermarkSettings before = manager->settings();
    const auto refused = manager->choosePNG(QUrl::fromLocalFile(text.fileName()));
    ASSERT_FALSE(refused);
    // The error is a variant, and std::get throws if it holds another alternative, so this also
    // checks which kind of error came back.
    EXPECT_EQ(std::get<WatermarkError>(refused.error()), WatermarkError::invalidPNG);
    EXPECT_EQ(manager->settings(), before);

    manager->setGoogleDriveEnabled(true);
    // Reset deletes the private copy, restores each default, including the Drive flag set just
    // before, and stores the result.
    manager->reset();
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(manager->settings(), TrovaraWatermarkSettings{});
    EXPECT_EQ(start()->settings(), TrovaraWatermarkSettings{});

    // A path outside the watermark folder is never removed, whatever the record holds.
    TrovaraWatermarkSettings foreign;
    foreign.pngPath = jpeg;
    manager->setSettings(foreign);
    manager->reset();
    EXPECT_TRUE(QFile::exists(jpeg));
}

TEST(WatermarkLayout, ClampsAndMargins)
{
    // Values outside a range go to its nearest bound: 0 becomes 0.05 and 3 becomes 1. NaN ends at
    // the upper bound, here and in the size, share and margin checks below.
    EXPECT_EQ(R::opacity(0), 0.05);
    EXPECT_EQ(R::opacity(3), 1);
    EXPECT_EQ(R::opacity(std::nan("")), 1);
    EXPECT_EQ(R::textPixelSize(8), 12);
    EXPECT_EQ(R::textPixelSize(500), 180);
    EXPECT_EQ(R::textPixelSize(std::nan("")), 180);
    EXPECT_EQ(R::pngWidthShare(1), 0.05);
    EXPECT_EQ(R::pngWidthShare(90), 0.6);
    EXPECT_EQ(R::pngWidthShare(std::nan("")), 0.6);
    // The margin is a percentage of the shorter side: 2.5 % of 3000 is 75. The percentage is held
    // between 0 and 10, so 25 gives 300 and -4 gives 0.
    EXPECT_EQ(R::margin(2.5, 4000, 3000), 75);
    EXPECT_EQ(R::margin(25, 4000, 3000), 300);
    EXPECT_EQ(R::margin(-4, 4000, 3000), 0);
    EXPECT_EQ(R::margin(std::nan(""), 4000, 3000), 300);
    EXPECT_EQ(R::contentArea(4000, 3000, 2.5), QRectF(75, 75, 3850, 2850));
    // Margins are not rounded to whole pixels: 9.9 % of 10 is 0.99, which leaves 10 - 1.98 = 8.02
    // on each side.
    EXPECT_EQ(R::contentArea(10, 10, 9.9), QRectF(0.99, 0.99, 8.02, 8.02));
}

TEST(WatermarkLayout, Placement)
{
    const QRectF c(75, 75, 3850, 2850); // maxX 3925, maxY 2925, mid (2000, 1500)
    struct Case
    {
        TrovaraWatermarkPosition position;
        double x, y;
    };
    // The y axis points up, so the top row has the larger y: 2925 - 100 = 2825. Centring subtracts
    // half the box, giving x = 2000 - 200 = 1800 and y = 1500 - 50 = 1450.
    const Case cases[] = {
        {TrovaraWatermarkPosition::topLeft, 75, 2825},     {TrovaraWatermarkPosition::topCenter, 1800, 2825},
        {TrovaraWatermarkPosition::topRight, 3525, 2825},  {TrovaraWatermarkPosition::centerLeft, 75, 1450},
        {TrovaraWatermarkPosition::center, 1800, 1450},    {TrovaraWatermarkPosition::centerRight, 3525, 1450},
        {TrovaraWatermarkPosition::bottomLeft, 75, 75},    {TrovaraWatermarkPosition::bottomCenter, 1800, 75},
        {TrovaraWatermarkPosition::bottomRight, 3525, 75},
    };
    for (const Case &k : cases) {
        TrovaraWatermarkSettings s;
        s.position = k.position;
        EXPECT_EQ(R::place(c, QSizeF(400, 100), s), QRectF(k.x, k.y, 400, 100)) << rawValue(k.position).toStdString();
    }

    TrovaraWatermarkSettings custom;
    custom.position = TrovaraWatermarkPosition::custom;
    struct Custom
    {
        double px, py, x, y;
    };
    // Percentages place the centre of the box and count y down from the top, although the result
    // counts up. For 25/10 the centre is 75 + 0.25 * 3850 = 1037.5 and 2925 - 0.1 * 2850 = 2640,
    // less half of 400 x 100. The box is then pushed back inside, so 0/0 starts at 75 and not at
    // -125. NaN acts as 100.
    const Custom customs[] = {
        {0, 0, 75, 2825},        // top-left corner of the content area
        {100, 100, 3525, 75},    // bottom-right corner
        {-20, 150, 75, 75},      // out of range acts as the nearest bound
        {50, 50, 1800, 1450},    // centred
        {25, 10, 837.5, 2590},   // centre at (1037.5, 2640)
        {std::nan(""), 0, 3525, 2825},
    };
    for (const Custom &k : customs) {
        custom.customXPercent = k.px;
        custom.customYPercent = k.py;
        EXPECT_EQ(R::place(c, QSizeF(400, 100), custom), QRectF(k.x, k.y, 400, 100)) << k.px << "/" << k.py;
    }

    // A box larger than the content area is clamped on each side on its own.
    TrovaraWatermarkSettings bottom;
    // The aspect ratio is not kept here: a width of 5000 is cut to 3850 while the height stays 80.
    EXPECT_EQ(R::place(c, QSizeF(5000, 80), bottom), QRectF(75, 75, 3850, 80));
    EXPECT_EQ(R::place(c, QSizeF(100, 9000), bottom), QRectF(1950, 75, 100, 2850));
}

namespace {

QImage grey(int w, int h)
{
    // Grey 100 leaves room on both sides: white marks raise a pixel above it and the shadow lowers
    // it.
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(100, 100, 100));
    return image;
}

// The rectangle of pixels brighter than `level` (the text itself; the shadow is darker).
QRect brightArea(const QImage &image, int level)
{
    // Starts as a null rectangle, which takes on the first pixel united with it and stays empty if
    // no pixel passes the level. The edges are inclusive, so right() is the last bright column
    // itself.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).red() > level)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

TEST(WatermarkRenderer, TextSitsOnTheMarginWithItsShadow)
{
    const QImage photo = grey(800, 600);
    const auto marked = R::apply(TrovaraWatermarkSettings{}, photo);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->size(), photo.size());
    EXPECT_EQ(photo.pixelColor(400, 580), QColor(100, 100, 100)); // the input is left alone

    // Margin 15 px: the baseline, where "Trovara" ends, is 15 px above the bottom edge.
    const QRect text = brightArea(*marked, 160);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NEAR(text.bottom(), 600 - 15 - 1, 1.5);
    EXPECT_NEAR(text.center().x(), 400, 4);
    EXPECT_GT(text.height(), 30); // cap height of 48 px type
    EXPECT_LT(text.height(), 40);
    // The shadow falls below and right of the text.
    int darker = 0;
    // Scans the second row below the text, where the shadow must darken more than ten columns from
    // 100 to under 95.
    for (int x = text.left(); x <= text.right(); ++x)
        darker += marked->pixelColor(x, text.bottom() + 2).red() < 95;
    EXPECT_GT(darker, 10);

    // Both values lie below their ranges and are raised, the opacity to 0.05 and the size to 12.
    // White then lifts grey to about 100 + 0.05 * 155 = 107.75, which is why level 104 finds the
    // text and level 110 finds nothing.
    TrovaraWatermarkSettings faint;
    faint.opacity = 0;
    faint.textSize = 8;
    const auto light = R::apply(faint, photo);
    ASSERT_TRUE(light);
    const QRect small = brightArea(*light, 104);
    EXPECT_LT(brightArea(*light, 110).width(), 1); // at alpha 0.05 white adds about 8 levels
    EXPECT_LT(small.height(), 12);

    // Text made of whitespace draws nothing, yet the call succeeds. The result is converted before
    // comparing because QImage equality also compares the pixel format.
    TrovaraWatermarkSettings blank;
    blank.text = "  \n\t ";
    const auto unchanged = R::apply(blank, photo);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->convertToFormat(QImage::Format_RGB888), photo);

    // Wider than the content area: placed at its left edge and running past the right one.
    TrovaraWatermarkSettings wide;
    wide.text = "Trovara Trovara Trovara Trovara";
    wide.textSize = 180;
    // The margin is 2.5 % of 400, so 10, and the content area ends at x = 590. Bright pixels in
    // column 599 show that the text is neither shrunk nor cut at the margin.
    const QRect run = brightArea(*R::apply(wide, grey(600, 400)), 160);
    EXPECT_NEAR(run.left(), 10 + 0.125 * 180, 12);
    EXPECT_EQ(run.right(), 599);
}

TEST(WatermarkRenderer, ImageIsScaledToItsShare)
{
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(QColor(255, 255, 255, 255));
    const QString path = test::writeImage(logo, sourceDir() + "/logo.png");
    TrovaraWatermarkSettings s;
    s.kind = TrovaraWatermarkKind::png;
    s.pngPath = path;
    s.opacity = 1;
    s.marginPercent = 0;
    s.position = TrovaraWatermarkPosition::topLeft;

    const auto marked = R::apply(s, grey(1000, 800));
    ASSERT_TRUE(marked);
    // 20 % of 1000 is 200 wide and the 2:1 logo gives 100 high. The box lies at row 0, so the
    // upward y of the layout is turned over when drawing. Level 250 passes opaque white and not
    // the grey.
    EXPECT_EQ(brightArea(*marked, 250), QRect(0, 0, 200, 100)); // 20 % of the width, aspect kept

    // A share of 1 % is raised to 5 %, so the logo becomes 50 x 25.
    s.pngWidthPercent = 1;
    EXPECT_EQ(brightArea(*R::apply(s, grey(1000, 800)), 250), QRect(0, 0, 50, 25));

    // A missing image file is an error, not an unmarked photo, so a caller notices that the
    // watermark was not applied. An unset path and a null photo fail as well.
    s.pngPath = sourceDir() + "/deleted.png";
    const auto missing = R::apply(s, grey(100, 100));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), WatermarkError::invalidImage);
    EXPECT_EQ(errorDescription(missing.error()), "Gambar tidak dapat diproses untuk watermark.");
    s.pngPath.reset();
    EXPECT_FALSE(R::apply(s, grey(100, 100)));
    EXPECT_FALSE(R::apply(TrovaraWatermarkSettings{}, QImage()));
}

// The private copy is written whole or not at all: on a full disk the choice fails with the reason
// and leaves neither a cut copy nor a changed record.
TEST_F(WatermarkManagerTest, AnImageTheDiskCannotHoldIsNotChosen)
{
    auto manager = start();
    const QString png = test::writeImage(test::splitImage(64, 64, Qt::red, Qt::blue), sourceDir() + "/Big.png", "PNG");
    const TrovaraWatermarkSettings before = manager->settings();
    // Removes copies left by earlier tests, so that the final listing can show only what this
    // attempt left behind.
    QDir(WatermarkManager::directory()).removeRecursively();
    const QString folder = WatermarkManager::directory();
    // The optional lets the result be assigned inside the block and read after it. The later
    // assertion dereferences it to test the result, not whether the optional is filled.
    std::optional<Result<void, WatermarkChooseError>> chosen;
    {
        // Half the size of the source cannot hold a whole copy, so the write has to fail. The
        // block ends the life of the limit before the assertions run.
        test::FileSizeLimit full(QFileInfo(png).size() / 2);
        chosen = manager->choosePNG(QUrl::fromLocalFile(png));
    }
    ASSERT_FALSE(*chosen);
    EXPECT_EQ(errorDescription(chosen->error()),
              QStringLiteral("Disk penuh: data tidak dapat disimpan di folder %1.").arg(folder));
    EXPECT_EQ(manager->settings(), before);
    // Hidden files are listed too, so a leftover temporary file with a dot name would also fail
    // the test.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
