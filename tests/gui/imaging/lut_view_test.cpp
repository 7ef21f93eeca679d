/*
 * Drives the LUT screen through its widgets and checks the results both on screen and in the
 * library behind it. The fixture builds fresh settings, a manager on top of them and a visible
 * view that holds pointers to both, so one action can be followed through all three. LUT files and
 * photos are written to uniquely named folders and handed to the view by path. Preview answers
 * arrive later than the request, so tests note appliedPreviews() before an action and then wait
 * for it to grow. Further helpers block the global thread pool to fix the order of those answers,
 * or compare the centre pixels of rendered images.
 */
#include "test_util.h"
#include "keyboard_reach.h"
#include "../chooser_texts.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_style.h"
#include "gui/imaging/lut_canvas.h"
#include "gui/imaging/lut_view.h"
#include "gui/imaging/value_slider_row.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace trovara;

namespace {

// The smallest complete cube: size 2 needs 2 x 2 x 2 = 8 rows. Red runs fastest, so row two is the
// output for pure red, and it is "1 0 0". Every corner maps to itself, which makes this look leave
// colours unchanged.
const QByteArray kCube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// The first 8 hex digits of a random UUID end the folder name, so two calls with the same name get
// separate folders and no test finds another's files.
QString folder(const QString &name)
{
    const QString path = test::testHome() + QLatin1Char('/') + name + QLatin1Char('-')
                         + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(path);
    return path;
}

// Returns the path so a call can sit directly inside importPresetOrLUT(). A failed open is
// recorded as a test failure but does not stop the function. The QFile closes on return, so the
// bytes are flushed before the caller uses the path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    // Parents first: QFile::open creates the file but not its folders, and some callers pass names
    // such as "sub/IMG_10.jpg".
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// One flat colour, so the place where a test samples a pixel hardly matters. The default size has
// a 3:2 shape; tests that must tell photos apart pass their own.
QString writePhoto(const QString &path, QSize size = {240, 160})
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(120, 140, 160));
    // The format is given outright, so the bytes are JPEG whatever the extension. JPEG is lossy,
    // which is one reason colours are later compared with a tolerance.
    EXPECT_TRUE(image.save(path, "JPEG"));
    return path;
}

// A stand-in for the hi-res monitor's switches: the LUT one is gated like the real store's.
struct FakeHiRes
{
    bool lut = false;
    bool watermark = false;
    // Must be set before the LUT switch is turned on: calling an empty std::function throws.
    std::function<bool()> hasSelectedLUT;

    // The lambdas capture this, so the struct has to stay at its address and outlive whatever
    // holds the returned switches.
    HiResSwitches switches()
    {
        HiResSwitches s;
        s.lut = [this] { return lut; };
        // Turning on with nothing selected stores false. Turning off never asks hasSelectedLUT,
        // because && stops at the false on.
        s.setLUT = [this](bool on) { lut = on && hasSelectedLUT(); };
        s.watermark = [this] { return watermark; };
        s.setWatermark = [this](bool on) { watermark = on; };
        return s;
    }
};

// GoogleTest creates a new fixture object for each test, so no library, setting or switch state
// carries over. The members depend on one another in the order they are declared, and C++ destroys
// them in reverse: the view goes first, then the switches it calls, the manager and the settings.
class LUTViewTest : public ::testing::Test
{
protected:
    // The order matters: the manager is built on the settings, and the hi-res callback is in place
    // before the view receives switches that may call it.
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(folder(QStringLiteral("defaults")) + QStringLiteral("/d.conf"));
        manager = std::make_unique<LUTManager>(*defaults);
        // Reads manager at call time through this, so the answer follows the library as entries
        // come and go.
        hiRes.hasSelectedLUT = [this] { return manager->hasSelectedLUT(); };
        view = std::make_unique<LUTView>(manager.get(), hiRes.switches(), defaults.get());
        view->resize(1100, 900);
        view->show();
        test::spin(20);
    }

    void settle() { test::spin(30); }

    // Waits until the latest request's answer is on screen.
    void waitForPreview(int appliedBefore)
    {
        // Both conditions are needed: a grown count alone could belong to an earlier request while
        // a newer one is still being built. A failed ASSERT leaves only this helper, so the
        // calling test carries on after it.
        ASSERT_TRUE(test::waitUntil([&] { return view->appliedPreviews() > appliedBefore && !view->isBuildingPreview(); },
                                    30000));
    }

    // Default initialisers run during construction, so this folder exists before SetUp().
    QString sourceFolder = folder(QStringLiteral("sources"));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LUTManager> manager;
    FakeHiRes hiRes;
    std::unique_ptr<LUTView> view;
};

} // namespace

