/*
 * Builds the LUT screen as one scrolling column of cards and runs its library actions: use, edit,
 * delete and import. The constructor creates the widgets, then the refresh methods copy state into
 * them from the LUT manager, the hi-res callbacks and the view's own fields. An action changes the
 * manager or the preview and editing ids, asks for a new preview and refreshes the switches;
 * library rows are rebuilt when the manager reports a change. Showing the page restores the sample
 * folder and reloads the active LUT, while hiding it drops preview work that is still waiting.
 */
#include "gui/imaging/lut_view.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/divider.h"
#include "gui/design/file_chooser.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"
#include "gui/imaging/imaging_screen_parts.h"
#include "gui/imaging/lut_canvas.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>

namespace trovara {

using namespace ImagingScreenParts;

// The cards have to be built before the first refresh call, because the refresh methods use
// widgets such as m_uploadSwitch and m_libraryRows without a null check.
LUTView::LUTView(LUTManager *lutManager, HiResSwitches hiRes, UserDefaults *defaults, QWidget *parent)
    : QWidget(parent)
    , m_lutManager(lutManager)
    , m_hiRes(std::move(hiRes))
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(16);

    auto *page = new QWidget;
    auto *column = makeColumn(20, page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(buildHeader());
    column->addWidget(new TrovaraSectionCard(buildApplicationCard()));
    column->addWidget(buildPreviewAndLibrary());
    column->addWidget(buildAdvancedCard());
    column->addWidget(buildWorkflowCard());
    column->addStretch(1);

    installScrollingPage(this, page);

    // Without a manager the library shows its empty state and the switches stay disabled. Passing
    // this as the context object ends the connection when the view is destroyed.
    if (m_lutManager) {
        connect(m_lutManager, &LUTManager::changed, this, [this] {
            refreshLibrary();
            refreshSwitches();
        });
    }
    // The hi-res state lives behind callbacks rather than in the manager, so its changes arrive
    // through this separate hook, which may be empty.
    if (m_hiRes.onChange)
        m_hiRes.onChange(this, [this] { refreshSwitches(); });
    refreshLibrary();
    refreshSwitches();
    refreshFolder();
    refreshEditor();
    refreshPreview();
}

LUTView::~LUTView() = default;

// The names are picker labels and also keys into the settings' hsl map, and their order gives the
// picker index. Renaming an entry would leave settings stored under the old name without a
// matching segment.
const QStringList &LUTView::hslChannels()
{
    static const QStringList names = {QStringLiteral("Red"),  QStringLiteral("Orange"), QStringLiteral("Yellow"),
                                      QStringLiteral("Green"), QStringLiteral("Aqua"),   QStringLiteral("Blue"),
                                      QStringLiteral("Purple"), QStringLiteral("Magenta")};
    return names;
}

QWidget *LUTView::buildHeader()
{
    auto *content = new QWidget;
    auto *column = makeColumn(5, content);
    column->addWidget(makeTrovaraLabel(QStringLiteral("LUT"), TrovaraStyle::systemFont(28, QFont::Bold), content));
    auto *line = makeTrovaraLabel(QStringLiteral("Import LUT, pilih folder foto, lalu lihat Before / After."),
                                  TrovaraStyle::body(), content, true);
    line->setWordWrap(true);
    column->addWidget(line);
    return card(content, 22, 18);
}

// The switches, status label and selection line get no state here; refreshSwitches fills them in
// once the whole page exists.
QWidget *LUTView::buildApplicationCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(14, content);
    column->addWidget(new SymbolLabel(QStringLiteral("wand.and.stars"), QStringLiteral("Penerapan LUT"),
                                      TrovaraStyle::systemFont(20, QFont::Bold), TrovaraColors::systemBlue, content));

    m_uploadSwitch = new ToggleSwitch(QStringLiteral("Terapkan LUT saat Upload"));
    m_hiResSwitch = new ToggleSwitch(QStringLiteral("Terapkan untuk Hi-Res Otomatis"));
    m_driveSwitch = new ToggleSwitch(QStringLiteral("Terapkan LUT Saat Upload Google Drive"));
    m_driveSwitch->setToolTip(QStringLiteral("Menerapkan LUT yang sedang dipilih pada foto melalui menu Upload Google Drive."));

    m_switchRow = switchPair(switchControl(m_uploadSwitch, QStringLiteral("Khusus upload foto biasa.")),
                             switchControl(m_hiResSwitch,
                                           QStringLiteral("Khusus original yang dikirim untuk permintaan Hi-Res Lumora.")),
                             content);
    column->addWidget(m_switchRow);
    column->addWidget(new Divider(content));

