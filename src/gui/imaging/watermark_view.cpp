/*
 * Builds the watermark page from cards and keeps its controls in step with the manager's settings.
 * A control writes through editField() or one of the manager's setters; when the manager signals a
 * change, refresh() writes the settings back into the controls and the preview canvas. The preview
 * photo and the PNG are decoded on the thread pool, and each answer is checked against the latest
 * request before it is used, because decodes can finish out of order. Showing the page restores
 * the stored preview photo and reloads the PNG thumbnail. The build methods must run before the
 * first refresh(), which uses the widgets they create.
 */
#include "gui/imaging/watermark_view.h"

#include "core/common/user_defaults.h"
#include "core/imaging/trovara_image_io.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/imaging/watermark_manager.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/divider.h"
#include "gui/design/file_chooser.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"
#include "gui/imaging/imaging_screen_parts.h"
#include "gui/imaging/value_slider_row.h"
#include "gui/imaging/watermark_canvas.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QThreadPool>

#include <cmath>

namespace trovara {

using namespace ImagingScreenParts;

namespace {

constexpr int kPreviewPixels = 480;
// One decoded image serves both the small tile in the settings card and the watermark on the
// preview canvas.
constexpr int kPNGPixels = 192;

// Whole part, truncated toward zero; values no whole number can hold show as they are.
QString wholePart(double value)
{
    // Converting a non-finite or too large double to an integer is undefined, so such values are
    // printed directly. The bound of 1e15 lies well inside qint64.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return QString::number(value);
    // Cuts instead of rounding: 99.7 shows as 99.
    return QString::number(qint64(std::trunc(value)));
}

// Decodes a bounded thumbnail off the GUI thread and hands it back on it.
void loadThumbnail(QObject *context, const QString &path, int maxPixels, std::function<void(std::optional<QImage>)> done)
{
    // The context can be destroyed while the decode is running; the guarded pointer notices this
    // without keeping it alive.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, path, maxPixels, done = std::move(done)] {
        auto image = TrovaraImageIO::thumbnail(path, maxPixels);
        // Queuing the call on the application object moves it to the GUI thread. The guard is
        // tested there, where widgets are also destroyed, so the context cannot vanish between the
        // test and the call. The callback gets the decoder's optional as it is and must cope with
        // an empty one.
        QMetaObject::invokeMethod(
            qApp,
            [guard, done, image = std::move(image)] {
                if (guard)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

QString WatermarkView::textSizeText(double points)
{
    return wholePart(points) + QStringLiteral(" pt");
}

QString WatermarkView::pngWidthText(double percent)
{
    return wholePart(percent) + QStringLiteral("% lebar");
}

QString WatermarkView::opacityText(double opacity)
{
    // Opacity is stored as a fraction and shown as a percentage: 0.855 shows as 85%.
    return wholePart(opacity * 100) + QStringLiteral("%");
}

QString WatermarkView::marginText(double percent)
{
    // Keeps one decimal, unlike the other texts, since the margin slider covers just 0 to 10 and
    // moves in steps of 0.01.
    return QString::asprintf("%.1f%%", percent);
}

QString WatermarkView::percentText(double percent)
{
    return wholePart(percent) + QStringLiteral("%");
}

// Both pointers may be null. Without a manager the page shows default settings and its edits go
// nowhere; without defaults the standard store is used.
WatermarkView::WatermarkView(WatermarkManager *watermarkManager, HiResSwitches hiRes, UserDefaults *defaults,
                             QWidget *parent)
    : QWidget(parent)
    , m_manager(watermarkManager)
    , m_hiRes(std::move(hiRes))
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    auto *page = new QWidget;
    auto *column = makeColumn(20, page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(buildHeader());
    column->addWidget(new TrovaraSectionCard(buildApplicationCard()));
    auto *main = new AdaptiveRow(14, 14, page);
    auto *settings = card(buildSettingsCard(), 20, 18);
    auto *preview = card(buildPreviewCard(), 20, 18);
    // The equal minimum widths and stretch factors give the settings and the preview the same
    // claim to the row.
    settings->setMinimumWidth(300);
    preview->setMinimumWidth(300);
    main->addWidget(settings, 1, Qt::AlignTop);
    main->addWidget(preview, 1, Qt::AlignTop);
    column->addWidget(main);
    column->addWidget(buildInfoBox());
    column->addStretch(1);

    installScrollingPage(this, page);

    if (m_manager) {
        connect(m_manager, &WatermarkManager::changed, this, [this] {
            // The thumbnail is decoded again only when the PNG path differs from the one last
            // requested, so moving a slider or dragging the watermark does not start a decode.
            // loadWatermarkPNGThumbnail() records the path first, so the next signal finds the two
            // equal.
            if (m_manager && m_manager->settings().pngPath != m_thumbnailPath)
                loadWatermarkPNGThumbnail();
            refresh();
        });
    }
    // The hi-res callbacks are optional, and each is tested before it is called. Hi-res state
    // appears in one switch only, so the smaller refresh is enough.
    if (m_hiRes.onChange)
        m_hiRes.onChange(this, [this] { refreshSwitches(); });
    refresh();
}

WatermarkView::~WatermarkView() = default;

QWidget *WatermarkView::buildHeader()
{
    auto *content = new QWidget;
    auto *row = makeRow(16, content);
    auto *tile = new RoundedPanel(16, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::systemBlue(w), 0.10);
    });
    tile->setFixedSize(58, 58);
    auto *tileColumn = makeColumn(0, tile);
    auto *symbol = new QLabel(tile);
    // The pixmap is rendered here with the colour valid at build time, whereas the tile behind it
    // gets its colour from a function of the widget.
    symbol->setPixmap(TrovaraStyle::symbol(QStringLiteral("signature"), TrovaraColors::systemBlue(this), 30));
    symbol->setAlignment(Qt::AlignCenter);
    tileColumn->addWidget(symbol);
    row->addWidget(tile);
    auto *texts = makeColumn(4);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Watermark"), TrovaraStyle::systemFont(28, QFont::Bold), content));
    auto *subtitle = makeTrovaraLabel(
        QStringLiteral("Tambahkan watermark Text atau PNG secara otomatis ke foto sebelum upload ke Lumora."),
        TrovaraStyle::body(), content, true);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return card(content, 22, 18);
}

// The three switches are independent: upload and Google Drive are fields of the manager's
// settings, while hi-res is read and written through the m_hiRes callbacks.
QWidget *WatermarkView::buildApplicationCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(14, content);
    column->addWidget(makeTrovaraLabel(QStringLiteral("Penerapan Watermark"), TrovaraStyle::systemFont(20, QFont::Bold),
                                       content));
    m_uploadSwitch = new ToggleSwitch(QStringLiteral("Terapkan saat Upload"));
    m_hiResSwitch = new ToggleSwitch(QStringLiteral("Terapkan untuk Hi-Res Otomatis"));
    m_driveSwitch = new ToggleSwitch(QStringLiteral("Aktifkan Saat Upload Google Drive"));
    column->addWidget(switchPair(
        switchControl(m_uploadSwitch, QStringLiteral("Khusus foto yang diunggah melalui menu Upload.")),
        switchControl(m_hiResSwitch, QStringLiteral("Khusus foto original untuk permintaan Hi-Res Lumora.")), content));
    column->addWidget(switchControl(m_driveSwitch, QStringLiteral("Watermark diterapkan pada foto sebelum dikirim ke Google "
                                                            "Drive. Video dan file asli di komputer tidak diubah.")));
    auto *kindLine = new QWidget(content);
    auto *kindRow = makeRow(6, kindLine);
    auto *check = new QLabel(kindLine);
    check->setPixmap(TrovaraStyle::symbol(QStringLiteral("checkmark.circle.fill"), TrovaraColors::systemGreen(this), 13));
    kindRow->addWidget(check);
    // Left empty here; refreshSwitches() fills in the kind, so the line also follows a change made
    // in the settings card.
    m_activeKind = makeTrovaraLabel(QString(), weighted(TrovaraStyle::footnote(), QFont::DemiBold), kindLine);
    kindRow->addWidget(m_activeKind, 1);
    column->addWidget(kindLine);

    // Each handler writes to the owner of the state and then reads it back. If there is no manager
    // or callback to take the change, the switch returns to the stored state instead of showing
    // one that was never applied.
    connect(m_uploadSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_manager)
            m_manager->setEnabled(on);
        refreshSwitches();
    });
    connect(m_driveSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_manager)
            m_manager->setGoogleDriveEnabled(on);
        refreshSwitches();
    });
    connect(m_hiResSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_hiRes.setWatermark)
            m_hiRes.setWatermark(on);
        refreshSwitches();
    });
    return content;
}