TEST_F(LUTViewTest, ImportsJoinTheLibraryAndBrokenFilesChangeNothing)
{
    // Empty library: empty state, hint, every switch disabled.
    EXPECT_TRUE(view->libraryList()->findChildren<QLabel *>().size() > 0);
    EXPECT_EQ(view->selectionLine()->text(),
              "Pilih dan aktifkan LUT terlebih dahulu. Setiap jalur upload dapat diatur secara terpisah.");
    for (ToggleSwitch *toggle : {view->uploadSwitch(), view->googleDriveSwitch(), view->hiResSwitch()})
        EXPECT_FALSE(toggle->isEnabled());

    struct Bad
    {
        const char *file;
        QByteArray bytes;
        QString message;
    };
    // Each row breaks one thing. Cutting 10 bytes removes the last row and most of the seventh,
    // leaving six whole rows of the eight needed. The explicit length in garbage.cube keeps its
    // null bytes, where a plain C string would end. look.3dl holds valid cube text, so only its
    // extension can be the reason for refusal.
    const Bad bad[] = {
        {"truncated.cube", kCube.left(kCube.size() - 10),
         "Import gagal: File CUBE tidak valid atau jumlah data LUT tidak sesuai."},
        {"garbage.cube", QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 18),
         "Import gagal: File CUBE tidak valid atau jumlah data LUT tidak sesuai."},
        {"garbage.xmp", "not a preset at all", "Import gagal: Preset XMP tidak berisi data Lightroom yang dapat diproses."},
        {"look.3dl", kCube, "Import gagal: Format LUT tidak didukung. Gunakan .XMP atau .CUBE."},
    };
    // All rows go through the same view, so each failure also has to replace the message left by
    // the one before it.
    for (const Bad &b : bad) {
        view->importPresetOrLUT(writeFile(sourceFolder + "/" + b.file, b.bytes));
        EXPECT_EQ(view->errorMessage(), b.message) << b.file;
        EXPECT_TRUE(view->showsError()) << b.file;
        EXPECT_TRUE(manager->luts().isEmpty()) << b.file;
    }

    view->importPresetOrLUT(writeFile(sourceFolder + "/Warm Look.cube", kCube));
    // The upper-case extension is deliberate: the type must be recognised whatever the case.
    view->importPresetOrLUT(writeFile(sourceFolder + "/Film.XMP", "<x crs:Exposure2012=\"0.5\"/>"));
    settle();
    ASSERT_EQ(manager->luts().size(), 2);
    EXPECT_EQ(manager->luts().at(0).source, "Cube LUT");
    EXPECT_EQ(manager->luts().at(1).source, "Lightroom XMP");
    // The new entry is active, previewed and in the editor with its settings.
    EXPECT_EQ(view->previewLUTID(), manager->luts().at(1).id);
    EXPECT_EQ(view->customName(), "Film");
    EXPECT_EQ(view->customSettings().exposure, 0.5);
    EXPECT_EQ(view->selectionLine()->text(), "LUT dipilih: Film");
    // Finds the status labels by object name; the checks below expect them in library order, the
    // active entry last.
    const QList<QLabel *> states = view->libraryList()->findChildren<QLabel *>("lutState");
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.at(0)->text(), "Belum dipilih");
    EXPECT_EQ(states.at(1)->text(), "LUT Terpakai");
    EXPECT_TRUE(view->uploadSwitch()->isEnabled());

    // A damaged preset now leaves the library and the editor as they were.
    view->importPresetOrLUT(writeFile(sourceFolder + "/cut.xmp", "<x crs:Exposure2012=\"0."));
    EXPECT_TRUE(view->errorMessage().startsWith("Import gagal: "));
    EXPECT_EQ(manager->luts().size(), 2);
    EXPECT_EQ(view->customSettings().exposure, 0.5);
}

