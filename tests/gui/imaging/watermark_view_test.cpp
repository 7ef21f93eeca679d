/*
 * Checks the watermark settings screen, from number formatting up to real mouse drags. The first
 * tests call static helpers and a lone slider row with fixed numbers. The rest build the screen on
 * a manager and a defaults store, work its widgets, and read the result from the manager's
 * settings or the screen's labels. Settings change at once, but thumbnails and preview photos load
 * in the background and are waited for. A second view on the same defaults stands for the next
 * visit.
 */
#include "test_util.h"
#include "keyboard_reach.h"

#include "core/common/user_defaults.h"
#include "core/imaging/watermark_manager.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/toggle_switch.h"
#include "gui/imaging/value_slider_row.h"
#include "gui/imaging/watermark_canvas.h"
#include "gui/imaging/watermark_view.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace trovara;

namespace {

// Gives a path in a new folder named with 8 characters of a random UUID, so two calls with the
// same file name do not meet. The folder is made here, the file is left to the caller.
QString scratch(const QString &name)
{
    const QString path = test::testHome() + "/watermark-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(path);
    return path + "/" + name;
}

QString writeImage(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(200, 60, 60, 180));
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// Members are destroyed from last to first: the view goes before the manager and defaults it
// points to, and before the flag its callbacks write. Keep this order when adding members.
class WatermarkViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(scratch("d.conf"));
        manager = std::make_unique<WatermarkManager>(*defaults);
        // The hi-res switch works through a getter and a setter on the fixture's own flag, apart
        // from the manager's settings, which is why a manager reset leaves it alone.
        HiResSwitches switches;
        switches.watermark = [this] { return hiResWatermark; };
        switches.setWatermark = [this](bool on) { hiResWatermark = on; };
        view = std::make_unique<WatermarkView>(manager.get(), switches, defaults.get());
        view->resize(1100, 1000);
        view->show();
        test::spin(20);
    }

    bool hiResWatermark = false;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<WatermarkManager> manager;
    std::unique_ptr<WatermarkView> view;
};

} // namespace

// Decimals are cut, not rounded: 0.999 is 99.9 % and reads 99%. The margin is the exception and
// keeps its decimal.
TEST(WatermarkViewTexts, ValuesShowTheirWholePart)
{
    EXPECT_EQ(WatermarkView::opacityText(0.999), "99%");
    EXPECT_EQ(WatermarkView::textSizeText(48.7), "48 pt");
    EXPECT_EQ(WatermarkView::textSizeText(200), "200 pt");
    EXPECT_EQ(WatermarkView::pngWidthText(20.9), "20% lebar");
    EXPECT_EQ(WatermarkView::percentText(50.6), "50%");
    EXPECT_EQ(WatermarkView::marginText(2.5), "2.5%");
}

TEST(ValueSliderRowForms, AnAdaptiveRowGoesToTwoLinesWhereTheSliderWouldBeCramped)
{
    ValueSliderRow row("Opacity", 0.1, 1, WatermarkView::opacityText, ValueSliderRow::Form::Adaptive);
    row.setColumnWidths(58, 52);
    row.show();
    // The narrowest one-line width: title column, gap of 8, least slider, gap of 8, value column.
    // One pixel less must put the row on two lines and so make it taller.
    const int oneLine = 58 + 8 + ValueSliderRow::leastSliderWidth + 8 + 52;
    EXPECT_GT(row.heightForWidth(oneLine - 1), row.heightForWidth(oneLine));
    // With a minimum hint as wide as one line, a layout would not make the row narrow enough to
    // wrap.
    EXPECT_LT(row.minimumSizeHint().width(), oneLine);
    QLabel *title = row.findChildren<QLabel *>().first();
    // The pair oneLine and oneLine - 1 sits right on the edge. The height is set by hand from
    // heightForWidth because no layout does it for a lone row.
    for (const int width : {oneLine + 200, oneLine, oneLine - 1, 160}) {
        row.resize(width, row.heightForWidth(width));
        test::spin(5);
        const bool expected = width >= oneLine;
        EXPECT_EQ(row.isOneLine(), expected) << width;
        if (expected) {
            EXPECT_GE(row.slider()->width(), ValueSliderRow::leastSliderWidth) << width;
            EXPECT_LT(row.slider()->geometry().top(), title->geometry().bottom()) << width;
        } else {
            EXPECT_GE(row.slider()->geometry().top(), title->geometry().bottom()) << width;
            EXPECT_EQ(row.slider()->width(), width) << width;
        }
    }
}