// Changes one field on a fresh copy of the settings and hands the whole copy back, so the other
// fields keep their current values. The change runs before this returns, which is why callers can
// capture their arguments by reference. The controls are not refreshed here; that is left to the
// manager's changed signal.
void WatermarkView::editField(const std::function<void(TrovaraWatermarkSettings &)> &change)
{
    if (!m_manager)
        return;
    TrovaraWatermarkSettings settings = m_manager->settings();
    change(settings);
    m_manager->setSettings(settings);
}

QWidget *WatermarkView::buildSettingsCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(18, content);
    column->addWidget(makeTrovaraLabel(QStringLiteral("Pengaturan Watermark"), TrovaraStyle::systemFont(20, QFont::Bold),
                                       content));
    // The segment order is a contract: index 0 is text and 1 is PNG, here, in the stack below, in
    // the activated handler and in refresh().
    m_kindPicker = new SegmentedPicker({{QStringLiteral("Text"), QString()}, {QStringLiteral("PNG"), QString()}}, content);
    m_kindPicker->setAccessibleName(QStringLiteral("Jenis"));
    column->addWidget(m_kindPicker);

    m_source = new QStackedWidget(content);
    // Text source.
    auto *text = new QWidget;
    auto *textColumn = makeColumn(12, text);
    textColumn->addWidget(makeTrovaraLabel(QStringLiteral("Sumber Watermark"), TrovaraStyle::headline(), text));
    auto *textRow = makeRow(12);
    auto *textTile = new RoundedPanel(10, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::secondaryText(w), 0.08);
    });
    textTile->setFixedSize(72, 72);
    auto *textSymbol = new QLabel(textTile);
    textSymbol->setPixmap(TrovaraStyle::symbol(QStringLiteral("textformat"), TrovaraColors::secondaryText(this), 26));
    textSymbol->setAlignment(Qt::AlignCenter);
    makeColumn(0, textTile)->addWidget(textSymbol);
    textRow->addWidget(textTile);
    auto *textFields = makeColumn(7);
    textFields->addWidget(makeTrovaraLabel(QStringLiteral("Text"), weighted(TrovaraStyle::body(), QFont::DemiBold), text));
    m_textField = new QLineEdit(text);
    m_textField->setPlaceholderText(QStringLiteral("Ketik teks watermark di sini…"));
    textFields->addWidget(m_textField);
    textRow->addLayout(textFields, 1);
    textColumn->addLayout(textRow);
    // The range limits only what the slider can produce. A stored size outside 12 to 180 is still
    // printed as it is, with the slider at the nearer end.
    m_textSize = new ValueSliderRow(QStringLiteral("Ukuran"), 12, 180, textSizeText, ValueSliderRow::Form::OneLine, text);
    // A fixed value column keeps the slider from changing length as the printed text grows from
    // two digits to three.
    m_textSize->setColumnWidths(58, 65);
    textColumn->addWidget(m_textSize);
    auto *note = makeTrovaraLabel(QStringLiteral("Teks akan dirender ke gambar final sehingga watermark ikut tersimpan di "
                                                 "file yang dikirim ke Lumora."),
                                  TrovaraStyle::footnote(), text, true);
    note->setWordWrap(true);
    textColumn->addWidget(note);
    m_source->addWidget(text);
    // PNG source.
    auto *png = new QWidget;
    auto *pngColumn = makeColumn(12, png);
    pngColumn->addWidget(makeTrovaraLabel(QStringLiteral("Sumber Watermark"), TrovaraStyle::headline(), png));
    auto *pngRow = makeRow(12);
    auto *pngTilePanel = new RoundedPanel(10, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::secondaryText(w), 0.08);
    });
    pngTilePanel->setFixedSize(72, 72);
    m_pngTile = new QLabel(pngTilePanel);
    m_pngTile->setAlignment(Qt::AlignCenter);
    auto *tileColumn = makeColumn(0, pngTilePanel);
    // Margins of 7 leave 72 - 14 = 58 pixels, the size refresh() scales the thumbnail to.
    tileColumn->setContentsMargins(7, 7, 7, 7);
    tileColumn->addWidget(m_pngTile);
    pngRow->addWidget(pngTilePanel);
    auto *pngFields = makeColumn(7);
    m_pngName = makeTrovaraLabel(QString(), weighted(TrovaraStyle::body(), QFont::DemiBold), png);
    // With an ignored width hint, a long file name cannot widen the card; refresh() elides the
    // name to the width the label actually gets.
    m_pngName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pngFields->addWidget(m_pngName);
    auto *choose = new TrovaraButton(QStringLiteral("Pilih PNG"), QString(), TrovaraButton::Kind::Prominent, png);
    pngFields->addWidget(choose, 0, Qt::AlignLeft);
    pngRow->addLayout(pngFields, 1);
    pngColumn->addLayout(pngRow);
    // Created with its final text; refresh() shows it only while the settings lack their PNG.
    m_pngMissing = makeTrovaraLabel(
        QStringLiteral("Pilih file PNG terlebih dahulu. Tanpa file PNG, upload foto yang memakai "
                       "watermark ini tidak dimulai."),
        TrovaraStyle::footnote(), png);
    m_pngMissing->setWordWrap(true);
    pngColumn->addWidget(m_pngMissing);
    m_pngWidth = new ValueSliderRow(QStringLiteral("Ukuran"), 5, 60, pngWidthText, ValueSliderRow::Form::OneLine, png);
    m_pngWidth->setColumnWidths(58, 95);
    pngColumn->addWidget(m_pngWidth);
    m_source->addWidget(png);
    column->addWidget(m_source);
    column->addWidget(new Divider(content));

    auto *position = new QWidget(content);
    auto *positionColumn = makeColumn(8, position);
    positionColumn->addWidget(makeTrovaraLabel(QStringLiteral("Posisi"), TrovaraStyle::headline(), position));
    m_positionPicker = new QComboBox(position);
    m_positionPicker->setAccessibleName(QStringLiteral("Posisi"));
    for (const auto &[value, raw] : RawEnum<TrovaraWatermarkPosition>::cases) {
        Q_UNUSED(raw);
        // Each item carries its enum value as data. The handler and refresh() go by that data, so
        // the order of the list can change without altering what a choice means.
        m_positionPicker->addItem(title(value), int(value));
    }
    m_positionPicker->setMaximumWidth(280);
    positionColumn->addWidget(m_positionPicker);
    positionColumn->addWidget(makeTrovaraLabel(QStringLiteral("Posisi Custom"), weighted(TrovaraStyle::body(), QFont::DemiBold),
                                               position));
    // The wording depends on whether the custom position is active, so refresh() supplies it.
    m_positionHint = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), position, true);
    m_positionHint->setWordWrap(true);
    positionColumn->addWidget(m_positionHint);
    // These are the percentages that dragging on the canvas also writes, so a drag and the two
    // sliders edit the same fields.
    m_customX = new ValueSliderRow(QStringLiteral("Geser X"), 0, 100, percentText, ValueSliderRow::Form::OneLine, position);
    m_customY = new ValueSliderRow(QStringLiteral("Geser Y"), 0, 100, percentText, ValueSliderRow::Form::OneLine, position);
    m_customX->setColumnWidths(54, 42);
    m_customY->setColumnWidths(54, 42);
    positionColumn->addWidget(m_customX);
    positionColumn->addWidget(m_customY);
    column->addWidget(position);

    // The slider starts at 0.1, so it cannot make the watermark fully invisible.
    m_opacity = new ValueSliderRow(QStringLiteral("Opacity"), 0.1, 1, opacityText, ValueSliderRow::Form::Adaptive, content);
    // With these widths the row needs 58 + 8 + 120 + 8 + 52 = 246 pixels for one line and takes
    // two lines below that.
    m_opacity->setColumnWidths(58, 52);
    column->addWidget(m_opacity);
    m_margin = new ValueSliderRow(QStringLiteral("Margin"), 0, 10, marginText, ValueSliderRow::Form::Adaptive, content);
    m_margin->setColumnWidths(58, 52);
    column->addWidget(m_margin);
    auto *resetRow = makeRow(8);
    resetRow->addStretch(1);
    auto *reset = new TrovaraButton(QStringLiteral("Reset"), QString(), TrovaraButton::Kind::Bordered, content);
    resetRow->addWidget(reset);
    column->addLayout(resetRow);

    connect(m_kindPicker, &SegmentedPicker::activated, this, [this](int index) {
        // Refreshing afterwards brings the matching source page to the front, or puts the picker
        // back if there is no manager to store the choice.
        if (m_manager)
            m_manager->setKind(index == 1 ? TrovaraWatermarkKind::png : TrovaraWatermarkKind::text);
        refresh();
    });
    // textEdited is emitted for typing but not for setText(), so refresh() can write into the
    // field without starting another edit.
    connect(m_textField, &QLineEdit::textEdited, this,
            [this](const QString &value) { editField([&](TrovaraWatermarkSettings &s) { s.text = value; }); });
    // The slider rows can be connected directly because their setValue(), used by refresh(), does
    // not emit valueEdited.
    connect(m_textSize, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.textSize = v; }); });
    connect(m_pngWidth, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.pngWidthPercent = v; }); });
    // activated reports a choice by the user and stays quiet on setCurrentIndex(), so refresh()
    // does not write the position back.
    connect(m_positionPicker, &QComboBox::activated, this, [this](int index) {
        const auto position = TrovaraWatermarkPosition(m_positionPicker->itemData(index).toInt());
        editField([&](TrovaraWatermarkSettings &s) { s.position = position; });
        refresh();
    });
    connect(m_customX, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.customXPercent = v; }); });
    connect(m_customY, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.customYPercent = v; }); });
    connect(m_opacity, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.opacity = v; }); });
    connect(m_margin, &ValueSliderRow::valueEdited, this,
            [this](double v) { editField([&](TrovaraWatermarkSettings &s) { s.marginPercent = v; }); });
    connect(reset, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->reset();
        refresh();
    });
    connect(choose, &QAbstractButton::clicked, this, [this] {
        FileChooser::open(
            this, {FileChooser::Pick::file, QStringLiteral("Pilih PNG Watermark"), QStringLiteral("PNG (*.png *.PNG)")},
            [self = QPointer(this)](const QStringList &paths) {
                // The page may be gone by the time the chooser answers, hence the guarded pointer.
                // An empty list leaves everything unchanged.
                if (self && !paths.isEmpty())
                    self->choosePNG(paths.constFirst());
            });
    });
    return content;
}