    auto *drivePanel = new RoundedPanel(12, [](const QWidget *w) {
        return TrovaraColors::withAlpha(TrovaraColors::systemBlue(w), 0.055);
    });
    drivePanel->setObjectName(QStringLiteral("googleDriveLUTApplicationControl"));
    auto *driveRow = makeRow(16, drivePanel);
    driveRow->setContentsMargins(14, 14, 14, 14);
    driveRow->addWidget(
        switchControl(m_driveSwitch,
                QStringLiteral("Khusus foto dari menu Upload Google Drive. Hasil LUT dibuat pada salinan sementara sebelum "
                               "kompresi dan watermark; file sumber tidak diubah dan video dilewati.")),
        1);
    driveRow->addSpacing(8);
    m_driveStatus = makeTrovaraLabel(QString(), weighted(TrovaraStyle::footnote(), QFont::DemiBold), drivePanel);
    m_driveStatus->setObjectName(QStringLiteral("googleDriveLUTStatus"));
    driveRow->addWidget(m_driveStatus);
    column->addWidget(drivePanel);

    auto *selection = new QWidget;
    auto *selectionRow = makeRow(6, selection);
    m_selectionCheck = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QString(),
                                       weighted(TrovaraStyle::footnote(), QFont::DemiBold), TrovaraColors::systemGreen,
                                       selection);
    selectionRow->addWidget(m_selectionCheck);
    m_selectionLine = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), selection, true);
    m_selectionLine->setWordWrap(true);
    selectionRow->addWidget(m_selectionLine, 1);
    column->addWidget(selection);

    // toggled fires for setChecked as well as for clicks, which is why refreshSwitches blocks
    // signals while it writes. The refresh reads the value back, so without a manager the switch
    // turns itself off again.
    connect(m_uploadSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_lutManager)
            m_lutManager->setEnabled(on);
        refreshSwitches();
    });
    connect(m_driveSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_lutManager)
            m_lutManager->setEnabledForGoogleDrive(on);
        refreshSwitches();
    });
    // The same read-back, but through the hi-res callbacks: the switch ends up at what lut()
    // reports, or off if that callback is empty.
    connect(m_hiResSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_hiRes.setLUT)
            m_hiRes.setLUT(on);
        refreshSwitches();
    });
    return content;
}

QWidget *LUTView::buildPreviewAndLibrary()
{
    auto *block = new QWidget;
    auto *column = makeColumn(14, block);
    column->addWidget(card(buildFolderCard(), 14, 16));
    auto *area = new QWidget;
    // A minimum rather than a fixed height: both panels stay tall with an empty library, and a
    // long list can still make the area grow.
    area->setMinimumHeight(500);
    auto *row = makeRow(14, area);
    row->setAlignment(Qt::AlignTop);
    auto *preview = card(buildPreviewCard(), 14, 16);
    auto *library = card(buildLibraryCard(), 12, 18);
    // Two equal columns, each stretched to the area's height.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    library->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // The Ignored width policy discards each panel's own width hint, so the equal stretch factors
    // split the row. A long LUT name therefore does not widen the library at the preview's
    // expense.
    row->addWidget(preview, 1);
    row->addWidget(library, 1);
    column->addWidget(area);
    return block;
}

QWidget *LUTView::buildLibraryCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(8, content);
    auto *header = makeRow(8);
    header->addWidget(makeTrovaraLabel(QStringLiteral("Library LUT"), weighted(TrovaraStyle::subheadline(), QFont::Bold),
                                       content));
    header->addStretch(1);
    auto *import = new TrovaraButton(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"),
                                     TrovaraButton::Kind::Prominent, content);
    header->addWidget(import);
    column->addLayout(header);
    // The rows get an inner widget with its own layout, so refreshLibrary can empty that layout
    // completely without touching the header or the stretch below.
    m_libraryList = new QWidget(content);
    m_libraryRows = makeColumn(0, m_libraryList);
    column->addWidget(m_libraryList);
    column->addStretch(1);
    // The chooser answers through a callback, possibly after the view is gone, so the lambda holds
    // a QPointer and tests it first. An empty path list leaves the library as it is.
    connect(import, &QAbstractButton::clicked, this, [this] {
        FileChooser::open(this,
                          {FileChooser::Pick::file, QStringLiteral("Import Lightroom Preset / LUT"),
                           QStringLiteral("Preset / LUT (*.xmp *.XMP *.cube *.CUBE)")},
                          [self = QPointer(this)](const QStringList &paths) {
                              if (self && !paths.isEmpty())
                                  self->importPresetOrLUT(paths.constFirst());
                          });
    });
    return content;
}