TEST_F(LUTViewTest, SwitchesRowActionsAndDeletion)
{
    // The later import becomes the active one, so b is active and a is not when the row actions
    // start.
    view->importPresetOrLUT(writeFile(sourceFolder + "/a.cube", kCube));
    view->importPresetOrLUT(writeFile(sourceFolder + "/b.cube", kCube));
    settle();
    const QUuid a = manager->luts().at(0).id;
    const QUuid b = manager->luts().at(1).id;

    view->googleDriveSwitch()->click();
    view->hiResSwitch()->click();
    EXPECT_TRUE(manager->isEnabledForGoogleDrive());
    EXPECT_TRUE(hiRes.lut);
    EXPECT_EQ(view->driveStatus()->text(), "✓ Aktif");
    view->uploadSwitch()->click();
    EXPECT_TRUE(manager->isEnabled());
    // Uploads are left off on purpose. After a is deleted the switch is expected to be on, and
    // that can only be shown if it was off before.
    view->uploadSwitch()->click();
    EXPECT_FALSE(manager->isEnabled());

    // Opening a row that is not active for editing previews it without changing the library.
    view->editLUT(a);
    EXPECT_EQ(manager->activeLUTID(), b);
    EXPECT_EQ(view->previewLUTID(), a);
    EXPECT_EQ(view->selectionLine()->text(), "LUT dipilih: a");
    // "Pakai" makes it active; deleting the previewed and active entry moves both on.
    view->useLUT(a);
    EXPECT_EQ(manager->activeLUTID(), a);
    view->deleteLUT(a);
    settle();
    // The two move differently: the preview is left with no library entry, while the active entry
    // passes to b.
    EXPECT_FALSE(view->previewLUTID());
    EXPECT_EQ(manager->activeLUTID(), b);
    EXPECT_TRUE(view->uploadSwitch()->isChecked()); // the library turns uploads on for the new active entry
    EXPECT_TRUE(view->googleDriveSwitch()->isChecked());

    view->deleteLUT(b);
    settle();
    EXPECT_TRUE(manager->luts().isEmpty());
    EXPECT_FALSE(view->uploadSwitch()->isChecked());
    EXPECT_FALSE(view->googleDriveSwitch()->isChecked());
    EXPECT_TRUE(view->hiResSwitch()->isChecked()); // kept, but disabled
    EXPECT_FALSE(view->hiResSwitch()->isEnabled());
    // The fake's value is cleared first, so a true afterwards could only come from the click.
    // click() does nothing on a disabled button, hence the switch is enabled by hand.
    hiRes.lut = false;
    view->hiResSwitch()->setEnabled(true);
    view->hiResSwitch()->click();
    EXPECT_FALSE(hiRes.lut); // nothing selected: stays off
}

