/*
 * Drives the LUT library through its public calls: importing cubes and presets, creating custom
 * looks, choosing, switching and deleting them, reloading saved state and rendering previews. Each
 * fixture test gets a manager over its own defaults file, so its list of looks starts empty. The
 * library directory is not tied to a manager, so file counts are compared before and after an
 * action and not with zero. Previews answer later through a callback; the tests gather the answer
 * in a shared result and wait for it on the main thread.
 */
#include "test_images.h"
#include "test_util.h"

#include "core/common/app_paths.h"
#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/imaging/imaging_settings.h"
#include "core/imaging/lightroom_xmp_converter.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/lut_preview_renderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace trovara;

namespace {

// An identity cube: each of the eight rows repeats its own input corner, red fastest. It is valid
// without any domain lines.
const QByteArray kCube = "TITLE \"warm\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Source files live outside the library directory, so an import really has to copy them. Calling
// this repeatedly is fine, since mkpath accepts a directory that already exists.
QString sourceDir()
{
    const QString path = test::testHome() + QStringLiteral("/sources");
    QDir().mkpath(path);
    return path;
}

// Opening for writing empties a file of the same name, so a test may reuse one. The file is closed
// when the function returns, so the importer sees all the bytes.
QUrl writeSource(const QString &name, const QByteArray &bytes)
{
    const QString path = sourceDir() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
}

// A file that cannot be opened reads as empty, which makes a comparison with expected bytes fail
// instead of ending the test program.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int filesInLibrary()
{
    return int(QDir(LUTManager::directory()).entryList(QDir::Files).size());
}

class LUTManagerTest : public ::testing::Test
{
protected:
    // The random part of the name keeps saved looks and switches of one test from showing up in
    // another.
    void SetUp() override
    {
        defaultsPath = test::testHome() + QStringLiteral("/defaults-%1.conf").arg(QUuid::createUuid().toString(QUuid::Id128));
        defaults = std::make_unique<UserDefaults>(defaultsPath);
        manager = std::make_unique<LUTManager>(*defaults);
    }

    // A second manager over the same defaults: what the program sees after a restart.
    std::unique_ptr<LUTManager> restarted()
    {
        defaults->sync();
        // The first manager stays alive with its own list in memory, so a test can compare the
        // two.
        return std::make_unique<LUTManager>(*defaults);
    }

    // An import appends its look and makes it the active one, so the last entry is the new one.
    // The record is returned as a copy and stays usable after the look is deleted.
    TrovaraLUT addCube(const QString &name = QStringLiteral("look.cube"))
    {
        EXPECT_TRUE(manager->importCube(writeSource(name, kCube)));
        return manager->luts().last();
    }

    QString defaultsPath;
    // Declared before the manager so that it is destroyed after it; the manager keeps working on
    // these defaults for as long as it lives.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LUTManager> manager;
};

} // namespace