// The text is fixed and nothing here reads the upload code, so the step order it names has to be
// kept up to date by hand.
QWidget *LUTView::buildWorkflowCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(7, content);
    column->addWidget(new SymbolLabel(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Alur upload foto"),
                                      TrovaraStyle::headline(), {}, content));
    auto *text = makeTrovaraLabel(
        QStringLiteral("Foto asli tidak diubah. Saat upload: Orientasi → LUT → Resize → JPEG Quality → upload Lumora. "
                       "Video tetap menggunakan pipeline video yang sudah ada."),
        TrovaraStyle::body(), content, true);
    text->setWordWrap(true);
    column->addWidget(text);
    return card(content, 18, 18);
}

// Linear search by id. The result is the address of a list element, not a copy, so it must not be
// used after the library changes. An unknown id or an absent manager gives null.
const TrovaraLUT *LUTView::record(const QUuid &id) const
{
    if (!m_lutManager)
        return nullptr;
    for (const TrovaraLUT &lut : m_lutManager->luts()) {
        if (lut.id == id)
            return &lut;
    }
    return nullptr;
}

// Tries the preview id, then the manager's active id, then the first LUT. Only an unset id moves
// on to the next step: a preview id that is not in the library gives an empty result even if
// another LUT is active. deleteLUT therefore clears a matching preview id.
std::optional<TrovaraLUT> LUTView::selectedLUT() const
{
    if (!m_lutManager)
        return std::nullopt;
    if (m_previewLUTID) {
        if (const TrovaraLUT *lut = record(*m_previewLUTID))
            return *lut;
        return std::nullopt;
    }
    if (const auto active = m_lutManager->activeLUTID()) {
        if (const TrovaraLUT *lut = record(*active))
            return *lut;
        return std::nullopt;
    }
    if (m_lutManager->luts().isEmpty())
        return std::nullopt;
    return m_lutManager->luts().first();
}

// Runs after each switch change, on manager changes and at the end of the library actions, so it
// may only read the manager's state and must not write it back.
void LUTView::refreshSwitches()
{
    const bool selectable = m_lutManager && m_lutManager->hasSelectedLUT();
    // setChecked would emit toggled, whose handlers set the value on its owner and call this
    // method again. The blockers last until the method returns and so cover the three calls below.
    const QSignalBlocker a(m_uploadSwitch);
    const QSignalBlocker b(m_driveSwitch);
    const QSignalBlocker c(m_hiResSwitch);
    m_uploadSwitch->setChecked(m_lutManager && m_lutManager->isEnabled());
    m_driveSwitch->setChecked(m_lutManager && m_lutManager->isEnabledForGoogleDrive());
    m_hiResSwitch->setChecked(m_hiRes.lut && m_hiRes.lut());
    for (ToggleSwitch *toggle : {m_uploadSwitch, m_driveSwitch, m_hiResSwitch})
        toggle->setEnabled(selectable);
    const bool driveOn = m_driveSwitch->isChecked();
    m_driveStatus->setText(driveOn ? QStringLiteral("✓ Aktif") : QStringLiteral("○ Nonaktif"));
    setLabelColor(m_driveStatus, driveOn ? TrovaraColors::systemGreen(this) : TrovaraColors::secondaryText(this));

    // This is the screen's own choice and can differ from the manager's active LUT: after editLUT
    // the line names the LUT being edited, while hasSelectedLUT above asks the manager.
    const auto selected = selectedLUT();
    m_selectionCheck->setVisible(selected.has_value());
    if (selected) {
        m_selectionLine->setText(QStringLiteral("LUT dipilih: ") + selected->name);
        setLabelColor(m_selectionLine, TrovaraColors::systemGreen(this));
        m_selectionLine->setFont(weighted(TrovaraStyle::footnote(), QFont::DemiBold));
    } else {
        m_selectionLine->setText(
            QStringLiteral("Pilih dan aktifkan LUT terlebih dahulu. Setiap jalur upload dapat diatur secara terpisah."));
        // One label serves both states, so colour and font are set back here; otherwise the hint
        // would keep the green semibold look of an earlier selection.
        setLabelColor(m_selectionLine, TrovaraColors::secondaryText(this));
        m_selectionLine->setFont(TrovaraStyle::footnote());
    }
}