TEST(WatermarkCanvasGeometry, AspectMarginFontPNGBoxAndDrag)
{
    struct Aspect
    {
        std::optional<QSize> photo;
        double expected;
    };
    // Width over height, held between 0.55 and 2: 300 x 100 would be 3 and gives 2, 100 x 300
    // would be 0.33 and gives 0.55. Without a photo, or with a height of 0 that cannot be divided
    // by, it is 1.5.
    for (const Aspect &c : {Aspect{std::nullopt, 1.5}, Aspect{QSize(300, 100), 2.0}, Aspect{QSize(100, 300), 0.55},
                            Aspect{QSize(100, 100), 1.0}, Aspect{QSize(100, 0), 1.5}})
        EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::aspect(c.photo), c.expected);

    // A percentage of the height, here the shorter side, held between 8 and 80: 2.5 % of 100 is
    // 2.5 and gives 8, 5 % of 1800 is 90 and gives 80, 5 % of 600 stays 30.
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::margin({200, 100}, 2.5), 8);
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::margin({2000, 1800}, 5), 80);
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::margin({1000, 600}, 5), 30);

    // The preview uses 0.55 of the point size, held between 12 and 72: 10 would give 5.5 and 180
    // would give 99.
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::fontSize(48), 26.4);
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::fontSize(10), 12);
    EXPECT_DOUBLE_EQ(WatermarkPreviewCanvas::fontSize(180), 72);

    // 20 % of the width 400 is 80. 1 % would be 4 but comes out as 20, and 150 % stops at 400. The
    // height is 70 in all three.
    EXPECT_EQ(WatermarkPreviewCanvas::pngBox({400, 200}, 20), QSizeF(80, 70));
    EXPECT_EQ(WatermarkPreviewCanvas::pngBox({400, 200}, 1), QSizeF(20, 70));
    EXPECT_EQ(WatermarkPreviewCanvas::pngBox({400, 200}, 150), QSizeF(400, 70));

    // Start in percent, movement in pixels, then canvas size: 40 + 100 / 200 * 100 = 90. Both axes
    // are held to 0 to 100, and a start outside that range is pulled in even without movement.
    EXPECT_EQ(WatermarkPreviewCanvas::dragTo({40, 50}, {100, 0}, {200, 100}), QPointF(90, 50));
    EXPECT_EQ(WatermarkPreviewCanvas::dragTo({40, 50}, {300, -80}, {200, 100}), QPointF(100, 0));
    EXPECT_EQ(WatermarkPreviewCanvas::dragTo({120, -5}, {0, 0}, {200, 100}), QPointF(100, 0));

    // A stored custom position outside 0…100 is shown at the edge; presets sit on the margin.
    TrovaraWatermarkSettings settings;
    settings.position = TrovaraWatermarkPosition::custom;
    settings.customXPercent = 120;
    settings.customYPercent = -5;
    // Custom percentages place the centre: 200 less half of 20 is 190, and 0 less half of 10 is
    // -5, so a mark at the edge hangs half outside. Presets keep the whole mark inside a margin of
    // 8: 200 - 20 - 8 = 172.
    EXPECT_EQ(WatermarkPreviewCanvas::placement(settings, {200, 100}, {20, 10}), QRectF(190, -5, 20, 10));
    settings.position = TrovaraWatermarkPosition::bottomRight;
    EXPECT_EQ(WatermarkPreviewCanvas::placement(settings, {200, 100}, {20, 10}), QRectF(172, 82, 20, 10));
    settings.position = TrovaraWatermarkPosition::topLeft;
    EXPECT_EQ(WatermarkPreviewCanvas::placement(settings, {200, 100}, {20, 10}), QRectF(8, 8, 20, 10));
}