TEST_F(LUTManagerTest, ImportCubeCopiesTheFileUnderACleanName)
{
    // The spy is connected before the import so that no signal can slip past it.
    QSignalSpy changed(manager.get(), &LUTManager::changed);
    const auto imported = manager->importCube(writeSource("Look (B)+final.CUBE", kCube));
    ASSERT_TRUE(imported) << errorDescription(imported.error()).toStdString();
    ASSERT_EQ(manager->luts().size(), 1);
    const TrovaraLUT lut = manager->luts().first();
    // The opening bracket, the closing bracket and the plus sign each become one underscore, which
    // is why two stand before the last word. The capital extension is accepted and stored in lower
    // case.
    EXPECT_EQ(lut.name, "Look _B__final");
    EXPECT_TRUE(QRegularExpression("^Look _B__final-[0-9A-F]{8}\\.cube$").match(lut.fileName).hasMatch())
        << lut.fileName.toStdString();
    EXPECT_EQ(lut.path, LUTManager::directory() + "/" + lut.fileName);
    EXPECT_EQ(lut.source, "Cube LUT");
    EXPECT_FALSE(lut.customSettings);
    EXPECT_LE(std::abs(lut.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(readAll(lut.path), kCube);
    EXPECT_EQ(manager->activeLUTID(), lut.id);
    // An import chooses the look but does not switch it on.
    EXPECT_FALSE(manager->isEnabled());
    // wait() counts only signals that arrive while it runs, so this also shows that a change is
    // announced after importCube has returned, from the event loop.
    EXPECT_TRUE(changed.wait(2000));

    // Saved: the list and the active id.
    EXPECT_EQ(defaults->stringValue(ImagingSettings::activeLUT.key()), json::uuidText(lut.id));
    EXPECT_EQ(restarted()->luts(), manager->luts());

    // The same file again is a second look with its own file.
    addCube("Look (B)+final.CUBE");
    ASSERT_EQ(manager->luts().size(), 2);
    EXPECT_NE(manager->luts()[0].id, manager->luts()[1].id);
    EXPECT_NE(manager->luts()[0].fileName, manager->luts()[1].fileName);
    EXPECT_EQ(manager->activeLUTID(), manager->luts()[1].id);
}

TEST_F(LUTManagerTest, FailedImportsChangeNothing)
{
    const int files = filesInLibrary();
    struct Case
    {
        const char *what;
        std::function<Result<void, LUTLibraryError>()> run;
        std::optional<LUTError> error; // none: a file error
    };
    // The lambdas capture by reference and write their source files only when run, so each file is
    // made just before its own import.
    const Case cases[] = {
        {"3dl file", [&] { return manager->importCube(writeSource("look.3dl", kCube)); }, LUTError::unsupportedFormat},
        {"preset through the cube import", [&] { return manager->importCube(writeSource("look.xmp", "crs:")); },
         LUTError::unsupportedFormat},
        {"damaged cube", [&] { return manager->importCube(writeSource("bad.cube", "LUT_3D_SIZE 2\n0 0 0\n")); },
         LUTError::invalidCube},
        {"missing cube", [&] { return manager->importCube(QUrl::fromLocalFile(sourceDir() + "/gone.cube")); },
         std::nullopt},
        {"preset without camera-raw data", [&] { return manager->importXMP(writeSource("plain.xmp", "<x/>")); },
         LUTError::unsupportedXMP},
        {"missing preset", [&] { return manager->importXMP(QUrl::fromLocalFile(sourceDir() + "/gone.xmp")); },
         std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = c.run();
        ASSERT_FALSE(result) << c.what;
        // A refused format or content holds a LUTError. A file that cannot be read gives a text
        // with the bare file name and no directory; the ending of the case label picks which name
        // to expect.
        if (c.error)
            EXPECT_EQ(std::get<LUTError>(result.error()), *c.error) << c.what;
        else
            EXPECT_EQ(errorDescription(result.error()), QStringLiteral("File \"%1\" tidak dapat dibaca.")
                                                            .arg(QString(c.what).endsWith("cube") ? "gone.cube" : "gone.xmp"))
                << c.what;
    }
    EXPECT_TRUE(manager->luts().isEmpty());
    EXPECT_FALSE(manager->activeLUTID());
    // The key must be absent, not merely hold an empty list: a failed import writes no metadata at
    // all.
    EXPECT_FALSE(defaults->contains(ImagingSettings::lutMetadata.key()));
    EXPECT_EQ(filesInLibrary(), files);
}

TEST_F(LUTManagerTest, PresetsAndCustomLooksCarryTheirSettings)
{
    // The preset import does not look at the extension.
    const auto imported = manager->importXMP(writeSource("Film 2.txt", "<x crs:Exposure2012=\"0.5\" crs:Saturation=\"-20\"/>"));
    ASSERT_TRUE(imported);
    const TrovaraLUT preset = manager->luts().last();
    EXPECT_EQ(preset.name, "Film 2");
    EXPECT_EQ(preset.source, "Lightroom XMP");
    ASSERT_TRUE(preset.customSettings);
    EXPECT_EQ(preset.customSettings->exposure, 0.5);
    EXPECT_EQ(preset.customSettings->saturation, -20);
    // A preset is not stored as XMP. The library keeps the cube computed from its settings at size
    // 32, so later reads treat it like any other cube.
    EXPECT_EQ(readAll(preset.path), *LightroomXMPConverter::makeCube(32, *preset.customSettings));

    TrovaraCustomLUTSettings settings;
    settings.contrast = 30;
    struct Case
    {
        QString given, expected;
    };
    // A name of blanks only gets the default name, while blanks round a real name are kept. A
    // slash and a dot are replaced, so a/b.c becomes a_b_c.
    for (const Case &c : {Case{"   \n", "Custom LUT"}, Case{" My look ", " My look "}, Case{"a/b.c", "a_b_c"}}) {
        const auto created = manager->createCustomLUT(c.given, settings);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->name, c.expected);
        // The file name is built from a fixed word and eight hex digits, so the name the user
        // typed never reaches the path.
        EXPECT_TRUE(QRegularExpression("^Custom-[0-9A-F]{8}\\.cube$").match(created->fileName).hasMatch());
        EXPECT_EQ(created->source, "Custom LUT");
        EXPECT_EQ(created->customSettings, settings);
        EXPECT_EQ(*created, manager->luts().last());
        EXPECT_EQ(manager->activeLUTID(), created->id);
    }
    EXPECT_EQ(manager->luts().size(), 4);

    // Switched on, the active look hands out its file and settings.
    manager->setEnabled(true);
    EXPECT_EQ(manager->activeDevelopSettings(), settings);
    EXPECT_EQ(manager->activeURL(), QUrl::fromLocalFile(manager->luts().last().path));
    EXPECT_EQ(manager->activeLUTName(), "a_b_c");
    // Google Drive has its own switch, still off here, so its accessor gives nothing although the
    // look itself is active.
    EXPECT_FALSE(manager->activeGoogleDriveDevelopSettings());
}

TEST_F(LUTManagerTest, DeletingMovesTheChoiceAndSwitches)
{
    // The only look, active with both switches on.
    TrovaraLUT only = addCube();
    manager->setEnabled(true);
    manager->setEnabledForGoogleDrive(true);
    manager->deleteLUT(only);
    EXPECT_TRUE(manager->luts().isEmpty());
    EXPECT_FALSE(manager->activeLUTID());
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_FALSE(manager->isEnabledForGoogleDrive());
    EXPECT_FALSE(QFile::exists(only.path));
    EXPECT_FALSE(defaults->contains(ImagingSettings::activeLUT.key()));

    // The active look of three, switches off: the first remaining one takes over, uploads switch on.
    const TrovaraLUT a = addCube("a.cube"), b = addCube("b.cube"), c = addCube("c.cube");
    // The imports left c active. Choosing b, the middle one, shows that the first remaining look
    // takes over and not the nearest or the newest.
    manager->setActive(b.id);
    manager->deleteLUT(b);
    EXPECT_EQ(manager->activeLUTID(), a.id);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_FALSE(manager->isEnabledForGoogleDrive());

    // A look that is not active: nothing else moves.
    manager->setEnabled(false);
    manager->deleteLUT(c);
    EXPECT_EQ(manager->activeLUTID(), a.id);
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_EQ(manager->luts().size(), 1);

    // A file that is already gone still lets the record go.
    QFile::remove(a.path);
    manager->deleteLUT(a);
    EXPECT_TRUE(manager->luts().isEmpty());
}

TEST_F(LUTManagerTest, DeletingNeverRemovesFilesOutsideTheLibrary)
{
    const QString outside = sourceDir() + "/keep-me.cube";
    writeSource("keep-me.cube", kCube);
    // This path begins with the library directory as text but climbs out of it through the two
    // parent steps, so a plain comparison of prefixes would take it for a library file.
    const QString sneaky = LUTManager::directory() + "/../../keep-too.cube";
    // copy() does not overwrite: if the target is already there it stays as it is, which serves
    // this test just as well.
    QFile(outside).copy(sneaky);

    TrovaraLUT look = addCube();
    for (const QString &path : {outside, sneaky}) {
        // The forged record keeps the id of a real look and changes only its path. The list still
        // ends up empty, so a record is not matched by its path; on the second pass it is already
        // gone.
        TrovaraLUT forged = look;
        forged.path = path;
        manager->deleteLUT(forged);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    EXPECT_TRUE(manager->luts().isEmpty());
}

TEST_F(LUTManagerTest, SwitchesNeedAUsableLook)
{
    // With no look in the library a request to switch on is ignored without an error, for both
    // switches.
    manager->setEnabled(true);
    manager->setEnabledForGoogleDrive(true);
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_FALSE(manager->isEnabledForGoogleDrive());

    const TrovaraLUT look = addCube();
    // The record stays in the list while its file is away. hasSelectedLUT looks at the disk, so
    // the look does not count as usable and the switch refuses to go on.
    QFile::rename(look.path, look.path + ".moved");
    manager->setEnabled(true);
    EXPECT_FALSE(manager->hasSelectedLUT());
    EXPECT_FALSE(manager->isEnabled());
    QFile::rename(look.path + ".moved", look.path);

    manager->setEnabled(true);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_EQ(manager->activeData(), kCube);
    EXPECT_FALSE(manager->activeDevelopSettings()); // a plain .cube import
    // Switching on for local use does not open the Google Drive accessors.
    EXPECT_FALSE(manager->activeGoogleDriveData());

    // Clearing the choice leaves the switch on but hands out nothing; a restart loads it off.
    manager->setActive(std::nullopt);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_FALSE(manager->activeURL());
    EXPECT_FALSE(manager->activeData());
    EXPECT_FALSE(manager->activeDevelopSettings());
    EXPECT_FALSE(manager->activeLUTName());
    EXPECT_FALSE(restarted()->isEnabled());

    // The bytes of a look by id do not depend on the switches.
    manager->setEnabled(false);
    EXPECT_EQ(manager->data(look.id), kCube);
    EXPECT_FALSE(manager->data(QUuid::createUuid()));

    // The active file removed outside the program: the URL stays, the bytes go.
    manager->setActive(look.id);
    // The switch has to go on before the file is removed; afterwards it would be refused, as in
    // the renamed case above.
    manager->setEnabled(true);
    QFile::remove(look.path);
    EXPECT_EQ(manager->activeURL(), QUrl::fromLocalFile(look.path));
    EXPECT_FALSE(manager->activeData());
    EXPECT_FALSE(manager->hasSelectedLUT());
}

TEST_F(LUTManagerTest, LoadingKeepsLooksWhoseFilesExist)
{
    const TrovaraLUT a = addCube("a.cube"), b = addCube("b.cube"), c = addCube("c.cube");
    manager->setEnabled(true);
    manager->setEnabledForGoogleDrive(true);
    QFile::remove(b.path);
    // Still holds three records, b included, because removing its file behind the manager's back
    // saves nothing.
    const QByteArray stored = *defaults->dataValue(ImagingSettings::lutMetadata.key());

    auto loaded = restarted();
    ASSERT_EQ(loaded->luts().size(), 2);
    EXPECT_EQ(loaded->luts()[0].id, a.id);
    EXPECT_EQ(loaded->luts()[1].id, c.id);
    // c was imported last and is therefore the saved active look; dropping b while loading does
    // not disturb it.
    EXPECT_EQ(loaded->activeLUTID(), c.id);
    EXPECT_TRUE(loaded->isEnabled());
    EXPECT_TRUE(loaded->isEnabledForGoogleDrive());
    // Loading writes nothing back; the next change does.
    EXPECT_EQ(*defaults->dataValue(ImagingSettings::lutMetadata.key()), stored);
    loaded->setActive(a.id);
    // Even a change of the active look saves the whole list, so the record of b disappears from
    // the defaults here.
    EXPECT_EQ(json::parse(*defaults->dataValue(ImagingSettings::lutMetadata.key()))->toArray().size(), 2);

    // An active id that names no loaded look: the switches load as saved, the accessors give nothing.
    defaults->set(ImagingSettings::activeLUT.key(), json::uuidText(b.id));
    auto orphan = restarted();
    EXPECT_EQ(orphan->activeLUTID(), b.id);
    EXPECT_TRUE(orphan->isEnabled());
    EXPECT_FALSE(orphan->hasSelectedLUT());
    EXPECT_FALSE(orphan->activeURL());
    EXPECT_FALSE(orphan->activeData());

    // Unreadable state loads as an empty library without an active look.
    defaults->set(ImagingSettings::activeLUT.key(), "not-a-uuid");
    // This is valid JSON, but the record has a number for its id and lacks the other required
    // keys, so decoding fails and not the parser.
    defaults->set(ImagingSettings::lutMetadata.key(), QByteArray("[{\"id\": 1}]"));
    auto broken = restarted();
    EXPECT_TRUE(broken->luts().isEmpty());
    EXPECT_FALSE(broken->activeLUTID());
    EXPECT_FALSE(broken->isEnabled());
}

TEST(LUTPreviewRenderer, CubeValuesAreClampedAndDetailAlwaysAnswers)
{
    QImage grey(16, 16, QImage::Format_RGB888);
    grey.fill(QColor(100, 100, 100));
    // All eight entries are equal, so the result does not depend on the input colour: 2 is held at
    // 255, -1 at 0, and 0.5 * 255 = 127.5 rounds to 128.
    const QByteArray bright = "LUT_3D_SIZE 2\n" + QByteArray("2 -1 0.5\n").repeated(8);
    const auto graded = LUTPreviewRenderer::applyCube(bright, grey);
    ASSERT_TRUE(graded);
    EXPECT_EQ(graded->pixelColor(5, 5), QColor(255, 0, 128));
    // A cube without rows and an image without pixels both give an empty result, not an unchanged
    // picture.
    EXPECT_FALSE(LUTPreviewRenderer::applyCube("LUT_3D_SIZE 2\n", grey));
    EXPECT_FALSE(LUTPreviewRenderer::applyCube(kCube, QImage()));

    // The detail step returns a picture in every case: an even grey comes back unchanged and a
    // null image stays null.
    EXPECT_EQ(LUTPreviewRenderer::applyDefaultDetail(grey), grey);
    EXPECT_TRUE(LUTPreviewRenderer::applyDefaultDetail(QImage()).isNull());
}

namespace {

// What one preview delivered. Images and error are optional because a failed preview may still
// bring a thumbnail, and done tells an empty answer from one that has not come yet.
struct PreviewResult
{
    std::optional<QImage> thumbnail, graded;
    std::optional<QString> error;
    bool onMainThread = false;
    bool done = false;
};

LUTManager::PreviewCompletion collect(std::shared_ptr<PreviewResult> result)
{
    // The closure holds its own reference to the result, so a callback that arrives after a test
    // has given up waiting still writes to living memory.
    return [result](std::optional<QImage> thumbnail, std::optional<QImage> graded, std::optional<QString> error) {
        result->thumbnail = std::move(thumbnail);
        result->graded = std::move(graded);
        result->error = std::move(error);
        result->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result->done = true;
    };
}

// Both expectations record a failure and carry on, so after a timeout the caller gets the result
// back with its fields still empty.
std::shared_ptr<PreviewResult> wait(const std::shared_ptr<PreviewResult> &result)
{
    EXPECT_TRUE(test::waitUntil([&] { return result->done; }, 20000));
    EXPECT_TRUE(result->onMainThread);
    return result;
}

// A missing image counts as 0, so a check of the size fails cleanly instead of reading an empty
// optional.
int longestSide(const std::optional<QImage> &image)
{
    return image ? std::max(image->width(), image->height()) : 0;
}

} // namespace

TEST_F(LUTManagerTest, PreviewsGradeAThumbnailOnTheMainThread)
{
    const QString photo = test::writeImage(test::splitImage(1600, 1000, QColor(200, 120, 90), QColor(60, 90, 160)),
                                           sourceDir() + "/sample.jpg");
    const QUrl sample = QUrl::fromLocalFile(photo);
    TrovaraCustomLUTSettings settings;
    settings.exposure = 0.5;

    auto small = std::make_shared<PreviewResult>();
    manager->previewDevelop(settings, sample, 100, collect(small));
    // Both previews are started before either is waited for, so each must answer through its own
    // callback with its own size.
    auto large = std::make_shared<PreviewResult>();
    manager->previewDevelop(settings, sample, 5000, collect(large));
    wait(small);
    wait(large);
    EXPECT_FALSE(small->error);
    // The requested size is held to a range: 100 is raised to 320, and 5000 is lowered to 1400
    // although the photo is 1600 wide.
    EXPECT_EQ(longestSide(small->thumbnail), 320);
    EXPECT_EQ(longestSide(small->graded), 320);
    EXPECT_EQ(longestSide(large->thumbnail), 1400);
    // Half a stop of exposure must make the graded picture brighter than its own thumbnail at the
    // same spot.
    EXPECT_GT(large->graded->pixelColor(100, 100).red(), large->thumbnail->pixelColor(100, 100).red());

    const TrovaraLUT look = addCube();
    // The lambda is called at once: it starts the preview and hands its result to wait(), which
    // keeps the shared pointer inside one expression.
    auto cube = wait([&] {
        auto r = std::make_shared<PreviewResult>();
        manager->previewImages(look, sample, 5000, collect(r));
        return r;
    }());
    EXPECT_FALSE(cube->error);
    // The preview of a stored look has a lower ceiling, 1200, than the develop preview with its
    // 1400.
    EXPECT_EQ(longestSide(cube->thumbnail), 1200);
    EXPECT_EQ(longestSide(cube->graded), 1200);

    auto custom = wait([&] {
        auto r = std::make_shared<PreviewResult>();
        manager->previewCustom(settings, sample, 1000, 4, collect(r));
        return r;
    }());
    EXPECT_FALSE(custom->error);
    // A request of 1000 lies within the limits and is met exactly.
    EXPECT_EQ(longestSide(custom->graded), 1000);
}

TEST_F(LUTManagerTest, PreviewFailuresAreTexts)
{
    const QString photo = test::writeImage(test::splitImage(400, 300, Qt::gray, Qt::darkGray), sourceDir() + "/p.png");
    const QUrl sample = QUrl::fromLocalFile(photo);
    const QUrl missing = QUrl::fromLocalFile(sourceDir() + "/deleted.jpg");
    const QUrl notAPhoto = writeSource("notes.jpg", "just text");
    QFile whole(test::writeImage(test::splitImage(400, 300, Qt::gray, Qt::darkGray), sourceDir() + "/whole.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray jpeg = whole.readAll();
    // Two thirds of the bytes are enough to recognise a JPEG and read its size but not to decode
    // the picture, which leads to a different text than a file that is no photo.
    const QUrl cutShort = writeSource("cut-short.jpg", jpeg.left(jpeg.size() * 2 / 3)); // header intact
    const TrovaraLUT look = addCube();
    // Size 3 calls for 27 rows and the file has one. Only the path of the copied record changes,
    // so the preview must read the file named there.
    TrovaraLUT damaged = look;
    damaged.path = writeSource("damaged.cube", "LUT_3D_SIZE 3\n0 0 0\n").toLocalFile();
    TrovaraLUT gone = look;
    gone.path = sourceDir() + "/gone.cube";

    struct Case
    {
        const char *what;
        std::function<void(LUTManager::PreviewCompletion)> start;
        bool thumbnail;
        QString error;
    };
    const QString unreadable = "Format foto tidak dapat dibaca oleh Linux.";
    // The expected text shows how far a preview got. previewImages reports a missing sample by
    // itself, while previewDevelop calls it unreadable. A removed cube file stops the work with no
    // thumbnail delivered; a damaged cube is noticed later, so its thumbnail still arrives beside
    // the error.
    const Case cases[] = {
        {"look preview of a deleted sample", [&](auto done) { manager->previewImages(look, missing, 900, done); },
         false, "File contoh foto tidak ditemukan."},
        {"develop preview of a deleted sample",
         [&](auto done) { manager->previewDevelop(TrovaraCustomLUTSettings{}, missing, 900, done); }, false, unreadable},
        {"sample that is not a photo", [&](auto done) { manager->previewImages(look, notAPhoto, 900, done); }, false,
         unreadable},
        {"sample cut short while being copied",
         [&](auto done) { manager->previewImages(look, cutShort, 900, done); }, false,
         "Thumbnail foto tidak dapat dibuat."},
        {"look whose file was removed", [&](auto done) { manager->previewImages(gone, sample, 900, done); }, false,
         "File LUT tidak dapat dibaca."},
        {"look whose cube is damaged", [&](auto done) { manager->previewImages(damaged, sample, 900, done); }, true,
         "LUT CUBE tidak valid."},
    };
    for (const Case &c : cases) {
        auto result = std::make_shared<PreviewResult>();
        c.start(collect(result));
        EXPECT_FALSE(result->done) << c.what; // never delivered before the caller returns
        wait(result);
        EXPECT_EQ(result->error, c.error) << c.what;
        EXPECT_EQ(result->thumbnail.has_value(), c.thumbnail) << c.what;
        EXPECT_FALSE(result->graded) << c.what;
    }
}

TEST_F(LUTManagerTest, RepeatedPreviewsFollowThePhotoOnDisk)
{
    // A slider asks for the same photo again and again; a photo replaced or removed in between
    // must not come back from an earlier decode.
    const QString path = sourceDir() + "/again.jpg";
    test::writeImage(test::splitImage(800, 600, QColor(220, 40, 40), QColor(200, 30, 30)), path);
    const QUrl sample = QUrl::fromLocalFile(path);
    // Asks with default settings and an unchanged size each time, so the photo on disk is the only
    // thing that differs between calls.
    auto render = [&] {
        auto r = std::make_shared<PreviewResult>();
        manager->previewDevelop(TrovaraCustomLUTSettings{}, sample, 400, collect(r));
        return wait(r);
    };
    auto first = render();
    ASSERT_TRUE(first->thumbnail);
    // The longer side is brought to 400 and the ratio kept: 800 by 600 becomes 400 by 300.
    EXPECT_EQ(first->thumbnail->size(), QSize(400, 300));
    EXPECT_EQ(render()->thumbnail->size(), QSize(400, 300));

    // The new photo differs in shape and in colour under the same path, so a leftover decode would
    // show either as 400 by 300 or as a blue value near 40, well below the 150 asked for.
    test::writeImage(test::splitImage(600, 800, QColor(30, 40, 220), QColor(20, 30, 200)), path);
    auto replaced = render();
    ASSERT_TRUE(replaced->thumbnail);
    EXPECT_EQ(replaced->thumbnail->size(), QSize(300, 400));
    EXPECT_GT(replaced->thumbnail->pixelColor(150, 200).blue(), 150);

    QFile::remove(path);
    auto removed = render();
    EXPECT_FALSE(removed->thumbnail);
    // The earlier decodes do not hide the removal: the text is the one previewDevelop gives for a
    // sample that was never there.
    EXPECT_EQ(removed->error, "Format foto tidak dapat dibaca oleh Linux.");
}