TEST_F(LUTViewTest, EditorBindingsAndSaving)
{
    // Only the label is rounded: 1.26 shows as 1.3, while the setting keeps the full value.
    view->toneSlider("Exposure")->edit(1.26);
    EXPECT_EQ(view->toneSlider("Exposure")->valueText(), "1.3");
    EXPECT_DOUBLE_EQ(view->customSettings().exposure, 1.26);
    // Curve sliders work in percent and the curve in fractions: 37.6 shows as 38 and is stored as
    // 0.376. The comparison allows for floating-point error in that conversion.
    view->curveSlider(2)->edit(37.6);
    EXPECT_EQ(view->curveSlider(2)->valueText(), "38");
    EXPECT_NEAR(view->customSettings().curve.values.at(2), 0.376, 1e-9);
    // Out of range: 150 would be 1.5 as a fraction, and the stored value stops at 1.
    view->curveSlider(4)->edit(150);
    EXPECT_EQ(view->customSettings().curve.values.at(4), 1);

    // A three-point curve: the last two sliders show 50 and change nothing.
    TrovaraCustomLUTSettings three;
    three.curve.points = {0, 0.5, 1};
    three.curve.values = {0.1, 0.5, 0.9};
    view->setCustomSettings(three);
    EXPECT_EQ(view->curveSlider(3)->valueText(), "50");
    view->curveSlider(3)->edit(80);
    EXPECT_EQ(view->customSettings().curve.values, (QList<double>{0.1, 0.5, 0.9}));

    view->hslPicker()->choose(4); // Aqua
    // Slider 0 writes the first value of the chosen channel; the other two stay 0.
    view->hslSlider(0)->edit(20);
    EXPECT_EQ(view->customSettings().channel("Aqua"), (TrovaraHSLChannel{20, 0, 0}));

    view->setCustomName("Kept");
    // The reset covers the settings and the chosen HSL channel, not the name, which is why a name
    // is set just before.
    view->resetCustomSettings();
    EXPECT_EQ(view->customSettings(), TrovaraCustomLUTSettings());
    EXPECT_EQ(view->selectedHSLChannel(), "Red");
    EXPECT_EQ(view->customName(), "Kept");

    // Saving needs a sample photo.
    EXPECT_FALSE(view->saveButton()->isEnabled());
    const QString photos = folder("photos");
    writePhoto(photos + "/one.jpg");
    view->chooseSampleFolder(photos);
    settle();
    EXPECT_TRUE(view->saveButton()->isEnabled());
    view->setCustomName("a/b");
    view->saveCustomLUT();
    // Saving the same name again adds a second entry instead of replacing the first. The slash
    // becomes an underscore in the stored name, and the editor then points at the newest entry.
    view->saveCustomLUT();
    ASSERT_EQ(manager->luts().size(), 2);
    EXPECT_EQ(manager->luts().at(0).name, "a_b");
    EXPECT_EQ(manager->luts().at(1).source, "Custom LUT");
    EXPECT_EQ(view->editingLUTID(), manager->luts().at(1).id);

    // A plain .cube opened for editing keeps the sliders and takes its name.
    view->toneSlider("Contrast")->edit(40);
    view->importPresetOrLUT(writeFile(sourceFolder + "/Plain.cube", kCube));
    EXPECT_EQ(view->customName(), "Plain");
    EXPECT_EQ(view->customSettings().contrast, 40);
    EXPECT_FALSE(view->editingLUTID());
}

TEST_F(LUTViewTest, SampleFolderListsPhotosInNaturalOrder)
{
    const QString photos = folder("samples");
    // The files hold a single letter, not image data, so the listing has to go by name. Left out
    // are .webp and .dng, hidden files, and anything inside hidden folders or an .app bundle.
    for (const char *name : {"a.JPG", "b.jpeg", "c.HEIC", "d.tiff", "e.webp", ".hidden.jpg", "f.dng", "sub/IMG_10.jpg",
                             "sub/IMG_2.jpg", "App.app/inside.jpg", ".cache/thumb.jpg", "sub/.trash/old.jpg"})
        writeFile(photos + "/" + name, "x");
    // The link points at a listed photo, which would appear twice if links were followed.
    QFile::link(photos + "/a.JPG", photos + "/link.jpg");
    QStringList names;
    for (const QUrl &url : LUTView::samplePhotos(photos))
        names.append(QDir(photos).relativeFilePath(url.toLocalFile()));
    // Natural order compares the numbers, 2 before 10. A plain text sort would put IMG_10 first,
    // since "1" comes before "2".
    EXPECT_EQ(names, (QStringList{"a.JPG", "b.jpeg", "c.HEIC", "d.tiff", "sub/IMG_2.jpg", "sub/IMG_10.jpg"}));

    // One photo: shown, "Acak" draws it again; the folder and photo come back on the next visit.
    const QString single = folder("single");
    writePhoto(single + "/only.jpg");
    view->chooseSampleFolder(single);
    EXPECT_EQ(view->folderDetail()->text(), "1 foto tersedia untuk preview acak");
    EXPECT_EQ(view->samplePhotoURL()->fileName(), "only.jpg");
    // Switched to Before first, so the check after the draw shows that drawing a photo returns to
    // After.
    view->setShowingBefore(true);
    view->chooseRandomSamplePhoto();
    EXPECT_FALSE(view->showingBefore());
    EXPECT_EQ(defaults->stringValue(LUTView::samplePhotoKey), single + "/only.jpg");

    // A second view on the same manager and settings plays the next visit: it was never given a
    // folder, so the photo must come from the stored keys.
    LUTView again(manager.get(), hiRes.switches(), defaults.get());
    again.show();
    settle();
    EXPECT_EQ(again.samplePhotoURL()->fileName(), "only.jpg");
    again.clearSampleFolder();
    EXPECT_FALSE(defaults->contains(LUTView::sampleFolderKey));
    EXPECT_EQ(again.canvas()->state(), LUTPreviewCanvas::State::NoPhoto);
    EXPECT_FALSE(again.shuffleButton()->isEnabled());
}