QWidget *WatermarkView::sourceSection() const
{
    // Returns the page for the kind refresh() last applied. The stack keeps ownership, so callers
    // must not delete it.
    return m_source->currentWidget();
}

QWidget *WatermarkView::buildPreviewCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(14, content);
    auto *header = new AdaptiveRow(12, 10, content);
    auto *texts = new QWidget;
    auto *textColumn = makeColumn(3, texts);
    textColumn->addWidget(makeTrovaraLabel(QStringLiteral("Preview"), TrovaraStyle::systemFont(20, QFont::Bold), texts));
    auto *subtitle = makeTrovaraLabel(QStringLiteral("Sesuai rasio foto, responsif, dan watermark tidak terpotong."),
                                      TrovaraStyle::footnote(), texts, true);
    subtitle->setWordWrap(true);
    textColumn->addWidget(subtitle);
    header->addWidget(texts, 1);
    auto *actions = new QWidget;
    auto *actionRow = makeRow(8, actions);
    auto *choose = new TrovaraButton(QStringLiteral("Pilih Foto Preview"), QString(), TrovaraButton::Kind::Bordered, actions);
    actionRow->addWidget(choose);
    // Text and background are set by refreshSwitches(), because the badge follows the upload
    // switch.
    m_badge = makeTrovaraLabel(QString(), weighted(TrovaraStyle::footnote(), QFont::DemiBold), actions);
    m_badge->setContentsMargins(10, 6, 10, 6);
    m_badge->setAutoFillBackground(false);
    actionRow->addWidget(m_badge);
    header->addWidget(actions);
    column->addWidget(header);
    // The canvas reads the same manager directly and repaints on its signal; this page only has to
    // supply the photo and the PNG thumbnail.
    m_canvas = new WatermarkPreviewCanvas(m_manager, content);
    column->addWidget(m_canvas);
    connect(choose, &QAbstractButton::clicked, this, [this] {
        FileChooser::open(
            this,
            {FileChooser::Pick::file, QStringLiteral("Pilih Foto Preview"),
             QStringLiteral(
                 "Foto (*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.webp *.JPG *.JPEG *.PNG *.TIF *.TIFF)")},
            [self = QPointer(this)](const QStringList &paths) {
                // As with the PNG chooser, the answer is ignored if the page no longer exists or
                // nothing was picked.
                if (self && !paths.isEmpty())
                    self->choosePreviewPhoto(paths.constFirst());
            });
    });
    return content;
}