TEST_F(WatermarkViewTest, SwitchesKindAndPosition)
{
    EXPECT_EQ(view->badge()->text(), "Preview");
    view->uploadSwitch()->click();
    EXPECT_TRUE(manager->settings().enabled);
    EXPECT_FALSE(manager->settings().enabledForGoogleDrive);
    EXPECT_FALSE(hiResWatermark);
    EXPECT_EQ(view->badge()->text(), "Aktif");
    view->hiResSwitch()->click();
    EXPECT_TRUE(hiResWatermark);
    view->googleDriveSwitch()->click();
    EXPECT_TRUE(manager->settings().enabledForGoogleDrive);

    EXPECT_EQ(view->activeKindLine()->text(), "Jenis watermark aktif: Text");
    view->kindPicker()->choose(1);
    EXPECT_EQ(manager->settings().kind, TrovaraWatermarkKind::png);
    EXPECT_EQ(view->activeKindLine()->text(), "Jenis watermark aktif: PNG");
    EXPECT_EQ(view->pngName()->toolTip(), "Belum memilih PNG");
    view->kindPicker()->choose(0);
    EXPECT_EQ(view->textField()->text(), "Trovara");

    // The custom rows are locked until the position is custom; their values stay.
    EXPECT_FALSE(view->customXRow()->slider()->isEnabled());
    EXPECT_EQ(view->positionHint()->text(), "Geser X/Y tetap tersimpan dan aktif saat memilih Custom / Geser.");
    // QComboBox does not emit activated when the index is set from code, so the signal is sent by
    // hand. Entry 9 is the custom position.
    view->positionPicker()->setCurrentIndex(9);
    Q_EMIT view->positionPicker()->activated(9);
    EXPECT_EQ(manager->settings().position, TrovaraWatermarkPosition::custom);
    EXPECT_TRUE(view->customXRow()->slider()->isEnabled());
    EXPECT_EQ(view->positionHint()->text(), "Geser X/Y aktif untuk posisi Custom.");
    view->customXRow()->edit(40);
    view->opacityRow()->edit(0.5);
    EXPECT_EQ(manager->settings().customXPercent, 40);
    EXPECT_EQ(view->opacityRow()->valueText(), "50%");

    // Dragging the watermark right by half the canvas moves it from 40 % to 90 %, then no further than 100 %.
    WatermarkPreviewCanvas *canvas = view->canvas();
    const QPoint start = canvas->watermarkRect().center().toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    // A drag as Qt reports it: the move has no button of its own, and the held left button is in
    // the buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(canvas->width() / 2, 0)),
                     canvas->mapToGlobal(QPointF(start + QPoint(canvas->width() / 2, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_NEAR(manager->settings().customXPercent, 90, 0.6);
    // A full canvas width from the press would give 40 + 100 = 140, so the upper limit has to
    // hold.
    QMouseEvent further(QEvent::MouseMove, QPointF(start + QPoint(canvas->width(), 0)),
                        canvas->mapToGlobal(QPointF(start + QPoint(canvas->width(), 0))), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(canvas, &further);
    EXPECT_EQ(manager->settings().customXPercent, 100);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(canvas->width(), 0));
    EXPECT_EQ(manager->settings().position, TrovaraWatermarkPosition::custom);

    // Reset: defaults, both upload switches off, the hi-res one kept.
    manager->reset();
    // The reset goes through the manager, not the screen, so the checks below show that the view
    // follows changes made elsewhere. The spin lets queued updates run.
    test::spin(20);
    EXPECT_EQ(manager->settings(), TrovaraWatermarkSettings());
    EXPECT_FALSE(view->uploadSwitch()->isChecked());
    EXPECT_TRUE(view->hiResSwitch()->isChecked());
}

TEST_F(WatermarkViewTest, PNGChoicesAndPreviewPhotos)
{
    // Not an image, though it is called .png: the screen says it cannot be read, nothing changes.
    const QString fake = scratch("fake.png");
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is text");
    file.close();
    view->choosePNG(fake);
    EXPECT_EQ(view->errorMessage(), "File watermark tidak dapat dibaca sebagai gambar.");
    EXPECT_TRUE(view->showsError());
    EXPECT_EQ(manager->settings(), TrovaraWatermarkSettings());

    // A very wide PNG is taken, and its tile thumbnail stays small.
    view->choosePNG(writeImage(scratch("logo-with-a-rather-long-file-name.png"), {20000, 40}, "PNG"));
    EXPECT_EQ(manager->settings().kind, TrovaraWatermarkKind::png);
    EXPECT_TRUE(manager->settings().enabled);
    ASSERT_TRUE(test::waitUntil([&] { return view->pngThumbnail().has_value(); }, 30000));
    // Scaled to 192 wide, the height would be 40 * 192 / 20000, under half a pixel, so this shape
    // also tries the rounding of the short side.
    EXPECT_LE(std::max(view->pngThumbnail()->width(), view->pngThumbnail()->height()), 192);
    EXPECT_EQ(view->pngName()->toolTip(), "logo-with-a-rather-long-file-name.png");

    // Two quick preview choices: only the second is shown; an unreadable photo says so.
    const QString first = writeImage(scratch("first.jpg"), {600, 200}, "JPEG");
    const QString second = writeImage(scratch("second.jpg"), {200, 600}, "JPEG");
    view->choosePreviewPhoto(first);
    view->choosePreviewPhoto(second);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isLoadingPreview(); }, 30000));
    // Leaves time for a late result of the first load, which must not replace the second.
    test::spin(200);
    ASSERT_TRUE(view->previewImage());
    EXPECT_LT(view->previewImage()->width(), view->previewImage()->height());
    EXPECT_LE(view->previewImage()->height(), 480);

    const QString broken = scratch("broken.jpg");
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write("\xff\xd8\xff garbage");
    brokenFile.close();
    // A failed load also clears the earlier photo, so the screen does not go on showing one that
    // is no longer the choice.
    view->choosePreviewPhoto(broken);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isLoadingPreview(); }, 30000));
    EXPECT_EQ(view->errorMessage(), "Foto preview tidak dapat dibaca.");
    EXPECT_FALSE(view->previewImage());

    // The last choice is remembered for the next visit.
    view->choosePreviewPhoto(second);
    // Built without waiting for the load above, so the choice has to be stored when it is made,
    // not once the photo is read.
    WatermarkView again(manager.get(), {}, defaults.get());
    again.show();
    ASSERT_TRUE(test::waitUntil([&] { return again.previewImage().has_value(); }, 30000));
}