void LUTView::refreshLibrary()
{
    // takeAt returns null once the layout is empty, which ends the loop. Deleting a layout item
    // does not delete its widget, so the two are released separately. The widget goes through
    // deleteLater because a rebuild can be set off by a click on a button in that very row, which
    // must survive until its signal has been delivered.
    while (QLayoutItem *item = m_libraryRows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QList<TrovaraLUT> luts = m_lutManager ? m_lutManager->luts() : QList<TrovaraLUT>();
    if (luts.isEmpty()) {
        auto *empty = new QWidget;
        auto *column = makeColumn(9, empty);
        column->setContentsMargins(24, 24, 24, 24);
        auto *symbol = new QLabel(empty);
        symbol->setPixmap(TrovaraStyle::symbol(QStringLiteral("camera.filters"), TrovaraColors::secondaryText(this), 32));
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
        auto *title = makeTrovaraLabel(QStringLiteral("Belum ada LUT"), TrovaraStyle::headline(), empty);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *message = makeTrovaraLabel(QStringLiteral("Import .CUBE atau preset Lightroom (.XMP) untuk mulai."),
                                         TrovaraStyle::body(), empty, true);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        column->addWidget(message);
        m_libraryRows->addWidget(empty);
        return;
    }
    // A non-empty list can only have come from the manager, so m_lutManager needs no further check
    // from here on.
    const auto active = m_lutManager->activeLUTID();
    for (const TrovaraLUT &lut : luts) {
        const bool isActive = active && *active == lut.id;
        auto *row = new QWidget;
        row->setProperty("lutID", lut.id);
        auto *line = makeRow(7, row);
        line->setContentsMargins(0, 8, 0, 8);
        auto *mark = new QLabel(row);
        mark->setPixmap(TrovaraStyle::symbol(isActive ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                             isActive ? TrovaraColors::systemGreen(this) : TrovaraColors::secondaryText(this),
                                             16));
        line->addWidget(mark);
        auto *texts = new QWidget(row);
        auto *textColumn = makeColumn(2, texts);
        auto *name = makeTrovaraLabel(lut.name, weighted(TrovaraStyle::caption(), QFont::DemiBold), texts);
        name->setObjectName(QStringLiteral("lutName"));
        name->setMinimumWidth(40);
        name->setToolTip(lut.name);
        textColumn->addWidget(name);
        textColumn->addWidget(makeTrovaraLabel(lut.source, TrovaraStyle::footnote(), texts, true));
        auto *state = makeTrovaraLabel(isActive ? QStringLiteral("LUT Terpakai") : QStringLiteral("Belum dipilih"),
                                       TrovaraStyle::footnote(), texts, !isActive);
        state->setObjectName(QStringLiteral("lutState"));
        if (isActive)
            setLabelColor(state, TrovaraColors::systemGreen(this));
        textColumn->addWidget(state);
        // The text block gives up its own width hint and takes what the buttons leave. The name
        // may shrink to 40 pixels, so its tooltip carries the full text.
        texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(texts, 1);
        auto *use = new TrovaraButton(isActive ? QStringLiteral("Terpakai") : QStringLiteral("Pakai"), QString(),
                                      TrovaraButton::Kind::Prominent, row);
        use->setObjectName(QStringLiteral("useButton"));
        line->addWidget(use);
        auto *edit = new SymbolButton(QStringLiteral("slider.horizontal.3"), 14, TrovaraColors::systemBlue, row);
        edit->setObjectName(QStringLiteral("editButton"));
        edit->setToolTip(QStringLiteral("Edit LUT lanjutan"));
        edit->setAccessibleName(QStringLiteral("Edit LUT lanjutan"));
        line->addWidget(edit);
        auto *remove = new SymbolButton(QStringLiteral("trash"), 14, TrovaraColors::systemRed, row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setToolTip(QStringLiteral("Hapus LUT"));
        remove->setAccessibleName(QStringLiteral("Hapus LUT"));
        line->addWidget(remove);
        // The handlers capture the id by value, because the list and the loop variable are gone by
        // the time a button is clicked.
        const QUuid id = lut.id;
        connect(use, &QAbstractButton::clicked, this, [this, id] { useLUT(id); });
        connect(edit, &QAbstractButton::clicked, this, [this, id] { editLUT(id); });
        connect(remove, &QAbstractButton::clicked, this, [this, id] { deleteLUT(id); });
        m_libraryRows->addWidget(row);
        m_libraryRows->addWidget(new Divider);
    }
}

// Makes the LUT active in the manager and previews it. The row marks are not touched here; they
// follow from the manager's changed signal.
void LUTView::useLUT(const QUuid &id)
{
    if (!m_lutManager)
        return;
    m_lutManager->setActive(id);
    m_previewLUTID = id;
    // The editor follows the look now in use: left holding the previous entry, it would keep the
    // preview (and "Acak") on that entry's settings. A plain .cube has no settings of its own, so
    // its sliders start from neutral rather than from the look used before.
    const TrovaraLUT *lut = record(id);
    loadLUTIntoCustomEditor(lut ? std::optional<TrovaraLUT>(*lut) : std::nullopt);
    if (lut && !lut->customSettings) {
        // The load above has already refreshed the sliders with the previous settings, so they
        // need a second refresh after this reset.
        m_customSettings = TrovaraCustomLUTSettings();
        refreshEditor();
    }
    m_showingBefore = false;
    rebuildCurrentPreview();
    refreshSwitches();
}

// Previews a LUT and loads it into the editor without making it active. The preview takes the
// custom path, which works from the editor's settings.
void LUTView::editLUT(const QUuid &id)
{
    m_previewLUTID = id;
    const TrovaraLUT *lut = record(id);
    loadLUTIntoCustomEditor(lut ? std::optional<TrovaraLUT>(*lut) : std::nullopt);
    m_showingBefore = false;
    scheduleCustomPreview();
    refreshSwitches();
}

void LUTView::deleteLUT(const QUuid &id)
{
    const TrovaraLUT *lut = record(id);
    if (!lut)
        return;
    const TrovaraLUT copy = *lut;
    // Both ids are cleared before the delete: if the manager signals a change during the call,
    // refreshSwitches already runs, and a preview id for a removed LUT would make selectedLUT
    // return nothing. Deleting some other LUT leaves the ids as they are.
    if (m_previewLUTID == id)
        m_previewLUTID.reset();
    if (m_editingLUTID == id)
        m_editingLUTID.reset();
    m_lutManager->deleteLUT(copy);
    rebuildCurrentPreview();
    refreshSwitches();
}

// The suffix alone picks the importer, compared in lower case: Look.XMP gives xmp and goes to
// importXMP, while film.cube or any other suffix goes to importCube. On failure the error is shown
// and the editor and ids stay unchanged.
void LUTView::importPresetOrLUT(const QString &path)
{
    if (!m_lutManager || path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    const auto result = QFileInfo(path).suffix().toLower() == QStringLiteral("xmp") ? m_lutManager->importXMP(url)
                                                                                    : m_lutManager->importCube(url);
    if (!result) {
        showError(QStringLiteral("Import gagal: ") + errorDescription(result.error()));
        return;
    }
    if (m_lutManager->luts().isEmpty())
        return;
    // Relies on the manager adding an imported LUT at the end of its list. The entry is previewed
    // and loaded, but this method does not make it active.
    const TrovaraLUT last = m_lutManager->luts().last();
    m_previewLUTID = last.id;
    loadLUTIntoCustomEditor(last);
    m_showingBefore = false;
    rebuildCurrentPreview();
    refreshSwitches();
}

// open() returns at once, so callers go on running while the alert is visible. The message is kept
// as passed, even when empty; only the box falls back to a general text.
void LUTView::showError(const QString &message)
{
    m_errorMessage = message;
    // A newer error removes the alert that is still open. Once a box is closed, WA_DeleteOnClose
    // destroys it and the QPointer turns null, so this test does not touch a dead object.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("LUT"),
                              message.isEmpty() ? QStringLiteral("Terjadi kesalahan.") : message, QMessageBox::Ok, this);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
}

bool LUTView::showsError() const
{
    return m_alert && m_alert->isVisible();
}

void LUTView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns,
    // and need no reload.
    if (event->spontaneous())
        return;
    restoreLUTPreviewFolder();
    // The active LUT replaces whatever was previewed before the page was hidden, and its custom
    // settings, if it has them, replace the slider values. The folder is restored first because
    // the preview below needs a sample photo.
    if (m_lutManager && m_lutManager->activeLUTID()) {
        m_previewLUTID = m_lutManager->activeLUTID();
        const TrovaraLUT *lut = record(*m_previewLUTID);
        loadLUTIntoCustomEditor(lut ? std::optional<TrovaraLUT>(*lut) : std::nullopt);
    }
    refreshFolder();
    refreshSwitches();
    if (!m_samplePhotoURL)
        return;
    // An editing id means the editor holds that LUT's own settings, so the custom path is used; a
    // plain LUT goes through the general rebuild.
    if (!m_editingLUTID)
        rebuildCurrentPreview();
    else
        scheduleCustomPreview();
}

// Drops the debounce timeout and the waiting render. A render already in flight is not cancelled
// here. Spontaneous hides, such as minimising the window, keep both.
void LUTView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_debounce.stop();
        m_pendingRender.reset();
    }
}

} // namespace trovara