// Nothing in this box depends on the settings, so no member points into it and refresh() leaves it
// alone.
QWidget *WatermarkView::buildInfoBox()
{
    auto *box = new RoundedPanel(14, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::systemBlue(w), 0.06);
    });
    auto *row = makeRow(12, box);
    row->setContentsMargins(16, 16, 16, 16);
    auto *symbol = new QLabel(box);
    symbol->setPixmap(TrovaraStyle::symbol(QStringLiteral("info.circle.fill"), TrovaraColors::systemBlue(this), 18));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = makeColumn(4);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Watermark foto"), TrovaraStyle::headline(), box));
    auto *text = makeTrovaraLabel(QStringLiteral("Watermark diterapkan setelah Resize/Quality dan LUT, sebelum JPEG dikirim "
                                                 "ke Lumora. Video tidak diubah oleh fitur ini."),
                                  TrovaraStyle::body(), box, true);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    return box;
}

void WatermarkView::refreshSwitches()
{
    // setChecked() emits toggled when the state changes. Unblocked, showing a stored state would
    // run the handlers, write it back and enter this method again.
    const QSignalBlocker a(m_uploadSwitch);
    const QSignalBlocker b(m_driveSwitch);
    const QSignalBlocker c(m_hiResSwitch);
    const TrovaraWatermarkSettings settings = m_manager ? m_manager->settings() : TrovaraWatermarkSettings();
    m_uploadSwitch->setChecked(settings.enabled);
    m_driveSwitch->setChecked(settings.enabledForGoogleDrive);
    // A missing callback shows the switch as off.
    m_hiResSwitch->setChecked(m_hiRes.watermark && m_hiRes.watermark());
    m_activeKind->setText(QStringLiteral("Jenis watermark aktif: ") + title(settings.kind));
    setLabelColor(m_activeKind, TrovaraColors::systemGreen(this));
    // Only the upload switch decides the badge: with Google Drive or hi-res alone turned on, it
    // still reads Preview.
    m_badge->setText(settings.enabled ? QStringLiteral("Aktif") : QStringLiteral("Preview"));
    m_badge->setStyleSheet(settings.enabled ? QStringLiteral("background: rgba(52, 199, 89, 31); border-radius: 12px;")
                                            : QStringLiteral("background: rgba(128, 128, 128, 26); border-radius: 12px;"));
}