TEST_F(WatermarkViewTest, ThePNGKindPreviewsThePNGItWasGivenOrNothing)
{
    const QString photo = scratch("grey.jpg");
    QImage grey(600, 400, QImage::Format_RGB32);
    grey.fill(QColor(90, 90, 90));
    ASSERT_TRUE(grey.save(photo, "JPEG"));
    view->choosePreviewPhoto(photo);
    ASSERT_TRUE(test::waitUntil([&] { return view->previewImage().has_value() && !view->isLoadingPreview(); }, 30000));
    // Near-white pixels on the grey photo (inside the rounded corners): the text watermark.
    const auto whitePixels = [&] {
        // All three channels must pass 200. A white pixel over the grey of 90 does so from about
        // two thirds cover (90 + 165 * 0.67 = 200.55), so a much fainter default opacity would
        // leave nothing to count.
        const QImage shot = view->canvas()->grab().toImage();
        int count = 0;
        for (int y = 20; y < shot.height() - 20; ++y)
            for (int x = 20; x < shot.width() - 20; ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += std::min({c.red(), c.green(), c.blue()}) > 200;
            }
        return count;
    };
    // Shows that the counter can see a text mark; without this the zero below would prove nothing.
    EXPECT_GT(whitePixels(), 0);

    // PNG chosen as the kind, no PNG yet: no watermark, as an upload would have none.
    view->kindPicker()->choose(1);
    EXPECT_EQ(view->activeKindLine()->text(), "Jenis watermark aktif: PNG");
    EXPECT_EQ(whitePixels(), 0);
    EXPECT_TRUE(view->canvas()->watermarkRect().isEmpty());

    // A chosen PNG shows, named as the photographer's file, on this visit and the next.
    view->choosePNG(writeImage(scratch("Logo Studio.png"), {200, 100}, "PNG"));
    ASSERT_TRUE(test::waitUntil([&] { return view->pngThumbnail().has_value(); }, 30000));
    EXPECT_FALSE(view->canvas()->watermarkRect().isEmpty());
    EXPECT_EQ(view->pngName()->toolTip(), "Logo Studio.png");
    WatermarkManager reloaded(*defaults);
    WatermarkView again(&reloaded, {}, defaults.get());
    EXPECT_EQ(again.pngName()->toolTip(), "Logo Studio.png");
    reloaded.reset();
    EXPECT_EQ(reloaded.pngDisplayName(), QString());
}