TEST_F(LUTViewTest, OnlyTheLatestPreviewReachesTheCanvas)
{
    const QString photos = folder("preview");
    writePhoto(photos + "/wide.jpg", {360, 240});
    view->importPresetOrLUT(writeFile(sourceFolder + "/look.cube", kCube));
    // Taken before the folder is chosen; a count read after the answer had arrived would leave the
    // wait with nothing to wait for.
    int applied = view->appliedPreviews();
    view->chooseSampleFolder(photos);
    waitForPreview(applied);
    ASSERT_TRUE(view->lutPreview());
    EXPECT_EQ(view->canvas()->state(), LUTPreviewCanvas::State::Image);
    // 360 / 240 = 1.5, inside the limits canvasAspect() applies.
    EXPECT_DOUBLE_EQ(view->canvas()->aspect(), 1.5);

    // A burst of slider moves: one render, and it is the last value's.
    applied = view->appliedPreviews();
    // Thirty edits without returning to the event loop, from 0.05 up to 30 / 20 = 1.5.
    for (int i = 1; i <= 30; ++i)
        view->toneSlider("Exposure")->edit(i / 20.0);
    const QUuid last = view->previewRequestID();
    waitForPreview(applied);
    // Gives a surplus answer time to arrive; without this pause the exact count below could pass
    // too early.
    test::spin(200);
    EXPECT_EQ(view->appliedPreviews(), applied + 1);
    EXPECT_EQ(view->previewRequestID(), last);
    EXPECT_DOUBLE_EQ(view->customSettings().exposure, 1.5);

    // A full request followed at once by another: the first answer is dropped.
    applied = view->appliedPreviews();
    view->rebuildCurrentPreview();
    view->rebuildCurrentPreview();
    waitForPreview(applied);
    test::spin(200);
    EXPECT_EQ(view->appliedPreviews(), applied + 1);

    // A look whose file vanished: the failure with its text.
    QFile::remove(manager->luts().first().path);
    view->useCustomAsPreview();
    view->useLUT(manager->luts().first().id);
    applied = view->appliedPreviews();
    waitForPreview(applied);
    EXPECT_EQ(view->canvas()->state(), LUTPreviewCanvas::State::Failed);
    EXPECT_EQ(view->canvas()->text(), "File LUT tidak dapat dibaca.");

    // Clearing the folder while a render runs: the empty state stays.
    view->rebuildCurrentPreview();
    view->clearSampleFolder();
    // Long enough for the running render to answer, so a late result would show up as a changed
    // canvas state.
    test::spin(300);
    EXPECT_EQ(view->canvas()->state(), LUTPreviewCanvas::State::NoPhoto);
}