// Rewrites the controls from one copy of the settings and can be called at any time once the cards
// are built. It has to stay free of writes to the manager, since it also runs as the answer to the
// manager's own signal.
void WatermarkView::refresh()
{
    refreshSwitches();
    const TrovaraWatermarkSettings settings = m_manager ? m_manager->settings() : TrovaraWatermarkSettings();
    const bool png = settings.kind == TrovaraWatermarkKind::png;
    m_kindPicker->setCurrentIndex(png ? 1 : 0);
    m_source->setCurrentIndex(png ? 1 : 0);
    // setText() moves the cursor to the end, so writing back an identical text would make it jump
    // while the user types in the middle.
    if (m_textField->text() != settings.text)
        m_textField->setText(settings.text);
    m_textSize->setValue(settings.textSize);
    m_pngWidth->setValue(settings.pngWidthPercent);
    const QString name = settings.pngPath && m_manager ? m_manager->pngDisplayName() : QStringLiteral("Belum memilih PNG");
    // The middle is elided so that the start of the name and its extension stay readable. At least
    // 80 pixels are assumed when the label is narrower than that, and the tooltip carries the full
    // name.
    m_pngName->setText(m_pngName->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(80, m_pngName->width())));
    m_pngName->setToolTip(name);
    m_pngMissing->setVisible(settings.lacksPNG());
    setLabelColor(m_pngMissing, TrovaraColors::systemOrange(this));
    // The path is tested as well as the image, so a thumbnail still in memory is not shown once no
    // PNG is selected.
    if (settings.pngPath && m_pngThumbnail)
        m_pngTile->setPixmap(QPixmap::fromImage(m_pngThumbnail->scaled(58, 58, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
        m_pngTile->setPixmap(TrovaraStyle::symbol(QStringLiteral("photo.badge.plus"), TrovaraColors::secondaryText(this), 28));
    m_positionPicker->setCurrentIndex(m_positionPicker->findData(int(settings.position)));
    const bool custom = settings.position == TrovaraWatermarkPosition::custom;
    m_positionHint->setText(custom ? QStringLiteral("Geser X/Y aktif untuk posisi Custom.")
                                   : QStringLiteral("Geser X/Y tetap tersimpan dan aktif saat memilih Custom / Geser."));
    for (ValueSliderRow *row : {m_customX, m_customY}) {
        // A slider disabled by its own call would stay disabled when the row is enabled again, so
        // the two calls must always change together.
        row->slider()->setEnabled(custom);
        row->setEnabled(custom);
    }
    // The percentages are shown even while the rows are disabled, so the stored custom position
    // stays visible under another choice.
    m_customX->setValue(settings.customXPercent);
    m_customY->setValue(settings.customYPercent);
    m_opacity->setValue(settings.opacity);
    m_margin->setValue(settings.marginPercent);
    m_canvas->setPNGThumbnail(m_pngThumbnail);
    m_canvas->update();
}

void WatermarkView::showError(const QString &message)
{
    // The message is kept as given; the generic wording for an empty one goes only into the box.
    m_errorMessage = message;
    // At most one alert is kept: a new error replaces the box that is still open.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Watermark"),
                              message.isEmpty() ? QStringLiteral("Terjadi kesalahan.") : message, QMessageBox::Ok, this);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once instead of waiting for the answer, so the box must live on the heap
    // and delete itself when closed.
    m_alert->open();
}

bool WatermarkView::showsError() const
{
    return m_alert && m_alert->isVisible();
}

void WatermarkView::choosePNG(const QString &path)
{
    if (!m_manager || path.isEmpty())
        return;
    // The manager decides whether the file is acceptable. If it refuses, its error is shown and
    // this method leaves the thumbnail and the controls as they were.
    const auto result = m_manager->choosePNG(QUrl::fromLocalFile(path));
    if (!result) {
        showError(errorDescription(result.error()));
        return;
    }
    // The changed handler reloads only for a different path; this direct call also covers choosing
    // the same path again.
    loadWatermarkPNGThumbnail();
    refresh();
}

void WatermarkView::choosePreviewPhoto(const QString &path)
{
    if (path.isEmpty())
        return;
    // The path is stored in the encoded byte form that restorePreviewImageIfNeeded() decodes; the
    // two conversions must stay a pair.
    m_defaults.set(previewBookmarkKey, QFile::encodeName(path));
    loadPreview(path, true);
}

void WatermarkView::loadPreview(const QString &path, bool fromChooser)
{
    // The old photo is dropped first, so the canvas shows its placeholder and not an outdated
    // picture while the new one loads.
    m_previewImage.reset();
    m_isLoadingPreview = true;
    // Identifies this request. If photo B is chosen while A is still decoding, the stored id is
    // B's, so A's answer is discarded whichever finishes first, and the loading flag stays set
    // until B arrives.
    const QUuid load = QUuid::createUuid();
    m_previewLoadID = load;
    m_canvas->setPhoto(std::nullopt);
    loadThumbnail(this, path, kPreviewPixels, [this, load, fromChooser](std::optional<QImage> image) {
        // A newer choice won: this answer is dropped.
        if (load != m_previewLoadID)
            return;
        m_isLoadingPreview = false;
        m_previewImage = std::move(image);
        m_canvas->setPhoto(m_previewImage);
        // Only a photo the user has just picked raises an alert; a stored one that can no longer
        // be decoded leaves the placeholder without a message.
        if (!m_previewImage && fromChooser)
            showError(QStringLiteral("Foto preview tidak dapat dibaca."));
    });
}

void WatermarkView::restorePreviewImageIfNeeded()
{
    // Returning to the page keeps the photo already shown, and a load in progress is not replaced
    // by the stored choice.
    if (m_previewImage || m_isLoadingPreview)
        return;
    const auto stored = m_defaults.dataValue(previewBookmarkKey);
    if (!stored || stored->isEmpty())
        return;
    const QString path = QFile::decodeName(*stored);
    // A file that has been moved or deleted is skipped silently, and its stored path is left in
    // place.
    if (!QFileInfo::exists(path))
        return;
    loadPreview(path, false);
}

void WatermarkView::loadWatermarkPNGThumbnail()
{
    const std::optional<QString> path = m_manager ? m_manager->settings().pngPath : std::nullopt;
    // Records the path that was requested, not the one that was decoded, so a PNG that fails to
    // decode is not tried again on each change signal.
    m_thumbnailPath = path;
    // Without a path there is nothing to decode, and the old image must go at once or it would
    // linger on the canvas.
    if (!path) {
        m_pngThumbnail.reset();
        refresh();
        return;
    }
    loadThumbnail(this, *path, kPNGPixels, [this, wanted = *path](std::optional<QImage> image) {
        // The path itself serves as the request id: an answer counts only if the settings still
        // name the file it was made from.
        const auto current = m_manager ? m_manager->settings().pngPath : std::nullopt;
        // The PNG changed while this one loaded.
        if (!current || *current != wanted)
            return;
        // A failed decode stores an empty optional, and refresh() then falls back to the
        // placeholder symbol.
        m_pngThumbnail = std::move(image);
        refresh();
    });
}

void WatermarkView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; the page was not switched to, so nothing is reloaded.
    if (event->spontaneous())
        return;
    restorePreviewImageIfNeeded();
    // Unlike the photo, the PNG is decoded at each such show, so a file replaced on disk under the
    // same path is picked up.
    loadWatermarkPNGThumbnail();
}

void WatermarkView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

} // namespace trovara