// Uploads refuse the PNG kind without its file, so the screen asks for one until it has it.
TEST_F(WatermarkViewTest, ThePNGKindWithoutItsFileAsksForOne)
{
    view->kindPicker()->choose(1);
    // isVisible needs all parents to be shown too, so these checks depend on the view being on
    // screen. The second view below is shown for the same reason.
    EXPECT_TRUE(view->pngMissingNote()->isVisible());
    EXPECT_TRUE(view->pngMissingNote()->text().startsWith("Pilih file PNG terlebih dahulu."));

    view->choosePNG(writeImage(scratch("logo.png"), {200, 100}, "PNG"));
    EXPECT_FALSE(view->pngMissingNote()->isVisible());

    // The copy gone from the watermark folder: asked for again on the next visit.
    ASSERT_TRUE(QFile::remove(*manager->settings().pngPath));
    WatermarkView again(manager.get(), {}, defaults.get());
    again.show();
    EXPECT_TRUE(again.pngMissingNote()->isVisible());
}

TEST_F(WatermarkViewTest, EveryControlIsReachedWithTab)
{
    EXPECT_EQ(controlsOutOfTabReach(view.get()), QStringList());
}
TEST_F(WatermarkViewTest, TheOpacityAndMarginRowsAreWholeInEveryWindow)
{
    const QList<ValueSliderRow *> rows = {view->opacityRow(), view->marginRow()};
    // Every part at its full height inside the row: none squeezed or cut off at its foot.
    const auto whole = [](ValueSliderRow *row) {
        QList<QWidget *> parts = {row->slider()};
        for (QLabel *label : row->findChildren<QLabel *>())
            parts.append(label);
        // Containment finds a part that is cut off, the size hint finds one that was squashed to
        // fit. mapTo gives the position in the row's coordinates even for a nested part.
        return std::all_of(parts.begin(), parts.end(), [row](QWidget *part) {
            return row->rect().contains(QRect(part->mapTo(row, QPoint()), part->size())) &&
                part->height() >= part->sizeHint().height();
        });
    };
    // The settings card of every window has room for the rows on one line. A value column wider
    // than that room puts them on two, and the card must then give them the height of both.
    for (const int valueWidth : {52, 1600}) {
        // With 1600 the one-line limit is 58 + 8 + 8 + 1600 = 1674 plus the least slider width,
        // out of reach even in the widest area of 1920 - 245 = 1675.
        const bool oneLine = valueWidth == 52;
        for (ValueSliderRow *row : rows)
            row->setColumnWidths(58, valueWidth);
        // The detail area of the smallest, the default and a maximised window.
        for (const int width : {900 - 245, 1100 - 245, 1920 - 245}) {
            SCOPED_TRACE(width);
            view->resize(width, 900);
            // New widths take effect through the event loop, so the state is polled instead of
            // read right away.
            ASSERT_TRUE(test::waitUntil([&] {
                return std::all_of(rows.begin(), rows.end(),
                                   [&](ValueSliderRow *row) { return row->isOneLine() == oneLine && whole(row); });
            }));
            for (ValueSliderRow *row : rows) {
                EXPECT_EQ(row->isOneLine(), row->width() >= 58 + 8 + ValueSliderRow::leastSliderWidth + 8 + valueWidth);
                EXPECT_GE(row->slider()->width(), oneLine ? ValueSliderRow::leastSliderWidth : row->width());
            }
        }
    }
}