namespace {

// Keeps every thread of the global pool busy until it goes, so work started meanwhile waits in the
// queue. Deliver only posted calls while it holds: painting waits on the same pool.
class PoolHold
{
public:
    // Starts one blocking task for each thread the pool may use and returns once all of them run.
    // With 8 threads, 8 tasks each release one permit and the constructor collects all 8. Other
    // work already in the pool has to finish first, or the constructor waits for it.
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        // The tasks hold their own shared pointers to the semaphores, because the destructor opens
        // the gate without waiting for them and they may outlive this object.
        for (int i = 0; i < m_threads; ++i)
            pool->start([started = m_started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        m_started->acquire(m_threads);
    }
    // One permit for each blocked task, so all of them end and the queued work gets its threads
    // back.
    ~PoolHold() { m_gate->release(m_threads); }
    // A copy would open the gate a second time for the same tasks.
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

private:
    int m_threads = 0;
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
};

} // namespace

TEST_F(LUTViewTest, AQuickBeforeShowsOnlyThePhotoStillChosen)
{
    // Two photos told apart by their shape.
    const QString photos = folder("quick");
    writePhoto(photos + "/a.jpg", {360, 240});
    writePhoto(photos + "/b.jpg", {160, 240});
    // The size tells which photo a preview belongs to: landscape for a.jpg, portrait for b.jpg.
    auto sizeOf = [](const QUrl &photo) { return photo.fileName() == "a.jpg" ? QSize(360, 240) : QSize(160, 240); };
    view->chooseSampleFolder(photos);
    const QUrl first = *view->samplePhotoURL();

    // The first photo's answers are in, not yet delivered, when "Acak" draws the other one.
    QThreadPool::globalInstance()->waitForDone();
    // Taken before the draw, so the new photo's render cannot start and whatever arrives next
    // belongs to the first photo.
    auto hold = std::make_unique<PoolHold>();
    view->chooseRandomSamplePhoto();
    ASSERT_NE(*view->samplePhotoURL(), first);
    // Delivers queued calls only and leaves paint events alone, since painting would wait on the
    // blocked pool.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(view->originalPreview()) << "the earlier photo shown under the new one's name";
    EXPECT_EQ(view->canvas()->state(), LUTPreviewCanvas::State::Building);

    const int applied = view->appliedPreviews();
    // Frees the threads; the new photo's render can now run, and its answer is the one expected.
    hold.reset();
    waitForPreview(applied);
    ASSERT_TRUE(view->originalPreview());
    EXPECT_EQ(view->originalPreview()->size(), sizeOf(*view->samplePhotoURL()));

    // Cleared before the quick Before of a new draw arrives: nothing of it stays behind.
    view->chooseRandomSamplePhoto();
    view->clearSampleFolder();
    // The same arrangement without the hold: the render ends, its answer is queued, and it is
    // delivered only after the folder was cleared.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(view->originalPreview());
    EXPECT_EQ(view->canvas()->state(), LUTPreviewCanvas::State::NoPhoto);
}

namespace {

// Red and blue swapped: a look whose effect shows at a glance in a pixel.
const QByteArray kSwapCube = "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";

// Rows are recognised by their lutID property. A widget without it yields a null UUID, so a null
// id would match the first ordinary widget; pass a real one. Returns null if no row matches or the
// row has no button of that name.
QAbstractButton *rowButton(QWidget *library, const QUuid &id, const char *name)
{
    for (QWidget *row : library->findChildren<QWidget *>()) {
        if (row->property("lutID").toUuid() == id)
            return row->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    return nullptr;
}

// No image gives an invalid QColor, whose channels read 0, so near() would treat it like black.
QColor centre(const std::optional<QImage> &image)
{
    return image ? image->pixelColor(image->width() / 2, image->height() / 2) : QColor();
}

// Allows 3 steps per channel for rounding and compression: 120 matches 123 but not 124. Alpha is
// ignored.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

TEST_F(LUTViewTest, UsingACubeAfterAPresetPreviewsTheCubeAndLoadsItIntoTheEditor)
{
    view->importPresetOrLUT(writeFile(sourceFolder + "/Swap.cube", kSwapCube));
    view->importPresetOrLUT(writeFile(sourceFolder + "/Bright.xmp", "<x crs:Exposure2012=\"1.5\"/>"));
    const QString photos = folder("looks");
    // Both photos have the same fill, so the expected colour holds whichever one the view draws.
    const QString photo = writePhoto(photos + "/a.jpg");
    writePhoto(photos + "/b.jpg");
    int applied = view->appliedPreviews();
    view->chooseSampleFolder(photos);
    waitForPreview(applied);
    const QColor preset = centre(view->lutPreview());

    // The manager renders the cube directly as the reference. Red and blue swapped turn the fill
    // of about (120, 140, 160) into about (160, 140, 120).
    const TrovaraLUT cube = manager->luts().at(0);
    std::optional<QImage> expected;
    manager->previewImages(cube, QUrl::fromLocalFile(photo), 360,
                           [&](std::optional<QImage>, std::optional<QImage> graded, std::optional<QString>) { expected = graded; });
    ASSERT_TRUE(test::waitUntil([&] { return expected.has_value(); }, 30000));
    const QColor swapped = centre(expected);
    // Guards the test itself: if both looks gave the same colour, the later comparisons could not
    // tell which one is shown.
    ASSERT_FALSE(near(swapped, preset));

    // "Before", "Pakai" on the cube, "After", as the photographer presses them.
    SegmentedPicker *beforeAfter = nullptr;
    // The picker is found by its accessible name; segment 1 is Before and segment 0 is After.
    for (SegmentedPicker *picker : view->findChildren<SegmentedPicker *>())
        if (picker->accessibleName() == "Preview")
            beforeAfter = picker;
    ASSERT_NE(beforeAfter, nullptr);
    beforeAfter->choose(1);
    QAbstractButton *use = rowButton(view->libraryList(), cube.id, "useButton");
    ASSERT_NE(use, nullptr);
    applied = view->appliedPreviews();
    use->click();
    beforeAfter->choose(0);
    waitForPreview(applied);
    EXPECT_TRUE(near(centre(view->lutPreview()), swapped)) << centre(view->lutPreview()).name().toStdString();
    EXPECT_EQ(view->customName(), "Swap");
    // The preset's exposure of 1.5 must not remain in the editor once the plain cube is in use.
    EXPECT_EQ(view->customSettings(), TrovaraCustomLUTSettings());
    EXPECT_FALSE(view->editingLUTID());

    // Another photo drawn: still the cube.
    applied = view->appliedPreviews();
    view->shuffleButton()->click();
    waitForPreview(applied);
    EXPECT_TRUE(near(centre(view->lutPreview()), swapped));

    // And on the next visit.
    view.reset();
    LUTView again(manager.get(), hiRes.switches(), defaults.get());
    again.resize(1100, 900);
    again.show();
    ASSERT_TRUE(test::waitUntil([&] { return again.lutPreview().has_value() && !again.isBuildingPreview(); }, 30000));
    EXPECT_TRUE(near(centre(again.lutPreview()), swapped));
    EXPECT_EQ(again.customName(), "Swap");
}

TEST_F(LUTViewTest, TheImportChooserIsIndonesian)
{
    QAbstractButton *import = nullptr;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (button->text() == "Import")
            import = button;
    ASSERT_NE(import, nullptr);
    std::optional<QStringList> english;
    QStringList columns;
    // Armed before the click, because a modal dialog may run its own event loop and keep click()
    // from returning. The handler then runs inside that loop, collects the texts and closes the
    // dialog.
    QTimer::singleShot(0, view.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        english = englishTextsOn(dialog);
        columns = columnTitles(dialog);
        dialog->reject();
    });
    import->click();
    // The optional separates a handler that never saw the dialog from one that found no English
    // text; only the latter passes.
    ASSERT_TRUE(test::waitUntil([&] { return english.has_value(); }));
    EXPECT_EQ(*english, QStringList());
    EXPECT_EQ(columns, (QStringList{"Nama", "Ukuran", "Jenis", "Tanggal Diubah"}));
    EXPECT_TRUE(manager->luts().isEmpty());
}

TEST(LUTViewGeometry, CanvasAspectAndCurvePoints)
{
    struct Aspect
    {
        bool photo;
        std::optional<QSize> original;
        double expected;
    };
    // 360 x 240 passes through as 1.5; 360 x 90 would be 4 and is held at 2.2; 120 x 360 would be
    // 0.33 and is raised to 0.45. With no photo, no size or a zero width, the result is 1.55.
    for (const Aspect &c : {Aspect{true, QSize(360, 240), 1.5}, Aspect{true, QSize(360, 90), 2.2},
                            Aspect{true, QSize(120, 360), 0.45}, Aspect{true, std::nullopt, 1.55},
                            Aspect{false, QSize(360, 240), 1.55}, Aspect{true, QSize(0, 10), 1.55}})
        EXPECT_DOUBLE_EQ(LUTView::canvasAspect(c.photo, c.original), c.expected);

    TrovaraCurve curve;
    curve.values = {0, 0.25, 0.5, 0.75, 1.2};
    // Screen y grows downwards, so value 0 lands at the bottom, y = 100. The last value, 1.2,
    // would land at y = -20 without the clamp.
    const QList<QPointF> points = LUTView::curveDisplayPoints(curve, {200, 100});
    ASSERT_EQ(points.size(), 5);
    EXPECT_EQ(points.first(), QPointF(0, 100));
    EXPECT_EQ(points.last(), QPointF(200, 0)); // clamped to the top edge
    // Two positions against five values: lists of different length give no points. Below, a
    // matching pair of one each gives none either.
    curve.points = {0, 1};
    EXPECT_TRUE(LUTView::curveDisplayPoints(curve, {200, 100}).isEmpty());
    curve.points = {0.5};
    curve.values = {0.5};
    EXPECT_TRUE(LUTView::curveDisplayPoints(curve, {200, 100}).isEmpty());
}

TEST(ImagingScreens, EverySymbolTheyNameIsBundled)
{
    // A name missing from the set draws as the fallback circle.
    for (const char *name : {"arrow.triangle.branch", "camera.filters", "chart.xyaxis.line", "checkmark.circle.fill",
                             "circle", "exclamationmark.triangle", "folder", "folder.badge.minus", "folder.badge.plus",
                             "info.circle.fill", "paintpalette", "photo", "photo.badge.plus", "photo.on.rectangle.angled",
                             "photo.stack", "shuffle", "signature", "slider.horizontal.3", "square.and.arrow.down",
                             "textformat", "trash", "wand.and.stars"})
        EXPECT_TRUE(TrovaraStyle::hasSymbol(QString::fromLatin1(name))) << name;
}

TEST_F(LUTViewTest, EveryControlIsReachedWithTab)
{
    view->importPresetOrLUT(writeFile(sourceFolder + "/Look.cube", kCube));
    const QString photos = folder("reach");
    writePhoto(photos + "/a.jpg");
    view->chooseSampleFolder(photos);
    view->useCustomAsPreview();
    // Opens the advanced section. The reach check skips hidden controls, so while closed its
    // sliders would go unchecked; the assertion below makes sure it is open.
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (button->text() == "Pengaturan LUT Lanjutan")
            button->click();
    settle();
    ASSERT_TRUE(view->advancedCard()->isVisibleTo(view.get()));
    EXPECT_EQ(controlsOutOfTabReach(view.get()), QStringList());
}

TEST_F(LUTViewTest, TheWheelScrollsThePagePastSlidersUnlessOneHasFocus)
{
    // A low window makes the page taller than its viewport; without room to scroll, the wheel
    // checks would mean nothing.
    view->resize(1100, 500);
    settle();
    QSlider *exposure = view->toneSlider("Exposure")->slider();
    QScrollBar *page = view->findChild<QScrollArea *>()->verticalScrollBar();
    ASSERT_GT(page->maximum(), 0);
    auto wheel = [&] {
        // An angle delta of -120 is one notch down. The event goes straight to the slider, and Qt
        // passes a wheel event on to the parents when a widget ignores it, which is how it reaches
        // the page.
        QWheelEvent event(QPointF(5, 5), exposure->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(exposure, &event);
    };
    const int value = exposure->value();
    wheel();
    EXPECT_EQ(exposure->value(), value);
    EXPECT_GT(page->value(), 0);

    exposure->setFocus();
    // Read after setFocus(), so any scrolling caused by the focus change is not mistaken for the
    // wheel's.
    const int scrolled = page->value();
    wheel();
    EXPECT_NE(exposure->value(), value);
    EXPECT_EQ(page->value(), scrolled);
}
