/*
 * Checks the shell's own widgets and the file chooser by building each one, letting the event loop
 * lay it out, and then comparing measured geometry, texts or pixels with fixed numbers. Geometry
 * is read only after the layout has run, so most tests show the widget and process events before
 * their expectations. Gallery has no expectations and only draws the widgets in both palettes
 * through saveScreenshot, which does nothing without its environment variable. The chooser tests
 * use real files in a temporary folder and wait for the dialog's state, since its list and its
 * answer may arrive late.
 */
#include "screenshot.h"

#include "gui/design/adaptive_row.h"
#include "gui/design/elided_label.h"
#include "gui/design/file_chooser.h"
#include "gui/design/progress_ring.h"
#include "gui/design/qj_glass_card.h"
#include "gui/design/qj_stat_card.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_logo_view.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_sidebar_brand_view.h"
#include "gui/design/trovara_style.h"

#include "test_util.h"
#include "../chooser_texts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace trovara {
namespace {

// The fixed size keeps a layout from stretching or squeezing the box, so a measured gap comes from
// the widget under test. The box has no parent yet: whoever receives it has to adopt it.
QWidget *fixedBox(int w, int h)
{
    auto *box = new QWidget;
    box->setFixedSize(w, h);
    return box;
}

TEST(DesignComponents, SectionCardInsetsItsContentByThePadding)
{
    // Zero is the edge case: the content must then touch the card's rectangle on the measured
    // sides.
    for (const qreal padding : {18.0, 0.0}) {
        TrovaraSectionCard card(fixedBox(200, 80), padding);
        card.resize(card.sizeHint());
        card.show();
        QCoreApplication::processEvents();
        const QRectF inner = card.cardRect();
        const QRect content = card.content()->geometry();
        EXPECT_DOUBLE_EQ(content.left() - inner.left(), padding) << padding;
        EXPECT_DOUBLE_EQ(content.top() - inner.top(), padding) << padding;
        // QRect::right() is the last pixel inside, QRectF::right() the edge itself, hence the + 1.
        // With inner starting at 0 and a padding of 18, content spans 18 to 217, so 236 - 218 =
        // 18.
        EXPECT_DOUBLE_EQ(inner.right() - (content.right() + 1), padding) << padding;
        EXPECT_DOUBLE_EQ(card.look().cornerRadius, 22);
    }
    // Built without a padding argument, so these are the glass card's defaults; the section card
    // above has a radius of 22 whatever its padding.
    QJGlassCard glass(fixedBox(100, 40));
    EXPECT_DOUBLE_EQ(glass.look().cornerRadius, 18);
    EXPECT_DOUBLE_EQ(glass.look().padding, 18);
}

TEST(DesignComponents, PageTitlePushesTheTrailingViewToTheEdge)
{
    TrovaraPageTitle plain(QStringLiteral("Antrean"), QStringLiteral("sub"), QStringLiteral("house.fill"));
    EXPECT_EQ(plain.trailing(), nullptr);
    EXPECT_EQ(plain.iconTile()->size(), QSize(52, 52));

    auto *button = fixedBox(60, 24);
    TrovaraPageTitle title(QStringLiteral("Antrean"), QStringLiteral("sub"), QStringLiteral("house.fill"), {}, button);
    title.resize(700, 80);
    title.show();
    QCoreApplication::processEvents();
    // The button ends at x = 696 in a 700 wide title, which leaves a margin of 4 pixels on the
    // right.
    EXPECT_EQ(button->geometry().right() + 1, 700 - 4);
    // Both geometries are relative to the parent, so they can be compared only while the button
    // and the subtitle share one parent.
    EXPECT_GE(button->geometry().left() - title.subtitleLabel()->geometry().right(), 12);
}

TEST(DesignComponents, SidebarBrandCompactShowsOnlyTheSmallMark)
{
    TrovaraSidebarBrandView compact(true);
    EXPECT_EQ(compact.markLabel()->size(), QSize(40, 40));
    // Compact mode has no name label at all, not a hidden one, so callers must test the pointer
    // before using it.
    EXPECT_EQ(compact.nameLabel(), nullptr);

    TrovaraSidebarBrandView full(false);
    full.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(full.markLabel()->size(), QSize(58, 58));
    ASSERT_NE(full.nameLabel(), nullptr);
    EXPECT_EQ(full.nameLabel()->text(), QStringLiteral("Trovara"));
    // bottom() is the last row of the mark, so adding 1 gives the first row below it; the name
    // starts 7 pixels further down.
    EXPECT_EQ(full.nameLabel()->geometry().top() - (full.markLabel()->geometry().bottom() + 1), 7);
}

TEST(DesignComponents, LogoViewIsFivePercentWiderThanHigh)
{
    // The argument is the height; the width follows as 40 * 1.05 = 42.
    TrovaraLogoView logo(40);
    EXPECT_EQ(logo.size(), QSize(42, 40));
    EXPECT_FALSE(TrovaraLogoView::loadLogo(40).isNull());
}

// Cards that grow with their content (the upload recap, the recent activity) take a new height at
// every upload; their shadows must not be kept as one whole image per height.
TEST(DesignComponents, SoftShadowsLookWholeAndKeepLittleHoweverManySizesTheCardsTake)
{
    const QColor color(20, 30, 40, 160);
    struct Case
    {
        QRectF rect;
        qreal radius;
        qreal blur;
        QPointF offset;
    };
    // A large card, a fractional width, a fractional height, and a 12 x 12 square whose radius of
    // 6 makes it a circle with no straight edge left to stretch.
    const Case cases[] = {{QRectF(20, 20, 640, 420), 18, 13, {0, 5}},
                          {QRectF(20, 30, 60.5, 40), 10, 8, {0, 2}},
                          {QRectF(30, 20, 300, 36.5), 14, 13, {2, 5}},
                          {QRectF(20, 20, 12, 12), 6, 4, {0, 0}}};
    for (const Case &c : cases) {
        // Big enough for the largest case with its blur and offset: 20 + 640 + 13 = 673 across and
        // 20 + 420 + 13 + 5 = 458 down. Nothing is clipped, so the comparison covers the whole
        // shadow.
        QImage drawn(720, 520, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            TrovaraStyle::paintSoftShadow(p, c.rect, c.radius, color, c.blur, c.offset);
        }
        QImage whole(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            QPainter p(&whole);
            // softShadowImage includes a border for the blur, so the picture starts that far up
            // and left of the card. In the first case it lands at x = 20 - 13 + 0 = 7 and y = 20 -
            // 13 + 5 = 12.
            const int pad = int(std::ceil(c.blur));
            p.drawImage(QPointF(c.rect.left() - pad + c.offset.x(), c.rect.top() - pad + c.offset.y()),
                        TrovaraStyle::softShadowImage(c.rect.size(), c.radius, color, c.blur));
        }
        // QImage compares pixel by pixel with no tolerance, so painting in pieces may not differ
        // from the whole image even by rounding at a seam.
        EXPECT_EQ(drawn, whole) << c.rect.width() << "x" << c.rect.height();
    }

    QImage page(1700, 1400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&page);
    // A hundred heights, from 300 to 1290. One whole image of the smallest, with 13 pixels of blur
    // on each side and four bytes a pixel, takes 1626 * 326 * 4 = 2120304 bytes, already over the
    // limit of 2097152 below.
    for (int height = 300; height < 1300; height += 10)
        TrovaraStyle::paintSoftShadow(p, QRectF(24, 24, 1600, height), 18, color, 13, {0, 5});
    EXPECT_LT(TrovaraStyle::softShadowCacheBytes(), 2 * 1024 * 1024);
}

// Where a label leaves ink, in its parent's coordinates.
QRect inkOf(QLabel *label)
{
    // Draws the label onto a transparent image and unites all pixels that have any alpha. A label
    // that draws nothing gives an empty rectangle, which callers must check before using its
    // corners.
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise count as ink over
    // the whole label.
    label->render(&image, {}, {}, QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    return ink.translated(label->pos());
}

TEST(DesignComponents, ProgressRingKeepsItsTextsClearOfTheTrack)
{
    ProgressRing ring;
    ring.show();
    const QPointF centre(ProgressRing::side / 2.0, ProgressRing::side / 2.0);
    // Radius of the free circle inside the track: half the side less the width of the line.
    const double hole = ProgressRing::side / 2.0 - ProgressRing::lineWidth;
    // The values run from one digit to seven, because the done text is at its widest, and nearest
    // the track, with large counts.
    const struct
    {
        double progress;
        int percent;
        int completed;
    } cases[] = {{0, 0, 0}, {0.08, 8, 12}, {0.5, 50, 480}, {1, 100, 2500}, {1, 100, 1234567}};
    for (const auto &c : cases) {
        ring.set(c.progress, c.percent, c.completed);
        EXPECT_EQ(ring.percentLabel()->text(), QString::number(c.percent) + QLatin1Char('%'));
        // Compares at most three leading digits: 1234567 must begin with "123", and what follows
        // is left open, so a shortened form passes too.
        EXPECT_TRUE(ring.doneLabel()->text().startsWith(QString::number(c.completed).left(3)));
        for (QLabel *label : {ring.percentLabel(), ring.doneLabel()}) {
            const QRect ink = inkOf(label);
            ASSERT_FALSE(ink.isEmpty()) << label->text().toStdString();
            // QRect's right and bottom lie on the last inked pixel, so 1 is added to reach its
            // outer edge. The corners are the points of the rectangle farthest from the centre; if
            // they fit the circle, so does all the ink.
            for (const QPoint corner : {ink.topLeft(), ink.topRight() + QPoint(1, 0), ink.bottomLeft() + QPoint(0, 1),
                                        ink.bottomRight() + QPoint(1, 1)}) {
                const QPointF d = QPointF(corner) - centre;
                // A few pixels of air between the text and the track.
                EXPECT_LE(std::hypot(d.x(), d.y()), hole - 2) << label->text().toStdString();
            }
        }
    }
    test::saveScreenshot(&ring, QStringLiteral("progress-ring"));
}

TEST(DesignComponents, StatCardCountsToNegativeValues)
{
    QJStatCard card(QStringLiteral("Hari ini"), 3, QStringLiteral("camera.fill"), Qt::blue);
    EXPECT_EQ(card.displayedText(), QStringLiteral("3"));
    card.setValue(-4);
    // value() gives the new number at once, while the displayed text may take a while to reach it,
    // so the text is polled.
    EXPECT_EQ(card.value(), -4);
    EXPECT_TRUE(test::waitUntil([&] { return card.displayedText() == QStringLiteral("-4"); }, 3000));
}

TEST(DesignComponents, EverySymbolTheShellNamesIsBundled)
{
    // A list kept by hand: a symbol newly used in the shell is checked only once its name is added
    // here. hasSymbol is asked because symbol() returns a picture for unknown names too and would
    // hide a missing one.
    for (const char *name : {"house.fill", "arrow.up.to.line.circle.fill", "list.bullet.rectangle.portrait.fill",
                             "arrow.up.right.circle.fill", "camera.filters", "signature",
                             "externaldrive.fill.badge.icloud", "magnifyingglass.circle.fill", "gearshape.fill",
                             "circle", "person.crop.circle", "rectangle.portrait.and.arrow.right",
                             "person.crop.circle.badge.checkmark", "camera.fill"}) {
        EXPECT_TRUE(TrovaraStyle::hasSymbol(QString::fromLatin1(name))) << name;
    }
    // An unknown name still draws something rather than nothing.
    EXPECT_FALSE(TrovaraStyle::symbol(QStringLiteral("no.such.symbol"), Qt::black, 16).isNull());
}

TEST(DesignComponents, Gallery)
{
    for (const bool dark : {false, true}) {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(10);
        layout->addWidget(new TrovaraPageTitle(QStringLiteral("Antrean"), QStringLiteral("Semua foto yang menunggu upload"),
                                               QStringLiteral("list.bullet.rectangle.portrait.fill")));
        layout->addWidget(new TrovaraSectionCard(new QLabel(QStringLiteral("Siap untuk upload"))));
        layout->addWidget(new QJStatCard(QStringLiteral("Foto"), 128, QStringLiteral("camera.fill"), QColor(0, 122, 255)));
        auto *brands = new QHBoxLayout;
        brands->addWidget(new TrovaraSidebarBrandView(false));
        brands->addWidget(new TrovaraSidebarBrandView(true));
        brands->addWidget(new TrovaraLogoView(40));
        layout->addLayout(brands);
        // Takes up the spare height, so the widgets above are pictured at their natural height
        // rather than stretched over the page.
        layout->addStretch(1);
        TrovaraPageBackground page(column);
        // Set on the page before it is shown; Qt hands a parent's palette down to its children, so
        // one call switches the whole column.
        page.setPalette(TrovaraStyle::palette(dark));
        page.resize(520, 460);
        page.show();
        QCoreApplication::processEvents();
        test::saveScreenshot(&page, dark ? QStringLiteral("design-night") : QStringLiteral("design-day"));
    }
}

TEST(DesignComponents, AdaptiveRowBecomesAColumnWhenItsWidgetsNoLongerFitSideBySide)
{
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    // The first number is the gap side by side, the second the gap when stacked, as the widths and
    // heights below show.
    auto *row = new AdaptiveRow(12, 6);
    row->addWidget(fixedBox(150, 30));
    row->addStretch(1);
    row->addWidget(fixedBox(120, 20));
    column->addWidget(row);
    // Absorbs the rest of the 300 pixels, so row->height() is what the row itself needs.
    column->addStretch(1);
    page.show();
    // Side by side the boxes need 150 + 12 + 120 = 282, so 282 still fits and 281 stacks to 30 + 6
    // + 20 = 56. The last case widens again to show that the row returns from a column.
    const struct
    {
        int width;
        bool row;
        int height;
    } cases[] = {{500, true, 30}, {282, true, 30}, {281, false, 30 + 6 + 20}, {160, false, 56}, {400, true, 30}};
    for (const auto &c : cases) {
        // Qt's layout keeps a window from shrinking below its minimum, so the row may not report
        // its side by side width as its minimum; otherwise the page would never get down to 281.
        page.resize(c.width, 300);
        test::spin(5);
        EXPECT_EQ(row->isRow(), c.row) << c.width;
        EXPECT_EQ(row->height(), c.height) << c.width;
    }
}

TEST(DesignComponents, AdaptiveRowGivesStretchedWidgetsTheWholeColumn)
{
    // Wrapped notes under two switches: stacked, each takes the full width and all its lines.
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new AdaptiveRow(18, 14);
    QList<QLabel *> notes;
    for (int i = 0; i < 2; ++i) {
        auto *note = new QLabel(QStringLiteral("Khusus original yang dikirim untuk permintaan Hi-Res Lumora, "
                                               "dengan catatan yang cukup panjang untuk dibungkus."));
        note->setWordWrap(true);
        // Two notes of at least 200 with a gap of 18 need 418, more than the page's 320, which
        // forces the column.
        note->setMinimumWidth(200);
        notes.append(note);
        row->addWidget(note, 1);
    }
    column->addWidget(row);
    column->addStretch(1);
    page.show();
    page.resize(320, 400);
    test::spin(5);
    ASSERT_FALSE(row->isRow());
    for (QLabel *note : notes) {
        EXPECT_EQ(note->width(), row->width());
        // A wrapped label's height depends on its width, so the column has to ask heightForWidth;
        // a height taken for another width could cut off lines.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    }
}

TEST(DesignComponents, ElidedLabelShortensAndTellsTheWholeTextInItsTooltip)
{
    ElidedLabel label;
    const QString text = QStringLiteral("Mode kamera USB standby. Trovara tidak membuka koneksi kamera saat menunggu.");
    label.setText(text);
    label.resize(label.sizeHint());
    label.show();
    test::spin(5);
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.resize(120, label.height());
    test::spin(5);
    EXPECT_TRUE(label.isElided());
    EXPECT_EQ(label.toolTip(), text);
    // Only the drawn text is shortened; text() keeps the whole string, so a wider label can show
    // it again.
    EXPECT_EQ(label.text(), text);
    // A plain label without wrapping asks for its full text width as minimum, which would stop a
    // layout from ever making it narrow enough to elide.
    EXPECT_LT(label.minimumSizeHint().width(), 60);
}

TEST(FileChooser, EveryKindOfChooserIsIndonesianThroughout)
{
    QTemporaryDir dir;
    QFile photo(dir.filePath(QStringLiteral("DSC_0001.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    using FileChooser::Pick;
    const struct
    {
        Pick pick;
        const char *accept;
        const char *nameLabel;
    } cases[] = {{Pick::file, "Pilih", "Nama file:"},
                 {Pick::files, "Pilih", "Nama file:"},
                 {Pick::folder, "Pilih", "Folder:"},
                 {Pick::saveFile, "Simpan", "Nama file:"}};
    for (const auto &c : cases) {
        // Without a parent the dialog belongs to the unique_ptr and goes at the end of each pass.
        // That matters further down, where any visible QFileDialog is taken for the one just
        // opened.
        std::unique_ptr<QFileDialog> dialog(FileChooser::make(
            nullptr, {c.pick, QStringLiteral("Judul"), QStringLiteral("Foto (*.jpg)"), dir.path(), QStringLiteral("barcode.png"),
                      QStringLiteral("png")}));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        EXPECT_EQ(englishTextsOn(dialog.get()), QStringList()) << c.accept;
        EXPECT_EQ(columnTitles(dialog.get()), (QStringList{"Nama", "Ukuran", "Jenis", "Tanggal Diubah"}));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QString::fromUtf8(c.accept));
        EXPECT_EQ(dialog->labelText(QFileDialog::Reject), QStringLiteral("Batal"));
        EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QString::fromUtf8(c.nameLabel));
        EXPECT_EQ(dialog->labelText(QFileDialog::LookIn), QStringLiteral("Lihat di:"));
    }

    // What was chosen comes back; a cancelled chooser gives nothing.
    for (const bool accept : {true, false}) {
        // Tells "not answered yet" from "answered with an empty list", which is what cancelling
        // gives.
        std::optional<QStringList> chosen;
        FileChooser::open(nullptr, {Pick::file, QStringLiteral("Judul"), QString(), dir.path()},
                          [&chosen](const QStringList &files) { chosen = files; });
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        // The file is selected in the cancelled pass as well, so the empty answer shows that a
        // selection is dropped on cancel.
        dialog->selectFile(photo.fileName());
        // QFileDialog::accept() is protected, so the slot is called by name; being virtual, the
        // dialog's own version runs.
        QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
        // The callback writes to chosen by reference, so it has to have run before this pass ends
        // and chosen goes away.
        ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, accept ? QStringList{photo.fileName()} : QStringList());
    }
}

TEST(FileChooser, TheDetailListShowsIndonesianSizesTypesAndDatesInColumnsWideEnough)
{
    QTemporaryDir dir;
    // Sets the length without writing any data. The lambda returns nothing, as ASSERT_TRUE
    // requires.
    const auto makeFile = [&](const QString &name, qint64 size) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
    };
    makeFile(QStringLiteral("DSC_0001.jpg"), 431);
    makeFile(QStringLiteral("DSC_0002.jpeg"), 2'500'000);
    makeFile(QStringLiteral("catatan"), 12'345);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Acara")));
    std::unique_ptr<QFileDialog> dialog(
        FileChooser::make(nullptr, {FileChooser::Pick::files, QStringLiteral("Judul"), QString(), dir.path()}));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto *tree = dialog->findChild<QTreeView *>();
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel *model = tree->model();
    // Finds a row by its shown name, so the sort order does not matter. An unknown name gives an
    // invalid index, whose data is an empty string, so text() can be polled before the list is
    // filled.
    const auto row = [&](const QString &name) {
        const QModelIndex root = tree->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == name)
                return model->index(r, 0, root);
        return QModelIndex();
    };
    const auto text = [&](const QString &name, int column) {
        return row(name).siblingAtColumn(column).data().toString();
    };
    // The file system model reads the folder in the background, so rows, and then their details,
    // appear some time after the window.
    ASSERT_TRUE(test::waitUntil(
        [&] { return row(QStringLiteral("catatan")).isValid() && row(QStringLiteral("Acara")).isValid(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !text(QStringLiteral("DSC_0002.jpeg"), 3).isEmpty(); }));

    const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    // Sizes count in thousands with a decimal comma: 12345 / 1000 gives 12,3 kB, where 1024 would
    // give 12,1. A name without a suffix is just "File", and a folder has no size.
    const struct
    {
        const char *name;
        const char *size;
        const char *type;
    } cases[] = {{"DSC_0001.jpg", "431 byte", "File JPG"},
                 {"DSC_0002.jpeg", "2,5 MB", "File JPEG"},
                 {"catatan", "12,3 kB", "File"},
                 {"Acara", "", "Folder"}};
    // Carries the tree's own font, so the delegate's size hint measures the text as the list draws
    // it.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.font = tree->font();
    option.fontMetrics = tree->fontMetrics();
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(text(name, 1), QString::fromUtf8(c.size)) << c.name;
        EXPECT_EQ(text(name, 2), QString::fromUtf8(c.type)) << c.name;
        EXPECT_EQ(text(name, 3), indonesian.toString(QFileInfo(dir.filePath(name)).lastModified(), QLocale::ShortFormat))
            << c.name;
        // A cell wanting more than its column's width would be cut short. Column 0 is left out, as
        // names can be of any length; its header is still checked below.
        for (int column = 1; column <= 3; ++column) {
            const QModelIndex index = row(name).siblingAtColumn(column);
            EXPECT_LE(tree->itemDelegateForIndex(index)->sizeHint(option, index).width(), tree->columnWidth(column))
                << c.name << " column " << column;
        }
    }
    for (int column = 0; column <= 3; ++column)
        EXPECT_LE(tree->header()->sectionSizeHint(column), tree->header()->sectionSize(column)) << column;
    test::saveScreenshot(dialog.get(), QStringLiteral("file-chooser"));
}

TEST(DesignComponents, ElidedLabelAtWordsCutsAfterAWholeWordWithoutItsPunctuation)
{
    ElidedLabel label;
    label.setElideAtWords(true);
    label.setText(QStringLiteral("Mode kamera USB standby. Trovara tidak membuka koneksi kamera."));
    // The cut falls inside "Trovara", right after "standby.".
    label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("Mode kamera USB standby. Trov"))
                     + label.contentsMargins().left() + label.contentsMargins().right(),
                 label.sizeHint().height());
    label.show();
    test::spin(5);
    // The begun word "Trov" is dropped, then the full stop before it, so the ellipsis follows
    // "standby" directly.
    EXPECT_EQ(label.shownText(), QStringLiteral("Mode kamera USB standby") + QChar(0x2026));
}

} // namespace
} // namespace trovara
